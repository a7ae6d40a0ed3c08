// Render contexts: one per thread, the fall-back to the software device, the
// memory budget, the hand-back of lost contexts; the text-flag mapping and the
// drawing scope.
#include <gtest/gtest.h>

#include <thread>

#include "image/process/DiscKernel.h"
#include "render/RenderContext.h"
#include "windowsystem/draw/Text.h"

using draw::hr::ok;

namespace {

constexpr uint64_t kGiB = 1ull << 30;

// A single switch for both wide formats: passing false leaves the adapter without 16-bit and float
// RGBA together. The size may be fractional because the tests need values between whole gibibytes,
// so 1.5 becomes 1610612736 bytes.
draw::Adapter adapterWith(double gib, bool software, bool wide = true) {
    draw::Adapter a;
    a.software = software;
    a.sharedSystemMemory = static_cast<uint64_t>(gib * kGiB);
    a.supportsRgba16 = a.supportsRgbaFloat = wide;
    return a;
}

/// Each test starts with an empty table and the processor adapters, and leaves them so.
class RenderContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Contexts are kept per thread and the tests share one thread, so a context left by an
        // earlier test would be handed out again and hide what this test sets up.
        ReleaseAllRenderContexts();
        ImageProcess::setConfigs(&configs);
    }
    void TearDown() override {
        ReleaseAllRenderContexts();
        ResetRenderAdapters();
        // The fixture object is destroyed after each test and its settings with it, so the global
        // pointer has to be cleared here or it would dangle.
        ImageProcess::setConfigs(nullptr);
    }
    // Registered by address in SetUp, so a test changes the live settings by writing to this
    // member. It has to do so before the request that creates the context.
    ImageProcess::IPConfigs configs;
};

} // namespace

TEST_F(RenderContextTest, SecondRequestOnAThreadGetsTheSameDevice) {
    RenderContext first, second, third;
    ASSERT_EQ(GetThreadRenderContext(first, 0), ok);
    EXPECT_EQ(first.useWarp, 0);
    EXPECT_TRUE(first.d2dDevice);
    // ASSERT rather than EXPECT, since the comparisons below mean nothing when the request failed.
    ASSERT_EQ(GetThreadRenderContext(second, 1), ok); // asks for software, gets the thread's device
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.d2dDevice, first.d2dDevice);
    EXPECT_EQ(second.useWarp, 0);
    // Another thread has a context of its own.
    std::thread([&] { EXPECT_EQ(GetThreadRenderContext(third, 0), ok); }).join();
    // The thread has been joined, so its result can be read here without a race. The record still
    // holds its device after the thread has ended.
    EXPECT_NE(third.id, first.id);
    EXPECT_NE(third.d2dDevice, first.d2dDevice);
}

TEST_F(RenderContextTest, FallsBackToSoftwareOnceAndFailsWhenThatFailsToo) {
    struct Case {
        draw::Adapter normal, software;
        draw::HResult result;
        int32_t useWarp;
    };
    // The cases go through one decision: a normal adapter with 8 GiB and both formats is used, one
    // lacking either the memory or the formats gives way to the software adapter, and the software
    // adapter is held to the memory rule too. With 1.5 GiB on both sides the request fails.
    const Case cases[] = {
        {adapterWith(8, false, /*wide*/ false), adapterWith(8, true), ok, 1}, // formats missing
        {adapterWith(1.5, false), adapterWith(8, true), ok, 1},               // too little memory
        {adapterWith(1.5, false), adapterWith(1.5, true), draw::hr::noHardwareDevice, 0},
        {adapterWith(8, false), adapterWith(8, true), ok, 0},
    };
    for (const Case& k : cases) {
        // Without this the thread would get the context of the previous case and the new adapters
        // would not be consulted.
        ReleaseAllRenderContexts();
        SetRenderAdapters(k.normal, k.software);
        RenderContext r;
        EXPECT_EQ(GetThreadRenderContext(r, 0), k.result);
        EXPECT_EQ(r.useWarp, k.useWarp);
        // The device is present exactly when the request succeeded; a failed request leaves the
        // record without one.
        EXPECT_EQ(static_cast<bool>(r.d2dDevice), draw::succeeded(k.result));
        if (draw::failed(k.result)) {
            // Nothing stays in the table: the next request tries again.
            SetRenderAdapters(adapterWith(8, false), adapterWith(8, true));
            // The table is deliberately not emptied before this second request. If the failure had
            // been stored, usable adapters would not help.
            EXPECT_EQ(GetThreadRenderContext(r, 0), ok);
        }
    }
    // A normal device that cannot be made at all is replaced by the software one.
    ReleaseAllRenderContexts();
    // Memory and formats are sufficient here, which leaves the creation result as the only reason
    // for the fall-back.
    draw::Adapter broken = adapterWith(8, false);
    broken.creationResult = draw::hr::fail;
    SetRenderAdapters(broken, adapterWith(8, true));
    RenderContext r;
    EXPECT_EQ(GetThreadRenderContext(r, 0), ok);
    EXPECT_EQ(r.useWarp, 1);
}

