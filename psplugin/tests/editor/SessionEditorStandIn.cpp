// A stand-in of the editor's side of a Photoshop session, for the plug-in's tests until the editor
// exists: started by the filter plug-in in place of Lumiderma, it reads the session's blocks, answers
// as a user would (told by environment variables the tests set), retouches with the engine as the
// command line does, and hands the result back through the blocks, the files and its result.
//
//   LUMIDERMA_STANDIN_REPORT   file to which one line per session is appended (what was read)
//   LUMIDERMA_STANDIN_ANSWER   apply (default) | cancel | wait-cancel | fail=<code> | crash | bad-header
//   LUMIDERMA_STANDIN_OPTIONS  the options the user sets in a windowed session: DupL, SmtF, OutM
//   LUMIDERMA_STANDIN_PRESET   a preset file whose parameters the user applies in a windowed session
//   LUMIDERMA_STANDIN_RETOUCH  engine (default) | invert (a quick stand-in change within the selection)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "app/exchange/PSSessionMasks.h"
#include "foundation/ipc/XIPCMutex.h"
#include "image/colour/XColorSpace.h"
#include "image/model/XPixelFormat.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/ExchangeImage.h"
#include "platform/window/WinApi.h"
#include "retouch/pipeline/PhotoRetouch.h"
#include "retouch/render/RenderCore.h"

using namespace NS_PSFILTER;

