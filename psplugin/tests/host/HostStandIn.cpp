/*
 * Plays the host application for a filter and an automation helper inside a test process.
 * runFilter fills the filter record from the document, calls the filter's entry with one selector
 * after another and serves its pixel requests through advanceState, which writes the last output
 * back before it cuts new buffers. After a successful run it can record history and call the
 * notifier on the filter's event; the helper then replays events through play and playEvent, which
 * may enter runFilter again. Plug-ins reach the host through plain function pointers, so g_host
 * must name the current one.
 */
#include "HostStandIn.h"

#include <algorithm>
#include <cstring>
#include <future>

#include "HostHandles.h"
#include "psplugin/resources/PlugInResources.h"
#include "windowsystem/window/WinApi.h"

namespace pshost {

namespace {

// Plain function pointers carry no object, so the trampolines find the host here. The constructor,
// runFilter, about and callHelper set it; with several hosts the last one to do so answers.
HostStandIn* g_host = nullptr;
// The data word the filter keeps between selectors. It lives outside the host object, so it lasts
// from one run to the next, and from one host to the next.
intptr_t g_filterData = 0;

constexpr SPErr kErrNotFound = SPErr(fourCC("!fnd"));
constexpr SPErr kErrEvent = SPErr(fourCC("!evt"));

// ---- trampolines: the record's and suites' plain function pointers ----
Boolean abortTrampoline() {
    return g_host ? g_host->testAbort() : 0;
}
void progressTrampoline(int32_t done, int32_t total) {
    if (g_host)
        g_host->reportProgress(done, total);
}
OSErr advanceTrampoline() {
    return g_host ? g_host->advanceState() : OSErr(pi::paramErr);
}
OSErr propertyTrampoline(uint32_t signature, uint32_t key, int32_t index, intptr_t* simple, Handle* complex) {
    return g_host ? g_host->getProperty(signature, key, index, simple, complex) : OSErr(pi::paramErr);
}
OSErr setPropertyTrampoline(uint32_t, uint32_t, int32_t, intptr_t, Handle) {
    return pi::paramErr;
}
SPErr acquireTrampoline(const char* name, int32_t version, const void** suite) {
    return g_host ? g_host->acquireSuite(name, version, suite) : kErrNotFound;
}
SPErr releaseTrampoline(const char*, int32_t) {
    return 0;
}
Boolean isEqualTrampoline(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}
SPErr playTrampoline(PIActionDescriptor* result, DescriptorEventID event, PIActionDescriptor descriptor,
                     PIDialogPlayOptions options) {
    return g_host ? g_host->play(result, event, descriptor, options) : kErrNotFound;
}
SPErr stringToTypeTrampoline(const char* stringId, DescriptorTypeID* typeId) {
    if (!stringId || !typeId)
        return kErrNotFound;
    *typeId = typeIdOf(stringId);
    return 0;
}
// The buffer must have room for the text and its zero: a four-character id needs a length of at
// least 5. A shorter buffer is refused, not filled with a cut text.
SPErr typeToStringTrampoline(DescriptorTypeID typeId, char* out, uint32_t length) {
    const std::string s = stringIdOf(typeId);
    if (!out || length <= s.size())
        return kErrNotFound;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 0;
}
// An event has one notifier, and a second registration replaces the first. The plug-in reference
// is ignored, so removal goes by the event alone.
SPErr addNotifyTrampoline(SPPluginRef, DescriptorEventID event, PIEventNotifier notifier, void* data) {
    if (!g_host || !notifier)
        return kErrNotFound;
    g_host->notifiers[event] = {notifier, data};
    return 0;
}
SPErr removeNotifyTrampoline(SPPluginRef, DescriptorEventID event) {
    return g_host && g_host->notifiers.erase(event) ? 0 : kErrNotFound;
}
SPErr suspendTrampoline(PIActionReference document, PIHistoryCallback callback, void* context,
                        ASZString name) {
    return g_host ? g_host->suspendHistory(document, callback, context, name) : kErrNotFound;
}

PSActionControlProcs g_control = {&playTrampoline,      &stringToTypeTrampoline, &typeToStringTrampoline,
                                  &addNotifyTrampoline, &removeNotifyTrampoline, &suspendTrampoline};
PSPropertySuite g_propertySuite = {&propertyTrampoline, &setPropertyTrampoline};

// The size includes the terminating zero: a text of two units gives a handle of 6 bytes.
Handle textHandle(const std::u16string& text) {
    return newHandle(text.c_str(), (text.size() + 1) * 2);
}

bool rectEmpty(const VRect& r) {
    return r.top >= r.bottom || r.left >= r.right;
}

VRect from16(const Rect16& r) {
    return {r.top, r.left, r.bottom, r.right};
}

// Two-byte samples are stored low byte first: 0x00 0x80 reads as 32768.
uint16_t readSample(const uint8_t* p, int bytes) {
    return bytes == 2 ? uint16_t(p[0] | p[1] << 8) : p[0];
}

// The quit message ends the loop on the window thread; without it the join in the destructor would
// not return.
LRESULT hostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace

// ---- the document ----

Layer Document::makeLayer(const std::string& layerName, const std::vector<uint16_t>& planeValues,
                          bool alpha) const {
    Layer layer;
    layer.name = layerName;
    layer.hasAlpha = alpha;
    const int planes = planesOf(layer), bytes = sampleBytes();
    layer.pixels.resize(size_t(width) * height * planes * bytes);
    for (size_t i = 0; i < size_t(width) * height; ++i)
        for (int p = 0; p < planes; ++p) {
            // Planes without a given value become 0. playEvent passes no values at all to get an
            // empty, transparent layer.
            const uint16_t v = p < int(planeValues.size()) ? planeValues[size_t(p)] : 0;
            // Samples are interleaved: plane p of pixel i starts at (i * planes + p) * bytes. With
            // 4 planes of 2 bytes, plane 3 of pixel 2 starts at byte 22.
            uint8_t* s = layer.pixels.data() + (i * planes + size_t(p)) * bytes;
            s[0] = uint8_t(v);
            if (bytes == 2)
                s[1] = uint8_t(v >> 8);
        }
    return layer;
}

// The position and plane are not checked and must lie inside the layer.
uint32_t Document::sample(const Layer& layer, int x, int y, int p) const {
    const int planes = planesOf(layer), bytes = sampleBytes();
    return readSample(layer.pixels.data() + ((size_t(y) * width + x) * planes + p) * bytes, bytes);
}

// ---- the host ----

HostStandIn::HostStandIn() {
    g_host = this;
    _basic = {&acquireTrampoline, &releaseTrampoline, &isEqualTrampoline};
    _propertyProcs = {1, 2, &propertyTrampoline, &setPropertyTrampoline};
    // The main window runs on a thread of its own: what the plug-ins ask of it while they hold the
    // calling thread (enabling it) is carried out there.
    std::promise<HWND> made;
    std::future<HWND> madeFuture = made.get_future();
    _windowThread = std::thread([&made] {
        WNDCLASS wc;
        wc.lpfnWndProc = &hostWindowProc;
        wc.lpszClassName = u"LumidermaHostStandIn";
        RegisterClass(&wc);
        const HWND hwnd = CreateWindowEx(0, u"LumidermaHostStandIn", u"Host", WS_OVERLAPPEDWINDOW, 0, 0, 640,
                                         480, nullptr, 0, nullptr);
        // The constructor waits for this value, so it has to be set even when no window could be
        // made; a null handle then ends the thread at once.
        made.set_value(hwnd);
        if (!hwnd)
            return;
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0) > 0)
            DispatchMessage(&msg);
    });
    window = madeFuture.get();
}

