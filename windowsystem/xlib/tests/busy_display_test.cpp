// A display too busy to take a connection: a stand-in server in front of the test display turns
// the first connections away the way a loaded X server does (it takes the greeting and closes
// unread, which the client reads as a reset), then passes the rest through to the real server.
// Opening the display tries again and gets through; a display with no server is given up.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "windowsystem/xlib/XlibPresenter.h"

#include <X11/Xauth.h>
#include <X11/Xlib.h>

namespace {

/// The display number of a name such as ":12" or ":12.0"; -1 for others.
int displayNumber(const std::string& name) {
    if (name.size() < 2 || name[0] != ':')
        return -1;
    return std::atoi(name.c_str() + 1);
}

/// A socket listening on the abstract address the X libraries try first for a local display.
int listenAsDisplay(int number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, path.data(), path.size()); // sun_path[0] = 0: abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

/// A connection to the real server's socket file.
int connectToDisplay(int number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path, path.data(), path.size());
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

/// Copies bytes both ways until either side closes.
void relay(int a, int b) {
    std::vector<char> buffer(65536);
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (::poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n <= 0 || ::send(fds[1 - i].fd, buffer.data(), size_t(n), MSG_NOSIGNAL) != n)
                return;
        }
    }
}

/// The test's Xauthority entries, with the real display's cookie also given to the stand-in's
/// number; XAUTHORITY points at the copy while it lives.
class AuthorityCopy {
public:
    AuthorityCopy(int real, int standIn) {
        const char* current = std::getenv("XAUTHORITY");
        _before = current ? current : "";
        char name[] = "/tmp/lmxauth-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            return;
        ::close(fd);
        _path = name;
        FILE* out = std::fopen(_path.c_str(), "wb");
        FILE* in = _before.empty() ? nullptr : std::fopen(_before.c_str(), "rb");
        const std::string number = std::to_string(real), other = std::to_string(standIn);
        while (in && out) {
            Xauth* entry = XauReadAuth(in);
            if (!entry)
                break;
            XauWriteAuth(out, entry);
            if (std::string(entry->number, entry->number_length) == number) {
                Xauth copy = *entry;
                copy.number = const_cast<char*>(other.c_str());
                copy.number_length = static_cast<unsigned short>(other.size());
                XauWriteAuth(out, &copy);
            }
            XauDisposeAuth(entry);
        }
        if (in)
            std::fclose(in);
        if (out)
            std::fclose(out);
        ::setenv("XAUTHORITY", _path.c_str(), 1);
    }
    ~AuthorityCopy() {
        if (_before.empty())
            ::unsetenv("XAUTHORITY");
        else
            ::setenv("XAUTHORITY", _before.c_str(), 1);
        if (!_path.empty())
            ::unlink(_path.c_str());
    }

private:
    std::string _before, _path;
};

} // namespace

TEST(BusyDisplay, ConnectionsTurnedAwayAreTriedAgainAndAMissingServerIsNot) {
    const char* shown = std::getenv("DISPLAY");
    const int real = displayNumber(shown ? shown : "");
    if (real < 0)
        GTEST_SKIP() << "no local X display";
    int standIn = -1, listener = -1;
    for (int n = real + 1000; n < real + 1100 && listener < 0; ++n)
        if ((listener = listenAsDisplay(n)) >= 0)
            standIn = n;
    ASSERT_GE(listener, 0);
    AuthorityCopy authority(real, standIn);

    constexpr int kTurnedAway = 2;
    std::atomic<int> accepted{0};
    std::vector<std::thread> relays;
    std::thread server([&] {
        while (true) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return; // the listener was shut down
            if (++accepted <= kTurnedAway) {
                // Closed with the client's greeting unread: the client reads a reset.
                pollfd p{client, POLLIN, 0};
                ::poll(&p, 1, 5000);
                ::close(client);
                continue;
            }
            const int upstream = connectToDisplay(real);
            if (upstream < 0) {
                ::close(client);
                continue;
            }
            relays.emplace_back([client, upstream] {
                relay(client, upstream);
                ::close(client);
                ::close(upstream);
            });
        }
    });

    const std::string name = ":" + std::to_string(standIn);
    Display* dpy = OpenXDisplay(name.c_str());
    EXPECT_NE(dpy, nullptr) << "a busy display was given up";
    EXPECT_EQ(accepted.load(), kTurnedAway + 1);
    if (dpy) {
        // The connection is the real server's.
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        EXPECT_NE(XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n), 0);
        if (children)
            XFree(children);
        XCloseDisplay(dpy);
    }
    ::shutdown(listener, SHUT_RDWR);
    server.join();
    for (std::thread& t : relays)
        t.join();
    ::close(listener);

    // With nobody listening there is nothing to wait for.
    EXPECT_EQ(OpenXDisplay(name.c_str()), nullptr);
}
