/*
 * Turns a filter run that carried output options into a replay of queued host events. The entry
 * keeps the host's plug-in reference and basic suite in globals, since the host later calls the
 * notifier and the history callback outside it. Startup creates the helper and registers the
 * notifier; an event then fills g_options, is undone, and is replayed from within SuspendHistory.
 * Failures travel as exceptions and are caught in the functions the host calls.
 */
#include "psplugin/helper/PSAutoHelper.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/log/XLog.h"
#include "psexchange/PSSession.h"
#include "psplugin/common/PluginCommon.h"
#include "psplugin/filter/FilterPlugin.h"
#include "psplugin/resources/PlugInResources.h"

namespace {

using NS_PSFILTER::PluginFailure;

/// What the host gave at the last call, the one helper, and the options of the last filter event.
SPPluginRef g_plugInRef = nullptr;
const SPBasicSuite* g_basic = nullptr;
PSAutoHelper* g_helper = nullptr;
NS_PSFILTER::FilterOptions g_options;

// 'intr' is 0x696E7472; its top bit is clear, so the code stays positive as an SPErr.
constexpr SPErr kErrInternal = SPErr(fourCC("intr"));
constexpr DescriptorKeyID kKeyParameters = fourCC("lmP0");
constexpr int32_t kDialogDontDisplay = pi::plugInDialogDontDisplay;

// The cast is unchecked: name and version must belong to the table type given as Suite. It works
// only after helperPluginMain has set g_basic.
template <typename Suite> const Suite* suite(const char* name, int32_t version) {
    return static_cast<const Suite*>(psplugin::acquireSuite(g_basic, name, version));
}

const PSActionDescriptorProcs* descriptors() {
    return suite<PSActionDescriptorProcs>(pi::kPSActionDescriptorSuite, 5);
}
const PSActionControlProcs* control() {
    return suite<PSActionControlProcs>(pi::kPSActionControlSuite, 6);
}
const PSActionReferenceProcs* references() {
    return suite<PSActionReferenceProcs>(pi::kPSActionReferenceSuite, 3);
}

/// The host's major version (0 when the query fails); raises when the property suite is missing.
int32_t hostMajorVersion() {
    const auto* property = suite<PSPropertySuite>(pi::kPSPropertySuite, 1);
    intptr_t version = 0;
    if (!property->getPropertyProc ||
        property->getPropertyProc(pi::kHostSignature, fourCC("vers"), 0, &version, nullptr) != 0)
        return 0;
    // The major version sits in the upper 16 bits: 0x00120000 gives 0x12, which is 18.
    return int32_t((version >> 16) & 0xFFFF);
}

/// A reference made and filled by `fill`; raises when the suite cannot make one.
template <typename Fill> PIActionReference makeReference(Fill fill) {
    // The caller owns the returned reference and frees it through the same suite.
    const PSActionReferenceProcs* refs = references();
    PIActionReference reference = nullptr;
    if (refs->Make(&reference) != 0 || !reference)
        throw PluginFailure{kErrInternal};
    fill(refs, reference);
    return reference;
}

PIActionDescriptor makeDescriptor() {
    PIActionDescriptor descriptor = nullptr;
    if (descriptors()->Make(&descriptor) != 0 || !descriptor)
        throw PluginFailure{kErrInternal};
    return descriptor;
}

/// A new descriptor with the keys of `source` that carry data, booleans, integers or text.
PIActionDescriptor copyDescriptor(PIActionDescriptor source) {
    // Keys of other types are left out, and a key that cannot be read is skipped without ending
    // the copy. The caller owns the result, which is empty when the source cannot be counted.
    const PSActionDescriptorProcs* d = descriptors();
    PIActionDescriptor copy = makeDescriptor();
    uint32_t count = 0;
    if (d->GetCount(source, &count) != 0)
        return copy;
    for (uint32_t i = 0; i < count; ++i) {
        DescriptorKeyID key = 0;
        DescriptorTypeID type = 0;
        if (d->GetKey(source, i, &key) != 0 || d->GetType(source, key, &type) != 0)
            continue;
        if (type == fourCC("tdta")) {
            int32_t length = 0;
            if (d->GetDataLength(source, key, &length) == 0 && length >= 0) {
                // The extra byte keeps the buffer non-empty, so GetData gets a real pointer even
                // for a length of 0. PutData is still given the true length.
                std::vector<char> bytes(size_t(length) + 1);
                if (d->GetData(source, key, bytes.data()) == 0)
                    d->PutData(copy, key, length, bytes.data());
            }
        } else if (type == fourCC("bool")) {
            Boolean value = 0;
            if (d->GetBoolean(source, key, &value) == 0)
                d->PutBoolean(copy, key, value);
        } else if (type == fourCC("long")) {
            int32_t value = 0;
            if (d->GetInteger(source, key, &value) == 0)
                d->PutInteger(copy, key, value);
        } else if (type == fourCC("TEXT")) {
            std::vector<char> text(4096);
            if (d->GetString(source, key, text.data(), uint32_t(text.size())) == 0)
                d->PutString(copy, key, text.data());
        }
    }
    return copy;
}

void aboutBox() {
    psplugin::messageBox(
        nullptr,
        u"This is an helper plug-in of Lumiderma filter plug-in. Do not call it directly.\r\n"
        u"Only available in Photoshop 18.0+.\r\nVersion: 5.8\r\n",
        u"About Lumiderma Helper", false);
}

} // namespace

