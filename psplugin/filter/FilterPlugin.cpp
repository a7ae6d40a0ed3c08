// The filter plug-in object: start-up checks, the selector dispatch, the error texts and the entry's
// lifecycle of the one object.
#include "psplugin/filter/FilterPlugin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "psplugin/common/PluginCommon.h"
#include "windowsystem/window/WinApi.h"

namespace NS_PSFILTER {

namespace {

/// The one plug-in object between calls.
FilterPlugin* g_plugin = nullptr;

// Follows symbolic links, so a link to a folder counts; an empty or unreadable path gives false.
bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Needs a regular file as well as execute permission, because folders usually carry the execute
// bit too.
bool isProgram(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

/// Loads the first of two language files that reads.
bool loadLanguagePair(localization::dictionary& dictionary, const std::string& first,
                      const std::string& second) {
    // The second path is tried only when the first does not load, so the order of the arguments is
    // the order of preference.
    for (const std::string& path : {first, second}) {
        const std::u16string p(XString::fromUTF8(path).view());
        if (dictionary.loadFile(p.c_str()))
            return true;
    }
    return false;
}

std::string lowerCase(std::string text) {
    // The cast to unsigned char is needed: std::tolower is undefined for negative values, which
    // bytes above 0x7F become where char is signed.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

FilterPlugin::FilterPlugin(uint32_t parameterKey, PSFilterParam* parameterRecord)
    : _param(parameterRecord), _parameterKey(parameterKey) {}

// The window holds a pointer to this object in its user data, so it has to go with the object; a
// later progress message would otherwise reach freed memory.
FilterPlugin::~FilterPlugin() {
    closeBlocks();
    if (_ownWindow)
        DestroyWindow(_ownWindow);
}

// Chooses the text in steps: a fixed one for a missing installation, since init can report that
// before a dictionary is loaded, then the dictionary's entry for the code, then a line with the
// number. The fixed "unknown" text serves only while the dictionary is empty.
void FilterPlugin::errorText(int32_t code, std::u16string& text) const {
    if (code == kResultNotInstalled) {
        text = kNotInstalledText;
        return;
    }
    if (_dictionary.size() > 0) {
        if (const char16_t* key = resultDictionaryKey(uint16_t(code))) {
            text = _dictionary.getString(key);
            return;
        }
    } else if (code == kResultUnknown) {
        text = u"Unknown Error!";
        return;
    }
    // Room for the longest line: 38 characters of fixed text, up to 11 for a 32-bit number such as
    // -2147483648, and the terminator make 50.
    char line[51];
    std::snprintf(line, sizeof line, "Failed launching plug-in.\nError Code: %d", code);
    text = XString::fromUTF8(line).view();
}

// The about record's window is preferred as owner; with neither record giving platform data the
// box has no owner.
void FilterPlugin::showError(int32_t code) {
    std::u16string text;
    errorText(code, text);
    HWND owner = nullptr;
    if (_aboutRecord && _aboutRecord->platformData)
        owner = reinterpret_cast<HWND>(_aboutRecord->platformData->hwnd);
    else if (_filterRecord && _filterRecord->platformData)
        owner = reinterpret_cast<HWND>(_filterRecord->platformData->hwnd);
    psplugin::messageBox(owner, text, u"Lumiderma", true);
}

// Both outputs are written only after every check has passed, so on false the caller's strings are
// unchanged. An element that is present but empty fails like a missing one.
bool FilterPlugin::readAppInfo(const std::string& path, std::string& programFolder, std::string& version) {
    std::unique_ptr<TiXmlElement> root(loadXmlDocument(XString::fromUTF8(path), kXmlConfigMaxBytes));
    if (!root || root->ValueStr() != "appinfo")
        return false;
    const TiXmlElement* folder = root->FirstChildElement("path");
    const TiXmlElement* versionElement = root->FirstChildElement("version");
    const char* folderText = folder ? folder->GetText() : nullptr;
    const char* versionText = versionElement ? versionElement->GetText() : nullptr;
    if (!folderText || !*folderText || !versionText || !*versionText)
        return false;
    programFolder = folderText;
    version = versionText;
    return true;
}

// Only the last path component is searched, without regard to case: "/apps/Photoshop.exe" matches,
// while "/photoshop/viewer" does not. The signature must agree as well.
bool FilterPlugin::isPhotoshopHost(uint32_t hostSignature, const std::string& executablePath) {
    const size_t slash = executablePath.find_last_of('/');
    const std::string file = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
    return hostSignature == pi::kHostSignature && lowerCase(file).find("photoshop") != std::string::npos;
}

// Runs its checks in order of dependence: the data folder leads to the appinfo file, that to the
// program folder, and that to the dictionaries. An early return leaves _initialised false, so
// dispatch refuses to serve the object, and the entry deletes it.
int16_t FilterPlugin::init(int16_t selector, void* record) {
    if (selector == pi::filterSelectorAbout) {
        _aboutRecord = static_cast<AboutRecord*>(record);
        _basic = _aboutRecord ? _aboutRecord->sSPBasic : nullptr;
    } else {
        _filterRecord = static_cast<FilterRecord*>(record);
        if (!_filterRecord)
            return kResultUnknown;
        _basic = _filterRecord->sSPBasic;
    }

    // The address of a variable of this module identifies the plug-in's own file rather than the
    // host's program.
    const std::string module = psplugin::moduleFilePath(reinterpret_cast<const void*>(&g_plugin));
    if (module.empty())
        return kResultUnknown;
    _pluginFolder = psplugin::folderOf(module);

    const std::string dataHome = psplugin::userDataHome();
    if (!isFolder(dataHome))
        return kResultNotInstalled;
    _dataFolder = dataHome + "/" + kProductWord;
    ::mkdir(_dataFolder.c_str(), 0700);
    // The result of mkdir is not needed: it also fails when the folder already exists, so this
    // test decides.
    if (!isFolder(_dataFolder))
        return kResultNotInstalled;
    _paramFilePath = _dataFolder + "/" + kFilterParamFile;

    std::string version;
    if (!readAppInfo(_dataFolder + "/" + kAppInfoFile, _programFolder, version))
        return kResultNotInstalled;
    // Trailing slashes go before names are appended: "/opt/app//" becomes "/opt/app". The size
    // test keeps a lone "/" from becoming empty.
    while (_programFolder.size() > 1 && _programFolder.back() == '/')
        _programFolder.pop_back();
    _programPath = _programFolder + "/" + kProductWord;
    _dictionaryFolder = _programFolder + "/dict";
    if (!isFolder(_programFolder) || !isProgram(_programPath))
        return kResultNotInstalled;
    // Both pairs go into the same dictionary and each must supply one readable file.
    if (!loadLanguagePair(_dictionary, _dictionaryFolder + "/shared.txt",
                          _dictionaryFolder + "/shared/en.txt") ||
        !loadLanguagePair(_dictionary, _dictionaryFolder + "/app.txt", _dictionaryFolder + "/en.txt"))
        return kResultNotInstalled;

    if (selector != pi::filterSelectorAbout) {
        // The version test applies to a recognised host only; other hosts pass without it.
        _hostIsPhotoshop = isPhotoshopHost(_filterRecord->hostSig, psplugin::hostExecutablePath());
        if (_hostIsPhotoshop) {
            const PropertyProcs* procs = _filterRecord->propertyProcs;
            if (!procs || !procs->getPropertyProc || !procs->setPropertyProc)
                return kResultNotCompatible;
            // Starting from 0 means a callback that reports success without writing a version is
            // refused. The lowest version accepted is 0x80000.
            intptr_t hostVersion = 0;
            if (procs->getPropertyProc(pi::kHostSignature, fourCC("vers"), 0, &hostVersion, nullptr) != 0 ||
                hostVersion <= 0x7FFFF)
                return kResultNotCompatible;
        }
    }

    // Must be set before the first use of name(), which builds the window's name here and the
    // session's other names from it.
    _sessionId = static_cast<uint32_t>(::getpid());
    const std::u16string className(name(purpose::plugInWindow).view());
    WNDCLASS wc;
    wc.lpfnWndProc = &FilterPlugin::PluginWndProc;
    wc.lpszClassName = className.c_str();
    RegisterClass(&wc); // a class left registered by an earlier object serves as well
    // Passing this lets PluginWndProc store the object at WM_NCCREATE and find it again for each
    // progress message.
    _ownWindow =
        CreateWindowEx(0, className.c_str(), className.c_str(), WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, 0, this);
    _initialised = true;
    return kResultSuccess;
}

bool FilterPlugin::filterRecordUsable() const {
    return _filterRecord != nullptr;
}

// Refreshes the record pointers on every call, as the host may pass a different record each time.
// Selectors outside the known ones answer success; exceptions from an action are logged, the
// session blocks closed and 100 returned.
int16_t FilterPlugin::dispatch(int16_t selector, void* record, intptr_t* data) {
    if (!_initialised)
        return kResultUnknown;
    _data = data;
    if (selector == pi::filterSelectorAbout) {
        _aboutRecord = static_cast<AboutRecord*>(record);
    } else {
        // A filter run after an About call of the same object is a filter run: it must neither start
        // the editor's About mode nor own its messages by the about record's window.
        _aboutRecord = nullptr;
        _filterRecord = static_cast<FilterRecord*>(record);
        // The range test relies on the selectors from Parameters to Finish having consecutive
        // values.
        if (selector >= pi::filterSelectorParameters && selector <= pi::filterSelectorFinish &&
            !filterRecordUsable())
            return kResultUnknown;
    }
    try {
        switch (selector) {
        case pi::filterSelectorAbout:
            return about();
        case pi::filterSelectorParameters:
            return parameters();
        case pi::filterSelectorPrepare:
            return prepare();
        case pi::filterSelectorStart:
            return start();
        case pi::filterSelectorContinue:
            return continueRun();
        case pi::filterSelectorFinish:
            return finish();
        default:
            return kResultSuccess;
        }
    } catch (const PluginFailure& failure) {
        logMessage(XLogLevel::error, "", "filter selector %d ended by host code %d", int(selector),
                   int(failure.code));
    } catch (const std::exception& e) {
        logMessage(XLogLevel::error, "", "filter selector %d failed: %s", int(selector), e.what());
    } catch (...) {
        logMessage(XLogLevel::error, "", "filter selector %d failed", int(selector));
    }
    closeBlocks();
    return kResultUnknown;
}

int16_t FilterPlugin::about() {
    // 0 once the editor's About ended; 101 or 104 when it could not be shown.
    return int16_t(launchApp());
}

// Discards what an earlier run supplied and asks for the editor's interactive mode; launchApp runs
// silently when no selector has set _interactive.
int16_t FilterPlugin::parameters() {
    _parametersSupplied = false;
    _interactive = true;
    return kResultSuccess;
}

// Looks for recorded parameters, first in the descriptor and then in the parameter handle. It only
// ever sets _interactive, never clears it, so a choice made by Parameters survives. Unreadable
// parameters lead to the interactive mode instead of an error.
int16_t FilterPlugin::prepare() {
    FilterRecord* r = _filterRecord;
    PIDescriptorParameters* dp = r->descriptorParameters;
    if (dp && dp->descriptor) {
        // A host that wants the dialog gets it even when the descriptor reads well.
        if (dp->playInfo == pi::plugInDialogDisplay)
            _interactive = true;
        if (readDescriptor())
            _parametersSupplied = true;
        else
            _interactive = true;
        return kResultSuccess;
    }
    if (!r->parameters)
        return kResultSuccess;
    const HandleProcs* hp = r->handleProcs;
    char* text =
        hp && hp->lockProc && hp->getSizeProc && hp->unlockProc ? hp->lockProc(r->parameters, 0) : nullptr;
    if (!text) {
        _interactive = true;
        return kResultSuccess;
    }
    const int32_t size = hp->getSizeProc(r->parameters);
    // The text is parsed with its explicit size, so it needs no terminator, and before the unlock,
    // after which the pointer may no longer hold. Without a record, any non-empty text counts as
    // read.
    const bool read = size > 0 && (!_param || _param->fromXmlText(std::string_view(text, size_t(size))));
    hp->unlockProc(r->parameters);
    if (read)
        _parametersSupplied = true;
    else
        _interactive = true;
    return kResultSuccess;
}

// With its request rectangles empty the host has nothing more to deliver and stops repeating
// Continue.
int16_t FilterPlugin::continueRun() {
    clearRequests();
    return kResultSuccess;
}

// The about record wins, which is why dispatch sets it to null for a filter run.
HWND FilterPlugin::hostWindow() const {
    const PlatformData* platform = _aboutRecord    ? _aboutRecord->platformData
                                   : _filterRecord ? _filterRecord->platformData
                                                   : nullptr;
    return platform ? reinterpret_cast<HWND>(platform->hwnd) : nullptr;
}

// Asks for the full set, including allocation and disposal; prepare only reads a handle and tests
// just the three it calls.
bool FilterPlugin::handleProcsUsable() const {
    const HandleProcs* hp = _filterRecord ? _filterRecord->handleProcs : nullptr;
    return hp && hp->newProc && hp->disposeProc && hp->lockProc && hp->unlockProc && hp->getSizeProc;
}

// ---- the product's filter ----

LumidermaFilter::LumidermaFilter()
    : FilterPlugin(fourCC("lmP0"), nullptr), _record(std::make_unique<LumidermaParam>()) {
    // Set here because the base is constructed before _record exists. On destruction _record goes
    // first, so the base destructor must not use _param.
    _param = _record.get();
}

LumidermaFilter::~LumidermaFilter() = default;

// ---- the entry ----

void filterPluginMain(int16_t selector, void* pluginParamBlock, intptr_t* data, int16_t* result) {
    if (!result)
        return; // nowhere to answer: the call cannot be served
    int16_t code = kResultSuccess;
    try {
        if (!g_plugin) {
            g_plugin = new LumidermaFilter();
            code = g_plugin->init(selector, pluginParamBlock);
        } else {
            // A later call starts from the host's own result: a nonzero value there skips dispatch
            // and ends the object below.
            code = *result;
        }
        if (code == kResultSuccess)
            code = g_plugin->dispatch(selector, pluginParamBlock, data);
        // Positive codes are the plug-in's own and get a message; negative ones go back silently.
        // This must precede the deletion, since the text and owner window come from the object.
        if (code > 0)
            g_plugin->showError(code);
    } catch (...) {
        // No exception may pass into the host, so whatever escapes from construction, init or the
        // message becomes 100.
        code = kResultUnknown;
    }
    *result = code;
    // After success the object stays for the next selector, keeping its state from Parameters
    // through Finish. After a failure the next call builds and initialises a new one.
    if (selector == pi::filterSelectorFinish || code != kResultSuccess) {
        delete g_plugin;
        g_plugin = nullptr;
    }
}

} // namespace NS_PSFILTER
