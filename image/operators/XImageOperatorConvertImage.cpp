/*
 * Converts between the 8-bit and 16-bit RGB, BGR, grey and mask layouts, with an optional colour
 * transform. makePlan turns a pair of formats into at most three steps, and convertBand runs each
 * row through them, using row buffers between steps and the destination for the last one. The
 * operator shares one read-only plan among its bands, while convertImageRows makes a plan and
 * converts its rows on the calling thread. Both convert only the area common to the two images.
 */
#include "image/operators/XImageOperatorConvertImage.h"

#include <smmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/operators/XImageBands.h"

namespace image_detail {

// The gate for every conversion here. The steps know 1-byte and 2-byte samples only and treat
// whatever is not 2 bytes wide as 8-bit, so a new format of another depth needs new step code as
// well as a case in this list.
bool isConvertibleFormat(__XPixelFormat format) {
    switch (format) {
    case XPixelFormats::RGB8:
    case XPixelFormats::RGB16:
    case XPixelFormats::BGR8:
    case XPixelFormats::BGR16:
    case XPixelFormats::RGBA8:
    case XPixelFormats::RGBA16:
    case XPixelFormats::BGRA8:
    case XPixelFormats::BGRA16:
    case XPixelFormats::Grey8:
    case XPixelFormats::Grey16:
    case XPixelFormats::Mask8:
    case XPixelFormats::Mask16:
        return true;
    default:
        return false;
    }
}

void widenSamples(const uint8_t* source, uint16_t* destination, uint64_t count) {
    uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        // A byte unpacked with itself is v * 257: 0 stays 0 and 255 becomes 65535.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i + 8), _mm_unpackhi_epi8(v, v));
    }
    for (; i < count; ++i)
        destination[i] = static_cast<uint16_t>(source[i] * 257u);
}

// Keeps the high byte without rounding, so 0x80FF becomes 0x80. This undoes widenSamples exactly,
// since v * 257 is v * 256 + v.
void narrowSamples(const uint16_t* source, uint8_t* destination, uint64_t count) {
    uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // The shift has to come before the pack: _mm_packus_epi16 reads signed words and
        // saturates, so an unshifted 0x8000 would become 0 and 0x1234 would become 255.
        const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)), 8);
        const __m128i b =
            _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 8)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(a, b));
    }
    for (; i < count; ++i)
        destination[i] = static_cast<uint8_t>(source[i] >> 8);
}

