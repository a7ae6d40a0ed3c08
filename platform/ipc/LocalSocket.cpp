/*
 * Sets up local message sockets between processes, addressed by short names that become socket
 * files in a per-user private folder. A name is checked, the runtime folder is found or made, and
 * the resulting path is bound by a listener or connected to by a client. Connecting and accepting
 * both fill in the peer's credentials, which the name-based calls and a same-user listener compare
 * with this process's effective user. Messages then go whole: wait for one, ask its size, receive
 * or discard it. Failures are mostly told through errno, so cleanup steps take care to keep or set
 * it.
 */
#include "platform/ipc/LocalSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace localsocket {
namespace {

// A folder is fit to hold our sockets only when it is a real folder (not a link), owned by
// this user and closed to everyone else; otherwise another user could plant or replace names.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // The mask keeps the group and other bits: mode 0700 gives 0 and passes, 0750 leaves 050 and
    // is refused. The lstat call succeeded here, so errno has to be set by hand.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

bool makePrivateFolder(const std::string& path) {
    // An existing folder is accepted, since an earlier run may have made it, but it must still
    // pass the same check as a new one.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(path);
}

bool fillAddress(const std::string& path, sockaddr_un& address, socklen_t& length) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // One byte of sun_path must stay free for the terminating zero, hence >= and not >.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    // The length counts the header, the path and its zero, which the memset left in place: a
    // 6-character path adds 7 bytes to the offset of sun_path.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

int newSocket() {
    // SOCK_SEQPACKET is connected like a stream but keeps message boundaries, which the size,
    // receive and discard calls below rely on. SOCK_CLOEXEC keeps the descriptor out of programs
    // started from here.
    return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
}

void closeKeepingErrno(int fd) {
    int saved = errno;
    ::close(fd);
    errno = saved;
}

} // namespace

namespace {

/// Why a path is no private folder of ours, in words.
std::string refusal(const std::string& path) {
    // The folder is examined afresh, in the order of isPrivateFolder's conditions, so reaching the
    // last return leaves the mode bits as the reason.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return path + " cannot be made (" + std::strerror(errno) + ")";
    if (S_ISLNK(st.st_mode)) {
        // A link is not followed: whoever may change it could turn the sockets elsewhere.
        struct stat target {};
        const char* what = ::stat(path.c_str(), &target) != 0 ? "nothing that exists"
                           : S_ISDIR(target.st_mode)          ? "a folder"
                                                              : "something that is not a folder";
        return path + " is a symbolic link to " + what + "; a runtime folder must be a folder itself";
    }
    if (!S_ISDIR(st.st_mode))
        return path + " is not a folder";
    if (st.st_uid != ::geteuid())
        return path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return path + " is open to other users (mode " + mode + ")";
}

// Guards gFallback and is held while the folder is made, so two threads cannot each create one.
std::mutex gFallbackLock;
std::string gFallback;

/// Says once per process which folders were refused and which one is used instead.
void sayRefused(const std::string& refused, const std::string& used) {
    static std::mutex lock;
    static std::string said;
    const std::string line = refused + "; using " + used + " instead";
    std::lock_guard<std::mutex> hold(lock);
    // Just the last line is remembered: repeating the same refusal stays silent, a different one
    // is printed.
    if (line == said)
        return;
    said = line;
    std::fprintf(stderr, "Lumiderma: runtime folder refused: %s\n", line.c_str());
}

} // namespace

