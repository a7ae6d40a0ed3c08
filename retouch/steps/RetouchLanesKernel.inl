// Lane helpers of the retouch steps' vector forms, written once for a vector type V (included by the
// SSE4.1 and AVX2 units after their target switch, before the steps' kernels). Float helpers make the
// plain forms' operations in their order; integer helpers give the plain forms' exact integers.

// v clamped into lo .. hi as std::clamp does it (v < lo gives lo, hi < v gives hi).
template <class V> typename V::F clampLanes(typename V::F v, typename V::F lo, typename V::F hi) {
    return V::select(V::less(v, lo), lo, V::select(V::less(hi, v), hi, v));
}

// v clamped into lo .. hi by a maximum and a minimum: std::clamp's value wherever v is a number, but for
// the sign of a zero (v = -0 and lo = +0 give +0). For lanes that are never NaN and whose zeros are
// rounded to integers or summed with others before anything reads their sign.
template <class V> typename V::F clampNumberLanes(typename V::F v, typename V::F lo, typename V::F hi) {
    return V::min(V::max(v, lo), hi);
}

// tableIndexLanes of lanes that are never NaN, clamped by clampNumberLanes (the same indexes).
template <class V> typename V::I tableIndexNumberLanes(typename V::F v, float hi) {
    return V::truncate(V::add(clampNumberLanes<V>(v, V::set1(0.0f), V::set1(hi)), V::set1(0.5f)));
}

// The table index of each lane as the plain form rounds it: clamped into 0 .. hi, plus a half, truncated.
template <class V> typename V::I tableIndexLanes(typename V::F v, float hi) {
    return V::truncate(V::add(clampLanes<V>(v, V::set1(0.0f), V::set1(hi)), V::set1(0.5f)));
}
template <class V> void tableIndexLanes(typename V::F v, float hi, int32_t* out) {
    V::storeInts(out, tableIndexLanes<V>(v, hi));
}

// Table entries at each lane's index, lane by lane (the processor's gather instruction is slower here).
template <class V, class Table> typename V::F lookUpLanes(const Table* table, const int32_t* index) {
    return V::fromTable(table, index);
}
template <class V, class Table> typename V::F lookUpLanes(const Table* table, typename V::I index) {
    alignas(32) int32_t lanes[V::W];
    V::storeInts(lanes, index);
    return V::fromTable(table, lanes);
}

// std::exp of each lane: the form's own where it has one, else lane by lane.
template <class V> typename V::F expLanes(typename V::F x) {
    typename V::F out;
    if (V::exp(x, out))
        return out;
    alignas(32) float values[V::W];
    V::store(values, x);
    for (int j = 0; j < V::W; ++j)
        values[j] = std::exp(values[j]);
    return V::load(values);
}

// loadSamples3Lanes of pixels of other than three samples.
template <class V> void loadSpacedSamples3Lanes(const uint16_t* p, int channels, typename V::I out[3]) {
    alignas(32) int32_t lanes[3][V::W];
    for (int j = 0; j < V::W; ++j)
        for (int c = 0; c < 3; ++c)
            lanes[c][j] = p[j * channels + c];
    for (int c = 0; c < 3; ++c)
        out[c] = V::loadInts(lanes[c]);
}

// The first three samples of the W pixels from p on (`channels` samples each), channel by channel. (Small,
// so that it is inlined: the pixels of three samples go straight into registers.)
template <class V> inline void loadSamples3Lanes(const uint16_t* p, int channels, typename V::I out[3]) {
    if (channels == 3)
        V::loadPixels3(p, out);
    else
        loadSpacedSamples3Lanes<V>(p, channels, out);
}

// Lab of encoded working pixels (red, green, blue as table indexes), as skincolor::labOfPixel computes it.
template <class V>
void labOfLanes(const skincolor::LabTables& t, const int32_t* red, const int32_t* green, const int32_t* blue,
                typename V::F& L, typename V::F& a, typename V::F& b) {
    using F = typename V::F;
    const F inv = V::set1(1.0f / 65535.0f);
    const F R = V::mul(lookUpLanes<V>(t.workingToLinear, red), inv);
    const F G = V::mul(lookUpLanes<V>(t.workingToLinear, green), inv);
    const F B = V::mul(lookUpLanes<V>(t.workingToLinear, blue), inv);
    F f[3];
    for (int i = 0; i < 3; ++i) {
        const F sum = V::add(V::add(V::mul(R, V::set1(t.toXYZ[i][0])), V::mul(G, V::set1(t.toXYZ[i][1]))),
                             V::mul(B, V::set1(t.toXYZ[i][2])));
        f[i] = lookUpLanes<V>(
            t.labF,
            tableIndexLanes<V>(V::mul(V::mul(sum, V::set1(t.invWhite[i])), V::set1(65535.0f)), 65535.0f));
    }
    L = clampLanes<V>(V::sub(V::mul(V::set1(116.0f), f[1]), V::set1(16.0f)), V::set1(0.0f), V::set1(100.0f));
    a = clampLanes<V>(V::mul(V::set1(500.0f), V::sub(f[0], f[1])), V::set1(-200.0f), V::set1(200.0f));
    b = clampLanes<V>(V::mul(V::set1(200.0f), V::sub(f[1], f[2])), V::set1(-200.0f), V::set1(200.0f));
}