namespace {

enum class StepKind { depth, mapping, luma, colour };

/// The conversion plan: made once per run, read by every band.
struct ConversionPlan {
    // Three slots are enough for the longest plans, a layout change (mapping or luma), a depth
    // change and a colour transform. addStep does not check the limit.
    StepKind steps[3]{};
    int count = 0;
    __XPixelFormat input[3]{};  // format each step reads
    __XPixelFormat output[3]{}; // format each step writes
    // For each destination channel the source channel to read, or -1 when the source has no such
    // role.
    int channelMap[4] = {-1, -1, -1, -1};
    int lumaIndex[3] = {0, 0, 0};
};

/// A mask format counts as the grey format of its depth.
__XPixelFormat normalised(__XPixelFormat f) {
    return isMaskPixelFormat(f) ? ((f & 0xFFFF) | 0x70000) : f;
}
bool isOneChannel(__XPixelFormat f) {
    return pixelFormatChannelCount(f) == 1;
}
// Roles are four bits per channel starting at bit 16, so channel 1 sits in bits 20 to 23.
uint32_t roleOf(__XPixelFormat f, uint32_t channel) {
    return (f >> (16 + 4 * channel)) & 0xF;
}

void addStep(ConversionPlan& plan, StepKind kind, __XPixelFormat output) {
    // The first step has no predecessor, so its input is a placeholder that makePlan replaces with
    // the source format at the end.
    plan.input[plan.count] = plan.count == 0 ? 0 : plan.output[plan.count - 1];
    plan.steps[plan.count] = kind;
    plan.output[plan.count] = output;
    ++plan.count;
}

// Chooses the steps and their order. Layout changes happen at the source's depth and the depth
// step follows, so mapping and luma read and write the same sample type. For example, RGB16 to
// BGR8 with a converter gives mapping to BGR16, colour, depth; RGB8 to BGR16 gives mapping to
// BGR8, depth, colour. Equal formats without a converter give no steps at all.
ConversionPlan makePlan(__XPixelFormat s, __XPixelFormat d, bool withConverter) {
    ConversionPlan plan;
    const __XPixelFormat sn = normalised(s), dn = normalised(d);
    // Takes the destination's layout with the source's low byte, which carries the sample depth.
    const __XPixelFormat dAtSourceDepth = (dn & ~0xFFu) | (s & 0xFF);
    // A colour transform needs a colour layout: between grey and mask images there is nothing to transform.
    const bool colour = withConverter && !(isOneChannel(sn) && isOneChannel(dn));
    bool colourPlaced = false;
    __XPixelFormat current = sn;
    auto colourStep = [&] {
        // Reads `current` when called, so the transform works in whatever format the row has at
        // that point and leaves that format unchanged.
        addStep(plan, StepKind::colour, current);
        colourPlaced = true;
    };
    if (!isOneChannel(sn) && isOneChannel(dn)) {
        // The transform has to run before luma, because a grey row no longer has the channels it
        // works on.
        if (colour)
            colourStep();
        addStep(plan, StepKind::luma, dAtSourceDepth);
        current = dAtSourceDepth;
    } else if ((s >> 16) != (d >> 16) && !(isOneChannel(sn) && isOneChannel(dn))) {
        // Grey and mask differ in role only; their samples carry over as they are.
        addStep(plan, StepKind::mapping, dAtSourceDepth);
        current = dAtSourceDepth;
    }
    // When the depth shrinks, the transform runs first on the 16-bit samples; when it grows or
    // stays, the transform comes last. Either way it works at the greater of the two depths.
    if (colour && !colourPlaced && pixelFormatBytesPerChannel(s) > pixelFormatBytesPerChannel(d))
        colourStep();
    if (pixelFormatBytesPerChannel(s) != pixelFormatBytesPerChannel(d)) {
        addStep(plan, StepKind::depth, dn);
        current = dn;
    }
    if (colour && !colourPlaced)
        colourStep();
    plan.input[0] = sn;

    const uint32_t sc = pixelFormatChannelCount(s), dc = pixelFormatChannelCount(d);
    for (uint32_t j = 0; j < dc; ++j)
        for (uint32_t k = 0; k < sc; ++k)
            if (roleOf(s, k) & roleOf(d, j)) {
                plan.channelMap[j] = static_cast<int>(k);
                break;
            }
    for (uint32_t k = 0; k < sc; ++k) {
        const uint32_t role = roleOf(sn, k);
        if (role == XPixelRoleRed)
            plan.lumaIndex[0] = static_cast<int>(k);
        if (role == XPixelRoleGreen)
            plan.lumaIndex[1] = static_cast<int>(k);
        if (role == XPixelRoleBlue)
            plan.lumaIndex[2] = static_cast<int>(k);
    }
    return plan;
}

template <typename T>
void mapChannels(const T* in, T* out, uint64_t width, uint32_t sc, uint32_t dc, const int* map) {
    constexpr T kMax = static_cast<T>(~T(0));
    for (uint64_t x = 0; x < width; ++x, in += sc, out += dc)
        for (uint32_t j = 0; j < dc; ++j)
            out[j] = map[j] >= 0 ? in[map[j]] : kMax;
}

template <typename T> void luma(const T* in, T* out, uint64_t width, uint32_t sc, const int* idx) {
    for (uint64_t x = 0; x < width; ++x, in += sc) {
        // The weights add up to 32768, which is 1 << 15, so equal channels keep their value: 255
        // in all three gives 255. Adding 16384 rounds to nearest. The largest 16-bit sum, 65535 *
        // 32768 + 16384 = 2147467264, still fits in uint32_t.
        const uint32_t y = (9798u * in[idx[0]] + 19235u * in[idx[1]] + 3735u * in[idx[2]] + 16384u) >> 15;
        out[x] = static_cast<T>(y);
    }
}

struct AlignedFree {
    // The buffers come from std::aligned_alloc, which has to be paired with std::free and not with
    // delete.
    void operator()(uint8_t* p) const { std::free(p); }
};
using RowBuffer = std::unique_ptr<uint8_t, AlignedFree>;

/// One band of a conversion by the plan, on the calling thread; false when its row buffers cannot be had.
bool convertBand(const ConversionPlan& plan, const XImageInfo& src, const XImageInfo& dst,
                 const XColorSpaceConverter& conv, const __XRectI& band) {
    const __XPixelFormat s = src.pixelFormat(), d = dst.pixelFormat();
    const uint32_t sc = pixelFormatChannelCount(s), dc = pixelFormatChannelCount(d);
    const uint64_t width = static_cast<uint64_t>(band.width);
    // No steps means that both images have the same bytes per pixel, also for grey to mask of one
    // depth, so rows are copied as they are. memmove allows the two rows to overlap.
    if (plan.count == 0) {
        const size_t bytes = static_cast<size_t>(width) * src.bytesPerPixel();
        for (int64_t y = band.y; y < band.bottom(); ++y)
            std::memmove(dst.pixelAddress(band.x, y), src.pixelAddress(band.x, y), bytes);
        return true;
    }
    RowBuffer buffers[2];
    for (int i = 0; i + 1 < plan.count; ++i) {
        const uint64_t bpp = pixelFormatBytesPerPixel(plan.output[i]);
        // Leaves at least 32 bytes from the start of the last pixel and rounds up to a multiple of
        // 32, as the aligned allocation expects: 10 pixels of 3 bytes give 64. The width must be
        // at least 1, because width - 1 is unsigned; both callers return early on an empty area.
        const uint64_t bytes = (bpp * (width - 1) + std::max<uint64_t>(bpp, 32) + 31) / 32 * 32;
        buffers[i].reset(static_cast<uint8_t*>(std::aligned_alloc(32, bytes)));
        if (!buffers[i])
            return false; // never let a step write a partial row into the destination
    }
    for (int64_t y = band.y; y < band.bottom(); ++y) {
        const uint8_t* in = src.pixelAddress(band.x, y);
        for (int i = 0; i < plan.count; ++i) {
            // Only the last step writes to the destination; earlier ones write to the buffer of
            // their index, which is reused for the next row.
            uint8_t* out = i + 1 < plan.count ? buffers[i].get() : dst.pixelAddress(band.x, y);
            const __XPixelFormat from = plan.input[i], to = plan.output[i];
            // The sample size of the step's input. It picks the direction of a depth step and the
            // sample type of mapping and luma.
            const bool wide = pixelFormatBytesPerChannel(from) == 2;
            switch (plan.steps[i]) {
            case StepKind::depth: {
                const uint64_t samples = width * pixelFormatChannelCount(to);
                if (wide)
                    narrowSamples(reinterpret_cast<const uint16_t*>(in), out, samples);
                else
                    widenSamples(in, reinterpret_cast<uint16_t*>(out), samples);
                break;
            }
            // Using the source's channel count is right here and for luma: only a colour step can
            // come before them, and it keeps the layout.
            case StepKind::mapping:
                if (wide)
                    mapChannels(reinterpret_cast<const uint16_t*>(in), reinterpret_cast<uint16_t*>(out),
                                width, sc, dc, plan.channelMap);
                else
                    mapChannels(in, out, width, sc, dc, plan.channelMap);
                break;
            case StepKind::luma:
                if (wide)
                    luma(reinterpret_cast<const uint16_t*>(in), reinterpret_cast<uint16_t*>(out), width, sc,
                         plan.lumaIndex);
                else
                    luma(in, out, width, sc, plan.lumaIndex);
                break;
            case StepKind::colour:
                conv.convertRow(from, in, out, static_cast<uint32_t>(width));
                break;
            }
            in = out;
        }
    }
    return true;
}

} // namespace
} // namespace image_detail

