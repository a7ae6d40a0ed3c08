// The run's record in the host: the parameters handle for "repeat filter" and the action descriptor
// with the parameter text and the output options, written at Finish and read back by Prepare.
#include <cstring>
#include <vector>

#include "foundation/log/XLog.h"
#include "psplugin/common/PluginCommon.h"
#include "psplugin/filter/FilterPlugin.h"

namespace NS_PSFILTER {

namespace {

// These keys are stored in the host's descriptors, so changing one makes records written earlier
// lose that value. The first three are both written and read in the code below; the task type is
// read there but not written.
constexpr DescriptorKeyID kKeyDuplicateLayer = fourCC("DupL");
constexpr DescriptorKeyID kKeySmartFilter = fourCC("SmtF");
constexpr DescriptorKeyID kKeyOutputMask = fourCC("OutM");
constexpr DescriptorKeyID kKeyTaskType = fourCC("TkTy");
/// The largest parameter text read back; the record's text is a few kilobytes.
constexpr int32_t kMaxParameterText = 16 * 1024 * 1024;

} // namespace

// The suite is acquired on first use and kept for later calls. It is stored after its function
// pointers have been checked, so callers may use those without testing them, and a failed attempt
// is tried anew next time. Failure is thrown as PluginFailure, not returned.
const PSActionDescriptorProcs* FilterPlugin::descriptorSuite() {
    if (!_descriptorProcs) {
        const auto* suite = static_cast<const PSActionDescriptorProcs*>(
            psplugin::acquireSuite(_basic, pi::kPSActionDescriptorSuite, 3));
        if (!suite->Make || !suite->Free || !suite->Erase || !suite->HasKey || !suite->PutBoolean ||
            !suite->GetBoolean || !suite->GetInteger || !suite->PutData || !suite->GetDataLength ||
            !suite->GetData || !suite->AsHandle || !suite->HandleToDescriptor)
            throw PluginFailure{int32_t(fourCC("Parm"))};
        _descriptorProcs = suite;
    }
    return _descriptorProcs;
}

// An option is recorded by the presence of its key. Options {1, 0, 1} leave "DupL" and "OutM" in
// the descriptor and no "SmtF".
void FilterPlugin::writeFilterOptions(PIActionDescriptor descriptor) {
    const PSActionDescriptorProcs* suite = descriptorSuite();
    const std::pair<DescriptorKeyID, uint8_t> keys[3] = {{kKeyDuplicateLayer, _options.duplicateLayer},
                                                         {kKeySmartFilter, _options.smartFilter},
                                                         {kKeyOutputMask, _options.outputMask}};
    for (const auto& [key, value] : keys) {
        // Erasing first matters when the option is now off: a value put there earlier would
        // otherwise be read back as on. It also makes repeated calls give the same record.
        suite->Erase(descriptor, key);
        if (value == 1)
            suite->PutBoolean(descriptor, key, 1);
    }
}

void FilterPlugin::readFilterOptions(PIActionDescriptor descriptor) {
    const PSActionDescriptorProcs* suite = descriptorSuite();
    // Resetting first means that a missing key, or one that cannot be read, leaves its option at
    // the default instead of at the value of an earlier run.
    _options = FilterOptions();
    uint8_t* targets[3] = {&_options.duplicateLayer, &_options.smartFilter, &_options.outputMask};
    const DescriptorKeyID keys[3] = {kKeyDuplicateLayer, kKeySmartFilter, kKeyOutputMask};
    for (int i = 0; i < 3; ++i) {
        Boolean value = 0;
        // Whatever nonzero value the host returns is stored as 1, the one value writeFilterOptions
        // records.
        if (suite->GetBoolean(descriptor, keys[i], &value) == 0 && value)
            *targets[i] = 1;
    }
}

// Builds the handle that finish() leaves in the record's parameters: the parameter text with its
// closing NUL, or a single NUL when there is no parameter object. Null means the host's handle
// routines or its memory were not available.
Handle FilterPlugin::writeDescriptor() {
    const HandleProcs* hp = _filterRecord->handleProcs;
    if (!hp || !hp->newProc || !hp->lockProc || !hp->unlockProc || !hp->disposeProc)
        return nullptr;
    const std::string text = _param ? _param->toXmlText() : std::string();
    Handle handle = hp->newProc(int32_t(text.size() + 1));
    if (!handle)
        return nullptr;
    char* bytes = hp->lockProc(handle, 0);
    if (!bytes) {
        // The handle has not been passed on yet, so this is the last chance to release it.
        hp->disposeProc(handle);
        return nullptr;
    }
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    hp->unlockProc(handle);
    return handle;
}

// The return value tells about the parameter text alone. Options and task type are taken over even
// when the text is missing or refused, so a false result does not mean that nothing changed. The
// caller must have made sure that descriptorParameters is set.
bool FilterPlugin::readDescriptor() {
    const PSActionDescriptorProcs* suite = descriptorSuite();
    PIActionDescriptor descriptor = nullptr;
    if (suite->HandleToDescriptor(_filterRecord->descriptorParameters->descriptor, &descriptor) != 0 ||
        !descriptor)
        return false;
    bool result = false;
    Boolean has = 0;
    if (suite->HasKey(descriptor, _parameterKey, &has) == 0 && has) {
        int32_t length = 0;
        // finish() stores the text with its NUL, so an empty text has length 1 and counts as
        // absent. The upper limit is checked before the buffer is allocated, because the length
        // comes from the host.
        if (suite->GetDataLength(descriptor, _parameterKey, &length) == 0 && length >= 2 &&
            length <= kMaxParameterText) {
            std::vector<char> text(static_cast<size_t>(length));
            if (suite->GetData(descriptor, _parameterKey, text.data()) == 0)
                result = !_param || _param->fromXmlText(std::string_view(text.data(), text.size()));
        }
    }
    readFilterOptions(descriptor);
    int32_t task = 0;
    // Task type 1 is taken as it is; a missing key, a read error or another number gives 0.
    _taskType = suite->GetInteger(descriptor, kKeyTaskType, &task) == 0 && task == 1 ? 1 : 0;
    suite->Free(descriptor);
    return result;
}

// Replaces both records of the run. Trouble with the host's routines still returns success, since
// it costs the host the record and not the filtered pixels; a failure to get the suite is thrown
// by descriptorSuite() instead.
int16_t FilterPlugin::finish() {
    FilterRecord* r = _filterRecord;
    const HandleProcs* hp = r->handleProcs;
    // The handle of the previous run is released before its pointer is overwritten, or it would be
    // lost.
    if (r->parameters && hp && hp->disposeProc) {
        hp->disposeProc(r->parameters);
        r->parameters = nullptr;
    }
    r->parameters = writeDescriptor();
    PIDescriptorParameters* dp = r->descriptorParameters;
    if (!_basic || !dp)
        return kResultSuccess;
    if (dp->descriptor && hp && hp->disposeProc) {
        hp->disposeProc(dp->descriptor);
        // Clearing the pointer keeps the record from naming a released handle if one of the later
        // steps fails.
        dp->descriptor = nullptr;
    }
    const PSActionDescriptorProcs* suite = descriptorSuite();
    PIActionDescriptor descriptor = nullptr;
    if (suite->Make(&descriptor) != 0 || !descriptor)
        return kResultSuccess;
    writeFilterOptions(descriptor);
    const std::string text = _param ? _param->toXmlText() : std::string();
    if (suite->PutData(descriptor, _parameterKey, int32_t(text.size() + 1), text.c_str()) == 0) {
        writeFilterOptions(descriptor);
        Handle handle = nullptr;
        if (suite->AsHandle(descriptor, &handle) == 0) {
            dp->descriptor = handle;
            // Set together with the new handle, so it is left alone when there is no descriptor to
            // play back.
            dp->recordInfo = pi::plugInDialogOptional;
        }
    }
    suite->Free(descriptor);
    return kResultSuccess;
}

} // namespace NS_PSFILTER
