#include "service/XIPCListener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "foundation/log/XLog.h"
#include "foundation/log/XOSError.h"
#include "platform/ipc/LocalSocket.h"

namespace {

std::u16string errorText(int error) {
    return std::u16string(OSErrToString(win32ErrorFromErrno(error)).view());
}

} // namespace

XIPCListener XIPCListener::create(const XString& name, IXIPCListenerDelegate* delegate) {
    if (name.isNull() || name.length() == 0)
        return {};
    auto obj = std::make_shared<__XIPCListenerObj>();
    obj->name = name;
    obj->delegate = delegate;
    return XIPCListener(std::move(obj));
}

bool XIPCListener::start() {
    if (!_obj || _obj->started)
        return false;
    _obj->started = true;
    try {
        // The thread holds the body for as long as it runs.
        _obj->thread = xthread::start(
            XQoS::userInitiated, "XIPCListener",
            [](std::shared_ptr<void> argument) {
                listenThread(std::static_pointer_cast<__XIPCListenerObj>(std::move(argument)));
            },
            _obj);
    } catch (const std::system_error&) {
        logMessage(XLogLevel::error, "", "Failed to start the listener thread!");
        _obj->stopFlag.exchange(1);
        _obj->started = false;
        return false;
    }
    return true;
}

void XIPCListener::invalidate() {
    if (_obj)
        _obj->stopFlag.exchange(1);
}

bool XIPCListener::wait(int64_t milliseconds) {
    if (!_obj || !_obj->started || !_obj->thread.stateInfo())
        return true;
    if (_obj->thread.stateInfo()->waitForState(3, milliseconds)) {
        _obj->thread.join();
        return true;
    }
    _obj->thread.detach();
    return false;
}

bool XIPCListener::isListening() const {
    return _obj && _obj->started && _obj->thread.stateInfo() && _obj->thread.stateInfo()->state() != 3 &&
           _obj->stopFlag.load() == 0;
}

void XIPCListener::listenThread(std::shared_ptr<__XIPCListenerObj> obj) {
    // One listening socket serves every client; each accepted socket is that client's own channel.
    const std::string path = localsocket::socketPath(obj->name.utf8());
    const int listening = path.empty() ? -1 : localsocket::listenPath(path, 0600);
    struct stat made {};
    if (listening >= 0 && ::lstat(path.c_str(), &made) != 0)
        made = {};
    if (listening < 0) {
        logMessageW(XLogLevel::error, "", u"Failed to create pipe with error: %s.", errorText(errno));
        obj->stopFlag.exchange(1);
        return;
    }
    for (;;) {
        if (obj->stopFlag.load()) {
            logMessage(XLogLevel::error, "", "Skip listening due to invalidation(1)!");
            break;
        }
        localsocket::PeerCredentials peer;
        // Only processes of this user get a connection; another user's client is closed at once.
        const int client = localsocket::acceptPeer(listening, 10, true, peer);
        if (client < 0) {
            const int error = errno;
            if (error == ETIMEDOUT || error == EINTR || error == EAGAIN)
                continue;
            if (error == EACCES) {
                logMessage(XLogLevel::error, "", "Refused a client of another user!");
                continue;
            }
            logMessageW(XLogLevel::error, "", u"Skip waiting due to error: %s.", errorText(error));
            // A lasting failure (no descriptors left, say) must not turn into a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (peer.pid <= 0) {
            logMessageW(XLogLevel::error, "", u"Failed to get client pid with error: %s.", errorText(EINVAL));
            ::close(client);
            continue;
        }
        XIPCConnection connection =
            XIPCConnection::createForPipe(client, obj->name, static_cast<uint32_t>(peer.pid));
        if (!connection) {
            ::close(client);
            logMessage(XLogLevel::error, "", "Unable to create connection object!");
            break;
        }
        bool accepted = false;
        if (obj->delegate) {
            try {
                accepted = obj->delegate->shouldListenerAcceptConnection(XIPCListener(obj), connection);
            } catch (...) {
                logMessage(XLogLevel::error, "", "Listener delegate threw!");
            }
        }
        if (!accepted)
            connection.invalidate(); // the connection owns the socket: this closes the client's channel
    }
    obj->stopFlag.exchange(1);
    ::close(listening);
    // Only the socket file this listener made goes. Once it was taken away (its runtime folder removed
    // and made anew, say), the name may be a successor's by now.
    struct stat now {};
    if (made.st_ino != 0 && ::lstat(path.c_str(), &now) == 0 && S_ISSOCK(now.st_mode) &&
        now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        ::unlink(path.c_str());
}
