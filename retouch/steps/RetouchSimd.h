#pragma once
// The vector forms of the retouch steps' per-pixel passes.

namespace retouch_detail {

/// The forms of the per-pixel passes of the retouch steps.
enum class RetouchSimd { scalar, sse41, avx2 };

/// The widest form the processor has (detected once per process).
RetouchSimd bestRetouchSimd();

/// The routine of a form among a pass's three.
template <class Routine>
Routine routineOfForm(RetouchSimd simd, Routine scalar, Routine sse41, Routine avx2) {
    switch (simd) {
    case RetouchSimd::avx2:
        return avx2;
    case RetouchSimd::sse41:
        return sse41;
    default:
        return scalar;
    }
}

} // namespace retouch_detail
