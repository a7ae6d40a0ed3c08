/*
 * Gives a thread its drawing device and remembers it in a process-wide table keyed by thread id,
 * beside the shared factories and some drawing helpers. GetThreadRenderContext looks the thread up
 * first; if there is no entry, createContext picks an adapter, makes and tests a device, and the
 * finished record is copied into the table. The record's useWarp carries the choice between normal
 * and software device through these steps and into the retry. The table and the replaceable
 * adapters have a lock each, and devices are made with the table lock free. Settings must be in
 * place before a context is made, because its memory budget is read from them.
 */
#include "render/RenderContext.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>

#include "image/colour/XColorSpace.h"
#include "image/process/DiscKernel.h"

namespace {

// Not recursive: a function holding it must let go before calling another that takes it, as
// ReleaseThreadRenderContext does.
std::mutex gTableLock;
std::map<uint32_t, RenderContext>& contextTable() {
    // Never deleted, so code that runs during static destruction can still use the table.
    static auto* table = new std::map<uint32_t, RenderContext>();
    return *table;
}
// The first completed context gets 1, so an id of 0 belongs to a record that has never held a
// completed one.
std::atomic<uint64_t> gContextCounter{0};

std::mutex gAdapterLock;
bool gAdaptersSet = false;
draw::Adapter gNormalAdapter, gSoftwareAdapter;

draw::Adapter adapterFor(bool software) {
    std::lock_guard<std::mutex> guard(gAdapterLock);
    if (gAdaptersSet)
        return software ? gSoftwareAdapter : gNormalAdapter;
    return draw::Adapter::processor(software);
}

uint32_t currentThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

/// The creation steps of a context; the first failure ends them.
draw::HResult createContext(RenderContext& record, const draw::Adapter* adapter) {
    draw::Factory* factory = GetD2DFactory();
    // An adapter passed in is used whatever useWarp says; useWarp still decides whether the format
    // test below applies.
    draw::Adapter chosen = adapter ? *adapter : adapterFor(record.useWarp != 0);
    draw::Ref<draw::Device> device;
    draw::HResult r = factory->createDevice(chosen, device);
    if (draw::failed(r) && record.useWarp == 0) {
        // No normal device: the software one takes its place.
        record.useWarp = 1;
        chosen = adapterFor(true);
        r = factory->createDevice(chosen, device);
    }
    if (draw::failed(r))
        return r;
    // Filled in before the tests, so a failed test leaves a half-made record that the caller has
    // to empty.
    record.adapter = chosen;
    record.d2dDevice = device;
    if (record.useWarp == 0 && (!device->isFormatSupported(draw::PixelFormat::rgba16) ||
                                !device->isFormatSupported(draw::PixelFormat::rgbaFloat)))
        return draw::hr::displayFormatNotSupported;
    const double gib = 1024.0 * 1024.0 * 1024.0;
    const double total = static_cast<double>(chosen.dedicatedVideoMemory + chosen.sharedSystemMemory) / gib;
    // Exactly 2 GiB passes. The test holds for the software device too, where its failure is final
    // because only a normal device is retried.
    if (static_cast<float>(total) < 2.0f)
        return draw::hr::noHardwareDevice;
    const ImageProcess::IPConfigs* configs = ImageProcess::getConfigs();
    const int32_t usage = configs ? configs->vramUsage : ImageProcess::IPVramMedium;
    const double divisor = usage == ImageProcess::IPVramMedium ? 4
                           : usage == ImageProcess::IPVramHigh ? 2
                                                               : 8;
    // The budget in GiB is a share of the total, capped at 2. Medium use, also assumed without
    // settings, takes a quarter: 6 GiB gives 1.5, while 16 GiB gives 4 and is cut to 2.
    const double budget = std::min(2.0, total / divisor);
    // The limit is only raised; a device that already allows as much or more keeps its own.
    if (budget > static_cast<double>(device->maximumTextureMemory()) / gib)
        device->setMaximumTextureMemory(static_cast<uint64_t>(std::llround(budget * gib)));
    record.id = ++gContextCounter;
    return draw::hr::ok;
}

} // namespace

