#pragma once
// Result codes of the pipe connections: the system error codes callers test, mapped
// from the errno values of the local sockets.

#include <cstdint>

#include "foundation/log/XOSError.h"
#include "foundation/text/XString.h"

/// The codes a connection passes to its connection-lost handler (the system's numbering).
namespace XIPCError {
constexpr uint32_t success = XOSError::success;
constexpr uint32_t fileNotFound = XOSError::fileNotFound; ///< no service listens under the name (yet)
constexpr uint32_t accessDenied = XOSError::accessDenied; ///< peer of another user, or no permission
constexpr uint32_t invalidHandle = XOSError::invalidHandle;
constexpr uint32_t notEnoughMemory = XOSError::notEnoughMemory;
constexpr uint32_t invalidParameter = XOSError::invalidParameter;
constexpr uint32_t brokenPipe = XOSError::brokenPipe;   ///< the peer closed its end
constexpr uint32_t invalidName = XOSError::invalidName; ///< a name that cannot name a socket
constexpr uint32_t pipeBusy = XOSError::pipeBusy;       ///< the listener's backlog is full
constexpr uint32_t noData = XOSError::noData;
constexpr uint32_t pipeNotConnected = XOSError::pipeNotConnected;
constexpr uint32_t operationAborted = XOSError::operationAborted;
constexpr uint32_t cancelled = XOSError::cancelled; ///< ended by invalidation
constexpr uint32_t timeout = XOSError::timeout;     ///< connecting took longer than the connect time-out
} // namespace XIPCError

/// The code for an errno value of a socket call. As win32ErrorFromErrno, except that a socket
/// file without a listener (ECONNREFUSED) counts as no service (2) and a name too long for a
/// socket path as an invalid name (123).
uint32_t ipcErrorFromErrno(int error);

/// Whether connecting after this code is pointless (it will not get better by waiting).
bool ipcIsUnrecoverableConnectError(uint32_t code);

/// The system text of a code (OSErrToString).
XString ipcErrorText(uint32_t code);
