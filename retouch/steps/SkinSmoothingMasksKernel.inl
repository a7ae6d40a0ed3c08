// The vector form of the band-mask row, written once for a vector type V (included by the SSE4.1 and
// AVX2 units after their target switch). Every operation is the plain form's own in the same order, one
// rounding each, so both give the same samples; the table look-ups are made lane by lane. The clamps are
// a maximum and a minimum (clampNumberLanes): no lane is ever NaN, and the sign of a clamped zero is lost
// in the sums and roundings that follow.

// t t (3 - 2 t)
template <class V> typename V::F smoothLanes(typename V::F t) {
    return V::mul(V::mul(t, t), V::sub(V::set1(3.0f), V::mul(V::set1(2.0f), t)));
}

// CIE Lab's inverse of f (the linear part, rare in portraits, only worked out when a lane takes it)
template <class V> typename V::F labInverseLanes(typename V::F f) {
    const typename V::F c = V::mul(V::mul(f, f), f);
    const typename V::F cubed = V::less(V::set1(0.008856f), c);
    if (V::allSet(V::maskInts(cubed)))
        return c;
    return V::select(cubed, c, V::div(V::sub(f, V::set1(16.0f / 116.0f)), V::set1(7.787f)));
}

// L, a* and b* of the lanes of Lab band samples (L x 655.35, a and b x 32767/128 + 32767).
template <class V>
void labOfBandLanes(const typename V::I raw[3], typename V::F& L, typename V::F& a, typename V::F& b) {
    L = V::mul(V::toFloat(raw[0]), V::set1(100.0f / 65535.0f));
    a = V::mul(V::sub(V::toFloat(raw[1]), V::set1(32767.0f)), V::set1(128.0f / 32767.0f));
    b = V::mul(V::sub(V::toFloat(raw[2]), V::set1(32767.0f)), V::set1(128.0f / 32767.0f));
}

// The indexes into the linear-to-working table of the working colours of L, a*, b* lanes, blue first.
template <class V>
void workingIndexLanes(typename V::F L, typename V::F a, typename V::F b, const BandMaskTables& tables,
                       typename V::I index[3]) {
    using F = typename V::F;
    const F zero = V::set1(0.0f), one = V::set1(1.0f), scale = V::set1(65535.0f), half = V::set1(0.5f);
    const F fy = V::add(V::div(L, V::set1(116.0f)), V::set1(16.0f / 116.0f));
    const F fx = V::add(fy, V::div(a, V::set1(500.0f)));
    const F fz = V::sub(fy, V::div(b, V::set1(200.0f)));
    const F bright = V::less(V::set1(8.0f), L), cube = V::mul(V::mul(fy, fy), fy);
    const F yLinear =
        V::allSet(V::maskInts(bright)) ? cube : V::select(bright, cube, V::div(L, V::set1(903.3f)));
    const F xyz[3] = {
        clampNumberLanes<V>(V::mul(labInverseLanes<V>(fx), V::set1(tables.white[0])), zero, one),
        clampNumberLanes<V>(V::mul(yLinear, V::set1(tables.white[1])), zero, one),
        clampNumberLanes<V>(V::mul(labInverseLanes<V>(fz), V::set1(tables.white[2])), zero, one)};
    // red, green, blue; stored blue first
    for (int i = 0; i < 3; ++i) {
        const F v = V::add(V::add(V::mul(V::set1(tables.fromXYZ[i][0]), xyz[0]),
                                  V::mul(V::set1(tables.fromXYZ[i][1]), xyz[1])),
                           V::mul(V::set1(tables.fromXYZ[i][2]), xyz[2]));
        index[2 - i] = V::truncate(V::add(clampNumberLanes<V>(V::mul(v, scale), zero, scale), half));
    }
}

// The lanes of the bands named in `which` (bit k: band k), Lab samples, turned to working colours: every
// band's table indexes worked out before the first look-up, so that the look-ups go on side by side.
template <class V>
void turnBandLanes(typename V::I bands[5][3], uint32_t which, const BandMaskTables& tables) {
    typename V::I index[5][3];
    for (int k = 0; k < 5; ++k)
        if ((which >> k) & 1u) {
            typename V::F L, a, b;
            labOfBandLanes<V>(bands[k], L, a, b);
            workingIndexLanes<V>(L, a, b, tables, index[k]);
        }
    for (int k = 0; k < 5; ++k)
        if ((which >> k) & 1u)
            for (int c = 0; c < 3; ++c)
                bands[k][c] = lookUp16Lanes<V>(tables.linearToWorking, index[k][c]);
}

