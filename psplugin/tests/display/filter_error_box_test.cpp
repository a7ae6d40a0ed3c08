// The filter's error box on a real X display (Xvfb): a host call whose plug-in finds no editor shows
// the message box with the product's caption, the error icon and the installation text; xdotool answers
// it with Return and the call ends with the installation code. The plug-in's connection to the display
// and the threads of the box end with it and the host keeps its own X error handler, call after call.
// Without a display the same call ends with the log line alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controls/window/MessageBox.h"
#include "foundation/text/XDictionary.h"
#include "platform/process/ChildProcess.h"
#include "plugin_test_support.h"
#include "windowsystem/mfc/AfxDialog.h"
#include "windowsystem/window/Presenter.h"
#include "x_probe.h"

namespace {

using pshost::FilterRun;
namespace fs = std::filesystem;

constexpr const char16_t* kInstallText = u"The plug-in & program is not properly installed!";
constexpr int kFindSeconds = 180;

/// Entries of a folder of /proc (threads, open files).
size_t entriesOf(const char* folder) {
    size_t n = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(dir);
    }
    return n;
}

/// A window's pixels (0xRRGGBB) with the places of the box's icon and text, window coordinates.
struct BoxPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    RECT icon{}, text{};
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

/// The box as the plug-in draws it: the same message box drawn by this process's own window layer,
/// off screen.
BoxPicture expectedBox() {
    localization::dictionary::shared().loadBytes("\"IDS_OK\"=\"OK\";\n");
    BoxPicture p;
    AfxSetDialogAutoAnswer([&p](CDialog& d) -> std::optional<int> {
        auto& box = dynamic_cast<PECTRL::CMessageBox&>(d);
        PumpWaitingMessages();
        UpdateWindow(box.m_hWnd);
        const WindowSurface s = GetWindowPresenter()->surface(box.m_hWnd);
        RECT window{};
        GetWindowRect(box.m_hWnd, &window);
        POINT client{0, 0};
        ClientToScreen(box.m_hWnd, &client);
        p.width = s.width;
        p.height = s.height;
        for (int y = 0; y < s.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(s.pixels + size_t(y) * size_t(s.stride));
            for (int x = 0; x < s.width; ++x)
                p.pixels.push_back(row[x] & 0xFFFFFF);
        }
        p.icon = box.IconRect();
        p.text = box.TextRect();
        OffsetRect(&p.icon, client.x - window.left, client.y - window.top);
        OffsetRect(&p.text, client.x - window.left, client.y - window.top);
        return IDOK;
    });
    PECTRL::CMessageBox box;
    box.SetText(kInstallText, u"Lumiderma");
    box.DoModal(MB_OK | MB_ICONERROR);
    AfxSetDialogAutoAnswer({});
    return p;
}

/// Pixels of the icon and the text that differ from the expected picture (all of them when the sizes
/// differ).
size_t differences(const xprobe::WindowPixels& seen, const BoxPicture& expected) {
    if (seen.width != expected.width || seen.height != expected.height)
        return size_t(expected.width) * size_t(expected.height);
    size_t n = 0;
    for (const RECT& r : {expected.icon, expected.text})
        for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(expected.height, r.bottom); ++y)
            for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(expected.width, r.right); ++x) {
                const uint32_t a = seen.pixels[size_t(y) * size_t(seen.width) + size_t(x)],
                               b = expected.at(x, y);
                for (int shift : {0, 8, 16})
                    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24) {
                        ++n;
                        break;
                    }
            }
    return n;
}

/// What the answerer saw of the box.
struct SeenBox {
    bool found = false;
    std::string title;
    size_t differences = 0;
    bool answered = false;
    bool gone = false;
};

