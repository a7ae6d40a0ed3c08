/*
 * Converts rows of 16-bit pixels between working colours and Lab, and derives three masks from the
 * differences between neighbouring Lab bands. The getters turn a SIMD form, such as the one
 * bestRetouchSimd() finds, into a row function, and the plain C++ row functions are defined here.
 * These keep no state between calls, so separate column ranges of a row can be computed
 * independently. The band pass overwrites its input, so a range it has turned to working colours
 * must not be run again.
 */
#include "retouch/steps/SkinSmoothingMasks.h"

#include <algorithm>
#include <cmath>

#include "foundation/thread/XProcessor.h"
#include "retouch/steps/RetouchTiles.h"

namespace retouch_detail {

// The processor is queried on the first call only; the static's initialisation is thread-safe, and
// later calls return the stored form.
RetouchSimd bestRetouchSimd() {
    static const RetouchSimd best = [] {
        const auto features = detectCPUFeatures();
        // AVX2 is tested first because processors with it also report SSE4.1; in the other order
        // the wider form would never be chosen.
        if (features & XCPU_AVX2)
            return RetouchSimd::avx2;
        if (features & XCPU_SSE41)
            return RetouchSimd::sse41;
        return RetouchSimd::scalar;
    }();
    return best;
}

BandMaskRowRoutine bandMaskRowRoutine(RetouchSimd simd) {
    return routineOfForm(simd, bandMaskRowScalar, bandMaskRowSse41, bandMaskRowAvx2);
}

ZoomRowRoutine zoomRowRoutine(RetouchSimd simd) {
    return routineOfForm(simd, zoomRowScalar, zoomRowSse41, zoomRowAvx2);
}

void zoomRowScalar(const uint16_t* const rows[4], const float weights[4], uint16_t* out, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        out[i] = zoomSample(weights, rows[0][i], rows[1][i], rows[2][i], rows[3][i]);
}

LabRowRoutine labRowRoutine(RetouchSimd simd) {
    return routineOfForm(simd, labRowScalar, labRowSse41, labRowAvx2);
}

void labRowScalar(const uint16_t* source, int channels, uint16_t* out, const LabRowTables& t, int64_t x0,
                  int64_t x1) {
    for (int64_t x = x0; x < x1; ++x) {
        const uint16_t* p = source + x * channels;
        const float R = t.workingToLinear[p[2]] * (1.0f / 65535.0f),
                    G = t.workingToLinear[p[1]] * (1.0f / 65535.0f),
                    B = t.workingToLinear[p[0]] * (1.0f / 65535.0f);
        float f[3];
        for (int i = 0; i < 3; ++i) {
            // scale holds 65535 over the white, so a component equal to the white's lands on index
            // 65535, the last entry of labF. Brighter values are clamped to it.
            const float v = (R * t.toXYZ[i][0] + G * t.toXYZ[i][1] + B * t.toXYZ[i][2]) * t.scale[i];
            f[i] = t.labF[clampRound(v, 0.0f, 65535.0f)];
        }
        const float L = std::clamp(116.0f * f[1] - 16.0f, 0.0f, 100.0f);
        const float a = std::clamp(500.0f * (f[0] - f[1]), -200.0f, 200.0f);
        const float b = std::clamp(200.0f * (f[1] - f[2]), -200.0f, 200.0f);
        // Centres a and b on 32767: -128 gives 0, 0 gives 32767 and 128 gives 65534. The ±200
        // limits above are wider than that, so the final clamp to 16 bits decides.
        constexpr float k = 32767.0f / 128.0f;
        uint16_t* o = out + 3 * x;
        o[0] = static_cast<uint16_t>(clampRound(L * 655.35f, 0.0f, 65535.0f));
        o[1] = static_cast<uint16_t>(clampRound(a * k + 32767.0f, 0.0f, 65535.0f));
        o[2] = static_cast<uint16_t>(clampRound(b * k + 32767.0f, 0.0f, 65535.0f));
    }
}

void workingOfBandLab(float L, float a, float b, const BandMaskTables& tables, uint16_t out[3]) {
    const float fy = L / 116.0f + 16.0f / 116.0f, fx = fy + a / 500.0f, fz = fy - b / 200.0f;
    auto inv = [](float f) {
        const float c = f * f * f;
        return c > 0.008856f ? c : (f - 16.0f / 116.0f) / 7.787f;
    };
    // Y comes from L directly. The two branches meet at L = 8, where (24/116)^3 and 8/903.3 are
    // both about 0.008856, so there is no step.
    float xyz[3] = {inv(fx), L > 8 ? fy * fy * fy : L / 903.3f, inv(fz)};
    for (int i = 0; i < 3; ++i)
        xyz[i] = std::clamp(xyz[i] * tables.white[i], 0.0f, 1.0f);
    // red, green, blue; stored blue first
    for (int i = 0; i < 3; ++i) {
        const float v =
            tables.fromXYZ[i][0] * xyz[0] + tables.fromXYZ[i][1] * xyz[1] + tables.fromXYZ[i][2] * xyz[2];
        // Colours outside the working space give v below 0 or above 1; the clamp keeps the index
        // within the 65536 entries.
        out[2 - i] = tables.linearToWorking[clampRound(v * 65535.0f, 0.0f, 65535.0f)];
    }
}

void bandMaskRowScalar(const BandMaskRow& row, const BandMaskTables& tables, int64_t x0, int64_t x1) {
    constexpr int kMasks = 3;
    for (int64_t x = x0; x < x1; ++x) {
        float Tk[5], ak[5], bk[5];
        const bool toWorking = x >= row.toWorkingBegin && x < row.toWorkingEnd;
        for (int k = 0; k < 5; ++k) {
            // The masks read bands 0 to 3; a band neither read by them nor turned here is not looked at.
            const bool turned = toWorking && ((row.toWorkingBands >> k) & 1u) != 0;
            if (!turned && (!row.masks[0] || k == 4))
                continue;
            uint16_t* p = row.bands[k] + x * row.channels;
            float L;
            labOfBandPixel(p, L, ak[k], bk[k]);
            // Must be read before the turn below, which overwrites p[0] with blue. L, a and b are
            // already copied out, so writing into the same pixel is harmless to the masks.
            Tk[k] = tables.bandLightness[p[0]];
            if (turned)
                workingOfBandLab(L, ak[k], bk[k], tables, p);
        }
        // masks[0] stands for all three: when it is set, masks[1] and masks[2] are written too and
        // must be valid.
        if (!row.masks[0])
            continue;
        // Ramp start o and length s for lightness, and the same pair in pq for chroma. Mask 0
        // rises from 1/128 to 8/128 in lightness and from 2 to 4 in chroma.
        static constexpr float o[kMasks] = {1.0f / 128, 1.0f / 128, 0};
        static constexpr float s[kMasks] = {7.0f / 128, 7.0f / 128, 1.0f / 8};
        static constexpr float pq[kMasks][2] = {{2, 2}, {1, 3}, {4, 4}};
        float e[kMasks];
        for (int k = 0; k < kMasks; ++k) {
            const float dT = std::fabs(Tk[k + 1] - Tk[k]);
            const float da = ak[k + 1] - ak[k], db = bk[k + 1] - bk[k];
            const float dC = std::sqrt(da * da + db * db);
            const float xk = std::clamp((dT - o[k]) / s[k], 0.0f, 1.0f);
            const float yk = std::clamp((dC - pq[k][0]) / pq[k][1], 0.0f, 1.0f);
            const float Sx = xk * xk * (3 - 2 * xk), Sy = yk * yk * (3 - 2 * yk);
            // The stronger of the two differences counts, up to 0.75. For k = 0 a chroma distance
            // of 3 gives yk = 0.5, Sy = 0.5 and, with equal lightness, e = 0.375.
            e[k] = std::min(1.0f, 0.75f * std::max(Sx, Sy));
        }
        // The second and third masks need both adjacent differences: e = {0.75, 0.3, 0.6} gives
        // {0.75, 0.3, 0.3}.
        const float mv[kMasks] = {e[0], std::min(e[0], e[1]), std::min(e[1], e[2])};
        for (int j = 0; j < kMasks; ++j)
            row.masks[j][x] = static_cast<uint16_t>(roundPositive(mv[j] * 65535.0f));
    }
}

} // namespace retouch_detail
