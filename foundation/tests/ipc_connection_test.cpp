// Pipe connections between a client and a server: in one process and in two.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ipc/XIPCConnection.h"
#include "foundation/ipc/XIPCMessage.h"
#include "foundation/thread/XThread.h"
#include "ipc_test_support.h"

using namespace std::chrono_literals;
using ipctest::LossLog;
using ipctest::TestServer;
using ipctest::uniqueName;

namespace {

// Runs client connections against servers over local sockets and checks replies, error texts,
// limits and how a connection ends. Most tests start a TestServer under a unique name, let
// connectedClient connect and ping it, then send JSON requests and compare the reply texts.
// Failures arrive in two ways: a reply beginning with '!' for the request, and a text in LossLog
// for the connection. sendRaw and readRaw go around the client class to put malformed messages on
// a plain socket. Handlers run apart from the test body, so the tests count in atomics and poll
// against secondsSince with an upper bound.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// A started client connection that has answered a ping.
XIPCConnection connectedClient(const std::string& name, LossLog* loss = nullptr) {
    XIPCConnection client(XString::fromUTF8(name));
    // The handler goes in before start(), so a loss while still connecting is recorded too.
    if (loss)
        client.setConnectionLostHandler(loss->handler());
    client.start();
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // has to return a connection.
    EXPECT_TRUE(client.ping(nullptr));
    return client;
}

// Drops the boolean result, so callers see a failure only in the text: it begins with '!', or
// stays empty if the call never touched the reply.
std::string request(XIPCConnection& client, const std::string& text) {
    std::string reply;
    client.sendMessageAndWait(reply, text.data(), text.size(), nullptr);
    return reply;
}

/// Sends one raw message (header and payload as given) on a plain socket.
bool sendRaw(int fd, uint32_t magic, uint32_t length, uint32_t id, uint32_t qos, const std::string& payload) {
    // The header is four 32-bit fields in the machine's own byte order, 16 bytes in all. The
    // length is whatever the caller claims and is not worked out from the payload, which lets a
    // test send a header that lies.
    std::string bytes(16, '\0');
    uint32_t fields[4] = {magic, length, id, qos};
    std::memcpy(bytes.data(), fields, 16);
    bytes += payload;
    // Header and payload leave in one call, since the receiver takes a message as one piece.
    return localsocket::sendMessage(fd, bytes.data(), bytes.size());
}

/// Reads one message from a plain socket and deciphers it; empty text on time-out.
std::string readRaw(int fd, uint32_t& id) {
    // On a time-out id keeps the value the caller had in it; only a finished read sets it.
    if (localsocket::waitReadable(fd, 5000) != localsocket::WaitResult::ready)
        return {};
    std::vector<char> buffer(1 << 16);
    ssize_t n = localsocket::receiveMessage(fd, buffer.data(), buffer.size());
    std::string text;
    const MESSAGE_HEADER* header =
        n > 0 ? parseMessage(buffer.data(), static_cast<size_t>(n), text) : nullptr;
    // An id of 0 marks a failed read or a message that parseMessage rejected; it cannot be
    // mistaken for a real one, as parseMessage refuses id 0.
    id = header ? header->id : 0;
    return text;
}

} // namespace

// ---- in one process ----

