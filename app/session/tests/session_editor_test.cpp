// The editor's side of a Photoshop session against a stand-in of the plug-in's side in this process
// (its message window, the host window and the blocks it creates): the command line and the peer, bad
// blocks, the silent round trip with the engine, the output mask and its replay, the host's cancel, the
// options file, and the stage and tile rules.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "app/session/LumidermaFilterApp.h"
#include "image/testing/ReadPng.h"
#include "pipeline/PhotoRetouch.h"
#include "windowsystem/window/WinApi.h"

using namespace NS_PSFILTER;
namespace fs = std::filesystem;

namespace {

/// Messages the plug-in's window received: (message, wParam, lParam).
struct SessionTestMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<SessionTestMessage> g_sessionTestMessages;

LRESULT sessionTestPluginProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgStage || message == kMsgProgress) {
        g_sessionTestMessages.push_back({message, wParam, lParam});
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

uint32_t windowNumber(HWND hwnd) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
}

/// The portrait as host rows: 8-bit R, G, B.
std::vector<uint8_t> portraitRows(int32_t& width, int32_t& height) {
    const XImage rgb = image_testing::readPNG(LUMIDERMA_TEST_DATA "/astronaut.png");
    width = int32_t(rgb.width());
    height = int32_t(rgb.height());
    std::vector<uint8_t> rows(size_t(width) * height * 3);
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(rgb.pixelAddress(0, y), size_t(width) * 3, rows.data() + size_t(y) * width * 3);
    return rows;
}

/// The plug-in's side of a session, played in this process: the session id is this process's, the host
/// window and the plug-in's message window are windows of it, and the blocks are made here.
class PluginSide : public ::testing::Test {
protected:
    uint32_t id = uint32_t(::getpid());
    HWND host = nullptr;
    HWND pluginWindow = nullptr;
    std::string dataFolder;
    std::vector<uint8_t> hostRows; ///< the layer as the host holds it (R, G, B or grey)
    int32_t width = 0, height = 0, channels = 3, bytes = 1;
    ExchangeImage imgIn, imgOut;
    ExchangeObject paramIn, optIn, optOut, taskType;
    XIPCMutex helper;
    LumidermaParam param;

    void SetUp() override {
        g_sessionTestMessages.clear();
        std::string pattern = (fs::temp_directory_path() / "lmsession-XXXXXX").string();
        dataFolder = ::mkdtemp(pattern.data());
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = &DefWindowProc;
            wc.lpszClassName = u"LumidermaSessionTestHost";
            return RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        host = CreateWindowEx(0, u"LumidermaSessionTestHost", u"Host", WS_POPUP, 0, 0, 64, 48, nullptr, 0,
                              nullptr);
        const std::u16string name(sessionName(id, purpose::plugInWindow).view());
        WNDCLASS wc;
        wc.lpfnWndProc = &sessionTestPluginProc;
        wc.lpszClassName = name.c_str();
        RegisterClass(&wc);
        pluginWindow =
            CreateWindowEx(0, name.c_str(), name.c_str(), WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, 0, nullptr);
        ASSERT_TRUE(host && pluginWindow);
    }

    void TearDown() override {
        DestroyWindow(pluginWindow);
        DestroyWindow(host);
        drain();
        std::error_code ec;
        fs::remove_all(dataFolder, ec);
    }

    /// The session word the plug-in starts the editor with.
    std::string line(const char* mode, uint32_t session = 0, HWND window = nullptr) const {
        return makeSessionArguments("/opt/lumiderma/Lumiderma", mode, session ? session : id,
                                    windowNumber(window ? window : host))[1];
    }

