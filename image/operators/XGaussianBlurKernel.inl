// The pass of the fast Gaussian blur, written once against a vector traits
// type V (V::D holds V::W doubles; one slot of the work buffer is four V::D)
// and included by the SSE4.1 and the AVX2 unit, each inside its own anonymous
// namespace and, for AVX2, under that instruction-set target. Only
// intrinsics and code inlined from the includer's headers may be used here.

template <class V, class T> struct FGBPass {
    static constexpr int64_t kSlot = 4 * V::W; // doubles per work-buffer slot
    static constexpr int64_t kChunk = 32; // output pixels staged per row, a multiple of every group of 1 or 4

    /// Lanes a row takes in a slot: one for one channel, three for three (a pixel's widening writes a
    /// fourth lane that the next row's first one takes over), four otherwise.
    template <int64_t channels> static constexpr int64_t lanesOf() {
        return channels == 1 || channels == 3 ? channels : 4;
    }

    /// One pixel's samples as doubles at `lane`. A 16-bit pixel of three or four channels takes one
    /// widening that writes four doubles (for three channels the fourth, an unused lane, is 0). Reads the
    /// pixel's own samples only.
    template <int64_t channels> static void widenPixel(const T* s, double* lane) {
        if constexpr (std::is_same_v<T, uint16_t> && channels == 3) {
            uint32_t firstTwo;
            std::memcpy(&firstTwo, s, sizeof firstTwo);
            V::widen(_mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(firstTwo)), s[2], 2), lane);
        } else if constexpr (std::is_same_v<T, uint16_t> && channels == 4) {
            V::widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), lane);
        } else {
            for (int64_t ch = 0; ch < channels; ++ch)
                lane[ch] = static_cast<double>(s[ch]);
        }
    }

    /// The forward and the backward recursion over the work buffer's slots: forward over [start, end),
    /// seeded with the three raw samples before `start`, then backward in place down to `ax`, seeded with
    /// the last three forward values. Every lane is filtered alike and apart from the others.
    static void filterLanes(double* work, int64_t start, int64_t end, int64_t ax, typename V::D cB,
                            typename V::D c1, typename V::D c2, typename V::D c3) {
        // Forward recursion, seeded with the three raw samples before `start`; the last three
        // results stay in registers.
        typename V::D p1[4], p2[4], p3[4];
        for (int v = 0; v < 4; ++v) {
            p3[v] = V::load(work + (start + 0) * kSlot + v * V::W);
            p2[v] = V::load(work + (start + 1) * kSlot + v * V::W);
            p1[v] = V::load(work + (start + 2) * kSlot + v * V::W);
        }
        for (int64_t i = start; i < end; ++i) {
            double* slot = work + (i + 3) * kSlot;
            for (int v = 0; v < 4; ++v) {
                const typename V::D x = V::load(slot + v * V::W);
                const typename V::D w = V::add(
                    V::add(V::add(V::mul(cB, x), V::mul(c1, p1[v])), V::mul(c2, p2[v])), V::mul(c3, p3[v]));
                V::store(slot + v * V::W, w);
                p3[v] = p2[v];
                p2[v] = p1[v];
                p1[v] = w;
            }
        }

        // Backward recursion in place, seeded with the last three forward values (y[i + 1] first).
        for (int v = 0; v < 4; ++v) {
            p1[v] = V::load(work + (end - 3 + 3) * kSlot + v * V::W);
            p2[v] = V::load(work + (end - 2 + 3) * kSlot + v * V::W);
            p3[v] = V::load(work + (end - 1 + 3) * kSlot + v * V::W);
        }
        for (int64_t i = end - 4; i >= ax; --i) {
            double* slot = work + (i + 3) * kSlot;
            for (int v = 0; v < 4; ++v) {
                const typename V::D x = V::load(slot + v * V::W);
                const typename V::D y = V::add(
                    V::add(V::add(V::mul(cB, x), V::mul(c1, p1[v])), V::mul(c2, p2[v])), V::mul(c3, p3[v]));
                V::store(slot + v * V::W, y);
                p3[v] = p2[v];
                p2[v] = p1[v];
                p1[v] = y;
            }
        }
    }

    /// One slot's four vectors as samples (clamped into the depth's range and rounded for integers).
    static void convertSlot(const double* slot, T* converted) {
        for (int v = 0; v < 4; ++v) {
            if constexpr (std::is_same_v<T, float>) {
                V::toFloats(V::load(slot + v * V::W), converted + v * V::W);
            } else {
                constexpr double top = std::is_same_v<T, uint8_t> ? 255.0 : 65535.0;
                alignas(16) int32_t ints[V::W];
                V::toInts(V::min(V::max(V::load(slot + v * V::W), V::set1(0.0)), V::set1(top)), ints);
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
        const uint64_t bytes = static_cast<uint64_t>(slots) * kSlot * sizeof(double);
        const uint64_t stagedBytes = static_cast<uint64_t>(n) * chunk * channels * sizeof(T);
        const FGBBuffers::Lease lease(p.buffers, bytes, stagedBytes);
        double* const work = lease.work();
        T* const staged = static_cast<T*>(lease.staged());

        const typename V::D cB = V::set1(p.B), c1 = V::set1(p.b1), c2 = V::set1(p.b2), c3 = V::set1(p.b3);

        for (int64_t chunk0 = band.x; chunk0 < band.right(); chunk0 += chunk) {
            const int64_t chunkEnd = std::min<int64_t>({chunk0 + chunk, band.right(), inputHeight - rowBase});
            if (chunkEnd <= chunk0)
                break;
            for (int64_t c0 = chunk0; c0 < chunkEnd; c0 += group) {
                const int64_t rows = std::min<int64_t>(group, chunkEnd - c0);

                // Signal of each row, edge samples repeated: slot k holds column k - 3.
                for (int64_t g = 0; g < rows; ++g) {
                    const T* src = reinterpret_cast<const T*>(input.pixelAddress(0, rowBase + c0 + g));
                    double* lane = work + g * lanesPerRow;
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

                filterLanes(work, start, end, ax, cB, c1, c2, c3);

                // Each output row j takes position ax + j of the group's rows, written as adjacent pixels.
                alignas(32) T converted[kSlot];
                for (int64_t j = 0; j < n; ++j) {
                    const double* slot = work + (ax + j + 3) * kSlot;
                    convertSlot(slot, converted);
                    T* dst = staged + (j * chunk + (c0 - chunk0)) * channels;
                    if constexpr (lanesPerRow == 1) {
                        if (rows == group)
                            std::memcpy(dst, converted, sizeof(converted));
                        else
                            std::memcpy(dst, converted, static_cast<size_t>(rows) * sizeof(T));
                    } else {
                        for (int64_t g = 0; g < rows; ++g)
                            for (int64_t ch = 0; ch < channels; ++ch)
                                dst[g * channels + ch] = converted[g * lanesPerRow + ch];
                    }
                }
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

        const uint64_t bytes = static_cast<uint64_t>(slots) * kSlot * sizeof(double);
        const FGBBuffers::Lease lease(p.buffers, bytes, 0);
        double* const work = lease.work();
        const typename V::D cB = V::set1(p.B), c1 = V::set1(p.b1), c2 = V::set1(p.b2), c3 = V::set1(p.b3);
        // One-channel 16-bit lines whose samples lie side by side, read and written a group at a time.
        constexpr bool oneWide = std::is_same_v<T, uint16_t> && channels == 1;
        const bool contiguous = oneWide && p.inputLine == static_cast<int64_t>(sizeof(T));
        const bool contiguousOut = oneWide && p.outputLine == static_cast<int64_t>(sizeof(T));

        for (int64_t l0 = first; l0 < first + count; l0 += group) {
            const int64_t rows = std::min<int64_t>(group, first + count - l0);
            // Slot k holds sample k - 3 of each line, edge samples repeated; every line of the group is
            // read whole before any result is written, so results may go over the lines' own samples.
            const uint8_t* const in = p.input + l0 * p.inputLine;
            for (int64_t i = start - 3; i < end; ++i) {
                const uint8_t* at = in + std::clamp<int64_t>(i, 0, width - 1) * p.inputSample;
                double* slot = work + (i + 3) * kSlot;
                if (contiguous && rows == group) {
                    // A whole group of one-channel lines side by side (a pass down columns): 16 samples in
                    // four widenings.
                    const auto* s = reinterpret_cast<const uint16_t*>(at);
                    for (int64_t k = 0; k < group; k += 4)
                        V::widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k)), slot + k);
                } else {
                    for (int64_t g = 0; g < rows; ++g)
                        widenPixel<channels>(reinterpret_cast<const T*>(at + g * p.inputLine),
                                             slot + g * lanesPerRow);
                }
            }
            filterLanes(work, start, end, ax, cB, c1, c2, c3);
            alignas(32) T converted[kSlot];
            uint8_t* const out = p.output + l0 * p.outputLine;
            for (int64_t j = 0; j < n; ++j) {
                convertSlot(work + (ax + j + 3) * kSlot, converted);
                uint8_t* at = out + j * p.outputSample;
                if (contiguousOut && rows == group) {
                    std::memcpy(at, converted, sizeof converted);
                    continue;
                }
                for (int64_t g = 0; g < rows; ++g) {
                    T* d = reinterpret_cast<T*>(at + g * p.outputLine);
                    for (int64_t ch = 0; ch < channels; ++ch)
                        d[ch] = converted[g * lanesPerRow + ch];
                }
            }
        }
    }
};
