#pragma once
// Texts of the system error codes the framework passes around, and the mapping of
// the C library's errno values onto those codes.

#include <cstdint>

#include "foundation/text/XString.h"

/// The system error codes used across the framework (the classic Win32 numbering the
/// callers test and pass around, kept so results stay comparable across the program).
namespace XOSError {
constexpr uint32_t success = 0;
constexpr uint32_t invalidFunction = 1;
constexpr uint32_t fileNotFound = 2;
constexpr uint32_t pathNotFound = 3;
constexpr uint32_t tooManyOpenFiles = 4;
constexpr uint32_t accessDenied = 5;
constexpr uint32_t invalidHandle = 6;
constexpr uint32_t notEnoughMemory = 8;
constexpr uint32_t outOfMemory = 14;
constexpr uint32_t writeProtect = 19;
constexpr uint32_t readFault = 30;
constexpr uint32_t sharingViolation = 32;
constexpr uint32_t handleEOF = 38;
constexpr uint32_t notSupported = 50;
constexpr uint32_t badNetworkPath = 53;
constexpr uint32_t netNameDeleted = 64;
constexpr uint32_t fileExists = 80;
constexpr uint32_t invalidParameter = 87;
constexpr uint32_t brokenPipe = 109;
constexpr uint32_t diskFull = 112;
constexpr uint32_t semTimeout = 121;
constexpr uint32_t invalidName = 123;
constexpr uint32_t badPathname = 161;
constexpr uint32_t busy = 170;
constexpr uint32_t alreadyExists = 183;
constexpr uint32_t filenameTooLong = 206;
constexpr uint32_t pipeBusy = 231;
constexpr uint32_t noData = 232;
constexpr uint32_t pipeNotConnected = 233;
constexpr uint32_t moreData = 234;
constexpr uint32_t waitTimeout = 258;
constexpr uint32_t directory = 267;
constexpr uint32_t invalidAddress = 487;
constexpr uint32_t pipeConnected = 535;
constexpr uint32_t pipeListening = 536;
constexpr uint32_t operationAborted = 995;
constexpr uint32_t ioIncomplete = 996;
constexpr uint32_t ioPending = 997;
constexpr uint32_t noaccess = 998;
constexpr uint32_t ioDevice = 1117;
constexpr uint32_t cancelled = 1223;
constexpr uint32_t connectionRefused = 1225;
constexpr uint32_t timeout = 1460;
} // namespace XOSError

/// The text of a system error code or of an HRESULT; an HRESULT that wraps a system error
/// (facility 7) gives the text of that error. Unknown codes give "Invalid error code: %u".
/// Never fails; reentrant.
XString OSErrToString(uint32_t code);

/// Codes made from an errno value that has no system code of its own: this bit (which no system
/// code or HRESULT uses) plus the errno value; OSErrToString gives the C library's text for them.
constexpr uint32_t kErrnoCodeFlag = 0x20000000u;

/// The system error code for an errno value of the C library: 0 gives 0, a value with a
/// matching code gives that code (ENOENT 2, EACCES 5, EPIPE 109, ETIMEDOUT 1460, ...),
/// any other value gives kErrnoCodeFlag | value.
uint32_t win32ErrorFromErrno(int errnoValue);

/// An HRESULT that carries a system error code (facility 7); 0 stays 0.
constexpr uint32_t hresultFromWin32(uint32_t code) {
    return code == 0 ? 0u : ((code & 0xFFFFu) | (7u << 16) | 0x80000000u);
}
