// The vector form of the red and yellow correction, written once for a vector type V (included by the
// SSE4.1 and AVX2 units after their target switch). The float part makes the plain form's operations in
// its order (the neighbourhood's colour, the two working colours of Lab); the blends are the plain form's
// integers, exact in 32-bit lanes while the amounts stay within 65535.

template <class V>
void redYellowCorrectVector(const RedYellowCorrectRow& row, const RedYellowCorrectSettings& st, int64_t x0,
                            int64_t x1) {
    using F = typename V::F;
    using I = typename V::I;
    constexpr int W = V::W;
    const int sc = row.sourceChannels, dc = row.destinationChannels;
    const F toA = V::set1(1.0f / 163.835f), full = V::set1(65535.0f), middle = V::set1(32768.0f);
    const F refL = V::set1(st.refL), refChroma = V::set1(st.refChroma);
    const F dA = V::set1(st.dA), dB = V::set1(st.dB);
    int64_t x = x0;
    for (; x + W <= x1; x += W) {
        const uint16_t* s = row.source + x * sc;
        uint16_t* d = row.destination + x * dc;
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < dc; ++k)
                d[j * dc + k] = s[j * sc + k];
        alignas(32) int32_t mask[W], source[3][W], excess[2][W], red[W], yellow[W];
        alignas(32) float lab[3][W], around[4][W];
        bool any = false;
        for (int j = 0; j < W; ++j) {
            const int64_t p = x + j;
            mask[j] = row.skinMask[p];
            any = any || mask[j] != 0;
            for (int k = 0; k < 3; ++k)
                source[k][j] = s[j * sc + k];
            lab[0][j] = static_cast<float>(reinterpret_cast<const uint16_t*>(row.lab)[3 * p]);
            lab[1][j] = static_cast<float>(row.lab[3 * p + 1]);
            lab[2][j] = static_cast<float>(row.lab[3 * p + 2]);
            for (int k = 0; k < 4; ++k)
                around[k][j] = static_cast<float>(row.neighbourhood[4 * p + k]);
            excess[0][j] = row.excess[3 * p];
            excess[1][j] = row.excess[3 * p + 1];
            red[j] = row.redMask ? row.redMask[p] : 0;
            yellow[j] = row.yellowMask ? row.yellowMask[p] : 0;
        }
        if (!any)
            continue;
        const F L = V::mul(V::load(lab[0]), V::set1(1.0f / 655.35f));
        const F a = V::mul(V::load(lab[1]), toA), b = V::mul(V::load(lab[2]), toA);
        // Where hardly any skin is around, the pixel is its own neighbourhood (the quotients of the
        // other lanes are not taken).
        const F weight = V::load(around[3]);
        const F alone = V::less(weight, V::set1(1024.0f));
        const F an = V::select(alone, a,
                               V::mul(V::sub(V::mul(V::div(V::load(around[0]), weight), full), middle), toA));
        const F bn = V::select(alone, b,
                               V::mul(V::sub(V::mul(V::div(V::load(around[1]), weight), full), middle), toA));
        const F Ln =
            V::select(alone, L, V::mul(V::div(V::load(around[2]), weight), V::set1(65535.0f / 655.35f)));
        const F chn = V::sqrt(V::add(V::mul(an, an), V::mul(bn, bn)));
        const F target =
            V::select(V::less(Ln, refL),
                      V::mul(refChroma, V::add(V::div(V::sub(refL, Ln), refL), V::set1(1.0f))), refChroma);
        F c2F[3], c1F[3];
        workingOfLabLanes<V>(*st.lab, L, V::sub(V::add(a, V::mul(chn, dA)), an),
                             V::sub(V::add(b, V::mul(chn, dB)), bn), c2F);
        workingOfLabLanes<V>(*st.lab, L, V::sub(V::add(a, V::mul(target, dA)), an),
                             V::sub(V::add(b, V::mul(target, dB)), bn), c1F);
        // Working colours come back red, green, blue; the pixel is blue, green, red.
        I s3[3], v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = s3[k] = V::loadInts(source[k]);
        if (st.hueStep) {
            const I k1 = div65535Lanes<V>(
                V::maxUnsigned(V::mulLow(V::loadInts(excess[0]), V::set1i(static_cast<int32_t>(st.red))),
                               V::mulLow(V::loadInts(excess[1]), V::set1i(static_cast<int32_t>(st.yellow)))));
            for (int k = 0; k < 3; ++k)
                v[k] = blend16Lanes<V>(s3[k], V::truncate(c2F[2 - k]), k1);
        }
        const I ym = V::loadInts(yellow);
        const I bright =
            V::maxUnsigned(V::mulLow(V::loadInts(red), V::set1i(static_cast<int32_t>(st.redBright))),
                           V::mulLow(ym, V::set1i(static_cast<int32_t>(st.yellowBright))));
        const I kb = div65535Lanes<V>(bright);
        // A weight of 0 leaves a sample as it is, so both blends apply to every lane.
        const I k2 =
            V::maxUnsigned(div65535Lanes<V>(V::mulLow(ym, V::set1i(static_cast<int32_t>(st.yellow)))), kb);
        for (int k = 0; k < 3; ++k)
            v[k] = blend16Lanes<V>(v[k], V::truncate(c1F[2 - k]), k2);
        for (int k = 0; k < 3; ++k)
            v[k] = blend16Lanes<V>(v[k], lookUp16Lanes<V>(st.brightening, v[k]), kb);
        const I kf =
            div65535Lanes<V>(V::mulLow(V::loadInts(mask), V::set1i(static_cast<int32_t>(st.amount))));
        alignas(32) int32_t out[3][W];
        for (int k = 0; k < 3; ++k)
            V::storeInts(out[k], blend16Lanes<V>(s3[k], v[k], kf));
        for (int j = 0; j < W; ++j)
            if (mask[j] != 0)
                for (int k = 0; k < 3; ++k)
                    d[j * dc + k] = static_cast<uint16_t>(out[k][j]);
    }
    redYellowCorrectScalar(row, st, x, x1);
}

