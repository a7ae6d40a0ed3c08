/*
 * Runs the editor's side of a session that a plug-in in a host program starts through the command
 * line. init checks that line, then reads the image, masks, parameters and options from shared
 * blocks named after the session id, creates a message window and takes the started mutex. While
 * work runs, stages are posted to the plug-in's window, and a cancel arriving at the own window
 * sets a static flag that pumpMessages returns. finish stores the parameters and options, writes
 * the output the options ask for and returns a result code. It relies on the mode, names and sizes
 * that init stored, so init must come first.
 */
#include "app/session/FilterApp.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "foundation/thread/XProcessor.h"
#include "image/model/XPixelFormat.h"
#include "imagefile/ExchangeImage.h"
#include "psexchange/PSSessionMasks.h"
#include "retouch/steps/RetouchTiles.h"
#include "windowsystem/window/WinApi.h"

namespace NS_PSFILTER {

std::mutex FilterApp::s_cancelLock;
// Static because ownWindowProc, a static callback, sets it without using an object. Reads and
// writes go through s_cancelLock.
bool FilterApp::s_cancelled = false;

namespace {

// The object constructed last. The destructor clears it only when it still points to the object
// being destroyed, so a newer one stays registered.
FilterApp* g_filterApp = nullptr;

// The bounds, both included, of the message numbers that pumpMessages takes from the queue of the
// own window.
constexpr UINT kFirstSessionMessage = 1025;
constexpr UINT kLastSessionMessage = 1028;
/// How long the editor waits for the started mutex: only the plug-in's looks hold it meanwhile.
constexpr int64_t kStartedMutexWaitMs = 2000;

/// The program's arguments after its path, joined by blanks.
std::string processArgumentLine() {
    // The system separates the arguments here with NUL bytes. "ed", "a", "b" become "a b": the
    // search starts at the NUL after the program path, and the loop stops when nothing follows the
    // last NUL. Blanks inside an argument are not quoted, so its limits are lost in the joined
    // line. If the file cannot be read, the result is empty.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string line;
    size_t at = all.find('\0');
    while (at != std::string::npos && at + 1 < all.size()) {
        const size_t end = all.find('\0', at + 1);
        if (!line.empty())
            line += ' ';
        line += all.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
    }
    return line;
}

/// The UTF-16 text of a name block up to its first NUL.
std::u16string blockText(const ExchangeObject& block) {
    // An odd last byte is dropped by the division. The string keeps its own terminator behind the
    // payload, so the length search ends there even when the block holds no NUL.
    std::u16string text(block.payloadSize() / 2, u'\0');
    block.readPayload(0, text.data(), text.size() * 2);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

/// Reads the record from a parameter text or file; a text or file that fails to read leaves the record as
/// it was (a half-read record would otherwise be saved as the user's parameters at exit).
template <typename Read> bool readRecordWhole(PSFilterParam& record, Read read) {
    // The copy is taken before read runs, because read writes straight into the record and may
    // have changed part of it by the time it fails.
    const std::string before = record.toXmlText();
    if (read())
        return true;
    record.fromXmlText(before);
    return false;
}

HWND windowOfNumber(uint32_t number) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(number));
}

/// Whether a window lives in the process of that id (the host of the session).
bool windowOfProcess(HWND hwnd, uint32_t processId) {
    // GetWindowThreadProcessId returns 0 for a handle that is no window, so a stale handle counts
    // as foreign, just like a null one.
    DWORD owner = 0;
    return hwnd && GetWindowThreadProcessId(hwnd, &owner) != 0 && owner == processId;
}

} // namespace

FilterApp::FilterApp() {
    g_filterApp = this;
}

FilterApp::~FilterApp() {
    destroyOwnWindow();
    if (g_filterApp == this)
        g_filterApp = nullptr;
}

FilterApp* FilterApp::instance() {
    return g_filterApp;
}

