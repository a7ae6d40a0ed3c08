#pragma once
// Unique block names for the exchange tests: one process runs many tests, several test processes run
// at once.

#include <unistd.h>

#include <atomic>

#include "foundation/text/XString.h"

namespace exchangetest {

/// A fresh session id per call (the test process's id in the high bits keeps processes apart).
inline uint32_t freshSessionId() {
    static std::atomic<uint32_t> counter{0};
    return (uint32_t(::getpid()) << 8) ^ (0x5A000000u + counter++);
}

/// A fresh block name.
inline XString freshName(const char* what) {
    static std::atomic<int> counter{0};
    return XString::formatUTF8("exchange_test_%d_%d_%s", int(::getpid()), counter++, what);
}

} // namespace exchangetest
