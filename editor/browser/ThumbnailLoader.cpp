#include "editor/browser/ThumbnailLoader.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>

#include "foundation/dispatch/XDispatch.h"

#include "foundation/system/XPathText.h"
#include "image/colour/XColorSpace.h"
#include "image/model/XPixelFormat.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/ImageLoading.h"

namespace PECTRL {

namespace {

/// A decoded picture the conversion can take.
bool usable(const XImageInfo& image) {
    const uint64_t channels = image.channelCount();
    return !image.isEmpty() && image.width() > 0 && image.height() > 0 &&
           (channels == 1 || channels == 3 || channels == 4) && image.bytesPerChannel() >= 1 &&
           image.pixels();
}

} // namespace

std::unique_ptr<THUMBNAIL_RESULT> LoadThumbnail(const std::u16string& folder, const THUMBNAIL_ENTRY& entry) {
    namespace fs = std::filesystem;
    const fs::path path = pathFromText(folder) / pathFromText(entry.name);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return nullptr;
    const ThumbnailTime written = fs::last_write_time(path, ec);
    if (ec || !(written > entry.lastLoaded))
        return nullptr;
    try {
        ImageFile::IMAGE_FILE_DATA record;
        XImage decoded;
        const int64_t box[2] = {kThumbnailSize, kThumbnailSize};
        if (ImageFile::LoadImageFileScaled(record, decoded, XString(textOfPath(path)), 1, box) != 0 ||
            !usable(decoded))
            return nullptr;
        auto result = std::make_unique<THUMBNAIL_RESULT>();
        result->folder = folder;
        result->item = entry.item;
        if (!result->image.allocate(__XSizeI{decoded.width(), decoded.height()}, XPixelFormats::BGRA8,
                                    false) ||
            !convertImage(decoded, record.colorSpace, result->image.image(), XColorSpace::builtIn(1)))
            return nullptr;
        return result;
    } catch (...) {
        // A decoder that cannot work (no temporary folder for a RAW file) skips the file like a
        // broken one: the tile keeps the list's file picture.
        return nullptr;
    }
}

struct CThumbnailLoader::Body : std::enable_shared_from_this<Body> {
    enum class Kind { list, priority, stop };
    struct Message {
        Kind kind;
        std::unique_ptr<THUMBNAIL_REQUEST> request;
    };

    XDispatchQueueRef queue;
    ResultSink sink;
    Loader loader{&LoadThumbnail};
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::deque<Message> inbox;
    bool scheduled = false;
    bool quit = false;
    // A result is being handed to the sink.
    bool handing = false;
    // Worked on by the passes only (one at a time on the serial queue), or under the lock while none is
    // scheduled.
    std::deque<std::unique_ptr<THUMBNAIL_REQUEST>> requests;
    bool listActive = false;
    bool priorityActive = false;

    void Post(Kind kind, std::unique_ptr<THUMBNAIL_REQUEST> request) {
        std::lock_guard<std::mutex> hold(lock);
        if (quit || !queue)
            return;
        inbox.push_back(Message{kind, std::move(request)});
        Schedule();
    }

    /// Schedules a pass unless one is scheduled (under the lock).
    void Schedule() {
        if (scheduled)
            return;
        scheduled = true;
        Dispatch();
    }

    /// Queues the next pass; it holds the body, so a loader that quit and went meanwhile leaves it intact.
    void Dispatch() {
        dispatchAsync(queue, XDispatchTask(XDispatchTaskKind::lazy, "thumbnail", 1,
                                           [body = shared_from_this()] { body->Pass(); }));
    }

