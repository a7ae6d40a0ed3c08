// The service's request handling in this process: bad requests, the reply block and who keeps it.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/ipc/XIPCData.h"
#include "service/ServiceApp.h"
#include "service_test_util.h"

using namespace service_test;

namespace {

// The App of these tests listens (when it runs) under a name of its own, never the installed service's:
// the id is read when the App is made, on its first use.
const bool kOwnServiceId = [] {
    return ::setenv(AppService::kServiceIdVariable, uniqueServiceId("app").c_str(), 1) == 0;
}();

/// Collects the one reply of a request.
struct ReplyWaiter {
    std::mutex lock;
    std::condition_variable condition;
    bool done = false;
    std::string text;
    XIPCReplyFunction function() {
        return [this](const std::string& answer) {
            std::lock_guard<std::mutex> guard(lock);
            text = answer;
            done = true;
            condition.notify_all();
        };
    }
    std::string wait(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> guard(lock);
        condition.wait_for(guard, bound, [&] { return done; });
        return done ? text : std::string("<no reply>");
    }
};

std::string ask(const std::string& json, uint64_t owner = 0) {
    rapidjson::Document request;
    request.Parse(json.c_str());
    ReplyWaiter waiter;
    App::shared().dispatchMessageFrom(owner, request, waiter.function());
    return waiter.wait();
}

} // namespace