// The kept parameter handle is the host's to dispose, or it would still show in liveHandleCount.
// Closing the window makes its thread leave the message loop, and that thread must be joined
// before its std::thread object is destroyed.
HostStandIn::~HostStandIn() {
    if (lastParameters)
        disposeHandle(lastParameters);
    if (window)
        PostMessage(window, WM_CLOSE, 0, 0);
    _windowThread.join();
    if (g_host == this)
        g_host = nullptr;
}

HostStandIn* HostStandIn::current() {
    return g_host;
}

// The steps stop at the first failure: read the resource section, parse it into filterResources,
// load the library. The event id comes from the parsed resources, so a filter that names none is
// refused although it loaded.
bool HostStandIn::loadFilter(const std::string& path, std::string& error) {
    std::vector<uint8_t> section;
    if (!readElfSection(path, plugin_resources::kSectionName, section, error) ||
        !parseResourceTable(section, filterResources, error) || !_filter.load(path, error))
        return false;
    // The filter's event: the unique string of its terminology, 16 bytes into the 'hstm' property.
    for (const Resource& r : filterResources) {
        if (r.type != plugin_resources::kTypePIPL)
            continue;
        // The properties start at byte 10. In each, the key stands at +4, the length at +12 and
        // the data at +16, and the next property follows right after the data: 12 bytes of data in
        // the first put the second at 10 + 16 + 12 = 38.
        size_t at = 10;
        while (at + 16 <= r.bytes.size()) {
            uint32_t key = 0, length = 0;
            std::memcpy(&key, r.bytes.data() + at + 4, 4);
            std::memcpy(&length, r.bytes.data() + at + 12, 4);
            // The data must hold 16 bytes and at least one of the name, and must end inside the
            // resource. strnlen then keeps the name within the property even without a closing
            // zero.
            if (key == fourCC("hstm") && length >= 17 && at + 16 + length <= r.bytes.size()) {
                const char* unique = reinterpret_cast<const char*>(r.bytes.data() + at + 16 + 16);
                filterEvent = typeIdOf(std::string(unique, strnlen(unique, length - 16)));
            }
            at += 16 + length;
        }
    }
    if (!filterEvent)
        error = "the filter names no event";
    return filterEvent != 0;
}