TEST(IPCConnection, PingAndRequestsAreAnswered) {
    TestServer server(uniqueName("basic"));
    ASSERT_TRUE(server.listening());
    XIPCConnection client = connectedClient(server.name);
    EXPECT_EQ(client.state(), 2u);
    // The server runs in this same process, so the peer's process id is our own.
    EXPECT_EQ(client.processId(), static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(request(client, R"({"action":"ping"})"), "OK");
    EXPECT_EQ(request(client, R"({"action":"echo","text":"hello"})"), "hello");
    client.invalidate();
}

// Sends each payload to one of two servers and checks both the reply text and the boolean result.
// The bare server still answers a ping but has nothing to process an echo with, hence "!Not
// Processed".
TEST(IPCConnection, BadRequestsGetTheirErrorReplies) {
    TestServer server(uniqueName("bad"));
    TestServer bare(uniqueName("bare"), false);
    XIPCConnection client = connectedClient(server.name);
    XIPCConnection bareClient = connectedClient(bare.name);
    struct Case {
        const char* payload;
        bool toBare;
        const char* reply;
    } cases[] = {
        {"not json at all", false, "!Invalid Message"},
        {"[1,2,3]", false, "!Invalid Message"},
        {R"({"action":5})", false, "!Invalid Message"},
        {R"({"verb":"ping"})", false, "!Invalid Message"},
        {R"("ping")", false, "!Invalid Message"},
        {R"({"action":"empty"})", false, "!Internal Error"},
        {R"({"action":"throw"})", false, "!Internal Error"},
        {R"({"action":"ping"})", true, "OK"},
        {R"({"action":"echo","text":"x"})", true, "!Not Processed"},
    };
    for (const Case& c : cases) {
        std::string reply;
        bool ok = (c.toBare ? bareClient : client)
                      .sendMessageAndWait(reply, c.payload, std::strlen(c.payload), nullptr);
        EXPECT_EQ(reply, c.reply) << c.payload;
        // The result must agree with the text: true for "OK", false for "!Invalid Message" or
        // anything else that begins with '!'.
        EXPECT_EQ(ok, c.reply[0] != '!') << c.payload;
    }
    client.invalidate();
    bareClient.invalidate();
}

TEST(IPCConnection, BadHeadersAreDroppedAndTheConnectionGoesOn) {
    TestServer server(uniqueName("raw"));
    localsocket::PeerCredentials peer;
    int fd = localsocket::connectName(server.name, peer);
    ASSERT_GE(fd, 0);
    const std::string ping = R"({"action":"ping"})";
    // A valid message serves as the source of a decipherable payload, so that each bad case fails
    // for its header alone. The 17 bytes of the ping become 32 cipher bytes, so length is 16 + 32
    // = 48 and the "length differs" case claims 49.
    XData good = makeIPCMessage(ping.data(), ping.size(), 4242, 1);
    ASSERT_TRUE(good);
    const std::string payload(reinterpret_cast<const char*>(good.bytes()) + 16, good.size() - 16);
    const uint32_t length = static_cast<uint32_t>(good.size());
    // One row for each way a message can be malformed. The ids are small and differ from 4000 and
    // 4242, so a stray answer would be recognised.
    struct Case {
        const char* what;
        uint32_t magic, length, id, qos;
        std::string payload;
    } cases[] = {
        {"wrong magic", 0x12345678, length, 1, 1, payload},
        {"length differs", kIPCMessageMagic, length + 1, 2, 1, payload},
        {"id 0", kIPCMessageMagic, length, 0, 1, payload},
        {"qos 4", kIPCMessageMagic, length, 3, 4, payload},
        {"bare header", kIPCMessageMagic, 16, 4, 1, ""},
        {"short", kIPCMessageMagic, 8, 5, 1, ""},
    };
    for (const Case& c : cases) {
        std::string bytes;
        // Eight bytes are less than a header, which sendRaw cannot produce; the other fields of
        // this row are not used.
        if (std::string(c.what) == "short") {
            ASSERT_TRUE(localsocket::sendMessage(fd, "XIPMXIPM", 8));
            continue;
        }
        ASSERT_TRUE(sendRaw(fd, c.magic, c.length, c.id, c.qos, c.payload)) << c.what;
    }
    // Undecipherable payload with a good header: answered, as a request it cannot read.
    ASSERT_TRUE(sendRaw(fd, kIPCMessageMagic, 16 + 32, 4000, 1, std::string(32, 'z')));
    uint32_t id = 0;
    // Replies are read in order of arrival, so an answer to one of the dropped messages would turn
    // up here first and fail the comparison. The header of this request is correct, 48 bytes
    // claimed and sent, and only the payload is at fault.
    EXPECT_EQ(readRaw(fd, id), "!Invalid Message");
    EXPECT_EQ(id, 4000u);
    ASSERT_TRUE(localsocket::sendMessage(fd, good.bytes(), good.size()));
    EXPECT_EQ(readRaw(fd, id), "OK");
    EXPECT_EQ(id, 4242u); // nothing was answered for the dropped messages
    ::close(fd);
}

// Eight threads share one connection and send 25 requests each, 200 in all. Every text is unique
// to its thread and index, so a reply handed to the wrong caller counts as wrong instead of
// passing unnoticed.
TEST(IPCConnection, ManyConcurrentRequestsReachTheirCallers) {
    TestServer server(uniqueName("many"));
    XIPCConnection client = connectedClient(server.name);
    constexpr int threads = 8, perThread = 25;
    std::atomic<int> right{0}, wrong{0}, done{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // The delay comes from (t * 7 + i) % 5: thread 1 with i = 2 asks for 4 and with i
                // = 3 for 0, so the later request can be answered first.
                std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
                // Uneven delays make the server answer out of order.
                std::string json = R"({"action":"echo","text":")" + text + R"(","delay":)" +
                                   std::to_string((t * 7 + i) % 5) + "}";
                // Odd indexes block for the reply and even ones use a handler, so both ways of
                // waiting are mixed on the same connection: 12 and 13 per thread.
                if (i % 2) {
                    std::string reply;
                    client.sendMessageAndWait(reply, json.data(), json.size(), nullptr);
                    (reply == text ? right : wrong)++;
                    done++;
                } else {
                    client.sendMessage(
                        json.data(), json.size(),
                        [&, text](const std::string& reply) {
                            (reply == text ? right : wrong)++;
                            // Counted after the tally above, so once done reaches 200 right and
                            // wrong are complete.
                            done++;
                        },
                        nullptr);
                }
            }
        });
    }
    // Joining only ends the sending; replies to the handler requests may still be on their way,
    // which is why the loop below waits for done.
    for (auto& s : senders)
        s.join();
    auto start = std::chrono::steady_clock::now();
    while (done < threads * perThread && secondsSince(start) < 30)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(right.load(), threads * perThread);
    EXPECT_EQ(wrong.load(), 0);
    client.invalidate();
}

