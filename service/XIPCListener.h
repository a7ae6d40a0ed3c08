#pragma once
// XIPCListener: the service's side of its pipe. One framework thread waits for clients on the
// service's local socket and turns every accepted client into a server XIPCConnection, which it
// hands to its delegate.

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/ipc/XIPCConnection.h"
#include "foundation/text/XString.h"
#include "foundation/thread/XThread.h"

class XIPCListener;

/// Told about every connected client.
class IXIPCListenerDelegate {
public:
    virtual ~IXIPCListenerDelegate() = default;
    /// True when the delegate has taken the connection over; false makes the listener close it.
    virtual bool shouldListenerAcceptConnection(XIPCListener listener, XIPCConnection connection) = 0;
};

/// Shared body of an XIPCListener.
struct __XIPCListenerObj {
    std::atomic<uint8_t> stopFlag{0}; ///< set once, by invalidate or by the thread when it ends
    xthread thread;                   ///< empty until start
    bool started = false;
    XString name;                              ///< the service id (the socket's name)
    IXIPCListenerDelegate* delegate = nullptr; ///< not owned; null refuses every client
};

/// Handle of the service listener; copies share the body.
class XIPCListener {
public:
    /// An empty handle.
    XIPCListener() = default;
    /// A listener for the name; nothing is opened until start. Empty for an empty name.
    static XIPCListener create(const XString& name, IXIPCListenerDelegate* delegate);

    bool isNull() const { return !_obj; }
    explicit operator bool() const { return static_cast<bool>(_obj); }

    /// Starts the listener thread "XIPCListener" (class userInitiated); once per listener. False when
    /// the thread cannot be started or the listener was started before.
    bool start();
    /// Asks the thread to stop; it notices within about 10 ms.
    void invalidate();
    /// Waits up to `milliseconds` (-1: without limit) for the thread to end and joins it: true. When
    /// the time runs out the thread is detached: false. True at once when never started.
    bool wait(int64_t milliseconds);
    /// Whether the thread is still running (started and not finished).
    bool isListening() const;
    /// The listener's name.
    XString name() const { return _obj ? _obj->name : XString::null(); }

private:
    explicit XIPCListener(std::shared_ptr<__XIPCListenerObj> obj) : _obj(std::move(obj)) {}
    static void listenThread(std::shared_ptr<__XIPCListenerObj> obj);

    std::shared_ptr<__XIPCListenerObj> _obj;
};