bool HostStandIn::loadHelper(const std::string& path, std::string& error) {
    return _helper.load(path, error);
}

// A mask counts as one plane whatever its layer has. makeBuffer checks the filter's plane numbers
// against this value.
int HostStandIn::targetPlanes() const {
    return document.targetMask ? 1 : document.planesOf(document.layers[size_t(document.target)]);
}

// Points into the document's own memory, which lets makeBuffer read and commitOutput write through
// the same address. For a mask the plane number is ignored.
uint8_t* HostStandIn::targetSample(int x, int y, int plane) {
    Layer& layer = document.layers[size_t(document.target)];
    const int bytes = document.sampleBytes();
    if (document.targetMask)
        return layer.mask.data() + (size_t(y) * document.width + x) * bytes;
    return layer.pixels.data() +
           ((size_t(y) * document.width + x) * document.planesOf(layer) + plane) * bytes;
}

void HostStandIn::fillRecord(const FilterRun& run) {
    _record = FilterRecord{};
    FilterRecord& r = _record;
    const Document& d = document;
    const Layer& layer = d.layers[size_t(d.target)];
    const bool grey = d.grey || d.targetMask;
    r.abortProc = &abortTrampoline;
    r.progressProc = &progressTrampoline;
    // The kept handle itself is handed over, not a copy, which is why runFilter compares handles
    // before it disposes one.
    r.parameters = run.lastFilter ? lastParameters : nullptr;
    // The 16-bit size is capped: a width of 40000 shows as 32767 here, while imageSize32 below
    // carries the full number.
    r.imageSize = {int16_t(std::min(d.height, 32767)), int16_t(std::min(d.width, 32767))};
    r.planes = int16_t(targetPlanes());
    VRect filter = d.hasSelection() ? d.selectionBounds : VRect{0, 0, d.height, d.width};
    r.filterRect = {int16_t(filter.top), int16_t(filter.left), int16_t(filter.bottom), int16_t(filter.right)};
    // Coverage comes from the selection or the layer's transparency; a mask target offers no
    // transparency. advanceState relies on this flag before it reads the alpha plane.
    r.haveMask = !d.selection.empty() || (!d.targetMask && layer.hasAlpha);
    r.imageMode = d.depth == 16 ? (grey ? pi::plugInModeGray16 : pi::plugInModeRGB48)
                                : (grey ? pi::plugInModeGrayScale : pi::plugInModeRGBColor);
    r.hostSig = settings.signature;
    _platform.hwnd = reinterpret_cast<intptr_t>(window);
    r.platformData = &_platform;
    r.handleProcs = handleProcs();
    r.advanceState = &advanceTrampoline;
    r.propertyProcs = &_propertyProcs;
    r.getProperty = &propertyTrampoline;
    r.depth = d.depth;
    const bool alpha = !d.targetMask && layer.hasAlpha;
    int16_t filterCase =
        d.hasSelection() ? pi::filterCaseFlatImageWithSelection : pi::filterCaseFlatImageNoSelection;
    if (alpha)
        filterCase = d.hasSelection() ? pi::filterCaseEditableTransparencyWithSelection
                                      : pi::filterCaseEditableTransparencyNoSelection;
    // A case set in the run wins; 0 takes the one derived from selection and transparency.
    r.filterCase = run.filterCase ? run.filterCase : filterCase;
    r.inTransparencyMask = alpha;
    r.canUseICCProfiles = settings.canUseICCProfiles;
    if (!d.iccProfile.empty()) {
        r.iCCprofileSize = int32_t(d.iccProfile.size());
        // This handle and the descriptor's below belong to the run; releaseRun disposes them.
        r.iCCprofileData = newHandle(d.iccProfile.data(), d.iccProfile.size());
    }
    _descriptorParameters = {1, run.playInfo, pi::plugInDialogOptional,
                             run.descriptor ? descriptorHandle(*run.descriptor) : nullptr};
    r.descriptorParameters = &_descriptorParameters;
    r.sSPBasic = &_basic;
    if (settings.bigDocument) {
        _big = BigDocumentStruct{};
        _big.imageSize32 = {d.height, d.width};
        _big.filterRect32 = filter;
        r.bigDocumentData = &_big;
    }
    // Comes last so that a test can override what was filled in above.
    if (run.tweak)
        run.tweak(r);
}

