#include "retouch/steps/SkinCompositeSmooth.h"

#include <algorithm>
#include <cmath>

#include "retouch/steps/SkinSmoothingMasks.h"

namespace retouch_detail {

namespace {

/// The share of the smoothing's colour change that reaches the pixel (its lightness change all does).
constexpr float kSmoothColourShare = 0.15f;

/// The pixel (blue, green, red, 0 .. 1) moved by the smoothing's change, split in CIE Lab: the change
/// of L* in full, a share of the change of a* and b*. The difference of two conversions back from Lab
/// is added, so the tables' rounding cancels and no change leaves the pixel as it was.
void applySmoothingChange(const skincolor::LabTables& t, float P[3], const float change[3]) {
    auto at16 = [](float v) { return static_cast<uint16_t>(skincolor::tableIndex(v * 65535.0f, 65535.0f)); };
    float L0, a0, b0, L1, a1, b1;
    skincolor::labOfPixel(t, at16(P[2]), at16(P[1]), at16(P[0]), L0, a0, b0);
    skincolor::labOfPixel(t, at16(P[2] + change[2]), at16(P[1] + change[1]), at16(P[0] + change[0]), L1, a1,
                          b1);
    uint16_t was[3], now[3];
    skincolor::workingOfLab(t, L0, a0, b0, was);
    skincolor::workingOfLab(t, L1, a0 + (a1 - a0) * kSmoothColourShare, b0 + (b1 - b0) * kSmoothColourShare,
                            now);
    for (int k = 0; k < 3; ++k)
        P[k] += (static_cast<float>(now[2 - k]) - static_cast<float>(was[2 - k])) * (1.0f / 65535.0f);
}

} // namespace

CompositeSmoothRoutine compositeSmoothRoutine(RetouchSimd simd) {
    return routineOfForm(simd, compositeSmoothScalar, compositeSmoothSse41, compositeSmoothAvx2);
}

void compositeSmoothScalar(const CompositeSmoothRow& row, const CompositeSmoothSettings& st, int64_t x0,
                           int64_t x1) {
    constexpr float inv = 1.0f / 65535.0f;
    const int sc = row.sourceChannels, bc = row.bandChannels;
    for (int64_t x = x0; x < x1; ++x) {
        const uint32_t v1 = row.blendMask[x], v2 = row.skinMask[x], v3 = row.toneMask[x];
        if (v1 == 0 || (v2 == 0 && v3 == 0))
            continue;
        const uint16_t* s = row.source + x * sc;
        float P[3] = {s[0] * inv, s[1] * inv, s[2] * inv};
        const float w0 = std::min(2.0f * row.bandMasks[0][x] * inv, 1.0f);
        const float w1 = std::min(2.0f * row.bandMasks[1][x] * inv, 1.0f);
        const float w2 = std::min(2.0f * row.bandMasks[2][x] * inv, 1.0f);
        // the bands' samples of the pixel, those of the Lab bands turned to working colours
        const uint16_t* band[5];
        uint16_t turned[5][3];
        for (int i = 0; i < 5; ++i) {
            band[i] = row.bands[i] + x * bc;
            if ((row.labBands >> i) & 1u) {
                float L, a, b;
                labOfBandPixel(band[i], L, a, b);
                workingOfBandLab(L, a, b, *row.labTables, turned[i]);
                band[i] = turned[i];
            }
        }
        float S[3], T[3], Z[3], B3[3], B4[3];
        for (int k = 0; k < 3; ++k) {
            const float b0 = band[0][k] * inv, b1 = band[1][k] * inv;
            const float b2 = band[2][k] * inv;
            B3[k] = band[3][k] * inv;
            B4[k] = band[4][k] * inv;
            float t0 = b0 + (b1 - b0) * w0;
            t0 = t0 + (b2 - t0) * w1;
            S[k] = t0 + (B3[k] - t0) * w2;
            float t1 = b1 + (b2 - b1) * w1;
            T[k] = t1 + (B3[k] - t1) * w2;
            Z[k] = b2 + (B3[k] - b2) * w2;
        }
        const float luma = 0.299f * S[2] + 0.587f * S[1] + 0.114f * S[0];
        if (v2 != 0 && st.smooth) {
            float q = 1.0f;
            if (st.balance != 0) {
                const float g = std::clamp(luma, 0.0f, 1.0f);
                q = g * g * (3 - 2 * g) * st.balance + 1;
                if (st.balance > 0)
                    q -= st.balance;
            }
            const float m2f = static_cast<float>(v2) * inv;
            float change[3];
            for (int k = 0; k < 3; ++k) {
                float U = S[k];
                if (st.coarse > 0)
                    U = S[k] + (T[k] - S[k]) * st.coarse;
                if (st.medium > 0)
                    U += 0.05f * (1.0f / (1.0f + std::exp(-80.0f * (B3[k] - Z[k]))) - 0.5f) * st.medium;
                if (st.fine > 0)
                    U += 0.1f * (1.0f / (1.0f + std::exp(-40.0f * (B4[k] - B3[k]))) - 0.5f) * st.fine;
                const float V = std::clamp((P[k] - B4[k]) * st.fineX + U, 0.0f, 1.0f);
                float W = P[k] + (V - P[k]) * st.amount;
                if (st.balance != 0)
                    W = P[k] + (W - P[k]) * q;
                change[k] = (W - P[k]) * m2f;
            }
            // The bands are smoothed in lightness and colour alike, and the coarse ones carry the colour
            // of a whole cheek or forehead: applied as it is, the change repaints the skin in patches of
            // the neighbourhood's colour. Texture is lightness; the change keeps its lightness part and a
            // small share of its colour part, so the skin keeps its own colour.
            applySmoothingChange(*st.lab, P, change);
        }
        for (int k = 0; k < 3; ++k)
            row.colour[3 * x + k] = P[k];
        row.luma[x] = luma;
    }
}

} // namespace retouch_detail