draw::Factory* GetD2DFactory() {
    // The Ref is allocated and never freed, which keeps the factory alive through static
    // destruction. The static initialiser runs once even if threads arrive together.
    static draw::Ref<draw::Factory>* factory = new draw::Ref<draw::Factory>(draw::Factory::create());
    return factory->get();
}

draw::TextFactory* GetDWriteFactory() {
    static auto* factory = new draw::TextFactory();
    return factory;
}

namespace {

/// The text settings of a flag word, for a format or a layout.
template <typename T> void applyTextFlags(T* target, uint32_t flags) {
    if (!target)
        return;
    // The centring bit wins when both bits of a pair are set: 0x3 centres here, as 0xC does for
    // the paragraph.
    target->setTextAlignment((flags & 0x1)   ? draw::TextAlignment::center
                             : (flags & 0x2) ? draw::TextAlignment::trailing
                                             : draw::TextAlignment::leading);
    target->setParagraphAlignment((flags & 0x4)   ? draw::ParagraphAlignment::center
                                  : (flags & 0x8) ? draw::ParagraphAlignment::far
                                                  : draw::ParagraphAlignment::near);
    if (flags & (0x20 | 0x100))
        target->setWordWrapping(draw::WordWrapping::noWrap);
    else if (flags & 0x10)
        target->setWordWrapping(draw::WordWrapping::wholeWord);
    else
        target->setWordWrapping(draw::WordWrapping::wrap);
    draw::Trimming trimming;
    draw::Ref<draw::TrimmingSign> sign;
    // Tested first, so 0x100 overrides the ellipsis flags: 0x8100 trims nothing and has no sign.
    if (flags & 0x100) {
        trimming.granularity = draw::TrimmingGranularity::none;
    } else if (flags & (0x4000 | 0x8000 | 0x40000)) {
        trimming.granularity =
            (flags & 0x40000) ? draw::TrimmingGranularity::word : draw::TrimmingGranularity::character;
        if (flags & 0x4000) {
            // A path keeps its last part (the file name) and is cut before it.
            trimming.delimiter = U'/';
            trimming.delimiterCount = 1;
        }
        sign = draw::TrimmingSign::ellipsis();
    } else {
        trimming.granularity = draw::TrimmingGranularity::character;
    }
    target->setTrimming(trimming, std::move(sign));
}

} // namespace

void SetTextFormatFlags(draw::TextFormat* format, uint32_t flags) {
    applyTextFlags(format, flags);
}

void SetTextFormatFlags(draw::TextLayout* layout, uint32_t flags) {
    applyTextFlags(layout, flags);
}

void CreateSolidBrushOrThrow(draw::Ref<draw::SolidColorBrush>& brush, draw::DeviceContext* target,
                             const draw::ColorF& color) {
    brush.reset();
    if (!target)
        throw static_cast<int32_t>(draw::hr::invalidArg);
    const draw::HResult r = target->createSolidColorBrush(color, brush);
    // What is thrown is a plain int32_t, so a handler for std::exception does not catch it.
    if (draw::failed(r))
        throw static_cast<int32_t>(r);
}

draw::Ref<draw::SolidColorBrush> CreateBlackBrushOrThrow(draw::DeviceContext* target) {
    draw::Ref<draw::SolidColorBrush> brush;
    CreateSolidBrushOrThrow(brush, target, {0, 0, 0, 1});
    return brush;
}

void CreateBlackBrushOrThrow(draw::Ref<draw::SolidColorBrush>& brush, draw::DeviceContext* target) {
    CreateSolidBrushOrThrow(brush, target, {0, 0, 0, 1});
}

draw::HResult RecreatePathGeometry(draw::Ref<draw::PathGeometry>& slot) {
    slot.reset();
    return GetD2DFactory()->createPathGeometry(slot);
}

BitmapDrawScope::BitmapDrawScope(draw::DeviceContext* target, draw::HResult* result)
    : _target(target), _result(result) {
    // The state block comes first: without it drawing is not begun and the scope stays inactive.
    const draw::HResult r = GetD2DFactory()->createDrawingStateBlock(nullptr, nullptr, _block);
    if (_result)
        *_result = r;
    if (_target && _block) {
        _target->beginDraw();
        _target->saveDrawingState(*_block);
        _active = true;
    }
}

