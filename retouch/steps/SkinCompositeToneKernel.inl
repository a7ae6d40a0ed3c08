// The vector form of the composite's tone and blend, written once for a vector type V (included by the
// SSE4.1 and AVX2 units after their target switch). The plain form's integers fit 32-bit lanes at the
// controls' range (every product stays below 2^32); divisions are exact (by 65535 with shifts, the
// others estimated in floats and mended by the remainder), so both forms give the same samples.

template <class V> typename V::I toneClampLanes(typename V::I v) {
    return V::maxi(V::mini(v, V::set1i(65535)), V::set1i(0));
}

// 16-bit HSL of red, green, blue lanes (SR2::rgbToHsl16).
template <class V>
void hslOfLanes(const typename V::I rgb[3], typename V::I mx, typename V::I mn, typename V::I& hue,
                typename V::I& sat) {
    using I = typename V::I;
    const I zero = V::set1i(0), one = V::set1i(1);
    const I sigma = V::addi(mx, mn), delta = V::subi(mx, mn);
    const I grey = V::equal(delta, zero);
    // the divisors of grey pixels (hue and saturation 0) set to 1
    const I satDivisor = V::selecti(
        grey, one, V::selecti(V::greater(V::set1i(65536), sigma), sigma, V::subi(V::set1i(131070), sigma)));
    const I satNumerator = V::addi(V::mulLow(delta, V::set1i(65535)), V::template shiftRight<1>(satDivisor));
    sat = V::selecti(grey, zero,
                     quotientLanes<V>(satNumerator, unsignedToFloatLanes<V>(satNumerator), satDivisor));
    const I isRed = V::equal(mx, rgb[0]), isGreen = V::equal(mx, rgb[1]);
    const I diff = V::selecti(isRed, V::subi(rgb[1], rgb[2]),
                              V::selecti(isGreen, V::subi(rgb[2], rgb[0]), V::subi(rgb[0], rgb[1])));
    const I base = V::selecti(isRed, zero, V::selecti(isGreen, V::set1i(21845), V::set1i(43691)));
    // (3 delta + |diff| 65535) / (6 delta): the numerator may pass 2^32, its float estimate does not wrap
    const I size = V::absi(diff), delta3 = V::mulLow(delta, V::set1i(3));
    const I partNumerator = V::addi(delta3, V::mulLow(size, V::set1i(65535)));
    const typename V::F partEstimate =
        V::add(V::toFloat(delta3), V::mul(V::toFloat(size), V::set1(65535.0f)));
    const I part =
        quotientLanes<V>(partNumerator, partEstimate, V::selecti(grey, one, V::mulLow(delta, V::set1i(6))));
    const I h = V::addi(base, V::selecti(V::greater(zero, diff), V::subi(zero, part), part));
    hue = V::selecti(grey, zero, V::andi(h, V::set1i(0xffff)));
}

// Red, green, blue lanes of hue and saturation at the lightness of mx and mn (SR2::hslToRgb16).
template <class V>
void rgbOfHslLanes(typename V::I hue, typename V::I sat, typename V::I mx, typename V::I mn,
                   typename V::I rgb[3]) {
    using I = typename V::I;
    const I zero = V::set1i(0), one = V::set1i(1), full = V::set1i(65535), half = V::set1i(32767);
    const I sum1 = V::addi(V::addi(mx, mn), one);
    const I l2 = V::andi(sum1, V::set1i(~1));
    const I C = div65535Lanes<V>(V::addi(V::mulLow(V::subi(full, V::absi(V::subi(l2, full))), sat), half));
    const I h6 = V::mulLow(hue, V::set1i(6));
    I turn = h6; // h6 % 131070, h6 <= 393210
    for (int i = 0; i < 3; ++i)
        turn = V::selecti(V::greater(turn, V::set1i(131069)), V::subi(turn, V::set1i(131070)), turn);
    const I X = div65535Lanes<V>(V::addi(V::mulLow(V::subi(full, V::absi(V::subi(turn, full))), C), half));
    const I sector = V::template shiftRight<16>(h6);
    auto in = [&](int a, int b) {
        return V::ori(V::equal(sector, V::set1i(a)), V::equal(sector, V::set1i(b)));
    };
    const I r = V::selecti(in(0, 5), C, V::selecti(in(1, 4), X, zero));
    const I g = V::selecti(in(1, 2), C, V::selecti(in(0, 3), X, zero));
    const I b = V::selecti(in(3, 4), C, V::selecti(in(2, 5), X, zero));
    const I m = V::subi(V::template shiftRight<1>(sum1), V::template shiftRight<1>(V::addi(C, one)));
    rgb[0] = toneClampLanes<V>(V::addi(r, m));
    rgb[1] = toneClampLanes<V>(V::addi(g, m));
    rgb[2] = toneClampLanes<V>(V::addi(b, m));
}

