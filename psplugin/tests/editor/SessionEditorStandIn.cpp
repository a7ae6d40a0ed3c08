// The editor's session side as the plug-in's tests start it in place of Lumiderma: the editor's own
// session object and product operations (reading the command line and the blocks, progress, the host's
// cancel, the render, the output mask and the hand-back), with a stand-in only for what the user does
// in the editor's window, told by environment variables the tests set. It appends one line per session
// to a report (what the blocks carried and how the session ended).
//
//   LUMIDERMA_STANDIN_REPORT   file to which the line is appended
//   LUMIDERMA_STANDIN_ANSWER   apply (default) | cancel | wait-cancel | fail=<code> | crash | bad-header
//   LUMIDERMA_STANDIN_OPTIONS  the options the user sets in a windowed session: DupL, SmtF, OutM
//   LUMIDERMA_STANDIN_PRESET   a preset file whose parameters the user applies in a windowed session
//   LUMIDERMA_STANDIN_RETOUCH  engine (default) | invert (a quick stand-in change within the selection)

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/session/LumidermaFilterApp.h"
#include "retouch/cache/RefineMaskCache.h"
#include "windowsystem/window/WinApi.h"

using namespace NS_PSFILTER;

namespace {

std::string standInEnv(const char* name, const char* fallback = "") {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

class StandInEditor : public CLumidermaFilterApp {
public:
    std::string taken;    ///< what the input image block carried
    std::string observed; ///< what the other blocks carried
    bool invert = standInEnv("LUMIDERMA_STANDIN_RETOUCH", "engine") == "invert";

    /// What the plug-in put into the blocks besides the image, looked at before the session takes them.
    void observeBlocks(uint32_t id) {
        ExchangeMask mask;
        if (mask.open(sessionName(id, purpose::maskSelection), true, false))
            observed += " selectionblock=" + std::to_string(mask.x()) + "," + std::to_string(mask.y()) + "," +
                        std::to_string(mask.width()) + "," + std::to_string(mask.height()) + "," +
                        std::to_string(mask.stride());
        ExchangeObject block;
        if (block.open(sessionName(id, purpose::paramIn), true, false))
            observed += " paramin=1";
        FilterOptions in;
        if (block.open(sessionName(id, purpose::optIn), true, false) && readOptions(block, in))
            observed += " optin=" + std::to_string(in.duplicateLayer) + std::to_string(in.smartFilter) +
                        std::to_string(in.outputMask);
    }

    bool TakeInputImage(const ExchangeImage& block, uint32_t profileSize, const uint8_t* profile) override {
        taken += " profile=" + std::to_string(profileSize) + " first=";
        // The first pixel's samples as they lie in the block (blue, green, red for colour).
        for (int c = 0; c < block.channels(); ++c) {
            const uint8_t* p = block.rows() + c * block.bytesPerSample();
            taken += (c ? "," : "") + std::to_string(block.bytesPerSample() == 2 ? p[0] | p[1] << 8 : p[0]);
        }
        taken += " size=" + std::to_string(block.width()) + "x" + std::to_string(block.height()) +
                 " channels=" + std::to_string(block.channels()) +
                 " bytes=" + std::to_string(block.bytesPerSample());
        return CLumidermaFilterApp::TakeInputImage(block, profileSize, profile);
    }

    bool ApplyFilter(int32_t width, int32_t height) override {
        return invert ? invertSelected() : CLumidermaFilterApp::ApplyFilter(width, height);
    }

private:
    /// The quick stand-in change: every sample inverted where the selection (or, without one, the whole
    /// image) is fully selected.
    bool invertSelected() {
        CImageDataInfo& rendered = renderedImage();
        rendered.copyFrom(inputImage());
        const CSelectedRegion& selection = selectionRegion();
        const bool selected = selection.mask().hasImage();
        const __XRectI r = selection.rect();
        for (int64_t y = 0; y < rendered.height(); ++y)
            for (int64_t x = 0; x < rendered.width(); ++x) {
                if (selected) {
                    if (x < r.x || y < r.y || x >= r.x + r.width || y >= r.y + r.height)
                        continue;
                    const auto* m = reinterpret_cast<const uint16_t*>(
                        selection.mask().image().pixelAddress(x - r.x, y - r.y));
                    if (*m != 65535)
                        continue;
                }
                auto* p = reinterpret_cast<uint16_t*>(rendered.image().pixelAddress(x, y));
                for (int c = 0; c < 3; ++c)
                    p[c] = uint16_t(65535 - p[c]);
            }
        return true;
    }
};

} // namespace

int main(int argc, char** argv) {
    StandInEditor app;
    LumidermaParam param;
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += std::string(i > 1 ? " " : "") + argv[i];
    app.setCommandLine(line);
    SessionCommandLine parsed;
    if (parseSessionCommandLine(line, kVersionToken, true, parsed) == kResultSuccess &&
        (parsed.mode == kModeInteractive || parsed.mode == kModeSilent))
        app.observeBlocks(parsed.sessionId);

    // The application's exit code starts as a cancel; the session's start may end it at once.
    uint16_t exitCode = kResultCancelled;
    const uint16_t started = app.init(kVersionToken, lumidermaDataFolder(), &param);
    if (started != kResultSuccess)
        exitCode = started;
    const std::string answer = standInEnv("LUMIDERMA_STANDIN_ANSWER", "apply");
    if (started == kResultSuccess && (app.mode() == kModeInteractive || app.mode() == kModeSilent)) {
        if (answer == "crash")
            std::abort();
        if (app.mode() == kModeSilent) {
            exitCode = kResultSuccess;
            app.LoadCachedRefineMasks(refineMaskPoolFolder(lumidermaDataFolder()));
        }
        if (answer == "wait-cancel") {
            // The host's user cancels while the work goes on.
            app.startProgress();
            for (uint64_t i = 0; !app.pumpMessages() && i <= 12000; ++i) {
                app.postProgress(i % 100, 100);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!app.pumpMessages())
                exitCode = kResultUnknown; // nobody cancelled within a minute
        } else if (answer.rfind("fail=", 0) == 0) {
            exitCode = uint16_t(std::stoi(answer.substr(5)));
        } else if (answer != "cancel" && app.mode() == kModeInteractive) {
            // The user sets the options, applies a preset and confirms (the OK command).
            const std::string set = standInEnv("LUMIDERMA_STANDIN_OPTIONS");
            app.options() = {uint8_t(set.find("DupL") != std::string::npos),
                             uint8_t(set.find("SmtF") != std::string::npos),
                             uint8_t(set.find("OutM") != std::string::npos)};
            if (const std::string preset = standInEnv("LUMIDERMA_STANDIN_PRESET"); !preset.empty())
                param.loadFromFile(XString::fromUTF8(preset));
            exitCode = kResultSuccess;
            app.startProgress();
        }
    }
    std::string report = "mode=" + std::to_string(app.mode()) + app.taken;
    if (app.mode() != kModeNone)
        report += (app.transparencyMask().hasImage() ? " transparency=1" : "") + app.observed +
                  " task=" + std::to_string(app.taskType()) +
                  " helper=" + std::to_string(app.isHelperPresent()) +
                  " pluginwindow=" + std::to_string(app.pluginMessageWindow() != nullptr) +
                  " doc=" + XString(std::u16string_view(app.documentName())).toStdString() +
                  " layer=" + XString(std::u16string_view(app.layerName())).toStdString();

    // The application's stop step.
    const uint16_t finished = app.finish(exitCode == kResultSuccess);
    if (exitCode == kResultSuccess)
        exitCode = finished;
    if (exitCode == kResultSuccess && answer == "bad-header" && app.mode() != kModeNone) {
        ExchangeObject out;
        const int32_t huge = 1 << 20; // a row stride far beyond the host's buffer
        if (out.open(sessionName(app.sessionId(), purpose::imgOut), true, true))
            out.writePayload(16, &huge, 4);
    }
    report += " cancels=" + std::to_string(int(StandInEditor::isCancelled())) +
              " result=" + std::to_string(exitCode);
    if (const std::string file = standInEnv("LUMIDERMA_STANDIN_REPORT"); !file.empty())
        std::ofstream(file, std::ios::app) << report << "\n";
    app.writeResult(exitCode);
    return sessionExitStatus(exitCode);
}