void BitmapDrawScope::End() {
    // This replaces any result stored earlier, and the destructor runs it too, so the caller reads
    // the result of opening before the scope ends.
    if (_result)
        *_result = draw::hr::ok;
    if (_active) {
        // The reverse of the opening order: the state is restored while drawing is still open.
        _target->restoreDrawingState(*_block);
        const draw::HResult r = _target->endDraw();
        if (_result)
            *_result = r;
        _active = false;
    }
    _block.reset();
}

draw::HResult GetThreadRenderContext(RenderContext& record, int32_t useWarp, const draw::Adapter* adapter) {
    const uint32_t thread = currentThreadId();
    {
        std::lock_guard<std::mutex> guard(gTableLock);
        const auto it = contextTable().find(thread);
        if (it != contextTable().end()) {
            // The caller gets a copy, so emptying its record later leaves the table's entry in
            // place.
            record = it->second;
            return draw::hr::ok;
        }
    }
    // The lock is free from here on. Entries are added only by the thread they belong to, so none
    // can appear for this thread meanwhile.
    ReleaseRenderContext(record);
    record.useWarp = useWarp ? 1 : 0;
    draw::HResult r;
    try {
        r = createContext(record, adapter);
    } catch (...) {
        // This code is not among those retried below, so an exception ends without a software
        // attempt.
        r = draw::hr::unexpected;
    }
    // The retry asks for useWarp 1, which createContext never turns back to 0, so the recursion
    // goes one level deep. It passes no adapter, so the software one is chosen.
    if ((r == draw::hr::displayFormatNotSupported || r == draw::hr::noHardwareDevice) &&
        record.useWarp == 0) {
        ReleaseRenderContext(record);
        return GetThreadRenderContext(record, 1, nullptr);
    }
    if (draw::succeeded(r)) {
        // Only a success is stored; after a failure the thread's next call tries afresh.
        std::lock_guard<std::mutex> guard(gTableLock);
        contextTable()[thread] = record;
        return r;
    }
    ReleaseRenderContext(record);
    return r;
}

void ReleaseRenderContext(RenderContext& record) {
    record.d2dDevice.reset();
    record.adapter = draw::Adapter{};
    record.useWarp = 0;
}

void ReleaseThreadRenderContext(RenderContext& record) {
    // Read now, because ReleaseRenderContext sets useWarp to 0.
    const bool wasNormal = record.useWarp == 0;
    {
        std::lock_guard<std::mutex> guard(gTableLock);
        const auto it = contextTable().find(currentThreadId());
        // A different id means the thread has a newer context than the record. That entry stays,
        // and the call below then returns it.
        if (it != contextTable().end() && it->second.id == record.id)
            contextTable().erase(it);
    }
    ReleaseRenderContext(record);
    // A lost software context is not replaced here; the thread's next request makes a new one. If
    // the replacement fails, the record's d2dDevice is null.
    if (wasNormal)
        GetThreadRenderContext(record, 1, nullptr);
}

void ReleaseAllRenderContexts() {
    std::lock_guard<std::mutex> guard(gTableLock);
    contextTable().clear();
}

void ReleaseRenderResources() {
    ReleaseAllRenderContexts();
    freeDiscKernelTable();
}

namespace ImageProcess {
draw::HResult initialize(IPConfigs* configs) {
    // Comes before the context is made, since createContext reads vramUsage through getConfigs.
    setConfigs(configs);
    disableColorEngineLog();
    createDiscKernelTable();
    RenderContext local;
    const draw::HResult r = GetThreadRenderContext(local, configs && configs->hwAccl == 0 ? 1 : 0, nullptr);
    // Only the local copy is emptied; the table keeps the device for this thread's later calls.
    ReleaseRenderContext(local);
    return r;
}
} // namespace ImageProcess

void SetRenderAdapters(const draw::Adapter& normal, const draw::Adapter& software) {
    // Contexts already in the table keep their devices; only devices made later use these
    // adapters.
    std::lock_guard<std::mutex> guard(gAdapterLock);
    gNormalAdapter = normal;
    gSoftwareAdapter = software;
    gAdaptersSet = true;
}

void ResetRenderAdapters() {
    std::lock_guard<std::mutex> guard(gAdapterLock);
    gAdaptersSet = false;
}