// Checks the priority class at both ends: the reply tells the class the request ran at on the
// server, and seen the class of the thread that ran the reply handler in the client.
TEST(IPCConnection, HandlersRunAtTheSendersPriorityClass) {
    TestServer server(uniqueName("qos"));
    XIPCConnection client = connectedClient(server.name);
    for (XQoS qos : {XQoS::background, XQoS::utility, XQoS::userInitiated}) {
        std::atomic<int> seen{-1};
        // A thread of its own for each class, so that setThreadQoS does not change the class of
        // the thread running the tests.
        std::thread sender([&] {
            setThreadQoS(qos);
            // "class" answers the class the request ran at on the server.
            const std::string json = R"({"action":"class"})";
            std::string reply;
            client.sendMessage(
                json.data(), json.size(),
                [&](const std::string& r) {
                    reply = r;
                    // Stored after reply is written: the waiting loop watches this atomic, and
                    // seeing it leave -1 means the string is complete and may be read.
                    seen = static_cast<int>(getThreadQoS());
                },
                nullptr);
            auto start = std::chrono::steady_clock::now();
            while (seen < 0 && secondsSince(start) < 10)
                std::this_thread::sleep_for(5ms);
            EXPECT_EQ(reply, std::to_string(static_cast<int>(qos)));
        });
        sender.join();
        EXPECT_EQ(seen.load(), static_cast<int>(qos));
    }
    client.invalidate();
}

TEST(IPCConnection, InvalidateDuringSendMessageAndWaitReturnsPromptly) {
    TestServer server(uniqueName("inval"));
    LossLog loss;
    XIPCConnection client = connectedClient(server.name, &loss);
    std::string reply;
    std::atomic<bool> returned{false};
    // Starts as true, so the false expected later can only come from the call itself.
    bool result = true;
    auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] {
        const std::string silent = R"({"action":"silent"})";
        result = client.sendMessageAndWait(reply, silent.data(), silent.size(), nullptr);
        returned = true;
    });
    // Gives the waiter time to send and block; the check below confirms that it is still waiting
    // when the connection is invalidated.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(returned.load());
    auto invalidated = std::chrono::steady_clock::now();
    client.invalidate();
    // result and reply are plain variables written by the waiter, so they may be read only after
    // the join.
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(reply, "!Connection Error");
    // Well under any reply limit: the wait has to be broken by the invalidation and not run out by
    // itself.
    EXPECT_LT(secondsSince(invalidated), 1.0);
    EXPECT_GE(secondsSince(start), 0.2);
    // Both threads end because of the invalidation, each reporting it once.
    ASSERT_TRUE(loss.waitFor(2));
    std::lock_guard<std::mutex> guard(loss.lock);
    EXPECT_EQ(loss.texts.size(), 2u);
    for (const std::string& text : loss.texts)
        EXPECT_EQ(text, ipcErrorText(XIPCError::cancelled).toStdString());
}

