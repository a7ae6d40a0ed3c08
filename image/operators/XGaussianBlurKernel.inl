// The pass of the fast Gaussian blur, written once against a vector traits
// type V (V::D holds V::W doubles; one slot of the work buffer is four V::D)
// and included by the SSE4.1 and the AVX2 unit, each inside its own anonymous
// namespace and, for AVX2, under that instruction-set target. Only
// intrinsics and code inlined from the includer's headers may be used here.

template <class V, class T> struct FGBPass {
    static constexpr int64_t kSlot = 4 * V::W; // doubles per work-buffer slot

    static void run(uint64_t, const XImageInfo& output, const __XRectI& band, const FGB_PASS_PARAMS& p) {
        const XImageInfo& input = p.input;
        const int64_t width = input.width(), inputHeight = input.height();
        const int64_t channels = static_cast<int64_t>(input.channelCount());
        const int64_t outChannels = static_cast<int64_t>(output.channelCount());
        const int64_t n = output.height();
        const int64_t margin = p.margin;
        const int64_t ax = p.rect.x;
        const int64_t rowBase = std::max<int64_t>(0, p.rect.y - margin);
        const int64_t start = std::max<int64_t>(0, ax - margin);
        const int64_t end = ax + n + margin + 3;
        const int64_t lanesPerRow = channels == 1 ? 1 : 4;
        const int64_t group = kSlot / lanesPerRow;
        const int64_t slots = std::max<int64_t>(width + margin + 6, end + 3);

        const uint64_t bytes = static_cast<uint64_t>(slots) * kSlot * sizeof(double);
        std::unique_ptr<double, void (*)(void*)> buffer(static_cast<double*>(std::aligned_alloc(32, bytes)), std::free);
        if (!buffer) throw std::bad_alloc();
        std::memset(buffer.get(), 0, bytes);
        double* const work = buffer.get();

        const typename V::D cB = V::set1(p.B), c1 = V::set1(p.b1), c2 = V::set1(p.b2), c3 = V::set1(p.b3);

        for (int64_t c0 = band.x; c0 < band.right(); c0 += group) {
            int64_t rows = std::min<int64_t>(group, band.right() - c0);
            rows = std::min<int64_t>(rows, inputHeight - (rowBase + c0));
            if (rows <= 0) break;

            // Signal of each row, edge samples repeated: slot k holds column k - 3.
            for (int64_t g = 0; g < rows; ++g) {
                const T* src = reinterpret_cast<const T*>(input.pixelAddress(0, rowBase + c0 + g));
                double* lane = work + g * lanesPerRow;
                for (int64_t i = start - 3; i < end; ++i) {
                    const T* px = src + std::clamp<int64_t>(i, 0, width - 1) * channels;
                    double* slot = lane + (i + 3) * kSlot;
                    for (int64_t ch = 0; ch < channels; ++ch) slot[ch] = static_cast<double>(px[ch]);
                }
            }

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
                    const typename V::D w = V::add(V::add(V::add(V::mul(cB, x), V::mul(c1, p1[v])), V::mul(c2, p2[v])),
                                                   V::mul(c3, p3[v]));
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
                    const typename V::D y = V::add(V::add(V::add(V::mul(cB, x), V::mul(c1, p1[v])), V::mul(c2, p2[v])),
                                                   V::mul(c3, p3[v]));
                    V::store(slot + v * V::W, y);
                    p3[v] = p2[v];
                    p2[v] = p1[v];
                    p1[v] = y;
                }
            }

            // Each output row j takes position ax + j of the group's rows, written as adjacent pixels.
            alignas(32) T converted[kSlot];
            for (int64_t j = 0; j < n; ++j) {
                const double* slot = work + (ax + j + 3) * kSlot;
                for (int v = 0; v < 4; ++v) {
                    if constexpr (std::is_same_v<T, float>) {
                        V::toFloats(V::load(slot + v * V::W), converted + v * V::W);
                    } else {
                        constexpr double top = std::is_same_v<T, uint8_t> ? 255.0 : 65535.0;
                        alignas(16) int32_t ints[V::W];
                        V::toInts(V::min(V::max(V::load(slot + v * V::W), V::set1(0.0)), V::set1(top)), ints);
                        for (int k = 0; k < V::W; ++k) converted[v * V::W + k] = static_cast<T>(ints[k]);
                    }
                }
                T* dst = reinterpret_cast<T*>(output.pixelAddress(c0, j));
                if (lanesPerRow == 1) {
                    std::memcpy(dst, converted, static_cast<size_t>(rows) * sizeof(T));
                } else {
                    for (int64_t g = 0; g < rows; ++g)
                        for (int64_t ch = 0; ch < outChannels; ++ch) dst[g * outChannels + ch] = converted[g * 4 + ch];
                }
            }
        }
    }
};
