// The vector form of the skin mask's L, C, D of a row (included by the SSE4.1 and AVX2 units after the
// lane helpers). Every float operation is lcdOfPixel's own, in its order; the roundings are its
// lroundSkinSample (truncation, then the exact fraction decides), so the integers are the plain form's.

// std::lround of float lanes of magnitude below 2^31.
template <class V> typename V::I lroundSkinLanes(typename V::F v) {
    const typename V::I r = V::truncate(v);
    const typename V::F fraction = V::sub(v, V::toFloat(r));
    // A true comparison is -1 in its lane: r + (fraction >= 0.5) - (fraction <= -0.5).
    const typename V::I belowHalf = V::maskInts(V::less(fraction, V::set1(0.5f)));
    const typename V::I aboveMinusHalf = V::maskInts(V::less(V::set1(-0.5f), fraction));
    return V::subi(V::addi(r, belowHalf), aboveMinusHalf);
}

template <class V>
void lcdRowVector(const LcdRow& row, const skincolor::LabTables& t, int64_t x0, int64_t x1) {
    using F = typename V::F;
    using I = typename V::I;
    int64_t x = x0;
    for (; x + V::W <= x1; x += V::W) {
        alignas(32) int32_t red[V::W], green[V::W], blue[V::W];
        for (int k = 0; k < V::W; ++k) {
            const uint16_t* p = row.pixels + (x + k) * row.channels;
            red[k] = p[row.red];
            green[k] = p[row.green];
            blue[k] = p[row.blue];
        }
        const F top = V::set1(65535.0f);
        const F R = V::div(lookUpLanes<V>(t.workingToLinear, red), top);
        const F G = V::div(lookUpLanes<V>(t.workingToLinear, green), top);
        const F B = V::div(lookUpLanes<V>(t.workingToLinear, blue), top);
        F f[3];
        for (int i = 0; i < 3; ++i) {
            const F sum = V::add(V::add(V::mul(R, V::set1(t.toXYZ[i][0])), V::mul(G, V::set1(t.toXYZ[i][1]))),
                                 V::mul(B, V::set1(t.toXYZ[i][2])));
            const F v = V::mul(V::mul(sum, V::set1(t.invWhite[i])), top);
            alignas(32) int32_t index[V::W];
            V::storeInts(index, V::mini(V::maxi(lroundSkinLanes<V>(v), V::set1i(0)), V::set1i(65535)));
            f[i] = lookUpLanes<V>(t.labF, index);
        }
        const F L = clampLanes<V>(V::sub(V::mul(V::set1(116.0f), f[1]), V::set1(16.0f)), V::set1(0.0f),
                                  V::set1(100.0f));
        const F a =
            clampLanes<V>(V::mul(V::set1(500.0f), V::sub(f[0], f[1])), V::set1(-200.0f), V::set1(200.0f));
        const F b =
            clampLanes<V>(V::mul(V::set1(200.0f), V::sub(f[1], f[2])), V::set1(-200.0f), V::set1(200.0f));
        const F half = V::set1(0.70710677f), scale = V::set1(163.835f);
        const I lcd[3] = {lroundSkinLanes<V>(V::mul(L, V::set1(655.35f))),
                          lroundSkinLanes<V>(V::mul(V::mul(V::sub(a, b), half), scale)),
                          lroundSkinLanes<V>(V::mul(V::mul(V::add(a, b), half), scale))};
        int32_t* const out[3] = {row.L, row.C, row.D};
        for (int i = 0; i < 3; ++i) {
            alignas(32) int32_t lanes[V::W];
            V::storeInts(lanes, lcd[i]);
            std::memcpy(out[i] + x, lanes, sizeof lanes);
        }
    }
    lcdRowScalar(row, t, x, x1);
}