// The name depends on m_sessionId, so it is meaningful only after parseCommandLine has accepted a
// session.
XString FilterApp::blockName(const char* purposeWord) const {
    return sessionName(m_sessionId, purposeWord);
}

// The edge of a square tile for which one buffer more than renderBufferCount fits in half the free
// memory. With 8 GiB free, 3 buffers and 4 bytes per pixel: 4294967296 / 4 / 4 = 268435456 pixels,
// whose root is 16384. Unusable input gives the smallest edge, 512.
int32_t FilterApp::tileEdgeFor(double freeBytes, int32_t renderBufferCount, int32_t bytesPerPixel) {
    constexpr int32_t kSmallest = 512;
    if (freeBytes <= 0 || renderBufferCount < 0 || bytesPerPixel <= 0)
        return kSmallest;
    const double edge = std::round(std::sqrt(freeBytes * 0.5 / (renderBufferCount + 1) / bytesPerPixel));
    // The upper bound is applied while the value is still a double, so the cast to int32_t cannot
    // overflow.
    return edge <= kSmallest ? kSmallest : edge >= 1e9 ? 1000000000 : int32_t(edge);
}

// The number of stages is the number of tiles the input image splits into. The edge is worked out
// here from the free memory and the buffer count, without the bytes per pixel that tileEdgeFor
// uses. When the free memory is reported as zero, the edge stays at 512.
int32_t FilterApp::GetProgressSteps() {
    const double freeBytes = getAvailableMemoryGB() * double(1ull << 30);
    // A tile of the default grid: 9 working copies per render buffer fit in half the free memory.
    int64_t edge = 512;
    if (freeBytes > 0)
        edge = std::max<int64_t>(512, std::llround(std::sqrt(freeBytes * 0.5 / 9 / m_renderBufferCount)));
    const size_t tiles = makeTileRects(edge, m_inputWidth, m_inputHeight).size();
    // An image without tiles still counts as one stage, so the progress never has a total of zero.
    return tiles > 0 ? int32_t(std::min<size_t>(tiles, INT32_MAX)) : 1;
}

// ---- start ----

uint16_t FilterApp::parseCommandLine(const char* expectedVersion) {
    // A line that was set beforehand takes precedence over the arguments of the process.
    if (!m_commandLineSet)
        m_commandLine = processArgumentLine();
    // Only the exact word the plug-in writes starts a session; any other line names files.
    if (!isSessionCommandLine(m_commandLine))
        return kResultSuccess;
    SessionCommandLine line;
    const uint16_t code = parseSessionCommandLine(m_commandLine, expectedVersion, m_silentSupported, line);
    // Appended before the code is checked, so the version the parser stored is kept even when the
    // line is refused.
    m_versionToken += std::u16string(XString::fromUTF8(line.version).view());
    if (code != kResultSuccess) {
        logMessage(XLogLevel::error, "", "session command line refused (%u)", unsigned(code));
        return code;
    }
    if (line.mode == kModeNone)
        return kResultSuccess;
    // The handle comes from outside as a plain number, so it is checked twice: the window must
    // exist, and it must belong to the process whose id is the session id.
    const HWND host = windowOfNumber(line.hostWindow);
    if (!IsWindow(host)) {
        logMessage(XLogLevel::error, "", "session command line: the host window %x does not exist",
                   unsigned(line.hostWindow));
        return kResultLaunchFailed;
    }
    // Only the host that the session names may drive the editor.
    if (!windowOfProcess(host, line.sessionId)) {
        logMessage(XLogLevel::error, "", "session command line: the host window %x is not of process %u",
                   unsigned(line.hostWindow), unsigned(line.sessionId));
        return kResultLaunchFailed;
    }
    // The session members are set only after the checks have passed. A refused line leaves m_mode
    // as it was, and with kModeNone finish writes no output and releaseHostWindow does nothing.
    m_mode = line.mode;
    m_sessionId = line.sessionId;
    m_hostWindow = host;
    return kResultSuccess;
}

