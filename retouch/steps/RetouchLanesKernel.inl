// Lane helpers of the retouch steps' vector forms, written once for a vector type V (included by the
// SSE4.1 and AVX2 units after their target switch, before the steps' kernels).

// v clamped into lo .. hi as std::clamp does it (v < lo gives lo, hi < v gives hi).
template <class V> typename V::F clampLanes(typename V::F v, typename V::F lo, typename V::F hi) {
    return V::select(V::less(v, lo), lo, V::select(V::less(hi, v), hi, v));
}
