// The program's effects against plain references of their formulas: dither
// noise bounds and the AVX2 form against the scalar one, threshold colours,
// the exposure curve; their registration and property rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "image/operators/XImageBands.h"
#include "render/DisplayEffects.h"
#include "render/EffectKernels.h"
#include "windowsystem/draw/Factory.h"
#include "windowsystem/draw/detail/EffectBody.h"
#include "windowsystem/draw/detail/ImageDraw.h"

using namespace ImageProcess::D2D;
using draw::hr::ok;

namespace {

/// A device context on a factory of its own, with the three effects registered.
struct EffectBench {
    // Registrations belong to a factory, so a private one keeps tests from seeing each other's
    // effects. The order of the members also matters: they are destroyed in reverse, the context
    // first and the factory last.
    draw::Ref<draw::Factory> factory = draw::Factory::create();
    draw::Ref<draw::Device> device;
    draw::Ref<draw::DeviceContext> dc;
    // Uses EXPECT throughout because the ASSERT macros return from the function, which a
    // constructor does not allow.
    EffectBench() {
        EXPECT_EQ(factory->createDevice(draw::Adapter::processor(false), device), ok);
        EXPECT_EQ(device->createDeviceContext(dc), ok);
        EXPECT_EQ(DitherEffect::Register(factory.get()), ok);
        EXPECT_EQ(FillColorThresholdEffect::Register(factory.get()), ok);
        EXPECT_EQ(RawExposureEffect::Register(factory.get()), ok);
    }
    // On failure this records the error and returns an empty reference, so the caller's next use
    // of the effect is what stops the test.
    draw::Ref<draw::Effect> make(const draw::ClassId& id) {
        draw::Ref<draw::Effect> e;
        EXPECT_EQ(dc->createEffect(id, e), ok);
        return e;
    }
};

/// A 16-bit RGBA bitmap from rows of R, G, B, A samples.
draw::Ref<draw::Bitmap> bitmap16(uint32_t w, uint32_t h, const std::vector<uint16_t>& px) {
    draw::Ref<draw::Bitmap> b;
    draw::BitmapProperties p;
    p.format = draw::PixelFormat::rgba16;
    // The row pitch is 8 bytes a pixel, four samples of two bytes, with no padding between rows.
    EXPECT_EQ(draw::Bitmap::create({w, h}, px.data(), w * 8, p, b), ok);
    return b;
}

draw::Ref<draw::Bitmap> bitmapFloat(uint32_t w, uint32_t h, const std::vector<float>& px) {
    draw::Ref<draw::Bitmap> b;
    draw::BitmapProperties p;
    p.format = draw::PixelFormat::rgbaFloat;
    // Four floats make 16 bytes a pixel. Samples are given in the range 0 to 1, unlike the 0 to
    // 65535 of the 16-bit helper.
    EXPECT_EQ(draw::Bitmap::create({w, h}, px.data(), w * 16, p, b), ok);
    return b;
}

/// The effect's output over a rectangle, as B, G, R, A bytes.
std::vector<uint8_t> render(draw::Effect& e, int w, int h, int x0 = 0, int y0 = 0) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    draw::Ref<draw::Image> image = e.output();
    // The rectangle is in the image's coordinates while the buffer is packed from its own start,
    // so the row pitch follows the requested width and not the picture's.
    EXPECT_EQ(draw::detail::renderImage(*image, {x0, y0, x0 + w, y0 + h}, out.data(), w * 4), ok);
    return out;
}

