#pragma once
// The host stand-in: plays the host application of the two plug-ins. It holds one document of
// layers, loads the plug-ins from their files, fills the filter record and serves its procedures
// (abort, progress, advance state, handles, properties), offers the suites the plug-ins acquire
// (basic, action descriptor, action control, action reference, Z-string, property), runs every
// selector of the filter, keeps the history, and plays the helper's startup, notifier and replay
// (duplicate layer, placed layer, filter, new layer with a layer mask, selection of the composite).
//
// The procedures of the record are plain function pointers: one stand-in is the current host at a
// time, and everything runs on the thread that made it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "HostActions.h"
#include "PluginFile.h"
#include "psplugin/interface/PlugInInterface.h"
#include "windowsystem/window/WinTypes.h"

namespace pshost {

/// A layer: interleaved samples of the colour planes and, when it has transparency, the alpha plane;
/// 8-bit samples or 16-bit samples on the host's scale (0..32768).
struct Layer {
    std::string name;
    std::vector<uint8_t> pixels;
    bool hasAlpha = false;
    bool placed = false;      ///< a placed (smart object) layer
    bool smartFilter = false; ///< a filter was applied to it as a smart filter
    bool hasMask = false;
    std::vector<uint8_t> mask; ///< the layer mask: one plane of samples
};

/// The open document.
struct Document {
    std::u16string name;
    int32_t width = 0, height = 0;
    bool grey = false;
    int16_t depth = 8;
    std::vector<Layer> layers;
    int target = 0;
    bool targetMask = false; ///< the target layer's mask channel is the target
    /// The selection: 8-bit coverage of every document pixel (empty: none), or only its bounds.
    std::vector<uint8_t> selection;
    bool rectangularSelection = false;
    VRect selectionBounds{};
    std::vector<uint8_t> iccProfile;

    int colourPlanes() const { return grey ? 1 : 3; }
    int sampleBytes() const { return depth / 8; }
    int planesOf(const Layer& layer) const { return colourPlanes() + (layer.hasAlpha ? 1 : 0); }
    bool hasSelection() const { return !selection.empty() || rectangularSelection; }
    /// A layer of this document's size filled with one value per plane.
    Layer makeLayer(const std::string& name, const std::vector<uint16_t>& planeValues, bool alpha) const;
    /// Sample (plane p) of a layer at (x, y).
    uint32_t sample(const Layer& layer, int x, int y, int p) const;
};

/// How the host behaves: identity, abilities and the faults the hostile tests give it.
struct HostSettings {
    uint32_t signature = pi::kHostSignature;
    int32_t version = 0x00160000; ///< property 'vers': major << 16 | minor << 8 | fix
    bool bigDocument = false;     ///< offers 32-bit coordinates
    bool propertySuite = true;
    bool canUseICCProfiles = true;
    int32_t rowPadding = 0;            ///< extra bytes at the end of every row handed out
    int32_t reportedRowBytesDelta = 0; ///< added to the row bytes reported (negative: a lying host)
    bool withholdData = false;         ///< answers requests without a buffer
    int32_t cancelAfterProgress = -1;  ///< the user cancels from this progress report on (-1: never)
};

/// One progress report of a plug-in.
struct Progress {
    int32_t done, total;
};

/// One step played inside a history state.
struct PlayedStep {
    std::string event;
    Descriptor descriptor;
    SPErr result = 0;
};

/// A history state: its name, the steps played in it, and the document before it.
struct HistoryState {
    std::string name;
    std::vector<PlayedStep> steps;
    Document before;
};

/// How a filter run is started.
struct FilterRun {
    bool dialog = false;                    ///< the user asked for the dialog: the Parameters selector runs
    bool lastFilter = false;                ///< "repeat filter": the parameters handle of the last run
    const Descriptor* descriptor = nullptr; ///< a recorded action's descriptor
    int16_t playInfo = pi::plugInDialogDontDisplay;
    int16_t filterCase = 0; ///< 0: from the document
    /// Changes the filled record before the first selector (the hostile tests' faults).
    std::function<void(FilterRecord&)> tweak;
};

class HostStandIn {
public:
    HostStandIn();
    ~HostStandIn();
    HostStandIn(const HostStandIn&) = delete;
    HostStandIn& operator=(const HostStandIn&) = delete;

    /// Loads the filter and reads its resources (its event's string id among them).
    bool loadFilter(const std::string& path, std::string& error);
    /// Loads the automation helper.
    bool loadHelper(const std::string& path, std::string& error);

    /// Runs the filter on the target: (Parameters,) Prepare, Start, Continue while requests remain,
    /// Finish; the first non-zero result ends the run. On success the run is recorded (the parameters
    /// handle and the descriptor) and, unless `notify` is false, a history state is added and the
    /// notifiers of the filter's event are called.
    int16_t runFilter(const FilterRun& run, bool notify = true);
    /// The About selector.
    int16_t about();
    /// Calls the helper's entry.
    SPErr callHelper(const char* caller, const char* selector);

    /// The record of the run in progress (valid inside runFilter).
    FilterRecord& record() { return _record; }

    Document document;
    HostSettings settings;
    HWND window = nullptr; ///< the host's main window

    // What the runs left.
    std::vector<std::pair<int16_t, int16_t>> selectorCalls; ///< (selector, result)
    std::vector<Progress> progress;
    Handle lastParameters = nullptr;
    Descriptor recordedDescriptor; ///< the descriptor as the last successful run's Finish wrote it
    Descriptor lastDescriptor;     ///< the same as the action keeps it, after the event's notifiers
    bool haveLastDescriptor = false;
    std::vector<HistoryState> history;
    std::vector<PlayedStep> played; ///< every Play, in order
    std::map<uint32_t, std::pair<PIEventNotifier, void*>> notifiers;
    uint32_t filterEvent = 0;
    std::vector<Resource> filterResources;

    /// The current host (null outside a stand-in's life).
    static HostStandIn* current();

    // Procedures and suites the record and the basic suite hand out.
    OSErr advanceState();
    Boolean testAbort();
    void reportProgress(int32_t done, int32_t total);
    OSErr getProperty(uint32_t signature, uint32_t key, int32_t index, intptr_t* simple, Handle* complex);
    SPErr acquireSuite(const char* name, int32_t version, const void** suite);
    SPErr play(PIActionDescriptor* result, uint32_t event, PIActionDescriptor descriptor, int32_t options);
    SPErr suspendHistory(PIActionReference document, PIHistoryCallback callback, void* context,
                         ASZString name);

private:
    struct Buffer {
        std::vector<uint8_t> bytes;
        VRect rect{};
        int lo = 0, hi = -1;
        int32_t rowBytes = 0;
    };
    void fillRecord(const FilterRun& run);
    /// The plane samples the current target exposes (colour planes and alpha, or the layer mask).
    int targetPlanes() const;
    uint8_t* targetSample(int x, int y, int plane);
    bool makeBuffer(Buffer& buffer, const VRect& rect, int lo, int hi);
    void commitOutput();
    void releaseRun();
    SPErr playEvent(uint32_t event, const Descriptor& descriptor);

    FilterRecord _record{};
    PlatformData _platform{};
    PropertyProcs _propertyProcs{};
    BigDocumentStruct _big{};
    PIDescriptorParameters _descriptorParameters{};
    SPBasicSuite _basic{};
    Buffer _in, _out, _mask;
    int32_t _progressCalls = 0;
    PluginLibrary _filter, _helper;
    HistoryState* _suspended = nullptr;
    std::thread _windowThread;
    int _runDepth = 0;
};

} // namespace pshost
