#pragma once
// Process-wide crash filter: classifies a fatal signal, writes a text dump (format in
// docs/crash-dump-format.md), logs two lines, calls the registered callback, settles the files the
// process was writing (abruptend::settle, a line for each) and lets the process end.

#include <cstdint>
#include <functional>

/// Reason of a crash; the log text is "XWinException::" followed by the name.
enum class XWinException : uint32_t {
    unknownReason = 0,
    accessViolation = 1,
    dataTypeMisalignment = 2,
    breakPoint = 3,
    singleStep = 4,
    arrayBoundsExceeded = 5,
    fltDenormalOperand = 6,
    fltDivideByZero = 7,
    fltInexactResult = 8,
    fltInvalidOperation = 9,
    fltOverflow = 10,
    fltStackCheck = 11,
    fltUnderflow = 12,
    intDivideByZero = 13,
    intOverflow = 14,
    privilegedInstruction = 15,
    inPageError = 16,
    illegalInstruction = 17,
    noncontinuableException = 18,
    stackOverflow = 19,
    invalidDisposition = 20,
    guardPageViolation = 21,
    invalidHandle = 22,
};

/// Called once on a crash with the reason and the dump path when a dump was written (else null).
/// It runs inside the signal handler on the crashing thread: keep it short and free of locks.
using XCrashCallback = std::function<void(XWinException reason, const char16_t* dumpPath)>;

/// Installs the crash filter for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT (on every call),
/// replaces the callback (an empty one empties the slot) and, when `dumpPath` is non-null and not
/// empty, the dump path. Call on the main thread before other threads start.
void installCrashHandler(XCrashCallback callback, const char16_t* dumpPath);

/// Gives the calling thread its own alternate signal stack so that a stack overflow on it is
/// caught; installCrashHandler does this for its own thread. Threads call it once at start.
void prepareThreadForCrashHandler();

/// "XWinException::<name>" for a reason (the unknown text for values out of range).
const char* crashReasonText(XWinException reason);

/// The reason for a signal and its si_code; `faultAddress` and `stackPointer` tell a stack overflow
/// from another invalid access (pass 0 when unknown), `fpStatus` is the x87/SSE status word or 0.
XWinException crashReasonFromSignal(int signal, int code, uintptr_t faultAddress, uintptr_t stackPointer,
                                    uint32_t fpStatus);