// The tone step on red, green, blue lanes with the base luma lanes (toneOfPixel).
template <class V>
void toneLanes(typename V::I v[3], typename V::F baseLuma, const CompositeToneSettings& c) {
    using I = typename V::I;
    const I zero = V::set1i(0), full = V::set1i(65535);
    const int32_t brightness = static_cast<int32_t>(c.brightness);
    const int32_t kB = 200 - (brightness < 0 ? -brightness : brightness);
    if (brightness != 0 && c.brightened)
        for (int k = 0; k < 3; ++k)
            v[k] = lookUp16Lanes<V>(c.brightened, v[k]);
    else if (brightness > 0)
        for (int k = 0; k < 3; ++k)
            v[k] = divideLanes<V>(
                V::addi(V::addi(V::mulLow(lookUp16Lanes<V>(c.raising, v[k]), V::set1i(brightness)),
                                V::mulLow(V::set1i(kB), v[k])),
                        V::set1i(100)),
                200);
    else if (brightness < 0)
        for (int k = 0; k < 3; ++k)
            v[k] = divideLanes<V>(
                V::addi(V::addi(V::mulLow(V::set1i(kB), v[k]),
                                V::mulLow(lookUp16Lanes<V>(c.lowering, v[k]), V::set1i(-brightness))),
                        V::set1i(100)),
                200);

    const int32_t shadow = static_cast<int32_t>(c.shadow < 0 ? 2 * c.shadow : c.shadow);
    const int32_t highlight = static_cast<int32_t>(c.highlight > 0 ? 2 * c.highlight : c.highlight);
    const I l16 = V::truncate(V::add(
        clampLanes<V>(V::mul(baseLuma, V::set1(65535.0f)), V::set1(0.0f), V::set1(65535.0f)), V::set1(0.5f)));
    auto weight = [&](int32_t amount, I index) {
        const I at = toneClampLanes<V>(V::addi(index, V::set1i(16384)));
        return divideLanes<V>(
            V::addi(V::mulLow(V::set1i(amount < 0 ? -amount : amount), lookUp16Lanes<V>(c.falloff, at)),
                    V::set1i(100)),
            200);
    };
    const I wS = shadow == 0      ? zero
                 : c.shadowWeight ? lookUp16Lanes<V>(c.shadowWeight, l16)
                                  : weight(shadow, V::subi(l16, V::set1i(c.lo16)));
    const I wH = highlight == 0      ? zero
                 : c.highlightWeight ? lookUp16Lanes<V>(c.highlightWeight, l16)
                                     : weight(highlight, V::subi(V::set1i(c.hi16), l16));

    const I Y = V::template shiftRight<15>(
        V::addi(V::addi(V::addi(V::mulLow(V::set1i(9798), v[0]), V::mulLow(V::set1i(19235), v[1])),
                        V::mulLow(V::set1i(3735), v[2])),
                V::set1i(16384)));
    const int32_t contrast = static_cast<int32_t>(c.contrast);
    const int32_t kC = contrast < 0 ? 200 + contrast : 100 - contrast;
    const I dark = V::greater(V::set1i(32768), Y);
    for (int k = 0; k < 3; ++k) {
        I x = v[k];
        if (contrast != 0) {
            const I low = V::template shiftRight<15>(V::addi(V::mulLow(Y, x), V::set1i(16384)));
            const I high =
                V::subi(full, V::template shiftRight<15>(
                                  V::addi(V::mulLow(V::subi(full, x), V::subi(full, Y)), V::set1i(16384))));
            const I o = V::selecti(dark, low, high);
            if (contrast > 0)
                x = divideLanes<V>(
                    V::addi(V::addi(V::mulLow(x, V::set1i(kC)), V::mulLow(o, V::set1i(contrast))),
                            V::set1i(50)),
                    100);
            else // a negative sum is clamped to 0 as the quotient would be
                x = V::mini(divideLanes<V>(V::maxi(V::addi(V::addi(V::mulLow(x, V::set1i(kC)),
                                                                   V::mulLow(V::subi(V::addi(x, x), o),
                                                                             V::set1i(-contrast))),
                                                           V::set1i(100)),
                                                   zero),
                                           200),
                            full);
        }
        if (shadow != 0)
            x = blend16Lanes<V>(x, lookUp16Lanes<V>(shadow > 0 ? c.raising : c.lowering, x), wS);
        if (highlight != 0)
            x = blend16Lanes<V>(x, lookUp16Lanes<V>(highlight > 0 ? c.raising : c.lowering, x), wH);
        v[k] = x;
    }

    if (c.hueShift != 0 || c.saturation != 0) {
        const I mx = V::maxi(V::maxi(v[0], v[1]), v[2]), mn = V::mini(V::mini(v[0], v[1]), v[2]);
        I hue, sat;
        hslOfLanes<V>(v, mx, mn, hue, sat);
        hue = V::andi(V::addi(hue, V::set1i(static_cast<int32_t>(c.hueShift))), V::set1i(0xffff));
        const int32_t saturation = static_cast<int32_t>(c.saturation);
        const int32_t kS = 200 - (saturation < 0 ? -saturation : saturation);
        if (saturation > 0)
            sat = divideLanes<V>(
                V::addi(V::addi(V::mulLow(V::set1i(saturation), lookUp16Lanes<V>(c.raising, sat)),
                                V::mulLow(V::set1i(kS), sat)),
                        V::set1i(100)),
                200);
        else if (saturation < 0)
            sat = divideLanes<V>(V::addi(V::mulLow(V::set1i(kS), sat), V::set1i(100)), 200);
        rgbOfHslLanes<V>(hue, sat, mx, mn, v);
    }
    for (int k = 0; k < 3; ++k)
        v[k] = toneClampLanes<V>(v[k]);
}

