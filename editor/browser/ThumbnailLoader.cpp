#include "editor/browser/ThumbnailLoader.h"

#include <filesystem>
#include <optional>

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

CThumbnailLoader::CThumbnailLoader() : m_loader(&LoadThumbnail) {}

CThumbnailLoader::~CThumbnailLoader() {
    Quit();
}

bool CThumbnailLoader::Start(ResultSink sink) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_queue)
        return true;
    m_sink = std::move(sink);
    m_queue = createDispatchQueue(false, XQoS::background, "thumbnails");
    m_quit = false;
    return static_cast<bool>(m_queue);
}

void CThumbnailLoader::SetLoader(Loader loader) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_loader = loader ? std::move(loader) : Loader(&LoadThumbnail);
}

void CThumbnailLoader::PostListRequest(std::unique_ptr<THUMBNAIL_REQUEST> request) {
    Post(Kind::list, std::move(request));
}

void CThumbnailLoader::PostPriorityRequest(std::unique_ptr<THUMBNAIL_REQUEST> request) {
    Post(Kind::priority, std::move(request));
}

void CThumbnailLoader::Stop(bool wait) {
    Post(Kind::stop, nullptr);
    if (wait)
        WaitIdle();
}

void CThumbnailLoader::Quit() {
    Post(Kind::quit, nullptr);
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [this] { return !m_scheduled; });
}

bool CThumbnailLoader::IsIdle() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_scheduled && m_inbox.empty();
}

void CThumbnailLoader::WaitIdle() const {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [this] { return !m_scheduled && m_inbox.empty(); });
}

void CThumbnailLoader::Post(Kind kind, std::unique_ptr<THUMBNAIL_REQUEST> request) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_quit || !m_queue)
        return;
    if (kind == Kind::quit)
        m_quit = true;
    m_inbox.push_back(Message{kind, std::move(request)});
    Schedule();
}

void CThumbnailLoader::Schedule() {
    if (m_scheduled)
        return;
    m_scheduled = true;
    dispatchAsync(m_queue, XDispatchTask(XDispatchTaskKind::lazy, "thumbnail", 1, [this] { Pass(); }));
}

void CThumbnailLoader::Pass() {
    std::optional<Message> message;
    Loader loader;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_inbox.empty()) {
            message = std::move(m_inbox.front());
            m_inbox.pop_front();
        }
        loader = m_loader;
    }
    if (message) {
        THUMBNAIL_REQUEST* request = message->request.get();
        const bool usable = request && !request->entries.empty();
        switch (message->kind) {
        case Kind::list:
        case Kind::stop:
        case Kind::quit:
            m_requests.clear();
            m_listActive = m_priorityActive = false;
            if (message->kind == Kind::list && usable) {
                request->next = 0;
                m_requests.push_back(std::move(message->request));
                m_listActive = true;
            }
            break;
        case Kind::priority:
            // Of what was queued only the last request stays behind the new one.
            if (m_requests.size() >= 2)
                m_requests.erase(m_requests.begin(), m_requests.end() - 1);
            if (usable) {
                request->next = 0;
                m_requests.push_front(std::move(message->request));
                m_priorityActive = true;
            }
            break;
        }
    }
    std::unique_ptr<THUMBNAIL_RESULT> result;
    if ((m_listActive || m_priorityActive) && !m_requests.empty()) {
        THUMBNAIL_REQUEST& front = *m_requests.front();
        if (front.next >= front.entries.size()) {
            m_requests.pop_front();
            if (m_priorityActive)
                m_priorityActive = false; // the list request resumes
            else
                m_listActive = false;
        } else {
            const THUMBNAIL_ENTRY& entry = front.entries[front.next++];
            result = loader(front.folder, entry);
        }
    } else {
        m_listActive = m_priorityActive = false;
    }
    if (result && m_sink)
        m_sink(std::move(result));
    std::lock_guard<std::mutex> hold(m_lock);
    const bool work = !m_inbox.empty() || ((m_listActive || m_priorityActive) && !m_requests.empty());
    if (work && !(m_quit && m_inbox.empty())) {
        dispatchAsync(m_queue, XDispatchTask(XDispatchTaskKind::lazy, "thumbnail", 1, [this] { Pass(); }));
        return;
    }
    if (m_quit)
        m_requests.clear();
    m_scheduled = false;
    m_changed.notify_all();
}

} // namespace PECTRL