// ---- the helper object ----

PSAutoHelper::PSAutoHelper() {
    // The process ID is part of the name, so each running host has its own mutex. When the lock
    // fails, construction goes on after the warning.
    _presence = XIPCMutex(NS_PSFILTER::helperMutexName(uint32_t(::getpid())));
    if (!_presence.tryLock())
        logMessage(XLogLevel::warning, "", "the helper's presence mutex is held already");
    const PSActionControlProcs* c = control();
    if (!c->StringIDToTypeID ||
        c->StringIDToTypeID(plugin_resources::kFilterUniqueString, &_filterEvent) != 0 ||
        c->StringIDToTypeID("newPlacedLayer", &_placedLayerEvent) != 0)
        throw PluginFailure{kErrInternal};
}

PSAutoHelper::~PSAutoHelper() {
    // freeSteps looks up a suite and may raise; an exception leaving a destructor would end the
    // host process.
    try {
        freeSteps();
    } catch (...) {
    }
    _presence.unlock();
}

// With an empty queue this returns before any suite lookup, so clearing twice costs nothing and
// cannot fail.
void PSAutoHelper::freeSteps() {
    if (_steps.empty())
        return;
    for (Step& step : _steps)
        if (step.descriptor)
            descriptors()->Free(step.descriptor);
    _steps.clear();
}

SPErr PSAutoHelper::registerNotifier() {
    if (_registered)
        return 0;
    const SPErr error = control()->AddNotify(g_plugInRef, _filterEvent, &PSAutoHelper::notifier, nullptr);
    // Set only on success, so a later call can try again after a host error. The notifier gets no
    // data pointer because it finds the helper through g_helper.
    _registered = error == 0;
    return error;
}

void PSAutoHelper::removeNotifier() {
    if (!_registered)
        return;
    // Cleared before the suite lookup, which may raise, so the helper counts as unregistered
    // whatever the host answers.
    _registered = false;
    control()->RemoveNotify(g_plugInRef, _filterEvent);
}

void PSAutoHelper::notifier(DescriptorEventID, PIActionDescriptor descriptor, PIDialogRecordOptions, void*) {
    PSAutoHelper* helper = g_helper;
    if (!helper || !descriptor)
        return;
    try {
        helper->onFilterEvent(descriptor);
    } catch (...) {
        // The helper stays out of the host's way until the host starts it again.
        logMessage(XLogLevel::error, "", "the helper failed on the filter's event and stops listening");
        try {
            helper->removeNotifier();
        } catch (...) {
            helper->_registered = false;
        }
    }
}