// Copies planes lo to hi of a rectangle into a buffer of its own. An empty rectangle succeeds with
// no bytes, which the filter later sees as null data; a rectangle outside the document or a plane
// out of range fails.
bool HostStandIn::makeBuffer(Buffer& buffer, const VRect& rect, int lo, int hi) {
    buffer = Buffer();
    if (rectEmpty(rect))
        return true;
    const Document& d = document;
    if (rect.left < 0 || rect.top < 0 || rect.right > d.width || rect.bottom > d.height || lo < 0 ||
        hi < lo || hi >= targetPlanes())
        return false;
    const int bytes = d.sampleBytes(), planes = hi - lo + 1;
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    buffer.rect = rect;
    buffer.lo = lo;
    buffer.hi = hi;
    // Rows can be longer than their samples: 10 pixels of 3 planes at 8 bits with a padding of 4
    // take 34 bytes. Code that walks the buffer must step by rowBytes, not by the width.
    buffer.rowBytes = w * planes * bytes + settings.rowPadding;
    buffer.bytes.assign(size_t(buffer.rowBytes) * h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int p = 0; p < planes; ++p)
                std::memcpy(buffer.bytes.data() + size_t(y) * buffer.rowBytes +
                                (size_t(x) * planes + p) * bytes,
                            targetSample(rect.left + x, rect.top + y, lo + p), size_t(bytes));
    return true;
}

// Writes the filter's output buffer into the target and empties it, so the calls from
// advanceState, runFilter and releaseRun do not write the same data twice. What the filter puts
// into outData reaches the document at the next advance or at the end of the run.
void HostStandIn::commitOutput() {
    if (_out.bytes.empty())
        return;
    const int bytes = document.sampleBytes(), planes = _out.hi - _out.lo + 1;
    for (int32_t y = 0; y < _out.rect.bottom - _out.rect.top; ++y)
        for (int32_t x = 0; x < _out.rect.right - _out.rect.left; ++x)
            for (int p = 0; p < planes; ++p)
                std::memcpy(targetSample(_out.rect.left + x, _out.rect.top + y, _out.lo + p),
                            _out.bytes.data() + size_t(y) * _out.rowBytes + (size_t(x) * planes + p) * bytes,
                            size_t(bytes));
    _out = Buffer();
}

