#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ipc/XIPCConnection.h"
#include "foundation/ipc/XIPCData.h"
#include "inference/pipeline/PredictPersons.h"
#include "inference/service/AppServiceClient.h"
#include "inference/service/PredictionTimings.h"
#include "inference/service/ServiceId.h"
#include "inference_test_util.h"
#include "platform/ipc/LocalSocket.h"
#include "predictions/PredictChunks.h"

using namespace inference_test;
using namespace std::chrono_literals;

namespace {

std::string uniqueServiceId() {
    static std::atomic<int> counter{0};
    return "clienttest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

/// What a stand-in service saw of the requests and how it answers "predictPersons". Its
/// connections keep it alive (as the service's own dispatchers are kept): a request still queued
/// for dispatch when the service goes finds it there.
class FakeDispatcher : public IXIPCMessageDispatcher {
public:
    enum class Mode { replyText, silent, badChunk };

    FakeDispatcher(Mode mode, std::string text) : _mode(mode), _text(std::move(text)) {}

    void dispatchMessage(const rapidjson::Document& request, const XIPCReplyFunction& reply) override {
        std::string action = request["action"].GetString();
        if (action != "predictPersons") {
            reply("OK");
            return;
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            if (closed)
                return;
            for (auto it = request.MemberBegin(); it != request.MemberEnd(); ++it) {
                memberNames.emplace_back(it->name.GetString());
                if (it->value.IsString() && memberNames.back() != "action") {
                    XIPCData block = XIPCData::open(XString::fromUTF8(it->value.GetString()), true);
                    const auto* bytes = static_cast<const uint8_t*>(block.payload());
                    blocks.emplace_back(bytes, bytes + block.payloadSize());
                }
            }
            ++requests;
            if (_mode == Mode::silent)
                held.push_back(reply);
        }
        condition.notify_all();
        switch (_mode) {
        case Mode::replyText:
            reply(_text);
            break;
        case Mode::silent:
            break;
        case Mode::badChunk: {
            // An "ASPD" chunk whose length runs past the block.
            XIPCData block = XIPCData::create(makeUniqueIPCName("reply"), 64, false);
            auto* p = static_cast<uint8_t*>(block.payload());
            const uint32_t tag = 0x44505341, version = 1;
            const uint64_t length = 4096;
            std::memcpy(p, &tag, 4);
            std::memcpy(p + 4, &version, 4);
            std::memcpy(p + 8, &length, 8);
            const std::string name = block.name().utf8();
            {
                std::lock_guard<std::mutex> guard(lock);
                replyBlocks.push_back(std::move(block));
            }
            reply(name);
            break;
        }
        }
    }

    /// The service went: later requests are dropped, and the held replies (which hold their
    /// connections, which hold this) are let go.
    void close() {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
        held.clear();
    }

    std::mutex lock;
    std::condition_variable condition;
    int requests = 0;
    std::vector<std::string> memberNames;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<XIPCReplyFunction> held;
    std::vector<XIPCData> replyBlocks;
    bool closed = false;

private:
    Mode _mode;
    std::string _text;
};

/// A stand-in service: listens under an id and answers "predictPersons" as the test says.
class FakeService {
public:
    using Mode = FakeDispatcher::Mode;

    FakeService(const std::string& id, Mode mode, std::string text = {})
        : _id(id), _dispatcher(std::make_shared<FakeDispatcher>(mode, std::move(text))) {
        _listener = localsocket::listenName(id);
        if (_listener >= 0)
            _thread = std::thread([this] { serve(); });
    }
    ~FakeService() {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
        for (auto& c : _connections)
            c.invalidate();
        _dispatcher->close();
        if (_listener >= 0) {
            ::close(_listener);
            localsocket::removeName(_id);
        }
    }
    bool listening() const { return _listener >= 0; }
    /// What the service saw (lock its `lock` to read).
    FakeDispatcher& seen() { return *_dispatcher; }
    /// Server connections whose client is still there.
    size_t liveConnections() {
        std::lock_guard<std::mutex> guard(_connectionsLock);
        size_t live = 0;
        for (auto& c : _connections)
            live += c.isInvalidated() ? 0 : 1;
        return live;
    }

private:
    void serve() {
        while (!_stop) {
            localsocket::PeerCredentials peer;
            int fd = localsocket::acceptPeer(_listener, 20, true, peer);
            if (fd < 0)
                continue;
            XIPCConnection c = XIPCConnection::createForPipe(fd, XString::fromUTF8(_id), peer.pid);
            if (!c) {
                ::close(fd);
                continue;
            }
            c.setMessageDispatcher(_dispatcher.get());
            c.setConnectionLostHandler([dispatcher = _dispatcher](const XString&) {});
            c.start();
            std::lock_guard<std::mutex> guard(_connectionsLock);
            _connections.push_back(c);
        }
    }

    std::string _id;
    std::shared_ptr<FakeDispatcher> _dispatcher;
    int _listener = -1;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::mutex _connectionsLock;
    std::vector<XIPCConnection> _connections;
};

/// A client whose "service program" is /bin/true: the launch succeeds and the connection goes to
/// whatever listens under the id (a FakeService).
std::unique_ptr<AppService::Client> connectedClient(const std::string& id, uint32_t replyTimeout = 60000) {
    auto client = std::make_unique<AppService::Client>(XString::fromUTF8("/bin/true"), XString::fromUTF8(id));
    client->setReplyTimeout(replyTimeout);
    client->connect();
    for (int i = 0; i < 500 && client->state() != 2; ++i)
        std::this_thread::sleep_for(10ms);
    return client;
}

std::vector<uint8_t> chunkOf(const Sibyls::PREDICTED_PERSONS_DATA& data) {
    auto chunk = Sibyls::writePredictionsChunk(data);
    return chunk ? *chunk : std::vector<uint8_t>();
}

/// The in-process prediction of the image, as chunk bytes.
std::vector<uint8_t> inProcess(const XImageInfo& image, const XColorSpace& colorSpace) {
    Sibyls::PREDICTED_PERSONS_DATA data;
    Sibyls::predictPersons(data, image, colorSpace, {2, 4, 3});
    return chunkOf(data);
}

} // namespace

TEST(ServiceClient, ServicePathIsTheProgramFolderAndIdIsShared) {
    AppService::Client client;
    EXPECT_EQ(client.servicePath().utf8(), getProgramFolder().utf8() + std::string("/LumidermaService"));
    EXPECT_EQ(client.serviceId().toStdString(), AppService::serviceId().toStdString());
    EXPECT_EQ(client.state(), 0);
    EXPECT_FALSE(AppService::isUsableServiceId(XString::fromUTF8("a/b")));
}

// The request carries the three block names in order; the blocks hold the XBMP image, the ICC
// profile and one byte per feature id. An error reply sends the prediction in process.
TEST(ServiceClient, RequestBlocksAndErrorReplyFallBack) {
    const std::string id = uniqueServiceId();
    FakeService service(id, FakeService::Mode::replyText, "!Failed decoding input data!");
    ASSERT_TRUE(service.listening());
    auto client = connectedClient(id);
    ASSERT_EQ(client->state(), 2);

    // Rows with bytes between them, more of them than one write of the image block takes.
    XImage image = solidRGB8(40, 1100, 200, 150, 120);
    for (int64_t y = 0; y < image.height(); ++y) {
        auto* row = static_cast<uint8_t*>(image.pixelAddress(0, y));
        row[3 * (y % 40)] = static_cast<uint8_t>(y);
        std::memset(row + 3 * 40, 0xAB, static_cast<size_t>(image.stride()) - 3 * 40); // not the block's
    }
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    std::vector<uint8_t> blob(image.serializedSize(32, true), 0);
    ASSERT_EQ(image.serialize(blob.data(), blob.size(), 32, true), blob.size());
    Sibyls::PREDICTED_PERSONS_DATA data;
    EXPECT_FALSE(client->requestPredictPersons(data, image, srgb, {2, 4, 3}));
    {
        FakeDispatcher& seen = service.seen();
        std::lock_guard<std::mutex> guard(seen.lock);
        ASSERT_EQ(seen.requests, 1);
        EXPECT_EQ(seen.memberNames, (std::vector<std::string>{"action", "image", "icc", "features"}));
        ASSERT_EQ(seen.blocks.size(), 3u);
        EXPECT_TRUE(seen.blocks[0] == blob);
        EXPECT_EQ(seen.blocks[1], srgb.iccData());
        EXPECT_EQ(seen.blocks[2], (std::vector<uint8_t>{2, 4, 3}));
    }
    // predictPersons always predicts: the same as in process.
    Sibyls::PREDICTED_PERSONS_DATA viaClient;
    client->predictPersons(viaClient, image, srgb, {2, 4, 3});
    EXPECT_EQ(chunkOf(viaClient), inProcess(image, srgb));
}

// A caller told that the photo's copy for the service is made may let the photo go at once, and read the
// copy while it holds the block: a prediction here after that (an error reply) reads the copy. Without a
// service road the caller is told so (an empty handle) before the prediction here reads the photo itself.
TEST(ServiceClient, PhotoSentMayBeLetGoBeforeTheReply) {
    const std::string id = uniqueServiceId();
    FakeService service(id, FakeService::Mode::replyText, "!Failed decoding input data!");
    ASSERT_TRUE(service.listening());
    auto client = connectedClient(id);
    ASSERT_EQ(client->state(), 2);
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    auto photo = std::make_unique<XImage>(solidRGB8(48, 64, 200, 150, 120));
    for (int64_t y = 0; y < photo->height(); ++y)
        static_cast<uint8_t*>(photo->pixelAddress(0, y))[3 * (y % 48)] = static_cast<uint8_t>(4 * y);
    std::vector<uint8_t> blob(photo->serializedSize(32, true), 0);
    ASSERT_EQ(photo->serialize(blob.data(), blob.size(), 32, true), blob.size());
    const std::vector<uint8_t> expected = inProcess(*photo, srgb);
    int told = 0;
    XIPCData held;
    Sibyls::PREDICTED_PERSONS_DATA data;
    client->predictPersons(data, *photo, srgb, {2, 4, 3}, [&](const XIPCData& copy) {
        ++told;
        held = copy;
        photo.reset(); // its pages go: nothing may read them after this
    });
    EXPECT_EQ(told, 1);
    EXPECT_EQ(chunkOf(data), expected);
    // The copy outlives the prediction while the caller holds it, and holds the photo's blob.
    ASSERT_TRUE(held);
    ASSERT_EQ(held.payloadSize(), blob.size());
    EXPECT_EQ(std::memcmp(held.payload(), blob.data(), blob.size()), 0);

    AppService::Client idle(XString::fromUTF8("/bin/true"), XString::fromUTF8(uniqueServiceId()));
    const XImage kept = solidRGB8(32, 24, 90, 80, 70);
    Sibyls::PREDICTED_PERSONS_DATA here;
    told = 0;
    idle.predictPersons(here, kept, srgb, {2, 4, 3}, [&](const XIPCData& copy) {
        ++told;
        EXPECT_FALSE(copy);
    });
    EXPECT_EQ(told, 1);
    EXPECT_EQ(chunkOf(here), inProcess(kept, srgb));
}

// A service that never answers costs the reply time-out, then the prediction runs here.
TEST(ServiceClient, HungServiceLeadsToFallbackWithinTheTimeOut) {
    const std::string id = uniqueServiceId();
    FakeService service(id, FakeService::Mode::silent);
    ASSERT_TRUE(service.listening());
    auto client = connectedClient(id, 300);
    ASSERT_EQ(client->state(), 2);
    const XImage image = solidRGB8(16, 16, 10, 20, 30);
    const auto start = std::chrono::steady_clock::now();
    Sibyls::PREDICTED_PERSONS_DATA data;
    EXPECT_FALSE(client->requestPredictPersons(data, image, XColorSpace::builtIn(0), {2, 4, 3}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// A reply block whose chunk claims more bytes than the block holds is refused and leaves nothing.
TEST(ServiceClient, ReplyChunkLongerThanItsBlockIsRefused) {
    const std::string id = uniqueServiceId();
    FakeService service(id, FakeService::Mode::badChunk);
    ASSERT_TRUE(service.listening());
    auto client = connectedClient(id);
    ASSERT_EQ(client->state(), 2);
    Sibyls::PREDICTED_PERSONS_DATA data;
    data.persons.resize(2);
    EXPECT_FALSE(client->requestPredictPersons(data, solidRGB8(8, 8, 1, 2, 3), XColorSpace::builtIn(0), {2}));
    EXPECT_TRUE(data.persons.empty());
}

// Not connected, an empty image, no colour space or no feature ids: the service road is not taken.
TEST(ServiceClient, RoadNotTakenWithoutConnectionOrInput) {
    const std::string id = uniqueServiceId();
    FakeService service(id, FakeService::Mode::replyText, "!Not Processed");
    AppService::Client idle(XString::fromUTF8("/bin/true"), XString::fromUTF8(id));
    Sibyls::PREDICTED_PERSONS_DATA data;
    const XImage image = solidRGB8(8, 8, 1, 2, 3);
    EXPECT_FALSE(idle.requestPredictPersons(data, image, XColorSpace::builtIn(0), {2, 4, 3}));
    auto client = connectedClient(id);
    EXPECT_FALSE(client->requestPredictPersons(data, XImageInfo(), XColorSpace::builtIn(0), {2}));
    EXPECT_FALSE(client->requestPredictPersons(data, image, XColorSpace(), {2}));
    EXPECT_FALSE(client->requestPredictPersons(data, image, XColorSpace::builtIn(0), {}));
    std::lock_guard<std::mutex> guard(service.seen().lock);
    EXPECT_EQ(service.seen().requests, 0);
}

// The service program missing: one "Failed to start service!", the state stays connecting and
// every prediction runs in process.
TEST(ServiceClient, MissingServiceProgramFallsBack) {
    LogCapture log;
    AppService::Client client(XString::fromUTF8("/nonexistent/LumidermaService"),
                              XString::fromUTF8(uniqueServiceId()));
    client.connect();
    for (int i = 0; i < 300 && log.text().find("Failed to start service!") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(log.text().find("Failed to start service!"), std::string::npos);
    EXPECT_EQ(client.state(), 1);
    // Nobody waits the connect time-out for the connection that will not come.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.connection());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    const XImage image = solidRGB8(32, 24, 90, 80, 70);
    Sibyls::PREDICTED_PERSONS_DATA data;
    client.predictPersons(data, image, XColorSpace::builtIn(0), {2, 4, 3});
    EXPECT_EQ(chunkOf(data), inProcess(image, XColorSpace::builtIn(0)));
}

// The service starts with the caller's environment, its own id, and the allocator's huge-page tunable
// added to whatever tunables the caller has (a choice of the caller's own is kept).
TEST(ServiceClient, TheServiceGetsItsIdAndTheHugePageTunable) {
    ScratchFolder folder;
    const std::string script = (folder.path() / "service.sh").string();
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nenv > \"$(dirname \"$0\")/env.txt\"\n";
    }
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    auto environmentOfAStart = [&](const char* tunables) {
        std::filesystem::remove(folder.path() / "env.txt");
        if (tunables)
            ::setenv("GLIBC_TUNABLES", tunables, 1);
        else
            ::unsetenv("GLIBC_TUNABLES");
        const std::string id = uniqueServiceId();
        AppService::Client client(XString::fromUTF8(script), XString::fromUTF8(id));
        EXPECT_EQ(client.launchService().utf8(), id);
        std::string text;
        for (int i = 0; i < 500 && text.find('\n') == std::string::npos; ++i) {
            std::this_thread::sleep_for(10ms);
            std::ifstream in(folder.path() / "env.txt");
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::vector<std::string> lines;
        std::istringstream split(text);
        for (std::string line; std::getline(split, line);)
            if (line.rfind("GLIBC_TUNABLES=", 0) == 0 ||
                line.rfind(std::string(AppService::kServiceIdVariable) + "=", 0) == 0)
                lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return std::make_pair(id, lines);
    };
    const char* kept = std::getenv("GLIBC_TUNABLES");
    const std::string before = kept ? kept : "";
    const std::string idKey = std::string(AppService::kServiceIdVariable) + "=";
    struct Case {
        const char* callers;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.check=0", "glibc.malloc.check=0:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callers ? c.callers : "none");
        const auto [id, lines] = environmentOfAStart(c.callers);
        std::vector<std::string> expected{"GLIBC_TUNABLES=" + std::string(c.expected), idKey + id};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
    }
    if (kept)
        ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
}

// The service going away logs its error text and returns the client to idle.
TEST(ServiceClient, LostConnectionReturnsToIdle) {
    const std::string id = uniqueServiceId();
    LogCapture log;
    auto service = std::make_unique<FakeService>(id, FakeService::Mode::replyText, "x");
    auto client = connectedClient(id);
    ASSERT_EQ(client->state(), 2);
    ASSERT_TRUE(client->connection().ping(nullptr));
    service.reset();
    for (int i = 0; i < 500 && client->state() != 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(client->state(), 0);
    EXPECT_NE(log.text().find("Service connection error: "), std::string::npos);
}

// A second connect while the first is under way leaves one connection, not an orphan that would
// keep the service alive.
TEST(ServiceClient, OverlappingConnectsLeaveOneConnection) {
    const std::string id = uniqueServiceId();
    FakeService service(id, FakeService::Mode::replyText, "x");
    ASSERT_TRUE(service.listening());
    AppService::Client client(XString::fromUTF8("/bin/true"), XString::fromUTF8(id));
    client.connect();
    client.connect();
    for (int i = 0; i < 500 && !(client.state() == 2 && client.connection().ping(nullptr)); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(client.state(), 2);
    size_t live = 0;
    for (int i = 0; i < 200; ++i) {
        live = service.liveConnections();
        if (live == 1)
            break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(live, 1u);
}

// The service program is started only when no service answers under the id: one that answers is
// connected to as it is.
TEST(ServiceClient, AnsweringServiceIsNotStartedAgain) {
    ScratchFolder folder;
    const std::string script = (folder.path() / "service.sh").string();
    const std::filesystem::path started = folder.path() / "started";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n";
    }
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    for (const bool answering : {true, false}) {
        SCOPED_TRACE(answering ? "a service answers" : "none answers");
        std::filesystem::remove(started);
        const std::string id = uniqueServiceId();
        std::unique_ptr<FakeService> service;
        if (answering) {
            service = std::make_unique<FakeService>(id, FakeService::Mode::replyText, "x");
            ASSERT_TRUE(service->listening());
        }
        AppService::Client client(XString::fromUTF8(script), XString::fromUTF8(id));
        client.setConnectTimeout(answering ? 5000 : 300);
        client.connect();
        client.connection(); // waits for the attempt
        if (answering) {
            ASSERT_EQ(client.state(), 2);
            EXPECT_TRUE(client.connection().ping(nullptr));
            // A start would have shown by now (the script only touches a file).
            for (int i = 0; i < 30 && !std::filesystem::exists(started); ++i)
                std::this_thread::sleep_for(10ms);
        } else {
            for (int i = 0; i < 500 && !std::filesystem::exists(started); ++i)
                std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(std::filesystem::exists(started), !answering);
        client.close();
    }
}

// Each measured piece of work appends one line to the file: its steps and notes in order, then the whole
// and the CPU seconds. Without a file nothing is measured or written; the variable names the file.
TEST(PredictionTimings, EachPieceOfWorkAppendsOneLineToTheFile) {
    ScratchFolder folder;
    const std::string file = (folder.path() / "timings.txt").string();
    AppService::StepTimes client("client", file);
    EXPECT_TRUE(client.enabled());
    client.mark("block");
    client.note("served", 1);
    AppService::StepTimes service("service", file);
    service.mark("open");
    service.write();
    client.write();
    AppService::StepTimes none("client", "");
    EXPECT_FALSE(none.enabled());
    none.mark("block");
    EXPECT_EQ(none.line(), "");
    none.write();

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& [line, start] : {std::pair{lines[0], "service: open "}, {lines[1], "client: block "}}) {
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
        EXPECT_NE(line.find(" total "), std::string::npos) << line;
        EXPECT_NE(line.find(" cpu "), std::string::npos) << line;
    }
    EXPECT_NE(lines[1].find(" served 1.0000 total "), std::string::npos) << lines[1];

    ::setenv(AppService::kTimingsVariable, file.c_str(), 1);
    EXPECT_TRUE(AppService::StepTimes("client").enabled());
    ::unsetenv(AppService::kTimingsVariable);
    EXPECT_FALSE(AppService::StepTimes("client").enabled());
}
