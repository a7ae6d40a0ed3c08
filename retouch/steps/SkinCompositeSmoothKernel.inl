// The vector form of the composite's smoothing, written once for a vector type V (included by the
// SSE4.1 and AVX2 units after their target switch). Every operation is the plain form's own in the same
// order, one rounding each, so both give the same values; the table look-ups are made lane by lane, exp
// as std::exp gives it.

// 1 / (1 + exp(k x)) - 0.5 of each lane.
template <class V> typename V::F sigmoidLanes(typename V::F kx) {
    return V::sub(V::div(V::set1(1.0f), V::add(V::set1(1.0f), expLanes<V>(kx))), V::set1(0.5f));
}

// The smoothed colour (blue, green, red, 0 .. 1) and the mixed bands' luma of the W pixels from x on,
// the source's samples given; `skin` is set in the lanes whose colour the smoothing moves (skin mask
// above 0; ignored when no lane's is). Every lane is computed, the composite's unused ones too.
template <class V>
void smoothLanes(const CompositeSmoothRow& row, const CompositeSmoothSettings& st, int64_t x,
                 const typename V::I source[3], typename V::I skinMask, bool anySkin, typename V::F colour[3],
                 typename V::F& luma) {
    using F = typename V::F;
    const F inv = V::set1(1.0f / 65535.0f), zero = V::set1(0.0f), one = V::set1(1.0f);
    const int bc = row.bandChannels;
    // the bands' samples, channel by channel
    typename V::I bands[5][3];
    for (int i = 0; i < 5; ++i)
        loadSamples3Lanes<V>(row.bands[i] + x * bc, bc, bands[i]);
    if (row.labBands != 0)
        turnBandLanes<V>(bands, row.labBands, *row.labTables);
    F P[3], w[3];
    for (int k = 0; k < 3; ++k)
        P[k] = V::mul(V::toFloat(source[k]), inv);
    for (int m = 0; m < 3; ++m)
        w[m] = V::min(V::mul(V::mul(V::set1(2.0f), V::toFloat(V::loadU16(row.bandMasks[m] + x))), inv), one);
    F S[3], T[3], Z[3], B3[3], B4[3];
    for (int k = 0; k < 3; ++k) {
        const F b0 = V::mul(V::toFloat(bands[0][k]), inv), b1 = V::mul(V::toFloat(bands[1][k]), inv);
        const F b2 = V::mul(V::toFloat(bands[2][k]), inv);
        B3[k] = V::mul(V::toFloat(bands[3][k]), inv);
        B4[k] = V::mul(V::toFloat(bands[4][k]), inv);
        F t0 = V::add(b0, V::mul(V::sub(b1, b0), w[0]));
        t0 = V::add(t0, V::mul(V::sub(b2, t0), w[1]));
        S[k] = V::add(t0, V::mul(V::sub(B3[k], t0), w[2]));
        const F t1 = V::add(b1, V::mul(V::sub(b2, b1), w[1]));
        T[k] = V::add(t1, V::mul(V::sub(B3[k], t1), w[2]));
        Z[k] = V::add(b2, V::mul(V::sub(B3[k], b2), w[2]));
    }
    luma = V::add(V::add(V::mul(V::set1(0.299f), S[2]), V::mul(V::set1(0.587f), S[1])),
                  V::mul(V::set1(0.114f), S[0]));
    for (int k = 0; k < 3; ++k)
        colour[k] = P[k];
    if (!anySkin || !st.smooth)
        return;
    const F m2f = V::mul(V::toFloat(skinMask), inv);
    F q = one;
    if (st.balance != 0) {
        const F g = clampLanes<V>(luma, zero, one);
        q = V::add(V::mul(V::mul(V::mul(g, g), V::sub(V::set1(3.0f), V::mul(V::set1(2.0f), g))),
                          V::set1(st.balance)),
                   one);
        if (st.balance > 0)
            q = V::sub(q, V::set1(st.balance));
    }
    F moved[3];
    for (int k = 0; k < 3; ++k) {
        F U = S[k];
        if (st.coarse > 0)
            U = V::add(S[k], V::mul(V::sub(T[k], S[k]), V::set1(st.coarse)));
        if (st.medium > 0)
            U = V::add(U, V::mul(V::mul(V::set1(0.05f),
                                        sigmoidLanes<V>(V::mul(V::set1(-80.0f), V::sub(B3[k], Z[k])))),
                                 V::set1(st.medium)));
        if (st.fine > 0)
            U = V::add(U, V::mul(V::mul(V::set1(0.1f),
                                        sigmoidLanes<V>(V::mul(V::set1(-40.0f), V::sub(B4[k], B3[k])))),
                                 V::set1(st.fine)));
        const F Vk = clampLanes<V>(V::add(V::mul(V::sub(P[k], B4[k]), V::set1(st.fineX)), U), zero, one);
        F Wk = V::add(P[k], V::mul(V::sub(Vk, P[k]), V::set1(st.amount)));
        if (st.balance != 0)
            Wk = V::add(P[k], V::mul(V::sub(Wk, P[k]), q));
        moved[k] = V::add(P[k], V::mul(V::sub(Wk, P[k]), m2f)); // P + change
    }
    // The change split in Lab: its lightness in full, a share of its colour (the plain form's
    // applySmoothingChange).
    // (A source sample over 65535, times 65535, rounds back to the sample itself: it is its own index.)
    alignas(32) int32_t before[3][V::W], after[3][V::W];
    for (int k = 0; k < 3; ++k) {
        V::storeInts(before[k], source[k]);
        tableIndexLanes<V>(V::mul(moved[k], V::set1(65535.0f)), 65535.0f, after[k]);
    }
    F L0, a0, b0, L1, a1, b1;
    labOfLanes<V>(*st.lab, before[2], before[1], before[0], L0, a0, b0);
    labOfLanes<V>(*st.lab, after[2], after[1], after[0], L1, a1, b1);
    const F share = V::set1(0.15f);
    F was[3], now[3];
    workingOfLabLanes<V>(*st.lab, L0, a0, b0, was);
    workingOfLabLanes<V>(*st.lab, L1, V::add(a0, V::mul(V::sub(a1, a0), share)),
                         V::add(b0, V::mul(V::sub(b1, b0), share)), now);
    const F still = V::maskFloats(V::equal(skinMask, V::set1i(0)));
    for (int k = 0; k < 3; ++k)
        colour[k] = V::select(still, P[k], V::add(P[k], V::mul(V::sub(now[2 - k], was[2 - k]), inv)));
}

