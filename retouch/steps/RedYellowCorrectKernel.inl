// The vector form of the red and yellow correction, written once for a vector type V (included by the
// SSE4.1 and AVX2 units after their target switch). The float part makes the plain form's operations in
// its order (the neighbourhood's colour, the two working colours of Lab); the blends are the plain form's
// integers, exact in 32-bit lanes while the amounts stay within 65535.

// The reduction's Lab samples of pixel lanes (blue, green, red), as RedYellowLabRow holds them: L on the
// unsigned 16-bit scale, a* and b* at 163.835 per unit as the 16-bit patterns of signed samples; and a*
// and b* as they are.
template <class V>
void redYellowLabSampleLanes(const skincolor::LabTables& t, const typename V::I channel[3],
                             typename V::I samples[3], typename V::F& a, typename V::F& b) {
    using F = typename V::F;
    using I = typename V::I;
    constexpr int W = V::W;
    alignas(32) int32_t lanes[3][W];
    for (int k = 0; k < 3; ++k)
        V::storeInts(lanes[k], channel[k]);
    F L;
    labOfLanes<V>(t, lanes[2], lanes[1], lanes[0], L, a, b);
    const F scale = V::set1(163.835f), middle = V::set1(32768.0f);
    // a* and b* stored as signed samples: their 16-bit patterns are the indexes plus 32768
    const I sign = V::set1i(32768), low = V::set1i(0xffff);
    samples[0] = tableIndexLanes<V>(V::mul(L, V::set1(655.35f)), 65535.0f);
    samples[1] = V::andi(V::addi(tableIndexLanes<V>(V::add(V::mul(a, scale), middle), 65535.0f), sign), low);
    samples[2] = V::andi(V::addi(tableIndexLanes<V>(V::add(V::mul(b, scale), middle), 65535.0f), sign), low);
}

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
    const I zero = V::set1i(0);
    for (; x + W <= x1; x += W) {
        const uint16_t* s = row.source + x * sc;
        uint16_t* d = row.destination + x * dc;
        const I mask = V::loadU16(row.skinMask + x);
        if (V::allSet(V::equal(mask, zero))) {
            for (int j = 0; j < W; ++j)
                for (int k = 0; k < dc; ++k)
                    d[j * dc + k] = s[j * sc + k];
            continue;
        }
        I s3[3], labSamples[3];
        loadSamples3Lanes<V>(s, sc, s3);
        if (row.lab) {
            loadSamples3Lanes<V>(reinterpret_cast<const uint16_t*>(row.lab) + 3 * x, 3, labSamples);
        } else {
            // (the samples of lanes outside the skin differ from the Lab row's 0, but such a lane keeps
            // its source pixel whatever they are)
            F unusedA, unusedB;
            redYellowLabSampleLanes<V>(*st.lab, s3, labSamples, unusedA, unusedB);
        }
        F around[4];
        for (int k = 0; k < 4; ++k)
            around[k] = V::toFloat(V::loadU16(row.neighbourhood[k] + x));
        // a* and b* are signed 16-bit samples
        auto signedLanes = [&](I u) {
            return V::subi(u, V::andi(V::greater(u, V::set1i(32767)), V::set1i(65536)));
        };
        const F L = V::mul(V::toFloat(labSamples[0]), V::set1(1.0f / 655.35f));
        const F a = V::mul(V::toFloat(signedLanes(labSamples[1])), toA);
        const F b = V::mul(V::toFloat(signedLanes(labSamples[2])), toA);
        // Where hardly any skin is around, the pixel is its own neighbourhood (the quotients of the
        // other lanes are not taken).
        const F weight = around[3];
        const F alone = V::less(weight, V::set1(1024.0f));
        const F an =
            V::select(alone, a, V::mul(V::sub(V::mul(V::div(around[0], weight), full), middle), toA));
        const F bn =
            V::select(alone, b, V::mul(V::sub(V::mul(V::div(around[1], weight), full), middle), toA));
        const F Ln = V::select(alone, L, V::mul(V::div(around[2], weight), V::set1(65535.0f / 655.35f)));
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
        I v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = s3[k];
        if (st.hueStep) {
            const I k1 = div65535Lanes<V>(V::maxUnsigned(
                V::mulLow(V::loadU16(row.redExcess + x), V::set1i(static_cast<int32_t>(st.red))),
                V::mulLow(V::loadU16(row.yellowExcess + x), V::set1i(static_cast<int32_t>(st.yellow)))));
            for (int k = 0; k < 3; ++k)
                v[k] = blend16Lanes<V>(s3[k], V::truncate(c2F[2 - k]), k1);
        }
        const I ym = row.yellowMask ? V::loadU16(row.yellowMask + x) : zero;
        const I red = row.redMask ? V::loadU16(row.redMask + x) : zero;
        const I bright = V::maxUnsigned(V::mulLow(red, V::set1i(static_cast<int32_t>(st.redBright))),
                                        V::mulLow(ym, V::set1i(static_cast<int32_t>(st.yellowBright))));
        const I kb = div65535Lanes<V>(bright);
        // A weight of 0 leaves a sample as it is, so both blends apply to every lane.
        const I k2 =
            V::maxUnsigned(div65535Lanes<V>(V::mulLow(ym, V::set1i(static_cast<int32_t>(st.yellow)))), kb);
        for (int k = 0; k < 3; ++k)
            v[k] = blend16Lanes<V>(v[k], V::truncate(c1F[2 - k]), k2);
        for (int k = 0; k < 3; ++k)
            v[k] = blend16Lanes<V>(v[k], lookUp16Lanes<V>(st.brightening, v[k]), kb);
        // A pixel outside the skin (weight 0) gets its source sample back exactly.
        const I kf = div65535Lanes<V>(V::mulLow(mask, V::set1i(static_cast<int32_t>(st.amount))));
        I out[3];
        for (int k = 0; k < 3; ++k)
            out[k] = blend16Lanes<V>(s3[k], v[k], kf);
        if (dc == 3) {
            V::storePixels3(d, out);
            continue;
        }
        alignas(32) int32_t lanes[3][W];
        for (int k = 0; k < 3; ++k)
            V::storeInts(lanes[k], out[k]);
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < dc; ++k)
                d[j * dc + k] = k < 3 ? static_cast<uint16_t>(lanes[k][j]) : s[j * sc + k];
    }
    redYellowCorrectScalar(row, st, x, x1);
}