template <class V>
void redYellowLabVector(const RedYellowLabRow& row, const skincolor::LabTables& t, int64_t x0, int64_t x1) {
    using F = typename V::F;
    constexpr int W = V::W;
    const int sc = row.sourceChannels;
    int64_t x = x0;
    for (; x + W <= x1; x += W) {
        alignas(32) int32_t channel[3][W], L16[W], a16[W], b16[W];
        alignas(32) float aLanes[W], bLanes[W];
        bool skin[W], any = false;
        for (int j = 0; j < W; ++j) {
            const uint16_t* p = row.source + (x + j) * sc;
            for (int k = 0; k < 3; ++k)
                channel[k][j] = p[k];
            skin[j] = row.skinMask[x + j] != 0;
            any = any || skin[j];
        }
        if (any) {
            F L, a, b;
            labOfLanes<V>(t, channel[2], channel[1], channel[0], L, a, b);
            const F scale = V::set1(163.835f), middle = V::set1(32768.0f);
            tableIndexLanes<V>(V::mul(L, V::set1(655.35f)), 65535.0f, L16);
            tableIndexLanes<V>(V::add(V::mul(a, scale), middle), 65535.0f, a16);
            tableIndexLanes<V>(V::add(V::mul(b, scale), middle), 65535.0f, b16);
            V::store(aLanes, a);
            V::store(bLanes, b);
        }
        for (int j = 0; j < W; ++j) {
            int16_t* out = row.lab + 3 * (x + j);
            if (skin[j]) {
                reinterpret_cast<uint16_t*>(out)[0] = static_cast<uint16_t>(L16[j]);
                out[1] = static_cast<int16_t>(a16[j] - 32768);
                out[2] = static_cast<int16_t>(b16[j] - 32768);
            } else {
                out[0] = out[1] = out[2] = 0;
            }
            if (row.a)
                row.a[x + j] = skin[j] ? aLanes[j] : 0.0f;
            if (row.b)
                row.b[x + j] = skin[j] ? bLanes[j] : 0.0f;
        }
    }
    redYellowLabScalar(row, t, x, x1);
}
