#include <gtest/gtest.h>

#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ipc/LocalSocket.h"
#include "service/XIPCListener.h"
#include "service_test_util.h"

using namespace service_test;
using namespace std::chrono_literals;

namespace {

/// Takes every connection over and answers nothing but the connection layer's "ping".
class KeepingDelegate : public IXIPCListenerDelegate {
public:
    bool shouldListenerAcceptConnection(XIPCListener, XIPCConnection connection) override {
        connection.start();
        std::lock_guard<std::mutex> guard(lock);
        connections.push_back(connection);
        return true;
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return connections.size();
    }
    ~KeepingDelegate() override {
        for (auto& c : connections)
            c.invalidate();
    }
    std::mutex lock;
    std::vector<XIPCConnection> connections;
};

XIPCConnection client(const std::string& id) {
    XIPCConnection connection(XString::fromUTF8(id));
    connection.setReplyTimeout(5000);
    connection.start();
    return connection;
}

} // namespace

TEST(XIPCListener, ClientsConnectingTogetherAreAllServed) {
    const std::string id = uniqueServiceId("listen");
    KeepingDelegate delegate;
    XIPCListener listener = XIPCListener::create(XString::fromUTF8(id), &delegate);
    ASSERT_TRUE(listener.start());
    EXPECT_FALSE(listener.start()); // once per listener
    std::vector<XIPCConnection> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(client(id));
    std::vector<std::thread> pings;
    std::atomic<int> answered{0};
    for (auto& c : clients)
        pings.emplace_back([&answered, c]() mutable {
            if (c.ping(nullptr))
                ++answered;
        });
    for (auto& t : pings)
        t.join();
    EXPECT_EQ(answered.load(), 4);
    EXPECT_EQ(delegate.count(), 4u);
    for (auto& c : clients)
        c.invalidate();

    const auto start = std::chrono::steady_clock::now();
    listener.invalidate();
    EXPECT_TRUE(listener.wait(1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(listener.isListening());
    // The socket file went with the listener.
    EXPECT_NE(::access(localsocket::socketPath(id).c_str(), F_OK), 0);
}

TEST(XIPCListener, WithoutDelegateEveryClientIsClosedAndListeningGoesOn) {
    const std::string id = uniqueServiceId("nodelegate");
    XIPCListener listener = XIPCListener::create(XString::fromUTF8(id), nullptr);
    ASSERT_TRUE(listener.start());
    for (int i = 0; i < 2; ++i) {
        XIPCConnection c = client(id);
        EXPECT_FALSE(c.ping(nullptr));
    }
    EXPECT_TRUE(listener.isListening());
    listener.invalidate();
    EXPECT_TRUE(listener.wait(1000));
}

TEST(XIPCListener, EmptyNameAndUnstartedListener) {
    EXPECT_TRUE(XIPCListener::create(XString(), nullptr).isNull());
    XIPCListener idle = XIPCListener::create(XString::fromUTF8(uniqueServiceId("idle")), nullptr);
    EXPECT_TRUE(idle.wait(0));
}

// A second listener under a name that a live listener holds gives up (logged) and ends.
TEST(XIPCListener, NameHeldByALiveListenerEndsTheSecond) {
    const std::string id = uniqueServiceId("twice");
    KeepingDelegate delegate;
    XIPCListener first = XIPCListener::create(XString::fromUTF8(id), &delegate);
    ASSERT_TRUE(first.start());
    XIPCConnection c = client(id);
    ASSERT_TRUE(c.ping(nullptr));
    XIPCListener second = XIPCListener::create(XString::fromUTF8(id), &delegate);
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(second.wait(2000));
    EXPECT_TRUE(c.ping(nullptr)); // the first still serves
    c.invalidate();
    first.invalidate();
    EXPECT_TRUE(first.wait(1000));
}

// A listener whose socket file was taken away (its runtime folder removed and made anew, say) while a
// successor came to listen under the name leaves the successor's socket alone when it ends.
TEST(XIPCListener, AListenerEndingAfterItsSocketWentLeavesTheSuccessorsSocket) {
    const std::string id = uniqueServiceId("successor");
    const std::string path = localsocket::socketPath(id);
    KeepingDelegate delegate;
    XIPCListener first = XIPCListener::create(XString::fromUTF8(id), &delegate);
    ASSERT_TRUE(first.start());
    XIPCConnection early = client(id);
    ASSERT_TRUE(early.ping(nullptr)); // listening now
    ASSERT_EQ(::unlink(path.c_str()), 0);

    KeepingDelegate successorDelegate;
    XIPCListener successor = XIPCListener::create(XString::fromUTF8(id), &successorDelegate);
    ASSERT_TRUE(successor.start());
    XIPCConnection late = client(id);
    ASSERT_TRUE(late.ping(nullptr));
    EXPECT_EQ(successorDelegate.count(), 1u);

    early.invalidate();
    first.invalidate();
    EXPECT_TRUE(first.wait(1000));
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    XIPCConnection later = client(id);
    EXPECT_TRUE(later.ping(nullptr));
    EXPECT_EQ(successorDelegate.count(), 2u);

    late.invalidate();
    later.invalidate();
    successor.invalidate();
    EXPECT_TRUE(successor.wait(1000));
    EXPECT_NE(::access(path.c_str(), F_OK), 0); // the successor's own end removes it
}

// A client running as another user is closed at once and never reaches the delegate. The child
// takes another effective user (which the peer check sees) but keeps root's file-system user, so
// it can still reach the socket in our private folder: only the peer check stands in its way.
TEST(XIPCListener, ClientOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    const std::string id = uniqueServiceId("foreign");
    KeepingDelegate delegate;
    XIPCListener listener = XIPCListener::create(XString::fromUTF8(id), &delegate);
    ASSERT_TRUE(listener.start());
    XIPCConnection own = client(id);
    ASSERT_TRUE(own.ping(nullptr)); // listening now
    ASSERT_EQ(delegate.count(), 1u);

    const std::string path = localsocket::socketPath(id);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Async-signal-safe calls only.
        if (::seteuid(65534) != 0)
            ::_exit(10);
        ::setfsuid(0);
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(11);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            ::_exit(12); // still open: not refused
        char byte;
        ::_exit(::recv(fd, &byte, 1, 0) == 0 ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0); // the listener closed it
    EXPECT_EQ(delegate.count(), 1u);
    EXPECT_TRUE(own.ping(nullptr)); // and went on serving
    own.invalidate();
    listener.invalidate();
    EXPECT_TRUE(listener.wait(1000));
}
