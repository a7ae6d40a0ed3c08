/*
 * Applies the tone controls to the smoothed colour of a row and blends the result over the source.
 * The per-pixel order is brightness, contrast, shadow, highlight, then hue and saturation, all in
 * integers on 16 bits; the shadow and highlight weights come from the smoothed base's luma, not
 * from the toned colour. The brightness and weight steps are small functions shared by the plain
 * form and by the tables, so a table entry equals the value worked out on the spot. The two
 * selectors at the end pick a vector form only for settings that pass one common range check.
 */
#include "retouch/steps/SkinCompositeTone.h"

#include <algorithm>
#include <cstdlib>

#include "retouch/steps/RetouchTiles.h"
#include "retouch/steps/SkinSmoothing.h"

namespace retouch_detail {

namespace {

inline int64_t toneClamp16(int64_t v) {
    return std::clamp<int64_t>(v, 0, 65535);
}

bool toneFitsLanes(const CompositeToneSettings& st) {
    auto control = [](int64_t v) { return v >= -100 && v <= 100; };
    auto bound = [](int32_t v) { return v >= -(1 << 30) && v <= (1 << 30); };
    return control(st.brightness) && control(st.contrast) && control(st.shadow) && control(st.highlight) &&
           control(st.saturation) && st.hueShift >= -65536 && st.hueShift <= 65536 && bound(st.lo16) &&
           bound(st.hi16);
}

} // namespace

// Mixes the sample with a curve in parts of 200, so a full control of 100 goes only halfway to the
// curve; the added 100 rounds to nearest. The sample is used as an index and must lie in 0 ..
// 65535.
int64_t brightenedSample(int64_t x, const CompositeToneSettings& c) {
    const int64_t brightness = c.brightness, kB = 200 - std::llabs(brightness);
    if (brightness > 0)
        return (c.raising[x] * brightness + kB * x + 100) / 200;
    if (brightness < 0)
        return (kB * x + c.lowering[x] * -brightness + 100) / 200;
    return x;
}

int64_t shadowWeightAt(int64_t l16, const CompositeToneSettings& c) {
    // The negative direction counts double: -100 gives the whole falloff value as the weight, +100
    // gives half of it. The highlight doubles its positive direction instead.
    const int64_t shadow = c.shadow < 0 ? 2 * c.shadow : c.shadow;
    // A luma equal to lo16 reads entry 16384; the clamp keeps lumas far from the bound on the
    // curve's end entries.
    return (std::llabs(shadow) * c.falloff[toneClamp16(l16 - c.lo16 + 16384)] + 100) / 200;
}

int64_t highlightWeightAt(int64_t l16, const CompositeToneSettings& c) {
    const int64_t highlight = c.highlight > 0 ? 2 * c.highlight : c.highlight;
    return (std::llabs(highlight) * c.falloff[toneClamp16(c.hi16 - l16 + 16384)] + 100) / 200;
}

ToneTables::ToneTables(const CompositeToneSettings& c) {
    const auto make = [](std::vector<uint16_t>& table, auto&& step) {
        table.resize(65536);
        for (int64_t x = 0; x < 65536; ++x)
            table[static_cast<size_t>(x)] = static_cast<uint16_t>(step(x));
    };
    if (c.brightness != 0)
        make(brightened, [&](int64_t x) { return brightenedSample(x, c); });
    if (c.shadow != 0)
        make(shadowWeight, [&](int64_t x) { return shadowWeightAt(x, c); });
    if (c.highlight != 0)
        make(highlightWeight, [&](int64_t x) { return highlightWeightAt(x, c); });
}

// The settings only borrow the vectors' storage, so these tables must outlive every use of the
// settings.
void ToneTables::setIn(CompositeToneSettings& c) const {
    c.brightened = brightened.empty() ? nullptr : brightened.data();
    c.shadowWeight = shadowWeight.empty() ? nullptr : shadowWeight.data();
    c.highlightWeight = highlightWeight.empty() ? nullptr : highlightWeight.data();
}

void toneOfPixel(uint32_t rgb[3], const CompositeToneSettings& c, float baseLuma) {
    int64_t v[3] = {rgb[0], rgb[1], rgb[2]};
    if (c.brightness != 0)
        for (int64_t& x : v)
            x = brightenedSample(x, c);

    const int64_t shadow = c.shadow < 0 ? 2 * c.shadow : c.shadow;
    const int64_t highlight = c.highlight > 0 ? 2 * c.highlight : c.highlight;
    const int64_t l16 = clampRound(baseLuma * 65535.0f, 0.0f, 65535.0f);
    const int64_t wS = shadow != 0 ? shadowWeightAt(l16, c) : 0;
    const int64_t wH = highlight != 0 ? highlightWeightAt(l16, c) : 0;

    // The weights add up to 32768, so a grey pixel's Y is exactly its own value. Y is taken once,
    // before the loop changes any channel, so that all three get the same contrast branch.
    const int64_t Y = (9798 * v[0] + 19235 * v[1] + 3735 * v[2] + 16384) >> 15;
    const int64_t contrast = c.contrast;
    // Positive contrast mixes in parts of 100, negative in parts of 200. With Y and x both 16384
    // the overlay o is 8192: contrast 50 gives 12288, and contrast -100 gives 20480.
    const int64_t kC = contrast < 0 ? 200 - std::llabs(contrast) : 100 - std::llabs(contrast);
    for (int64_t& x : v) {
        if (contrast != 0) {
            const int64_t o =
                Y < 32768 ? (Y * x + 16384) >> 15 : 65535 - (((65535 - x) * (65535 - Y) + 16384) >> 15);
            if (contrast > 0)
                x = (x * kC + o * contrast + 50) / 100;
            else // pulling away from the overlay can overshoot either end of the range
                x = toneClamp16((x * kC + (2 * x - o) * -contrast + 100) / 200);
        }
        // Only the sign of the control picks the curve here, since its strength is already in wS.
        // x is a curve index, so it has to be in range after the contrast step.
        if (shadow != 0) {
            const uint16_t* K = shadow > 0 ? c.raising : c.lowering;
            x = (x * (65535 - wS) + K[x] * wS + 32767) / 65535;
        }
        // Works on the value the shadow step left, so swapping the two changes the result where
        // both weights are above 0.
        if (highlight != 0) {
            const uint16_t* K = highlight > 0 ? c.raising : c.lowering;
            x = (x * (65535 - wH) + K[x] * wH + 32767) / 65535;
        }
    }

    if (c.hueShift != 0 || c.saturation != 0) {
        uint32_t u[3] = {static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]),
                         static_cast<uint32_t>(v[2])};
        uint32_t hue, sat;
        SR2::rgbToHsl16(u, hue, sat);
        const uint32_t mx = std::max({u[0], u[1], u[2]}), mn = std::min({u[0], u[1], u[2]});
        // The remainder of a negative sum is negative in C++, hence the second wrap: hue 1000 with
        // a shift of -3000 gives -2000, then 63536.
        const uint32_t h =
            static_cast<uint32_t>(((static_cast<int64_t>(hue) + c.hueShift) % 65536 + 65536) % 65536);
        // At -100 the saturation is halved, not removed: 40000 becomes 20000.
        const int64_t kS = 200 - std::llabs(c.saturation);
        if (c.saturation > 0)
            sat = static_cast<uint32_t>((c.saturation * c.raising[sat] + kS * sat + 100) / 200);
        else if (c.saturation < 0)
            sat = static_cast<uint32_t>((kS * sat + 100) / 200);
        SR2::hslToRgb16(h, sat, mx, mn, u);
        for (int k = 0; k < 3; ++k)
            v[k] = u[k];
    }
    for (int k = 0; k < 3; ++k)
        rgb[k] = static_cast<uint32_t>(toneClamp16(v[k]));
}