template <class V>
void redYellowLabVector(const RedYellowLabRow& row, const skincolor::LabTables& t, int64_t x0, int64_t x1) {
    using F = typename V::F;
    using I = typename V::I;
    constexpr int W = V::W;
    const int sc = row.sourceChannels;
    int64_t x = x0;
    const I zero = V::set1i(0);
    for (; x + W <= x1; x += W) {
        const I outside = V::equal(V::loadU16(row.skinMask + x), zero);
        // a* and b* as they are, 0 outside the skin
        F aLanes = V::set1(0.0f), bLanes = aLanes;
        I samples[3] = {zero, zero, zero};
        if (!V::allSet(outside)) {
            I channel[3];
            loadSamples3Lanes<V>(row.source + x * sc, sc, channel);
            F a, b;
            redYellowLabSampleLanes<V>(t, channel, samples, a, b);
            for (I& v : samples)
                v = V::selecti(outside, zero, v);
            aLanes = V::select(V::maskFloats(outside), aLanes, a);
            bLanes = V::select(V::maskFloats(outside), bLanes, b);
        }
        V::storePixels3(reinterpret_cast<uint16_t*>(row.lab + 3 * x), samples);
        if (row.a)
            V::storeUnaligned(row.a + x, aLanes);
        if (row.b)
            V::storeUnaligned(row.b + x, bLanes);
    }
    redYellowLabScalar(row, t, x, x1);
}

