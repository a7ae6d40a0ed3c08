#pragma once
// A small service for the pipe-connection tests: a listener that wraps every accepted peer in
// a server connection, and a dispatcher with a few test actions.

#include <rapidjson/document.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ipc/XIPCConnection.h"
#include "foundation/log/XLog.h"
#include "foundation/thread/XThread.h"
#include "platform/ipc/LocalSocket.h"

namespace ipctest {

/// Actions: "echo" answers its "text" (after "delay" ms when given), "pid" the server's
/// process id, "class" the priority class it runs at, "empty" an empty text, "silent" never answers, "throw"
/// throws.
class TestDispatcher : public IXIPCMessageDispatcher {
public:
    void dispatchMessage(const rapidjson::Document& document, const XIPCReplyFunction& reply) override {
        std::string action = document["action"].GetString();
        if (action == "echo") {
            auto text = document.FindMember("text");
            auto delay = document.FindMember("delay");
            if (delay != document.MemberEnd() && delay->value.IsInt())
                std::this_thread::sleep_for(std::chrono::milliseconds(delay->value.GetInt()));
            reply(text != document.MemberEnd() && text->value.IsString() ? text->value.GetString() : "");
        } else if (action == "pid") {
            reply(std::to_string(::getpid()));
        } else if (action == "class") {
            reply(std::to_string(static_cast<int>(getThreadQoS())));
        } else if (action == "empty") {
            reply("");
        } else if (action == "silent") {
            std::lock_guard<std::mutex> guard(lock);
            held.push_back(reply); // answered never, kept so the request stays open
        } else if (action == "throw") {
            throw 42;
        } else {
            reply("!Unknown action");
        }
    }
    std::mutex lock;
    std::vector<XIPCReplyFunction> held;
};

/// Listens under a name and serves every peer of this user until stopped.
class TestServer {
public:
    explicit TestServer(std::string serviceName, bool withDispatcher = true)
        : name(std::move(serviceName)), useDispatcher(withDispatcher) {
        listener = localsocket::listenName(name);
        if (listener >= 0)
            thread = std::thread([this] { run(); });
    }
    ~TestServer() { stop(); }
    bool listening() const { return listener >= 0; }

    void stop() {
        stopping = true;
        if (thread.joinable())
            thread.join();
        std::lock_guard<std::mutex> guard(lock);
        for (auto& c : connections)
            c.invalidate();
        connections.clear();
        if (listener >= 0) {
            ::close(listener);
            localsocket::removeName(name);
        }
        listener = -1;
    }
    /// Invalidates every server connection (the service going away) but keeps listening.
    void dropConnections() {
        std::lock_guard<std::mutex> guard(lock);
        for (auto& c : connections)
            c.invalidate();
    }
    size_t connectionCount() {
        std::lock_guard<std::mutex> guard(lock);
        return connections.size();
    }

    std::string name;
    TestDispatcher dispatcher;

private:
    void run() {
        while (!stopping) {
            localsocket::PeerCredentials peer;
            int fd = localsocket::acceptPeer(listener, 20, true, peer);
            if (fd < 0)
                continue;
            XIPCConnection c = XIPCConnection::createForPipe(fd, XString::fromUTF8(name), peer.pid);
            if (!c) {
                ::close(fd);
                continue;
            }
            if (useDispatcher)
                c.setMessageDispatcher(&dispatcher);
            c.start();
            std::lock_guard<std::mutex> guard(lock);
            connections.push_back(c);
        }
    }

    bool useDispatcher;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::mutex lock;
    std::vector<XIPCConnection> connections;
};

/// Collects the texts a connection-lost handler receives.
struct LossLog {
    std::mutex lock;
    std::condition_variable condition;
    std::vector<std::string> texts;
    XIPCErrorHandler handler() {
        return [this](const XString& text) {
            std::lock_guard<std::mutex> guard(lock);
            texts.push_back(text.toStdString());
            condition.notify_all();
        };
    }
    bool waitFor(size_t count, int seconds = 10) {
        std::unique_lock<std::mutex> guard(lock);
        return condition.wait_for(guard, std::chrono::seconds(seconds),
                                  [&] { return texts.size() >= count; });
    }
};

/// Collects log lines while it lives.
class LogCapture {
public:
    LogCapture() { previous = setLogSink(&LogCapture::sink); }
    ~LogCapture() { setLogSink(previous); }
    bool contains(const std::string& text) {
        std::lock_guard<std::mutex> guard(mutex());
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void sink(const char* line, size_t length) {
        std::lock_guard<std::mutex> guard(mutex());
        lines().emplace_back(line, length);
    }
    XLogSink previous = nullptr;
};

inline std::string uniqueName(const char* what) {
    static std::atomic<int> counter{0};
    return std::string("ipctest-") + what + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

} // namespace ipctest