OSErr HostStandIn::advanceState() {
    FilterRecord& r = _record;
    // The old output goes in first, because the new buffers are cut from the document and must
    // show what the filter has just written.
    commitOutput();
    // Once the filter has set PluginUsing32BitCoordinates, the three 16-bit rectangles are not
    // used for this advance.
    const bool big = r.bigDocumentData && r.bigDocumentData->PluginUsing32BitCoordinates;
    const VRect in = big ? r.bigDocumentData->inRect32 : from16(r.inRect);
    const VRect out = big ? r.bigDocumentData->outRect32 : from16(r.outRect);
    const VRect maskRect = big ? r.bigDocumentData->maskRect32 : from16(r.maskRect);
    if (!makeBuffer(_in, in, r.inLoPlane, r.inHiPlane) || !makeBuffer(_out, out, r.outLoPlane, r.outHiPlane))
        return pi::paramErr;
    _mask = Buffer();
    if (!rectEmpty(maskRect)) {
        const Document& d = document;
        if (!r.haveMask || maskRect.left < 0 || maskRect.top < 0 || maskRect.right > d.width ||
            maskRect.bottom > d.height)
            return pi::paramErr;
        // The selection where there is one, else the layer's transparency, as 8-bit coverage.
        const Layer& layer = d.layers[size_t(d.target)];
        const int32_t w = maskRect.right - maskRect.left, h = maskRect.bottom - maskRect.top;
        _mask.rect = maskRect;
        _mask.rowBytes = w + settings.rowPadding;
        _mask.bytes.assign(size_t(_mask.rowBytes) * h, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int dx = maskRect.left + x, dy = maskRect.top + y;
                // Transparency at 16 bits runs from 0 to 32768 and is scaled down: 16384 gives
                // 16384 * 255 / 32768 = 127. The cap at 32768 keeps larger samples from passing
                // 255 and wrapping in the byte.
                uint32_t v;
                if (!d.selection.empty())
                    v = d.selection[size_t(dy) * d.width + dx];
                else if (d.sampleBytes() == 2)
                    v = std::min<uint32_t>(d.sample(layer, dx, dy, d.colourPlanes()), 32768) * 255 / 32768;
                else
                    v = d.sample(layer, dx, dy, d.colourPlanes());
                _mask.bytes[size_t(y) * _mask.rowBytes + x] = uint8_t(v);
            }
    }
    // The addresses lead into the host's buffers and hold until the next advance or the end of the
    // run. Two settings let a test hand out null data or a row length that differs from the real
    // one.
    auto hand = [&](Buffer& b, void*& data, int32_t& rowBytes) {
        data = b.bytes.empty() || settings.withholdData ? nullptr : b.bytes.data();
        rowBytes = b.bytes.empty() ? 0 : b.rowBytes + settings.reportedRowBytesDelta;
    };
    hand(_in, r.inData, r.inRowBytes);
    hand(_out, r.outData, r.outRowBytes);
    hand(_mask, r.maskData, r.maskRowBytes);
    return 0;
}

// A negative setting never aborts. With 0 the first question is answered yes, and with 3 the
// answer turns to yes after the third progress report of the run.
Boolean HostStandIn::testAbort() {
    return settings.cancelAfterProgress >= 0 && _progressCalls >= settings.cancelAfterProgress;
}

void HostStandIn::reportProgress(int32_t done, int32_t total) {
    progress.push_back({done, total});
    ++_progressCalls;
}

// Texts come back in a new handle that the host does not keep, so the caller has to dispose it. An
// unknown key, a missing out pointer or an index past the layers gives paramErr.
OSErr HostStandIn::getProperty(uint32_t signature, uint32_t key, int32_t index, intptr_t* simple,
                               Handle* complex) {
    if (signature != pi::kHostSignature)
        return pi::paramErr;
    const Document& d = document;
    if (key == fourCC("vers") && simple) {
        *simple = settings.version;
        return 0;
    }
    if (key == fourCC("tgly") && simple) {
        *simple = d.layers.empty() ? -1 : d.target;
        return 0;
    }
    if (key == fourCC("unnm") && complex && !d.name.empty()) {
        *complex = textHandle(d.name);
        return 0;
    }
    if (key == fourCC("lynu") && complex && index >= 0 && index < int32_t(d.layers.size())) {
        const std::string& n = d.layers[size_t(index)].name;
        *complex = textHandle(std::u16string(n.begin(), n.end()));
        return 0;
    }
    return pi::paramErr;
}