TEST(IPCConnection, SendMessageAndWaitHasAnOverallLimit) {
    TestServer server(uniqueName("limit"));
    XIPCConnection client(XString::fromUTF8(server.name));
    // The limit, in milliseconds, applies to each waiting request of this connection, the ping
    // below included.
    client.setReplyTimeout(300);
    client.start();
    ASSERT_TRUE(client.ping(nullptr));
    std::string reply;
    const std::string silent = R"({"action":"silent"})";
    EXPECT_FALSE(client.sendMessageAndWait(reply, silent.data(), silent.size(), nullptr));
    // "!Timeout" is distinct from "!Connection Error": the request has failed but the connection
    // has not.
    EXPECT_EQ(reply, "!Timeout");
    // The connection itself is still good.
    EXPECT_EQ(request(client, R"({"action":"echo","text":"still"})"), "still");
    client.invalidate();
}

TEST(IPCConnection, APingsOwnLimitLeavesOtherRequestsTheirs) {
    // A listener that never takes the connection: the kernel completes the connect and holds what is
    // written, and no answer ever comes.
    const std::string name = uniqueName("mute");
    const int listener = localsocket::listenName(name);
    ASSERT_GE(listener, 0);
    XIPCConnection client(XString::fromUTF8(name));
    // The connection's own limit of 60 s is far longer than the test, so the waiting request can
    // end only through invalidate().
    client.setReplyTimeout(60000);
    client.start();
    std::atomic<bool> returned{false};
    std::string requestReply;
    std::thread waiter([&] {
        requestReply = request(client, R"({"action":"echo","text":"late"})");
        returned = true;
    });
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    // The third argument limits this ping alone to 300 ms.
    EXPECT_FALSE(client.ping(nullptr, &reply, 300));
    EXPECT_EQ(reply, XIPCConnection::kTimeoutReply);
    EXPECT_LT(secondsSince(start), 10.0);
    // The request waiting beside the ping keeps the connection's own limit.
    std::this_thread::sleep_for(400ms);
    // By now at least 700 ms have gone by, more than twice the ping's limit, so a limit that had
    // leaked to the other request would have ended it.
    EXPECT_FALSE(returned.load());
    client.invalidate();
    waiter.join();
    EXPECT_EQ(requestReply, "!Connection Error");
    ::close(listener);
    // The listener was made by hand, so no server object removes its name.
    localsocket::removeName(name);
}

TEST(IPCConnection, ConnectTimeOutGivesItsCodeAndFailsQueuedRequests) {
    // Has to exist before start() so that the messages logged while connecting are captured.
    ipctest::LogCapture log;
    LossLog loss;
    XIPCConnection client(XString::fromUTF8(uniqueName("nobody")));
    client.setConnectTimeout(200);
    client.setConnectionLostHandler(loss.handler());
    std::atomic<int> failures{0};
    const std::string ping = R"({"action":"ping"})";
    // Sending before start() is allowed: the request is queued, and its handler must still be
    // called when the connection never comes about.
    ASSERT_TRUE(client.sendMessage(
        ping.data(), ping.size(),
        [&](const std::string& reply) {
            if (reply == "!Connection Error")
                failures++;
        },
        nullptr));
    // Taken before start(), so the time measured covers the whole connect limit of 200 ms.
    auto start = std::chrono::steady_clock::now();
    client.start();
    ASSERT_TRUE(loss.waitFor(1));
    EXPECT_GE(secondsSince(start), 0.2);
    EXPECT_EQ(loss.texts[0], ipcErrorText(XIPCError::timeout).toStdString());
    EXPECT_TRUE(log.contains("Skip connecting due to timeout!"));
    EXPECT_TRUE(log.contains("Failed to connect service!"));
    EXPECT_EQ(client.state(), 3u);
    // The loss report and the failing of the queue are separate steps, so the handler may still be
    // due when the report has arrived.
    while (failures == 0 && secondsSince(start) < 5)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(failures.load(), 1);
    // Once connecting has failed, a new request is refused at once and not queued.
    EXPECT_FALSE(client.sendMessage(ping.data(), ping.size(), nullptr, nullptr));
}