CompositeToneRoutine compositeToneRoutine(RetouchSimd simd, const CompositeToneSettings& settings) {
    if (!toneFitsLanes(settings))
        return compositeToneScalar;
    return routineOfForm(simd, compositeToneScalar, compositeToneSse41, compositeToneAvx2);
}

// Uses the same check as compositeToneRoutine, so the one-pass form is never offered for settings
// whose tone has to run in the plain form.
CompositeRowRoutine compositeRowRoutine(RetouchSimd simd, const CompositeToneSettings& settings) {
    if (!toneFitsLanes(settings))
        return nullptr;
    return routineOfForm<CompositeRowRoutine>(simd, nullptr, compositeRowSse41, compositeRowAvx2);
}

void compositeToneScalar(const CompositeToneRow& row, const CompositeToneSettings& st, int64_t x0,
                         int64_t x1) {
    const int sc = row.sourceChannels, dc = row.destinationChannels;
    for (int64_t x = x0; x < x1; ++x) {
        const uint16_t* s = row.source + x * sc;
        uint16_t* d = row.destination + x * dc;
        for (int k = 0; k < dc; ++k)
            d[k] = s[k];
        const uint32_t v1 = row.blendMask[x], v2 = row.skinMask[x], v3 = row.toneMask[x];
        // Must stay the same test as in the smoothing pass, which leaves colour and luma unwritten
        // for these pixels; they keep the copied source.
        if (v1 == 0 || (v2 == 0 && v3 == 0))
            continue;
        uint32_t N[3];
        // The smoothing adds its change without clamping, so the colour can lie slightly outside 0
        // .. 1.
        for (int k = 0; k < 3; ++k)
            N[k] = static_cast<uint32_t>(clampRound(row.colour[3 * x + k] * 65535.0f, 0.0f, 65535.0f));
        if (st.tone && v3 != 0) {
            // The row holds blue, green, red while toneOfPixel takes red, green, blue; the index 2
            // - k below turns the order back.
            uint32_t rgb[3] = {N[2], N[1], N[0]};
            toneOfPixel(rgb, st, row.luma[x]);
            for (int k = 0; k < 3; ++k)
                N[k] = blend16(N[k], rgb[2 - k], v3);
        }
        // Each s[k] is read before d[k] is written, so a destination lying exactly over its source
        // still blends with the original sample. Channels past the third keep the copied value.
        for (int k = 0; k < 3; ++k)
            d[k] = static_cast<uint16_t>(blend16(s[k], N[k], v1));
    }
}

} // namespace retouch_detail
