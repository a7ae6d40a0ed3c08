#pragma once
// The editor's side of a Photoshop session: it reads the session command line, takes the host's
// document, masks, parameters and options out of the session's blocks at start, reports progress to
// the plug-in, takes the host's cancel, and at the end hands back the options, the output mask, the
// retouched image and the session result. The image work itself is the product's (the virtual
// operations). The same object holds the open document's images for the whole editor; outside a
// session (mode 0) every session step is skipped.
//
// The blocks, mutexes and message windows of a session exist only for the user who runs the host (see
// psexchange/); besides, the editor talks only to the host named by the session id: a host window or a
// plug-in window of another process is refused.

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/ipc/XIPCMutex.h"
#include "image/model/CImageDataInfo.h"
#include "image/model/CSelectedRegion.h"
#include "psexchange/PSExchange.h"
#include "retouch/param/PSFilterParam.h"
#include "windowsystem/window/WinTypes.h"

namespace NS_PSFILTER {

class FilterApp {
public:
    FilterApp();
    FilterApp(const FilterApp&) = delete;
    FilterApp& operator=(const FilterApp&) = delete;
    virtual ~FilterApp();

    // ---- the product's operations ----
    /// Number of progress stages of a full render; by default the tiles of the input's tile grid.
    virtual int32_t GetProgressSteps();
    /// The full-size render of the input image into the rendered image at width x height.
    virtual bool ApplyFilter(int32_t width, int32_t height) = 0;
    /// Whether the product builds an output mask.
    virtual bool IsOutputMaskSupported() { return false; }
    /// Fills the region with the output mask of the input image's size.
    virtual bool BuildOutputMask(CSelectedRegion& /*region*/) { return false; }
    /// Takes the "_img_in" block (and the host's ICC profile, null and 0 when none) into the input image.
    virtual bool TakeInputImage(const ExchangeImage& block, uint32_t profileSize, const uint8_t* profile) = 0;
    /// Writes the rendered image into the "_img_out" block.
    virtual bool WriteOutputImage(ExchangeImage& block) = 0;

    // ---- the session ----
    /// Start: loads the record from "filter_param.xml" in `dataFolder` (or, without a record, deletes the
    /// file), reads the command line and, in modes 2 and 3, takes every input block, creates the own
    /// message window and last the started mutex (owned). 0, or the session result that ends start-up:
    /// 104 or 109 for the command line, 106 for an input image or parameter block that cannot be taken.
    uint16_t init(const char* expectedVersion, const std::string& dataFolder, PSFilterParam* record);
    /// End: saves the record and the options, and in an applied session hands the result back (options,
    /// output mask or mask task, or the full render into "_img_out"). The session result; a cancel
    /// from the host makes it 0xFF80 whatever happened.
    uint16_t finish(bool apply);
    /// The end of a start that never reached `init` (another editor running, a failed system check, no
    /// language files): a plug-in's start ends cancelled, in the result block when its line names one,
    /// so that the host does not take its unchanged layer for a finished filter. The exit code: 0xFF80
    /// for a plug-in's start, 0 for any other.
    uint16_t endBeforeSession();

    /// The command line the session is read from: the program's arguments joined by blanks (the
    /// program path itself left out). By default the process's own arguments (/proc/self/cmdline).
    void setCommandLine(std::string line) {
        m_commandLine = std::move(line);
        m_commandLineSet = true;
    }
    /// When off, a silent session ("ps") runs as an interactive one.
    void setSilentModeSupported(bool supported) { m_silentSupported = supported; }
    /// The divisor term of the tile-edge rule (the product sets 12).
    void setRenderBufferCount(int32_t count) { m_renderBufferCount = count > 0 ? count : 1; }

    /// Computes the tile edge, starts at stage 1 of GetProgressSteps stages and tells the plug-in.
    void startProgress();
    /// The next stage (never beyond the stage count), told to the plug-in.
    void progressStep();
    /// Progress inside the stage, told to the plug-in.
    void postProgress(uint64_t done, uint64_t total);
    /// Dispatches the own window's waiting session messages (UI thread); whether the host cancelled.
    bool pumpMessages();
    /// The host's cancel, read under its lock (any thread).
    static bool isCancelled();
    /// The closing main window: the host window is enabled and raised, the closing window hidden and
    /// taken from it.
    void releaseHostWindow(HWND closing);