SPErr HostStandIn::acquireSuite(const char* name, int32_t version, const void** suite) {
    if (!name || !suite)
        return kErrNotFound;
    const std::string n = name;
    // Name and version must both match, and a refusal leaves the caller's pointer as it was.
    // Turning settings.propertySuite off makes this a host without that suite.
    if (n == pi::kPSActionDescriptorSuite && (version == 3 || version == 5))
        *suite = descriptorProcs();
    else if (n == pi::kPSActionReferenceSuite && version == 3)
        *suite = referenceProcs();
    else if (n == pi::kPSActionControlSuite && version == 6)
        *suite = &g_control;
    else if (n == pi::kASZStringSuite && version == 1)
        *suite = zstringSuite();
    else if (n == pi::kPSPropertySuite && version == 1 && settings.propertySuite)
        *suite = &g_propertySuite;
    else
        return kErrNotFound;
    return 0;
}

// Commits what output is left and disposes the run's handles, taking whatever descriptor handle
// the filter left in the parameters. Both fields are cleared so that a second call does not
// dispose them again.
void HostStandIn::releaseRun() {
    commitOutput();
    _in = Buffer();
    _mask = Buffer();
    if (_record.iCCprofileData)
        disposeHandle(_record.iCCprofileData);
    if (_descriptorParameters.descriptor)
        disposeHandle(_descriptorParameters.descriptor);
    _descriptorParameters.descriptor = nullptr;
    _record.iCCprofileData = nullptr;
}

int16_t HostStandIn::runFilter(const FilterRun& run, bool notify) {
    g_host = this;
    // A run the notifiers start (the helper's replay) is recorded by its Play; the record of the run
    // that notified stays what its own Finish wrote.
    const bool nested = _runDepth > 0;
    // Counts back down on early returns too, so a failed run does not leave the next one marked as
    // nested.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(_runDepth);
    // Must be copied before the filter writes; this is the document that "undo" puts back.
    const Document before = document;
    fillRecord(run);
    progress.clear();
    _progressCalls = 0;
    auto entry = reinterpret_cast<FilterPluginMainProc>(_filter.entry());
    auto call = [&](int16_t selector) {
        int16_t result = 0;
        entry(selector, &_record, &g_filterData, &result);
        selectorCalls.emplace_back(selector, result);
        return result;
    };
    // A selector is called when the one before it returned 0, so a cancelled dialog or a failed
    // Prepare skips the rest, Finish included.
    int16_t result = 0;
    if (run.dialog)
        result = call(pi::filterSelectorParameters);
    if (result == 0)
        result = call(pi::filterSelectorPrepare);
    if (result == 0) {
        result = call(pi::filterSelectorStart);
        // The filter asks for another Continue by leaving a rectangle non-empty. The cap of 1000
        // calls ends the loop for a filter that does not empty them, and Finish then follows.
        auto pending = [&] {
            return !rectEmpty(from16(_record.inRect)) || !rectEmpty(from16(_record.outRect)) ||
                   !rectEmpty(from16(_record.maskRect));
        };
        for (int i = 0; result == 0 && pending() && i < 1000; ++i)
            result = call(pi::filterSelectorContinue);
    }
    if (result == 0)
        result = call(pi::filterSelectorFinish);
    commitOutput();
    // Has to be read before releaseRun disposes the handle. After a failed run, or with no valid
    // handle, `recorded` stays empty.
    Descriptor recorded;
    const bool haveRecord = result == 0 && descriptorFromHandle(_descriptorParameters.descriptor, recorded);
    // A successful outer run keeps the filter's parameter handle and disposes the one it replaces,
    // unless the filter went on using the same handle. A failed or nested run disposes a new
    // handle and leaves the kept one alone.
    if (result == 0 && !nested) {
        if (lastParameters && lastParameters != _record.parameters)
            disposeHandle(lastParameters);
        lastParameters = _record.parameters;
        haveLastDescriptor = haveRecord;
        recordedDescriptor = lastDescriptor = recorded;
    } else if (_record.parameters && _record.parameters != lastParameters) {
        disposeHandle(_record.parameters);
    }
    // Has to come before the notifier: a replay started there refills _record and
    // _descriptorParameters, and the handles of this run would be lost.
    releaseRun();
    if (result != 0)
        return result;
    // A run on the layer's mask does not count as a smart filter, even when the layer is placed.
    if (!document.targetMask && document.layers[size_t(document.target)].placed)
        document.layers[size_t(document.target)].smartFilter = true;
    if (!notify)
        return result;
    // Pushed before the notifier runs, so that an "undo" played from it finds this run to take
    // back. While history is suspended, play adds the step to the open state instead.
    if (!_suspended)
        history.push_back({"Lumiderma", {{stringIdOf(filterEvent), recorded, 0}}, before});
    auto it = notifiers.find(filterEvent);
    if (it != notifiers.end()) {
        PIActionDescriptor event = newDescriptor(recorded);
        it->second.first(filterEvent, event, 0, it->second.second);
        // What the notifier left in the event's descriptor is what the action records.
        if (const Descriptor* after = descriptorContent(event); after && !nested)
            lastDescriptor = *after;
        freeDescriptor(event);
    }
    return result;
}