// Parameters are layered: the file in the data folder is read first and the session's parameter
// block, if there is one, replaces it. The first failing step returns its code; missing names,
// masks, profile or options do not end the session, but a missing input image does.
uint16_t FilterApp::init(const char* expectedVersion, const std::string& dataFolder, PSFilterParam* record) {
    m_record = record;
    m_paramFile = dataFolder + "/" + kFilterParamFile;
    // Without a record there is nothing to load into, and the stored parameter file is deleted
    // instead.
    if (record)
        readRecordWhole(*record, [&] { return record->loadFromFile(XString::fromUTF8(m_paramFile)); });
    else
        std::remove(m_paramFile.c_str());
    m_optionsFile = dataFolder + "/" + kFilterOptionsFile;
    m_maskFile = dataFolder + "/" + kFilterMaskFile;

    // The test relies on kResultSuccess being zero: any other code ends init here.
    if (const uint16_t code = parseCommandLine(expectedVersion))
        return code;
    // Plain starts and the about mode end here, before any block is opened or the message window
    // is created.
    if (m_mode == kModeNone || m_mode == kModeAbout)
        return kResultSuccess;

    loadOptions();
    ExchangeObject block;
    if (block.open(blockName(purpose::doc), true, false))
        m_documentName = blockText(block);
    if (block.open(blockName(purpose::layer), true, false))
        m_layerName = blockText(block);
    block.close();

    {
        ExchangeObject profile;
        const bool haveProfile = profile.open(blockName(purpose::colorProfile), true, false);
        ExchangeImage image;
        if (!image.open(blockName(purpose::imgIn), true, false)) {
            logMessage(XLogLevel::error, "", "session: no valid input image block");
            return kResultTransferAppData;
        }
        // The call gets a pointer into the profile's payload, so the profile block has to stay
        // open until it returns. Without a profile it gets size 0 and a null pointer.
        if (!TakeInputImage(image, haveProfile ? profile.payloadSize() : 0,
                            haveProfile ? profile.payload() : nullptr)) {
            logMessage(XLogLevel::error, "", "session: the input image could not be taken");
            return kResultTransferAppData;
        }
        // The sizes are stored before the masks are read, because both mask calls below are given
        // them.
        m_inputWidth = image.width();
        m_inputHeight = image.height();
        m_inputChannels = image.channels();
    }

    ExchangeMask mask;
    if (mask.open(blockName(purpose::maskTransparency), true, false))
        takeTransparencyMask(mask, m_inputWidth, m_inputHeight, m_transparencyMask);
    if (mask.open(blockName(purpose::maskSelection), true, false))
        takeSelectionMask(mask, m_inputWidth, m_inputHeight, m_selection);
    mask.close();

    if (record && block.open(blockName(purpose::paramIn), true, false)) {
        // The text carries its length and needs no final NUL. It points into the block, which
        // therefore must not be closed or reopened before the record has been read.
        const std::string_view text(reinterpret_cast<const char*>(block.payload()), block.payloadSize());
        if (!readRecordWhole(*record, [&] { return record->fromXmlText(text); })) {
            logMessage(XLogLevel::error, "", "session: the parameter block could not be read");
            return kResultTransferAppData;
        }
    }
    // Comes after loadOptions, so options sent by the host replace those from the options file.
    if (block.open(blockName(purpose::optIn), true, false))
        readOptions(block, m_options);
    // The task type is 0 unless the block exists and a whole int32_t can be read from it.
    m_taskType = 0;
    if (block.open(blockName(purpose::taskType), true, false)) {
        int32_t taskType = 0;
        if (block.readPayload(0, &taskType, sizeof taskType))
            m_taskType = taskType;
    }
    block.close();

    // The helper announces itself by holding a mutex. The state is looked up once here, and finish
    // decides by it whether the options can be used at all.
    m_helperPresent = XIPCMutex::isHeld(helperMutexName(m_sessionId));
    const std::u16string pluginWindow(blockName(purpose::plugInWindow).view());
    // The plug-in's window is message-only, so it is searched under HWND_MESSAGE; its class and
    // its title are both the session's name for it.
    m_pluginWindow = FindWindowEx(HWND_MESSAGE, nullptr, pluginWindow.c_str(), pluginWindow.c_str());
    if (m_pluginWindow && !windowOfProcess(m_pluginWindow, m_sessionId)) {
        logMessage(XLogLevel::error, "", "session: the plug-in window is not of the host's process; ignored");
        // With a null window, post drops its messages, so the session goes on without showing
        // progress to the host.
        m_pluginWindow = nullptr;
    }
    // The window is created before the mutex is taken, so when the plug-in finds the mutex held,
    // it can already look for the window.
    createOwnWindow();
    m_startedMutex = XIPCMutex(blockName(purpose::appStarted));
    // The plug-in looks at the mutex every millisecond until it is held, and each look holds it
    // shared for a moment (longer when the host is descheduled): the editor waits those out rather
    // than give up at the first refusal.
    if (!m_startedMutex.lock(kStartedMutexWaitMs))
        logMessage(XLogLevel::warning, "", "session: the started mutex could not be taken");
    // Silent mode reports its first stage at once. In the other modes progress starts when finish
    // produces output.
    if (m_mode == kModeSilent)
        startProgress();
    return kResultSuccess;
}

