// Windows seen from the other processes of the same user. Every process with windows holds a
// slot (1..1023, an flock in the user's runtime folder) that forms the top bits of its handles,
// and serves requests for its windows on the local socket "lmwnd-<slot>": is-window, find by
// class and title, post, send (answered after the window's thread handled it), enable. Peers of
// another user are refused on both sides (SO_PEERCRED); requests of the wrong size or with bad
// fields are refused; only messages whose parameters are plain numbers cross.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/ipc/XIPCMutex.h"
#include "foundation/log/XLog.h"
#include "platform/ipc/LocalSocket.h"
#include "windowsystem/window/window_pvt.h"

namespace winlayer {
namespace remote {

namespace {

// Lets a process answer questions about its own windows and ask other processes about theirs, over
// local sockets. ownSlot claims a number once and starts the acceptor thread; each connection gets
// a detached thread that checks a request, runs handle on it and sends a reply. The asking
// functions build a request, derive the slot from the window handle and go through exchangeAt,
// which keeps serving incoming sends while it waits. The one shared Server object ties these
// threads together and is never destroyed.
constexpr uint32_t maxSlot = 1023;
constexpr int maxConnections = 32;
const char* const socketPrefix = "lmwnd-";

// startServer fills in name and listener before it creates the acceptor thread, so that thread can
// read them without a lock.
struct Server {
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    // -1 means not listening: before the start, after a failed start and after stopServer.
    int listener = -1;
    std::string name;
    std::thread acceptor;
    // Keeps the slot taken for as long as the process lives. stopServer does not release it, so no
    // other process can take over the number while old handles are still about.
    XIPCMutex slotLock;
};
Server& server() {
    static Server* s = new Server; // connection threads may outlive static destruction
    return *s;
}

/// Stops accepting and removes the socket name; once.
void stopServer() {
    Server& s = server();
    s.stop.store(true);
    // The acceptor uses the listener, so it must have ended before the descriptor is closed. It
    // looks at the stop flag about every 200 ms, which bounds the usual wait.
    if (s.acceptor.joinable())
        s.acceptor.join();
    if (s.listener >= 0) {
        ::close(s.listener);
        // Marks the listener as closed, so a second call, such as the one at process exit after
        // EndWindowsAcrossProcesses, does nothing more.
        s.listener = -1;
        localsocket::removeName(s.name);
    }
}

/// Stops the server when the process ends normally.
struct ServerStopper {
    ~ServerStopper() { stopServer(); }
};

// Holds a placeholder until ownSlot has run; after that 0 means no slot, and other values are the
// slot number.
std::atomic<uint32_t> g_slot{0xFFFFFFFFu};
std::once_flag g_slotOnce;

// The wire text has no terminator, so the length decides. Callers must turn 0xFFFF (no text) into
// 0 first, or this would reach far beyond the field.
std::u16string_view wireText(const char16_t* text, uint16_t length) {
    return std::u16string_view(text, length);
}

// A null text is sent as length 0xFFFF and an empty one as 0, because find treats "any" and
// "empty" differently. Longer texts are cut to 255 units, the most that wellFormed accepts.
void putText(char16_t* dest, uint16_t& length, LPCWSTR text) {
    if (!text) {
        length = 0xFFFF;
        return;
    }
    size_t n = std::min<size_t>(textLength(text), 255);
    std::copy_n(text, n, dest);
    length = static_cast<uint16_t>(n);
}

// Carries out one checked request on the connection's thread. In the reply, status 1 means that
// the kind or message is not accepted, and 2 that the handle is no window of this process.
WireReply handle(const WireRequest& rq) {
    WireReply rp;
    rp.magic = wireMagic;
    const HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(rq.handle));
    // The slot is compared before IsWindow is asked, so a handle of another process is turned away
    // here and not looked up any further.
    auto local = [&] { return rq.handle != 0 && slotOf(h) == ownSlot() && IsWindow(h); };
    switch (rq.kind) {
    case wireIsWindow:
        rp.flag = local() ? 1 : 0;
        // The thread id travels with the answer, so threadProcess can use the same request as
        // isWindow.
        if (rp.flag)
            rp.result = GetWindowThreadProcessId(h, nullptr);
        break;
    case wireFind: {
        std::u16string cls(wireText(rq.className, rq.classLength == 0xFFFF ? 0 : rq.classLength));
        std::u16string title(wireText(rq.title, rq.titleLength == 0xFFFF ? 0 : rq.titleLength));
        HWND after = reinterpret_cast<HWND>(static_cast<uintptr_t>(rq.after));
        // A start position that belongs to another process means nothing here; the search then
        // begins with the first window.
        if (rq.after && slotOf(after) != ownSlot())
            after = nullptr;
        HWND found = findLocal(rq.parentKind == 1 ? HWND_MESSAGE : nullptr, after,
                               rq.classLength == 0xFFFF ? nullptr : cls.c_str(),
                               rq.titleLength == 0xFFFF ? nullptr : title.c_str());
        rp.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(found));
        break;
    }
    case wirePost:
    case wireSend:
        // The sender tests this too, but the request comes from another process, so the receiver
        // decides for itself.
        if (!acceptedAcross(rq.message)) {
            rp.status = 1;
            break;
        }
        if (!local()) {
            rp.status = 2;
            break;
        }
        // SendMessage returns only when the window has handled the message, so this connection
        // thread is held until then. PostMessage returns once the message is queued.
        if (rq.kind == wireSend)
            rp.result =
                SendMessage(h, rq.message, static_cast<WPARAM>(rq.wParam), static_cast<LPARAM>(rq.lParam));
        else
            rp.flag = static_cast<uint32_t>(
                PostMessage(h, rq.message, static_cast<WPARAM>(rq.wParam), static_cast<LPARAM>(rq.lParam)));
        break;
    case wireEnable:
        if (!local()) {
            rp.status = 2;
            break;
        }
        rp.flag = static_cast<uint32_t>(EnableWindow(h, rq.flag ? 1 : 0));
        break;
    default:
        rp.status = 1;
        break;
    }
    return rp;
}

// Must pass before handle runs, which uses the lengths unchecked. A length of 255 is the largest,
// 0xFFFF stands for no text, and 256 is refused.
bool wellFormed(const WireRequest& rq) {
    if (rq.magic != wireMagic || rq.version != wireVersion || rq.kind < wireIsWindow || rq.kind > wireEnable)
        return false;
    if ((rq.classLength > 255 && rq.classLength != 0xFFFF) ||
        (rq.titleLength > 255 && rq.titleLength != 0xFFFF))
        return false;
    return rq.parentKind <= 1;
}

// Answers requests one after another until the peer closes, something fails or the server stops.
// The stop flag is looked at only in quiet moments, so a request already waiting is still served.
void serveConnection(int fd) {
    Server& s = server();
    for (;;) {
        localsocket::WaitResult w = localsocket::waitReadable(fd, 200);
        if (w == localsocket::WaitResult::timeout) {
            if (s.stop.load())
                break;
            continue;
        }
        if (w != localsocket::WaitResult::ready)
            break;
        ssize_t size = localsocket::nextMessageSize(fd);
        if (size <= 0)
            break;
        // The size is checked before reading, so a message of another length is never taken as a
        // request. The connection ends instead of trying the next message.
        if (static_cast<size_t>(size) != sizeof(WireRequest)) {
            logMessage(XLogLevel::warning, "", "window request of %d bytes refused", static_cast<int>(size));
            break;
        }
        WireRequest rq;
        if (localsocket::receiveMessage(fd, &rq, sizeof rq) != static_cast<ssize_t>(sizeof rq))
            break;
        if (!wellFormed(rq)) {
            logMessage(XLogLevel::warning, "", "malformed window request refused");
            break;
        }
        WireReply rp = handle(rq);
        if (!localsocket::sendMessage(fd, &rp, sizeof rp))
            break;
    }
    ::close(fd);
}

void startServer(uint32_t slot) {
    Server& s = server();
    s.name = socketPrefix + std::to_string(slot);
    s.listener = localsocket::listenName(s.name);
    // Failure here is not fatal: the slot and its handles remain valid within this process, but
    // others cannot reach them.
    if (s.listener < 0) {
        logMessage(XLogLevel::warning, "", "windows of this process cannot be reached from others (%s)",
                   std::strerror(errno));
        return;
    }
    // Created only once listening has succeeded. As a function static, its destructor runs at
    // normal exit and joins the acceptor, since destroying a std::thread that is still joinable
    // ends the program.
    static ServerStopper stopper;
    s.acceptor = std::thread([] {
        Server& srv = server();
        while (!srv.stop.load())
            acceptOne(srv.listener, 200);
    });
}

/// Slots of the other processes that serve windows, ascending.
std::vector<uint32_t> otherSlots() {
    std::vector<uint32_t> out;
    const std::string folder = localsocket::runtimeFolder();
    if (folder.empty())
        return out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return out;
    const size_t prefix = std::strlen(socketPrefix);
    // Reduces "lmwnd-12.sock" to "lmwnd-12" and then to "12". Names of any other form are passed
    // over.
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        // Socket files are named "<connection name>.sock".
        const std::string suffix = ".sock";
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            name.resize(name.size() - suffix.size());
        else
            continue;
        // At least one and at most four characters may follow the prefix, so stoul below never
        // gets an empty text or a number too large.
        if (name.size() <= prefix || name.size() > prefix + 4 || name.compare(0, prefix, socketPrefix) != 0)
            continue;
        std::string digits = name.substr(prefix);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        uint32_t slot = static_cast<uint32_t>(std::stoul(digits));
        if (slot >= 1 && slot <= maxSlot && slot != ownSlot())
            out.push_back(slot);
    }
    ::closedir(dir);
    // readdir gives no useful order. Sorting makes find visit processes in a fixed order, which it
    // needs to continue after a given window.
    std::sort(out.begin(), out.end());
    return out;
}