// Uses a small record of its own in place of _record. The window is set here because About can
// come before a first fillRecord.
int16_t HostStandIn::about() {
    g_host = this;
    AboutRecord record{&_platform, &_basic, nullptr};
    _platform.hwnd = reinterpret_cast<intptr_t>(window);
    int16_t result = 0;
    reinterpret_cast<FilterPluginMainProc>(_filter.entry())(pi::filterSelectorAbout, &record, &g_filterData,
                                                            &result);
    selectorCalls.emplace_back(pi::filterSelectorAbout, result);
    return result;
}

// The host's own address serves as the plug-in reference, and the message lasts no longer than the
// call.
SPErr HostStandIn::callHelper(const char* caller, const char* selector) {
    g_host = this;
    SPMessageData message{reinterpret_cast<SPPluginRef>(this), &_basic};
    return reinterpret_cast<AutomationPluginMainProc>(_helper.entry())(caller, selector, &message);
}

// Gathers the steps the callback plays into one state. The reference must name a document in its
// first part, and a second suspension inside the callback is refused.
SPErr HostStandIn::suspendHistory(PIActionReference documentRef, PIHistoryCallback callback, void* context,
                                  ASZString name) {
    const Reference* ref = referenceContent(documentRef);
    if (!ref || ref->empty() || ref->front().desiredClass != fourCC("Dcmn") || !callback || _suspended)
        return kErrNotFound;
    // Holds the document from before the callback, so a single "undo" takes back the whole group.
    // The state is a local, so _suspended must be cleared before it is moved into history. An
    // error from the callback is returned, but the state is recorded all the same.
    HistoryState state{zstringText(name), {}, document};
    _suspended = &state;
    const SPErr result = callback(context);
    _suspended = nullptr;
    history.push_back(std::move(state));
    return result;
}

// Logs a step after playEvent returns, so events played from inside it stand earlier in `played`.
// Failed steps are logged too, while an unknown descriptor is refused before anything is played.
SPErr HostStandIn::play(PIActionDescriptor* result, uint32_t event, PIActionDescriptor descriptor, int32_t) {
    Descriptor content;
    if (descriptor) {
        const Descriptor* given = descriptorContent(descriptor);
        if (!given)
            return kErrEvent;
        // Copied so that the logged step keeps its values when the plug-in changes or frees the
        // descriptor.
        content = *given;
    }
    const SPErr error = playEvent(event, content);
    const PlayedStep step{stringIdOf(event), content, error};
    played.push_back(step);
    if (_suspended)
        _suspended->steps.push_back(step);
    // Null on success, a new descriptor with a message text on failure; the caller has to free
    // that one.
    if (result) {
        *result = nullptr;
        if (error) {
            Descriptor message;
            Value text;
            text.type = fourCC("TEXT");
            text.text = "the event " + stringIdOf(event) + " could not be played";
            message.put(fourCC("Msge"), text);
            *result = newDescriptor(message);
        }
    }
    return error;
}

