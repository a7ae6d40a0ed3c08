/*
 * Turns skin that is redder or yellower than a reference colour towards that reference, one span
 * of a row at a time. The Lab pass can store samples ahead; otherwise the other two passes compute
 * them per pixel with the same helper, so both routes share one integer scale. The planes pass
 * measures the red and yellow excess and writes mask-weighted Lab values, and the correction reads
 * rows of that layout to find a pixel's surroundings and how far to move it. The skin mask gates
 * each scalar pass: at 0 the samples and planes are zero and the correction copies the source.
 */
#include "retouch/steps/RedYellowCorrect.h"

#include <algorithm>
#include <cmath>

#include "retouch/steps/RedYellowReduction.h"
#include "retouch/steps/RetouchTiles.h"

namespace retouch_detail {

namespace {

// The reduction's Lab samples of a pixel (blue, green, red first), as RedYellowLabRow holds them, and its
// a* and b* as they are.
void labSamplesOfPixel(const skincolor::LabTables& t, const uint16_t* p, int16_t out[3], float& a, float& b) {
    float L;
    skincolor::labOfPixel(t, p[2], p[1], p[0], L, a, b);
    // L fills the whole unsigned range (100 becomes 65535), so its bits are kept in a signed slot
    // and readers must cast back; read as signed, an L above about 50 would be negative.
    reinterpret_cast<uint16_t*>(out)[0] = static_cast<uint16_t>(clampRound(L * 655.35f, 0.0f, 65535.0f));
    // Nearest integer (halves upward) through an offset into the positive range.
    out[1] = static_cast<int16_t>(clampRound(a * 163.835f + 32768.0f, 0.0f, 65535.0f) - 32768);
    // With a or b at 10, 1638.35 + 32768 rounds to 34406, which is stored as 1638.
    out[2] = static_cast<int16_t>(clampRound(b * 163.835f + 32768.0f, 0.0f, 65535.0f) - 32768);
}

} // namespace

RedYellowCorrectRoutine redYellowCorrectRoutine(RetouchSimd simd, const RedYellowCorrectSettings& settings) {
    const uint64_t largest =
        std::max({settings.amount, settings.red, settings.yellow, settings.redBright, settings.yellowBright});
    // One strength above 65535 is enough to select the scalar form, whatever form the caller asked
    // for.
    if (largest > 65535)
        return redYellowCorrectScalar;
    return routineOfForm(simd, redYellowCorrectScalar, redYellowCorrectSse41, redYellowCorrectAvx2);
}

RedYellowPlanesRoutine redYellowPlanesRoutine(RetouchSimd simd) {
    return routineOfForm(simd, redYellowPlanesScalar, redYellowPlanesSse41, redYellowPlanesAvx2);
}

// When row.lab is given, row.a and row.b are read for each pixel as well and must be set; the two
// mask rows may be null.
void redYellowPlanesScalar(const RedYellowPlanesRow& row, const RedYellowPlanesSettings& st, int64_t x0,
                           int64_t x1) {
    const float absBRef = std::fabs(st.bRef);
    for (int64_t x = x0; x < x1; ++x) {
        // Cleared first, because a pixel outside the skin leaves the loop early and must not keep
        // old values.
        row.redExcess[x] = row.yellowExcess[x] = 0;
        if (row.redMask)
            row.redMask[x] = 0;
        if (row.yellowMask)
            row.yellowMask[x] = 0;
        const uint64_t mv = row.skinMask[x];
        const uint16_t* p = row.source + x * row.sourceChannels;
        int16_t own[3] = {0, 0, 0};
        float ownA = 0, ownB = 0;
        if (!row.lab && mv != 0)
            labSamplesOfPixel(*st.lab, p, own, ownA, ownB);
        const float a = row.lab ? row.a[x] : ownA, b = row.lab ? row.b[x] : ownB;
        const uint32_t w = row.skinMask[x];
        // The largest product, 65535 * 65535 + 32767, still fits 32 bits. The mask itself goes
        // into plane 3, so dividing by it recovers the value: a sample of 34406 under a mask of
        // 32768 is stored as 17203.
        auto weighted = [w](uint32_t v) { return static_cast<uint16_t>((v * w + 32767) / 65535); };
        const int16_t* lab = row.lab ? row.lab + 3 * x : own;
        row.around[0][x] = weighted(static_cast<uint32_t>(lab[1] + 32768));
        row.around[1][x] = weighted(static_cast<uint32_t>(lab[2] + 32768));
        row.around[2][x] = weighted(reinterpret_cast<const uint16_t*>(lab)[0]);
        row.around[3][x] = static_cast<uint16_t>(w);
        if (mv == 0)
            continue;
        // The weights add up to 32768, so white stays 65535 and the sum cannot overflow 32 bits.
        const uint32_t luma = (9798u * p[2] + 19235u * p[1] + 3735u * p[0] + 16384u) >> 15;
        const uint64_t wb = RSRY::brightnessWeight(luma, st.refLuma);
        const float ch = std::sqrt(a * a + b * b);
        uint64_t red = 0, yel = 0;
        // A pixel greyer than the reference (stubble, shadow, a highlight) has a low b* and so looks
        // "redder" by the difference below although it holds no red; its excess fades with its chroma below
        // the reference's, so grey pixels are not turned and lifted.
        const float cr = st.refChroma > 0 ? std::min(1.0f, ch / st.refChroma) : 1.0f;
        // Squared, so half the reference chroma leaves a quarter of the excess.
        const float weight = cr * cr;
        // With a 3 above its reference and b 1 below, d is 4 and the red excess 26214 at full
        // weight and mask; it saturates at 10 units, the yellow one at 20. While b and bRef are
        // not negative, e is -d, so a pixel is red or yellow, not both.
        const float d = (a - st.aRef) - (std::fabs(b) - absBRef);
        if (d >= 0)
            red = static_cast<uint64_t>(clampRound(d * weight * 6553.5f, 0.0f, 65535.0f)) * mv / 65535;
        const float e = (b - st.bRef) - (a - st.aRef);
        if (e >= 0)
            yel = static_cast<uint64_t>(clampRound(e * weight * 3276.75f, 0.0f, 65535.0f)) * mv / 65535;
        row.redExcess[x] = static_cast<uint16_t>(red);
        row.yellowExcess[x] = static_cast<uint16_t>(yel);
        if (row.redMask)
            row.redMask[x] = (wb == 0 || red == 0)
                                 ? 0
                                 : static_cast<uint16_t>(std::min<uint64_t>((red * wb + 32768) >> 16, 65535));
        // Shifted by one bit less than the red mask, so the same excess and brightness weight
        // count double here, up to the cap.
        if (row.yellowMask)
            row.yellowMask[x] =
                (wb == 0 || yel == 0)
                    ? 0
                    : static_cast<uint16_t>(std::min<uint64_t>((yel * wb + 16384) >> 15, 65535));
    }
}

RedYellowLabRoutine redYellowLabRoutine(RetouchSimd simd) {
    return routineOfForm(simd, redYellowLabScalar, redYellowLabSse41, redYellowLabAvx2);
}

// Zeros are written outside the skin, so the rows hold no stale samples; a and b are kept
// unrounded when their rows are given.
void redYellowLabScalar(const RedYellowLabRow& row, const skincolor::LabTables& t, int64_t x0, int64_t x1) {
    for (int64_t x = x0; x < x1; ++x) {
        int16_t* out = row.lab + 3 * x;
        float a = 0, b = 0;
        if (row.skinMask[x] == 0) {
            out[0] = out[1] = out[2] = 0;
        } else {
            labSamplesOfPixel(t, row.source + x * row.sourceChannels, out, a, b);
        }
        if (row.a)
            row.a[x] = a;
        if (row.b)
            row.b[x] = b;
    }
}

void redYellowCorrectScalar(const RedYellowCorrectRow& row, const RedYellowCorrectSettings& st, int64_t x0,
                            int64_t x1) {
    const skincolor::LabTables& t = *st.lab;
    const int sc = row.sourceChannels, dc = row.destinationChannels;
    for (int64_t x = x0; x < x1; ++x) {
        const uint16_t* s = row.source + x * sc;
        uint16_t* d = row.destination + x * dc;
        // Copies channels beyond the first three too; those are not touched again.
        for (int k = 0; k < dc; ++k)
            d[k] = s[k];
        const uint64_t mv = row.skinMask[x];
        if (mv == 0)
            continue;
        int16_t own[3];
        float ownA, ownB;
        if (!row.lab)
            labSamplesOfPixel(t, s, own, ownA, ownB);
        const int16_t* lab = row.lab ? row.lab + 3 * x : own;
        const uint16_t around[4] = {row.neighbourhood[0][x], row.neighbourhood[1][x], row.neighbourhood[2][x],
                                    row.neighbourhood[3][x]};
        const float L = reinterpret_cast<const uint16_t*>(lab)[0] * (1.0f / 655.35f);
        const float a = lab[1] * (1.0f / 163.835f), b = lab[2] * (1.0f / 163.835f);
        // Where hardly any skin is around, the pixel is its own neighbourhood.
        const float weight = around[3];
        // The threshold also keeps the divisions below away from a zero weight.
        const bool near = weight >= 1024.0f;
        // Undoes the mask weighting and the offset: 17203 under a weight of 32768 gives about 10
        // again.
        const float an = near ? (around[0] / weight * 65535.0f - 32768.0f) * (1.0f / 163.835f) : a;
        const float bn = near ? (around[1] / weight * 65535.0f - 32768.0f) * (1.0f / 163.835f) : b;
        const float Ln = near ? around[2] / weight * (65535.0f / 655.35f) : L;
        // Colour 2: the neighbourhood's chroma turned to the reference hue; colour 1: the target chroma
        // (more for darker skin) along the reference hue. Each pixel keeps its own difference from its
        // neighbourhood.
        const float chn = std::sqrt(an * an + bn * bn);
        // With refL 60 and Ln 45 the target is 1.25 times the reference chroma, at most double at
        // Ln 0. Ln is not negative, so a refL of 0 never reaches the division.
        const float target = Ln < st.refL ? st.refChroma * ((st.refL - Ln) / st.refL + 1) : st.refChroma;
        uint16_t c2[3], c1[3];
        // For a neighbourhood of (12, 5), chroma 13, and a direction of (0.6, 0.8), a pixel at
        // (14, 5) moves to (9.8, 10.4): its offset of 2 in a survives, and L is unchanged.
        skincolor::workingOfLab(t, L, a + chn * st.dA - an, b + chn * st.dB - bn, c2);
        skincolor::workingOfLab(t, L, a + target * st.dA - an, b + target * st.dB - bn, c1);
        // Working colours come back red, green, blue; the pixel is blue, green, red.
        uint32_t v[3] = {s[0], s[1], s[2]};
        if (st.hueStep) {
            const uint64_t k1 = std::max(row.redExcess[x] * st.red, row.yellowExcess[x] * st.yellow) / 65535;
            for (int k = 0; k < 3; ++k)
                v[k] = blend16(s[k], c2[2 - k], static_cast<uint32_t>(k1));
        }
        const uint64_t rm = row.redMask ? row.redMask[x] : 0, ym = row.yellowMask ? row.yellowMask[x] : 0;
        const uint64_t bright = std::max(rm * st.redBright, ym * st.yellowBright);
        const uint64_t kb = bright / 65535;
        // The red strength has no part here; red areas reach colour 1 only through redBright.
        const uint64_t k2 = std::max(ym * st.yellow / 65535, kb);
        if (k2 != 0)
            for (int k = 0; k < 3; ++k)
                v[k] = blend16(v[k], c1[2 - k], static_cast<uint32_t>(k2));
        // The table is indexed by the already blended value, so this step must come after both
        // colour steps; it is read only when kb is at least 1.
        if (bright >= 65535)
            for (int k = 0; k < 3; ++k)
                v[k] = blend16(v[k], st.brightening[v[k]], static_cast<uint32_t>(kb));
        // The final mix starts from the source, so mask and amount scale all steps together: 32768
        // for both gives 16384, a quarter of the change.
        const uint32_t kf = static_cast<uint32_t>(mv * st.amount / 65535);
        for (int k = 0; k < 3; ++k)
            d[k] = static_cast<uint16_t>(blend16(s[k], v[k], kf));
    }
}

} // namespace retouch_detail
