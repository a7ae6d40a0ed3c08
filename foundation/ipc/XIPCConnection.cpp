/*
 * Carries requests and their replies over a local socket, using a reading and a writing thread for
 * a connection. A client's writer connects and starts the reader at its first write; a server's
 * reader starts the writer at the first message. _sendMessage stores a reply handler under a new
 * id and queues the message; the peer runs the request as a task and sends the same id back, which
 * finds the handler. stateLock guards the socket, state and process id, queueLock the outgoing
 * messages, replyHandlerLock the handlers. Both threads watch the atomic invalidated flag and end
 * through _connectionLost.
 */
#include "foundation/ipc/XIPCConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/ipc/XIPCMessage.h"
#include "foundation/ipc/XIPCRuntime.h"
#include "foundation/log/XLog.h"
#include "platform/ipc/LocalSocket.h"

namespace ipc_detail {

// The socket of a connection. Both connection threads and the body hold it; losing the
// connection only shuts it down (which wakes every waiter), and the descriptor is closed when
// the last holder lets go, so no thread can ever use a number the system gave to a new file.
struct SocketHandle {
    explicit SocketHandle(int descriptor) : fd(descriptor) {}
    ~SocketHandle() {
        if (fd >= 0)
            ::close(fd);
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    void shutdown() { ::shutdown(fd, SHUT_RDWR); }
    const int fd;
};

} // namespace ipc_detail

namespace {

using ipc_detail::SocketHandle;

// A leading '!' marks a failure: _sendMessageAndWait returns false for a reply that begins with
// it, so an ordinary answer must not start that way.
const std::string kConnectionError = "!Connection Error";
const std::string kInternalError = "!Internal Error";
const std::string kInvalidMessage = "!Invalid Message";
const std::string kNotProcessed = "!Not Processed";
const std::string kTimeout = XIPCConnection::kTimeoutReply;
// The longest an idle connection's threads sleep before they look again at what should wake them anyway.
constexpr int kIdleWaitMs = 1000;

void sleepMilliseconds(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t headerId(const XData& message) {
    if (message.size() < sizeof(MESSAGE_HEADER))
        return 0;
    MESSAGE_HEADER header;
    std::memcpy(&header, message.bytes(), sizeof(header));
    return header.id;
}

} // namespace

// ---- construction and settings ----

XIPCConnection::XIPCConnection(const XString& name) : _obj(std::make_shared<__XIPCConnectionObj>()) {
    _obj->role = 1;
    _obj->name = name;
}

// On success the connection owns the descriptor and closes it through SocketHandle. On refusal an
// empty handle comes back and the descriptor is left open, still the caller's to close.
XIPCConnection XIPCConnection::createForPipe(int socket, const XString& name, uint32_t clientProcessId) {
    localsocket::PeerCredentials peer;
    // The listener admits only this user's processes; checking again here keeps a socket of
    // any other origin from becoming a connection.
    if (socket < 0 || clientProcessId == 0 || name.isNull() || name.length() == 0 ||
        !localsocket::peerCredentials(socket, peer) || peer.uid != ::geteuid()) {
        logMessage(XLogLevel::error, "", "Invalid connection info!");
        return {};
    }
    auto obj = std::make_shared<__XIPCConnectionObj>();
    obj->role = 0;
    obj->name = name;
    obj->peerProcessId = clientProcessId;
    obj->socket = std::make_shared<SocketHandle>(socket);
    obj->state = 2;
    return XIPCConnection(std::move(obj));
}

// A null handler is ignored and leaves the earlier one in place. The member is written without a
// lock and called from the connection threads, so set it before start().
void XIPCConnection::setConnectionLostHandler(XIPCErrorHandler handler) {
    if (_obj && handler)
        _obj->_connLostHandler = std::move(handler);
}

void XIPCConnection::setMessageDispatcher(IXIPCMessageDispatcher* dispatcher) {
    if (_obj)
        _obj->dispatcher = dispatcher;
}

void XIPCConnection::setConnectTimeout(uint32_t milliseconds) {
    if (_obj)
        _obj->connectTimeout = milliseconds;
}

void XIPCConnection::setReplyTimeout(uint32_t milliseconds) {
    if (_obj)
        _obj->replyTimeout = milliseconds;
}

void XIPCConnection::setMaxMessageSize(uint32_t bytes) {
    // The limit covers whole messages, header included, in both directions, and the socket buffers
    // are sized by it too. A value of 10 becomes 64.
    if (_obj)
        _obj->maxMessageSize = bytes < 64 ? 64 : bytes;
}

void XIPCConnection::setMaxQueuedMessages(uint32_t count) {
    if (_obj)
        _obj->maxQueuedMessages = count < 1 ? 1 : count;
}

uint32_t XIPCConnection::processId() const {
    if (!_obj)
        return 0;
    std::lock_guard<std::mutex> guard(_obj->stateLock);
    return _obj->peerProcessId;
}

// 1 means connecting, 2 connected and 3 lost; an empty handle gives 0. The threads only raise the
// value.
uint32_t XIPCConnection::state() const {
    if (!_obj)
        return 0;
    std::lock_guard<std::mutex> guard(_obj->stateLock);
    return _obj->state;
}

bool XIPCConnection::isInvalidated() const {
    return _obj && _obj->invalidated.load();
}

// ---- life cycle ----

void XIPCConnection::start() {
    if (!_obj)
        return;
    bool started;
    {
        std::lock_guard<std::mutex> guard(_obj->stateLock);
        if (_obj->started)
            return;
        _obj->started = true;
        if (_obj->role == 0 && _obj->socket)
            localsocket::setBufferSizes(_obj->socket->fd, _obj->maxMessageSize);
        // The copy captured by the thread shares the body and keeps it alive until the thread
        // ends, even if the caller drops its own handle.
        XIPCConnection self = *this;
        if (_obj->role == 1)
            started = ipc_detail::startThread(2, "XIPCConnection::client::send",
                                              [self]() mutable { self._clientSendThread(); });
        else
            started = ipc_detail::startThread(2, "XIPCConnection::server::receive",
                                              [self]() mutable { self._serverReceiveThread(); });
    }
    // Must run after the lock is released: _connectionLost takes stateLock again, and std::mutex
    // is not recursive.
    if (!started) {
        logMessage(XLogLevel::error, "", "Failed to start connection thread!");
        _connectionLost(XIPCError::notEnoughMemory);
    }
}

// Does not call the connection-lost handler itself: a running thread notices the flag and gets
// there through _connectionLost. The flag comes first because _sendMessage tests it under
// replyHandlerLock; once _failPendingReplies has emptied the map, no new handler can be added.
void XIPCConnection::invalidate() {
    if (!_obj)
        return;
    _obj->invalidated.exchange(true);
    _closeSocket();
    _failPendingReplies();
    {
        // Taken between the writer's look at its queue and its wait, the lock keeps the wake-up from
        // falling in that gap.
        std::lock_guard<std::mutex> guard(_obj->queueLock);
    }
    _obj->queueCondition.notify_all();
}

// Later calls find no socket and do nothing. The reset drops only the body's share; a thread still
// using the socket holds its own, so the descriptor stays open until that thread lets go.
void XIPCConnection::_closeSocket() {
    std::lock_guard<std::mutex> guard(_obj->stateLock);
    if (_obj->socket) {
        _obj->socket->shutdown();
        _obj->socket.reset();
        _obj->peerProcessId = 0;
    }
}

void XIPCConnection::_failPendingReplies() {
    std::map<uint32_t, __XIPCConnectionObj::PendingReply> pending;
    {
        std::lock_guard<std::mutex> guard(_obj->replyHandlerLock);
        // Swapping the map out gives each handler a single taker: whoever removes an entry under
        // the lock runs it.
        pending.swap(_obj->replyHandlers);
    }
    for (auto& [id, entry] : pending) {
        ipc_detail::runLazyTask(entry.qos, "call reply handler",
                                [handler = std::move(entry.handler)] { handler(kConnectionError); });
    }
}

// Both connection threads end here, and so does a failed start(), so the clean-up has to bear a
// second run: by then the socket is gone, and the handlers and queue are empty.
void XIPCConnection::_connectionLost(uint32_t code) {
    _obj->invalidated.exchange(true);
    _closeSocket();
    {
        std::lock_guard<std::mutex> guard(_obj->stateLock);
        if (_obj->state < 3)
            _obj->state = 3;
    }
    // Nothing queued will ever be written now; every waiting caller learns that at once.
    _failPendingReplies();
    {
        std::lock_guard<std::mutex> guard(_obj->queueLock);
        _obj->outgoing.clear();
    }
    XString text = ipcErrorText(code);
    // No lock is held here, so the handler may call back into the connection. An exception stops
    // here instead of leaving the connection's thread.
    try {
        _obj->_connLostHandler(text);
    } catch (...) {
        logMessage(XLogLevel::error, "", "Connection-lost handler threw!");
    }
}

// ---- threads ----

void XIPCConnection::_clientSendThread() {
    __XIPCConnectionObj& o = *_obj;
    {
        std::lock_guard<std::mutex> guard(o.stateLock);
        if (o.state == 0)
            o.state = 1;
    }
    const std::string name = o.name.isNull() ? std::string() : o.name.toStdString();
    const uint64_t startTime = ipc_detail::elapsedMilliseconds();
    localsocket::PeerCredentials peer;
    int fd = -1;
    uint32_t code = 0;
    // Tries again about every 10 ms. The time is tested after an attempt, so even a timeout of 0
    // gives one try; with 50, tries go on until 50 ms have passed.
    for (;;) {
        fd = localsocket::connectName(name, peer);
        if (fd >= 0)
            break;
        code = ipcErrorFromErrno(errno);
        if (ipcIsUnrecoverableConnectError(code)) {
            logMessage(XLogLevel::error, "", "Skip connecting due to unrecoverable error!");
            break;
        }
        if (ipc_detail::elapsedMilliseconds() - startTime >= o.connectTimeout) {
            logMessage(XLogLevel::error, "", "Skip connecting due to timeout!");
            code = XIPCError::timeout;
            break;
        }
        if (o.invalidated.load()) {
            logMessage(XLogLevel::debug, "", "Skip connecting due to invalidation!");
            code = XIPCError::cancelled;
            break;
        }
        sleepMilliseconds(10);
    }
    if (fd < 0) {
        // A connection given up because it was closed meanwhile is no failure.
        logMessage(code == XIPCError::cancelled ? XLogLevel::debug : XLogLevel::error, "",
                   "Failed to connect service!");
        _connectionLost(code);
        return;
    }
    if (peer.pid <= 0) {
        ::close(fd);
        _connectionLost(0);
        return;
    }
    localsocket::setBufferSizes(fd, o.maxMessageSize);
    auto socket = std::make_shared<SocketHandle>(fd);
    {
        // The socket is stored before the write loop begins because _clientReceiveThread, started
        // from that loop, fetches it from the body. If invalidate() ran during the connect and
        // found no socket, the loop sees the flag first and _connectionLost closes this one.
        std::lock_guard<std::mutex> guard(o.stateLock);
        o.socket = socket;
        o.peerProcessId = static_cast<uint32_t>(peer.pid);
        if (o.state < 2)
            o.state = 2;
    }
    _connectionLost(_writeLoop(socket, true));
}

// Writes queued messages in order until the connection ends, and returns the error code for
// _connectionLost. The client flag adds two steps: starting the reader, and failing the request
// whose message is too large.
uint32_t XIPCConnection::_writeLoop(const std::shared_ptr<SocketHandle>& socket, bool client) {
    __XIPCConnectionObj& o = *_obj;
    bool readerStarted = !client;
    for (;;) {
        if (o.invalidated.load()) {
            logMessage(XLogLevel::debug, "", "Stop message-loop due to invalidation!");
            return XIPCError::cancelled;
        }
        XData message;
        {
            std::unique_lock<std::mutex> lock(o.queueLock);
            // A message to write or the invalidation wakes the writer; the limit is only a safety net,
            // so that an idle connection costs no processor time.
            if (o.outgoing.empty())
                o.queueCondition.wait_for(lock, std::chrono::milliseconds(kIdleWaitMs),
                                          [&] { return !o.outgoing.empty() || o.invalidated.load(); });
            if (!o.outgoing.empty()) {
                // Taken out under the lock but sent without it, so a slow socket does not hold up
                // callers that queue messages.
                message = std::move(o.outgoing.front());
                o.outgoing.pop_front();
            }
        }
        if (!message)
            continue;
        if (!readerStarted) {
            // The reading thread starts with the first write: before that there is nothing to
            // answer.
            XIPCConnection self = *this;
            if (!ipc_detail::startThread(ipc_detail::currentQoS(), "XIPCConnection::client::receive",
                                         [self]() mutable { self._clientReceiveThread(); })) {
                // The message already taken from the queue is dropped, but its handler is still in
                // the map and _connectionLost answers it with kConnectionError.
                logMessage(XLogLevel::error, "", "Failed to start connection thread!");
                return XIPCError::notEnoughMemory;
            }
            readerStarted = true;
        }
        if (!socket)
            return XIPCError::invalidHandle;
        if (localsocket::sendMessage(socket->fd, message.bytes(), message.size()))
            continue;
        int error = errno;
        if (error == EMSGSIZE) {
            // Too large for the socket's buffer: that message fails, the connection goes on.
            logMessage(XLogLevel::error, "", "Message too large for the connection!");
            if (client) {
                uint32_t id = headerId(message);
                __XIPCConnectionObj::PendingReply entry;
                {
                    std::lock_guard<std::mutex> guard(o.replyHandlerLock);
                    auto it = o.replyHandlers.find(id);
                    // The entry may be gone already if _failPendingReplies took it; entry.handler
                    // then stays empty and nothing runs twice.
                    if (it != o.replyHandlers.end()) {
                        entry = std::move(it->second);
                        o.replyHandlers.erase(it);
                    }
                }
                if (entry.handler)
                    ipc_detail::runLazyTask(
                        entry.qos, "call reply handler",
                        [handler = std::move(entry.handler)] { handler(kInternalError); });
            }
            continue;
        }
        // The shut-down from invalidate() also makes a send fail; that counts as cancelled, not as
        // a pipe error.
        if (o.invalidated.load()) {
            logMessage(XLogLevel::debug, "", "Stop message-loop due to invalidation!");
            return XIPCError::cancelled;
        }
        uint32_t code = ipcErrorFromErrno(error);
        if (!client) {
            logMessageW(XLogLevel::error, "", u"Failed sending message with error: %s",
                        std::u16string(ipcErrorText(code).view()));
            logMessage(XLogLevel::error, "", "Skip message loop due to pipe error!");
        }
        return code;
    }
}

// Returns the next whole message with error 0, or an empty buffer with the reason once the
// connection is over. A message that is too large or finds no memory is dropped and the loop goes
// on, so callers may treat an empty result as final.
XData XIPCConnection::_readMessage(const std::shared_ptr<SocketHandle>& socket, uint32_t& error) {
    __XIPCConnectionObj& o = *_obj;
    if (o.invalidated.load()) {
        logMessage(XLogLevel::debug, "", "Terminate message loop due to invalidation!");
        error = XIPCError::cancelled;
        return {};
    }
    if (!socket) {
        error = XIPCError::invalidHandle;
        return {};
    }
    for (;;) {
        if (o.invalidated.load()) {
            logMessage(XLogLevel::debug, "", "Skip waiting for message due to invalidation!");
            error = XIPCError::cancelled;
            return {};
        }
        // A message, the peer's hang-up and the invalidation's shut-down of the socket all wake the wait.
        localsocket::WaitResult waited = localsocket::waitReadable(socket->fd, kIdleWaitMs);
        if (waited != localsocket::WaitResult::ready && waited != localsocket::WaitResult::timeout &&
            o.invalidated.load()) {
            // Our own invalidation shut the socket down: that, not the hang-up, is why it ended.
            logMessage(XLogLevel::debug, "", "Skip waiting for message due to invalidation!");
            error = XIPCError::cancelled;
            return {};
        }
        switch (waited) {
        case localsocket::WaitResult::timeout:
            continue;
        case localsocket::WaitResult::closed:
            error = XIPCError::brokenPipe;
            return {};
        case localsocket::WaitResult::failed:
            error = ipcErrorFromErrno(errno);
            return {};
        case localsocket::WaitResult::ready:
            break;
        }
        // The size is asked first so that the buffer fits exactly. EAGAIN means there was nothing
        // to read after all, which calls for another wait.
        ssize_t size = localsocket::nextMessageSize(socket->fd);
        if (size < 0 && errno == EAGAIN)
            continue;
        if (size < 0) {
            error = ipcErrorFromErrno(errno);
            return {};
        }
        if (size == 0) { // the peer closed its end; our peers never send empty messages
            error = XIPCError::brokenPipe;
            return {};
        }
        // Negative sizes are gone by now, so the cast cannot turn -1 into a huge number. With a
        // limit of 64, a 65-byte message is discarded; left on the socket, it would be met again
        // on the next pass.
        if (static_cast<uint64_t>(size) > o.maxMessageSize) {
            logMessage(XLogLevel::error, "", "Message too large (%lld bytes)!", static_cast<long long>(size));
            localsocket::discardMessage(socket->fd);
            continue;
        }
        XData message = XData::withSize(static_cast<uint64_t>(size));
        if (!message) {
            logMessage(XLogLevel::error, "", "Out of memory for a message!");
            localsocket::discardMessage(socket->fd);
            continue;
        }
        ssize_t got = localsocket::receiveMessage(socket->fd, message.bytes(), static_cast<size_t>(size));
        if (got == size) {
            error = 0;
            return message;
        }
        if (got < 0 && errno == EAGAIN)
            continue;
        logMessage(XLogLevel::error, "", "Failed reading message!");
        error = got < 0 ? ipcErrorFromErrno(errno) : XIPCError::brokenPipe;
        return {};
    }
}

void XIPCConnection::_serverReceiveThread() {
    std::shared_ptr<SocketHandle> socket;
    {
        std::lock_guard<std::mutex> guard(_obj->stateLock);
        // This thread's own share keeps the descriptor open after _closeSocket drops the body's.
        // It is null if the connection was invalidated before this point, and _readMessage then
        // reports cancelled.
        socket = _obj->socket;
    }
    bool senderStarted = false;
    for (;;) {
        uint32_t error = 0;
        XData message = _readMessage(socket, error);
        if (!message) {
            _connectionLost(error);
            return;
        }
        if (!senderStarted) {
            XIPCConnection self = *this;
            // If the writer cannot start, the request is not run, since nothing could send its
            // reply.
            if (!ipc_detail::startThread(ipc_detail::currentQoS(), "XIPCConnection::server::send",
                                         [self]() mutable { self._serverSendThread(); })) {
                logMessage(XLogLevel::error, "", "Failed to start connection thread!");
                _connectionLost(XIPCError::notEnoughMemory);
                return;
            }
            senderStarted = true;
        }
        _dispatchMessage(message);
    }
}

void XIPCConnection::_serverSendThread() {
    std::shared_ptr<SocketHandle> socket;
    {
        std::lock_guard<std::mutex> guard(_obj->stateLock);
        socket = _obj->socket;
    }
    _connectionLost(_writeLoop(socket, false));
}

void XIPCConnection::_clientReceiveThread() {
    std::shared_ptr<SocketHandle> socket;
    {
        std::lock_guard<std::mutex> guard(_obj->stateLock);
        socket = _obj->socket;
    }
    for (;;) {
        uint32_t error = 0;
        XData message = _readMessage(socket, error);
        if (!message) {
            _connectionLost(error);
            return;
        }
        _dispatchRepliedMessage(message);
    }
}

// ---- requests and replies ----

bool XIPCConnection::_pushOutgoing(XData message) {
    {
        // A refused reply is dropped by the caller. With maxQueuedMessages at 1, a second message
        // is refused while the first still waits, but accepted once the writer has taken that one
        // out.
        std::lock_guard<std::mutex> guard(_obj->queueLock);
        if (_obj->invalidated.load())
            return false;
        if (_obj->outgoing.size() >= _obj->maxQueuedMessages) {
            logMessage(XLogLevel::error, "", "Outgoing queue full!");
            return false;
        }
        _obj->outgoing.push_back(std::move(message));
    }
    _obj->queueCondition.notify_all();
    return true;
}

// Turns one request into a task that answers it. The id, qos and text are taken out of the message
// because the task may run after the reader has dropped it. A message that does not parse is
// ignored, as there is no id to answer.
void XIPCConnection::_dispatchMessage(const XData& message) {
    std::string text;
    const MESSAGE_HEADER* header = parseMessage(message.bytes(), message.size(), text);
    if (!header)
        return;
    const uint32_t id = header->id;
    const uint32_t qos = header->qos;
    XIPCConnection self = *this;
    ipc_detail::runLazyTask(qos, "dispatch message", [self, id, qos, text = std::move(text)]() mutable {
        // Shared on the heap so that copies of reply use the same flag.
        auto replied = std::make_shared<std::atomic<bool>>(false);
        // A request is answered once: a second answer (or one after a failure was sent) is dropped.
        XIPCReplyFunction reply = [self, id, qos, replied](const std::string& answer) mutable {
            if (replied->exchange(true))
                return;
            const std::string& text = answer.empty() ? kInternalError : answer;
            XData out = makeIPCMessage(text.data(), text.size(), id, qos);
            // The built message is measured, not the text, since the limit covers the header too.
            // The short error goes out in its place so that the requester is not left waiting.
            if (out && out.size() > self._obj->maxMessageSize) {
                logMessage(XLogLevel::error, "", "Reply too large (%llu bytes)!",
                           static_cast<unsigned long long>(out.size()));
                out = makeIPCMessage(kInternalError.data(), kInternalError.size(), id, qos);
            }
            if (!out) {
                logMessage(XLogLevel::error, "", "Failed to build reply!");
                return;
            }
            self._pushOutgoing(std::move(out));
        };
        rapidjson::Document document;
        // Text such as [1] parses but is not an object, so it gets kInvalidMessage like broken
        // JSON.
        if (text.empty() || document.Parse(text.data(), text.size()).HasParseError() ||
            !document.IsObject()) {
            reply(kInvalidMessage);
            return;
        }
        auto action = document.FindMember("action");
        if (action == document.MemberEnd() || !action->value.IsString()) {
            reply(kInvalidMessage);
            return;
        }
        // strcmp stops at the first zero character, so "ping" followed by a zero and an x would
        // pass it; its length of 6 then fails the test for 4.
        if (std::strcmp(action->value.GetString(), "ping") == 0 && action->value.GetStringLength() == 4) {
            reply("OK");
            return;
        }
        // A plain pointer: the dispatcher must stay alive as long as such tasks can run.
        IXIPCMessageDispatcher* dispatcher = self._obj->dispatcher;
        if (!dispatcher) {
            reply(kNotProcessed);
            return;
        }
        try {
            dispatcher->dispatchMessage(document, reply);
        } catch (...) {
            logMessage(XLogLevel::error, "", "Message dispatcher threw!");
            reply(kInternalError);
        }
    });
}

// Hands a reply to the request with the same id, so the order of replies does not matter. The
// handler is looked up when the task runs; a request that failed or gave up in the meantime has no
// entry and is not called again.
void XIPCConnection::_dispatchRepliedMessage(const XData& message) {
    std::string text;
    const MESSAGE_HEADER* header = parseMessage(message.bytes(), message.size(), text);
    if (!header)
        return;
    const uint32_t id = header->id;
    XIPCConnection self = *this;
    ipc_detail::runLazyTask(header->qos, "call reply handler", [self, id, text = std::move(text)] {
        XIPCReplyHandler handler;
        {
            std::lock_guard<std::mutex> guard(self._obj->replyHandlerLock);
            auto it = self._obj->replyHandlers.find(id);
            if (it == self._obj->replyHandlers.end()) {
                // After invalidate the reply of a request it failed may still come in: nobody asks for
                // it any longer, and that is no fault.
                logMessage(self._obj->invalidated.load() ? XLogLevel::debug : XLogLevel::warning, "",
                           "Reply %u matches no request!", id);
                return;
            }
            // Erased before the call, so it runs once, and called outside the lock, so it may send
            // another request, which needs replyHandlerLock itself.
            handler = std::move(it->second.handler);
            self._obj->replyHandlers.erase(it);
        }
        handler(text.empty() ? kInternalError : text);
    });
}

// Returns the request's id, or 0 when nothing was queued; the handler is then never called.
// Otherwise it gets the reply or an error text, unless a waiting caller removes it first.
uint32_t XIPCConnection::_sendMessage(const void* data, size_t size, XIPCReplyHandler replyHandler) {
    if (!_obj || !data || size == 0)
        return 0;
    __XIPCConnectionObj& o = *_obj;
    if (o.invalidated.load())
        return 0;
    // The map needs a callable entry: _failPendingReplies runs handlers without a test, and a
    // reply with no entry would be logged as matching no request.
    if (!replyHandler)
        replyHandler = [](const std::string&) {};
    // The caller's class travels in the header and comes back with the reply, so the request and
    // its handler both run under it.
    const uint32_t qos = ipc_detail::currentQoS();
    // Enciphered before an id is taken, so a message that cannot be sent uses up no id.
    XData message = makeIPCMessage(data, size, 1, qos);
    if (!message) {
        logMessage(XLogLevel::error, "", "Failed to build message!");
        return 0;
    }
    if (message.size() > o.maxMessageSize) {
        logMessage(XLogLevel::error, "", "Message too large (%llu bytes)!",
                   static_cast<unsigned long long>(message.size()));
        return 0;
    }
    const uint32_t id = nextIPCMessageId();
    std::memcpy(message.bytes() + offsetof(MESSAGE_HEADER, id), &id, sizeof(id));
    {
        // Queue before handler lock, always in this order. The handler is registered before
        // the message can be written, so a fast reply always finds it; it is refused once the
        // connection is invalidated, so connection loss never misses one.
        std::lock_guard<std::mutex> queueGuard(o.queueLock);
        if (o.outgoing.size() >= o.maxQueuedMessages) {
            logMessage(XLogLevel::error, "", "Outgoing queue full!");
            return 0;
        }
        {
            std::lock_guard<std::mutex> handlerGuard(o.replyHandlerLock);
            if (o.invalidated.load())
                return 0;
            o.replyHandlers[id] = __XIPCConnectionObj::PendingReply{std::move(replyHandler), qos};
        }
        o.outgoing.push_back(std::move(message));
    }
    o.queueCondition.notify_all();
    return id;
}

bool XIPCConnection::sendMessage(const void* data, size_t size, XIPCReplyHandler replyHandler,
                                 XIPCErrorHandler /*errorHandler*/) {
    return _sendMessage(data, size, std::move(replyHandler)) != 0;
}

bool XIPCConnection::sendMessageAndWait(std::string& reply, const void* data, size_t size,
                                        XIPCErrorHandler /*errorHandler*/) {
    return _obj && _sendMessageAndWait(reply, data, size, _obj->replyTimeout);
}

// Blocks until the reply, the end of the connection or the timeout, where 0 means no time limit.
// The reply is set to the answer or an error text; if the message could not be queued, it is left
// unchanged.
bool XIPCConnection::_sendMessageAndWait(std::string& reply, const void* data, size_t size,
                                         uint32_t timeout) {
    // Shared with the handler: a reply arriving after this call gave up finds live state.
    struct Waiter {
        std::mutex lock;
        std::condition_variable condition;
        bool received = false;
        std::string text;
    };
    auto waiter = std::make_shared<Waiter>();
    const uint32_t id = _sendMessage(data, size, [waiter](const std::string& text) {
        std::lock_guard<std::mutex> guard(waiter->lock);
        waiter->text = text;
        waiter->received = true;
        waiter->condition.notify_all();
    });
    if (id == 0)
        return false;
    const uint64_t startTime = ipc_detail::elapsedMilliseconds();
    std::string result;
    bool received;
    {
        std::unique_lock<std::mutex> lock(waiter->lock);
        // Wakes at least about every 100 ms to look at the flag and the clock. With a timeout of
        // 250 the looks come after about 100, 200 and 300 ms, so it gives up near 300; a reply
        // wakes it at once.
        while (!waiter->received) {
            waiter->condition.wait_for(lock, std::chrono::milliseconds(100));
            if (waiter->received)
                break;
            if (!_obj || _obj->invalidated.load()) {
                result = kConnectionError;
                break;
            }
            if (timeout != 0 && ipc_detail::elapsedMilliseconds() - startTime >= timeout) {
                logMessage(XLogLevel::error, "", "No reply within %u ms!", timeout);
                result = kTimeout;
                break;
            }
        }
        received = waiter->received;
        if (received)
            result = waiter->text;
    }
    // Without this the handler would stay in the map until the connection ends. Erasing an id
    // already taken does nothing.
    if (!received) {
        std::lock_guard<std::mutex> guard(_obj->replyHandlerLock);
        _obj->replyHandlers.erase(id);
    }
    reply = result;
    // "OK" gives true; "!Not Processed" and empty text give false, with the text still in reply.
    return !reply.empty() && reply[0] != '!';
}

// The peer answers "OK" before it looks for a dispatcher, so a ping needs none there. A timeout of
// 0 selects the connection's replyTimeout; if that is 0 too, the wait has no time limit.
bool XIPCConnection::ping(XIPCErrorHandler /*errorHandler*/, std::string* reply, uint32_t timeout) {
    static const char request[] = "{\"action\":\"ping\"}";
    std::string text;
    const bool answered = _obj && _sendMessageAndWait(text, request, sizeof(request) - 1,
                                                      timeout != 0 ? timeout : _obj->replyTimeout);
    if (reply)
        *reply = text;
    return answered;
}