/// How long a question about windows (is-window, find, enable) waits for a process: its connection
/// threads answer it at once unless the process is stopped or hung.
constexpr int kQuestionLimitMs = 3000;

// A slot of 0 belongs to a process without a server, so such handles fail here without any
// connection. errno is not set in that case, which is why callers that read it clear it first.
bool exchangeWithSlot(uint32_t slot, const WireRequest& rq, WireReply& rp, uint32_t* serverProcess = nullptr,
                      int limitMs = kQuestionLimitMs) {
    if (slot == 0 || slot > maxSlot)
        return false;
    std::string path = localsocket::socketPath(socketPrefix + std::to_string(slot));
    return !path.empty() && exchangeAt(path, rq, rp, serverProcess, limitMs);
}

WireRequest request(WireKind kind, HWND hwnd) {
    WireRequest rq;
    rq.magic = wireMagic;
    rq.version = wireVersion;
    rq.kind = kind;
    rq.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
    return rq;
}

} // namespace

// The first caller claims the lowest free slot and starts the server; later calls only read the
// number. Other threads wait in call_once until this is done, including connection threads that
// need the slot, so nothing inside may wait for a request to be answered.
uint32_t ownSlot() {
    std::call_once(g_slotOnce, [] {
        uint32_t slot = 0;
        Server& s = server();
        for (uint32_t k = 1; k <= maxSlot; ++k) {
            XIPCMutex m(XString::fromUTF8("lmwnd-slot-" + std::to_string(k)));
            if (m.isNull())
                break; // no runtime folder: windows stay private to this process
            // A lock held by another process means that its slot is in use, so the next number is
            // tried. If all are taken, the slot stays 0.
            if (m.tryLock()) {
                // Stored in the Server because `m` ends with this round of the loop, while the
                // lock has to last.
                s.slotLock = m;
                slot = k;
                break;
            }
        }
        g_slot.store(slot);
        if (slot)
            startServer(slot);
    });
    return g_slot.load();
}