// The W pixels from x on of the destination: the colour lanes after the smoothing (blue, green, red,
// 0 .. 1) toned and blended by the tone mask, the result blended over the source by the blend mask; the
// source's own samples where `unused` is set.
template <class V>
void toneBlendLanes(const CompositeToneRow& row, const CompositeToneSettings& st, int64_t x,
                    const typename V::F colour[3], typename V::F luma, typename V::I blendMask,
                    typename V::I toneMask, typename V::I unused, const typename V::I source[3]) {
    using I = typename V::I;
    constexpr int W = V::W;
    const I zero = V::set1i(0);
    const I blend = V::selecti(unused, zero, blendMask), tone = V::selecti(unused, zero, toneMask);
    I N[3];
    for (int k = 0; k < 3; ++k)
        N[k] = V::truncate(
            V::add(clampLanes<V>(V::mul(colour[k], V::set1(65535.0f)), V::set1(0.0f), V::set1(65535.0f)),
                   V::set1(0.5f)));
    // Where every lane's tone mask is 0 the toned colour would be blended away whole (blend16 by 0 gives
    // the colour back exactly): it is not computed.
    if (st.tone && !V::allSet(V::equal(tone, zero))) {
        I rgb[3] = {N[2], N[1], N[0]};
        toneLanes<V>(rgb, luma, st);
        for (int k = 0; k < 3; ++k)
            N[k] = blend16Lanes<V>(N[k], rgb[2 - k], tone);
    }
    // A pixel of blend 0 gets its source sample back exactly.
    I out[3];
    for (int k = 0; k < 3; ++k)
        out[k] = blend16Lanes<V>(source[k], N[k], blend);
    const int sc = row.sourceChannels, dc = row.destinationChannels;
    const uint16_t* s = row.source + x * sc;
    uint16_t* d = row.destination + x * dc;
    if (dc == 3) {
        V::storePixels3(d, out);
        return;
    }
    alignas(32) int32_t lanes[3][W];
    for (int k = 0; k < 3; ++k)
        V::storeInts(lanes[k], out[k]);
    for (int j = 0; j < W; ++j)
        for (int k = 0; k < dc; ++k)
            d[j * dc + k] = k < 3 ? static_cast<uint16_t>(lanes[k][j]) : s[j * sc + k];
}

