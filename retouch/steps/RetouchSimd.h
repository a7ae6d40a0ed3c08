#pragma once
// The vector forms of the retouch steps' per-pixel passes.

#include <cstdint>

namespace retouch_detail {

/// The forms of the per-pixel passes of the retouch steps.
enum class RetouchSimd { scalar, sse41, avx2 };

/// std::exp of in[0 .. n) into out as the AVX2 forms compute it in their lanes (for their tests); only
/// for processors with AVX2.
void expRowAvx2(const float* in, float* out, int64_t n);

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