// Returns 1 when a connection was taken, 0 when none came in time, and -1 when it was refused or
// accepting failed. The acceptor loop ignores the value and tries again.
int acceptOne(int listener, int timeoutMs) {
    localsocket::PeerCredentials peer;
    int fd = localsocket::acceptPeer(listener, timeoutMs, true, peer);
    if (fd < 0) {
        if (errno == EACCES) {
            logMessage(XLogLevel::warning, "", "window connection of user %u refused",
                       static_cast<unsigned>(peer.uid));
            return -1;
        }
        return errno == ETIMEDOUT ? 0 : -1;
    }
    Server& s = server();
    // fetch_add gives the count before this connection: with 31 open it returns 31 and this
    // becomes the 32nd, with 32 open it is refused. The refused one must be subtracted again.
    if (s.connections.fetch_add(1) >= maxConnections) {
        s.connections.fetch_sub(1);
        ::close(fd);
        return -1;
    }
    // Nobody joins this thread, so stopServer does not wait for it. It may still touch the counter
    // during exit, which works because the Server is never freed.
    std::thread([fd] {
        serveConnection(fd);
        server().connections.fetch_sub(1);
    }).detach();
    return 1;
}

// Sends one request on a new connection and waits for one reply. A negative limitMs waits without
// end. While waiting, the calling thread handles sends addressed to it; otherwise two processes
// that send to each other would both block.
bool exchangeAt(const std::string& path, const WireRequest& rq, WireReply& rp, uint32_t* serverProcess,
                int limitMs) {
    localsocket::PeerCredentials peer;
    int fd = localsocket::connectPath(path, peer);
    if (fd < 0)
        return false;
    if (serverProcess)
        *serverProcess = static_cast<uint32_t>(peer.pid);
    // Checked before anything is sent, so a server of another user never sees the request. errno
    // is set after close, which could change it.
    if (peer.uid != ::geteuid()) {
        logMessage(XLogLevel::warning, "", "window server of user %u refused",
                   static_cast<unsigned>(peer.uid));
        ::close(fd);
        errno = EACCES;
        return false;
    }
    bool ok = localsocket::sendMessage(fd, &rq, sizeof rq);
    auto me = currentQueue();
    const auto start = std::chrono::steady_clock::now();
    int stepMs = 1;
    while (ok) {
        localsocket::WaitResult w = localsocket::waitReadable(fd, stepMs);
        if (w == localsocket::WaitResult::timeout) {
            // A reply may depend on a message sent back to this thread; a long wait looks for those
            // less often, so that waiting on a slow process costs next to nothing.
            processIncomingSends(*me);
            // The steps run 1, 2, 4, 8, 16, 32 and then 50 ms. The limit is tested only after a
            // step has passed, so the wait can exceed it by about one step plus the time spent on
            // incoming sends.
            stepMs = std::min(stepMs * 2, 50);
            if (limitMs >= 0 &&
                std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(limitMs)) {
                ::close(fd);
                errno = ETIMEDOUT;
                return false;
            }
            continue;
        }
        // The conditions run in order: the size is looked at before the reply is read, and the
        // magic number only after a full read. If one fails, `rp` must not be used.
        ok = w == localsocket::WaitResult::ready &&
             localsocket::nextMessageSize(fd) == static_cast<ssize_t>(sizeof rp) &&
             localsocket::receiveMessage(fd, &rp, sizeof rp) == static_cast<ssize_t>(sizeof rp) &&
             rp.magic == wireMagic;
        break;
    }
    ::close(fd);
    return ok;
}

