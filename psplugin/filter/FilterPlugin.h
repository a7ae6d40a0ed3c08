#pragma once
// The filter plug-in object: start-up checks, selector dispatch, the run's exchange with the editor
// through the session blocks, the wait for the editor, and the run's record in the host's descriptor.
// The host calls the entry on its main thread, one call at a time; the one object lives in a global
// between calls.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/text/XDictionary.h"
#include "psexchange/PSExchange.h"
#include "psplugin/interface/PlugInInterface.h"
#include "retouch/param/LumidermaParam.h"
#include "windowsystem/window/WinTypes.h"

namespace NS_PSFILTER {

/// Thrown inside a selector to end it: a host code ('Parm', a suite's error) ends the call with 100.
struct PluginFailure {
    int32_t code;
};

/// The filter plug-in.
class FilterPlugin {
public:
    /// The descriptor key of the parameter text, and the record (owned by the derived class, may be null).
    FilterPlugin(uint32_t parameterKey, PSFilterParam* parameterRecord);
    virtual ~FilterPlugin();
    FilterPlugin(const FilterPlugin&) = delete;
    FilterPlugin& operator=(const FilterPlugin&) = delete;

    /// The text shown for a positive result code.
    virtual void errorText(int32_t code, std::u16string& text) const;

    /// Start-up for the first call of the object; 0 when the object may serve selectors, else 100 (no
    /// own module), 101 (host check), 102 (installation).
    int16_t init(int16_t selector, void* record);
    /// Serves one selector (100 when not initialised or when an action fails with an exception).
    int16_t dispatch(int16_t selector, void* record, intptr_t* data);
    /// Shows a positive result's text in a message box captioned with the product name.
    void showError(int32_t code);

    /// Reads "appinfo.xml": root "appinfo" with "path" (the program folder) and "version" texts.
    static bool readAppInfo(const std::string& path, std::string& programFolder, std::string& version);
    /// Whether a host is the one the version check is for: its signature and its program's file name.
    static bool isPhotoshopHost(uint32_t hostSignature, const std::string& executablePath);

    /// The window procedure of the plug-in's message window (editor progress, 1026 and 1027).
    static LRESULT PluginWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Selector actions.
    int16_t about();
    int16_t parameters();
    int16_t prepare();
    int16_t start();
    int16_t continueRun();
    int16_t finish();

    /// Starts the editor with the session command line and waits until it ends; the session result.
    uint16_t launchApp();

    /// Records the parameter text in a new host handle for "repeat filter" (null when none can be made).
    Handle writeDescriptor();
    /// Reads the recorded descriptor of the run: parameters, options and task type.
    bool readDescriptor();

    // Read-only views for the tests of the plug-in's own pieces.
    bool interactive() const { return _interactive; }
    bool parametersSupplied() const { return _parametersSupplied; }
    const FilterOptions& options() const { return _options; }
    int32_t taskType() const { return _taskType; }
    uint32_t sessionId() const { return _sessionId; }
    const std::string& dataFolder() const { return _dataFolder; }

protected:
    /// The record of this call checked for what every selector but About needs; false: 100.
    bool filterRecordUsable() const;

    // ---- exchange (Start) ----
    struct Rect32 {
        int32_t top = 0, left = 0, bottom = 0, right = 0;
    };
    /// Empties the in, out and mask requests (planes 0 to planes - 1) and calls advance state once.
    void clearRequests();
    /// Sets a request rectangle in the record (and its 32-bit form for big documents).
    void setInRect(const Rect32& r);
    void setOutRect(const Rect32& r);
    void setMaskRect(const Rect32& r);
    /// Asks the host for the current requests; a host failure comes back as it is.
    int16_t advance();
    /// Checks a buffer the host gave for a request of `rows` rows of `rowBytes` bytes at least; 0, 105
    /// (no buffer) or 106 (rows narrower than asked).
    int16_t checkBuffer(const void* data, int32_t rowBytes, int64_t neededRowBytes) const;
    void exportNames();
    /// Reads a UTF-16 text property through the record's callback ('unnm', 'lynu').
    std::u16string textProperty(uint32_t key, int32_t index) const;
    bool createTextBlock(ExchangeObject& block, const char* purposeWord, const std::u16string& text);
    int16_t exportColorProfile();
    /// Asks the host for the whole document's colour planes as input or output; 0 with the host's rows,
    /// or the request's failure (the host's code, 105, 106).
    int16_t requestDocument(bool output, const uint8_t*& rows, int32_t& rowBytes);
    int16_t exportImageData();
    int16_t createInput();
    int16_t exportTransparencyMask();
    int16_t exportSelectionMask();
    int16_t createOutput();
    int16_t exportParameters();
    void closeBlocks();
    XString name(const char* purposeWord) const { return sessionName(_sessionId, purposeWord); }

    // ---- descriptor (Finish, Prepare) ----
    const PSActionDescriptorProcs* descriptorSuite();
    void writeFilterOptions(PIActionDescriptor descriptor);
    void readFilterOptions(PIActionDescriptor descriptor);

    // ---- host helpers ----
    HWND hostWindow() const;
    bool handleProcsUsable() const;

    // Members in the order the plug-in keeps them.
    PSFilterParam* _param = nullptr;
    uint32_t _parameterKey = 0;
    bool _parametersSupplied = false;
    std::string _paramFilePath;
    localization::dictionary _dictionary;
    intptr_t* _data = nullptr;
    FilterRecord* _filterRecord = nullptr;
    AboutRecord* _aboutRecord = nullptr;
    SPBasicSuite* _basic = nullptr;
    bool _initialised = false;
    bool _hostIsPhotoshop = false;
    std::string _pluginFolder;
    std::string _programFolder;
    std::string _programPath;
    std::string _dictionaryFolder;
    std::string _dataFolder;
    uint32_t _sessionId = 0;
    bool _interactive = false;
    ExchangeImage _imgIn, _imgOut;
    ExchangeMask _maskTransparency, _maskSelection;
    ExchangeObject _doc, _layer, _colorProfile, _paramIn, _optIn, _optOut, _taskTypeBlock, _result;
    int32_t _width = 0, _height = 0, _channels = 0;
    Rect32 _filterRect;
    FilterOptions _options;
    int32_t _taskType = 0;
    HWND _ownWindow = nullptr;
    HWND _editorWindow = nullptr;
    int32_t _currentStage = 1, _stageCount = 1;
    bool _cancelSent = false;
    const PSActionDescriptorProcs* _descriptorProcs = nullptr;
};

/// The product's filter: owns its parameter record.
class LumidermaFilter : public FilterPlugin {
public:
    LumidermaFilter();
    ~LumidermaFilter() override;

private:
    std::unique_ptr<LumidermaParam> _record;
};

/// The entry's work: one call of the host (the exported PluginMain forwards here).
void filterPluginMain(int16_t selector, void* pluginParamBlock, intptr_t* data, int16_t* result);

} // namespace NS_PSFILTER