TEST(IPCConnection, InvalidateWhileConnectingEndsWithCancelled) {
    LossLog loss;
    XIPCConnection client(XString::fromUTF8(uniqueName("cancel")));
    client.setConnectionLostHandler(loss.handler());
    client.start();
    // Nobody listens under this name, so after 50 ms the client is still trying; the end must then
    // be reported as cancelled and not as a time-out.
    std::this_thread::sleep_for(50ms);
    client.invalidate();
    ASSERT_TRUE(loss.waitFor(1));
    EXPECT_EQ(loss.texts[0], ipcErrorText(XIPCError::cancelled).toStdString());
}

TEST(IPCConnection, LostServerFailsEveryPendingReply) {
    TestServer server(uniqueName("lost"));
    LossLog loss;
    XIPCConnection client = connectedClient(server.name, &loss);
    std::atomic<int> failures{0};
    const std::string silent = R"({"action":"silent"})";
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(client.sendMessage(
            silent.data(), silent.size(),
            [&](const std::string& reply) {
                if (reply == "!Connection Error")
                    failures++;
            },
            nullptr));
    // Lets the five requests reach the server, so they are waiting for replies when the
    // connections are dropped.
    std::this_thread::sleep_for(100ms);
    server.dropConnections();
    ASSERT_TRUE(loss.waitFor(2));
    // The reading thread ends with the peer's hang-up, the writing thread with invalidation.
    std::multiset<std::string> texts(loss.texts.begin(), loss.texts.end());
    EXPECT_EQ(texts.count(ipcErrorText(XIPCError::brokenPipe).toStdString()), 1u);
    EXPECT_EQ(texts.count(ipcErrorText(XIPCError::cancelled).toStdString()), 1u);
    auto start = std::chrono::steady_clock::now();
    while (failures < 5 && secondsSince(start) < 5)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(failures.load(), 5);
}

