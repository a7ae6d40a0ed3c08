// The pass of the fast Gaussian blur, written once against a vector traits
// type V (V::D holds V::W samples of V::S, double or float; one slot of the
// work buffer is four V::D) and included by the SSE4.1, the AVX2 and the
// AVX2 single-precision unit, each inside its own anonymous namespace and,
// for AVX2, under that instruction-set target. Only intrinsics and code
// inlined from the includer's headers may be used here.
//
// V::recur computes one step of the recursion. With V::kRelative the lanes
// are filtered relative to their first seed sample (a line's level is taken
// off before the recursion and put back when the results are converted): a
// flat line then stays exactly flat in single precision, and the rounding
// of the feedback grows with the line's variation, not with its level.

template <class V, class T> struct FGBPass {
    using S = typename V::S;
    using D = typename V::D;
    static constexpr int64_t kSlot = 4 * V::W; // samples per work-buffer slot
    static constexpr int64_t kAhead = 8;       // samples widened ahead of the forward recursion
    static constexpr int64_t kPrefetch = 16, kPrefetchAlong = 64; // samples read ahead down and along lines
    static constexpr int64_t kChunk = 32; // output pixels staged per row, a multiple of every group of 1 or 4

    /// Lanes a row takes in a slot: one for one channel, three for three (a pixel's widening writes a
    /// fourth lane that the next row's first one takes over), four otherwise.
    template <int64_t channels> static constexpr int64_t lanesOf() {
        return channels == 1 || channels == 3 ? channels : 4;
    }

    /// One pixel's samples as work samples at `lane`. A 16-bit pixel of three or four channels takes one
    /// widening that writes four samples (for three channels the fourth, an unused lane, is 0). Reads the
    /// pixel's own samples only.
    template <int64_t channels> static void widenPixel(const T* s, S* lane) {
        if constexpr (std::is_same_v<T, uint16_t> && channels == 3) {
            uint32_t firstTwo;
            std::memcpy(&firstTwo, s, sizeof firstTwo);
            V::widen(_mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(firstTwo)), s[2], 2), lane);
        } else if constexpr (std::is_same_v<T, uint16_t> && channels == 4) {
            V::widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), lane);
        } else {
            for (int64_t ch = 0; ch < channels; ++ch)
                lane[ch] = static_cast<S>(s[ch]);
        }
    }

    /// Eight rows of eight 16-bit samples transposed: afterwards r[c] holds sample c of every row in order.
    static void transpose8x8(__m128i (&r)[8]) {
        const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
        const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
        const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
        const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
        const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
        const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
        const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
        const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
        r[0] = _mm_unpacklo_epi64(b0, b4);
        r[1] = _mm_unpackhi_epi64(b0, b4);
        r[2] = _mm_unpacklo_epi64(b1, b5);
        r[3] = _mm_unpackhi_epi64(b1, b5);
        r[4] = _mm_unpacklo_epi64(b2, b6);
        r[5] = _mm_unpackhi_epi64(b2, b6);
        r[6] = _mm_unpacklo_epi64(b3, b7);
        r[7] = _mm_unpackhi_epi64(b3, b7);
    }

    /// The forward and the backward recursion over the work buffer's slots: forward over [start, end),
    /// seeded with the three raw samples before `start`, then backward down to `ax`, seeded with the last
    /// three forward values. Every lane is filtered alike and apart from the others. `widen(k)`
    /// fills the slot of sample k (k from start - 3 up) a few samples before the recursion reads it, while
    /// the slot is in the cache; `emit(j, y)` takes the results y of position ax + j (j from n - 1 down) as
    /// the backward recursion makes them (they are not stored). `level` receives what the results are
    /// relative to (zero unless V::kRelative).
    template <class Widen, class Emit>
    static void filterLanes(S* work, int64_t start, int64_t end, int64_t ax, int64_t n, D cB, D c1, D c2,
                            D c3, D (&level)[4], Widen&& widen, Emit&& emit) {
        // Slots are widened kAhead samples before the recursion reads them: a slot read right after its
        // samples were stored (in pieces) waits for the stores to reach the cache.
        const int64_t primed = std::min(end, start + kAhead);
        for (int64_t k = start - 3; k < primed; ++k)
            widen(k);
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v)
            level[v] = V::kRelative ? V::load(work + start * kSlot + v * V::W) : V::set1(0.0);
        // Forward recursion, seeded with the three raw samples before `start`; the last three
        // results stay in registers (the loops over a slot's vectors are unrolled for that: as loops,
        // their state went through the stack on every step).
        D p1[4], p2[4], p3[4];
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) {
            p3[v] = relative(V::load(work + (start + 0) * kSlot + v * V::W), level[v]);
            p2[v] = relative(V::load(work + (start + 1) * kSlot + v * V::W), level[v]);
            p1[v] = relative(V::load(work + (start + 2) * kSlot + v * V::W), level[v]);
        }
        for (int64_t i = start; i < end; ++i) {
            if (i + kAhead < end)
                widen(i + kAhead);
            S* slot = work + (i + 3) * kSlot;
#pragma GCC unroll 4
            for (int v = 0; v < 4; ++v) {
                const D w = V::recur(cB, relative(V::load(slot + v * V::W), level[v]), c1, p1[v], c2, p2[v],
                                     c3, p3[v]);
                V::store(slot + v * V::W, w);
                p3[v] = p2[v];
                p2[v] = p1[v];
                p1[v] = w;
            }
        }

        // Backward recursion, seeded with the last three forward values (y[i + 1] first).
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) {
            p1[v] = V::load(work + (end - 3 + 3) * kSlot + v * V::W);
            p2[v] = V::load(work + (end - 2 + 3) * kSlot + v * V::W);
            p3[v] = V::load(work + (end - 1 + 3) * kSlot + v * V::W);
        }
        for (int64_t i = end - 4; i >= ax; --i) {
            const S* slot = work + (i + 3) * kSlot;
            D y[4];
#pragma GCC unroll 4
            for (int v = 0; v < 4; ++v) {
                y[v] = V::recur(cB, V::load(slot + v * V::W), c1, p1[v], c2, p2[v], c3, p3[v]);
                p3[v] = p2[v];
                p2[v] = p1[v];
                p1[v] = y[v];
            }
            if (i < ax + n)
                emit(i - ax, y);
        }
    }

    /// A raw sample relative to its lane's level.
    static D relative(D x, D level) {
        if constexpr (V::kRelative)
            return V::sub(x, level);
        else
            return x;
    }

    /// One slot's four vectors of results with the lanes' levels put back, clamped into the depth's range
    /// for integers (not yet rounded).
    static void slotValues(const D (&y)[4], const D (&level)[4], D (&value)[4]) {
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) {
            value[v] = y[v];
            if constexpr (V::kRelative)
                value[v] = V::add(value[v], level[v]);
            if constexpr (!std::is_same_v<T, float>) {
                constexpr double top = std::is_same_v<T, uint8_t> ? 255.0 : 65535.0;
                value[v] = V::min(V::max(value[v], V::set1(0.0)), V::set1(top));
            }
        }
    }

    /// Whether a slot's 16-bit samples can be had in registers (kSlot of them, 32).
    static constexpr bool kPackedInRegisters =
        std::is_same_v<T, uint16_t> && kSlot == 32 && requires(D a, __m128i (&q)[4]) {
        V::quadsUint16(a, a, a, a, q);
    };

    /// One slot's results as 16-bit samples in four registers of eight samples each (lanes 0-7, 8-15,
    /// 16-23, 24-31), the same samples convertSlot writes.
    static void slotQuads(const D (&y)[4], const D (&level)[4], __m128i (&q)[4]) requires kPackedInRegisters {
        D value[4];
        slotValues(y, level, value);
        V::quadsUint16(value[0], value[1], value[2], value[3], q);
    }

    /// Stores the four 16-bit samples of lanes [s, s + 4) of the quads at dst (s from -1 to 28; lane -1
    /// stores an unspecified sample).
    template <int s> static void storeFourLanes(const __m128i (&q)[4], uint8_t* dst) {
        auto* out = reinterpret_cast<__m128i*>(dst);
        if constexpr (s < 0) {
            _mm_storel_epi64(out, _mm_slli_si128(q[0], 2 * -s));
        } else {
            constexpr int k = s / 8, o = s % 8;
            if constexpr (o <= 4)
                _mm_storel_epi64(out, _mm_srli_si128(q[k], 2 * o));
            else
                _mm_storel_epi64(out, _mm_alignr_epi8(q[k + 1], q[k], 2 * o));
        }
    }

    /// Stores a whole group's pixels of one position, line g's at dst + g * line, from the quads: four
    /// channels as eight bytes each; three channels as the eight bytes that end with the pixel, so that
    /// the two bytes before it (the last sample of the line's position before, written after this one)
    /// take a sample of no use.
    template <int64_t channels, int g = 0>
    static void storeGroupLines(const __m128i (&q)[4], uint8_t* dst, int64_t line) {
        constexpr int64_t group = kSlot / lanesOf<channels>();
        if constexpr (g < group) {
            if constexpr (channels == 4)
                storeFourLanes<4 * g>(q, dst + g * line);
            else
                storeFourLanes<3 * g - 1>(q, dst + g * line - 2);
            storeGroupLines<channels, g + 1>(q, dst, line);
        }
    }

    /// Stores the first `lanes` samples of the quads at dst (lanes a multiple of 2 from 8 to 32).
    static void storeAdjacent(const __m128i (&q)[4], uint8_t* dst, int64_t lanes) {
        auto* out = reinterpret_cast<__m128i*>(dst);
        int64_t k = 0;
        for (; 8 * (k + 1) <= lanes; ++k)
            _mm_storeu_si128(out + k, q[k]);
        const int64_t rest = lanes - 8 * k;
        if (rest == 0)
            return;
        uint8_t* tail = dst + 16 * k;
        __m128i last = q[k];
        if (rest >= 4) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(tail), last);
            last = _mm_srli_si128(last, 8);
            tail += 8;
        }
        if (rest % 4 >= 2) {
            const int32_t two = _mm_cvtsi128_si32(last);
            std::memcpy(tail, &two, sizeof two);
        }
    }

    /// One slot's four vectors of results as samples (clamped into the depth's range and rounded for
    /// integers), the lanes' levels put back.
    static void convertSlot(const D (&y)[4], const D (&level)[4], T* converted) {
        D value[4];
        slotValues(y, level, value);
        if constexpr (std::is_same_v<T, float>) {
#pragma GCC unroll 4
            for (int v = 0; v < 4; ++v)
                V::toFloats(value[v], converted + v * V::W);
        } else if constexpr (std::is_same_v<T, uint16_t> &&
                             requires { V::packUint16(value[0], value[1], converted); }) {
            // Two vectors packed into 16-bit samples at a time, in registers.
            V::packUint16(value[0], value[1], converted);
            V::packUint16(value[2], value[3], converted + 2 * V::W);
        } else {
#pragma GCC unroll 4
            for (int v = 0; v < 4; ++v) {
                alignas(32) int32_t ints[V::W];
                V::toInts(value[v], ints);
                for (int k = 0; k < V::W; ++k)
                    converted[v * V::W + k] = static_cast<T>(ints[k]);
            }
        }
    }

    /// Chooses the instance for the channel count, so that per-pixel loops have fixed lengths.
    static void run(uint64_t index, const XImageInfo& output, const __XRectI& band,
                    const FGB_PASS_PARAMS& p) {
        switch (p.input.channelCount()) {
        case 1:
            runChannels<1>(index, output, band, p);
            break;
        case 3:
            runChannels<3>(index, output, band, p);
            break;
        default:
            runChannels<4>(index, output, band, p);
            break;
        }
    }

    template <int64_t kChannels>
    static void runChannels(uint64_t, const XImageInfo& output, const __XRectI& band,
                            const FGB_PASS_PARAMS& p) {
        const XImageInfo& input = p.input;
        const int64_t width = input.width(), inputHeight = input.height();
        constexpr int64_t channels = kChannels;
        const int64_t n = output.height();
        const int64_t margin = p.margin;
        const int64_t ax = p.rect.x;
        const int64_t rowBase = std::max<int64_t>(0, p.rect.y - margin);
        const int64_t start = std::max<int64_t>(0, ax - margin);
        const int64_t end = ax + n + margin + 3;
        constexpr int64_t lanesPerRow = lanesOf<channels>();
        constexpr int64_t group = kSlot / lanesPerRow;
        // A whole number of groups (groups of three-lane rows do not divide kChunk).
        constexpr int64_t chunk = kChunk % group == 0 ? kChunk : 8 * group;
        const int64_t slots = std::max<int64_t>(width + margin + 6, end + 3);

        // Output rows are written `chunk` pixels at a time from a staging block: the output is
        // transposed, so every row written is a different cache line and page, and writing a group's
        // few pixels straight to it costs far more than the filtering.
        const uint64_t bytes = static_cast<uint64_t>(slots) * kSlot * sizeof(S);
        const uint64_t stagedBytes = static_cast<uint64_t>(n) * chunk * channels * sizeof(T);
        const FGBBuffers::Lease lease(p.buffers, bytes, stagedBytes);
        S* const work = static_cast<S*>(lease.work());
        T* const staged = static_cast<T*>(lease.staged());

        const D cB = V::set1(p.B), c1 = V::set1(p.b1), c2 = V::set1(p.b2), c3 = V::set1(p.b3);
        D level[4];

        for (int64_t chunk0 = band.x; chunk0 < band.right(); chunk0 += chunk) {
            const int64_t chunkEnd = std::min<int64_t>({chunk0 + chunk, band.right(), inputHeight - rowBase});
            if (chunkEnd <= chunk0)
                break;
            for (int64_t c0 = chunk0; c0 < chunkEnd; c0 += group) {
                const int64_t rows = std::min<int64_t>(group, chunkEnd - c0);

                // Signal of each row, edge samples repeated: slot k holds column k - 3.
                for (int64_t g = 0; g < rows; ++g) {
                    const T* src = reinterpret_cast<const T*>(input.pixelAddress(0, rowBase + c0 + g));
                    S* lane = work + g * lanesPerRow;
                    const int64_t inside = std::min(end, width);
                    int64_t i = start - 3;
                    for (; i < 0; ++i)
                        widenPixel<channels>(src, lane + (i + 3) * kSlot);
                    for (; i < inside; ++i)
                        widenPixel<channels>(src + i * channels, lane + (i + 3) * kSlot);
                    const T* last = src + (width - 1) * channels;
                    for (; i < end; ++i)
                        widenPixel<channels>(last, lane + (i + 3) * kSlot);
                }

                // Each output row j takes position ax + j of the group's rows, written as adjacent pixels.
                alignas(32) T converted[kSlot];
                filterLanes(
                    work, start, end, ax, n, cB, c1, c2, c3, level, [](int64_t) {},
                    [&](int64_t j, const D(&y)[4]) {
                        convertSlot(y, level, converted);
                        // A row's pixel lies in the slot as in the staging block (its lanes are its
                        // channels): one copy, of a fixed size for a whole group.
                        static_assert(lanesPerRow == channels);
                        T* dst = staged + (j * chunk + (c0 - chunk0)) * channels;
                        if (rows == group)
                            std::memcpy(dst, converted, group * channels * sizeof(T));
                        else
                            std::memcpy(dst, converted, static_cast<size_t>(rows * channels) * sizeof(T));
                    });
            }
            // Streaming stores: the rows are not read again by this band, so they need not be fetched.
            const size_t rowBytes = static_cast<size_t>(chunkEnd - chunk0) * channels * sizeof(T);
            const size_t blocks = rowBytes / 16;
            for (int64_t j = 0; j < n; ++j) {
                uint8_t* out = output.pixelAddress(chunk0, j);
                const auto* in = reinterpret_cast<const uint8_t*>(staged + j * chunk * channels);
                size_t done = 0;
                if ((reinterpret_cast<uintptr_t>(out) & 15) == 0) {
                    for (size_t b = 0; b < blocks; ++b)
                        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 16 * b),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * b)));
                    done = blocks * 16;
                }
                std::memcpy(out + done, in + done, rowBytes - done);
            }
        }
        _mm_sfence();
    }

    /// Lines [first, first + count) of a pass that writes along the lines (see FGB_LINE_PASS), by the
    /// same per-lane arithmetic as the transposing pass.
    static void runLines(const FGB_LINE_PASS& p, int64_t first, int64_t count) {
        switch (p.channels) {
        case 1:
            linesChannels<1>(p, first, count);
            break;
        case 3:
            linesChannels<3>(p, first, count);
            break;
        default:
            linesChannels<4>(p, first, count);
            break;
        }
    }

    template <int64_t channels>
    static void linesChannels(const FGB_LINE_PASS& p, int64_t first, int64_t count) {
        const int64_t width = p.length, n = p.n, margin = p.margin, ax = p.ax;
        const int64_t start = std::max<int64_t>(0, ax - margin);
        const int64_t end = ax + n + margin + 3;
        constexpr int64_t lanesPerRow = lanesOf<channels>();
        constexpr int64_t group = kSlot / lanesPerRow;
        const int64_t slots = std::max<int64_t>(width + margin + 6, end + 3);

        const uint64_t bytes = static_cast<uint64_t>(slots) * kSlot * sizeof(S);
        const FGBBuffers::Lease lease(p.buffers, bytes, 0);
        S* const work = static_cast<S*>(lease.work());
        const D cB = V::set1(p.B), c1 = V::set1(p.b1), c2 = V::set1(p.b2), c3 = V::set1(p.b3);
        D level[4];
        // The steps in locals: the vector stores into the work buffer may alias anything, so the pass's
        // own fields would be read again at every sample.
        const int64_t inLine = p.inputLine, inSample = p.inputSample;
        const int64_t outLine = p.outputLine, outSample = p.outputSample;
        constexpr int64_t pixelBytes = channels * static_cast<int64_t>(sizeof(T));
        // Samples looked up in a table by the 16-bit sample at each place.
        const uint16_t* const table = p.table;
        const int64_t tableStride = p.tableStride;
        // Lines side by side (a pass down columns): a position's samples of the group lie together, as the
        // slot's lanes hold them (for three channels too: a row takes three lanes).
        const bool across = inLine == pixelBytes && !table;
        // The same for the results.
        const bool contiguousOut = outLine == pixelBytes;
        // Three-channel 16-bit pixels side by side along the lines.
        constexpr bool threeWide = std::is_same_v<T, uint16_t> && channels == 3;
        const bool alongLines = threeWide && inSample == 3 * static_cast<int64_t>(sizeof(T));
        // One-channel 16-bit samples side by side along the lines (a pass along rows): read and written eight
        // positions at a time, eight lines' samples transposed in registers, instead of one scattered sample
        // at a time. (Pixels of three or four channels gain nothing so: a pixel is already one load.)
        constexpr bool oneSixteen = std::is_same_v<T, uint16_t> && channels == 1;
        const bool batchIn = oneSixteen && inSample == pixelBytes;
        const bool batchOut = oneSixteen && outSample == pixelBytes && !contiguousOut;
        // Along rows, each of the group's rows is asked for once per cache line.
        const int64_t alongStep = std::max<int64_t>(1, 64 / std::max<int64_t>(1, inSample));
        const int64_t outStep = std::max<int64_t>(1, 64 / std::max<int64_t>(1, outSample));

        for (int64_t l0 = first; l0 < first + count; l0 += group) {
            const int64_t rows = std::min<int64_t>(group, first + count - l0);
            const int64_t groupBytes = rows * inLine, outBytes = rows * outLine;
            // Slot k holds sample k - 3 of each line, edge samples repeated; every line of the group is
            // read whole (in the forward recursion) before any result is written (in the backward one), so
            // results may go over the lines' own samples.
            const uint8_t* const in = p.input + l0 * inLine;
            auto widenOne = [&](int64_t i) __attribute__((always_inline)) {
                const uint8_t* at = in + std::clamp<int64_t>(i, 0, width - 1) * inSample;
                // The samples a few positions ahead are asked for: down columns each position is a row of
                // its own (steps the processor's own prefetching does not follow), along rows the group's
                // rows are as many streams.
                if (across) {
                    const uint8_t* ahead = in + std::min<int64_t>(i + kPrefetch, width - 1) * inSample;
                    for (int64_t b = 0; b < groupBytes; b += 64)
                        _mm_prefetch(reinterpret_cast<const char*>(ahead + b), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(ahead + groupBytes - 1), _MM_HINT_T0);
                } else if (i % alongStep == 0) {
                    const uint8_t* ahead = in + std::min<int64_t>(i + kPrefetchAlong, width - 1) * inSample;
                    for (int64_t g = 0; g < rows; ++g)
                        _mm_prefetch(reinterpret_cast<const char*>(ahead + g * inLine), _MM_HINT_T0);
                }
                S* slot = work + (i + 3) * kSlot;
                if constexpr (std::is_same_v<T, uint16_t> && channels == 4) {
                    if (table) {
                        for (int64_t g = 0; g < rows; ++g) {
                            uint16_t s;
                            std::memcpy(&s, at + g * inLine, sizeof s);
                            widenPixel<channels>(table + tableStride * s, slot + g * lanesPerRow);
                        }
                        return;
                    }
                }
                if constexpr (std::is_same_v<T, uint16_t>) {
                    if (across && rows == group) {
                        // A whole group side by side: its samples are the slot's lanes in order, widened four
                        // at a time (the last four overlap the ones before where they do not divide).
                        constexpr int64_t lanes = group * channels;
                        const auto* s = reinterpret_cast<const uint16_t*>(at);
                        for (int64_t k = 0; k + 4 <= lanes; k += 4)
                            V::widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k)), slot + k);
                        if constexpr (lanes % 4 != 0)
                            V::widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + lanes - 4)),
                                     slot + lanes - 4);
                        return;
                    }
                }
                int64_t g = 0;
                if constexpr (threeWide) {
                    // One load of four samples where the fourth is readable: the next sample of the line
                    // (pixels side by side along the lines) or the next line's pixel (lines side by side).
                    // Its value lands in the lane the next row takes over, or in an unused one.
                    const int64_t clamped = std::clamp<int64_t>(i, 0, width - 1);
                    const int64_t wide = alongLines ? (clamped + 1 < width ? rows : 0)
                                         : across   ? rows - 1
                                                    : 0;
                    for (; g < wide; ++g)
                        V::widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + g * inLine)),
                                 slot + g * lanesPerRow);
                }
                for (; g < rows; ++g)
                    widenPixel<channels>(reinterpret_cast<const T*>(at + g * inLine), slot + g * lanesPerRow);
            };
            // Eight positions from k on (the widening calls come in order, one per position, from start - 3
            // on): eight samples of each of eight lines a load, transposed.
            auto widenEight = [&](int64_t k) {
                const int64_t last = std::min(k + 8, end);
                if (rows != group || k < 0 || k + 8 > width || last < k + 8) {
                    for (int64_t i = k; i < last; ++i)
                        widenOne(i);
                    return;
                }
                const uint8_t* at = in + k * inSample;
                const uint8_t* ahead = in + std::min<int64_t>(k + kPrefetchAlong, width - 1) * inSample;
                for (int64_t b = 0; b < group; b += 8) {
                    __m128i r[8];
                    for (int64_t g = 0; g < 8; ++g) {
                        _mm_prefetch(reinterpret_cast<const char*>(ahead + (b + g) * inLine), _MM_HINT_T0);
                        r[g] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + (b + g) * inLine));
                    }
                    transpose8x8(r);
                    for (int64_t c = 0; c < 8; ++c) {
                        S* slot = work + (k + c + 3) * kSlot + b;
                        V::widen(r[c], slot);
                        V::widen(_mm_unpackhi_epi64(r[c], r[c]), slot + 4);
                    }
                }
            };
            auto widen = [&](int64_t i) __attribute__((always_inline)) {
                if (!batchIn)
                    widenOne(i);
                else if ((i - (start - 3)) % 8 == 0)
                    widenEight(i);
            };
            alignas(32) T converted[kSlot];
            // Results of positions [j0, j0 + 8), j0 a multiple of 8, by position (for batchOut).
            alignas(32) T batch[8][kSlot];
            uint8_t* const out = p.output + l0 * outLine;
            // Writes positions [j0, j0 + count) of the batch along each line.
            auto flush = [&](int64_t j0, int64_t count) {
                uint8_t* const first = out + j0 * outSample;
                if (oneSixteen && count == 8 && rows == group) {
                    for (int64_t b = 0; b < group; b += 8) {
                        __m128i r[8];
                        for (int64_t c = 0; c < 8; ++c)
                            r[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(&batch[c][b]));
                        transpose8x8(r);
                        for (int64_t g = 0; g < 8; ++g)
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(first + (b + g) * outLine), r[g]);
                    }
                    return;
                }
                for (int64_t g = 0; g < rows; ++g)
                    for (int64_t c = 0; c < count; ++c)
                        std::memcpy(first + g * outLine + c * pixelBytes, &batch[c][g * lanesPerRow],
                                    channels * sizeof(T));
            };
            auto emit = [&](int64_t j, const D(&y)[4]) __attribute__((always_inline)) {
                if (batchOut) {
                    // Positions come from n - 1 down: a batch is whole when its first position is made.
                    convertSlot(y, level, batch[j & 7]);
                    if ((j & 7) == 0) {
                        if (j % (8 * outStep) == 0) {
                            const uint8_t* ahead = out + std::max<int64_t>(j - kPrefetchAlong, 0) * outSample;
                            for (int64_t g = 0; g < rows; ++g)
                                _mm_prefetch(reinterpret_cast<const char*>(ahead + g * outLine), _MM_HINT_T0);
                        }
                        flush(j, std::min<int64_t>(8, n - j));
                    }
                    return;
                }
                uint8_t* at = out + j * outSample;
                // A whole group's 16-bit pixels of three or four channels go from registers to the lines (a
                // slot stored whole and read back in pixels waits for the stores to reach the cache). A
                // line's three-channel pixel is stored with the sample before it, the last of the line's
                // position before, which the next position made writes again: only where the pixels of a line
                // lie side by side, and not at the first position.
                constexpr bool kPackedStores = kPackedInRegisters && (channels == 3 || channels == 4);
                const bool packed = kPackedStores && rows == group &&
                                    (contiguousOut || channels == 4 || (j > 0 && outSample == pixelBytes));
                // The results go down the lines, to pixels read long before (or not at all): those a few
                // positions on are asked for, as the samples are when they are read.
                if (contiguousOut) {
                    const uint8_t* ahead = out + std::max<int64_t>(j - kPrefetch, 0) * outSample;
                    for (int64_t b = 0; b < outBytes; b += 64)
                        _mm_prefetch(reinterpret_cast<const char*>(ahead + b), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(ahead + outBytes - 1), _MM_HINT_T0);
                    if constexpr (kPackedStores) {
                        if (packed) {
                            __m128i q[4];
                            slotQuads(y, level, q);
                            storeAdjacent(q, at, group * channels);
                            return;
                        }
                    }
                    convertSlot(y, level, converted);
                    // A position's results of the group are laid out as in the slot.
                    static_assert(lanesPerRow == channels);
                    if (rows == group)
                        std::memcpy(at, converted, group * channels * sizeof(T));
                    else
                        std::memcpy(at, converted, static_cast<size_t>(rows * channels) * sizeof(T));
                    return;
                }
                if (j % outStep == 0) {
                    const uint8_t* ahead = out + std::max<int64_t>(j - kPrefetchAlong, 0) * outSample;
                    for (int64_t g = 0; g < rows; ++g)
                        _mm_prefetch(reinterpret_cast<const char*>(ahead + g * outLine), _MM_HINT_T0);
                }
                if constexpr (kPackedStores) {
                    if (packed) {
                        __m128i q[4];
                        slotQuads(y, level, q);
                        storeGroupLines<channels>(q, at, outLine);
                        return;
                    }
                }
                convertSlot(y, level, converted);
                for (int64_t g = 0; g < rows; ++g) {
                    T* d = reinterpret_cast<T*>(at + g * outLine);
                    for (int64_t ch = 0; ch < channels; ++ch)
                        d[ch] = converted[g * lanesPerRow + ch];
                }
            };
            filterLanes(work, start, end, ax, n, cB, c1, c2, c3, level, widen, emit);
        }
    }
};

/// The transposing pass routines of the traits V by bytes per channel (1, 2, 4).
template <class V> FGBPassRoutine fgbPassOf(uint64_t bytesPerChannel) {
    switch (bytesPerChannel) {
    case 2:
        return &FGBPass<V, uint16_t>::run;
    case 4:
        return &FGBPass<V, float>::run;
    default:
        return &FGBPass<V, uint8_t>::run;
    }
}

/// The line pass routines of the traits V by bytes per channel (1, 2, 4).
template <class V> FGBLineRoutine fgbLinesOf(uint64_t bytesPerChannel) {
    switch (bytesPerChannel) {
    case 2:
        return &FGBPass<V, uint16_t>::runLines;
    case 4:
        return &FGBPass<V, float>::runLines;
    default:
        return &FGBPass<V, uint8_t>::runLines;
    }
}