// The W pixels of a row of three-sample bands from x on.
template <class V> void bandMaskLanes(const BandMaskRow& row, const BandMaskTables& tables, int64_t x) {
    using F = typename V::F;
    constexpr int W = V::W;
    const F zero = V::set1(0.0f), one = V::set1(1.0f), scale = V::set1(65535.0f), half = V::set1(0.5f);
    const F o[3] = {V::set1(1.0f / 128), V::set1(1.0f / 128), V::set1(0.0f)};
    const F s[3] = {V::set1(7.0f / 128), V::set1(7.0f / 128), V::set1(1.0f / 8)};
    const F p[3] = {V::set1(2.0f), V::set1(1.0f), V::set1(4.0f)};
    const F q[3] = {V::set1(2.0f), V::set1(3.0f), V::set1(4.0f)};
    F Tk[5], ak[5], bk[5];
    // The table indexes of the turned bands' red, green and blue, all worked out before the first
    // look-up, so that the look-ups of every band go on side by side.
    typename V::I index[5][3];
    uint32_t turnedHere = 0;
    const bool anyToWorking = x + W > row.toWorkingBegin && x < row.toWorkingEnd;
    for (int k = 0; k < 5; ++k) {
        // The masks read bands 0 to 3; a band neither read by them nor turned here is not looked at.
        const bool turned = anyToWorking && ((row.toWorkingBands >> k) & 1u) != 0;
        const bool masked = row.masks[0] && k < 4;
        if (!turned && !masked)
            continue;
        typename V::I raw[3];
        V::loadPixels3(row.bands[k] + x * 3, raw);
        if (masked)
            Tk[k] = lookUpLanes<V>(tables.bandLightness, raw[0]);
        F L;
        labOfBandLanes<V>(raw, L, ak[k], bk[k]);
        if (!turned)
            continue;
        turnedHere |= 1u << k;
        workingIndexLanes<V>(L, ak[k], bk[k], tables, index[k]);
    }
    const bool wholeVector = x >= row.toWorkingBegin && x + W <= row.toWorkingEnd;
    for (int k = 0; k < 5; ++k) {
        if (((turnedHere >> k) & 1u) == 0)
            continue;
        typename V::I working[3];
        for (int c = 0; c < 3; ++c)
            working[c] = lookUp16Lanes<V>(tables.linearToWorking, index[k][c]);
        uint16_t* px = row.bands[k] + x * 3;
        if (wholeVector) {
            V::storePixels3(px, working);
            continue;
        }
        alignas(32) int32_t lanes[3][W];
        for (int c = 0; c < 3; ++c)
            V::storeInts(lanes[c], working[c]);
        for (int j = 0; j < W; ++j)
            if (x + j >= row.toWorkingBegin && x + j < row.toWorkingEnd)
                for (int c = 0; c < 3; ++c)
                    px[3 * j + c] = static_cast<uint16_t>(lanes[c][j]);
    }
    if (!row.masks[0])
        return;
    F e[3];
    for (int k = 0; k < 3; ++k) {
        const F dT = V::abs(V::sub(Tk[k + 1], Tk[k]));
        const F da = V::sub(ak[k + 1], ak[k]), db = V::sub(bk[k + 1], bk[k]);
        const F dC = V::sqrt(V::add(V::mul(da, da), V::mul(db, db)));
        const F xk = clampNumberLanes<V>(V::div(V::sub(dT, o[k]), s[k]), zero, one);
        const F yk = clampNumberLanes<V>(V::div(V::sub(dC, p[k]), q[k]), zero, one);
        // min and max in the operand order of std::min and std::max (the same for signed zeros)
        e[k] = V::min(V::mul(V::set1(0.75f), V::max(smoothLanes<V>(yk), smoothLanes<V>(xk))), one);
    }
    const F mv[3] = {e[0], V::min(e[1], e[0]), V::min(e[2], e[1])};
    for (int j = 0; j < 3; ++j)
        V::storeU16(row.masks[j] + x, V::truncate(V::add(V::mul(mv[j], scale), half)));
}

