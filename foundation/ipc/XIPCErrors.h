#pragma once
// Result codes of the pipe connections: the Win32 error numbers that callers test,
// mapped from the errno values of the local sockets.

#include <cstdint>

#include "foundation/text/XString.h"

namespace XIPCError {
constexpr uint32_t success = 0;
constexpr uint32_t fileNotFound = 2;        ///< no service listens under the name (yet)
constexpr uint32_t accessDenied = 5;        ///< peer of another user, or no permission
constexpr uint32_t invalidHandle = 6;
constexpr uint32_t notEnoughMemory = 8;
constexpr uint32_t generalFailure = 31;
constexpr uint32_t invalidParameter = 87;
constexpr uint32_t brokenPipe = 109;        ///< the peer closed its end
constexpr uint32_t semaphoreTimeout = 121;
constexpr uint32_t invalidName = 123;
constexpr uint32_t badPathname = 161;
constexpr uint32_t pipeBusy = 231;          ///< every instance busy (listen backlog full)
constexpr uint32_t noData = 232;            ///< the pipe is being closed
constexpr uint32_t pipeNotConnected = 233;
constexpr uint32_t moreData = 234;
constexpr uint32_t operationAborted = 995;
constexpr uint32_t cancelled = 1223;        ///< ended by invalidation
constexpr uint32_t timeout = 1460;          ///< connecting took longer than the connect time-out
} // namespace XIPCError

/// The result code for an errno value of a socket call (unknown values give 31).
uint32_t ipcErrorFromErrno(int error);

/// Whether connecting after this code is pointless (it will not get better by waiting).
bool ipcIsUnrecoverableConnectError(uint32_t code);

/// The system text of a result code; "Invalid error code: %u" for a code without one.
XString ipcErrorText(uint32_t code);
