#pragma once
// Assertions for programmer mistakes: a range a caller must keep, an invariant between two pieces
// of our own code. Never for outside input, which gets an error result and a log line instead.
// They are on in the builds that carry the tests (LUMIDERMA_BUILD_TESTS): a failed one logs the
// condition and its place and aborts, so the test that reached it fails at the fault. Off, the
// condition is not evaluated. Whether they are on is decided in one place (XAssert.cpp), so turning
// them on does not change how any other file is compiled.

namespace xassert_detail {
/// True in builds with the tests.
extern const bool enabled;
/// Logs "assertion failed: <condition> at <file>:<line>" and aborts.
[[noreturn]] void fail(const char* condition, const char* file, int line);
} // namespace xassert_detail

#define LUMIDERMA_ASSERT(condition)                                                                          \
    ((!::xassert_detail::enabled || (condition)) ? static_cast<void>(0)                                      \
                                                 : ::xassert_detail::fail(#condition, __FILE__, __LINE__))
