// The clipping-display kernel (pixels past the thresholds take a signal
// colour) and the RAW exposure kernel (channel exchange, filmic tone table,
// hue-keeping correction, sRGB table), and the program's kernel table.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/BaseEffect.h"
#include "render/EffectKernels.h"

namespace ImageProcess::D2D {

namespace {

template <typename T> const T& constantsOf(const draw::KernelInput& in) {
    // Stands in for a constant block that is too short, so a kernel then runs on T's default
    // values and does not read past the end. A long enough block is reinterpreted in place and
    // must have T's layout.
    static const T none;
    if (in.constantSize < sizeof(T))
        return none;
    return *reinterpret_cast<const T*>(in.constants);
}

/// Pixel access in each row format: R, G, B, A in 0..1.
template <draw::KernelFormat F> struct Pixels;
template <> struct Pixels<draw::KernelFormat::rgbaFloat> {
    // Floats are copied without clamping in both directions, so values below 0 or above 1 survive
    // in this format, unlike in the two integer ones.
    static void load(const void* p, uint32_t i, float v[4]) {
        std::memcpy(v, static_cast<const float*>(p) + 4 * i, 16);
    }
    static void store(void* p, uint32_t i, const float v[4]) {
        std::memcpy(static_cast<float*>(p) + 4 * i, v, 16);
    }
};
template <> struct Pixels<draw::KernelFormat::rgba16> {
    static void load(const void* p, uint32_t i, float v[4]) {
        const uint16_t* q = static_cast<const uint16_t*>(p) + 4 * i;
        for (int c = 0; c < 4; ++c)
            v[c] = q[c] * (1.0f / 65535.0f);
    }
    static void store(void* p, uint32_t i, const float v[4]) {
        uint16_t* q = static_cast<uint16_t*>(p) + 4 * i;
        // Clamping keeps the cast within range, and the added 0.5 rounds to nearest: 0.5 becomes
        // 32767.5 + 0.5 = 32768.
        for (int c = 0; c < 4; ++c)
            q[c] = static_cast<uint16_t>(std::clamp(v[c], 0.0f, 1.0f) * 65535.0f + 0.5f);
    }
};
template <> struct Pixels<draw::KernelFormat::bgra8> {
    static void load(const void* p, uint32_t i, float v[4]) {
        const uint8_t* q = static_cast<const uint8_t*>(p) + 4 * i;
        // Bytes lie in the order B, G, R, A, so indexes 0 and 2 change places here and again in
        // store.
        v[0] = q[2] * (1.0f / 255.0f);
        v[1] = q[1] * (1.0f / 255.0f);
        v[2] = q[0] * (1.0f / 255.0f);
        v[3] = q[3] * (1.0f / 255.0f);
    }
    static void store(void* p, uint32_t i, const float v[4]) {
        uint8_t* q = static_cast<uint8_t*>(p) + 4 * i;
        q[2] = static_cast<uint8_t>(std::clamp(v[0], 0.0f, 1.0f) * 255.0f + 0.5f);
        q[1] = static_cast<uint8_t>(std::clamp(v[1], 0.0f, 1.0f) * 255.0f + 0.5f);
        q[0] = static_cast<uint8_t>(std::clamp(v[2], 0.0f, 1.0f) * 255.0f + 0.5f);
        q[3] = static_cast<uint8_t>(std::clamp(v[3], 0.0f, 1.0f) * 255.0f + 0.5f);
    }
};

// ---- clipping display ----

template <draw::KernelFormat F>
void thresholdRow(const draw::KernelInput& input, const draw::KernelRun& run) {
    const auto& k = constantsOf<FillColorThresholdConstants>(input);
    for (uint32_t i = 0; i < run.count; ++i) {
        float c[4];
        Pixels<F>::load(run.in, i, c);
        float o[4] = {c[0], c[1], c[2], c[3]};
        // One channel above tHi is enough, but all three must be below tLo. With 0.1 and 0.9,
        // (0.95, 0.5, 0.05) takes cHi, (0.05, 0.08, 0.02) takes cLo and (0.05, 0.5, 0.05) stays. A
        // channel equal to a threshold does not count as past it, and alpha is kept.
        if (c[0] > k.tHi || c[1] > k.tHi || c[2] > k.tHi)
            std::copy(k.cHi, k.cHi + 3, o);
        // Tests the loaded pixel and not the colour just written. If the thresholds cross and both
        // tests hold, the low colour wins because it is written last.
        if (c[0] < k.tLo && c[1] < k.tLo && c[2] < k.tLo)
            std::copy(k.cLo, k.cLo + 3, o);
        Pixels<F>::store(run.out, i, o);
    }
}

draw::KernelStep selectThreshold(const draw::KernelInput& input, draw::KernelFormat in) {
    const auto& k = constantsOf<FillColorThresholdConstants>(input);
    // With the thresholds at their ends no pixel of 0..1 is past them.
    if (k.tLo <= 0.0f && k.tHi >= 1.0f)
        return {nullptr, in, true};
    switch (in) {
    case draw::KernelFormat::rgba16:
        return {thresholdRow<draw::KernelFormat::rgba16>, in, false};
    case draw::KernelFormat::bgra8:
        return {thresholdRow<draw::KernelFormat::bgra8>, in, false};
    default:
        return {thresholdRow<draw::KernelFormat::rgbaFloat>, in, false};
    }
}

// ---- RAW exposure ----

/// A table lookup at 8192 v between entries; beyond the ends the end entries.
inline float lookup(const draw::ResourceTexture* t, float v) {
    // With 8192 steps, 0.5 reads position 4096 and 1 the last entry. Without a table the value
    // passes through unchanged.
    return t ? t->sampleAt(v * static_cast<float>(kRawTableSize - 1)) : v;
}

void exposureRow(const draw::KernelInput& input, const draw::KernelRun& run) {
    const auto& k = constantsOf<RawExposureConstants>(input);
    // The count is checked before the slot is read; a missing table becomes null, which lookup
    // treats as no change.
    const draw::ResourceTexture* tone = input.textureCount > 1 ? input.textures[1] : nullptr;
    const draw::ResourceTexture* gamma = input.textureCount > 2 ? input.textures[2] : nullptr;
    const auto* in = static_cast<const float*>(run.in);
    auto* out = static_cast<float*>(run.out);
    for (uint32_t i = 0; i < run.count; ++i) {
        // The channels are read in reverse order: the first and third change places.
        const float c[3] = {in[4 * i + 2], in[4 * i + 1], in[4 * i + 0]};
        float* o = out + 4 * i;
        // An all-zero pixel bypasses both tables and so stays exactly black whatever their first
        // entries hold. The logarithms below are skipped as well.
        if (!k.enabled || (c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f)) {
            o[0] = c[0];
            o[1] = c[1];
            o[2] = c[2];
            o[3] = 1.0f;
            continue;
        }
        // The tone table works on each channel alone, which alters the proportions between them;
        // the block below recomputes the middle channel to make up for it.
        float t[3];
        for (int j = 0; j < 3; ++j)
            t[j] = std::min(lookup(tone, c[j]), 1.0f);
        const float m = std::max({c[0], c[1], c[2]});
        int largest, smallest, middle;
        // Exact comparison works because m is a copy of one of the channels. On a tie the earlier
        // branch wins: (0.5, 0.5, 0.2) gives largest 0, middle 1, smallest 2.
        if (m == c[0]) {
            largest = 0;
            smallest = c[2] < c[1] ? 2 : 1;
            middle = c[2] < c[1] ? 1 : 2;
        } else if (m == c[1]) {
            largest = 1;
            smallest = c[2] < c[0] ? 2 : 0;
            middle = c[2] < c[0] ? 0 : 2;
        } else {
            largest = 2;
            smallest = c[1] >= c[0] ? 0 : 1;
            middle = c[1] >= c[0] ? 1 : 0;
        }
        // Equal channels have no hue to keep, and their ratio of 1 would make the logarithm zero.
        if (m != c[smallest]) {
            float e[3], u[3];
            for (int j = 0; j < 3; ++j) {
                // The floors keep zero and negative values out of the divisions and logarithms. A
                // positive expMul cancels out of the ratios, so it matters only where the 0.001
                // floor takes hold.
                e[j] = std::max(c[j] * k.expMul, 0.001f);
                u[j] = std::max(t[j], 0.000231235783f);
            }
            const float denominator = std::log(e[smallest] / e[largest]);
            // Both clamped to the same floor: there is no hue left to keep.
            if (denominator != 0.0f) {
                // Keeps the middle channel at the same relative place between the other two on a
                // logarithmic scale. For e of 0.8, 0.4, 0.2 and toned ends of 0.8 and 0.4, s is
                // log 0.5 / log 0.25 = 0.5, and the middle becomes 0.8 * 0.5^0.5, about 0.566.
                const float s = std::log(u[smallest] / u[largest]) / denominator;
                t[middle] = u[largest] * std::pow(e[middle] / e[largest], s);
                t[smallest] = u[smallest];
                t[largest] = u[largest];
            }
        }
        // Comes last, because the correction above has to work on tone values that have not yet
        // been through this table.
        for (int j = 0; j < 3; ++j)
            o[j] = lookup(gamma, t[j]);
        o[3] = 1.0f;
    }
}

/// Switched off, the effect only exchanges the first and third channels and makes the pixel opaque.
template <typename T, T Opaque> void exchange(const draw::KernelInput&, const draw::KernelRun& run) {
    const auto* in = static_cast<const T*>(run.in);
    auto* out = static_cast<T*>(run.out);
    for (uint32_t i = 0; i < run.count; ++i) {
        // All three are read before the first write, so the input and output rows may be the same
        // memory.
        const T first = in[4 * i + 2], second = in[4 * i + 1], third = in[4 * i + 0];
        out[4 * i + 0] = first;
        out[4 * i + 1] = second;
        out[4 * i + 2] = third;
        out[4 * i + 3] = Opaque;
    }
}

draw::KernelStep selectExposure(const draw::KernelInput& input, draw::KernelFormat in) {
    const bool enabled = constantsOf<RawExposureConstants>(input).enabled != 0;
    // The integer rows have a kernel of their own only for the plain exchange; Opaque is the full
    // value of the type, 65535 or 255.
    if (!enabled && in == draw::KernelFormat::rgba16)
        return {exchange<uint16_t, 65535>, in, false};
    if (!enabled && in == draw::KernelFormat::bgra8)
        return {exchange<uint8_t, 255>, in, false};
    // Serves both states, since exposureRow does the exchange itself when the constants say it is
    // off.
    if (in == draw::KernelFormat::rgbaFloat)
        return {exposureRow, in, false};
    // Reached when the effect is on and the rows are integers: exposureRow reads floats, so no
    // step is offered for them.
    return {};
}

} // namespace

const draw::PixelKernel kFillColorThresholdKernel{"FillColorThreshold", selectThreshold};
const draw::PixelKernel kRawExposureKernel{"RawExposure", selectExposure};

const KernelResource* programKernels() {
    // The null entry marks the end, as no count is returned; a new kernel goes in front of it.
    static const KernelResource table[] = {
        {"SHADER_DITHER_PS", &kDitherKernel},
        {"SHADER_FILLCOLORTHRESHOLD_PS", &kFillColorThresholdKernel},
        {"SHADER_RAWEXPOSURE_PS", &kRawExposureKernel},
        {nullptr, nullptr},
    };
    return table;
}

} // namespace ImageProcess::D2D