    /// A flat layer of one colour (host order), or the portrait.
    void flatLayer(int32_t w, int32_t h, std::vector<uint16_t> planes, int32_t sampleBytes = 1) {
        width = w;
        height = h;
        channels = int32_t(planes.size());
        bytes = sampleBytes;
        hostRows.assign(size_t(w) * h * channels * bytes, 0);
        for (size_t i = 0; i < size_t(w) * h; ++i)
            for (int32_t c = 0; c < channels; ++c) {
                uint8_t* p = hostRows.data() + (i * channels + c) * bytes;
                p[0] = uint8_t(planes[c]);
                if (bytes == 2)
                    p[1] = uint8_t(planes[c] >> 8);
            }
    }
    void portraitLayer() {
        hostRows = portraitRows(width, height);
        channels = 3;
        bytes = 1;
    }

    /// The blocks the plug-in makes before it starts the editor: "_img_in" (blue first), the parameters
    /// and options when given, "_opt_out" in an interactive session, and "_img_out" with the host's pixels.
    void makeBlocks(bool interactive, const LumidermaParam* parameters, FilterOptions options = {},
                    int32_t task = 0) {
        const int32_t rowBytes = width * channels * bytes;
        ASSERT_TRUE(imgIn.createImage(sessionName(id, purpose::imgIn), width, height, channels, bytes,
                                      rowBytes, hostRows.data()));
        swapRedBlue(imgIn);
        if (parameters) {
            const std::string text = parameters->toXmlText();
            ASSERT_TRUE(paramIn.create(sessionName(id, purpose::paramIn), text.size() + 1, false, true));
            paramIn.writePayload(0, text.c_str(), text.size() + 1);
            ASSERT_TRUE(optIn.create(sessionName(id, purpose::optIn), 3, false, true));
            writeOptions(optIn, options);
            if (!interactive) {
                ASSERT_TRUE(taskType.create(sessionName(id, purpose::taskType), 4, false, true));
                taskType.writePayload(0, &task, 4);
            }
        }
        if (interactive) {
            ASSERT_TRUE(optOut.create(sessionName(id, purpose::optOut), 3, true, true));
            writeOptions(optOut, options);
        }
        ASSERT_TRUE(imgOut.createImage(sessionName(id, purpose::imgOut), width, height, channels, bytes,
                                       rowBytes, hostRows.data()));
    }

    /// The output block's rows now.
    std::vector<uint8_t> outputRows() const {
        return std::vector<uint8_t>(imgOut.rows(), imgOut.rows() + size_t(height) * imgOut.rowBytes());
    }

    static void drain() { PumpWaitingMessages(); }

    /// Starts the editor's side with that session word.
    std::unique_ptr<CLumidermaFilterApp> editor(const std::string& word, uint16_t& started) {
        auto app = std::make_unique<CLumidermaFilterApp>();
        app->setCommandLine(word);
        started = app->init(kVersionToken, dataFolder, &param);
        return app;
    }
};

int64_t changedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t pixelBytes) {
    int64_t changed = 0;
    for (size_t i = 0; i + pixelBytes <= a.size() && i + pixelBytes <= b.size(); i += pixelBytes)
        changed += !std::equal(a.begin() + i, a.begin() + i + pixelBytes, b.begin() + i);
    return changed;
}

} // namespace