    // ---- what the product reads ----
    int32_t mode() const { return m_mode; }
    bool isSession() const { return m_mode != kModeNone; }
    uint32_t sessionId() const { return m_sessionId; }
    HWND hostWindow() const { return m_hostWindow; }
    HWND ownMessageWindow() const { return m_ownWindow; }
    HWND pluginMessageWindow() const { return m_pluginWindow; }
    const std::u16string& documentName() const { return m_documentName; }
    const std::u16string& layerName() const { return m_layerName; }
    int32_t inputWidth() const { return m_inputWidth; }
    int32_t inputHeight() const { return m_inputHeight; }
    int32_t inputChannels() const { return m_inputChannels; }
    FilterOptions& options() { return m_options; }
    const FilterOptions& options() const { return m_options; }
    int32_t taskType() const { return m_taskType; }
    bool isHelperPresent() const { return m_helperPresent; }
    int32_t stageCount() const { return m_stageCount; }
    int32_t currentStage() const { return m_currentStage; }
    int32_t tileEdge() const { return m_tileEdge; }
    PSFilterParam* record() const { return m_record; }
    const std::string& parameterFilePath() const { return m_paramFile; }
    const std::string& optionsFilePath() const { return m_optionsFile; }
    const std::string& maskFilePath() const { return m_maskFile; }
    CImageDataInfo& inputImage() { return m_inputImage; }
    CImageDataInfo& displayImage() { return m_displayImage; }
    CImageDataInfo& renderedImage() { return m_renderedImage; }
    CImageDataInfo& hostLayoutImage() { return m_hostLayoutImage; }
    const CImageDataInfo& transparencyMask() const { return m_transparencyMask; }
    const CSelectedRegion& selectionRegion() const { return m_selection; }

    /// Stores the session's final result where the plug-in reads it (exit statuses hold 8 bits only);
    /// false outside a session or when the plug-in's result block is gone.
    bool writeResult(uint16_t result) const;

    /// The one session object of the process (null while none exists).
    static FilterApp* instance();

    /// The tile edge for so many bytes of free memory (0 or less: 512), render buffer count and bytes
    /// per pixel: the rounded square root of free x 0.5 / (count + 1) / bytes per pixel, at least 512.
    static int32_t tileEdgeFor(double freeBytes, int32_t renderBufferCount, int32_t bytesPerPixel);

protected:
    /// "Lumiderma_<id>_<purpose>" of this session.
    XString blockName(const char* purposeWord) const;
    /// Reads the command line: 0, 104 or 109; fills mode, version, session id and host window.
    uint16_t parseCommandLine(const char* expectedVersion);
    void loadOptions();
    void saveOptions() const;
    void writeOptionsOut();
    /// The output mask into "filter_mask.dat" (finish's output-mask step): 0, 100 or 108.
    uint16_t writeOutputMaskFile();
    /// The helper's replay: "filter_mask.dat" into the one-channel "_img_out": 0, 107 or 108.
    uint16_t writeMaskTask();
    /// The full render and the hand-back into "_img_out": 0, 107 or 108.
    uint16_t renderAndWriteOutput();

private:
    void createOwnWindow();
    void destroyOwnWindow();
    void post(UINT message, WPARAM wParam, LPARAM lParam) const;
    static LRESULT ownWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    int32_t m_mode = kModeNone;
    bool m_silentSupported = true;
    std::u16string m_versionToken;
    uint32_t m_sessionId = 0;
    HWND m_hostWindow = nullptr;
    HWND m_ownWindow = nullptr;
    HWND m_pluginWindow = nullptr;
    PSFilterParam* m_record = nullptr;
    std::string m_paramFile;
    std::u16string m_documentName;
    std::u16string m_layerName;
    int32_t m_inputWidth = 0;
    int32_t m_inputHeight = 0;
    int32_t m_inputChannels = 0;
    CImageDataInfo m_inputImage;
    CImageDataInfo m_displayImage;
    CImageDataInfo m_renderedImage;
    CImageDataInfo m_hostLayoutImage;
    CImageDataInfo m_transparencyMask;
    CSelectedRegion m_selection;
    std::string m_optionsFile;
    std::string m_maskFile;
    FilterOptions m_options;
    int32_t m_taskType = 0;
    bool m_helperPresent = false;
    XIPCMutex m_startedMutex;
    int32_t m_stageCount = 1;
    int32_t m_currentStage = 1;
    int32_t m_tileEdge = 2048;
    int32_t m_renderBufferCount = 4;
    std::string m_commandLine;
    bool m_commandLineSet = false;

    static std::mutex s_cancelLock;
    static bool s_cancelled;
};

} // namespace NS_PSFILTER
