#pragma once
// The automation helper: it stays loaded in the host, listens for the filter's event and, when the
// filter ran with output options, undoes that plain run and replays the filter on a duplicated layer,
// as a smart filter and/or with an output layer mask, inside one history state. Its presence mutex
// tells the editor that the options can take effect. All calls come from the host's main thread.

#include <cstdint>
#include <deque>

#include "foundation/ipc/XIPCMutex.h"
#include "psplugin/interface/PlugInInterface.h"

/// The helper object. Construction raises NS_PSFILTER::PluginFailure when the host cannot name the
/// events it replays.
class PSAutoHelper {
public:
    /// One step of a replay: the event, its descriptor (owned by the step, or none) and the dialog option.
    struct Step {
        DescriptorEventID event = 0;
        PIActionDescriptor descriptor = nullptr;
        int32_t dialogOption = 0;
    };

    PSAutoHelper();
    virtual ~PSAutoHelper();
    PSAutoHelper(const PSAutoHelper&) = delete;
    PSAutoHelper& operator=(const PSAutoHelper&) = delete;

    /// Registers the notifier for the filter's event unless it is; 0 or the host's error.
    SPErr registerNotifier();
    /// Removes the notifier when it is registered.
    void removeNotifier();

    /// The host's notifier entry for the filter's event.
    static void notifier(DescriptorEventID event, PIActionDescriptor descriptor,
                         PIDialogRecordOptions options, void* data);
    /// The host's history callback: builds and plays the replay's steps (context: the event's descriptor).
    static SPErr historyCallback(void* context);

    bool registered() const { return _registered; }
    bool replaying() const { return !_steps.empty(); }

protected:
    void onFilterEvent(PIActionDescriptor descriptor);
    void replay(PIActionDescriptor descriptor);
    void freeSteps();

    XIPCMutex _presence;
    bool _registered = false;
    DescriptorEventID _filterEvent = 0;
    DescriptorEventID _placedLayerEvent = 0;
    std::deque<Step> _steps;
};

/// The product's helper.
class LumidermaHelper : public PSAutoHelper {
public:
    /// Makes the one instance (raises as the constructor does).
    static LumidermaHelper* create();
    ~LumidermaHelper() override;
};

namespace psplugin {
/// The automation entry's work (the exported PluginMain forwards here).
SPErr helperPluginMain(const char* caller, const char* selector, void* message);
} // namespace psplugin
