// The service program as it runs: started as a child or by the client, with real connections.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "foundation/ipc/XIPCConnection.h"
#include "foundation/ipc/XIPCMutex.h"
#include "inference/service/AppServiceClient.h"
#include "inference/service/PredictionTimings.h"
#include "platform/ipc/LocalSocket.h"
#include "service_test_util.h"

using namespace service_test;
using namespace std::chrono_literals;

namespace {

/// Waits until the client's connection has reached the service (bounded).
bool waitConnected(AppService::Client& client) {
    for (int i = 0; i < 500; ++i) {
        if (client.state() == 2 && client.connection().state() == 2)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

/// Waits until the service under the id has given up its guard; the seconds it took, or -1.
double secondsUntilGuardFree(const std::string& id, int limitSeconds) {
    const auto start = std::chrono::steady_clock::now();
    XIPCMutex guard(XString::fromUTF8(id));
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(limitSeconds)) {
        if (guard.tryLock()) {
            guard.unlock();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

} // namespace

// A second service under the same id ends at once with 3; the first ends by itself about five
// seconds after its start when no client comes, and says so.
TEST(ServiceProcess, SecondInstanceEndsWithThreeAndTheFirstIdlesOut) {
    const std::string id = uniqueServiceId("exclusive");
    const auto start = std::chrono::steady_clock::now();
    ServiceProcess first(id, {"--ignored", "arg"});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitForOutput("Exclusive process begins.\n", 10000)) << first.output();
    EXPECT_NE(first.output().find("Arguments: --ignored arg \n"), std::string::npos) << first.output();

    ServiceProcess second(id);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(10000), 3);
    EXPECT_NE(second.output().find("Another process of this program is running.\n"), std::string::npos);
    EXPECT_NE(second.output().find("Program ended with exit code: 3\n"), std::string::npos)
        << second.output();
    EXPECT_EQ(second.output().find("Exclusive process begins."), std::string::npos);

    EXPECT_EQ(first.waitForExit(20000), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(seconds, 4.0);
    EXPECT_LT(seconds, 15.0);
    EXPECT_NE(first.output().find("Exclusive process ends.\nProgram ended with exit code: 0\n"),
              std::string::npos)
        << first.output();
    // The listener removed its socket before the guard was given up.
    EXPECT_NE(::access(localsocket::socketPath(id).c_str(), F_OK), 0);
}

// The client starts the service from the program folder; the prediction made there equals the
// one made in process. A connected client keeps the service alive past the idle time; after the
// last client has gone it ends by itself about five seconds later.
TEST(ServiceProcess, PredictionThroughTheServiceEqualsInProcessAndServiceIdlesOut) {
    const XImage photo = testPhoto();
    ASSERT_FALSE(photo.isEmpty());
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    const std::vector<uint8_t> expected = inProcessChunk(photo, srgb);
    ASSERT_FALSE(expected.empty());

    const std::string id = uniqueServiceId("predict");
    // The service started by the client measures into the client's timing file too.
    // Its name holds this process's id, which a later run may have again: a file an earlier run left
    // (the service writes a line for every prediction) would count its lines too.
    const std::string timings = (std::filesystem::temp_directory_path() / (id + "_timings.txt")).string();
    ::unlink(timings.c_str());
    ::setenv(AppService::kTimingsVariable, timings.c_str(), 1);
    AppService::Client client(XString::fromUTF8(servicePath()), XString::fromUTF8(id));
    client.connect();
    ASSERT_TRUE(waitConnected(client));
    Sibyls::PREDICTED_PERSONS_DATA data;
    ASSERT_TRUE(client.requestPredictPersons(data, photo, srgb, {2, 4, 3}));
    ::unsetenv(AppService::kTimingsVariable);
    EXPECT_EQ(chunkOf(data), expected);
    {
        // The service writes its line once it has replied, and a preload once its blank run is over:
        // the lines may come a little after the answer.
        std::map<std::string, int> sides;
        for (int i = 0; i < 1000; ++i) {
            sides.clear();
            std::ifstream in(timings);
            for (std::string line; std::getline(in, line);)
                ++sides[line.substr(0, line.find(':'))];
            if (sides["service"] >= 1 &&
                sides["preload md1"] + sides["preload ms1"] + sides["preload ms2"] >= 3)
                break;
            std::this_thread::sleep_for(10ms);
        }
        ::unlink(timings.c_str());
        EXPECT_EQ(sides["client"], 1);
        EXPECT_EQ(sides["service"], 1);
        EXPECT_EQ(sides["preload md1"] + sides["preload ms1"] + sides["preload ms2"], 3);
    }

    // Longer than the idle time: the connected client keeps the service.
    std::this_thread::sleep_for(6500ms);
    Sibyls::PREDICTED_PERSONS_DATA again;
    ASSERT_TRUE(client.requestPredictPersons(again, photo, srgb, {2, 4, 3}));
    EXPECT_EQ(chunkOf(again), expected);

    client.close();
    const double seconds = secondsUntilGuardFree(id, 20);
    EXPECT_GT(seconds, 3.0);
    EXPECT_LT(seconds, 12.0);
    ::unlink(timings.c_str()); // the second prediction's line
}

// A service on one core ends once its last client has gone, also when that client had stopped waiting for
// an answer (the service was stopped past the client's time-out) or went away before it, with the
// prediction for it still to make (its blocks are kept here). A client that waits on gets the late answer
// before the next one.
TEST(ServiceProcess, EndsAfterItsLastClientAlsoWhenARequestTimedOut) {
    const XImage photo = testPhoto();
    ASSERT_FALSE(photo.isEmpty());
    const RequestBlocks blocks(photo, XColorSpace::builtIn(0), {2, 4, 3});
    const std::string request = blocks.json();
    for (const bool clientWaitsOn : {true, false}) {
        SCOPED_TRACE(clientWaitsOn ? "the client waits for a later answer" : "the client goes away");
        const std::string id = uniqueServiceId("late");
        ServiceProcess service(id, {}, true);
        ASSERT_TRUE(service.started());
        XIPCConnection client(XString::fromUTF8(id));
        client.setReplyTimeout(60000);
        client.start();
        ASSERT_TRUE(client.ping(nullptr)) << service.output();

        ASSERT_EQ(::kill(service.pid(), SIGSTOP), 0);
        client.setReplyTimeout(300);
        std::string reply;
        EXPECT_FALSE(client.sendMessageAndWait(reply, request.data(), request.size(), nullptr));
        EXPECT_EQ(reply, XIPCConnection::kTimeoutReply);
        if (clientWaitsOn) {
            ASSERT_EQ(::kill(service.pid(), SIGCONT), 0);
            // The service predicts one request after the other: this one is answered after the late one.
            client.setReplyTimeout(60000);
            EXPECT_TRUE(client.sendMessageAndWait(reply, request.data(), request.size(), nullptr)) << reply;
            client.invalidate();
        } else {
            client.invalidate();
            ASSERT_EQ(::kill(service.pid(), SIGCONT), 0);
        }
        EXPECT_EQ(service.waitForExit(60000), 0) << service.output();
        EXPECT_NE(service.output().find("Program ended with exit code: 0\n"), std::string::npos)
            << service.output();
    }
}

// Two clients asking at the same time each get their own reply blocks, every time.
TEST(ServiceProcess, TwoClientsAtTheSameTimeBothGetTheirReplies) {
    const XImage photo = testPhoto();
    ASSERT_FALSE(photo.isEmpty());
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    const std::vector<uint8_t> expectedPhoto = inProcessChunk(photo, srgb);
    // The second client asks about another picture, so a mixed-up reply would show.
    XImage half({photo.width() / 2, photo.height() / 2}, XPixelFormats::RGB8);
    ASSERT_TRUE(photo.scaleTo(half, XIO_SCALING_BILINEAR));
    const std::vector<uint8_t> expectedHalf = inProcessChunk(half, srgb);

    const std::string id = uniqueServiceId("two");
    AppService::Client first(XString::fromUTF8(servicePath()), XString::fromUTF8(id));
    AppService::Client second(XString::fromUTF8(servicePath()), XString::fromUTF8(id));
    first.connect();
    ASSERT_TRUE(waitConnected(first));
    second.connect(); // its own start of the service ends with 3; it connects to the running one
    ASSERT_TRUE(waitConnected(second));

    std::atomic<int> ready{0};
    auto ask = [&](AppService::Client& client, const XImage& image, const std::vector<uint8_t>& expected,
                   int& matches) {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int round = 0; round < 4; ++round) {
            Sibyls::PREDICTED_PERSONS_DATA data;
            if (client.requestPredictPersons(data, image, srgb, {2, 4, 3}) && chunkOf(data) == expected)
                ++matches;
        }
    };
    int firstMatches = 0, secondMatches = 0;
    std::thread a([&] { ask(first, photo, expectedPhoto, firstMatches); });
    std::thread b([&] { ask(second, half, expectedHalf, secondMatches); });
    a.join();
    b.join();
    EXPECT_EQ(firstMatches, 4);
    EXPECT_EQ(secondMatches, 4);
    first.close();
    second.close();
    EXPECT_GT(secondsUntilGuardFree(id, 20), 0.0);
}

// Without the service program beside the client every prediction runs in process, with the same
// result.
TEST(ServiceProcess, MissingServiceFallsBackToTheSameResult) {
    const XImage photo = testPhoto();
    ASSERT_FALSE(photo.isEmpty());
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    AppService::Client client(XString::fromUTF8("/nonexistent-folder/LumidermaService"),
                              XString::fromUTF8(uniqueServiceId("missing")));
    client.connect();
    Sibyls::PREDICTED_PERSONS_DATA data;
    client.predictPersons(data, photo, srgb, {2, 4, 3});
    EXPECT_EQ(chunkOf(data), inProcessChunk(photo, srgb));
    EXPECT_NE(client.state(), 2);
}