TEST(ServiceDispatch, BadRequestsGetTheirReplyTexts) {
    const XImage photo = XImage({8, 8}, XPixelFormats::RGB8);
    RequestBlocks blocks(photo, XColorSpace::builtIn(0), {2, 4, 3});
    const std::string img = blocks.image.name().utf8();
    const std::string icc = blocks.icc.name().utf8();
    const std::string feats = blocks.features.name().utf8();
    // An image blob whose width is 0.
    XIPCData zeroWidth = XIPCData::create(makeUniqueIPCName("PredImg"), 64, false);
    std::memcpy(zeroWidth.payload(), "XBMP", 4);
    // A blob whose rows would run past its block: 1000 rows of 24 bytes in a 64-byte payload.
    XIPCData tooShort = XIPCData::create(makeUniqueIPCName("PredImg"), 64, false);
    {
        auto* p = static_cast<uint8_t*>(tooShort.payload());
        const uint32_t magic = 0x504D4258, format = XPixelFormats::RGB8;
        const int64_t width = 8, height = 1000, stride = 24;
        std::memcpy(p, &magic, 4);
        std::memcpy(p + 4, &width, 8);
        std::memcpy(p + 12, &height, 8);
        std::memcpy(p + 20, &format, 4);
        std::memcpy(p + 24, &stride, 8);
    }
    // ICC bytes that make no colour space.
    XIPCData junkIcc = XIPCData::create(makeUniqueIPCName("PredIcc"), 16, false);
    std::memset(junkIcc.payload(), 0x5A, 16);

    auto request = [](const std::string& image, const std::string& icc, const std::string& features) {
        return "{\"action\":\"predictPersons\",\"image\":\"" + image + "\",\"icc\":\"" + icc +
               "\",\"features\":\"" + features + "\"}";
    };
    const struct {
        std::string json;
        const char* reply;
    } cases[] = {
        {"{\"action\":\"predictFaces\",\"image\":\"a\",\"icc\":\"b\",\"features\":\"c\"}", "!Not Processed"},
        {"{\"image\":\"a\",\"icc\":\"b\",\"features\":\"c\"}", "!Not Processed"},
        {"{\"action\":7}", "!Not Processed"},
        {"{\"action\":\"predictPersons\",\"image\":\"" + img + "\",\"icc\":\"" + icc + "\"}",
         "!Incorrect arguments!"},
        {"{\"action\":\"predictPersons\",\"image\":\"" + img + "\",\"icc\":\"" + icc + "\",\"features\":3}",
         "!Incorrect arguments!"},
        {"{\"action\":\"predictPersons\",\"icc\":\"" + icc + "\",\"features\":\"" + feats + "\"}",
         "!Incorrect arguments!"},
        {request("no-such-block", icc, feats), "!Failed decoding input data!"},
        {request(img, "no-such-block", feats), "!Failed decoding input data!"},
        {request(img, icc, "no-such-block"), "!Failed decoding input data!"},
        {request(zeroWidth.name().utf8(), icc, feats), "!Failed decoding input data!"},
        {request(tooShort.name().utf8(), icc, feats), "!Failed decoding input data!"},
        {request(img, junkIcc.name().utf8(), feats), "!Failed decoding input data!"},
        {"{\"action\":\"releaseReply\"}", "!Incorrect arguments!"},
        {"{\"action\":\"releaseReply\",\"reply\":\"1_0_reply\"}", "!Unknown reply block"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ask(c.json), c.reply) << c.json;
    EXPECT_EQ(App::shared().heldReplyCount(), 0u);
}

// The reply block: the size word, then the "ASPD" chunk header (tag, version 1, length) and the
// body, equal to the in-process prediction's chunk.
TEST(ServiceDispatch, ReplyBlockHasTheChunkLayout) {
    const XImage photo = testPhoto();
    ASSERT_FALSE(photo.isEmpty());
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    RequestBlocks blocks(photo, srgb, {2, 4, 3});
    const std::string name = ask(blocks.json());
    ASSERT_FALSE(name.empty());
    ASSERT_NE(name[0], '!') << name;
    EXPECT_NE(name.find("_reply"), std::string::npos);

    const XIPCData block = XIPCData::open(XString::fromUTF8(name), true);
    ASSERT_FALSE(block.isNull());
    const std::vector<uint8_t> expected = inProcessChunk(photo, srgb);
    const auto* raw = static_cast<const uint8_t*>(block.body()->view);
    uint64_t sizeWord = 0, length = 0;
    uint32_t tag = 0, version = 0;
    std::memcpy(&sizeWord, raw, 8);
    std::memcpy(&tag, raw + 8, 4);
    std::memcpy(&version, raw + 12, 4);
    std::memcpy(&length, raw + 16, 8);
    EXPECT_EQ(sizeWord, expected.size());
    EXPECT_EQ(tag, 0x44505341u);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(length, expected.size());
    ASSERT_EQ(block.payloadSize(), expected.size());
    EXPECT_EQ(std::memcmp(raw + 8, expected.data(), expected.size()), 0);
    EXPECT_TRUE(App::shared().releaseReply(0, name));
    EXPECT_FALSE(App::shared().releaseReply(0, name));
}

// The photo's rows are read out of its block (top-down rows) or worked on in the block itself
// (bottom-up rows): both give the prediction made in process.
TEST(ServiceDispatch, TopDownAndBottomUpPhotosGiveTheInProcessPrediction) {
    const XImage photo = testPhoto();
    ASSERT_FALSE(photo.isEmpty());
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    const std::vector<uint8_t> expected = inProcessChunk(photo, srgb);
    XImage bottomUp(photo.size(), photo.pixelFormat(), true);
    ASSERT_TRUE(photo.copyTo(bottomUp));
    ASSERT_LT(bottomUp.stride(), 0);
    for (const XImageInfo* image :
         {static_cast<const XImageInfo*>(&photo), static_cast<const XImageInfo*>(&bottomUp)}) {
        RequestBlocks blocks(*image, srgb, {2, 4, 3});
        const std::string name = ask(blocks.json());
        ASSERT_FALSE(name.empty());
        ASSERT_NE(name[0], '!') << name;
        const XIPCData block = XIPCData::open(XString::fromUTF8(name), true);
        ASSERT_EQ(block.payloadSize(), expected.size());
        EXPECT_EQ(std::memcmp(block.payload(), expected.data(), expected.size()), 0);
        EXPECT_TRUE(App::shared().releaseReply(0, name));
    }
}

// A request waits only for the loads of the models it comes to, not for every preload task: one that
// has not ended (here held until the reply is in) does not hold the prediction up.
TEST(ServiceDispatch, APredictionDoesNotWaitForPreloadsItDoesNotNeed) {
    const XImage photo = testPhoto();
    ASSERT_FALSE(photo.isEmpty());
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    const std::vector<uint8_t> expected = inProcessChunk(photo, srgb); // the models are cached now
    std::mutex gateLock;
    std::condition_variable gateOpened;
    bool open = false, preloadEnded = false;
    App::shared().dispatchPreloadTask([&] {
        std::unique_lock<std::mutex> guard(gateLock);
        gateOpened.wait(guard, [&] { return open; });
        preloadEnded = true;
    });
    RequestBlocks blocks(photo, srgb, {2, 4, 3});
    rapidjson::Document request;
    request.Parse(blocks.json().c_str());
    ReplyWaiter waiter;
    App::shared().dispatchMessageFrom(0, request, waiter.function());
    const std::string name = waiter.wait();
    {
        std::lock_guard<std::mutex> guard(gateLock);
        EXPECT_FALSE(preloadEnded);
        open = true;
    }
    gateOpened.notify_all();
    App::shared().waitForWork();
    ASSERT_FALSE(name.empty());
    ASSERT_NE(name[0], '!') << name;
    const XIPCData block = XIPCData::open(XString::fromUTF8(name), true);
    ASSERT_EQ(block.payloadSize(), expected.size());
    EXPECT_EQ(std::memcmp(block.payload(), expected.data(), expected.size()), 0);
    EXPECT_TRUE(App::shared().releaseReply(0, name));
}

// The end of the service waits for every preload, also one that another preload queued while it ran
// (the parsers' preloads are queued once the detector has loaded).
TEST(ServiceDispatch, WaitingForWorkWaitsForPreloadsQueuedByPreloads) {
    App& app = App::shared();
    std::atomic<bool> innerEnded{false};
    app.dispatchPreloadTask([&app, &innerEnded] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        app.dispatchPreloadTask([&innerEnded] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            innerEnded = true;
        });
    });
    app.waitForWork();
    EXPECT_TRUE(innerEnded.load());
}

