#include "foundation/log/XAssert.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/log/XLog.h"

namespace xassert_detail {

#if defined(LUMIDERMA_DEBUG_ASSERTS) && LUMIDERMA_DEBUG_ASSERTS
const bool enabled = true;
#else
const bool enabled = false;
#endif

void fail(const char* condition, const char* file, int line) {
    logMessage(XLogLevel::error, "", "assertion failed: %s at %s:%d", condition, file, line);
    // Also straight to standard error: the log may go elsewhere, and the process ends now.
    std::fprintf(stderr, "assertion failed: %s at %s:%d\n", condition, file, line);
    std::abort();
}

} // namespace xassert_detail