// The lanes the composite goes on with (blend mask above 0, and skin or tone mask above 0): set where
// unused.
template <class V>
typename V::I unusedLanes(typename V::I blendMask, typename V::I skinMask, typename V::I toneMask) {
    const typename V::I zero = V::set1i(0);
    return V::ori(V::equal(blendMask, zero), V::equal(V::ori(skinMask, toneMask), zero));
}

template <class V>
void compositeSmoothVector(const CompositeSmoothRow& row, const CompositeSmoothSettings& st, int64_t x0,
                           int64_t x1) {
    using F = typename V::F;
    using I = typename V::I;
    constexpr int W = V::W;
    const int sc = row.sourceChannels;
    int64_t x = x0;
    for (; x + W <= x1; x += W) {
        const I skinMask = V::loadU16(row.skinMask + x);
        const I unused =
            unusedLanes<V>(V::loadU16(row.blendMask + x), skinMask, V::loadU16(row.toneMask + x));
        if (V::allSet(unused))
            continue;
        const bool anySkin = !V::allSet(V::ori(unused, V::equal(skinMask, V::set1i(0))));
        I source[3];
        loadSamples3Lanes<V>(row.source + x * sc, sc, source);
        F colour[3], luma;
        smoothLanes<V>(row, st, x, source, skinMask, anySkin, colour, luma);
        alignas(32) float lanes[3][W], lumaLanes[W];
        alignas(32) int32_t skipped[W];
        for (int k = 0; k < 3; ++k)
            V::store(lanes[k], colour[k]);
        V::store(lumaLanes, luma);
        V::storeInts(skipped, unused);
        for (int j = 0; j < W; ++j) {
            if (skipped[j] != 0)
                continue;
            for (int k = 0; k < 3; ++k)
                row.colour[3 * (x + j) + k] = lanes[k][j];
            row.luma[x + j] = lumaLanes[j];
        }
    }
    compositeSmoothScalar(row, st, x, x1);
}