void FilterApp::createOwnWindow() {
    const std::u16string name(blockName(purpose::appWindow).view());
    WNDCLASS wc;
    // Registering a class name a second time would fail, so a class left from an earlier window of
    // the same session is used again.
    if (!GetClassInfo(name.c_str(), &wc)) {
        wc = WNDCLASS();
        wc.lpfnWndProc = &FilterApp::ownWindowProc;
        wc.lpszClassName = name.c_str();
        RegisterClass(&wc);
    }
    {
        // A new session's window: no cancel has reached it yet.
        std::lock_guard<std::mutex> hold(s_cancelLock);
        // Cleared before the window exists. Clearing it after CreateWindowEx could wipe out a
        // cancel that arrived right after the window was made.
        s_cancelled = false;
    }
    // A message-only window is never shown and gets no broadcasts. Class and title are the same
    // name, so it can be found by either.
    m_ownWindow = CreateWindowEx(0, name.c_str(), name.c_str(), WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, 0, this);
    if (!m_ownWindow)
        logMessage(XLogLevel::error, "", "session: the message window could not be created");
}

void FilterApp::destroyOwnWindow() {
    if (m_ownWindow && IsWindow(m_ownWindow))
        DestroyWindow(m_ownWindow);
    // Once the handle is null, a second call does nothing and pumpMessages no longer looks for
    // messages.
    m_ownWindow = nullptr;
}