/// The dither's formula in double precision, straight from its definition.
double ditherReference(double c, int k, double px, double py, const DitherConstants& d) {
    // Position as a fraction of the whole source picture. The offset is added first, so the noise
    // belongs to the place in the picture and not to the place on the screen.
    const double qx = (px + d.offsetInSrc[0]) / d.srcSize[0], qy = (py + d.offsetInSrc[1]) / d.srcSize[1];
    // The channel index shifts the angle, which gives red, green and blue different noise at the
    // same pixel. The large factor makes the fraction taken next change abruptly between
    // neighbours, and also makes it sensitive to rounding.
    const double s = std::sin(12.9898 * (qx / 3 + k / 3.0) + 78.233 * qy) * 43758.5469;
    const double h = s - std::floor(s);
    const double x = 2 * h - 1;
    const double sg = x > 0 ? 1 : x < 0 ? -1 : 0;
    // Turns the even noise into one that is densest around 0.5 and lies between -0.5 and 1.5. For
    // h = 0.625, x is 0.25 and n is 0.5 - 1 + 0.5 = 0; for h = 0.375, x is -0.25 and n is -0.5 + 1
    // + 0.5 = 1.
    const double n = std::max(sg * std::sqrt(std::abs(x)), -1.0) - sg + 0.5;
    const double dd = std::clamp(std::floor(255 * c + n - 0.5) / 255, 0.0, 1.0);
    // Only three quarters of the way to the dithered level. With c = 0.5 and n = 0 the level is
    // floor(127) = 127, and the result is 127.5 - 0.75 * 0.5 = 127.125 in 8-bit steps.
    return c + 0.75 * (dd - c);
}

} // namespace

TEST(RenderEffectsRegistration, UnknownUntilRegisteredThenMade) {
    draw::Ref<draw::Factory> factory = draw::Factory::create();
    draw::Ref<draw::Device> device;
    factory->createDevice(draw::Adapter::processor(false), device);
    draw::Ref<draw::DeviceContext> dc;
    device->createDeviceContext(dc);
    draw::Ref<draw::Effect> e;
    // The device and context already exist at this point. Since the same context can make the
    // effect after the registration below, the lookup happens at each creation and not when the
    // context is made.
    EXPECT_EQ(dc->createEffect(DitherEffect::CLSID, e), draw::hr::effectNotRegistered);
    EXPECT_FALSE(e);
    EXPECT_EQ(DitherEffect::Register(factory.get()), ok);
    EXPECT_EQ(dc->createEffect(DitherEffect::CLSID, e), ok);
    // Stops here when the reference is empty, since the next lines dereference it.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->propertyCount(), 3u);
    EXPECT_EQ(e->inputCount(), 1u);
}