TEST_F(RenderContextTest, MemoryBudgetFollowsTheSetting) {
    struct Case {
        double gib;
        ImageProcess::IPVramUsage usage;
        uint64_t bytes;
    };
    // 805306368 bytes is 768 MiB, an eighth of 6 GiB. The other three rows all expect 2 GiB: at
    // the medium setting 8 GiB and 24 GiB give the same budget, so it does not simply grow with
    // the adapter's memory.
    const Case cases[] = {
        {24, ImageProcess::IPVramMedium, 2147483648ull},
        {6, ImageProcess::IPVramLow, 805306368ull},
        {6, ImageProcess::IPVramHigh, 2147483648ull},
        {8, ImageProcess::IPVramMedium, 2147483648ull},
    };
    for (const Case& k : cases) {
        ReleaseAllRenderContexts();
        // The setting is written after the table is emptied and before the request, because the
        // budget is read from the device which that request creates.
        configs.vramUsage = k.usage;
        SetRenderAdapters(adapterWith(k.gib, false), adapterWith(k.gib, true));
        RenderContext r;
        ASSERT_EQ(GetThreadRenderContext(r, 0), ok);
        EXPECT_EQ(r.d2dDevice->maximumTextureMemory(), k.bytes) << k.gib;
    }
}

TEST_F(RenderContextTest, LostContextsAreHandedBack) {
    RenderContext hardware;
    ASSERT_EQ(GetThreadRenderContext(hardware, 0), ok);
    const uint64_t firstId = hardware.id;
    // A lost normal context: the thread goes on with a software one.
    RenderContext lost = hardware;
    // The record is both input and output: its id says which context was lost, and it comes back
    // describing the replacement. Passing a copy keeps the old id in the first record for the
    // stale case below.
    ReleaseThreadRenderContext(lost);
    EXPECT_EQ(lost.useWarp, 1);
    EXPECT_NE(lost.id, firstId);
    // A record older than the table's entry leaves the entry and gets a copy of it.
    RenderContext stale = hardware;
    ReleaseThreadRenderContext(stale);
    EXPECT_EQ(stale.id, lost.id);
    EXPECT_EQ(stale.d2dDevice, lost.d2dDevice);
    // Losing the software context removes it without a replacement: the next request makes one as asked.
    RenderContext soft = lost;
    ReleaseThreadRenderContext(soft);
    // An empty device is the sign that no replacement was made, so a caller has to check it before
    // drawing.
    EXPECT_FALSE(soft.d2dDevice);
    RenderContext next;
    ASSERT_EQ(GetThreadRenderContext(next, 0), ok);
    EXPECT_EQ(next.useWarp, 0);
    ReleaseRenderContext(next);
    EXPECT_FALSE(next.d2dDevice);
    // Releasing the record drops the device but leaves the id in place, so a non-zero id does not
    // prove that a context is usable.
    EXPECT_NE(next.id, 0u);
}

TEST_F(RenderContextTest, StartUpMakesTheUiThreadContextAndTheDiscTable) {
    // Has to be set before start-up, which creates this thread's context from it.
    configs.hwAccl = 0;
    ASSERT_EQ(ImageProcess::initialize(&configs), ok);
    ASSERT_NE(discKernelFromTable(2.5), nullptr);
    // A radius of 2.5 is found under a kernel that reaches 3 whole pixels to the side.
    EXPECT_EQ(discKernelFromTable(2.5)->radiusX, 3);
    RenderContext r;
    ASSERT_EQ(GetThreadRenderContext(r, 0), ok);
    // The request above passed 0 for the software argument, so the software device comes from the
    // setting and not from the caller.
    EXPECT_EQ(r.useWarp, 1) << "hardware acceleration off gives the software device";
    ReleaseRenderResources();
    EXPECT_EQ(discKernelFromTable(2.5), nullptr);
}