using namespace image_detail;

XImageOperatorConvertImage::XImageOperatorConvertImage() : XImageOperator("imgopt_cvt_pf", 1, 1) {}

// Replaces the base check, so that formats are tested and images of different sizes are accepted;
// _runOperator then converts their common top-left area.
bool XImageOperatorConvertImage::isValid() {
    if (_sources.empty() || _destinations.empty() || _sources[0].isEmpty() || _destinations[0].isEmpty())
        return false;
    return isConvertibleFormat(_sources[0].pixelFormat()) &&
           isConvertibleFormat(_destinations[0].pixelFormat());
}

bool XImageOperatorConvertImage::_runOperator() {
    const XImageInfo& src = _sources[0];
    const XImageInfo& dst = _destinations[0];
    const __XRectI area{0, 0, std::min(src.width(), dst.width()), std::min(src.height(), dst.height())};
    if (area.isEmpty())
        return true;
    const __XPixelFormat s = src.pixelFormat(), d = dst.pixelFormat();
    const ConversionPlan plan = makePlan(s, d, !converter.isEmpty());
    return runBandsOver(_name, area, true, 1, [&](uint64_t, const __XRectI& band) {
        return convertBand(plan, src, dst, converter, band);
    });
}

bool XImageInfo::convertTo(const XImageInfo& destination) const {
    return convertWithConverter(destination, XColorSpaceConverter());
}