template <class V>
void bandMaskRowVector(const BandMaskRow& row, const BandMaskTables& tables, int64_t x0, int64_t x1) {
    constexpr int W = V::W;
    if (row.channels != 3) {
        bandMaskRowScalar(row, tables, x0, x1);
        return;
    }
    int64_t x = x0;
    for (; x + W <= x1; x += W)
        bandMaskLanes<V>(row, tables, x);
    if (x >= x1)
        return;
    // The last pixels, fewer than a vector's: worked in a vector's room of their own and copied back.
    const auto n = static_cast<size_t>(x1 - x);
    alignas(32) uint16_t pixels[5][3 * W] = {}, masks[3][W] = {};
    BandMaskRow rest = row;
    rest.width = W;
    rest.toWorkingBegin = row.toWorkingBegin - x;
    rest.toWorkingEnd = std::min(row.toWorkingEnd, x1) - x;
    // (the bands the pass reads: those turned here and those the masks read)
    uint32_t read = rest.toWorkingBegin < rest.toWorkingEnd ? row.toWorkingBands & 0x1fu : 0;
    if (row.masks[0]) {
        read |= 0x0fu;
        for (int j = 0; j < 3; ++j)
            rest.masks[j] = masks[j];
    }
    for (int k = 0; k < 5; ++k) {
        rest.bands[k] = pixels[k];
        if ((read >> k) & 1u)
            std::copy_n(row.bands[k] + x * 3, 3 * n, pixels[k]);
    }
    bandMaskLanes<V>(rest, tables, 0);
    for (int k = 0; k < 5; ++k)
        if ((read >> k) & 1u)
            std::copy_n(pixels[k], 3 * n, row.bands[k] + x * 3);
    if (row.masks[0])
        for (int j = 0; j < 3; ++j)
            std::copy_n(masks[j], n, row.masks[j] + x);
}

template <class V>
void zoomRowVector(const uint16_t* const rows[4], const float weights[4], uint16_t* out, int64_t n) {
    using F = typename V::F;
    constexpr int W = V::W;
    const F w[4] = {V::set1(weights[0]), V::set1(weights[1]), V::set1(weights[2]), V::set1(weights[3])};
    const F zero = V::set1(0.0f), top = V::set1(65535.0f), half = V::set1(0.5f);
    int64_t i = 0;
    for (; i + W <= n; i += W) {
        F acc = V::mul(w[0], V::toFloat(V::loadU16(rows[0] + i)));
        for (int t = 1; t < 4; ++t)
            acc = V::add(acc, V::mul(w[t], V::toFloat(V::loadU16(rows[t] + i))));
        V::storeU16(out + i, V::truncate(V::add(clampLanes<V>(acc, zero, top), half)));
    }
    const uint16_t* const rest[4] = {rows[0] + i, rows[1] + i, rows[2] + i, rows[3] + i};
    zoomRowScalar(rest, weights, out + i, n - i);
}

template <class V>
void labRowVector(const uint16_t* source, int channels, uint16_t* out, const LabRowTables& t, int64_t x0,
                  int64_t x1) {
    using F = typename V::F;
    constexpr int W = V::W;
    const F inv = V::set1(1.0f / 65535.0f), k = V::set1(32767.0f / 128.0f), middle = V::set1(32767.0f);
    int64_t x = x0;
    for (; x + W <= x1; x += W) {
        typename V::I channel[3];
        loadSamples3Lanes<V>(source + x * channels, channels, channel);
        const F R = V::mul(lookUpLanes<V>(t.workingToLinear, channel[2]), inv);
        const F G = V::mul(lookUpLanes<V>(t.workingToLinear, channel[1]), inv);
        const F B = V::mul(lookUpLanes<V>(t.workingToLinear, channel[0]), inv);
        F f[3];
        for (int i = 0; i < 3; ++i) {
            const F sum = V::add(V::add(V::mul(R, V::set1(t.toXYZ[i][0])), V::mul(G, V::set1(t.toXYZ[i][1]))),
                                 V::mul(B, V::set1(t.toXYZ[i][2])));
            f[i] =
                lookUpLanes<V>(t.labF, tableIndexNumberLanes<V>(V::mul(sum, V::set1(t.scale[i])), 65535.0f));
        }
        const F L = clampNumberLanes<V>(V::sub(V::mul(V::set1(116.0f), f[1]), V::set1(16.0f)), V::set1(0.0f),
                                        V::set1(100.0f));
        const F a = clampNumberLanes<V>(V::mul(V::set1(500.0f), V::sub(f[0], f[1])), V::set1(-200.0f),
                                        V::set1(200.0f));
        const F b = clampNumberLanes<V>(V::mul(V::set1(200.0f), V::sub(f[1], f[2])), V::set1(-200.0f),
                                        V::set1(200.0f));
        const typename V::I samples[3] = {tableIndexNumberLanes<V>(V::mul(L, V::set1(655.35f)), 65535.0f),
                                          tableIndexNumberLanes<V>(V::add(V::mul(a, k), middle), 65535.0f),
                                          tableIndexNumberLanes<V>(V::add(V::mul(b, k), middle), 65535.0f)};
        V::storePixels3(out + 3 * x, samples);
    }
    labRowScalar(source, channels, out, t, x, x1);
}
