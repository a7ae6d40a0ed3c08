#pragma once
// The vector forms of the retouch steps' per-pixel passes.

namespace retouch_detail {

/// The forms of the per-pixel passes of the retouch steps.
enum class RetouchSimd { scalar, sse41, avx2 };

/// The widest form the processor has (detected once per process).
RetouchSimd bestRetouchSimd();

} // namespace retouch_detail