SPErr HostStandIn::playEvent(uint32_t event, const Descriptor& descriptor) {
    Document& d = document;
    // Handled before the reference to the target layer is taken, since replacing the document
    // would leave it dangling. Layers, target and mask choice go back together.
    if (event == fourCC("undo")) {
        if (history.empty())
            return kErrEvent;
        d = history.back().before;
        history.pop_back();
        return 0;
    }
    if (d.layers.empty())
        return kErrEvent;
    // Refers into the layer list. The inserts below can move that list, so `target` must not be
    // used after them.
    Layer& target = d.layers[size_t(d.target)];
    auto nameIn = [](const Value* object) -> std::string {
        const Value* n = object && object->object ? object->object->find(fourCC("Nm  ")) : nullptr;
        return n ? n->text : std::string();
    };
    if (event == fourCC("CpTL")) {
        // The copy goes in right after its source and becomes the target: with one layer, it lands
        // at index 1 and the target moves from 0 to 1.
        Layer copy = target;
        copy.name += " copy";
        d.layers.insert(d.layers.begin() + d.target + 1, copy);
        ++d.target;
        return 0;
    }
    if (event == fourCC("setd")) {
        // Needs a layer object under "T   " with a text under "Nm  "; a missing or empty name is
        // an error and leaves the layer's name alone.
        const Value* to = descriptor.find(fourCC("T   "));
        if (!to || to->classId != fourCC("Lyr ") || nameIn(to).empty())
            return kErrEvent;
        target.name = nameIn(to);
        return 0;
    }
    if (event == typeIdOf("newPlacedLayer")) {
        target.placed = true;
        return 0;
    }
    if (event == filterEvent) {
        // The run takes its values from the step's descriptor and is told not to show its dialog.
        // This enters runFilter again, which treats it as nested when a notifier started it. The
        // filter's own error code is not passed on; it becomes kErrEvent.
        FilterRun run;
        run.descriptor = &descriptor;
        run.playInfo = pi::plugInDialogDontDisplay;
        return runFilter(run) == 0 ? 0 : kErrEvent;
    }
    if (event == fourCC("Mk  ")) {
        // One event makes two things: class "Chnl" under "Nw  " asks for a mask on the target
        // layer, and whatever lacks it is read as a new layer.
        if (const Value* cls = descriptor.find(fourCC("Nw  ")); cls && cls->classId == fourCC("Chnl")) {
            const Value* at = descriptor.find(fourCC("At  "));
            const Value* usng = descriptor.find(fourCC("Usng"));
            if (!at || at->reference.empty() || at->reference[0].value != fourCC("Msk ") || !usng ||
                usng->enumValue != fourCC("RvlA"))
                return kErrEvent;
            // A mask that reveals all: full coverage on the host's scale.
            const uint16_t all = d.depth == 16 ? 32768 : 255;
            target.hasMask = true;
            target.mask.assign(size_t(d.width) * d.height * d.sampleBytes(), 0);
            for (size_t i = 0; i < size_t(d.width) * d.height; ++i) {
                // At 16 bits, 32768 is stored as 0x00 0x80, the byte order readSample expects.
                target.mask[i * d.sampleBytes()] = uint8_t(all);
                if (d.sampleBytes() == 2)
                    target.mask[i * 2 + 1] = uint8_t(all >> 8);
            }
            // Making the mask also selects it, so the next filter run reads and writes one plane
            // until "slct" or a new layer resets this.
            d.targetMask = true;
            return 0;
        }
        const Value* null = descriptor.find(fourCC("null"));
        const Value* usng = descriptor.find(fourCC("Usng"));
        if (!null || null->reference.empty() || null->reference[0].desiredClass != fourCC("Lyr ") || !usng)
            return kErrEvent;
        // With no plane values given, colours and alpha start at 0, so the new layer is fully
        // transparent.
        Layer layer = d.makeLayer(nameIn(usng), {}, true);
        d.layers.insert(d.layers.begin() + d.target + 1, layer);
        ++d.target;
        d.targetMask = false;
        return 0;
    }
    // The one selection understood is the composite "RGB ": it leaves the mask and keeps the same
    // target layer.
    if (event == fourCC("slct")) {
        const Value* null = descriptor.find(fourCC("null"));
        if (!null || null->reference.empty() || null->reference[0].value != fourCC("RGB "))
            return kErrEvent;
        d.targetMask = false;
        return 0;
    }
    return kErrEvent;
}

} // namespace pshost
