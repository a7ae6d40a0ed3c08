#pragma once
// XIPCConnection: requests and replies between two processes of the system over a local
// message socket, enciphered, matched by id, handled as tasks on the dispatch queues.

#include <rapidjson/document.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/ipc/XData.h"
#include "foundation/ipc/XIPCErrors.h"
#include "foundation/text/XString.h"

/// Answers a request once with a text; a text beginning with "!" reports an error.
using XIPCReplyFunction = std::function<void(const std::string& answer)>;
/// Receives the reply text of a request ("!Connection Error" when the connection was lost).
using XIPCReplyHandler = std::function<void(const std::string& reply)>;
/// Receives an error text.
using XIPCErrorHandler = std::function<void(const XString& error)>;

/// Handles the requests of a server connection; installed by the connection's owner.
class IXIPCMessageDispatcher {
public:
    virtual ~IXIPCMessageDispatcher() = default;
    /// Handles one parsed request (a JSON object with a string "action") and calls `reply`
    /// once, from any thread, now or later.
    virtual void dispatchMessage(const rapidjson::Document& document, const XIPCReplyFunction& reply) = 0;
};

namespace ipc_detail {
struct SocketHandle;
}

/// Body of an XIPCConnection, shared by the handle and the connection's threads.
struct __XIPCConnectionObj {
    /// A reply handler waiting for its reply, with the class its request was sent at.
    struct PendingReply {
        XIPCReplyHandler handler;
        uint32_t qos = 2;
    };

    uint32_t role = 1; ///< 1 client, 0 server
    XString name;
    uint32_t peerProcessId = 0;
    std::shared_ptr<ipc_detail::SocketHandle> socket; ///< null while no socket is open
    std::mutex stateLock;
    uint32_t state = 0; ///< 0 idle, 1 connecting, 2 connected, 3 lost
    std::atomic<bool> invalidated{false};

    std::deque<XData> outgoing;
    std::mutex queueLock;
    std::condition_variable queueCondition;

    std::map<uint32_t, PendingReply> replyHandlers;
    std::mutex replyHandlerLock;

    XIPCErrorHandler _connLostHandler = [](const XString&) {};
    IXIPCMessageDispatcher* dispatcher = nullptr;
    bool started = false; ///< start ran (guarded by stateLock)

    uint32_t connectTimeout = 5000;     ///< milliseconds
    uint32_t replyTimeout = 120000;     ///< milliseconds; 0 waits as long as the connection lives
    uint32_t maxMessageSize = 1u << 20; ///< header and payload, bytes, both directions
    uint32_t maxQueuedMessages = 1024;  ///< messages waiting to be written
};

/// Handle of one pipe connection (client or server). An empty handle does nothing and
/// answers false.
class XIPCConnection {
public:
    /// An empty handle.
    XIPCConnection() = default;
    /// A client connection to the service listening under `name`; nothing is opened yet.
    explicit XIPCConnection(const XString& name);
    /// A server connection over a socket that a listener accepted from `clientProcessId`.
    /// The connection owns the socket on success; on failure (negative socket, process id 0,
    /// empty name, a peer of another user) the handle is empty, the caller keeps the socket
    /// and "Invalid connection info!" is logged.
    static XIPCConnection createForPipe(int socket, const XString& name, uint32_t clientProcessId);

    /// Whether the handle has no body; operator bool is the opposite.
    bool isNull() const { return !_obj; }
    explicit operator bool() const { return static_cast<bool>(_obj); }

    /// Replaces the connection-lost handler when `handler` is set. Call before start.
    void setConnectionLostHandler(XIPCErrorHandler handler);
    /// Installs the request handler of a server connection (not owned). Call before start.
    /// Requests are dispatched as tasks that may still run after invalidate, so the handler
    /// must live as long as the connection's body (its connection-lost handler can keep it).
    void setMessageDispatcher(IXIPCMessageDispatcher* dispatcher);
    /// Settings (call before start): connect time-out in ms (default 5000), overall limit of
    /// sendMessageAndWait in ms (default 120000; 0 none), largest message in bytes (default
    /// 1 MiB), most messages waiting to be written (default 1024).
    void setConnectTimeout(uint32_t milliseconds);
    void setReplyTimeout(uint32_t milliseconds);
    void setMaxMessageSize(uint32_t bytes);
    void setMaxQueuedMessages(uint32_t count);

    /// The peer's process id; 0 while no socket is open.
    uint32_t processId() const;
    /// 0 idle, 1 connecting, 2 connected, 3 lost.
    uint32_t state() const;
    /// Whether the connection was invalidated or lost.
    bool isInvalidated() const;

    /// Starts the connection's first thread and returns at once. Call once.
    void start();
    /// Ends the connection: closes the socket, fails every pending reply with
    /// "!Connection Error"; the threads end by themselves.
    void invalidate();

    /// Queues a request; true when queued. The reply handler is later called exactly once, as
    /// a task at the calling thread's class, with the reply or with "!Connection Error". False
    /// (handler never called) for no data, an invalidated connection, a message above the
    /// size limit or a full outgoing queue. The error handler is not called.
    bool sendMessage(const void* data, size_t size, XIPCReplyHandler replyHandler,
                     XIPCErrorHandler errorHandler);
    /// Sends a request and blocks until its reply is in `reply`; true when the reply does not
    /// begin with "!". Gives "!Connection Error" when the connection is lost or invalidated and
    /// "!Timeout" when the reply time-out passes. `reply` is untouched when nothing was sent.
    bool sendMessageAndWait(std::string& reply, const void* data, size_t size, XIPCErrorHandler errorHandler);
    /// Sends {"action":"ping"} and waits; true when the peer answered without error. The reply (or the
    /// text sendMessageAndWait gives instead) goes to `reply` when asked. A `timeout` in ms other than 0
    /// bounds this wait alone, in place of the connection's reply time-out, which other threads'
    /// requests keep.
    bool ping(XIPCErrorHandler errorHandler, std::string* reply = nullptr, uint32_t timeout = 0);

    /// What sendMessageAndWait gives when the reply time-out passes.
    static constexpr const char* kTimeoutReply = "!Timeout";

    /// The shared body (null for an empty handle).
    __XIPCConnectionObj* body() const { return _obj.get(); }

private:
    explicit XIPCConnection(std::shared_ptr<__XIPCConnectionObj> obj) : _obj(std::move(obj)) {}

    uint32_t _sendMessage(const void* data, size_t size, XIPCReplyHandler replyHandler);
    bool _sendMessageAndWait(std::string& reply, const void* data, size_t size, uint32_t timeout);
    void _clientSendThread();
    void _clientReceiveThread();
    void _serverReceiveThread();
    void _serverSendThread();
    uint32_t _writeLoop(const std::shared_ptr<ipc_detail::SocketHandle>& socket, bool client);
    XData _readMessage(const std::shared_ptr<ipc_detail::SocketHandle>& socket, uint32_t& error);
    void _dispatchMessage(const XData& message);
    void _dispatchRepliedMessage(const XData& message);
    bool _pushOutgoing(XData message);
    void _closeSocket();
    void _failPendingReplies();
    void _connectionLost(uint32_t code);

    std::shared_ptr<__XIPCConnectionObj> _obj;
};
