// The folder photo list's thumbnails: the loader's queue (a list request, priority requests that
// overtake it, stop, and a quit that does not wait for the file being read), reading a file only when
// it changed, and the model taking results of its own folder only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "editor/tests/browser_test_support.h"

using namespace PECTRL;
using edtest::Mailbox;
using edtest::PhotoFolder;

namespace fs = std::filesystem;

namespace {

/// A loader for the queue tests: records the names it is asked for and can hold a file until let go.
class ScriptedFiles {
public:
    CThumbnailLoader::Loader loader() {
        return [this](const std::u16string& folder, const THUMBNAIL_ENTRY& entry) {
            std::unique_lock<std::mutex> hold(_lock);
            _asked.push_back(edtest::utf8(entry.name));
            _changed.notify_all();
            _changed.wait(hold, [&] { return !_holding || entry.name != _held; });
            ++_returned;
            _changed.notify_all();
            auto result = std::make_unique<THUMBNAIL_RESULT>();
            result->folder = folder;
            result->item = entry.item;
            return result;
        };
    }
    /// The next file named `name` waits until release().
    void hold(const std::u16string& name) {
        std::lock_guard<std::mutex> guard(_lock);
        _held = name;
        _holding = true;
    }
    void release() {
        std::lock_guard<std::mutex> guard(_lock);
        _holding = false;
        _changed.notify_all();
    }
    /// Waits until `count` files were asked for (at most ten seconds).
    bool waitAsked(size_t count) {
        std::unique_lock<std::mutex> hold(_lock);
        return _changed.wait_for(hold, std::chrono::seconds(10), [&] { return _asked.size() >= count; });
    }
    /// Waits until `count` files were read to their end (at most ten seconds).
    bool waitReturned(size_t count) {
        std::unique_lock<std::mutex> hold(_lock);
        return _changed.wait_for(hold, std::chrono::seconds(10), [&] { return _returned >= count; });
    }
    std::vector<std::string> asked() {
        std::lock_guard<std::mutex> guard(_lock);
        return _asked;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<std::string> _asked;
    size_t _returned = 0;
    std::u16string _held;
    bool _holding = false;
};

std::unique_ptr<THUMBNAIL_REQUEST> request(std::initializer_list<const char16_t*> names) {
    auto r = std::make_unique<THUMBNAIL_REQUEST>();
    r->folder = u"/nowhere";
    uint64_t id = 1;
    for (const char16_t* n : names)
        r->entries.push_back(THUMBNAIL_ENTRY{id++, n, kNeverLoaded});
    return r;
}

} // namespace

TEST(ThumbnailLoader, PriorityRequestsOvertakeTheListRequestWhichThenResumes) {
    ScriptedFiles files;
    CThumbnailLoader loader;
    loader.SetLoader(files.loader());
    std::mutex lock;
    std::vector<uint64_t> results;
    ASSERT_TRUE(loader.Start([&](std::unique_ptr<THUMBNAIL_RESULT> r) {
        std::lock_guard<std::mutex> hold(lock);
        results.push_back(r->item);
    }));

    files.hold(u"l2");
    loader.PostListRequest(request({u"l1", u"l2", u"l3", u"l4"}));
    ASSERT_TRUE(files.waitAsked(2)); // l2 is being read
    loader.PostPriorityRequest(request({u"p1", u"p2"}));
    loader.PostPriorityRequest(request({u"q1"}));
    files.release();
    loader.WaitIdle();
    // One message is taken between two files: p1 is read, then q drops the rest of p (of the
    // requests queued before it only the list request stays) and the list request resumes after q.
    EXPECT_EQ(files.asked(), (std::vector<std::string>{"l1", "l2", "p1", "q1", "l3", "l4"}));

    // A new list request replaces everything; a stop empties the queue after the file being read.
    files.hold(u"b");
    loader.PostListRequest(request({u"a", u"b", u"c"}));
    ASSERT_TRUE(files.waitAsked(8));
    loader.PostListRequest(request({u"x", u"y"}));
    files.release();
    loader.WaitIdle();
    EXPECT_EQ(files.asked(),
              (std::vector<std::string>{"l1", "l2", "p1", "q1", "l3", "l4", "a", "b", "x", "y"}));

    files.hold(u"s2");
    loader.PostListRequest(request({u"s1", u"s2", u"s3"}));
    ASSERT_TRUE(files.waitAsked(12));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        files.release();
    });
    loader.Stop(true); // returns once s2 is done
    EXPECT_TRUE(loader.IsIdle());
    releaser.join();
    EXPECT_EQ(files.asked().size(), 12u) << "s3 is never read";

    loader.Quit();
    loader.PostListRequest(request({u"late"}));
    EXPECT_TRUE(loader.IsIdle()) << "nothing is taken after quitting";
    EXPECT_EQ(files.asked().size(), 12u);
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(results.size(), 12u) << "every file read gave its result";
}

