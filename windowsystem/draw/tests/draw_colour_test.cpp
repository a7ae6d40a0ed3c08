// Colour transforms of the colour-management effect: the matrix-shaper tables
// against Little CMS's exact transform, the AVX2 form against the scalar one,
// and one transform per profile pair.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "image/colour/XColorSpace.h"
#include "windowsystem/draw/ColorContext.h"
#include "windowsystem/draw/detail/ColorTransforms.h"

using namespace draw;

namespace {

// EXPECT is used because gtest's fatal assertions need a function that returns void; a failed
// conversion is recorded and the handle is returned all the same.
Ref<ColorContext> context(const XColorSpace& s) {
    Ref<ColorContext> c;
    EXPECT_EQ(ColorContext::fromColorSpace(s, c), hr::ok);
    return c;
}

// Makes `count` R, G, B, A pixels of 16 bits a channel. The generator starts from the given seed,
// so the same arguments give the same pixels and a failing comparison can be repeated. Up to 64
// leading pixels then get a dark ramp in their colour channels while their alpha stays random:
// pixel 63 gets 441, 442 and 443 out of 65535.
std::vector<uint16_t> randomPixels(size_t count, uint32_t seed) {
    std::vector<uint16_t> px(count * 4);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint16_t>(i % 4 == 3 ? rng() % 65536 : rng());
    // Dark values, where the curves bend most.
    for (size_t i = 0; i < std::min<size_t>(count, 64); ++i)
        for (int c = 0; c < 3; ++c)
            px[4 * i + c] = static_cast<uint16_t>(i * 7 + c);
    return px;
}

} // namespace

TEST(DrawColour, MatrixShaperTablesAgainstLittleCms) {
    struct Pair {
        const XColorSpace* source;
        const XColorSpace* destination;
    };
    const Pair pairs[] = {{&XColorSpace::workingSpace(), &XColorSpace::builtIn(0)},
                          {&XColorSpace::builtIn(0), &XColorSpace::workingSpace()},
                          {&XColorSpace::builtIn(1), &XColorSpace::builtIn(0)}};
    for (const Pair& p : pairs) {
        auto s = context(*p.source), d = context(*p.destination);
        // Without this check a pair that fell back to Little CMS's 16-bit transform would pass the
        // comparison below without testing the tables.
        ASSERT_TRUE(detail::usesMatrixShaperTables(*s, *d, INTENT_RELATIVE_COLORIMETRIC));
        const detail::ColorTransform* t = detail::cachedColorTransform(*s, *d, INTENT_RELATIVE_COLORIMETRIC,
                                                                       detail::TransformDepth::rgba16);
        ASSERT_NE(t, nullptr);
        const size_t n = 4096;
        const std::vector<uint16_t> px = randomPixels(n, 9);
        std::vector<uint16_t> out(px.size());
        t->apply(px.data(), out.data(), static_cast<uint32_t>(n));
        // The reference works in floating point and with optimisation switched off, so it brings
        // no 16-bit rounding or table shortcuts of its own into the measured difference.
        cmsHTRANSFORM exact =
            cmsCreateTransform(p.source->profile(), TYPE_RGB_FLT, p.destination->profile(), TYPE_RGB_FLT,
                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        double worst = 0;
        for (size_t i = 0; i < n; ++i) {
            const float f[3] = {px[4 * i] / 65535.0f, px[4 * i + 1] / 65535.0f, px[4 * i + 2] / 65535.0f};
            float want[3];
            cmsDoTransform(exact, f, want, 1);
            // The floating-point result can leave 0 to 1 for colours outside the destination's
            // gamut, which 16-bit output cannot hold, so it is clamped before both are compared on
            // the 0 to 65535 scale. One 8-bit step there is 65535 / 255 = 257, which makes the
            // limit below 25.7.
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(std::clamp(want[c], 0.0f, 1.0f) * 65535.0 - out[4 * i + c]));
            EXPECT_EQ(out[4 * i + 3], px[4 * i + 3]) << "alpha is copied";
        }
        cmsDeleteTransform(exact);
        // Within a tenth of an 8-bit step.
        EXPECT_LT(worst, 0.1 * 257) << p.source->descriptionText() << " -> "
                                    << p.destination->descriptionText();
    }
}

TEST(DrawColour, WideAndScalarFormsGiveTheSameValues) {
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 on this processor";
    auto s = context(XColorSpace::workingSpace()), d = context(XColorSpace::builtIn(0));
    const detail::ColorTransform* t =
        detail::cachedColorTransform(*s, *d, INTENT_RELATIVE_COLORIMETRIC, detail::TransformDepth::rgba16);
    ASSERT_NE(t, nullptr);
    // The counts lie below, at and just above eight, so full groups of eight and leftovers both
    // occur: 63 is seven groups and seven pixels, 1000 is 125 groups exactly.
    for (uint32_t count : {1u, 7u, 8u, 9u, 63u, 1000u}) {
        const std::vector<uint16_t> px = randomPixels(count, count);
        std::vector<uint16_t> wide(px.size()), scalar(px.size());
        // The form is switched between two calls on the same cached transform, so the tables are
        // identical and only the loop differs.
        detail::forceScalarColorTransforms(false);
        t->apply(px.data(), wide.data(), count);
        detail::forceScalarColorTransforms(true);
        t->apply(px.data(), scalar.data(), count);
        // The switch outlives the test, so it is put back before the next count or test runs.
        detail::forceScalarColorTransforms(false);
        EXPECT_EQ(wide, scalar) << count;
    }
}

TEST(DrawColour, OneTransformPerPairAndNoneForEqualProfiles) {
    auto s = context(XColorSpace::builtIn(1)), d = context(XColorSpace::workingSpace());
    const auto* a = detail::cachedColorTransform(*s, *d, 1, detail::TransformDepth::bgra8);
    // The count is read after the first request, so transforms cached by earlier tests do not
    // matter; only growth from here on would fail.
    const uint32_t made = detail::colorTransformCount();
    // The same profiles through other handles find the same transform.
    auto s2 = context(XColorSpace::fromICCData(XColorSpace::builtIn(1).iccData().data(),
                                               XColorSpace::builtIn(1).iccData().size()));
    EXPECT_EQ(detail::cachedColorTransform(*s2, *d, 1, detail::TransformDepth::bgra8), a);
    EXPECT_EQ(detail::colorTransformCount(), made);
    EXPECT_EQ(detail::cachedColorTransform(*d, *d, 1, detail::TransformDepth::bgra8), nullptr);
}
