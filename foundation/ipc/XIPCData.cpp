#include "foundation/ipc/XIPCData.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/log/XLog.h"

namespace xipc_detail {
namespace {

// Where the system keeps POSIX shared-memory objects; only read to find stale blocks.
constexpr const char* shmFolder = "/dev/shm";

std::string userPrefix() {
    return "lumiderma." + std::to_string(static_cast<unsigned long>(::geteuid())) + ".";
}

// Removes the blocks of this user whose creator (the process id in front of the
// name) no longer runs. `ownPidIsStale`: nothing of this process exists yet, so a
// block carrying its id was left by an earlier process that had the same id.
size_t sweepStaleBlocks(bool ownPidIsStale) {
    DIR* dir = ::opendir(shmFolder);
    if (!dir)
        return 0;
    const std::string prefix = userPrefix();
    const pid_t self = ::getpid();
    size_t removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string name = file.substr(prefix.size());
        size_t digits = 0;
        while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9')
            ++digits;
        if (digits == 0 || digits >= name.size() || name[digits] != '_')
            continue;
        unsigned long long pid = std::stoull(name.substr(0, digits));
        if (pid == 0 || pid > static_cast<unsigned long long>(INT_MAX))
            continue;
        if (static_cast<pid_t>(pid) == self) {
            if (!ownPidIsStale)
                continue;
        } else if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue; // alive, or not ours to ask about: keep it
        }
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid())
            continue;
        if (::shm_unlink(("/" + file).c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

std::once_flag startupSweep;

} // namespace
} // namespace xipc_detail

using namespace xipc_detail;

__XIPCDataObj::~__XIPCDataObj() {
    if (view)
        ::munmap(view, mapLength);
    if (fd >= 0)
        ::close(fd);
    if (created && !systemName.empty())
        ::shm_unlink(systemName.c_str());
}

std::string XIPCData::systemNameFor(const XString& name) {
    if (name.isNull() || name.length() == 0 || name.length() > maxNameLength)
        return {};
    for (char16_t c : name.view())
        if (c == u'/' || c == 0)
            return {};
    std::string utf8 = name.utf8();
    if (utf8 == "." || utf8 == "..")
        return {};
    std::string result = "/" + userPrefix() + utf8;
    // The object becomes a file name below /dev/shm.
    if (result.size() - 1 > NAME_MAX)
        return {};
    return result;
}

void* XIPCData::payload() const {
    return _obj && _obj->view ? static_cast<uint8_t*>(_obj->view) + headerSize : nullptr;
}

uint64_t XIPCData::payloadSize() const {
    return _obj ? _obj->payloadSize : 0;
}

size_t XIPCData::removeStaleBlocks() {
    return sweepStaleBlocks(false);
}

namespace {

/// Writes one byte of each page of a large new view back unchanged, on a few threads. A page's first
/// write in a process can cost a fault even after the mapping was populated (virtual machines whose
/// hypervisor keeps page tables of its own take one for every 4 KB page): a 24 MP photo's 18,000 pages
/// cost about 0.1 s that way on one thread, half that on four. Small views are left to their first use.
void touchPages(void* view, uint64_t length) {
    constexpr uint64_t kPage = 4096, kLarge = uint64_t{16} << 20;
    if (length < kLarge)
        return;
    auto touch = [view](uint64_t begin, uint64_t end) {
        volatile uint8_t* p = static_cast<volatile uint8_t*>(view);
        for (uint64_t at = begin; at < end; at += kPage)
            p[at] = p[at];
    };
    const uint64_t parts = std::clamp<uint64_t>(std::thread::hardware_concurrency(), 1, 4);
    const uint64_t part = (length / parts + kPage - 1) / kPage * kPage;
    std::vector<std::thread> helpers;
    std::vector<std::pair<uint64_t, uint64_t>> left{{0, std::min(part, length)}};
    for (uint64_t begin = part; begin < length; begin += part) {
        const uint64_t end = std::min(length, begin + part);
        try {
            helpers.emplace_back([=] { touch(begin, end); });
        } catch (const std::system_error&) {
            left.emplace_back(begin, end); // no thread to spare: this one takes the part as well
        }
    }
    for (const auto& [begin, end] : left)
        touch(begin, end);
    for (std::thread& t : helpers)
        t.join();
}

} // namespace

XIPCData XIPCData::create(const XString& name, size_t payloadSize, bool readOnly, XIPCDataFill fill) {
    std::string systemName = systemNameFor(name);
    if (systemName.empty() || payloadSize == 0)
        return {};
    if (readOnly) {
        // The creator writes the size word; a read-only view could not.
        logMessage(XLogLevel::error, "", "shared block \"%s\": cannot be created read-only", name.utf8());
        return {};
    }
    if (payloadSize > static_cast<uint64_t>(INT64_MAX) - headerSize)
        return {};
    std::call_once(startupSweep, [] { sweepStaleBlocks(true); });

    auto obj = std::make_shared<__XIPCDataObj>();
    obj->name = name;
    obj->readOnly = false;
    obj->fd = ::shm_open(systemName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (obj->fd < 0) {
        logMessage(XLogLevel::error, "", "shared block \"%s\": cannot be created (%s)", name.utf8(),
                   std::strerror(errno));
        return {};
    }
    // From here on the body owns the name and removes it on every failure path.
    obj->created = true;
    obj->systemName = systemName;
    const uint64_t total = payloadSize + headerSize;
    // Reserving the pages now turns "out of shared memory" into a failed create
    // instead of a bus error on the first write into the payload.
    int rc = ::ftruncate(obj->fd, static_cast<off_t>(total));
    if (rc == 0)
        rc = ::posix_fallocate(obj->fd, 0, static_cast<off_t>(total));
    if (rc != 0) {
        logMessage(XLogLevel::error, "", "shared block \"%s\": cannot reserve %llu bytes", name.utf8(),
                   static_cast<unsigned long long>(total));
        return {};
    }
    // A creator that writes the whole block through the mapping next (a 24 MP photo is 72 MB) has its
    // pages mapped in one go here rather than by one fault per 4 KB page as the writing goes, which
    // halves the time to fill it; what a first access still costs is spread over a few threads.
    const bool mapped = fill == XIPCDataFill::mapping;
    void* view =
        ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED | (mapped ? MAP_POPULATE : 0), obj->fd, 0);
    if (view == MAP_FAILED) {
        logMessage(XLogLevel::error, "", "shared block \"%s\": cannot be mapped (%s)", name.utf8(),
                   std::strerror(errno));
        return {};
    }
    if (mapped)
        touchPages(view, total);
    obj->view = view;
    obj->mapLength = total;
    obj->mappedSize = total;
    obj->payloadSize = payloadSize;
    const uint64_t word = payloadSize;
    std::memcpy(view, &word, sizeof word);
    return XIPCData(std::move(obj));
}

XIPCData XIPCData::open(const XString& name, bool readOnly) {
    std::string systemName = systemNameFor(name);
    if (systemName.empty())
        return {};
    auto obj = std::make_shared<__XIPCDataObj>();
    obj->name = name;
    obj->readOnly = readOnly;
    obj->fd = ::shm_open(systemName.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC, 0);
    if (obj->fd < 0) {
        if (errno != ENOENT)
            logMessage(XLogLevel::error, "", "shared block \"%s\": cannot be opened (%s)", name.utf8(),
                       std::strerror(errno));
        return {};
    }
    struct stat st;
    if (::fstat(obj->fd, &st) != 0)
        return {};
    if (st.st_uid != ::geteuid()) {
        logMessage(XLogLevel::error, "", "shared block \"%s\": belongs to another user, refused",
                   name.utf8());
        return {};
    }
    if (st.st_size < static_cast<off_t>(headerSize + 1)) {
        logMessage(XLogLevel::error, "", "shared block \"%s\": too small to hold a payload", name.utf8());
        return {};
    }
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    void* view =
        ::mmap(nullptr, length, readOnly ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, obj->fd, 0);
    if (view == MAP_FAILED) {
        logMessage(XLogLevel::error, "", "shared block \"%s\": cannot be mapped (%s)", name.utf8(),
                   std::strerror(errno));
        return {};
    }
    obj->view = view;
    obj->mapLength = length;
    uint64_t word = 0;
    std::memcpy(&word, view, sizeof word);
    // The size word comes from another process: it must describe a payload inside
    // the mapping, or readers would run past the view.
    if (word == 0 || word > length - headerSize) {
        logMessage(XLogLevel::error, "",
                   "shared block \"%s\": size word %llu does not fit its %llu-byte mapping", name.utf8(),
                   static_cast<unsigned long long>(word), static_cast<unsigned long long>(length));
        return {};
    }
    obj->payloadSize = word;
    obj->mappedSize = word + headerSize;
    return XIPCData(std::move(obj));
}

bool XIPCData::read(uint64_t offset, void* bytes, uint64_t length) const {
    if (!_obj || _obj->fd < 0 || offset > _obj->payloadSize || length > _obj->payloadSize - offset)
        return false;
    auto* to = static_cast<uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t done = ::pread(_obj->fd, to, length, static_cast<off_t>(headerSize + offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        to += done;
        offset += static_cast<uint64_t>(done);
        length -= static_cast<uint64_t>(done);
    }
    return true;
}

void XIPCData::mapPagesForReading() const {
    if (_obj && _obj->view && _obj->mapLength > 0)
        ::madvise(_obj->view, static_cast<size_t>(_obj->mapLength), MADV_POPULATE_READ);
}

XIPCDataWriter::XIPCDataWriter(XIPCData block) : _block(std::move(block)) {
    _failed = !_block || !_block.isCreated() || _block.isReadOnly();
    _pieces.reserve(IOV_MAX);
}

bool XIPCDataWriter::append(const void* bytes, uint64_t length) {
    if (_failed || length == 0)
        return !_failed;
    if (length > _block.payloadSize() - written()) {
        _failed = true;
        return false;
    }
    const bool copy = length < kCopiedPiece;
    if (_pieces.size() == static_cast<size_t>(IOV_MAX) || (copy && _copied + length > _copies.size()))
        if (!_flush())
            return false;
    void* at = const_cast<void*>(bytes);
    if (copy) {
        at = _copies.data() + _copied;
        std::memcpy(at, bytes, length);
        _copied += length;
    }
    // A piece that continues the last one in memory only lengthens it.
    iovec* last = _pieces.empty() ? nullptr : &_pieces.back();
    if (last && static_cast<uint8_t*>(last->iov_base) + last->iov_len == at)
        last->iov_len += length;
    else
        _pieces.push_back(iovec{at, length});
    _pending += length;
    return true;
}

bool XIPCDataWriter::finish() {
    return _flush();
}

bool XIPCDataWriter::_flush() {
    size_t first = 0;
    while (!_failed && first < _pieces.size()) {
        const ssize_t done =
            ::pwritev(_block.body()->fd, _pieces.data() + first, static_cast<int>(_pieces.size() - first),
                      static_cast<off_t>(XIPCData::headerSize + _offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            logMessage(XLogLevel::error, "", "shared block \"%s\": cannot be written (%s)",
                       _block.name().utf8(), done < 0 ? std::strerror(errno) : "nothing written");
            _failed = true;
            break;
        }
        // A short write leaves the rest of the pieces for the next round.
        uint64_t left = static_cast<uint64_t>(done);
        _offset += left;
        _pending -= left;
        while (left > 0) {
            iovec& piece = _pieces[first];
            const uint64_t taken = std::min<uint64_t>(left, piece.iov_len);
            piece.iov_base = static_cast<uint8_t*>(piece.iov_base) + taken;
            piece.iov_len -= taken;
            left -= taken;
            if (piece.iov_len == 0)
                ++first;
        }
    }
    _pieces.clear();
    _copied = 0;
    return !_failed;
}

XString makeUniqueIPCName(const char* purpose) {
    static std::atomic<uint32_t> counter{0};
    const uint32_t n = counter.fetch_add(1);
    return XString::formatUTF8("%u_%x_%s", static_cast<unsigned>(::getpid()), n, purpose ? purpose : "");
}