BOOL isWindow(HWND hwnd) {
    WireReply rp;
    return exchangeWithSlot(slotOf(hwnd), request(wireIsWindow, hwnd), rp) && rp.status == 0 && rp.flag ? 1
                                                                                                        : 0;
}

// Returns the thread id from the reply, or 0 when the window cannot be confirmed; processId is
// then left unchanged.
DWORD threadProcess(HWND hwnd, DWORD* processId) {
    WireReply rp;
    uint32_t server = 0;
    if (!exchangeWithSlot(slotOf(hwnd), request(wireIsWindow, hwnd), rp, &server) || rp.status != 0 ||
        !rp.flag)
        return 0;
    // The process id comes from the socket's peer credentials, not from what the other side wrote
    // in its reply.
    if (processId)
        *processId = static_cast<DWORD>(server);
    return static_cast<DWORD>(rp.result);
}

// Waits for the other process to queue the message, not for the window to handle it. Every failure
// after the message check, a timeout included, is reported as an invalid window handle.
BOOL post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!acceptedAcross(message)) {
        SetLastError(ERROR_INVALID_MESSAGE);
        return 0;
    }
    WireRequest rq = request(wirePost, hwnd);
    rq.message = message;
    rq.wParam = wParam;
    rq.lParam = lParam;
    WireReply rp;
    if (!exchangeWithSlot(slotOf(hwnd), rq, rp) || rp.status != 0 || !rp.flag) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return 1;
}