// The command line and the peer: every malformed line, another version, and a host that is not the
// process the session names end the start with their codes and open nothing.
TEST_F(PluginSide, CommandLinesAndPeersAreChecked) {
    HWND gone =
        CreateWindowEx(0, u"LumidermaSessionTestHost", u"", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr);
    DestroyWindow(gone);
    const std::string own = line("pn");
    const std::string idText = own.substr(own.find('|', 3) + 1, 8);
    struct Case {
        const char* what;
        std::string word;
        uint16_t code;
        int32_t mode;
    } cases[] = {
        {"no session", "photo.jpg", kResultSuccess, kModeNone},
        // Only the exact word the plug-in writes is a session's; other lines name files.
        {"a file name holding bars", "my|photo|0000abcd|1.jpg", kResultSuccess, kModeNone},
        {"a session word among files", "a.jpg " + line("pn"), kResultSuccess, kModeNone},
        {"about", line("pa"), kResultSuccess, kModeAbout},
        {"unknown mode", "px|5.8|" + idText + "|1", kResultLaunchFailed, kModeNone},
        {"other version", "pn|5.7|" + idText + "|1", kResultVersionMismatch, kModeNone},
        {"no window part: a file name", "pn|5.8|" + idText, kResultSuccess, kModeNone},
        {"id not ending at the bar: a file name", "pn|5.8|" + idText + "z|1", kResultSuccess, kModeNone},
        {"window 0", "pn|5.8|" + idText + "|0", kResultLaunchFailed, kModeNone},
        {"destroyed window", line("pn", 0, gone), kResultLaunchFailed, kModeNone},
        // The host window lives, but the session names another process: not our peer.
        {"another process's session", line("pn", uint32_t(::getppid())), kResultLaunchFailed, kModeNone},
        // A good line, but the plug-in made no input block.
        {"no input block", line("pn"), kResultTransferAppData, kModeInteractive},
    };
    for (const Case& c : cases) {
        uint16_t started = 0;
        auto app = editor(c.word, started);
        EXPECT_EQ(started, c.code) << c.what;
        EXPECT_EQ(app->mode(), c.mode) << c.what;
        EXPECT_EQ(app->ownMessageWindow(), nullptr) << c.what;
        EXPECT_FALSE(XIPCMutex::isHeld(sessionName(id, purpose::appStarted))) << c.what;
    }
}

// A plug-in's start that ends before its session begins (another editor running, a failed check)
// must not read as success: the result block and the exit status say cancelled. Other starts end with 0.
TEST_F(PluginSide, AStartEndingBeforeItsSessionEndsCancelled) {
    ExchangeObject result;
    ASSERT_TRUE(createResultBlock(result, id));
    uint16_t written = 0;
    EXPECT_FALSE(readResult(result, written)) << "nothing written yet";
    CLumidermaFilterApp plugInStart;
    plugInStart.setCommandLine(line("pn"));
    EXPECT_EQ(plugInStart.endBeforeSession(), kResultCancelled);
    ASSERT_TRUE(readResult(result, written));
    EXPECT_EQ(written, kResultCancelled);
    EXPECT_EQ(resultFromExit(true, sessionExitStatus(kResultCancelled)), kResultCancelled);
    for (const char* other : {"photo.jpg", "my|photo.jpg", ""}) {
        CLumidermaFilterApp normal;
        normal.setCommandLine(other);
        EXPECT_EQ(normal.endBeforeSession(), kResultSuccess) << other;
    }
}