bool XImageInfo::convertWithConverter(const XImageInfo& destination,
                                      const XColorSpaceConverter& converter) const {
    if (isEmpty() || destination.isEmpty())
        return refuse("image conversion", "no source or no destination");
    XImageOperatorConvertImage op;
    op.sources()[0] = *this;
    op.destinations()[0] = destination;
    op.converter = converter;
    return op.run();
}

bool convertImage(const XImageInfo& source, const XColorSpace& sourceSpace, const XImageInfo& destination,
                  const XColorSpace& destinationSpace) {
    if (source.isEmpty() || destination.isEmpty())
        return refuse("image conversion", "no source or no destination");
    return source.convertWithConverter(destination,
                                       XColorSpaceConverter::get(sourceSpace, destinationSpace, false));
}

bool convertImageRows(const XImageInfo& source, const XImageInfo& destination,
                      const XColorSpaceConverter& converter, int64_t first, int64_t end) {
    if (source.isEmpty() || destination.isEmpty() || !isConvertibleFormat(source.pixelFormat()) ||
        !isConvertibleFormat(destination.pixelFormat()))
        return refuse("image conversion", "no source or no destination, or a format it does not take");
    const int64_t width = std::min(source.width(), destination.width());
    const int64_t height = std::min(source.height(), destination.height());
    // The order matters: `end` is clamped against the already clamped `first`, so the bounds stay
    // ordered. With 100 rows, 90 to 150 becomes 90 to 100, and 50 to 20 becomes 50 to 50, which
    // succeeds without converting anything.
    first = std::clamp<int64_t>(first, 0, height);
    end = std::clamp<int64_t>(end, first, height);
    if (width <= 0 || end == first)
        return true;
    const __XPixelFormat s = source.pixelFormat(), d = destination.pixelFormat();
    const __XRectI band{0, first, width, end - first};
    return convertBand(makePlan(s, d, !converter.isEmpty()), source, destination, converter, band);
}
