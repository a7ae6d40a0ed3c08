#include <gtest/gtest.h>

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