// The list's end (quit, the stop after it, the loader going) does not wait for the file being read,
// which a large photo on a busy machine can make last long: that file's pass finishes on its own and
// drops its result, and nothing after it is read. Before, the end waited for the file.
TEST(ThumbnailLoader, TheEndDoesNotWaitForTheFileBeingReadAndDropsItsResult) {
    ScriptedFiles files;
    std::atomic<int> results{0};
    auto loader = std::make_unique<CThumbnailLoader>();
    loader->SetLoader(files.loader());
    ASSERT_TRUE(loader->Start([&](std::unique_ptr<THUMBNAIL_RESULT>) { ++results; }));
    files.hold(u"b");
    loader->PostListRequest(request({u"a", u"b", u"c"}));
    ASSERT_TRUE(files.waitAsked(2)); // b is being read
    auto end = std::async(std::launch::async, [&] {
        loader->Quit();
        loader->Stop(true);
        loader.reset();
    });
    const bool endedAtOnce = end.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    files.release();
    end.wait();
    EXPECT_TRUE(endedAtOnce) << "the end waited for the file being read";
    ASSERT_TRUE(files.waitReturned(2));
    EXPECT_EQ(files.asked(), (std::vector<std::string>{"a", "b"})) << "c is never read";
    EXPECT_EQ(results.load(), 1) << "only a's result is handed over";
}

TEST(ThumbnailLoader, ReadsAFileOnlyWhenItWasWrittenAfterItsThumbnail) {
    PhotoFolder folder;
    edtest::writeBmp(folder.path / "wide.bmp", 600, 300, 0, 0, 255);
    folder.touch("broken.jpg");
    const auto written = fs::last_write_time(folder.path / "wide.bmp");
    struct Case {
        const char* what;
        const char16_t* name;
        ThumbnailTime lastLoaded;
        bool loads;
    } cases[] = {
        {"never loaded", u"wide.bmp", kNeverLoaded, true},
        {"loaded before the last write", u"wide.bmp", written - std::chrono::seconds(5), true},
        {"loaded after the last write", u"wide.bmp", written + std::chrono::seconds(5), false},
        {"a file that is not a picture", u"broken.jpg", kNeverLoaded, false},
        {"a missing file", u"gone.bmp", kNeverLoaded, false},
        {"a folder", u".", kNeverLoaded, false},
    };
    for (const Case& c : cases) {
        const auto result = LoadThumbnail(folder.u16(), THUMBNAIL_ENTRY{7, c.name, c.lastLoaded});
        ASSERT_EQ(result != nullptr, c.loads) << c.what;
        if (!result)
            continue;
        EXPECT_EQ(result->item, 7u);
        EXPECT_EQ(result->folder, folder.u16());
        const XImageInfo& image = result->image.image();
        EXPECT_EQ(image.width(), 256) << "reduced to fit 256 x 256";
        EXPECT_EQ(image.height(), 128);
        EXPECT_EQ(image.pixelFormat(), XPixelFormats::BGRA8);
        const uint8_t* p = image.pixels();
        EXPECT_LT(p[0], 40);  // blue
        EXPECT_GT(p[2], 200); // red
        EXPECT_EQ(p[3], 255);
    }
    // A file written in the future is read again every time it is asked for.
    fs::last_write_time(folder.path / "wide.bmp", std::chrono::file_clock::now() + std::chrono::hours(24));
    EXPECT_NE(LoadThumbnail(folder.u16(), THUMBNAIL_ENTRY{7, u"wide.bmp", std::chrono::file_clock::now()}),
              nullptr);
}

TEST(PhotoListThumbnails, TheListTakesThumbnailsOfItsOwnFolderOnly) {
    edtest::loadTexts();
    PhotoFolder one, two;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        edtest::writeBmp(one.path / name, 64, 48, 200, 100, 50);
    edtest::writeBmp(two.path / "d.bmp", 64, 48, 200, 100, 50);
    Mailbox box;
    CFolderZazirListModel list(box.hooks());
    ASSERT_TRUE(list.Start());
    ASSERT_TRUE(list.SetFolder(one.u16()));
    const auto loaded = [&] {
        int n = 0;
        for (int64_t i = 1; i < list.GetItemCount(); ++i)
            n += list.GetItem(i)->thumbnail.image().isEmpty() ? 0 : 1;
        return n;
    };
    ASSERT_TRUE(box.pumpUntil(
        list, [&] { return loaded() == 3; }, std::chrono::seconds(20)));
    EXPECT_EQ(box.arrivals, (std::vector<int64_t>{1, 2, 3}));
    const ThumbnailTime first = list.GetItem(1)->loadedTime;
    EXPECT_NE(first, kNeverLoaded);

    // Asking again for the tiles in view reads nothing that did not change.
    box.arrivals.clear();
    list.RequestVisibleThumbnails(0, 3);
    list.StopThumbnails(false);
    list.RequestVisibleThumbnails(0, 3);
    box.pumpUntil(
        list, [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(box.arrivals.empty());
    EXPECT_EQ(list.GetItem(1)->loadedTime, first);

    // Results that arrive after the list moved to another folder are dropped.
    list.RequestAllThumbnails(false);
    ASSERT_TRUE(list.SetFolder(two.u16()));
    box.arrivals.clear();
    ASSERT_TRUE(box.pumpUntil(
        list, [&] { return loaded() == 1; }, std::chrono::seconds(20)));
    box.drain(list);
    EXPECT_EQ(box.arrivals, std::vector<int64_t>{1}) << "only d.bmp of the new folder";
    list.Shutdown();
    box.drain(list);
}