TEST(RenderEffectsRegistration, ArgumentRulesAndTemplate) {
    draw::Ref<draw::Factory> factory = draw::Factory::create();
    // Zero-filled and not meant to be used: it only supplies a binding pointer that is not null.
    const draw::PropertyBinding none[1] = {};
    const char* names[] = {"a"};
    // Each call in this group breaks one rule and keeps the rest valid, so a refusal can be traced
    // to a single argument. Here the factory is missing, in the next call the display name.
    EXPECT_EQ(RegisterEffect(nullptr, DitherEffect::CLSID, "X", nullptr, 0, nullptr, nullptr, 0,
                             DitherEffect::CreateInstance),
              draw::hr::invalidArg);
    EXPECT_EQ(RegisterEffect(factory.get(), DitherEffect::CLSID, nullptr, nullptr, 0, nullptr, nullptr, 0,
                             DitherEffect::CreateInstance),
              draw::hr::invalidArg);
    // Property text, binding pointer and binding count have to come together. This call has a
    // count of zero, the next a null pointer, and the one after gives bindings without any text.
    EXPECT_EQ(RegisterEffect(factory.get(), DitherEffect::CLSID, "X", nullptr, 0, "<Property/>", none, 0,
                             DitherEffect::CreateInstance),
              draw::hr::invalidArg);
    EXPECT_EQ(RegisterEffect(factory.get(), DitherEffect::CLSID, "X", nullptr, 0, "<Property/>", nullptr, 1,
                             DitherEffect::CreateInstance),
              draw::hr::invalidArg);
    EXPECT_EQ(RegisterEffect(factory.get(), DitherEffect::CLSID, "X", nullptr, 0, nullptr, none, 1,
                             DitherEffect::CreateInstance),
              draw::hr::invalidArg);
    // An array of input names with a count of zero is refused as contradictory.
    EXPECT_EQ(RegisterEffect(factory.get(), DitherEffect::CLSID, "X", names, 0, nullptr, nullptr, 0,
                             DitherEffect::CreateInstance),
              draw::hr::invalidArg);
    // Compared as exact text, so tabs, the carriage returns and the spaces in "name = 'source'"
    // all count. No input names were given, and the template then supplies a single input called
    // source.
    EXPECT_EQ(BuildEffectXml("Dither", nullptr, 0, ""),
              "<?xml version='1.0'?>\r\n<Effect>\r\n"
              "\t<Property name='DisplayName' type='string' value='Dither'/>\r\n"
              "\t<Property name='Author' type='string' value='Lumiderma'/>\r\n"
              "\t<Property name='Category' type='string' value='Image display'/>\r\n"
              "\t<Property name='Description' type='string' value=''/>\r\n"
              "\t<Inputs>\r\n\t\t<Input name = 'source'/>\r\n\t</Inputs>\r\n"
              "\t<!--Custom Properties go here-->\r\n</Effect>\r\n");
    draw::EffectDescription d;
    const char* const inputs[] = {"first", "second"};
    // Builder and parser are checked against each other: what the template writes has to come back
    // as the same name, inputs and properties.
    ASSERT_TRUE(draw::parseEffectDescription(
        BuildEffectXml("Two", inputs, 2, PropertyXml("Size", "vector2", "(1.5, 2.0)").c_str()), d));
    EXPECT_EQ(d.name, "Two");
    EXPECT_EQ(d.inputs, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(d.properties.size(), 1u);
    float v[2];
    // The default is kept as raw bytes, here two floats. Copying them avoids reading floats
    // through a byte pointer.
    std::memcpy(v, d.properties[0].defaultValue.data(), 8);
    EXPECT_FLOAT_EQ(v[0], 1.5f);
    EXPECT_FLOAT_EQ(v[1], 2.0f);
    // A kernel the table does not hold.
    draw::EffectContext context(std::make_shared<std::map<draw::ClassId, const draw::PixelKernel*>>());
    // The context starts with an empty map of its own, so the names are looked up elsewhere. An
    // unknown name has to give this particular error and not a general failure.
    EXPECT_EQ(LoadShaderFromResource(&context, DitherEffect::ShaderId, "Missing", 0, nullptr),
              kResourceNameNotFound);
    EXPECT_EQ(LoadShaderFromResource(&context, DitherEffect::ShaderId, "dither", 0, nullptr), ok);
    // Loading is what makes the id known to the context; the map it was built with was empty.
    EXPECT_TRUE(context.IsShaderLoaded(DitherEffect::ShaderId));
}

TEST(RenderEffectsProperties, StoredValuesFollowTheRules) {
    EffectBench b;
    auto dither = b.make(DitherEffect::CLSID);
    // The flag is normalised when stored: 7 is accepted and reads back as 1, so code that compares
    // it with 1 is correct.
    EXPECT_EQ(dither->setValue(DitherEffect::Enabled, 7u), ok);
    EXPECT_EQ(dither->getUInt32(DitherEffect::Enabled), 1u);
    // Only the size of this variable matters. Its 4 bytes are offered for a vector2, which needs
    // 8, and the value is not meant to arrive.
    const uint32_t four = 3;
    EXPECT_EQ(dither->setValue(DitherEffect::OffsetInSrc, draw::PropertyType::vector2, &four, 4),
              draw::hr::invalidArg);
    auto threshold = b.make(FillColorThresholdEffect::CLSID);
    EXPECT_FLOAT_EQ(threshold->getFloat(FillColorThresholdEffect::ThresholdHi), 1.0f);
    // Out-of-range thresholds are not refused but pulled into 0 to 1, so -0.5 becomes 0 and 2.0
    // becomes 1.
    threshold->setValue(FillColorThresholdEffect::ThresholdLo, -0.5f);
    EXPECT_FLOAT_EQ(threshold->getFloat(FillColorThresholdEffect::ThresholdLo), 0.0f);
    threshold->setValue(FillColorThresholdEffect::ThresholdLo, 2.0f);
    EXPECT_FLOAT_EQ(threshold->getFloat(FillColorThresholdEffect::ThresholdLo), 1.0f);
    // NaN fails every ordered comparison and can slip through a clamp, depending on how that is
    // written. The rule tested here is that it is stored as 0.
    threshold->setValue(FillColorThresholdEffect::ThresholdHi, std::nanf(""));
    EXPECT_FLOAT_EQ(threshold->getFloat(FillColorThresholdEffect::ThresholdHi), 0.0f);
    // A buffer too small for the value.
    uint8_t small[2];
    // Puts a new effect into the same reference, so the values set above are gone. The colour read
    // next is a vector4 of 16 bytes, against a buffer of 2.
    EXPECT_EQ(b.dc->createEffect(FillColorThresholdEffect::CLSID, threshold), ok);
    EXPECT_EQ(threshold->getValue(FillColorThresholdEffect::ColorHi, draw::PropertyType::vector4, small, 2),
              draw::hr::insufficientBuffer);
    auto exposure = b.make(RawExposureEffect::CLSID);
    // Zero is accepted with ok but stored as 1e-9, which keeps the multiplier positive. A caller
    // who needs the effective value has to read it back.
    EXPECT_EQ(exposure->setValue(RawExposureEffect::ExpMul, 0.0f), ok);
    EXPECT_FLOAT_EQ(exposure->getFloat(RawExposureEffect::ExpMul), 1e-9f);
    EXPECT_EQ(exposure->setValue(RawExposureEffect::RawMax, 3.0f), ok);
    EXPECT_FLOAT_EQ(exposure->getFloat(RawExposureEffect::RawMax), 1.0f);
}

TEST(RenderEffectsDither, ScalarAndAvx2GiveTheSameBytes) {
    if (!kernelHasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // The lengths surround the eight floats of an AVX2 register: below it, exactly one, one more,
    // and longer runs with a remainder. 31 leaves 7 pixels after three full groups and 300 leaves
    // 4 after 37, so the handling of the tail is tested as well.
    for (uint32_t count : {1u, 7u, 8u, 9u, 31u, 256u, 300u}) {
        std::vector<float> c[3], a(count), sa[3], ca[3];
        for (int k = 0; k < 3; ++k) {
            c[k].resize(count);
            sa[k].resize(count);
            ca[k].resize(count);
            for (uint32_t i = 0; i < count; ++i) {
                // Exact 0 and 1 are mixed in at steps that do not line up with groups of eight, so
                // they land in different lanes. At index 0 both conditions hold and the zero wins.
                c[k][i] = (i % 17 == 0) ? 0.0f : (i % 19 == 0 ? 1.0f : u(rng));
                const float angle = u(rng) * 90;
                // Sine and cosine come from the same angle, so each pair is one that real columns
                // could hold; two independent random numbers would not be.
                sa[k][i] = std::sin(angle);
                ca[k][i] = std::cos(angle);
            }
        }
        for (uint32_t i = 0; i < count; ++i)
            a[i] = u(rng);
        // These pointers reach into the vectors filled above, which must not be resized from here
        // on.
        const float* const planes[3] = {c[0].data(), c[1].data(), c[2].data()};
        const kernel_detail::DitherColumns cols{{sa[0].data(), sa[1].data(), sa[2].data()},
                                                {ca[0].data(), ca[1].data(), ca[2].data()}};
        std::vector<uint8_t> scalar(count * 4), avx(count * 4);
        kernel_detail::ditherRunScalar(planes, a.data(), cols, 0.3f, 0.95f, count, scalar.data());
        kernel_detail::ditherRunAvx2(planes, a.data(), cols, 0.3f, 0.95f, count, avx.data());
        // Exact equality without a tolerance: a picture must not depend on the processor it is
        // drawn on.
        EXPECT_EQ(scalar, avx) << count;
    }
}

TEST(RenderEffectsDither, AgainstTheFormulaAndItsNoiseBounds) {
    EffectBench b;
    const uint32_t w = 96, h = 64;
    std::vector<uint16_t> px(w * h * 4);
    std::mt19937 rng(3);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = (i % 4 == 3) ? 65535 : static_cast<uint16_t>(rng() % 65536);
    // Pure black and pure white pixels pass unchanged.
    for (int c = 0; c < 3; ++c) {
        px[c] = 0;
        px[4 + c] = 65535;
    }
    auto source = bitmap16(w, h, px);
    auto dither = b.make(DitherEffect::CLSID);
    dither->setInput(0, source);
    // A second copy of the effect's settings, read only by the reference formula. Each value has
    // to match the properties set below, or the two would compute different noise.
    DitherConstants k;
    k.offsetInSrc[0] = 120;
    k.offsetInSrc[1] = 37;
    k.srcSize[0] = 6000;
    k.srcSize[1] = 4000;
    k.enabled = 1;
    dither->setValue(DitherEffect::Enabled, 1u);
    dither->setValue(DitherEffect::OffsetInSrc, draw::PointF{k.offsetInSrc[0], k.offsetInSrc[1]});
    dither->setValue(DitherEffect::SrcSize, draw::PointF{k.srcSize[0], k.srcSize[1]});
    // Repeats the comparison for the plain code and for whatever the automatic choice picks on
    // this processor. The source and the properties stay the same, so only the path differs.
    for (KernelPath path : {KernelPath::scalar, KernelPath::automatic}) {
        forceKernelPath(path);
        const auto out = render(*dither, w, h);
        size_t exact = 0, total = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint16_t* p = &px[(y * w + x) * 4];
                const uint8_t* o = &out[(y * w + x) * 4];
                // All three colour channels have to be at the same end. A pixel with one channel
                // at 0 and others in between is dithered like the rest.
                const bool keep = (p[0] == 0 && p[1] == 0 && p[2] == 0) ||
                                  (p[0] == 65535 && p[1] == 65535 && p[2] == 65535);
                for (int c = 0; c < 3; ++c) {
                    const double cv = p[c] / 65535.0;
                    // Samples go in as R, G, B and bytes come out as B, G, R, so channel 0 is
                    // found at byte 2.
                    const int got = o[2 - c];
                    if (keep) {
                        EXPECT_EQ(got, static_cast<int>(std::lround(cv * 255)));
                        continue;
                    }
                    // Bounds: the dithered value lies within three quarters of a step of the 8-bit cell of c.
                    const double e = ditherReference(cv, c, x + 0.5, y + 0.5, k);
                    // The floor can land up to two steps below the value, and three quarters of
                    // that is 1.5 steps. Rounding to a byte adds half a step, so the limit is two
                    // steps in all.
                    EXPECT_LE(std::abs(got / 255.0 - cv), 0.75 * 2 / 255.0 + 0.5 / 255 + 1e-9);
                    ++total;
                    // Counts exact hits instead of demanding them, because the sine is multiplied
                    // by more than 43000 and a tiny float error can change the fraction. The
                    // untouched black and white pixels were skipped and do not improve the share.
                    exact += got == static_cast<int>(std::lround(e * 255));
                    // Near a jump of the noise, single precision may land on the other side of it.
                    EXPECT_LE(std::abs(got - e * 255), 2.0 + 1e-9);
                }
                EXPECT_EQ(o[3], 255);
            }
        EXPECT_GT(static_cast<double>(exact) / total, 0.97)
            << "most pixels equal the double-precision formula";
    }
    // The forced path is a global choice that outlives this test, so it is handed back to the
    // automatic one.
    forceKernelPath(KernelPath::automatic);
}

TEST(RenderEffectsDither, MidGreyStaysWithinOneStepAndKeepsItsMean) {
    EffectBench b;
    const uint32_t w = 128, h = 64;
    std::vector<float> px(w * h * 4, 0.5f);
    for (size_t i = 3; i < px.size(); i += 4)
        px[i] = 1.0f;
    auto dither = b.make(DitherEffect::CLSID);
    dither->setInput(0, bitmapFloat(w, h, px));
    dither->setValue(DitherEffect::Enabled, 1u);
    // The offset is not set and keeps its default, so the noise runs over the picture's own
    // coordinates.
    dither->setValue(DitherEffect::SrcSize, draw::PointF{static_cast<float>(w), static_cast<float>(h)});
    // At 0.5 the dithered level is floor(127 + n) with n between -0.5 and 1.5, thus 126, 127 or
    // 128. After the three-quarter mix these become 126.375, 127.125 and 127.875, all inside the
    // limit checked below.
    const auto out = render(*dither, w, h);
    double sum = 0;
    for (size_t i = 0; i < out.size(); i += 4)
        for (int c = 0; c < 3; ++c) {
            // Within one step of 0.5's two 8-bit neighbours, 127 and 128.
            EXPECT_LE(std::abs(out[i + c] - 127.5), 1.5);
            sum += out[i + c];
        }
    EXPECT_NEAR(sum / (w * h * 3), 127.5, 0.5);
    // Off by default: the picture passes unchanged.
    dither->setValue(DitherEffect::Enabled, 0u);
    // Without dither 0.5 * 255 = 127.5 is rounded up, hence the 128 expected in every pixel.
    const auto plain = render(*dither, w, h);
    for (size_t i = 0; i < plain.size(); i += 4)
        EXPECT_EQ(plain[i], 128);
}

TEST(RenderEffectsDither, PatternStaysWithTheImageWhenTheViewMoves) {
    EffectBench b;
    const uint32_t w = 64, h = 16;
    // One flat colour, so a difference between the two renderings can only come from the noise.
    std::vector<uint16_t> px(w * h * 4, 30000);
    auto dither = b.make(DitherEffect::CLSID);
    dither->setValue(DitherEffect::Enabled, 1u);
    dither->setValue(DitherEffect::SrcSize, draw::PointF{1000, 1000});
    dither->setInput(0, bitmap16(w, h, px));
    dither->setValue(DitherEffect::OffsetInSrc, draw::PointF{100, 50});
    const auto a = render(*dither, w, h);
    // The same picture shown one pixel further: the offset moves by one and the drawn area too.
    dither->setValue(DitherEffect::OffsetInSrc, draw::PointF{101, 50});
    // Column 0 here has offset 101 and column 1 of the first rendering has offset 100, so both
    // evaluate the noise at 101.5. The rows are compared from those columns on, and each buffer is
    // stepped by its own width.
    const auto bb = render(*dither, w - 1, h);
    for (uint32_t y = 0; y < h; ++y)
        EXPECT_EQ(0, std::memcmp(&a[(y * w + 1) * 4], &bb[y * (w - 1) * 4], (w - 1) * 4)) << y;
}

TEST(RenderEffectsThreshold, SignalColoursPastTheThresholds) {
    EffectBench b;
    auto fill = b.make(FillColorThresholdEffect::CLSID);
    // One pixel, its two thresholds and the colour expected. The alpha is given as 1 for each
    // input.
    struct Case {
        float in[3];
        float lo, hi;
        float out[3];
    };
    // Two colours that differ in red and blue, so a swap of the high and low signal, or of the
    // byte order, shows up at once.
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    // The two ends are judged differently. One channel past the high threshold is enough: 1.0
    // beside 0.2 and 0.2 turns the whole pixel red. The low end needs all three: with 0.01 above
    // 1/255 = 0.0039 the second pixel passes, while pure black turns blue.
    const Case cases[] = {
        {{1.0f, 0.2f, 0.2f}, 0.0f, 254 / 255.0f, {1, 0, 0}},
        {{0.0f, 0.0f, 0.01f}, 1 / 255.0f, 1.0f, {0.0f, 0.0f, 0.01f}},
        {{0.0f, 0.0f, 0.0f}, 1 / 255.0f, 1.0f, {0, 0, 1}},
        {{0.5f, 0.5f, 0.5f}, 0.0f, 1.0f, {0.5f, 0.5f, 0.5f}},
        {{0.0f, 0.0f, 0.0f}, 1 / 255.0f, 0.0f, {0, 0, 1}}, // low wins over high
    };
    fill->setValue(FillColorThresholdEffect::ColorHi, draw::ColorF{red[0], red[1], red[2], red[3]});
    fill->setValue(FillColorThresholdEffect::ColorLo, draw::ColorF{blue[0], blue[1], blue[2], blue[3]});
    for (const Case& k : cases) {
        fill->setInput(0, bitmapFloat(1, 1, {k.in[0], k.in[1], k.in[2], 1.0f}));
        // One effect serves all cases, so both thresholds are set each time; otherwise a row would
        // inherit those of the row before.
        fill->setValue(FillColorThresholdEffect::ThresholdLo, k.lo);
        fill->setValue(FillColorThresholdEffect::ThresholdHi, k.hi);
        const auto out = render(*fill, 1, 1);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[2 - c], static_cast<int>(std::lround(k.out[c] * 255))) << k.in[0] << " " << c;
    }
}