// The W pixels from x on of the source copied into the destination.
template <class V> void copySourceLanes(const CompositeToneRow& row, int64_t x) {
    const int sc = row.sourceChannels, dc = row.destinationChannels;
    const uint16_t* s = row.source + x * sc;
    uint16_t* d = row.destination + x * dc;
    for (int j = 0; j < V::W; ++j)
        for (int k = 0; k < dc; ++k)
            d[j * dc + k] = s[j * sc + k];
}

template <class V>
void compositeToneVector(const CompositeToneRow& row, const CompositeToneSettings& st, int64_t x0,
                         int64_t x1) {
    using I = typename V::I;
    constexpr int W = V::W;
    int64_t x = x0;
    for (; x + W <= x1; x += W) {
        const I v1 = V::loadU16(row.blendMask + x), v3 = V::loadU16(row.toneMask + x);
        // unused pixels keep the source: blend 0, and no colour is read for them
        const I unused = unusedLanes<V>(v1, V::loadU16(row.skinMask + x), v3);
        if (V::allSet(unused)) {
            copySourceLanes<V>(row, x);
            continue;
        }
        alignas(32) int32_t skipped[W];
        V::storeInts(skipped, unused);
        alignas(32) float colour[3][W], luma[W];
        for (int j = 0; j < W; ++j) {
            const bool used = skipped[j] == 0;
            for (int k = 0; k < 3; ++k)
                colour[k][j] = used ? row.colour[3 * (x + j) + k] : 0.0f;
            luma[j] = used ? row.luma[x + j] : 0.0f;
        }
        const typename V::F colourLanes[3] = {V::load(colour[0]), V::load(colour[1]), V::load(colour[2])};
        I source[3];
        loadSamples3Lanes<V>(row.source + x * row.sourceChannels, row.sourceChannels, source);
        toneBlendLanes<V>(row, st, x, colourLanes, V::load(luma), v1, v3, unused, source);
    }
    compositeToneScalar(row, st, x, x1);
}

// The smoothing and the tone of a row in one pass, the smoothed colour handed on in lanes.
template <class V>
void compositeRowVector(const CompositeSmoothRow& smoothing, const CompositeSmoothSettings& smoothSettings,
                        const CompositeToneRow& row, const CompositeToneSettings& st, int64_t x0,
                        int64_t x1) {
    using I = typename V::I;
    constexpr int W = V::W;
    int64_t x = x0;
    for (; x + W <= x1; x += W) {
        const I v1 = V::loadU16(row.blendMask + x), v2 = V::loadU16(row.skinMask + x),
                v3 = V::loadU16(row.toneMask + x);
        const I unused = unusedLanes<V>(v1, v2, v3);
        if (V::allSet(unused)) {
            copySourceLanes<V>(row, x);
            continue;
        }
        const bool anySkin = !V::allSet(V::ori(unused, V::equal(v2, V::set1i(0))));
        I source[3];
        loadSamples3Lanes<V>(row.source + x * row.sourceChannels, row.sourceChannels, source);
        typename V::F colour[3], luma;
        smoothLanes<V>(smoothing, smoothSettings, x, source, v2, anySkin, colour, luma);
        toneBlendLanes<V>(row, st, x, colour, luma, v1, v3, unused, source);
    }
    compositeSmoothScalar(smoothing, smoothSettings, x, x1);
    compositeToneScalar(row, st, x, x1);
}