std::string runtimeFolder() {
    // A folder chosen by the process that started this one (see below) comes first.
    std::string refused;
    // A relative path is passed over without being noted as refused, because its meaning would
    // change with the working directory.
    if (const char* given = ::getenv(kRuntimeFolderVariable); given && given[0] == '/') {
        if (isPrivateFolder(given))
            return given;
        refused = refusal(given);
    }
    if (const char* xdg = ::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        if (!isPrivateFolder(xdg)) {
            refused += (refused.empty() ? "" : "; ") + refusal(xdg);
        } else {
            std::string folder = std::string(xdg) + "/lumiderma";
            if (makePrivateFolder(folder)) {
                if (!refused.empty())
                    sayRefused(refused, folder);
                return folder;
            }
            refused += (refused.empty() ? "" : "; ") + refusal(folder);
        }
    }
    const char* tmp = ::getenv("TMPDIR");
    const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    // The user id in the name keeps users who share /tmp apart: uid 1000 gets /tmp/lumiderma-1000.
    std::string folder = base + "/lumiderma-" + std::to_string(::geteuid());
    if (makePrivateFolder(folder)) {
        // A refused folder is said even when the usual fallback serves.
        if (!refused.empty())
            sayRefused(refused, folder);
        return folder;
    }
    refused += (refused.empty() ? "" : "; ") + refusal(folder);

    // Somebody squats the usual places (or they have wrong modes): say so, and go on in a folder of our
    // own with a name nobody can foresee. Programs started from here find it through the variable.
    std::lock_guard<std::mutex> hold(gFallbackLock);
    // A fallback made earlier is checked again, and replaced if it has vanished or its owner or
    // mode no longer fits.
    if (gFallback.empty() || !isPrivateFolder(gFallback)) {
        std::string pattern = base + "/lumiderma-" + std::to_string(::geteuid()) + "-XXXXXX";
        // mkdtemp writes the chosen name over the X characters in place, so pattern holds the real
        // path afterwards.
        if (!::mkdtemp(pattern.data()) || !isPrivateFolder(pattern)) {
            std::fprintf(stderr, "Lumiderma: no private runtime folder: %s; %s\n", refused.c_str(),
                         std::strerror(errno));
            return {};
        }
        // Once the variable is set, later calls in this process also find this folder, at the
        // first check of runtimeFolder.
        gFallback = pattern;
        ::setenv(kRuntimeFolderVariable, gFallback.c_str(), 1);
        std::fprintf(stderr, "Lumiderma: runtime folder refused: %s; using the private folder %s instead\n",
                     refused.c_str(), gFallback.c_str());
    }
    return gFallback;
}

// Empty unless this process made the fallback itself; a folder inherited through the variable is
// not reported here.
std::string fallbackRuntimeFolder() {
    std::lock_guard<std::mutex> hold(gFallbackLock);
    return gFallback;
}

bool isValidName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..")
        return false;
    // A slash would lead out of the runtime folder. Bytes from 0x80 up pass, so UTF-8 names are
    // allowed.
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string socketPath(const std::string& name) {
    if (!isValidName(name)) {
        errno = EINVAL;
        return {};
    }
    std::string folder = runtimeFolder();
    if (folder.empty())
        return {};
    return folder + "/" + name + ".sock";
}

int listenPath(const std::string& path, unsigned mode) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!fillAddress(path, address, length))
        return -1;
    int fd = newSocket();
    if (fd < 0)
        return -1;
    auto bindIt = [&] { return ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0; };
    bool bound = bindIt();
    if (!bound && errno == EADDRINUSE) {
        // A socket file stays behind when its listener dies. Replace it only when it is ours
        // and nobody answers on it.
        struct stat st {};
        PeerCredentials unused;
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid()) {
            int probe = connectPath(path, unused);
            // An answered probe means a live listener, whose file must stay. ECONNREFUSED means
            // nobody is listening, so the file is removed and the same unbound descriptor is bound
            // again.
            if (probe >= 0) {
                ::close(probe);
            } else if (errno == ECONNREFUSED && ::unlink(path.c_str()) == 0) {
                bound = bindIt();
            }
        }
        // The probe and lstat may have changed errno; the caller should see that the address is
        // taken.
        if (!bound)
            errno = EADDRINUSE;
    }
    // The mode is set before listen because no client can connect until then, so none gets in
    // under the wider mode that bind may have left.
    if (!bound || ::chmod(path.c_str(), mode) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

int listenName(const std::string& name) {
    std::string path = socketPath(name);
    if (path.empty())
        return -1;
    return listenPath(path, 0600);
}

bool removeName(const std::string& name) {
    std::string path = socketPath(name);
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

// Fills in the peer but does not judge it: comparing the user is left to the caller, as
// connectName does. The caller owns the returned descriptor.
int connectPath(const std::string& path, PeerCredentials& peer) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!fillAddress(path, address, length))
        return -1;
    int fd = newSocket();
    if (fd < 0)
        return -1;
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    } while (r != 0 && errno == EINTR);
    if (r != 0 || !peerCredentials(fd, peer)) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