template <class V>
void redYellowPlanesVector(const RedYellowPlanesRow& row, const RedYellowPlanesSettings& st, int64_t x0,
                           int64_t x1) {
    using F = typename V::F;
    using I = typename V::I;
    constexpr int W = V::W;
    const I zero = V::set1i(0), low = V::set1i(0xffff), sign = V::set1i(32768), full = V::set1i(65535);
    const F none = V::set1(0.0f), one = V::set1(1.0f), top = V::set1(65535.0f), half = V::set1(0.5f);
    const F aRef = V::set1(st.aRef), bRef = V::set1(st.bRef), absBRef = V::set1(std::fabs(st.bRef));
    const F refChroma = V::set1(st.refChroma);
    // The brightness weight (RSRY::brightnessWeight): 65535 up to lo, 0 from hi on, between them
    // (hi - luma) 65535 / (hi - lo).
    const uint32_t lo = st.refLuma >> 1, hi = std::min<uint32_t>(2 * st.refLuma, 65535);
    const I loLanes = V::set1i(static_cast<int32_t>(lo)), hiLanes = V::set1i(static_cast<int32_t>(hi));
    const I span = V::set1i(static_cast<int32_t>(std::max<uint32_t>(hi - lo, 1)));
    int64_t x = x0;
    for (; x + W <= x1; x += W) {
        const I w = V::loadU16(row.skinMask + x);
        const bool outside = V::allSet(V::equal(w, zero));
        // The neighbourhood's samples weighted by the mask: a* and b* (their signed samples offset by
        // 32768), and L. (Without a Lab row they are taken from the source pixels here; lanes outside
        // the skin weigh them by 0 whatever they are.)
        I lab[3] = {zero, zero, zero}, p[3];
        F a = none, b = none;
        if (row.lab) {
            V::loadPixels3(reinterpret_cast<const uint16_t*>(row.lab + 3 * x), lab);
            if (!outside) {
                loadSamples3Lanes<V>(row.source + x * row.sourceChannels, row.sourceChannels, p);
                a = V::loadUnaligned(row.a + x), b = V::loadUnaligned(row.b + x);
            }
        } else if (!outside) {
            loadSamples3Lanes<V>(row.source + x * row.sourceChannels, row.sourceChannels, p);
            redYellowLabSampleLanes<V>(*st.lab, p, lab, a, b);
        }
        const auto weighted = [&](I v) {
            return div65535Lanes<V>(V::addi(V::mulLow(v, w), V::set1i(32767)));
        };
        V::storeU16(row.around[0] + x, weighted(V::andi(V::addi(lab[1], sign), low)));
        V::storeU16(row.around[1] + x, weighted(V::andi(V::addi(lab[2], sign), low)));
        V::storeU16(row.around[2] + x, weighted(lab[0]));
        V::storeU16(row.around[3] + x, w);
        // Outside the skin every plane is 0; so are the products below where the mask is 0.
        I red = zero, yel = zero, wb = zero;
        if (!outside) {
            const I luma = V::template shiftRight<15>(
                V::addi(V::addi(V::addi(V::mulLow(V::set1i(9798), p[2]), V::mulLow(V::set1i(19235), p[1])),
                                V::mulLow(V::set1i(3735), p[0])),
                        V::set1i(16384)));
            const I n = V::mulLow(V::subi(hiLanes, luma), full); // read between lo and hi only
            wb = quotientLanes<V>(n, unsignedToFloatLanes<V>(n), span);
            wb = V::selecti(V::greater(hiLanes, luma), wb, zero);
            wb = V::selecti(V::greater(luma, loLanes), wb, full);
            F weight = one;
            if (st.refChroma > 0) {
                const F ch = V::sqrt(V::add(V::mul(a, a), V::mul(b, b)));
                // min in the operand order of std::min(1, ch / refChroma)
                const F cr = V::min(V::div(ch, refChroma), one);
                weight = V::mul(cr, cr);
            }
            // clampRound(v weight k) x mask / 65535, 0 where v is below 0
            const auto excess = [&](F v, float k) {
                const I r = V::truncate(
                    V::add(clampLanes<V>(V::mul(V::mul(v, weight), V::set1(k)), none, top), half));
                return V::selecti(V::maskInts(V::less(v, none)), zero, div65535Lanes<V>(V::mulLow(r, w)));
            };
            red = excess(V::sub(V::sub(a, aRef), V::sub(V::abs(b), absBRef)), 6553.5f);
            yel = excess(V::sub(V::sub(b, bRef), V::sub(a, aRef)), 3276.75f);
        }
        V::storeU16(row.redExcess + x, red);
        V::storeU16(row.yellowExcess + x, yel);
        if (row.redMask)
            V::storeU16(row.redMask + x, V::template shiftRight<16>(V::addi(V::mulLow(red, wb), sign)));
        if (row.yellowMask)
            V::storeU16(
                row.yellowMask + x,
                V::mini(V::template shiftRight<15>(V::addi(V::mulLow(yel, wb), V::set1i(16384))), full));
    }
    redYellowPlanesScalar(row, st, x, x1);
}