// The client is never started, so nothing drains the queue and the limit of 4 is reached exactly.
// The fifth request is refused by its return value, and invalidate() then has to fail the four
// that were accepted.
TEST(IPCConnection, OutgoingQueueIsBounded) {
    XIPCConnection client(XString::fromUTF8(uniqueName("queue")));
    client.setMaxQueuedMessages(4);
    std::atomic<int> failures{0};
    const std::string ping = R"({"action":"ping"})";
    auto handler = [&](const std::string& reply) {
        if (reply == "!Connection Error")
            failures++;
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(client.sendMessage(ping.data(), ping.size(), handler, nullptr));
    EXPECT_FALSE(client.sendMessage(ping.data(), ping.size(), handler, nullptr));
    client.invalidate();
    auto start = std::chrono::steady_clock::now();
    while (failures < 4 && secondsSince(start) < 5)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(failures.load(), 4);
}

TEST(IPCConnection, OversizedMessagesAreRefusedAtBothEnds) {
    TestServer server(uniqueName("size"));
    // Below the default limit, large messages still go in one piece each way.
    {
        XIPCConnection client = connectedClient(server.name);
        // 614,400 characters, in the request and again in the reply.
        std::string text(600 * 1024, 'q');
        EXPECT_EQ(request(client, R"({"action":"echo","text":")" + text + R"("})"), text);
        client.invalidate();
    }
    // Sender: refused before anything is queued.
    XIPCConnection client = connectedClient(server.name);
    client.setMaxMessageSize(1024);
    // The text and the JSON around it make 2,027 bytes, above the limit of 1,024 just set on the
    // connected client.
    std::string big = R"({"action":"echo","text":")" + std::string(2000, 'a') + R"("})";
    EXPECT_FALSE(client.sendMessage(big.data(), big.size(), nullptr, nullptr));
    client.invalidate();
    // Receiver: a message above its limit is thrown away and the connection goes on.
    localsocket::PeerCredentials peer;
    int fd = localsocket::connectName(server.name, peer);
    ASSERT_GE(fd, 0);
    // A message on this kind of socket has to fit the send buffer whole, so the buffer is raised
    // to 4 MB for one of just over 1 MB.
    localsocket::setBufferSizes(fd, 4u << 20);
    std::string huge((1u << 20) + 64, 'x');
    // The claimed length, 1,048,576 + 64 + 16 = 1,048,656, is the true one, so the size is the
    // only reason to discard the message.
    ASSERT_TRUE(sendRaw(fd, kIPCMessageMagic, static_cast<uint32_t>(huge.size() + 16), 7, 1, huge));
    const std::string ping = R"({"action":"ping"})";
    XData good = makeIPCMessage(ping.data(), ping.size(), 8, 1);
    ASSERT_TRUE(localsocket::sendMessage(fd, good.bytes(), good.size()));
    uint32_t id = 0;
    EXPECT_EQ(readRaw(fd, id), "OK");
    // The first reply belongs to the ping, so the oversized message with id 7 was given no answer.
    EXPECT_EQ(id, 8u);
    ::close(fd);
}

// Covers a bad descriptor, process id 0, an empty name and a null name. The refused calls leave
// the descriptor with the caller: the same pair[0] is used again and accepted in the end.
TEST(IPCConnection, CreateForPipeRefusesBadArguments) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    EXPECT_FALSE(XIPCConnection::createForPipe(-1, XString::fromUTF8("x"), 5));
    EXPECT_FALSE(XIPCConnection::createForPipe(pair[0], XString::fromUTF8("x"), 0));
    EXPECT_FALSE(XIPCConnection::createForPipe(pair[0], XString::fromUTF8(""), 5));
    EXPECT_FALSE(XIPCConnection::createForPipe(pair[0], XString::null(), 5));
    XIPCConnection server = XIPCConnection::createForPipe(pair[0], XString::fromUTF8("x"), 5);
    ASSERT_TRUE(server);
    // The process id is the one passed in; it is not looked up from the socket, whose other end is
    // held by this process.
    EXPECT_EQ(server.processId(), 5u);
    EXPECT_EQ(server.state(), 2u);
    server.invalidate(); // never started: closing is still complete
    EXPECT_EQ(server.processId(), 0u);
    ::close(pair[1]);
    // An empty handle accepts start() and invalidate() without effect, and its ping simply fails.
    XIPCConnection none;
    none.start();
    none.invalidate();
    EXPECT_FALSE(none.ping(nullptr));
    EXPECT_EQ(none.processId(), 0u);
}

// ---- peers of another user (needs root to make one) ----

TEST(IPCConnection, ServerOfAnotherUserIsRefusedByTheClient) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    std::string name = uniqueName("otheruser");
    std::string path = localsocket::socketPath(name);
    ASSERT_FALSE(path.empty());
    // The child writes a byte here once it listens, so the client never meets a socket that is
    // bound but not yet listening.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // Bound in our folder while still root; the listening credentials are taken at listen().
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        // Zeroed first, and the copy leaves out the last byte, so the path always ends in a
        // terminator.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            ::_exit(2);
        // The group is changed first, because after setuid() the process no longer has the right
        // to change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 4) != 0)
            ::_exit(3);
        ssize_t w = ::write(ready[1], "r", 1);
        (void)w;
        ::sleep(10);
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    LossLog loss;
    XIPCConnection client(XString::fromUTF8(name));
    client.setConnectionLostHandler(loss.handler());
    client.start();
    // The child stays alive for 10 s, so the client is refusing a living peer and not losing a
    // dead one.
    ASSERT_TRUE(loss.waitFor(1));
    EXPECT_EQ(loss.texts[0], ipcErrorText(XIPCError::accessDenied).toStdString());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::unlink(path.c_str());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(IPCConnection, SocketOfAnotherUserDoesNotBecomeAServerConnection) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    // An array and not a pointer to a literal, because mkdtemp() writes the final name over the X
    // characters.
    char folder[] = "/tmp/ipctest-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::chmod(folder, 0711);
    std::string path = std::string(folder) + "/s.sock";
    // Mode 0666, along with search permission on the folder, lets the other user's process connect
    // at all; otherwise the test would end before the check it is about.
    int listener = localsocket::listenPath(path, 0666);
    ASSERT_GE(listener, 0);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        localsocket::PeerCredentials peer;
        int fd = localsocket::connectPath(path, peer);
        ::sleep(fd >= 0 ? 5 : 0);
        ::_exit(fd >= 0 ? 0 : 3);
    }
    localsocket::PeerCredentials peer;
    int fd = localsocket::acceptPeer(listener, 5000, false, peer); // a listener without the check
    ASSERT_GE(fd, 0);
    EXPECT_EQ(peer.uid, 65534u);
    // Descriptor, name and process id are all acceptable here, so only the peer's user can be the
    // reason for the refusal.
    EXPECT_FALSE(XIPCConnection::createForPipe(fd, XString::fromUTF8("x"), static_cast<uint32_t>(peer.pid)));
    ::close(fd);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(listener);
    ::unlink(path.c_str());
    ::rmdir(folder);
}