namespace {

/// The exposure adjustment of one pixel (R, G, B read in reverse), in double precision from its definition.
std::array<double, 3> exposureReference(const float in[3], double expMul, double rawMax) {
    // The white point is the brightest value after exposure, held between 1 and 7.2416573. A
    // multiplier of 1.5 with a maximum of 0.9 gives 1.35; 8 with 1 is cut to the upper limit.
    const double w = std::max(std::min(rawMax * expMul, 7.2416573), 1.0);
    // Solved from the condition that the curve below reaches exactly 1 at the white point. For a
    // white point of 1 this is 2.51 + 0.03 - 0.14 - 0.59 = 1.81.
    const double a = ((2.51 * w + 0.03) * w - 0.14 - 0.59 * w) / (w * w);
    auto tone = [&](double v) {
        // The input is capped at 1 before the multiplication, so exposure can still push it past 1
        // and the curve brings it back.
        const double x = std::min(v, 1.0) * expMul;
        return std::min(x * (2.51 * x + 0.03) / (x * (a * x + 0.59) + 0.14), 1.0);
    };
    // The standard sRGB encoding, linear near black and a power curve above it. It comes last,
    // since the tone and hue steps work on linear values.
    auto gamma = [](double v) { return v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
    const double c[3] = {in[2], in[1], in[0]};
    double t[3] = {tone(c[0]), tone(c[1]), tone(c[2])};
    int order[3] = {0, 1, 2};
    // Sorts channel indices and not the values, so that the results can be written back to the
    // right channels.
    std::sort(order, order + 3, [&](int i, int j) { return c[i] < c[j]; });
    const int lo = order[0], mid = order[1], hi = order[2];
    // For a grey pixel the logarithm of the ratio below would be log(1) = 0 and the slope a
    // division of zero by zero. Grey has no hue to keep, so the step is left out.
    if (c[hi] != c[lo]) {
        double e[3], u[3];
        for (int j = 0; j < 3; ++j) {
            // The lower limits here and in the next line keep the logarithms away from zero when a
            // channel is black.
            e[j] = std::max(c[j] * expMul, 0.001);
            u[j] = std::max(t[j], 0.000231235783);
        }
        // The slope of the straight line through the darkest and brightest channel, in logarithms
        // of exposed input against toned output.
        const double s = std::log(u[lo] / u[hi]) / std::log(e[lo] / e[hi]);
        // Moves the middle channel onto that line, which keeps its place between the other two and
        // so the hue. Toning each channel on its own would shift it.
        t[mid] = u[hi] * std::pow(e[mid] / e[hi], s);
        t[lo] = u[lo];
        t[hi] = u[hi];
    }
    return {gamma(t[0]), gamma(t[1]), gamma(t[2])};
}

} // namespace

TEST(RenderEffectsExposure, CurveEndsAndWhitePoint) {
    EffectBench b;
    auto e = b.make(RawExposureEffect::CLSID);
    // Reaches the implementation behind the effect to read values that are not properties. The
    // static casts are unchecked and hold only because this effect was made through registration
    // with this class.
    auto& impl =
        *std::static_pointer_cast<RawExposureEffect>(static_cast<draw::RegisteredBody&>(e->body()).impl);
    EXPECT_DOUBLE_EQ(impl.whitePoint(), 1.0f);
    // With the default settings the white point is 1, and the formula then gives 2.51 + 0.03 -
    // 0.14 - 0.59.
    EXPECT_NEAR(impl.curveCoefficient(), 1.81, 1e-6);
    ASSERT_TRUE(impl.toneTable);
    EXPECT_FLOAT_EQ(impl.toneTable->values()[0], 0.0f);
    // The last entry stands for an input of 1, which is also the white point here, so the curve
    // has to end at 1.
    EXPECT_NEAR(impl.toneTable->values()[kRawTableSize - 1], 1.0f, 1e-6f);
    e->setValue(RawExposureEffect::ExpMul, 8.0f);
    // No drawing happens in this test: setting the property alone has to bring white point,
    // coefficient and table up to date. 8 times the maximum of 1 exceeds the limit, so the limit
    // is read back.
    EXPECT_FLOAT_EQ(impl.whitePoint(), 7.2416573f);
    EXPECT_NEAR(impl.curveCoefficient(), 2.43, 1e-5);
    e->setValue(RawExposureEffect::ExpMul, 0.0f);
    EXPECT_FLOAT_EQ(impl.whitePoint(), 1.0f);
    // The multiplier is stored as 1e-9, so even the brightest entry is about 1e-9 * 0.03 / 0.14,
    // practically zero. The white point does not follow it down, because it is held at 1 or more.
    EXPECT_LT(impl.toneTable->values()[kRawTableSize - 1], 1e-6f);
}

TEST(RenderEffectsExposure, AgainstTheFormula) {
    EffectBench b;
    auto e = b.make(RawExposureEffect::CLSID);
    struct Case {
        float in[4];
        float expMul, rawMax;
        uint32_t enabled, fake;
    };
    const Case cases[] = {
        {{0.2f, 0.4f, 0.6f, 0.5f}, 1.0f, 1.0f, 0, 0},  // off: exchanged, opaque
        {{0.3f, 0.3f, 0.3f, 1.0f}, 2.0f, 1.0f, 1, 0},  // grey: no hue step
        {{0.05f, 0.2f, 0.6f, 1.0f}, 1.5f, 0.9f, 1, 0}, // colour
        {{0.05f, 0.2f, 0.6f, 1.0f}, 1.5f, 0.9f, 1, 1}, // the fake-RAW flag changes nothing
        {{0.9f, 0.1f, 0.4f, 1.0f}, 8.0f, 1.0f, 1, 0},  // white point limited
        {{0.0f, 0.0f, 0.0f, 1.0f}, 4.0f, 1.0f, 1, 0},  // black stays black
    };
    for (const Case& k : cases) {
        // The effect is shared by all rows, so each property is set in each round and no case
        // depends on the order of the table.
        e->setValue(RawExposureEffect::Enabled, k.enabled);
        e->setValue(RawExposureEffect::IsFakeRaw, k.fake);
        e->setValue(RawExposureEffect::ExpMul, k.expMul);
        e->setValue(RawExposureEffect::RawMax, k.rawMax);
        e->setInput(0, bitmapFloat(1, 1, {k.in[0], k.in[1], k.in[2], k.in[3]}));
        const auto out = render(*e, 1, 1);
        std::array<double, 3> want;
        // A switched-off effect is expected to exchange red and blue and nothing else, without
        // tone curve or sRGB encoding. Black takes the same branch, where the expected value is
        // simply zero.
        if (k.enabled && !(k.in[0] == 0 && k.in[1] == 0 && k.in[2] == 0))
            want = exposureReference(k.in, k.expMul, k.rawMax);
        else
            want = {k.in[2], k.in[1], k.in[0]};
        // The expected values are already in exchanged order, so output red is compared with what
        // came from the third input sample. One byte step is allowed for the table and single
        // precision.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[2 - c], want[c] * 255, 1.0) << k.in[0] << " channel " << c;
        // Holds for the first row too, whose input alpha is 0.5: the output is opaque whatever
        // came in.
        EXPECT_EQ(out[3], 255);
    }
}

TEST(RenderEffectsBands, OneBandAndManyGiveTheSamePicture) {
    EffectBench b;
    const uint32_t w = 200, h = 150;
    std::vector<uint16_t> px(w * h * 4);
    std::mt19937 rng(11);
    for (auto& v : px)
        v = static_cast<uint16_t>(rng());
    auto exposure = b.make(RawExposureEffect::CLSID);
    exposure->setValue(RawExposureEffect::Enabled, 1u);
    exposure->setInput(0, bitmap16(w, h, px));
    auto dither = b.make(DitherEffect::CLSID);
    dither->setValue(DitherEffect::Enabled, 1u);
    dither->setValue(DitherEffect::SrcSize, draw::PointF{2000, 1000});
    // Chains the two effects, so rendering the dither pulls its input through the exposure step
    // and both are tested for band seams at once.
    dither->setInputEffect(0, exposure);
    std::vector<uint8_t> one, many;
    {
        // One band as high as the picture gives the undivided result that the others are measured
        // against. The inner block ends this setting before the next ones are made.
        image_detail::ScopedBandExtent single(h);
        one = render(*dither, w, h);
    }
    // Neither 7 nor 64 divides the 150 rows, so a shorter last band is covered; an extent of 1
    // makes every row a boundary.
    for (uint64_t extent : {1u, 7u, 64u}) {
        image_detail::ScopedBandExtent bands(extent);
        many = render(*dither, w, h);
        // The noise depends on the position in the picture. A band that counted its rows from its
        // own top would repeat the pattern and fail here.
        EXPECT_EQ(one, many) << extent;
    }
}