TEST(RenderTextFlags, FlagWordsMapOntoFormats) {
    struct Case {
        uint32_t flags;
        draw::TextAlignment h;
        draw::ParagraphAlignment v;
        draw::WordWrapping wrap;
        draw::TrimmingGranularity granularity;
        // Whether a trimming sign is attached to the format, which is separate from the
        // granularity: the first row trims by character without one.
        bool sign;
        char32_t delimiter;
    };
    using TA = draw::TextAlignment;
    using PA = draw::ParagraphAlignment;
    using WW = draw::WordWrapping;
    using TG = draw::TrimmingGranularity;
    // Rows read as sums of bits. 0xA is 0x8 with 0x2 and gives far and trailing; 0x3 adds 0x1 to
    // 0x2 and gives centre, so 0x1 wins over 0x2. 0x8000 attaches a sign together with 0x24, but
    // next to 0x100 the trimming is none and there is no sign.
    const Case cases[] = {
        {0x0, TA::leading, PA::near, WW::wrap, TG::character, false, 0},
        {0x14, TA::leading, PA::center, WW::wholeWord, TG::character, false, 0},
        {0x25, TA::center, PA::center, WW::noWrap, TG::character, false, 0},
        {0x8024, TA::leading, PA::center, WW::noWrap, TG::character, true, 0},
        {0x100 | 0x8000, TA::leading, PA::near, WW::noWrap, TG::none, false, 0},
        {0x3, TA::center, PA::near, WW::wrap, TG::character, false, 0},
        {0xA, TA::trailing, PA::far, WW::wrap, TG::character, false, 0},
        {0x40010, TA::leading, PA::near, WW::wholeWord, TG::word, true, 0},
        {0x4020, TA::leading, PA::near, WW::noWrap, TG::character, true, U'/'},
    };
    for (const Case& k : cases) {
        // A new format for each row keeps the flags of one case from leaking into the next.
        draw::Ref<draw::TextFormat> f;
        ASSERT_EQ(GetDWriteFactory()->createTextFormat(draw::kUiFontFamily, draw::FontWeight::normal,
                                                       draw::FontStyle::normal, draw::FontStretch::normal, 12,
                                                       u"", f),
                  ok);
        SetTextFormatFlags(f.get(), k.flags);
        EXPECT_EQ(f->textAlignment(), k.h) << std::hex << k.flags;
        EXPECT_EQ(f->paragraphAlignment(), k.v) << std::hex << k.flags;
        EXPECT_EQ(f->wordWrapping(), k.wrap) << std::hex << k.flags;
        EXPECT_EQ(f->trimming().granularity, k.granularity) << std::hex << k.flags;
        EXPECT_EQ(static_cast<bool>(f->trimmingSign()), k.sign) << std::hex << k.flags;
        EXPECT_EQ(f->trimming().delimiter, k.delimiter) << std::hex << k.flags;
    }
}

TEST(RenderHelpers, DrawingScopeAndBrushes) {
    draw::Ref<draw::Bitmap> bitmap;
    draw::BitmapProperties props;
    props.options = draw::bitmapOptions::target;
    ASSERT_EQ(draw::Bitmap::create({8, 8}, nullptr, 0, props, bitmap), ok);
    draw::Ref<draw::DeviceContext> target;
    ASSERT_EQ(GetD2DFactory()->createBitmapRenderTarget(bitmap, target), ok);
    target->setTransform(draw::Matrix3x2F::translation(3, 4));
    // Starts as a failure so that the ok read after End can only have been written by the scope.
    draw::HResult result = draw::hr::fail;
    {
        BitmapDrawScope scope(target.get(), &result);
        EXPECT_TRUE(scope.IsActive());
        EXPECT_TRUE(target->isDrawing());
        // Changed on purpose inside the scope, to prove below that the outer translation returns.
        target->setTransform(draw::Matrix3x2F::scale(2, 2));
        auto black = CreateBlackBrushOrThrow(target.get());
        target->fillRectangle({0, 0, 1, 1}, *black);
        // Ends the drawing early, so the result can be read inside the block. The destructor still
        // runs afterwards and has to cope with a scope that is already ended.
        scope.End();
        EXPECT_EQ(result, ok);
        EXPECT_FALSE(scope.IsActive());
    }
    EXPECT_FALSE(target->isDrawing());
    EXPECT_EQ(target->transform(), draw::Matrix3x2F::translation(3, 4)) << "the saved state is back";
    // A scope without a target reports ok and draws nothing.
    {
        BitmapDrawScope none(nullptr, &result);
        EXPECT_FALSE(none.IsActive());
    }
    EXPECT_EQ(result, ok);
    draw::Ref<draw::PathGeometry> slot;
    ASSERT_EQ(RecreatePathGeometry(slot), ok);
    auto first = slot;
    ASSERT_EQ(RecreatePathGeometry(slot), ok);
    // The copy keeps the first geometry alive; otherwise the second could be placed at the same
    // address and the comparison would prove nothing.
    EXPECT_NE(first, slot);
    // A context on a lost device refuses brushes: the helper throws the result.
    draw::Ref<draw::Device> device;
    GetD2DFactory()->createDevice(draw::Adapter::processor(false), device);
    draw::Ref<draw::DeviceContext> dc;
    device->createDeviceContext(dc);
    // The loss comes after the context is made, so the failure appears at the brush and not
    // earlier.
    device->injectLoss();
    draw::Ref<draw::SolidColorBrush> brush;
    // The helper throws the bare result code as an int32_t, so a handler for std::exception would
    // not catch it.
    EXPECT_THROW(CreateSolidBrushOrThrow(brush, dc.get(), {1, 0, 0, 1}), int32_t);
}