void PSAutoHelper::onFilterEvent(PIActionDescriptor descriptor) {
    // The queue is non-empty from the first queued step until the last one has played, so filter
    // events raised by the replay end here and cannot start another.
    if (replaying())
        return; // an event the helper plays itself
    const PSActionDescriptorProcs* d = descriptors();
    uint32_t count = 0;
    if (d->GetCount(descriptor, &count) != 0)
        return;
    const auto* booleans = suite<PSActionDescriptorProcs>(pi::kPSActionDescriptorSuite, 3);
    // A missing or unreadable key counts as 0, the same as an option switched off.
    auto option = [&](const char(&key)[5]) -> uint8_t {
        Boolean value = 0;
        return booleans->GetBoolean(descriptor, fourCC(key), &value) == 0 && value ? 1 : 0;
    };
    // Must be read before the loop below erases these keys. The values stay in the global because
    // replay, reached through the host's callback, gets only the descriptor.
    g_options = {option("DupL"), option("SmtF"), option("OutM")};
    // Goes from the last index down, so an erase can shift only entries already visited; counting
    // up, erasing index 1 would move index 2 into its place and skip it. It runs before the
    // options are tested, so a plain run loses its option keys too.
    for (uint32_t i = count; i-- > 0;) {
        DescriptorKeyID key = 0;
        if (d->GetKey(descriptor, i, &key) == 0 && key != kKeyParameters)
            d->Erase(descriptor, key);
    }
    if (!g_options.any())
        return;

    const PSActionControlProcs* c = control();
    PIActionDescriptor undoResult = nullptr;
    // The undo comes before the history is suspended, so the replay starts from the document as it
    // was before the filter ran.
    c->Play(&undoResult, fourCC("undo"), nullptr, kDialogDontDisplay);
    PIActionReference document = makeReference([](const PSActionReferenceProcs* refs, PIActionReference ref) {
        refs->PutEnumerated(ref, fourCC("Dcmn"), fourCC("Ordn"), fourCC("Trgt"));
    });
    const auto* zstrings = suite<ASZStringSuite>(pi::kASZStringSuite, 1);
    ASZString stateName = nullptr;
    zstrings->MakeFromCString(NS_PSFILTER::kProductWord, std::strlen(NS_PSFILTER::kProductWord), &stateName);
    c->SuspendHistory(document, &PSAutoHelper::historyCallback, descriptor, stateName);
    if (stateName)
        zstrings->Release(stateName);
    references()->Free(document);
    if (undoResult)
        d->Free(undoResult);
}

SPErr PSAutoHelper::historyCallback(void* context) {
    PSAutoHelper* helper = g_helper;
    if (!helper || !context)
        return 0;
    try {
        helper->replay(static_cast<PIActionDescriptor>(context));
    } catch (...) {
        logMessage(XLogLevel::error, "", "the helper's replay failed");
        // Steps left over would keep replaying() true, and every later filter event would be
        // ignored.
        helper->freeSteps();
    }
    return 0;
}

void PSAutoHelper::replay(PIActionDescriptor descriptor) {
    freeSteps();
    const PSActionDescriptorProcs* d = descriptors();
    const PSActionControlProcs* c = control();
    auto enumerated = [](const char(&cls)[5], const char(&type)[5], const char(&value)[5]) {
        return makeReference([&](const PSActionReferenceProcs* refs, PIActionReference ref) {
            refs->PutEnumerated(ref, fourCC(cls), fourCC(type), fourCC(value));
        });
    };
    PIActionReference targetLayer = enumerated("Lyr ", "Ordn", "Trgt");
    PIActionReference layerMask = enumerated("Chnl", "Chnl", "Msk ");
    PIActionReference composite = enumerated("Chnl", "Chnl", "RGB ");
    PIActionReference newLayer = makeReference([](const PSActionReferenceProcs* refs, PIActionReference ref) {
        refs->PutClass(ref, fourCC("Lyr "));
    });
    PIActionDescriptor nameDescriptor = makeDescriptor();
    d->PutString(nameDescriptor, fourCC("Nm  "), NS_PSFILTER::kProductWord);
    PIActionDescriptor maskNameDescriptor = makeDescriptor();
    d->PutString(maskNameDescriptor, fourCC("Nm  "), "Lumiderma Mask");

    // The queue takes ownership of the descriptor, which is freed after its play or by freeSteps.
    // All three options together queue 2 + 1 + 1 + 4 = 8 steps; the smart filter alone queues 2.
    auto add = [&](DescriptorEventID event, PIActionDescriptor stepDescriptor) {
        _steps.push_back({event, stepDescriptor, kDialogDontDisplay});
    };
    // Comes first so that the later steps work on the duplicate and leave the original layer
    // alone. The rename refers to whichever layer is the target when it plays, so it must follow
    // the duplication directly.
    if (g_options.duplicateLayer) {
        add(fourCC("CpTL"), nullptr);
        PIActionDescriptor rename = makeDescriptor();
        d->PutReference(rename, fourCC("null"), targetLayer);
        d->PutObject(rename, fourCC("T   "), fourCC("Lyr "), nameDescriptor);
        add(fourCC("setd"), rename);
    }
    // The conversion must precede the filter, which then applies to the smart object.
    if (g_options.smartFilter)
        add(_placedLayerEvent, nullptr);
    // A copy is queued because each step frees its descriptor, while the event's own belongs to
    // the host and is read again for the mask run.
    add(_filterEvent, copyDescriptor(descriptor));
    if (g_options.outputMask) {
        PIActionDescriptor makeLayer = makeDescriptor();
        d->PutReference(makeLayer, fourCC("null"), newLayer);
        d->PutObject(makeLayer, fourCC("Usng"), fourCC("Lyr "), maskNameDescriptor);
        add(fourCC("Mk  "), makeLayer);
        PIActionDescriptor makeMask = makeDescriptor();
        d->PutClass(makeMask, fourCC("Nw  "), fourCC("Chnl"));
        d->PutReference(makeMask, fourCC("At  "), layerMask);
        d->PutEnumerated(makeMask, fourCC("Usng"), fourCC("UsrM"), fourCC("RvlA"));
        add(fourCC("Mk  "), makeMask);
        PIActionDescriptor maskRun = copyDescriptor(descriptor);
        // This value is all that sets the second filter run apart from the first. It plays after
        // the mask is made, and the last step then selects the composite channel.
        d->PutInteger(maskRun, fourCC("TkTy"), 1);
        add(_filterEvent, maskRun);
        PIActionDescriptor select = makeDescriptor();
        d->PutReference(select, fourCC("null"), composite);
        d->PutBoolean(select, fourCC("MkVs"), 1);
        add(fourCC("slct"), select);
    }

    // Every step runs; a failing one is read out of its result and dropped.
    while (!_steps.empty()) {
        // The step stays at the front while it plays; popped earlier, the last step's event would
        // be taken for a run of the user's and overwrite g_options.
        Step& step = _steps.front();
        PIActionDescriptor result = nullptr;
        const SPErr error = c->Play(&result, step.event, step.descriptor, step.dialogOption);
        if (result) {
            if (error != 0) {
                // Zero-filled, so a result without a readable message logs an empty text.
                char message[1024] = {};
                d->GetString(result, fourCC("Msge"), message, sizeof message);
                logMessage(XLogLevel::warning, "", "a replay step failed: %s", message);
            }
            d->Free(result);
        }
        if (step.descriptor)
            d->Free(step.descriptor);
        _steps.pop_front();
    }
    // Released after the last play, so the references and name descriptors outlive every step
    // built from them.
    for (PIActionReference ref : {targetLayer, layerMask, composite, newLayer})
        references()->Free(ref);
    d->Free(nameDescriptor);
    d->Free(maskNameDescriptor);
}