    /// One pass: one message, then at most one file.
    void Pass() {
        std::optional<Message> message;
        Loader read;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!inbox.empty()) {
                message = std::move(inbox.front());
                inbox.pop_front();
            }
            read = loader;
        }
        if (message) {
            THUMBNAIL_REQUEST* request = message->request.get();
            const bool usable = request && !request->entries.empty();
            switch (message->kind) {
            case Kind::list:
            case Kind::stop:
                requests.clear();
                listActive = priorityActive = false;
                if (message->kind == Kind::list && usable) {
                    request->next = 0;
                    requests.push_back(std::move(message->request));
                    listActive = true;
                }
                break;
            case Kind::priority:
                // Of what was queued only the last request stays behind the new one.
                if (requests.size() >= 2)
                    requests.erase(requests.begin(), requests.end() - 1);
                if (usable) {
                    request->next = 0;
                    requests.push_front(std::move(message->request));
                    priorityActive = true;
                }
                break;
            }
        }
        std::unique_ptr<THUMBNAIL_RESULT> result;
        if ((listActive || priorityActive) && !requests.empty()) {
            THUMBNAIL_REQUEST& front = *requests.front();
            if (front.next >= front.entries.size()) {
                requests.pop_front();
                if (priorityActive)
                    priorityActive = false; // the list request resumes
                else
                    listActive = false;
            } else if (!Quitting()) {
                const THUMBNAIL_ENTRY& entry = front.entries[front.next++];
                result = read(front.folder, entry);
            }
        } else {
            listActive = priorityActive = false;
        }
        std::unique_lock<std::mutex> hold(lock);
        // After a quit no result reaches the sink: whoever it posts to may be gone.
        if (result && sink && !quit) {
            handing = true;
            hold.unlock();
            sink(std::move(result));
            hold.lock();
            handing = false;
            changed.notify_all();
        }
        const bool work = !inbox.empty() || ((listActive || priorityActive) && !requests.empty());
        if (work && !quit) {
            Dispatch();
            return;
        }
        if (quit)
            requests.clear();
        scheduled = false;
        changed.notify_all();
    }

    bool Quitting() const {
        std::lock_guard<std::mutex> hold(lock);
        return quit;
    }
};

CThumbnailLoader::CThumbnailLoader() : m_body(std::make_shared<Body>()) {}

CThumbnailLoader::~CThumbnailLoader() {
    Quit();
}

bool CThumbnailLoader::Start(ResultSink sink) {
    Body& body = *m_body;
    std::lock_guard<std::mutex> hold(body.lock);
    if (body.queue)
        return true;
    body.sink = std::move(sink);
    body.queue = createDispatchQueue(false, XQoS::background, "thumbnails");
    body.quit = false;
    return static_cast<bool>(body.queue);
}

void CThumbnailLoader::SetLoader(Loader loader) {
    std::lock_guard<std::mutex> hold(m_body->lock);
    m_body->loader = loader ? std::move(loader) : Loader(&LoadThumbnail);
}

void CThumbnailLoader::PostListRequest(std::unique_ptr<THUMBNAIL_REQUEST> request) {
    m_body->Post(Body::Kind::list, std::move(request));
}

void CThumbnailLoader::PostPriorityRequest(std::unique_ptr<THUMBNAIL_REQUEST> request) {
    m_body->Post(Body::Kind::priority, std::move(request));
}

void CThumbnailLoader::Stop(bool wait) {
    m_body->Post(Body::Kind::stop, nullptr);
    if (wait)
        WaitIdle();
}

void CThumbnailLoader::Quit() {
    Body& body = *m_body;
    std::unique_lock<std::mutex> hold(body.lock);
    if (!body.queue)
        return;
    body.quit = true;
    body.inbox.clear();
    if (!body.scheduled)
        body.requests.clear();
    // The file being read is left to its pass, which drops what it read; a result being handed over
    // is waited for.
    body.changed.wait(hold, [&body] { return !body.handing; });
}

bool CThumbnailLoader::IsIdle() const {
    std::lock_guard<std::mutex> hold(m_body->lock);
    return !m_body->scheduled && m_body->inbox.empty();
}

void CThumbnailLoader::WaitIdle() const {
    const Body& body = *m_body;
    std::unique_lock<std::mutex> hold(body.lock);
    body.changed.wait(hold,
                      [&body] { return body.quit ? !body.handing : !body.scheduled && body.inbox.empty(); });
}

} // namespace PECTRL
