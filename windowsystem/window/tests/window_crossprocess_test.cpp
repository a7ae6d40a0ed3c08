// Windows reached from another process: a message-only window found by class and title and sent a
// message with a shared-memory payload by a real second process, posts across, the refusal of
// peers of another user, and requests of the wrong size or kind.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "foundation/ipc/XIPCData.h"
#include "platform/ipc/LocalSocket.h"
#include "platform/process/ChildProcess.h"
#include "windowsystem/window/tests/window_test_support.h"
#include "windowsystem/window/window_pvt.h"

using namespace wintest;

namespace {

constexpr UINT kHandOver = 1026;
constexpr UINT kStage = 1027;

std::u16string u16(const std::string& s) {
    return std::u16string(XString::fromUTF8(s).view());
}

/// Starts this test program again as a child running one disabled test with an environment value.
/// Spawned, not forked by hand: this process runs threads (the window server's among them), and a
/// forked copy that allocates or sets its environment before it runs the program can hang on a lock one
/// of them held at the fork.
pid_t spawnChild(const char* test, const std::string& value) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return 0;
    childprocess::StartOptions options;
    options.arguments = {program.string(), std::string("--gtest_filter=") + test,
                         "--gtest_also_run_disabled_tests"};
    for (char** entry = environ; *entry; ++entry)
        options.environment.emplace_back(*entry);
    options.environment.push_back("LUMIDERMA_WINDOW_CHILD=" + value);
    options.standardOutput = STDOUT_FILENO;
    options.standardError = STDERR_FILENO;
    return childprocess::start(options);
}

} // namespace

// Runs only as the child of HandOverBetweenTwoProcesses.
TEST(WindowChild, DISABLED_HandOver) {
    const char* value = std::getenv("LUMIDERMA_WINDOW_CHILD");
    if (!value)
        GTEST_SKIP();
    const std::u16string title = u16(value);
    HWND target = nullptr;
    for (int i = 0; i < 500 && !target; ++i) {
        target = FindWindowEx(HWND_MESSAGE, nullptr, u"LmTest", title.c_str());
        if (!target)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!target || !IsWindow(target))
        std::_Exit(2);
    // The window's process is the parent's, as the kernel names it.
    DWORD process = 0;
    if (GetWindowThreadProcessId(target, &process) == 0 || process != DWORD(::getppid()))
        std::_Exit(7);
    // The command line goes in a block: a status character, the text and its end.
    const std::u16string line = u"\"/photos/a b.jpg\" -x";
    const size_t size = 2 * line.size() + 4;
    // The block is released before the process ends: _Exit runs no destructors, and a name
    // left behind would refuse the next process that is given the same id.
    const int code = [&] {
        XString blockName = XString::fromUTF8(std::string(value) + "_1");
        XIPCData block = XIPCData::create(blockName, size, false);
        if (!block)
            return 3;
        auto* text = static_cast<char16_t*>(block.payload());
        text[0] = u'0';
        std::copy(line.begin(), line.end(), text + 1);
        text[line.size() + 1] = 0;
        LRESULT r = SendMessage(target, kHandOver, 1, static_cast<LPARAM>(size));
        if (r != 77 || text[0] != u'1')
            return 4;
        if (!PostMessage(target, kStage, 3, 4))
            return 5;
        // A message whose parameter would be a pointer does not cross.
        if (SendMessage(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")) != 0 ||
            PostMessage(target, WM_SETTEXT, 0, 0))
            return 6;
        return 0;
    }();
    std::_Exit(code);
}

TEST(CrossProcess, HandOverBetweenTwoProcesses) {
    const std::string title = "msgwnd_" + std::to_string(::getpid()) + "_startup";
    HWND window = makeWindow(WS_POPUP, HWND_MESSAGE, RECT{}, u16(title).c_str());
    ASSERT_TRUE(window);
    std::u16string received;
    std::vector<std::pair<WPARAM, LPARAM>> stages;
    setHandler(window, [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (m == kHandOver) {
            XIPCData block = XIPCData::open(XString::fromUTF8(title + "_" + std::to_string(w)), false);
            if (!block || block.payloadSize() != static_cast<uint64_t>(l))
                return 0;
            auto* text = static_cast<char16_t*>(block.payload());
            received = std::u16string(text + 1);
            text[0] = u'1';
            return 77;
        }
        if (m == kStage)
            stages.emplace_back(w, l);
        return std::nullopt;
    });
    pid_t child = spawnChild("WindowChild.DISABLED_HandOver", title);
    ASSERT_GT(child, 0);
    int status = -1;
    const auto start = std::chrono::steady_clock::now();
    PumpMessagesUntil([&] {
        if (::waitpid(child, &status, WNOHANG) == child)
            return true;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return true;
        }
        return false;
    });
    PumpWaitingMessages();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(received, u"\"/photos/a b.jpg\" -x");
    EXPECT_EQ(stages, (std::vector<std::pair<WPARAM, LPARAM>>{{3, 4}}));
    EXPECT_EQ(GetWindowTextString(window), u16(title));
    DestroyWindow(window);
}