namespace {

bool g_cancelled = false;
int g_cancelMessages = 0;

std::string env(const char* name, const char* fallback = "") {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

LRESULT appWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgCancel) {
        g_cancelled = true;
        ++g_cancelMessages;
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

/// Dispatches the own window's session messages; whether the host cancelled.
bool pumpMessages(HWND own) {
    MSG msg;
    while (own && PeekMessage(&msg, own, 1025, 1028, PM_REMOVE))
        DispatchMessage(&msg);
    return g_cancelled;
}

struct Session {
    SessionCommandLine line;
    std::string dataFolder;
    LumidermaParam param;
    std::u16string documentName, layerName;
    XColorSpace hostSpace;
    int32_t width = 0, height = 0, channels = 0;
    CImageDataInfo input; // 16-bit B, G, R in the working space
    CImageDataInfo transparency;
    CSelectedRegion selection;
    bool haveSelection = false;
    FilterOptions options;
    int32_t taskType = 0;
    bool helper = false;
    HWND pluginWindow = nullptr, ownWindow = nullptr;
    XIPCMutex started;
    int32_t stage = 1, stages = 3;
    std::string report;

    XString name(const char* p) const { return sessionName(line.sessionId, p); }
    std::string dataFile(const char* file) const { return dataFolder + "/" + file; }
    void post(UINT message, WPARAM w, LPARAM l) const {
        if (pluginWindow)
            PostMessage(pluginWindow, message, w, l);
    }
};

std::u16string readText(const ExchangeObject& block) {
    std::u16string text(block.payloadSize() / 2, u'\0');
    block.readPayload(0, text.data(), text.size() * 2);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

uint16_t init(Session& s) {
    if (!s.param.loadFromFile(XString::fromUTF8(s.dataFile(kFilterParamFile))))
        s.report += " savedparam=0";
    ExchangeObject block;
    if (block.open(s.name(purpose::doc), true, false))
        s.documentName = readText(block);
    if (block.open(s.name(purpose::layer), true, false))
        s.layerName = readText(block);
    ExchangeObject profile;
    if (profile.open(s.name(purpose::colorProfile), true, false))
        s.hostSpace = XColorSpace::fromICCData(profile.payload(), profile.payloadSize());
    s.report += " profile=" + std::to_string(profile.payloadSize());
    if (s.hostSpace.isEmpty())
        s.hostSpace = XColorSpace::builtIn(0);
    ExchangeImage image;
    XImage working;
    if (!image.open(s.name(purpose::imgIn), true, false) ||
        !readExchangeImage(working, true, XColorSpace::workingSpace(), image, s.hostSpace) ||
        !s.input.setImage(working))
        return kResultTransferAppData;
    s.width = image.width();
    s.height = image.height();
    s.channels = image.channels();
    // The first pixel's samples as they lie in the block (blue, green, red for colour).
    s.report += " first=";
    for (int c = 0; c < s.channels; ++c) {
        const uint8_t* p = image.rows() + c * image.bytesPerSample();
        s.report += (c ? "," : "") + std::to_string(image.bytesPerSample() == 2 ? p[0] | p[1] << 8 : p[0]);
    }
    s.report += " size=" + std::to_string(s.width) + "x" + std::to_string(s.height) +
                " channels=" + std::to_string(s.channels) +
                " bytes=" + std::to_string(image.bytesPerSample());
    image.close();

    ExchangeMask mask;
    if (mask.open(s.name(purpose::maskTransparency), true, false) &&
        takeTransparencyMask(mask, s.width, s.height, s.transparency))
        s.report += " transparency=1";
    if (mask.open(s.name(purpose::maskSelection), true, false)) {
        s.report += " selectionblock=" + std::to_string(mask.x()) + "," + std::to_string(mask.y()) + "," +
                    std::to_string(mask.width()) + "," + std::to_string(mask.height()) + "," +
                    std::to_string(mask.stride());
        s.haveSelection = takeSelectionMask(mask, s.width, s.height, s.selection);
    }
    mask.close();
    if (block.open(s.name(purpose::paramIn), true, false)) {
        s.report += " paramin=1";
        if (!s.param.fromXmlText(
                std::string_view(reinterpret_cast<const char*>(block.payload()), block.payloadSize())))
            return kResultTransferAppData;
    }
    if (block.open(s.name(purpose::optIn), true, false) && readOptions(block, s.options))
        s.report += " optin=" + std::to_string(s.options.duplicateLayer) +
                    std::to_string(s.options.smartFilter) + std::to_string(s.options.outputMask);
    if (block.open(s.name(purpose::taskType), true, false))
        block.readPayload(0, &s.taskType, 4);
    block.close();
    s.helper = XIPCMutex::isHeld(helperMutexName(s.line.sessionId));

    const std::u16string pluginWindow(s.name(purpose::plugInWindow).view());
    s.pluginWindow = FindWindowEx(HWND_MESSAGE, nullptr, pluginWindow.c_str(), pluginWindow.c_str());
    const std::u16string own(s.name(purpose::appWindow).view());
    WNDCLASS wc;
    wc.lpfnWndProc = &appWindowProc;
    wc.lpszClassName = own.c_str();
    RegisterClass(&wc);
    s.ownWindow = CreateWindowEx(0, own.c_str(), own.c_str(), WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, 0, nullptr);
    s.started = XIPCMutex(s.name(purpose::appStarted));
    s.started.lock(-1);
    s.report += " task=" + std::to_string(s.taskType) + " helper=" + std::to_string(s.helper) +
                " pluginwindow=" + std::to_string(s.pluginWindow != nullptr) +
                " doc=" + XString(std::u16string_view(s.documentName)).toStdString() +
                " layer=" + XString(std::u16string_view(s.layerName)).toStdString();
    return kResultSuccess;
}

/// The quick stand-in change: every sample inverted where the selection (or, without one, the whole
/// image) is fully selected.
bool invertSelected(CImageDataInfo& rendered, const Session& s) {
    rendered.copyFrom(s.input);
    for (int64_t y = 0; y < s.height; ++y)
        for (int64_t x = 0; x < s.width; ++x) {
            if (s.haveSelection) {
                const __XRectI r = s.selection.rect();
                if (x < r.x || y < r.y || x >= r.x + r.width || y >= r.y + r.height)
                    continue;
                const auto* m = reinterpret_cast<const uint16_t*>(
                    s.selection.mask().image().pixelAddress(x - r.x, y - r.y));
                if (*m != 65535)
                    continue;
            }
            auto* p = reinterpret_cast<uint16_t*>(rendered.image().pixelAddress(x, y));
            for (int c = 0; c < 3; ++c)
                p[c] = uint16_t(65535 - p[c]);
        }
    return true;
}

/// The full render and the hand-back into "_img_out"; the session result.
uint16_t renderAndWrite(Session& s) {
    s.post(kMsgStage, 1, s.stages);
    CImageDataInfo rendered;
    bool ok;
    if (env("LUMIDERMA_STANDIN_RETOUCH", "engine") == "invert") {
        ok = invertSelected(rendered, s);
    } else {
        PHOTO_RETOUCH_OPTIONS run;
        // The editor's own choices: automatic values and masks as the record asks for them; the result
        // stays 16-bit in the working space for the hand-back.
        run.autoSkinColor = s.param.skinMask.auto_;
        run.autoPortraitSize = s.param.skinDetails.auto_portrait_size;
        run.bodyMask = s.param.skinMask.restrict_to_body;
        run.featureMasks = s.param.skinMask.exclude_features;
        run.selection = s.haveSelection ? &s.selection : nullptr;
        run.use16Bit = true;
        run.outputSpace = XColorSpace::workingSpace();
        run.step = [&s] {
            if (s.stage < s.stages)
                s.post(kMsgStage, ++s.stage, s.stages);
        };
        run.progress = [&s](uint64_t done, uint64_t total) { s.post(kMsgProgress, done, LPARAM(total)); };
        run.cancel = [&s] { return pumpMessages(s.ownWindow); };
        CImageDataInfo source;
        source.copyFrom(s.input);
        ok = retouchPhoto(rendered, source, XColorSpace::workingSpace(), s.param, run);
    }
    if (!ok)
        return kResultProcessImage;
    ExchangeImage out;
    if (!out.open(s.name(purpose::imgOut), true, true))
        return kResultTransferHostData;
    CImageDataInfo hostLayout;
    const __XPixelFormat format =
        out.channels() == 1 ? (out.bytesPerSample() == 2 ? XPixelFormats::Grey16 : XPixelFormats::Grey8)
                            : (out.bytesPerSample() == 2 ? XPixelFormats::BGR16 : XPixelFormats::BGR8);
    if (!hostLayout.allocate({s.width, s.height}, format, false) ||
        !convertImage(rendered.image(), XColorSpace::workingSpace(), hostLayout.image(), s.hostSpace) ||
        !writeExchangeImage(out, s.input.image(), rendered.image(), hostLayout.image()))
        return kResultTransferHostData;
    if (env("LUMIDERMA_STANDIN_ANSWER") == "bad-header") {
        const int32_t huge = 1 << 20; // a row stride far beyond the host's buffer
        out.writePayload(16, &huge, 4);
    }
    return kResultSuccess;
}

/// The output mask into "filter_mask.dat": 16-bit rows of the document's size.
uint16_t writeMaskFile(const Session& s) {
    CSelectedRegion region;
    if (!buildOutputMaskRegion(region, s.input, s.param.skinMask, s.param.skinDetails, XImageMask(),
                               RefineMasks(), {}) ||
        region.mask().width() != s.width || region.mask().height() != s.height)
        return kResultProcessImage;
    const std::string path = s.dataFile(kFilterMaskFile);
    std::remove(path.c_str());
    std::ofstream out(path, std::ios::binary);
    const XImageInfo& mask = region.mask().image();
    out.write(reinterpret_cast<const char*>(mask.pixels()), std::streamsize(mask.stride() * s.height));
    return out ? kResultSuccess : kResultUnknown;
}

/// The helper's mask task: "filter_mask.dat" into the one-channel "_img_out", every pixel.
uint16_t writeMaskTask(const Session& s) {
    const std::string path = s.dataFile(kFilterMaskFile);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return kResultProcessImage;
    XImage mask({s.width, s.height}, XPixelFormats::Grey16);
    in.read(reinterpret_cast<char*>(mask.pixels()), std::streamsize(mask.stride() * s.height));
    const bool whole = bool(in) && in.peek() == EOF;
    in.close();
    std::remove(path.c_str());
    if (!whole)
        return kResultProcessImage;
    ExchangeImage out;
    if (!out.open(s.name(purpose::imgOut), true, true))
        return kResultTransferHostData;
    XImage host({s.width, s.height},
                out.bytesPerSample() == 2 ? XPixelFormats::Grey16 : XPixelFormats::Grey8);
    if (!mask.convertTo(host) || !writeExchangeImage(out, host, host, host))
        return kResultTransferHostData;
    return kResultSuccess;
}

uint16_t finish(Session& s) {
    const std::string answer = env("LUMIDERMA_STANDIN_ANSWER", "apply");
    if (answer == "crash")
        std::abort();
    if (answer == "wait-cancel") {
        // The host's user cancels while the work goes on.
        s.post(kMsgStage, 1, s.stages);
        for (uint64_t i = 0; !pumpMessages(s.ownWindow); ++i) {
            s.post(kMsgProgress, i % 100, 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (i > 12000)
                return kResultUnknown; // nobody cancelled within a minute
        }
    }
    if (answer.rfind("fail=", 0) == 0)
        return uint16_t(std::stoi(answer.substr(5)));
    if (answer == "cancel" || g_cancelled)
        return kResultCancelled;
    if (s.line.mode == kModeInteractive) {
        const std::string set = env("LUMIDERMA_STANDIN_OPTIONS");
        s.options = {uint8_t(set.find("DupL") != std::string::npos),
                     uint8_t(set.find("SmtF") != std::string::npos),
                     uint8_t(set.find("OutM") != std::string::npos)};
        if (const std::string preset = env("LUMIDERMA_STANDIN_PRESET"); !preset.empty())
            s.param.loadFromFile(XString::fromUTF8(preset));
    }
    s.started.unlock();

    bool optionsSet = false;
    uint16_t result = kResultSuccess;
    if (!s.helper) {
        s.options = FilterOptions();
    } else {
        ExchangeObject optOut;
        if (optOut.open(s.name(purpose::optOut), true, true))
            writeOptions(optOut, s.options);
        optionsSet = s.options.duplicateLayer || s.options.smartFilter || s.options.outputMask;
        if (s.options.outputMask)
            return writeMaskFile(s);
    }
    if (s.taskType == 1 && s.channels == 1)
        result = writeMaskTask(s);
    else if (!optionsSet)
        result = renderAndWrite(s);
    if (pumpMessages(s.ownWindow))
        result = kResultCancelled;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    Session s;
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += std::string(i > 1 ? " " : "") + argv[i];
    uint16_t result = parseSessionCommandLine(line, kVersionToken, true, s.line);
    if (result == kResultSuccess && s.line.mode != kModeNone &&
        !IsWindow(reinterpret_cast<HWND>(uintptr_t(s.line.hostWindow))))
        result = kResultLaunchFailed;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    s.dataFolder = std::string(xdg ? xdg : "") + "/Lumiderma";
    s.report = "mode=" + std::to_string(s.line.mode);
    if (result == kResultSuccess && (s.line.mode == kModeInteractive || s.line.mode == kModeSilent)) {
        result = init(s);
        if (result == kResultSuccess)
            result = finish(s);
    }
    pumpMessages(s.ownWindow); // a cancel that came late is still counted
    if (!s.param.saveToFile(XString::fromUTF8(s.dataFile(kFilterParamFile))))
        s.report += " paramsaved=0";
    s.report += " cancels=" + std::to_string(g_cancelMessages) + " result=" + std::to_string(result);
    if (const std::string report = env("LUMIDERMA_STANDIN_REPORT"); !report.empty())
        std::ofstream(report, std::ios::app) << s.report << "\n";
    if (s.ownWindow)
        DestroyWindow(s.ownWindow);
    if (s.line.sessionId)
        writeSessionResult(s.line.sessionId, result);
    return sessionExitStatus(result);
}