// ---- a server in another process ----

// Runs only as the child of TwoProcesses (started through exec, so it has fresh threads).
TEST(IPCChildServer, DISABLED_Serve) {
    // Set only by TwoProcesses, so a run that includes disabled tests skips this one instead of
    // serving for a minute.
    const char* name = std::getenv("LUMIDERMA_IPC_TEST_SERVER");
    if (!name)
        GTEST_SKIP();
    TestServer server(name);
    ASSERT_TRUE(server.listening());
    // Serve until the parent goes away (it holds the other end of stdin) or 60 s pass.
    for (int i = 0; i < 6000 && ::getppid() != 1; ++i) {
        // Anything but a time-out ends the loop: nothing is ever written to this pipe, so that is
        // the hang-up when the parent closes its end.
        if (localsocket::waitReadable(0, 10) != localsocket::WaitResult::timeout)
            break;
    }
    // Stopped by hand because std::_Exit runs no destructors.
    server.stop();
    std::_Exit(0);
}

TEST(IPCConnection, TwoProcesses) {
    std::string name = uniqueName("twoproc");
    int control[2];
    ASSERT_EQ(::pipe(control), 0);
    pid_t child = ::fork();
    // The child closes its copy of the writing end; if it kept one, the pipe would stay open after
    // the parent's close and the server would never see the hang-up.
    if (child == 0) {
        ::dup2(control[0], 0);
        ::close(control[1]);
        ::setenv("LUMIDERMA_IPC_TEST_SERVER", name.c_str(), 1);
        // Both options are needed: the filter picks the one test, and without the other its
        // DISABLED_ prefix would keep it from running.
        const char* argv[] = {"foundation_tests", "--gtest_filter=IPCChildServer.DISABLED_Serve",
                              "--gtest_also_run_disabled_tests", nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(control[0]);
    // The client keeps trying while the child starts listening.
    XIPCConnection client = connectedClient(name);
    // exec keeps the process id, so the server still has the one fork() returned.
    EXPECT_EQ(client.processId(), static_cast<uint32_t>(child));
    EXPECT_EQ(request(client, R"({"action":"ping"})"), "OK");
    EXPECT_EQ(request(client, R"({"action":"pid"})"), std::to_string(child));

    constexpr int count = 100;
    std::atomic<int> right{0}, done{0};
    // Delays follow (i * 13) % 7, so requests 1, 2 and 3 ask for 6, 5 and 4 and later ones can
    // overtake earlier ones.
    for (int i = 0; i < count; ++i) {
        std::string text = "req" + std::to_string(i);
        std::string json =
            R"({"action":"echo","text":")" + text + R"(","delay":)" + std::to_string((i * 13) % 7) + "}";
        ASSERT_TRUE(client.sendMessage(
            json.data(), json.size(),
            [&, text](const std::string& reply) {
                if (reply == text)
                    right++;
                done++;
            },
            nullptr));
    }
    auto start = std::chrono::steady_clock::now();
    while (done < count && secondsSince(start) < 30)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(right.load(), count);

    // The service ends: a request in flight fails instead of waiting for ever.
    LossLog loss;
    std::string reply;
    std::thread waiter([&] {
        const std::string silent = R"({"action":"silent"})";
        client.sendMessageAndWait(reply, silent.data(), silent.size(), nullptr);
    });
    // Lets the request get to the server before the closed pipe tells it to end.
    std::this_thread::sleep_for(100ms);
    ::close(control[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    waiter.join();
    EXPECT_EQ(reply, "!Connection Error");
    // The child has to leave by its own exit and not by a signal.
    EXPECT_TRUE(WIFEXITED(status));
    client.invalidate();
}