// Runs on the thread that created the window, while that thread handles messages. A posted cancel
// therefore takes effect only when pumpMessages or another message loop gets to run.
LRESULT FilterApp::ownWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgCancel) {
        std::lock_guard<std::mutex> hold(s_cancelLock);
        s_cancelled = true;
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// ---- options ----

void FilterApp::loadOptions() {
    if (m_mode != kModeInteractive && m_mode != kModeSilent)
        return;
    // The reset comes first, so a missing or unreadable file, or one with another root element,
    // leaves the defaults.
    m_options = FilterOptions();
    std::unique_ptr<TiXmlElement> root(loadXmlDocument(XString::fromUTF8(m_optionsFile), kXmlConfigMaxBytes));
    if (!root || std::string(root->Value()) != "filter_options")
        return;
    auto option = [&root](const char* name) {
        // Any number but 0 turns an option on and is stored as 1, so a 5 in the file is read as 1.
        return uint8_t(getXmlElementInteger(root->FirstChildElement(name), 0, INT64_MIN, INT64_MAX) != 0);
    };
    m_options.duplicateLayer = option("duplicate_layer");
    m_options.smartFilter = option("smart_filter");
    m_options.outputMask = option("output_mask");
}

void FilterApp::saveOptions() const {
    if (m_mode != kModeInteractive && m_mode != kModeSilent)
        return;
    // With nothing turned on no file is kept, and the next loadOptions falls back to the defaults.
    // Of outputMask just the lowest bit counts in this test.
    if (!m_options.duplicateLayer && !m_options.smartFilter && !(m_options.outputMask & 1)) {
        std::remove(m_optionsFile.c_str());
        return;
    }
    auto root = std::make_unique<TiXmlElement>("filter_options");
    root->LinkEndChild(newXmlIntElement(m_options.duplicateLayer ? 1 : 0, "duplicate_layer"));
    root->LinkEndChild(newXmlIntElement(m_options.smartFilter ? 1 : 0, "smart_filter"));
    root->LinkEndChild(newXmlIntElement(m_options.outputMask ? 1 : 0, "output_mask"));
    if (!saveXmlDocument(root.get(), XString::fromUTF8(m_optionsFile)))
        logMessage(XLogLevel::error, "", "cannot write %s", m_optionsFile.c_str());
}

void FilterApp::writeOptionsOut() {
    ExchangeObject block;
    // A failure is only logged: finish goes on and its result does not change.
    if (!block.open(blockName(purpose::optOut), true, true) || !writeOptions(block, m_options))
        logMessage(XLogLevel::error, "", "Failed transfer filter options to host!");
}

// ---- progress and cancel ----

void FilterApp::post(UINT message, WPARAM wParam, LPARAM lParam) const {
    // PostMessage does not wait, so a slow or busy host does not hold up the rendering.
    if (m_pluginWindow)
        PostMessage(m_pluginWindow, message, wParam, lParam);
}

// Needs the input image and its size, so it must not run before init has taken them. Each call
// starts again at stage 1.
void FilterApp::startProgress() {
    const double freeBytes = getAvailableMemoryGB() * double(1ull << 30);
    const int32_t bytesPerPixel = int32_t(m_inputImage.channelCount() * m_inputImage.bytesPerChannel());
    m_tileEdge = tileEdgeFor(freeBytes, m_renderBufferCount, bytesPerPixel);
    m_currentStage = 1;
    m_stageCount = std::max(1, GetProgressSteps());
    post(kMsgStage, WPARAM(m_currentStage), LPARAM(m_stageCount));
}

void FilterApp::progressStep() {
    // The stage stops at the total: with 4 stages the calls post 2, 3 and 4, and further calls
    // post nothing.
    if (m_currentStage < m_stageCount) {
        ++m_currentStage;
        post(kMsgStage, WPARAM(m_currentStage), LPARAM(m_stageCount));
    }
}

void FilterApp::postProgress(uint64_t done, uint64_t total) {
    post(kMsgProgress, WPARAM(done), LPARAM(total));
}

bool FilterApp::isCancelled() {
    std::lock_guard<std::mutex> hold(s_cancelLock);
    return s_cancelled;
}

bool FilterApp::pumpMessages() {
    MSG msg;
    // The window and the number range limit what is taken out, so posted messages for the dialogs
    // on this thread stay queued for their own loop. The window is tested again on each pass, and
    // once it is gone the call just returns the flag.
    while (m_ownWindow &&
           PeekMessage(&msg, m_ownWindow, kFirstSessionMessage, kLastSessionMessage, PM_REMOVE))
        DispatchMessage(&msg);
    return isCancelled();
}

void FilterApp::releaseHostWindow(HWND closing) {
    if (m_mode == kModeNone || !m_hostWindow)
        return;
    // The host is enabled and brought to the front while the closing window is still visible. If
    // that window were hidden first, the system could activate a window of some other program.
    EnableWindow(m_hostWindow, 1);
    SetForegroundWindow(m_hostWindow);
    if (closing) {
        ShowWindow(closing, SW_HIDE);
        SetParent(closing, nullptr);
    }
}

// ---- end ----

uint16_t FilterApp::endBeforeSession() {
    // Reads the command line itself, since parseCommandLine may not have run yet. A line that
    // starts no session gives success, with nothing to report.
    if (!m_commandLineSet)
        m_commandLine = processArgumentLine();
    if (!isSessionCommandLine(m_commandLine))
        return kResultSuccess;
    SessionCommandLine line;
    // The result can be written only when the line parses, because its name needs the session id.
    // The return value is cancelled in either case.
    if (parseSessionCommandLine(m_commandLine, kVersionToken, true, line) == kResultSuccess)
        writeSessionResult(line.sessionId, kResultCancelled);
    logMessage(XLogLevel::error, "", "the editor ended before its session began");
    return kResultCancelled;
}

bool FilterApp::writeResult(uint16_t result) const {
    // False means either that there is no session or that the result could not be written.
    return m_mode != kModeNone && writeSessionResult(m_sessionId, result);
}

uint16_t FilterApp::writeOutputMaskFile() {
    CSelectedRegion region;
    // The mask must have exactly the input's size, since the byte count below multiplies its
    // stride by the input height.
    if (!BuildOutputMask(region) || region.mask().width() != m_inputWidth ||
        region.mask().height() != m_inputHeight) {
        logMessage(XLogLevel::error, "", "Failed to create output mask!");
        return kResultProcessImage;
    }
    std::error_code ec;
    // Deleting a file that is not there is no error. The check that follows catches a file that
    // could not be deleted, so an old mask is not taken for the new one.
    std::filesystem::remove(m_maskFile, ec);
    if (std::filesystem::exists(m_maskFile, ec)) {
        logMessage(XLogLevel::error, "", "Failed to delete mask file!");
        return kResultUnknown;
    }
    const XImageInfo& mask = region.mask().image();
    // The rows are written as they lie in memory, padding included and without a header.
    // writeMaskTask can read them back because it creates a mask for its own input size and
    // compares the byte counts.
    const size_t bytes = size_t(mask.stride()) * size_t(m_inputHeight);
    std::FILE* file = std::fopen(m_maskFile.c_str(), "w+b");
    const bool written = file && std::fwrite(mask.pixels(), 1, bytes, file) == bytes;
    // Buffered data may reach the disk only at fclose, so a failed close counts as a failed write.
    // Setting file to null carries that into the check below.
    if (file && std::fclose(file) != 0)
        file = nullptr;
    if (!file || !written) {
        logMessage(XLogLevel::error, "", "Failed to create mask file!");
        return kResultUnknown;
    }
    return kResultSuccess;
}

uint16_t FilterApp::writeMaskTask() {
    std::error_code ec;
    // The input of this task is the file that writeOutputMaskFile leaves in the same data folder,
    // not the session's image.
    if (!std::filesystem::exists(m_maskFile, ec)) {
        logMessage(XLogLevel::error, "", "Mask file doesn't exist!");
        return kResultProcessImage;
    }
    // This task has four fixed stages instead of one per tile: started, file found, mask read, and
    // samples ready to be written.
    m_stageCount = 4;
    m_currentStage = 1;
    post(kMsgStage, 1, 4);
    progressStep();

    CSelectedRegion region;
    bool read = region.Create(0, 0, m_inputWidth, m_inputHeight, 0) && region.mask().isUsable();
    if (read) {
        const XImageInfo& mask = region.mask().image();
        const uint64_t bytes = uint64_t(mask.stride()) * uint64_t(m_inputHeight);
        const uintmax_t size = std::filesystem::file_size(m_maskFile, ec);
        // The size must match to the byte. A mask saved for an image of another size is refused
        // before anything is read into the region.
        std::FILE* file = ec || size != bytes ? nullptr : std::fopen(m_maskFile.c_str(), "r+b");
        read = file && std::fread(mask.pixels(), 1, size_t(bytes), file) == bytes;
        if (file)
            std::fclose(file);
    }
    // Deleted whether or not the read worked, so one mask file is not used by two tasks.
    std::filesystem::remove(m_maskFile, ec);
    if (!read) {
        logMessage(XLogLevel::error, "", "Invalid mask file!");
        return kResultProcessImage;
    }
    progressStep();

    ExchangeImage out;
    if (!out.open(blockName(purpose::imgOut), true, true))
        return kResultTransferHostData;
    const XImageInfo& mask = region.mask().image();
    XImageInfo host = mask;
    // With 2 bytes per sample in the output block the mask's samples go out as they are; otherwise
    // they are first converted to 8-bit grey.
    if (out.bytesPerSample() != 2) {
        host = XImage({mask.width(), mask.height()}, XPixelFormats::Grey8);
        if (host.isEmpty() || !mask.convertTo(host))
            return kResultTransferHostData;
    }
    progressStep();
    if (!writeExchangeImage(out, mask, mask, host)) {
        logMessage(XLogLevel::error, "", "Failed to convert output mask to PS format!");
        return kResultTransferHostData;
    }
    return kResultSuccess;
}

uint16_t FilterApp::renderAndWriteOutput() {
    startProgress();
    // The output block is opened only after the render has succeeded, so a failed render does not
    // touch it.
    if (!ApplyFilter(m_inputWidth, m_inputHeight) || !m_renderedImage.isUsable())
        return kResultProcessImage;
    ExchangeImage out;
    if (!out.open(blockName(purpose::imgOut), true, true) || !WriteOutputImage(out))
        return kResultTransferHostData;
    return kResultSuccess;
}

// Parameters and options are stored whether or not the user applies. The returned code is not
// written to the host here; writeResult does that.
uint16_t FilterApp::finish(bool apply) {
    if (m_record && !m_record->saveToFile(XString::fromUTF8(m_paramFile)))
        logMessage(XLogLevel::warning, "", "cannot write %s", m_paramFile.c_str());
    // Runs before the options may be reset below, so the user's choice stays in the file even when
    // the helper is absent this time.
    saveOptions();
    uint16_t result = kResultSuccess;
    if (m_mode != kModeNone) {
        if (m_startedMutex) {
            // The mutex is given up before any output is made, so the time it is held does not
            // cover the final render.
            m_startedMutex.unlock();
            m_startedMutex = XIPCMutex();
        }
        if (apply) {
            bool optionsSet = false;
            bool done = false;
            if (!m_helperPresent) {
                logMessage(XLogLevel::error, "",
                           "Helper plugin is not available, apply effect to current layer!");
                // Without the helper the options cannot be carried out. The reset also leaves
                // optionsSet false, which leads to the plain render, or to the mask task if that
                // was requested.
                m_options = FilterOptions();
            } else {
                writeOptionsOut();
                // With duplicateLayer set and an ordinary task, only the options block goes out
                // here: no pixels are rendered and the result is success. With no option set, the
                // image is rendered and written.
                optionsSet = m_options.duplicateLayer || m_options.smartFilter || m_options.outputMask;
                if (m_options.outputMask == 1 && IsOutputMaskSupported()) {
                    result = writeOutputMaskFile();
                    done = true;
                }
            }
            if (!done) {
                // A mask task on a single-channel image takes precedence over the options: it runs
                // even when some are set, unless the mask file was already handled above.
                if (m_taskType == 1 && m_inputChannels == 1)
                    result = writeMaskTask();
                else if (!optionsSet)
                    result = renderAndWriteOutput();
            }
            // A cancel that arrived after the render's last look still counts.
            pumpMessages();
            // The queue is emptied before the window goes, because messages still waiting are lost
            // with it. The last pumpMessages then just reads the flag.
            destroyOwnWindow();
        }
    }
    // A cancel overrides whatever was reached before, a failure code as well as a success.
    if (pumpMessages())
        result = kResultCancelled;
    return result;
}

} // namespace NS_PSFILTER