// ---- the product's helper ----

LumidermaHelper* LumidermaHelper::create() {
    // The caller owns the object; startup deletes it through the base pointer, which the virtual
    // destructor allows.
    return new LumidermaHelper();
}

LumidermaHelper::~LumidermaHelper() = default;

// ---- the entry ----

namespace psplugin {

SPErr helperPluginMain(const char* caller, const char* selector, void* message) {
    try {
        const auto* data = static_cast<const SPMessageData*>(message);
        if (!data || !data->basic || !data->basic->IsEqual || !caller || !selector)
            return kErrInternal;
        // Refreshed on every call, before anything below looks up a suite.
        g_plugInRef = data->self;
        g_basic = data->basic;
        // Asked before the selector is examined, so a missing property suite fails every call,
        // About included.
        const int32_t major = hostMajorVersion();
        auto is = [](const char* a, const char* b) { return g_basic->IsEqual(a, b) != 0; };
        if (is(caller, pi::kSPInterfaceCaller)) {
            if (is(selector, pi::kSPAboutSelector)) {
                aboutBox();
            } else if (is(selector, pi::kSPStartupSelector)) {
                // An older host gets success and no new helper. A failed version query gives 0 and
                // ends here as well.
                if (major < 18)
                    return 0;
                // The earlier helper goes first: it holds the presence mutex the new one takes.
                delete g_helper;
                // Cleared before create, which may raise; otherwise the pointer to the deleted
                // helper would remain and the next startup would delete it again.
                g_helper = nullptr;
                g_helper = LumidermaHelper::create();
                return g_helper->registerNotifier();
            } else if (is(selector, pi::kSPShutdownSelector)) {
                // Only the notifier goes; the object stays, and a second shutdown finds it
                // unregistered and does nothing.
                if (g_helper && g_helper->registered())
                    g_helper->removeNotifier();
            }
        } else if (is(caller, pi::kPSPhotoshopCaller) && is(selector, pi::kPSDoItSelector)) {
            aboutBox();
        }
        return 0;
    } catch (...) {
        return kErrInternal;
    }
}

} // namespace psplugin
