#pragma once
// The folder photo list's thumbnail loader: one serial task at a time on a private queue of the
// background class, one file per pass, so that a new request, a stop or a quit is seen between
// any two files. A list request (every file of a new listing) replaces the queue; a priority
// request (the tiles in view, a changed file) goes in front of the list request, which resumes
// after it. Each file is read as a reduced image no larger than 256 x 256 (the image-file layer
// takes a camera's embedded preview where there is one), turned into 8-bit BGRA in Adobe RGB
// (1998) and handed to the result sink, which owns it from then on. Files not written since their
// thumbnail arrived are not read again. The queue's state is a body shared with the passes: a quit
// does not wait for the file being read (a large photo's decode on a busy machine can take a long
// time), whose pass finishes on its own and drops its result.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/model/CImageDataInfo.h"

namespace PECTRL {

/// A time of a thumbnail or a file, on the file system's clock.
using ThumbnailTime = std::chrono::file_clock::time_point;
/// "Never loaded": forces a load.
inline constexpr ThumbnailTime kNeverLoaded = ThumbnailTime::min();

/// One file of a request: the item it is for (by identity only), its name in the folder and when
/// the item's thumbnail arrived (kNeverLoaded forces a load).
struct THUMBNAIL_ENTRY {
    uint64_t item = 0;
    std::u16string name;
    ThumbnailTime lastLoaded = kNeverLoaded;
};

/// Files of one folder to load, in order.
struct THUMBNAIL_REQUEST {
    std::u16string folder;
    std::vector<THUMBNAIL_ENTRY> entries;
    size_t next = 0;
};

/// A loaded thumbnail.
struct THUMBNAIL_RESULT {
    std::u16string folder;
    uint64_t item = 0;
    CImageDataInfo image;
};

/// The largest side of a thumbnail.
inline constexpr int64_t kThumbnailSize = 256;

/// Reads one file's thumbnail when the file was written after `lastLoaded`; null when it was not,
/// when it is missing or unreadable, or when its picture cannot be decoded or converted.
std::unique_ptr<THUMBNAIL_RESULT> LoadThumbnail(const std::u16string& folder, const THUMBNAIL_ENTRY& entry);

/// The loader.
class CThumbnailLoader {
public:
    using ResultSink = std::function<void(std::unique_ptr<THUMBNAIL_RESULT>)>;
    using Loader =
        std::function<std::unique_ptr<THUMBNAIL_RESULT>(const std::u16string&, const THUMBNAIL_ENTRY&)>;

    CThumbnailLoader();
    /// Quits.
    ~CThumbnailLoader();
    CThumbnailLoader(const CThumbnailLoader&) = delete;
    CThumbnailLoader& operator=(const CThumbnailLoader&) = delete;

    /// Sets where results go (called on the loader's queue) and starts; false when the queue
    /// cannot be made.
    bool Start(ResultSink sink);
    /// Replaces how one file is read (tests); LoadThumbnail by default.
    void SetLoader(Loader loader);

    /// A new list request: replaces every queued request. A request without entries only empties
    /// the queue.
    void PostListRequest(std::unique_ptr<THUMBNAIL_REQUEST> request);
    /// A priority request: goes to the front; of the requests queued before only the last stays.
    void PostPriorityRequest(std::unique_ptr<THUMBNAIL_REQUEST> request);
    /// Empties the queue; with `wait` returns once the file being read is done (at once after Quit).
    void Stop(bool wait);
    /// Empties the queue and takes no more requests; returns without waiting for the file being read,
    /// but once no result is being handed to the sink: none is handed from then on.
    void Quit();
    /// True when nothing is being read and nothing is queued.
    bool IsIdle() const;
    /// Waits until idle, or after Quit until no result is being handed over.
    void WaitIdle() const;

private:
    struct Body;
    std::shared_ptr<Body> m_body;
};

} // namespace PECTRL