// The plug-in looks at the started mutex every millisecond while the editor starts, holding it for a
// moment each time; a look that lasts (the host descheduled under load) still finds the editor
// holding it once the look is over.
TEST_F(PluginSide, TheStartedMutexIsTakenWhileThePluginLooksAtIt) {
    flatLayer(16, 12, {10, 100, 200});
    makeBlocks(false, nullptr);
    XIPCMutex look(sessionName(id, purpose::appStarted));
    ASSERT_TRUE(look.tryLock());
    // The look ends a little after the editor made its window, the step before it takes the mutex.
    const std::u16string editorWindow(sessionName(id, purpose::appWindow).view());
    std::thread lookEnds([&look, &editorWindow] {
        for (int i = 0;
             i < 5000 && !FindWindowEx(HWND_MESSAGE, nullptr, editorWindow.c_str(), editorWindow.c_str());
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        look.unlock();
    });
    uint16_t started = 0;
    auto app = editor(line("ps"), started);
    lookEnds.join();
    ASSERT_EQ(started, kResultSuccess);
    EXPECT_TRUE(XIPCMutex::isHeld(sessionName(id, purpose::appStarted)));
    app->finish(false);
    EXPECT_FALSE(XIPCMutex::isHeld(sessionName(id, purpose::appStarted)));
}

// Blocks that do not read end the start with 106; the host's output block and the user's saved
// parameters come out of it as they were.
TEST_F(PluginSide, BadBlocksLoseNothing) {
    LumidermaParam saved;
    saved.skinDetails.smooth_amount = 37;
    ASSERT_TRUE(saved.saveToFile(XString::fromUTF8(dataFolder + "/filter_param.xml")));
    const std::string savedText = saved.toXmlText();

    // An image block whose payload does not match its rows.
    flatLayer(8, 6, {10, 100, 200});
    {
        ExchangeObject bad;
        ASSERT_TRUE(bad.create(sessionName(id, purpose::imgIn), 20 + 6 * 24 - 1, true, true));
        const int32_t header[5] = {8, 6, 3, 1, 24};
        bad.writePayload(0, header, sizeof header);
        ASSERT_TRUE(imgOut.createImage(sessionName(id, purpose::imgOut), 8, 6, 3, 1, 24, hostRows.data()));
        uint16_t started = 0;
        auto app = editor(line("ps"), started);
        EXPECT_EQ(started, kResultTransferAppData);
        EXPECT_EQ(app->finish(false), kResultSuccess);
        EXPECT_EQ(outputRows(), hostRows);
        imgOut.close();
    }

    // A parameter block that is no parameter document (a record half read from it is not kept).
    LumidermaParam hostile;
    hostile.skinDetails.smooth_amount = 90;
    std::string text = hostile.toXmlText();
    const size_t hue = text.find("<hue>0</hue>");
    ASSERT_NE(hue, std::string::npos);
    text.replace(hue, 12, "<hue>not a number</hue>"); // after the details section it would have changed
    makeBlocks(false, nullptr);
    ASSERT_TRUE(paramIn.create(sessionName(id, purpose::paramIn), text.size() + 1, false, true));
    paramIn.writePayload(0, text.c_str(), text.size() + 1);
    uint16_t started = 0;
    auto app = editor(line("ps"), started);
    EXPECT_EQ(started, kResultTransferAppData);
    EXPECT_EQ(param.skinDetails.smooth_amount, 37);
    EXPECT_EQ(app->finish(false), kResultSuccess);
    EXPECT_EQ(outputRows(), hostRows);
    LumidermaParam after;
    ASSERT_TRUE(after.loadFromFile(XString::fromUTF8(dataFolder + "/filter_param.xml")));
    EXPECT_EQ(after.toXmlText(), savedText);
}

// The silent re-apply of recorded parameters retouches the portrait with the engine: the changed pixels
// come back in the host's order, progress reaches the plug-in's window, and the parameters are kept.
TEST_F(PluginSide, SilentSessionRetouchesTheLayer) {
    portraitLayer();
    LumidermaParam recorded;
    ASSERT_TRUE(recorded.loadFromFile(XString::fromUTF8(LUMIDERMA_TEST_DATA "/all_on.lmpreset")));
    makeBlocks(false, &recorded);
    uint16_t started = 0;
    auto app = editor(line("ps"), started);
    ASSERT_EQ(started, kResultSuccess);
    EXPECT_EQ(app->mode(), kModeSilent);
    EXPECT_TRUE(XIPCMutex::isHeld(sessionName(id, purpose::appStarted)));
    EXPECT_EQ(app->pluginMessageWindow(), pluginWindow);
    EXPECT_EQ(param.skinDetails.smooth_amount, recorded.skinDetails.smooth_amount);
    EXPECT_EQ(app->finish(true), kResultSuccess);
    EXPECT_FALSE(XIPCMutex::isHeld(sessionName(id, purpose::appStarted)));

    const std::vector<uint8_t> out = outputRows();
    const int64_t changed = changedPixels(hostRows, out, 3);
    std::printf("silent session: %lld of %d pixels changed\n", (long long)changed, width * height);
    EXPECT_GT(changed, width * height / 50);
    // Host order: the changed pixels moved a little; a red-blue swap would move the skin's far.
    double moved = 0;
    for (size_t i = 0; i < out.size(); i += 3)
        for (size_t c = 0; c < 3; ++c)
            moved += std::abs(int(out[i + c]) - int(hostRows[i + c]));
    EXPECT_LT(moved / double(3 * std::max<int64_t>(changed, 1)), 20.0);

    drain();
    ASSERT_FALSE(g_sessionTestMessages.empty());
    const SessionTestMessage& first = g_sessionTestMessages.front();
    EXPECT_EQ(first.message, kMsgStage);
    EXPECT_EQ(first.wParam, 1u);
    EXPECT_EQ(first.lParam,
              std::max(1, countRenderStages(param)) + 2); // prediction and analysis, then the render's
    EXPECT_EQ(app->currentStage(), app->stageCount());
    for (const SessionTestMessage& m : g_sessionTestMessages)
        EXPECT_LE(m.wParam, WPARAM(m.lParam)) << m.message; // stage within the stages, done within all
    EXPECT_TRUE(fs::exists(dataFolder + "/filter_param.xml"));
    EXPECT_FALSE(fs::exists(dataFolder + "/filter_options.xml")); // every option off
}

// With the helper present, an applied session with the output-mask option writes the mask file and
// the options for the host instead of the image; the helper's replay (one-channel layer, task type 1)
// hands the mask back as that layer's pixels and removes the file.
TEST_F(PluginSide, OutputMaskAndItsReplay) {
    helper = XIPCMutex(helperMutexName(id));
    ASSERT_TRUE(helper.lock(0));
    portraitLayer();
    const std::vector<uint8_t> portrait = hostRows;
    makeBlocks(true, nullptr);
    {
        uint16_t started = 0;
        auto app = editor(line("pn"), started);
        ASSERT_EQ(started, kResultSuccess);
        EXPECT_TRUE(app->isHelperPresent());
        app->options() = {0, 0, 1}; // the user's choice in the editor
        EXPECT_EQ(app->finish(true), kResultSuccess);
    }
    FilterOptions back;
    ASSERT_TRUE(readOptions(optOut, back));
    EXPECT_EQ(back, (FilterOptions{0, 0, 1}));
    EXPECT_EQ(outputRows(), hostRows); // the image goes back through the helper's replay
    const std::string maskFile = dataFolder + "/filter_mask.dat";
    ASSERT_TRUE(fs::exists(maskFile));
    const XImage model({width, height}, XPixelFormats::Grey16);
    EXPECT_EQ(fs::file_size(maskFile), uint64_t(model.stride()) * uint64_t(height));
    EXPECT_TRUE(fs::exists(dataFolder + "/filter_options.xml"));

    // The replay: the helper hands a one-channel 8-bit layer (the new mask) and task type 1.
    imgIn.close();
    imgOut.close();
    optOut.close();
    flatLayer(width, height, {0});
    makeBlocks(false, &param, {}, 1);
    {
        uint16_t started = 0;
        auto app = editor(line("ps"), started);
        ASSERT_EQ(started, kResultSuccess);
        EXPECT_EQ(app->taskType(), 1);
        EXPECT_EQ(app->finish(true), kResultSuccess);
    }
    EXPECT_FALSE(fs::exists(maskFile));
    const std::vector<uint8_t> mask = outputRows();
    int64_t covered = 0;
    for (uint8_t v : mask)
        covered += v > 128;
    std::printf("output mask: %lld of %d pixels skin\n", (long long)covered, width * height);
    EXPECT_GT(covered, 0);
    EXPECT_LT(covered, int64_t(width) * height);

    // A replay without the mask file fails with 108 and leaves the layer.
    imgIn.close();
    imgOut.close();
    paramIn.close();
    optIn.close();
    taskType.close();
    makeBlocks(false, &param, {}, 1);
    uint16_t started = 0;
    auto app = editor(line("ps"), started);
    ASSERT_EQ(started, kResultSuccess);
    EXPECT_EQ(app->finish(true), kResultProcessImage);
    EXPECT_EQ(outputRows(), hostRows);
}

// The host's cancel (message 1028 to the editor's window) ends the session cancelled, also after a
// render completed, and the layer stays as it was.
TEST_F(PluginSide, HostCancelEndsTheSessionCancelled) {
    flatLayer(40, 30, {200, 150, 120});
    LumidermaParam smooth;
    smooth.skinDetails.smooth_amount = 80;
    makeBlocks(false, &smooth);
    uint16_t started = 0;
    auto app = editor(line("ps"), started);
    ASSERT_EQ(started, kResultSuccess);
    ASSERT_TRUE(app->ownMessageWindow());
    EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr,
                           std::u16string(sessionName(id, purpose::appWindow).view()).c_str(), nullptr),
              app->ownMessageWindow());
    EXPECT_FALSE(app->pumpMessages());
    PostMessage(app->ownMessageWindow(), kMsgCancel, 0, 0);
    EXPECT_EQ(app->finish(true), kResultCancelled);
    EXPECT_EQ(outputRows(), hostRows);
    EXPECT_TRUE(CLumidermaFilterApp::isCancelled());
}