// A reply block stays for its client until that client releases it or goes, however many
// replies others get meanwhile; another client cannot release it.
TEST(ServiceDispatch, ReplyBlocksStayWithTheirClient) {
    App& app = App::shared();
    const uint64_t alice = 9001, bob = 9002;
    app.addConnection(alice, XIPCConnection());
    app.addConnection(bob, XIPCConnection());
    const XImage photo = XImage({16, 16}, XPixelFormats::RGB8);
    RequestBlocks blocks(photo, XColorSpace::builtIn(0), {2});
    const std::string aliceReply = ask(blocks.json(), alice);
    ASSERT_NE(aliceReply[0], '!') << aliceReply;
    std::string bobReply;
    for (int i = 0; i < 3; ++i) {
        bobReply = ask(blocks.json(), bob);
        ASSERT_NE(bobReply[0], '!') << bobReply;
    }
    // Alice's block is still there after Bob's newer replies.
    EXPECT_FALSE(XIPCData::open(XString::fromUTF8(aliceReply), true).isNull());
    EXPECT_EQ(ask("{\"action\":\"releaseReply\",\"reply\":\"" + aliceReply + "\"}", bob),
              "!Unknown reply block");
    EXPECT_EQ(ask("{\"action\":\"releaseReply\",\"reply\":\"" + aliceReply + "\"}", alice), "OK");
    EXPECT_TRUE(XIPCData::open(XString::fromUTF8(aliceReply), true).isNull());
    // Bob going away releases what he held (once the prediction tasks have let go of theirs).
    app.waitForWork();
    EXPECT_EQ(app.heldReplyCount(), 3u);
    app.removeConnection(bob);
    app.removeConnection(alice);
    EXPECT_EQ(app.heldReplyCount(), 0u);
    EXPECT_TRUE(XIPCData::open(XString::fromUTF8(bobReply), true).isNull());
    // A reply for a client that is gone is not kept.
    EXPECT_NE(ask(blocks.json(), bob)[0], '!');
    EXPECT_EQ(app.heldReplyCount(), 0u);
}

// One client never holds more than the cap; the oldest goes first.
TEST(ServiceDispatch, HeldRepliesPerClientAreCapped) {
    App& app = App::shared();
    const uint64_t carol = 9100;
    app.addConnection(carol, XIPCConnection());
    const XImage photo = XImage({8, 8}, XPixelFormats::RGB8);
    RequestBlocks blocks(photo, XColorSpace::builtIn(0), {2});
    const std::string firstReply = ask(blocks.json(), carol);
    for (size_t i = 0; i < App::maxHeldRepliesPerClient; ++i)
        ASSERT_NE(ask(blocks.json(), carol)[0], '!');
    EXPECT_EQ(app.heldReplyCount(), App::maxHeldRepliesPerClient);
    app.waitForWork();
    EXPECT_TRUE(XIPCData::open(XString::fromUTF8(firstReply), true).isNull());
    app.removeConnection(carol);
    EXPECT_EQ(app.heldReplyCount(), 0u);
}

// Once no client has been there for five seconds the service ends, also while work is still under way:
// nobody is left to wait for it (a prediction asked for by a client that went away, a preload). It does
// not wait for that work; the program then ends without it.
TEST(ServiceDispatch, RunEndsWithoutWaitingForWorkUnderWay) {
    ASSERT_TRUE(kOwnServiceId);
    App& app = App::shared();
    std::mutex lock;
    std::condition_variable changed;
    bool open = false, workEnded = false, runEnded = false;
    app.dispatchPreloadTask([&] {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return open; });
        workEnded = true;
    });
    int result = -2;
    std::thread runner([&] {
        const int ran = app.run();
        std::lock_guard<std::mutex> guard(lock);
        result = ran;
        runEnded = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(60), [&] { return runEnded; });
        EXPECT_TRUE(runEnded);
        EXPECT_FALSE(workEnded);
        open = true;
    }
    changed.notify_all();
    runner.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(app.leftWorkUnderWay());
    app.waitForWork();
    EXPECT_TRUE(workEnded);
}
