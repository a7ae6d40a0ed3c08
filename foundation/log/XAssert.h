#pragma once
// Assertions for programmer mistakes: a range a caller must keep, an invariant between two pieces
// of our own code. Never for outside input, which gets an error result and a log line instead.
// They are on in builds with LUMIDERMA_DEBUG_ASSERTS (every build that has the tests): a failed one
// logs the condition and its place and aborts, so the test that reached it fails at the fault.
// Off, the condition is not evaluated.

namespace xassert_detail {
/// Logs "assertion failed: <condition> at <file>:<line>" and aborts.
[[noreturn]] void fail(const char* condition, const char* file, int line);
} // namespace xassert_detail

#if defined(LUMIDERMA_DEBUG_ASSERTS) && LUMIDERMA_DEBUG_ASSERTS
#define LUMIDERMA_ASSERT(condition)                                                                          \
    ((condition) ? static_cast<void>(0) : ::xassert_detail::fail(#condition, __FILE__, __LINE__))
#else
#define LUMIDERMA_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