// The options the user chose are kept for the next session; with all three off the file is removed.
TEST_F(PluginSide, OptionsFileFollowsTheChoice) {
    flatLayer(8, 6, {10, 100, 200});
    makeBlocks(true, nullptr);
    {
        uint16_t started = 0;
        auto app = editor(line("pn"), started);
        ASSERT_EQ(started, kResultSuccess);
        app->options() = {0, 1, 0};
        EXPECT_EQ(app->finish(false), kResultSuccess);
    }
    ASSERT_TRUE(fs::exists(dataFolder + "/filter_options.xml"));
    {
        uint16_t started = 0;
        auto app = editor(line("pn"), started);
        ASSERT_EQ(started, kResultSuccess);
        EXPECT_EQ(app->options(), (FilterOptions{0, 1, 0}));
        app->options() = {};
        EXPECT_EQ(app->finish(false), kResultSuccess);
    }
    EXPECT_FALSE(fs::exists(dataFolder + "/filter_options.xml"));
}

TEST(SessionRules, RenderStagesAndTileEdge) {
    struct Case {
        const char* what;
        std::function<void(LumidermaParam&)> set;
        int32_t stages;
    } cases[] = {
        {"defaults: smoothing off, no tone", [](LumidermaParam&) {}, 1},
        {"every section off",
         [](LumidermaParam& p) {
             p.sectionFlags = 0;
             p.skinDetails.smooth_amount = 50;
         },
         1},
        {"smoothing", [](LumidermaParam& p) { p.skinDetails.smooth_amount = 50; }, 1},
        {"eye bags and smoothing",
         [](LumidermaParam& p) {
             p.skinImperfect.eyebags = 20;
             p.skinDetails.smooth_amount = 50;
         },
         2},
        {"red and yellow without its amount", [](LumidermaParam& p) { p.skinImperfect.redness = 80; }, 1},
        {"all three",
         [](LumidermaParam& p) {
             p.skinImperfect.eyebags = 20;
             p.skinImperfect.amountRY = 40;
             p.skinTone.hue = 5;
         },
         3},
        {"tone off",
         [](LumidermaParam& p) {
             p.sectionFlags = LumidermaParam::kAllSections & ~LumidermaParam::kSkinTone;
             p.skinTone.hue = 5;
         },
         1},
    };
    for (const Case& c : cases) {
        LumidermaParam p;
        c.set(p);
        EXPECT_EQ(std::max(1, countRenderStages(p)), c.stages) << c.what;
    }
    EXPECT_EQ(FilterApp::tileEdgeFor(0, 12, 6), 512);
    EXPECT_EQ(FilterApp::tileEdgeFor(1e6, 12, 6), 512);
    // 16 GiB free, 13 working copies of 6-byte pixels in half of it.
    EXPECT_EQ(FilterApp::tileEdgeFor(double(1ull << 34), 12, 6), 10494);
}