// Succeeds only when the window has handled the message; `result` is written only then and must
// not be null. A timeout does not take the message back, so the window may still handle it later.
bool send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int limitMs, LRESULT* result) {
    if (!acceptedAcross(message)) {
        SetLastError(ERROR_INVALID_MESSAGE);
        return false;
    }
    WireRequest rq = request(wireSend, hwnd);
    rq.message = message;
    rq.wParam = wParam;
    rq.lParam = lParam;
    WireReply rp;
    // Some failures leave errno alone, so an old ETIMEDOUT would otherwise be reported as a
    // timeout of this call.
    errno = 0;
    if (!exchangeWithSlot(slotOf(hwnd), rq, rp, nullptr, limitMs) || rp.status != 0) {
        SetLastError(errno == ETIMEDOUT ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    *result = static_cast<LRESULT>(rp.result);
    return true;
}

// The return value tells whether the window was reached. The earlier state goes to wasDisabled,
// which may be null.
BOOL enable(HWND hwnd, BOOL enableIt, BOOL* wasDisabled) {
    WireRequest rq = request(wireEnable, hwnd);
    rq.flag = enableIt ? 1 : 0;
    WireReply rp;
    if (!exchangeWithSlot(slotOf(hwnd), rq, rp) || rp.status != 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (wasDisabled)
        *wasDisabled = static_cast<BOOL>(rp.flag);
    return 1;
}

// Asks the other processes in slot order and returns the first match. With childAfter in slot 5
// and servers in 3, 5 and 9, slot 3 is skipped, 5 searches after that window, and 9 searches from
// its beginning.
HWND find(int parentKind, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    WireRequest rq = request(wireFind, nullptr);
    rq.parentKind = static_cast<uint32_t>(parentKind);
    putText(rq.className, rq.classLength, className);
    putText(rq.title, rq.titleLength, windowName);
    const uint32_t afterSlot = childAfter ? slotOf(childAfter) : 0;
    bool unanswered = false;
    for (uint32_t slot : otherSlots()) {
        if (afterSlot && slot < afterSlot)
            continue;
        rq.after = slot == afterSlot ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(childAfter)) : 0;
        WireReply rp;
        // Cleared for each slot, so that a timeout is counted only for the process that caused it.
        errno = 0;
        // A process may answer only with its own windows: a handle whose slot differs from the one
        // asked is ignored and the search goes on.
        if (exchangeWithSlot(slot, rq, rp) && rp.status == 0 && rp.handle &&
            slotOf(reinterpret_cast<HWND>(static_cast<uintptr_t>(rp.handle))) == slot)
            return reinterpret_cast<HWND>(static_cast<uintptr_t>(rp.handle));
        // A silent process does not end the search. The timeout is reported only when no other
        // process has the window, so the caller can tell "not found" from "not known".
        unanswered |= errno == ETIMEDOUT;
    }
    // A process that holds a slot but does not answer (stopped, hung) may have had the window.
    if (unanswered)
        SetLastError(ERROR_TIMEOUT);
    return nullptr;
}

} // namespace remote
} // namespace winlayer

// May be called before the process ends, and again without effect. The stop flag is never cleared,
// so afterwards other processes can no longer reach these windows, while the slot stays claimed.
void EndWindowsAcrossProcesses() {
    winlayer::remote::stopServer();
}