TEST(CrossProcess, RequestsOfTheWrongSizeOrKindAreRefused) {
    using namespace winlayer;
    using namespace winlayer::remote;
    HWND window = makeWindow(WS_POPUP, HWND_MESSAGE, RECT{}, u"sizes");
    ASSERT_NE(remote::ownSlot(), 0u) << "no runtime folder";
    const std::string path = localsocket::socketPath("lmwnd-" + std::to_string(remote::ownSlot()));
    auto request = [&](UINT message) {
        WireRequest rq;
        rq.magic = wireMagic;
        rq.version = wireVersion;
        rq.kind = wirePost;
        rq.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
        rq.message = message;
        return rq;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool answered;
        uint32_t status;
    };
    WireRequest good = request(WM_USER + 1), pointer = request(WM_SETTEXT), badMagic = request(WM_USER + 1),
                badLength = request(WM_USER + 1);
    badMagic.magic = 0x12345678;
    badLength.classLength = 300;
    auto raw = [](const WireRequest& r) { return std::string(reinterpret_cast<const char*>(&r), sizeof r); };
    const Case cases[] = {
        {"well formed", raw(good), true, 0},          {"pointer message", raw(pointer), true, 1},
        {"short", raw(good).substr(0, 10), false, 0}, {"long", raw(good) + "xx", false, 0},
        {"bad magic", raw(badMagic), false, 0},       {"bad text length", raw(badLength), false, 0},
    };
    for (const Case& c : cases) {
        localsocket::PeerCredentials peer;
        int fd = localsocket::connectPath(path, peer);
        ASSERT_GE(fd, 0) << c.what;
        ASSERT_TRUE(localsocket::sendMessage(fd, c.bytes.data(), c.bytes.size())) << c.what;
        WireReply rp;
        bool answered = localsocket::waitReadable(fd, 5000) == localsocket::WaitResult::ready &&
                        localsocket::receiveMessage(fd, &rp, sizeof rp) == static_cast<ssize_t>(sizeof rp);
        EXPECT_EQ(answered, c.answered) << c.what;
        if (answered) {
            EXPECT_EQ(rp.status, c.status) << c.what;
        }
        ::close(fd);
    }
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, window, 0, 0, PM_REMOVE)); // only the well-formed post arrived
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_FALSE(PeekMessage(&m, window, 0, 0, PM_REMOVE));
    DestroyWindow(window);
}

TEST(CrossProcess, PeersOfAnotherUserAreRefusedBothWays) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    using namespace winlayer;
    using namespace winlayer::remote;
    HWND window = makeWindow(WS_POPUP, HWND_MESSAGE, RECT{}, u"foreign");
    char folder[] = "/tmp/lmwnd-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::chmod(folder, 0777);
    const std::string ours = std::string(folder) + "/ours.sock",
                      theirs = std::string(folder) + "/theirs.sock";

    // Another user's client reaching our listener: closed without an answer, nothing posted.
    int listener = localsocket::listenPath(ours, 0666);
    ASSERT_GE(listener, 0);
    WireRequest rq;
    rq.magic = wireMagic;
    rq.version = wireVersion;
    rq.kind = wirePost;
    rq.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
    rq.message = WM_USER + 1;
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        localsocket::PeerCredentials peer;
        int fd = localsocket::connectPath(ours, peer);
        if (fd < 0)
            ::_exit(3);
        // Refused: the connection is closed at once (the send itself may already fail), never answered.
        if (!localsocket::sendMessage(fd, &rq, sizeof rq))
            ::_exit(0);
        if (localsocket::waitReadable(fd, 5000) == localsocket::WaitResult::timeout)
            ::_exit(4);
        ::_exit(localsocket::nextMessageSize(fd) <= 0 ? 0 : 5);
    }
    EXPECT_EQ(acceptOne(listener, 5000), -1);
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, window, 0, 0, PM_REMOVE));
    ::close(listener);

    // Our client reaching another user's listener: refused before anything is sent.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        int fd = localsocket::listenPath(theirs, 0666);
        ssize_t w = ::write(ready[1], fd >= 0 ? "r" : "x", 1);
        (void)w;
        localsocket::PeerCredentials peer;
        int conn = localsocket::acceptPeer(fd, 5000, false, peer);
        // Whatever connects must not have sent a request.
        if (conn < 0)
            ::_exit(5);
        localsocket::waitReadable(conn, 1000);
        ::_exit(localsocket::nextMessageSize(conn) == static_cast<ssize_t>(sizeof rq) ? 6 : 0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'r');
    WireReply rp;
    errno = 0;
    EXPECT_FALSE(exchangeAt(theirs, rq, rp));
    EXPECT_EQ(errno, EACCES);
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::unlink(ours.c_str());
    ::unlink(theirs.c_str());
    ::rmdir(folder);
    DestroyWindow(window);
}

TEST(CrossProcess, HandlesOfNoProcessAreNotWindows) {
    using namespace winlayer;
    using namespace winlayer::remote;
    uint32_t other = remote::ownSlot() == 1023 ? 1022 : 1023;
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>((other << 22) | 0x1234));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
    EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, u"LmTest", u"no such window anywhere"), nullptr);
}