int connectName(const std::string& name, PeerCredentials& peer) {
    std::string path = socketPath(name);
    if (path.empty())
        return -1;
    int fd = connectPath(path, peer);
    if (fd >= 0 && peer.uid != ::geteuid()) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// A negative timeout waits without limit. An interrupted wait is not resumed but returns -1 with
// EINTR. Without sameUserOnly the caller has to decide from the credentials in peer.
int acceptPeer(int listener, int timeoutMs, bool sameUserOnly, PeerCredentials& peer) {
    pollfd p{listener, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0)
        return -1;
    if (r == 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!peerCredentials(fd, peer)) {
        closeKeepingErrno(fd);
        return -1;
    }
    if (sameUserOnly && peer.uid != ::geteuid()) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

bool peerCredentials(int socket, PeerCredentials& peer) {
    ucred cred{};
    socklen_t length = sizeof(cred);
    // The kernel recorded these when the connection was set up; they are not something the peer
    // sends. On failure peer is left untouched.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    peer.pid = cred.pid;
    peer.uid = cred.uid;
    peer.gid = cred.gid;
    return true;
}

WaitResult waitReadable(int socket, int timeoutMs) {
    pollfd p{socket, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    // A signal counts as a timeout, so this result can come before timeoutMs has passed.
    if (r < 0)
        return errno == EINTR ? WaitResult::timeout : WaitResult::failed;
    if (r == 0)
        return WaitResult::timeout;
    if (p.revents & POLLNVAL) {
        errno = EBADF;
        return WaitResult::failed;
    }
    // A waiting message is read before a hang-up is reported, so nothing sent is lost; at the
    // end of the stream POLLIN is set too, with nothing to read.
    if (p.revents & POLLIN) {
        // If the peer sends 40 bytes and closes, both flags are set and the size is 40, so the
        // result is ready; once that message is read the size is 0 and the result is closed.
        if ((p.revents & POLLHUP) && nextMessageSize(socket) == 0 && errno == 0)
            return WaitResult::closed;
        return WaitResult::ready;
    }
    if (p.revents & POLLERR) {
        errno = EPIPE;
        return WaitResult::failed;
    }
    return WaitResult::closed;
}

ssize_t nextMessageSize(int socket) {
    // A successful recv does not reset errno, so it is cleared first: waitReadable needs it to
    // tell the end of the stream from an old error.
    errno = 0;
    ssize_t n;
    do {
        // MSG_PEEK leaves the message queued and MSG_TRUNC returns its full length despite the
        // empty buffer. With nothing waiting the result is -1 with EAGAIN.
        n = ::recv(socket, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t receiveMessage(int socket, void* buffer, size_t size) {
    ssize_t n;
    do {
        // A message longer than the buffer is cut and its rest dropped, so size the buffer with
        // nextMessageSize first.
        n = ::recv(socket, buffer, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

void discardMessage(int socket) {
    char byte;
    // Reading one byte removes the whole message, because the socket type drops what does not fit.
    ssize_t r = ::recv(socket, &byte, 1, MSG_DONTWAIT | MSG_TRUNC);
    (void)r;
}

bool sendMessage(int socket, const void* data, size_t size) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process by default.
        n = ::send(socket, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    if (static_cast<size_t>(n) != size) {
        errno = EMSGSIZE;
        return false;
    }
    return true;
}

// Requests above 1 GiB are capped so that the value fits an int; 1 MiB becomes 1048576 + 4096 =
// 1052672. The results are ignored, so the sizes are a wish and not a guarantee.
void setBufferSizes(int socket, size_t bytes) {
    // The kernel doubles the value and needs room for its own bookkeeping per message.
    int value = static_cast<int>(bytes > (1u << 30) ? (1u << 30) : bytes + 4096);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &value, sizeof(value));
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &value, sizeof(value));
}

} // namespace localsocket
