#pragma once
// Shared set-up of the photo browser's tests: a scratch folder of files, and a mailbox that plays
// the photo list window: it records the model's notifications and keeps the messages the model's
// threads post until the test hands them to the model.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/browser/FolderPhotoList.h"
#include "editor/tests/editor_test_support.h"
#include "foundation/text/XStringConversion.h"

namespace edtest {

inline std::string utf8(const std::u16string& s) {
    return utf16ToUTF8(s);
}

/// A scratch folder, removed with the object.
struct PhotoFolder {
    PhotoFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lm-photos-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~PhotoFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    PhotoFolder(const PhotoFolder&) = delete;
    PhotoFolder& operator=(const PhotoFolder&) = delete;
    std::u16string u16() const { return path.u16string(); }
    /// Writes a small file (not a picture).
    void touch(const std::string& name) const { std::ofstream(path / name) << "sample"; }
    std::filesystem::path path;
};

/// A 24-bit BMP of a size in one colour.
inline void writeBmp(const std::filesystem::path& path, int w, int h, uint8_t b = 128, uint8_t g = 128,
                     uint8_t r = 128) {
    const int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> file(54 + static_cast<size_t>(row) * h, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    file[26] = 1;
    file[28] = 24;
    put32(34, static_cast<uint32_t>(row * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &file[54 + static_cast<size_t>(y) * row + 3 * x];
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

/// The names of the list's items in order.
inline std::vector<std::string> names(const PECTRL::CFolderZazirListModel& list) {
    std::vector<std::string> out;
    for (int64_t i = 0; i < list.GetItemCount(); ++i)
        out.push_back(utf8(list.GetItem(i)->name));
    return out;
}

/// The photo list window's part for the tests.
class Mailbox {
public:
    ~Mailbox() {
        for (const Posted& p : _posted)
            free(p);
    }
    PECTRL::CFolderZazirListModel::Hooks hooks() {
        PECTRL::CFolderZazirListModel::Hooks h;
        h.notify = [this](uint32_t code) { _notices.push_back(code); };
        h.post = [this](uint32_t message, void* payload) {
            std::lock_guard<std::mutex> hold(_lock);
            _posted.push_back(Posted{message, payload});
            _arrived.notify_all();
        };
        h.thumbnailArrived = [this](int64_t index) { arrivals.push_back(index); };
        return h;
    }
    std::vector<uint32_t> takeNotices() {
        std::vector<uint32_t> out;
        out.swap(_notices);
        return out;
    }
    /// Hands every message waiting now to the model; how many.
    size_t pump(PECTRL::CFolderZazirListModel& list) {
        std::deque<Posted> now;
        {
            std::lock_guard<std::mutex> hold(_lock);
            now.swap(_posted);
        }
        for (const Posted& p : now)
            list.HandleMessage(p.message, p.payload);
        return now.size();
    }
    /// Pumps until `done` holds or the time is up.
    template <typename Done>
    bool pumpUntil(PECTRL::CFolderZazirListModel& list, Done done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (true) {
            pump(list);
            if (done())
                return true;
            std::unique_lock<std::mutex> hold(_lock);
            if (_arrived.wait_until(hold, end, [this] { return !_posted.empty(); }))
                continue;
            hold.unlock();
            pump(list);
            return done();
        }
    }
    /// Hands over whatever is left, waiting a moment for late messages.
    void drain(PECTRL::CFolderZazirListModel& list) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pump(list);
    }
    /// Indexes of the items whose thumbnails arrived, in order.
    std::vector<int64_t> arrivals;

private:
    struct Posted {
        uint32_t message;
        void* payload;
    };
    static void free(const Posted& p) {
        if (p.message == PECTRL::WMP_PHOTOLIST_FOLDER_CHANGE)
            delete static_cast<GS_FILE::FolderChange*>(p.payload);
        else if (p.message == PECTRL::WMP_PHOTOLIST_THUMBNAIL)
            delete static_cast<PECTRL::THUMBNAIL_RESULT*>(p.payload);
    }
    std::mutex _lock;
    std::condition_variable _arrived;
    std::deque<Posted> _posted;
    std::vector<uint32_t> _notices;
};

} // namespace edtest