/// Looks for this process's box on the display, reads it, answers it with Return and waits until it
/// has gone, on a thread of its own while the host's call waits for the box. Its connection opens
/// before the call, so that a display that turns it away fails the test instead of leaving the box
/// unanswered.
class BoxAnswerer {
public:
    explicit BoxAnswerer(const BoxPicture& expected) : _expected(expected) {
        _x.emplace();
        if (_x->isOpen())
            _thread = std::thread([this] { run(); });
    }
    bool ready() const { return _x && _x->isOpen(); }
    /// What it saw; its connection is closed by then.
    SeenBox finish() {
        if (_thread.joinable())
            _thread.join();
        _x.reset();
        return _seen;
    }

private:
    /// One xdotool command; tried again a few times, as its own connection to a busy display may be
    /// turned away.
    static bool xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        for (int attempt = 0; attempt < 5; ++attempt) {
            childprocess::StartOptions o;
            o.arguments = arguments;
            o.searchPath = true;
            const pid_t pid = childprocess::start(o);
            int status = 0;
            if (pid != 0 && childprocess::waitFor(pid, 60000, &status) && status == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    static std::chrono::steady_clock::time_point after(int seconds) {
        return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    }

    void run() {
        const long pid = long(::getpid());
        unsigned long box = 0;
        // Found once it shows and its icon and text are drawn (the box paints after it is mapped).
        for (auto end = after(kFindSeconds); std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
            box = _x->shownWindowOf(pid);
            if (!box)
                continue;
            _seen.found = true;
            _seen.differences = differences(_x->pixels(box), _expected);
            if (_seen.differences == 0)
                break;
        }
        if (box) {
            _seen.title = _x->title(box);
            _seen.answered =
                xdotool({"windowfocus", "--sync", std::to_string(box)}) && xdotool({"key", "Return"});
        } else {
            xdotool({"key", "Return"}); // a box that never showed may still hold the call
        }
        for (auto end = after(kFindSeconds); std::chrono::steady_clock::now() < end && !_seen.gone;
             std::this_thread::sleep_for(std::chrono::milliseconds(200)))
            _seen.gone = _x->shownWindowOf(pid) == 0;
    }

    const BoxPicture& _expected;
    std::optional<xprobe::Connection> _x;
    SeenBox _seen;
    std::thread _thread;
};

class FilterErrorBox : public pstest::PluginFixture {};

} // namespace

TEST_F(FilterErrorBox, ShowsTheErrorOnTheDisplayAndEndsWithTheCodeOnceAnswered) {
    if (display.empty())
        GTEST_SKIP() << "no X display";
    host->document = pstest::flatDocument(8, 8, false, 8, {1, 2, 3});
    const BoxPicture expected = expectedBox();
    ASSERT_GT(expected.width, 0);

    // A run that passes start-up and fails in its Start leaves the plug-in's window layer up, as any
    // run does (its message window serves the other processes of the user from a thread of its own).
    FilterRun hostile;
    hostile.tweak = [](FilterRecord& r) {
        r.depth = 32;
        r.imageMode = pi::plugInModeRGB96;
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(host->runFilter(hostile), 103);
    testing::internal::GetCapturedStderr();

    fs::remove(programFolder + "/Lumiderma"); // no editor: the installation is broken
    FilterRun run;
    run.dialog = true;

    // Without a display, or with one that does not open, the text goes to the log and the call ends.
    size_t threads = 0, files = 0;
    for (const char* shown : {static_cast<const char*>(nullptr), ":65000"}) {
        SCOPED_TRACE(shown ? shown : "no display");
        if (shown)
            ::setenv("DISPLAY", shown, 1);
        else
            ::unsetenv("DISPLAY");
        testing::internal::CaptureStderr();
        EXPECT_EQ(host->runFilter(run), 102);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("[Lumiderma] The plug-in & program is not properly installed!"), std::string::npos)
            << log;
        if (!shown) {
            threads = entriesOf("/proc/self/task");
            files = entriesOf("/proc/self/fd");
        }
        EXPECT_EQ(entriesOf("/proc/self/task"), threads);
        EXPECT_EQ(entriesOf("/proc/self/fd"), files);
    }

    xprobe::installQuietErrorHandler(); // the host's own, which the box must leave in place
    ::setenv("DISPLAY", display.c_str(), 1);
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        // Counted before the call: threads of earlier runs may still be ending meanwhile, so the
        // count after the call may be lower, never higher.
        threads = entriesOf("/proc/self/task");
        files = entriesOf("/proc/self/fd");
        BoxAnswerer answerer(expected);
        ASSERT_TRUE(answerer.ready()) << "the test's own connection to the display did not open";
        EXPECT_EQ(host->runFilter(run), 102);
        const SeenBox seen = answerer.finish();
        ASSERT_TRUE(seen.found) << "no box of this process showed on the display";
        EXPECT_EQ(seen.title, "Lumiderma");
        EXPECT_EQ(seen.differences, 0u) << "the box's icon and text are not the installation error's";
        EXPECT_TRUE(seen.answered);
        EXPECT_TRUE(seen.gone);
        EXPECT_LE(entriesOf("/proc/self/task"), threads) << "a thread of the box outlived it";
        EXPECT_EQ(entriesOf("/proc/self/fd"), files) << "the plug-in's connection to the display stayed open";
    }
    EXPECT_TRUE(xprobe::quietErrorHandlerInPlace()) << "the host's X error handler was replaced";
    ::unsetenv("DISPLAY");
}