template <class V> typename V::F labInverseSmoothLanes(typename V::F f) {
    const typename V::F c = V::mul(V::mul(f, f), f);
    return V::select(V::less(V::set1(0.008856452f), c), c,
                     V::mul(V::sub(f, V::set1(16.0f / 116.0f)), V::set1(1.0f / 7.787f)));
}

// Encoded working red, green, blue (as floats) of Lab lanes, as skincolor::workingOfLab computes them.
template <class V>
void workingOfLabLanes(const skincolor::LabTables& t, typename V::F L, typename V::F a, typename V::F b,
                       typename V::F rgb[3]) {
    using F = typename V::F;
    const F fy = V::mul(V::add(L, V::set1(16.0f)), V::set1(1.0f / 116.0f));
    const F fx = V::add(fy, V::mul(a, V::set1(0.002f)));
    const F fz = V::sub(fy, V::mul(b, V::set1(0.005f)));
    const F yLinear =
        V::select(V::less(V::set1(8.0f), L), V::mul(V::mul(fy, fy), fy), V::mul(L, V::set1(1.0f / 903.3f)));
    const F xyz[3] = {V::mul(labInverseSmoothLanes<V>(fx), V::set1(t.white[0])),
                      V::mul(yLinear, V::set1(t.white[1])),
                      V::mul(labInverseSmoothLanes<V>(fz), V::set1(t.white[2]))};
    for (int i = 0; i < 3; ++i) {
        const F v =
            V::add(V::add(V::mul(V::set1(t.fromXYZ[i][0]), xyz[0]), V::mul(V::set1(t.fromXYZ[i][1]), xyz[1])),
                   V::mul(V::set1(t.fromXYZ[i][2]), xyz[2]));
        rgb[i] =
            lookUpLanes<V>(t.linearToWorking, tableIndexLanes<V>(V::mul(v, V::set1(65535.0f)), 65535.0f));
    }
}

// The 16-bit table entries at each lane's index (0 .. 65535), lane by lane.
template <class V> typename V::I lookUp16Lanes(const uint16_t* table, typename V::I index) {
    alignas(32) int32_t lanes[V::W];
    V::storeInts(lanes, index);
    return V::fromTable16(table, lanes);
}

// n / 65535 of unsigned lanes n < 2^32 - 65536, exact by shifts: (n + (n >> 16) + 1) >> 16.
template <class V> typename V::I div65535Lanes(typename V::I n) {
    return V::template shiftRight<16>(V::addi(V::addi(n, V::template shiftRight<16>(n)), V::set1i(1)));
}

// (x (65535 - k) + y k + 32767) / 65535 of lanes x, y, k in 0 .. 65535 (blend16 of the plain forms).
template <class V> typename V::I blend16Lanes(typename V::I x, typename V::I y, typename V::I k) {
    const typename V::I sum = V::addi(V::mulLow(x, V::subi(V::set1i(65535), k)), V::mulLow(y, k));
    return div65535Lanes<V>(V::addi(sum, V::set1i(32767)));
}

// An unsigned lane (below 2^32) as the nearest float.
template <class V> typename V::F unsignedToFloatLanes(typename V::I n) {
    return V::add(V::mul(V::toFloat(V::template shiftRight<16>(n)), V::set1(65536.0f)),
                  V::toFloat(V::andi(n, V::set1i(0xffff))));
}

// The quotient n / d of lanes from an estimate q that is at most one off, mended by the remainder.
template <class V> typename V::I mendQuotientLanes(typename V::I n, typename V::I q, typename V::I d) {
    const typename V::I r = V::subi(n, V::mulLow(q, d));
    q = V::addi(q, V::greater(V::set1i(0), r));                // r < 0: one less
    return V::subi(q, V::greater(r, V::subi(d, V::set1i(1)))); // r >= d: one more
}

// The integer quotient n / d of lanes, exact: estimated in floats (nF is n as a float or within a few
// float roundings of it; n itself may be n modulo 2^32), then mended by the remainder. Holds for
// 0 < d < 2^24 and quotients below 2^20, where the estimate is off by at most one and the remainder
// of a wrong estimate lies within -d .. 2d.
template <class V> typename V::I quotientLanes(typename V::I n, typename V::F nF, typename V::I d) {
    return mendQuotientLanes<V>(n, V::truncate(V::div(nF, V::toFloat(d))), d);
}

// n / d of lanes 0 <= n < 2^31 with a constant d (0 < d < 2^11), quotients below 2^20: estimated by a
// product with 1 / d (within three float roundings of n / d, less than one off at those quotients; a
// product costs a fraction of a division), then mended.
template <class V> typename V::I divideLanes(typename V::I n, int32_t d) {
    return mendQuotientLanes<V>(n, V::truncate(V::mul(V::toFloat(n), V::set1(1.0f / static_cast<float>(d)))),
                                V::set1i(d));
}
