// The update check against a local HTTP server the test starts: newer, same and malformed answers, the
// bounds of an answer, no question within a week of the last and none without a configured service;
// the web links' form.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appbase/settings/AppSettingsFiles.h"
#include "appbase/web/UpdateCheck.h"
#include "appbase/web/WebLinks.h"
#include "foundation/text/XDictionary.h"
#include "foundation/text/XStringConversion.h"

namespace {

using namespace PECTRL;

// In the 100 ns ticks of the file times, so the day numbers below can be multiplied by it.
constexpr uint64_t kDay = 864000000000ULL;
// One byte for each part from the top; the lowest byte is the build, which versionText leaves out.
constexpr uint32_t kRunning = 0x05080000; // 5.8.0

/// A one-thread HTTP server on 127.0.0.1 answering every request with a fixed reply; it keeps the
/// request lines it saw.
class TestHttpServer {
public:
    // The port in `address` stays 0, so the system picks a free one and getsockname reads it back.
    // If a step fails, the port remains 0 and no thread starts, which the destructor allows for.
    explicit TestHttpServer(std::string reply) : _reply(std::move(reply)) {
        _socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (_socket < 0 || bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(_socket, 4) != 0 ||
            getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        _port = ntohs(address.sin_port);
        // The thread starts last, when the socket already listens and the port is known. A client
        // that connects before the first accept waits in the queue.
        _thread = std::thread([this] { serve(); });
    }
    ~TestHttpServer() {
        // The flag is set before the socket is shut down, so a thread busy with a client also
        // leaves its loop afterwards.
        _stop = true;
        // On Linux this makes a blocked accept return with an error; close alone would not wake
        // it, and the join below would hang.
        shutdown(_socket, SHUT_RDWR);
        close(_socket);
        // Destroying a thread that is still joinable would end the program. It is not joinable
        // when the constructor gave up early.
        if (_thread.joinable())
            _thread.join();
    }
    // The scheme changes the text alone; the server speaks plain HTTP whatever is asked for here.
    std::string base(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(_port);
    }
    // Returns a copy made under the lock, since the server thread may add to the list at any
    // moment.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> guard(_lock);
        return _requests;
    }

private:
    void serve() {
        while (!_stop) {
            const int client = accept(_socket, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[1024];
            // A request can arrive in several pieces, so it is read until the blank line that ends
            // the headers. A closed or failed connection ends the loop early, and what has arrived
            // is still recorded.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            {
                std::lock_guard<std::mutex> guard(_lock);
                // Recorded before the reply is sent, so a test that has received the answer is
                // sure to find its request in the list.
                _requests.push_back(request.substr(0, request.find("\r\n")));
            }
            // Without MSG_NOSIGNAL a client that has already hung up would raise SIGPIPE and end
            // the whole test program.
            send(client, _reply.data(), _reply.size(), MSG_NOSIGNAL);
            close(client);
        }
    }
    std::string _reply;
    int _socket = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::mutex _lock;
    std::vector<std::string> _requests;
};

// The length is counted from the body, so an empty or overlong answer is still a correct HTTP
// reply and tests the parsing of its content.
std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST(UpdateCheck, AnswersOfTheLocalServer) {
    // The tooltip is built from this dictionary text, so the expected string below depends on it.
    localization::dictionary::shared().loadBytes(
        "\"IDS_TOOLTIP_NEWVERSION\"=\"A new version is available\";\n");
    // An answer is announced when it is larger than the running number as a whole: 05080001 beats
    // 05080000 although both read "5.8.0". White space around the digits is accepted, other text
    // and a ninth digit are not. An error status rejects even a good number in the body.
    struct Case {
        const char* name;
        std::string reply;
        bool announced;
        const char* text;
    } cases[] = {
        {"newer minor", ok("05090000"), true, "5.9.0"},
        {"newer build only", ok("05080001"), true, "5.8.0"},
        {"trailing newline", ok("  0a010200\r\n"), true, "10.1.2"},
        {"same", ok("05080000"), false, ""},
        {"older", ok("05070000"), false, ""},
        {"zero", ok("0"), false, ""},
        {"empty", ok(""), false, ""},
        {"not a number", ok("<html>05090000</html>"), false, ""},
        {"trailing text", ok("05090000 please update"), false, ""},
        {"nine digits", ok("105090000"), false, ""},
        {"too long", ok(std::string(300, '0') + "1"), false, ""},
        {"server error with a body",
         "HTTP/1.1 500 Oops\r\nContent-Length: 8\r\nConnection: close\r\n\r\n05090000", false, ""},
        {"redirect not followed",
         "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\nConnection: "
         "close\r\n\r\n",
         false, ""},
    };
    for (const Case& c : cases) {
        // The server is declared before the check, so it is destroyed after it and outlives the
        // request.
        TestHttpServer server(c.reply);
        CUpdateCheck check(kRunning);
        // Exactly seven days before the start time, the shortest gap at which a question is
        // allowed.
        uint64_t last = 100 * kDay;
        ASSERT_TRUE(check.Start(server.base(), "Lumiderma", 107 * kDay, last)) << c.name;
        // The time is moved forward by Start itself, before any answer, so a server error or a
        // useless answer also uses up the week.
        EXPECT_EQ(last, 107 * kDay) << c.name;
        ASSERT_TRUE(check.WaitForReply(20000)) << c.name;
        std::string text;
        EXPECT_EQ(check.NewVersion(text), c.announced) << c.name;
        // The text stays empty unless a version is announced.
        EXPECT_EQ(text, c.text) << c.name;
        std::u16string tooltip = u"untouched";
        EXPECT_EQ(check.NewVersionTooltip(tooltip), c.announced) << c.name;
        if (c.announced) {
            EXPECT_EQ(tooltip, u"A new version is available (" + utf8ToUTF16(c.text) + u")") << c.name;
        }
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        // rfind with position 0 tests for a prefix. %28 is an encoded "("; what follows it depends
        // on the machine and is not compared.
        EXPECT_EQ(requests[0].rfind("GET /upgrade-detect.php?os=Linux%28", 0), 0u) << requests[0];
        EXPECT_NE(requests[0].find("&product=Lumiderma HTTP/1.1"), std::string::npos) << requests[0];
    }
}

// One server serves all the cases, and its request count shows whether a question really went out.
TEST(UpdateCheck, AtMostOnceAWeekAndOnlyWhenConfigured) {
    TestHttpServer server(ok("05090000"));
    // The first case is one hour short of seven days. The times are unsigned, so for a last check
    // in the future a plain now - last would wrap to a huge gap; it must not ask. The last four
    // have a gap long enough, and it is the service address that stops them.
    struct Case {
        const char* name;
        std::string service;
        uint64_t last, now;
        bool asks;
    } cases[] = {
        {"six days 23 hours", server.base(), 100 * kDay, 107 * kDay - kDay / 24, false},
        {"exactly seven days", server.base(), 100 * kDay, 107 * kDay, true},
        {"last check in the future", server.base(), 110 * kDay, 107 * kDay, false},
        {"same moment", server.base(), 107 * kDay, 107 * kDay, false},
        {"no service (the default)", "", 0, 107 * kDay, false},
        {"not http", "ftp://127.0.0.1", 0, 107 * kDay, false},
        {"white space", server.base() + " x", 0, 107 * kDay, false},
        {"a query of its own", server.base() + "/?a=b", 0, 107 * kDay, false},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        CUpdateCheck check(kRunning);
        uint64_t last = c.last;
        EXPECT_EQ(check.Start(c.service, "Lumiderma", c.now, last), c.asks) << c.name;
        // A refused start leaves the stored time alone, so it does not push the next question
        // further away.
        EXPECT_EQ(last, c.asks ? c.now : c.last) << c.name;
        // With nothing asked there is nothing to wait for, and that counts as success.
        EXPECT_TRUE(check.WaitForReply(20000)) << c.name;
        expected += c.asks ? 1 : 0;
        // The list grows over the cases, hence a running total and not 0 or 1.
        EXPECT_EQ(server.requests().size(), expected) << c.name;
    }
    // A second start of the same run within the week asks nothing.
    CUpdateCheck check(kRunning);
    // Zero lets the first start ask and sets the time to day 107. The second, on day 110, is three
    // days later and is refused.
    uint64_t last = 0;
    EXPECT_TRUE(check.Start(server.base(), "Lumiderma", 107 * kDay, last));
    EXPECT_FALSE(check.Start(server.base(), "Lumiderma", 110 * kDay, last));
    EXPECT_TRUE(check.WaitForReply(20000));
}

TEST(UpdateCheck, HttpsIsNotDowngradedAndFailuresChangeNothing) {
    TestHttpServer plain(ok("05090000"));
    CUpdateCheck check(kRunning);
    uint64_t last = 0;
    // The server speaks plain HTTP: the TLS handshake fails and nothing is announced.
    ASSERT_TRUE(check.Start(plain.base("https"), "Lumiderma", 107 * kDay, last, {256, 3000, 1000}));
    // A failed connection also ends the wait with true; it says that the attempt is over and not
    // that an answer came.
    ASSERT_TRUE(check.WaitForReply(20000));
    std::string text;
    EXPECT_FALSE(check.NewVersion(text));

    // A closed port.
    std::string body, error;
    // Called directly, without the weekly rule, to see the error text that a refused connection
    // leaves.
    EXPECT_FALSE(httpGetSync("http://127.0.0.1:1/upgrade-detect.php", "", {}, body, error));
    EXPECT_FALSE(error.empty());
    // Schemes other than HTTP are refused, so the function cannot be used to read local files.
    EXPECT_FALSE(httpGetSync("file:///etc/passwd", "", {}, body, error));
    EXPECT_TRUE(body.empty());
}

TEST(UpdateCheck, StrictAnswerParsing) {
    // The expected values are long long so that -1 can mean "rejected" beside 0xFFFFFFFF, which is
    // a valid answer. Up to eight hexadecimal digits of either case are accepted, also fewer
    // ("5090000"), but no prefix, sign or inner space.
    const std::pair<const char*, long long> cases[] = {
        {"05090000", 0x05090000},
        {"\t5090000\n", 0x05090000},
        {"FFffFFff", 0xFFFFFFFF},
        {"0", 0},
        {"", -1},
        {" ", -1},
        {"0x05090000", -1},
        {"-1", -1},
        {"123456789", -1},
        {"05 09", -1},
        {"0509g000", -1},
    };
    for (const auto& [text, want] : cases) {
        // Starting from 7 shows that the answer "0" is really stored.
        uint32_t version = 7;
        EXPECT_EQ(parseUpdateAnswer(text, version), want >= 0) << text;
        if (want >= 0) {
            EXPECT_EQ(version, static_cast<uint32_t>(want)) << text;
        }
    }
    // 0A, 0B and 0C are printed in decimal, and the last byte FF does not appear.
    EXPECT_EQ(versionText(0x0A0B0CFF), "10.11.12");
}

TEST(WebLinks, FormOfTheLinks) {
    // The site ends in a slash, and the expected link has just one there. The empty language
    // leaves out "lang".
    WEB_LINK_CONTEXT context{"https://www.example.org/", "Lumiderma", "5.8.0", ""};
    EXPECT_EQ(BuildWebUrl(context, "home"),
              "https://www.example.org/visit-from-product.php?product=Lumiderma&ver=5.8.0&target=home");
    context.language = "de";
    // The language comes after the target, and the extra name and value come last.
    EXPECT_EQ(BuildWebUrl(context, "help", "section", "batch"),
              "https://www.example.org/visit-from-product.php?product=Lumiderma&ver=5.8.0&target=help&lang=de"
              "&section=batch");
    // A null value drops the extra pair together with its name.
    EXPECT_EQ(
        BuildWebUrl(context, "help", "section", nullptr),
        "https://www.example.org/visit-from-product.php?product=Lumiderma&ver=5.8.0&target=help&lang=de");
    // The link needs a scheme at the very start and a host after it. User names, white space and
    // other schemes are refused, and the result is an empty string instead of a partial link.
    for (const char* unusable : {"", "www.example.org", "javascript:alert(1)", "https://", "https:///x",
                                 "https://a b", "https://user@host", "-https://x"}) {
        context.site = unusable;
        EXPECT_EQ(BuildWebUrl(context, "home"), "") << unusable;
        // The refusal carries over to opening the page, which returns false for each of these
        // sites.
        EXPECT_FALSE(OpenHomePage(context)) << unusable;
    }
    EXPECT_EQ(osVersionText("Lumiderma").rfind("Lumiderma(Linux ", 0), 0u);
}

} // namespace
