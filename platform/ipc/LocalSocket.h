#pragma once
// Local message sockets: Unix-domain SOCK_SEQPACKET sockets (message boundaries
// kept) named in the user's own runtime folder, with the peer's user checked.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace localsocket {

/// Credentials of the process at the other end of a connected socket.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
};

/// Outcome of waiting for a message.
enum class WaitResult { ready, timeout, closed, failed };

/// Environment variable naming the runtime folder a process chose for the programs it starts.
inline constexpr const char* kRuntimeFolderVariable = "LUMIDERMA_RUNTIME_DIR";

/// The per-user runtime folder: the folder named by kRuntimeFolderVariable when that is private,
/// else "$XDG_RUNTIME_DIR/lumiderma" when that folder is usable, else "$TMPDIR/lumiderma-<uid>" ($TMPDIR
/// defaulting to /tmp); created 0700 and checked to be a real folder owned by this user that nobody
/// else can enter. When all of them are refused (another user's, wrong modes), a line on standard error
/// says why and a private folder with a random name is made instead ("$TMPDIR/lumiderma-<uid>-XXXXXX",
/// once per process, named in kRuntimeFolderVariable for the programs started later). Empty (errno set)
/// when not even that can be had.
std::string runtimeFolder();
/// The random-named folder runtimeFolder made for this process; empty when it made none.
std::string fallbackRuntimeFolder();

/// Whether a connection name can name a socket: not empty, at most 64 bytes, no '/', no
/// control character, not "." or "..".
bool isValidName(const std::string& name);

/// Socket path of a connection name inside the runtime folder; empty when the name is invalid
/// (errno EINVAL) or the folder cannot be had.
std::string socketPath(const std::string& name);

/// Listens on a connection name. A socket file left by a dead listener is replaced; a live
/// listener makes this fail with EADDRINUSE. Returns the socket or -1 with errno set.
int listenName(const std::string& name);
/// Listens on an explicit path (the socket file gets mode 0600). -1 with errno on failure.
int listenPath(const std::string& path, unsigned mode = 0600);

/// Removes the socket file of a connection name (a listener's last act); false when none was there.
bool removeName(const std::string& name);

/// Connects to a connection name. The server must run as this process's user: another user's
/// listener gives -1 with errno EACCES. On success `peer` holds the server's credentials.
int connectName(const std::string& name, PeerCredentials& peer);
/// Connects to an explicit path without checking the peer. -1 with errno on failure.
int connectPath(const std::string& path, PeerCredentials& peer);

/// Waits up to timeoutMs for a connection and accepts it. With `sameUserOnly` a peer of
/// another user is closed at once and -1 returned with errno EACCES. -1 with errno ETIMEDOUT
/// when nobody came.
int acceptPeer(int listener, int timeoutMs, bool sameUserOnly, PeerCredentials& peer);

/// Credentials of the peer of a connected socket; false with errno on failure.
bool peerCredentials(int socket, PeerCredentials& peer);

/// Waits up to timeoutMs until a message can be read or the peer has gone.
WaitResult waitReadable(int socket, int timeoutMs);

/// Size of the next message without taking it; 0 with errno 0 when the peer closed the
/// connection, -1 with errno on failure, -1 with EAGAIN when none waits.
ssize_t nextMessageSize(int socket);
/// Reads the next message into the buffer (which must be large enough); same results as recv.
ssize_t receiveMessage(int socket, void* buffer, size_t size);
/// Takes the next message off the socket and throws it away.
void discardMessage(int socket);
/// Sends one message in one call; false with errno on failure (EMSGSIZE: too large for the
/// socket's buffer). Never raises SIGPIPE.
bool sendMessage(int socket, const void* data, size_t size);

/// Sets the send and receive buffers so that messages of up to `bytes` fit (best effort).
void setBufferSizes(int socket, size_t bytes);

} // namespace localsocket
