/*
 * Draws an image, meaning a bitmap behind a chain of effects, into a target bitmap or a Cairo
 * context. The chain is first flattened into a plan: one source bitmap, a list of pixel stages, a
 * crop and a single matrix. Stages run on source pixels, before any scaling, and leave
 * premultiplied BGRA rows. Axis-aligned direct draws are then sampled by pixman band by band,
 * while other draws evaluate the needed source part into one buffer that Cairo places. Scratch
 * rows belong to the thread, so a band's result must be used before that thread evaluates another
 * one.
 */
#include "windowsystem/draw/detail/ImageDraw.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/operators/XImageBands.h"
#include "windowsystem/draw/ColorContext.h"
#include "windowsystem/draw/detail/ColorTransforms.h"
#include "windowsystem/draw/detail/EffectBody.h"

namespace draw::detail {

namespace {

/// One pixel step of an image's effect chain.
struct Stage {
    enum class Kind { colorManagement, kernel } kind = Kind::kernel;
    // colour management
    const ColorTransform* transform8 = nullptr;
    // Both depths are kept because the format that reaches this stage depends on the source and on
    // earlier stages; evaluate picks one per run. A null transform makes the stage a no-op.
    const ColorTransform* transform16 = nullptr;
    // registered kernel
    const PixelKernel* kernel = nullptr;
    // Held by the stage itself. input() hands out pointers into these vectors, so its result is
    // valid only while the stage stays in place and unchanged.
    std::vector<uint8_t> constants;
    std::vector<const ResourceTexture*> textures;
    KernelInput input() const {
        return {constants.data(), static_cast<uint32_t>(constants.size()), textures.data(),
                static_cast<uint32_t>(textures.size())};
    }
};

/// An image resolved for drawing: a source bitmap, pixel stages, and where its pixels land.
struct Plan {
    // Not owned: the effect chain that leads to this bitmap has to stay alive and unchanged until
    // the draw is done.
    Bitmap* source = nullptr;
    std::vector<Stage> stages;
    /// Source pixels that may be drawn.
    RectI crop;
    /// Source pixels to device pixels (scale effect included).
    Matrix3x2F toDevice;
    InterpolationMode filter = InterpolationMode::linear;
    bool copy = false;
    float opacity = 1.0f;
};

/// Per-worker scratch rows; reused from band to band.
struct Scratch {
    // The stages read from one buffer and write to the other, swapping roles after each step.
    std::vector<uint8_t> a, b;
};
thread_local Scratch tScratch;

// Bytes per pixel; each format has four channels.
uint32_t formatBytes(KernelFormat f) {
    return f == KernelFormat::rgbaFloat ? 16 : f == KernelFormat::rgba16 ? 8 : 4;
}

/// Rows in one kernel format, tightly packed.
struct Rows {
    uint8_t* data;
    int64_t stride;
    KernelFormat format;
};

// Picks the conversion from the pair of formats; the last branch copies bytes and so is meant for
// equal formats. Input and output must not overlap.
void convertRows(const Rows& in, const Rows& out, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = in.data + in.stride * y;
        uint8_t* d = out.data + out.stride * y;
        if (in.format == KernelFormat::rgba16 && out.format == KernelFormat::rgbaFloat) {
            const auto* p = reinterpret_cast<const uint16_t*>(s);
            auto* q = reinterpret_cast<float*>(d);
            for (int32_t i = 0; i < width * 4; ++i)
                q[i] = p[i] * (1.0f / 65535.0f);
        } else if (in.format == KernelFormat::rgbaFloat && out.format == KernelFormat::rgba16) {
            const auto* p = reinterpret_cast<const float*>(s);
            auto* q = reinterpret_cast<uint16_t*>(d);
            // The clamp keeps the cast in range, and adding one half rounds to nearest: 0.5
            // becomes 32768, while 1.7 becomes 65535.
            for (int32_t i = 0; i < width * 4; ++i)
                q[i] = static_cast<uint16_t>(std::clamp(p[i], 0.0f, 1.0f) * 65535.0f + 0.5f);
        } else if (in.format == KernelFormat::bgra8 && out.format == KernelFormat::rgbaFloat) {
            auto* q = reinterpret_cast<float*>(d);
            for (int32_t i = 0; i < width; ++i) {
                q[4 * i + 0] = s[4 * i + 2] * (1.0f / 255.0f);
                q[4 * i + 1] = s[4 * i + 1] * (1.0f / 255.0f);
                q[4 * i + 2] = s[4 * i + 0] * (1.0f / 255.0f);
                q[4 * i + 3] = s[4 * i + 3] * (1.0f / 255.0f);
            }
        } else if (in.format == KernelFormat::rgbaFloat && out.format == KernelFormat::bgra8) {
            const auto* p = reinterpret_cast<const float*>(s);
            for (int32_t i = 0; i < width; ++i) {
                // BGRA and RGBA differ by swapping red and blue, so the same index table serves
                // both directions.
                const int order[4] = {2, 1, 0, 3};
                for (int c = 0; c < 4; ++c)
                    d[4 * i + c] =
                        static_cast<uint8_t>(std::clamp(p[4 * i + order[c]], 0.0f, 1.0f) * 255.0f + 0.5f);
            }
        } else if (in.format == KernelFormat::rgba16 && out.format == KernelFormat::bgra8) {
            const auto* p = reinterpret_cast<const uint16_t*>(s);
            for (int32_t i = 0; i < width; ++i) {
                const int order[4] = {2, 1, 0, 3};
                for (int c = 0; c < 4; ++c)
                    d[4 * i + c] = static_cast<uint8_t>((p[4 * i + order[c]] * 255u + 32767u) / 65535u);
            }
        } else if (in.format == KernelFormat::bgra8 && out.format == KernelFormat::rgba16) {
            auto* q = reinterpret_cast<uint16_t*>(d);
            for (int32_t i = 0; i < width; ++i) {
                const int order[4] = {2, 1, 0, 3};
                for (int c = 0; c < 4; ++c)
                    q[4 * i + c] = static_cast<uint16_t>(s[4 * i + order[c]] * 257u);
            }
        } else {
            std::memcpy(d, s, static_cast<size_t>(width) * formatBytes(in.format));
        }
    }
}

/// Divides the colours of pixels that are not opaque by their alpha, in place; false when all are opaque.
bool unpremultiplyRow(uint8_t* p, int32_t width) {
    bool any = false;
    for (int32_t i = 0; i < width; ++i, p += 4) {
        const uint32_t a = p[3];
        if (a == 255)
            continue;
        any = true;
        for (int c = 0; c < 3; ++c)
            p[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (p[c] * 255u + a / 2) / a));
    }
    return any;
}

// The same steps as for eight bits, with 65535 as full alpha; the row is reinterpreted, so it has
// to be aligned for 16-bit values.
bool unpremultiplyRow16(uint8_t* bytes, int32_t width) {
    auto* p = reinterpret_cast<uint16_t*>(bytes);
    bool any = false;
    for (int32_t i = 0; i < width; ++i, p += 4) {
        const uint32_t a = p[3];
        if (a == 65535)
            continue;
        any = true;
        for (int c = 0; c < 3; ++c)
            p[c] =
                a == 0 ? 0 : static_cast<uint16_t>(std::min<uint64_t>(65535, (p[c] * 65535ull + a / 2) / a));
    }
    return any;
}

// The way back from unpremultiplyRow: 128 at alpha 128 gives (128 * 128 + 127) / 255 = 64. Alpha
// is read from the row itself, so it must hold the final alpha before this runs.
void premultiplyRow(uint8_t* p, int32_t width) {
    for (int32_t i = 0; i < width; ++i, p += 4) {
        const uint32_t a = p[3];
        if (a != 255)
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
    }
}

void premultiplyRow16(uint8_t* bytes, int32_t width) {
    auto* p = reinterpret_cast<uint16_t*>(bytes);
    for (int32_t i = 0; i < width; ++i, p += 4) {
        const uint32_t a = p[3];
        if (a != 65535)
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint16_t>((p[c] * static_cast<uint64_t>(a) + 32767) / 65535);
    }
}

/// Source rows of a bitmap in the kernel format closest to the bitmap's own.
KernelFormat loadFormat(PixelFormat f) {
    switch (f) {
    case PixelFormat::rgba16:
        return KernelFormat::rgba16;
    case PixelFormat::rgbaFloat:
        return KernelFormat::rgbaFloat;
    // Formats of eight bits per channel share one kernel format; loadRows reorders or expands them
    // to match.
    default:
        return KernelFormat::bgra8;
    }
}

// Copies rectangle r, which has to lie inside the bitmap, into rows of the format loadFormat
// names. Where the alpha mode says to ignore alpha, full alpha is written, so later stages never
// see the stored values.
void loadRows(const Bitmap& b, const RectI& r, const Rows& out) {
    const int64_t bpp = bytesPerPixel(b.pixelFormat());
    const bool opaque = b.alphaMode() == AlphaMode::ignore;
    const int32_t w = r.width();
    for (int32_t y = 0; y < r.height(); ++y) {
        const uint8_t* s = b.pixels() + b.stride() * (r.top + y) + bpp * r.left;
        uint8_t* d = out.data + out.stride * y;
        switch (b.pixelFormat()) {
        case PixelFormat::bgra8:
            std::memcpy(d, s, static_cast<size_t>(w) * 4);
            if (opaque)
                for (int32_t i = 0; i < w; ++i)
                    d[4 * i + 3] = 255;
            break;
        case PixelFormat::rgba8:
            for (int32_t i = 0; i < w; ++i) {
                d[4 * i + 0] = s[4 * i + 2];
                d[4 * i + 1] = s[4 * i + 1];
                d[4 * i + 2] = s[4 * i + 0];
                d[4 * i + 3] = opaque ? 255 : s[4 * i + 3];
            }
            break;
        case PixelFormat::a8:
            for (int32_t i = 0; i < w; ++i) {
                // A coverage-only pixel becomes black with that coverage as alpha, which is
                // already a valid premultiplied colour.
                d[4 * i + 0] = d[4 * i + 1] = d[4 * i + 2] = 0;
                d[4 * i + 3] = s[i];
            }
            break;
        case PixelFormat::rgba16: {
            std::memcpy(d, s, static_cast<size_t>(w) * 8);
            if (opaque)
                for (int32_t i = 0; i < w; ++i)
                    reinterpret_cast<uint16_t*>(d)[4 * i + 3] = 65535;
            break;
        }
        case PixelFormat::rgbaFloat:
            std::memcpy(d, s, static_cast<size_t>(w) * 16);
            if (opaque)
                for (int32_t i = 0; i < w; ++i)
                    reinterpret_cast<float*>(d)[4 * i + 3] = 1.0f;
            break;
        // Writes nothing for other formats; buildPlan treats an unknown format as nothing to draw.
        default:
            break;
        }
    }
}

/// The result of one band: premultiplied BGRA rows (possibly the source bitmap's own memory).
struct BandPixels {
    const uint8_t* data = nullptr;
    int64_t stride = 0;
    bool opaque = false;
};

// Only ever grows the buffer, so a vector reused between bands may be larger than asked for.
// Running out of memory becomes a false result instead of an exception leaving the band callback.
bool ensureSize(std::vector<uint8_t>& v, size_t bytes) {
    try {
        if (v.size() < bytes)
            v.resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

/// Runs the pixel stages over source rectangle r.
bool evaluate(const Plan& plan, const RectI& r, Scratch& scratch, BandPixels& out) {
    const Bitmap& src = *plan.source;
    const int32_t w = r.width(), h = r.height();
    // With no stages and a matching format the bitmap's own rows are handed out without a copy.
    // Its stored alpha may be meaningless here, so the opaque flag travels along for the
    // compositor.
    if (plan.stages.empty() && src.pixelFormat() == PixelFormat::bgra8) {
        out.data = src.pixels() + src.stride() * r.top + 4 * static_cast<int64_t>(r.left);
        out.stride = src.stride();
        out.opaque = src.alphaMode() == AlphaMode::ignore;
        return true;
    }
    // Sized for the widest format, 16 bytes per pixel, so that each buffer can take the output of
    // any stage. A 256 x 64 band needs 262144 bytes in each.
    const size_t maxBytes = static_cast<size_t>(w) * h * 16;
    if (!ensureSize(scratch.a, maxBytes) || !ensureSize(scratch.b, maxBytes))
        return false;
    Rows cur{scratch.a.data(), 0, loadFormat(src.pixelFormat())};
    cur.stride = static_cast<int64_t>(w) * formatBytes(cur.format);
    loadRows(src, r, cur);
    // Only the data pointer of this one is used later; its stride and format are worked out anew
    // for each step.
    Rows other{scratch.b.data(), 0, cur.format};
    // Converts into the spare buffer and swaps the two, so cur names the valid pixels afterwards.
    // Nothing moves when the format already fits.
    auto convertTo = [&](KernelFormat f) {
        if (cur.format == f)
            return;
        Rows next{other.data, static_cast<int64_t>(w) * formatBytes(f), f};
        convertRows(cur, next, w, h);
        other.data = cur.data;
        cur = next;
    };
    for (const Stage& stage : plan.stages) {
        if (stage.kind == Stage::Kind::colorManagement) {
            // Colour transforms exist for 8 and 16 bits only, so float rows are narrowed first,
            // which clamps them to 0..1.
            if (cur.format == KernelFormat::rgbaFloat)
                convertTo(KernelFormat::rgba16);
            const ColorTransform* t =
                cur.format == KernelFormat::bgra8 ? stage.transform8 : stage.transform16;
            if (!t)
                continue;
            Rows next{other.data, cur.stride, cur.format};
            // The transforms take straight colours: pixels that are not opaque are divided by their alpha
            // before and multiplied again after (opaque rows, the usual case, go straight through).
            const bool eight = cur.format == KernelFormat::bgra8;
            for (int32_t y = 0; y < h; ++y) {
                // Dividing in place is allowed because these rows are scratch: with at least one
                // stage, loadRows has always copied the source.
                uint8_t* rowIn = cur.data + cur.stride * y;
                const bool translucent = eight ? unpremultiplyRow(rowIn, w) : unpremultiplyRow16(rowIn, w);
                t->apply(rowIn, next.data + next.stride * y, static_cast<uint32_t>(w));
                // The multiplication uses the alpha found in the transformed row, so the transform
                // has to carry alpha through. The flag is per row, which spares rows that are
                // opaque throughout.
                if (translucent) {
                    if (eight)
                        premultiplyRow(next.data + next.stride * y, w);
                    else
                        premultiplyRow16(next.data + next.stride * y, w);
                }
            }
            other.data = cur.data;
            cur = next;
            continue;
        }
        const KernelInput input = stage.input();
        // The kernel is first asked for the current format to avoid a conversion. If it has no
        // function for that, the rows are widened to float and it is asked once more; a second
        // refusal fails the band.
        KernelStep step = stage.kernel->select(input, cur.format);
        if (step.identity)
            continue;
        if (!step.function) {
            convertTo(KernelFormat::rgbaFloat);
            step = stage.kernel->select(input, cur.format);
            if (step.identity)
                continue;
            if (!step.function)
                return false;
        }
        // A kernel may write another format than it reads, so the stride follows its output
        // format.
        Rows next{other.data, static_cast<int64_t>(w) * formatBytes(step.out), step.out};
        // The position passed along is in source pixels, not relative to the band, so a kernel
        // that depends on position gives the same result however the area is split.
        for (int32_t y = 0; y < h; ++y)
            step.function(input, {cur.data + cur.stride * y, next.data + next.stride * y,
                                  static_cast<uint32_t>(w), r.left, r.top + y});
        other.data = cur.data;
        cur = next;
    }
    convertTo(KernelFormat::bgra8);
    // These pointers lead into the scratch buffers and hold only until the next evaluation with
    // the same scratch.
    out.data = cur.data;
    out.stride = cur.stride;
    // loadRows has already written full alpha where it was to be ignored, so the alpha in these
    // rows can be used as it is.
    out.opaque = false;
    return true;
}

/// Source pixels a filter reads around the mapped area.
double filterMargin(InterpolationMode mode, const Matrix3x2F& toDevice) {
    // The smaller of the two axis scales decides, as the stronger reduction reads more source
    // pixels. At a scale of 0.25 the default case gives 3 * 4 + 2 = 14 pixels; without reduction
    // it gives 5. A scale of zero is kept out of the division.
    const double s = std::min(std::hypot(toDevice.m11, toDevice.m12), std::hypot(toDevice.m21, toDevice.m22));
    const double shrink = s > 0 && s < 1 ? 1.0 / s : 1.0;
    switch (mode) {
    case InterpolationMode::nearestNeighbor:
        return 1;
    // A fixed margin is enough even when shrinking, because setFilter uses plain bilinear sampling
    // for this mode at every scale.
    case InterpolationMode::linear:
        return 2;
    default:
        return 3 * shrink + 2;
    }
}

// Compared exactly: only when pixels fall precisely on pixels can sampling be skipped and the rows
// be composited as they are.
bool isIntegerTranslation(const Matrix3x2F& m) {
    return m.m11 == 1 && m.m22 == 1 && m.m12 == 0 && m.m21 == 0 && m.dx == std::floor(m.dx) &&
           m.dy == std::floor(m.dy);
}

/// pixman sampling of a source for a mode and a device-to-source transform.
void setFilter(pixman_image_t* image, InterpolationMode mode, const Matrix3x2F& deviceToSource) {
    if (mode == InterpolationMode::nearestNeighbor) {
        pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
        return;
    }
    // Source pixels per device pixel along each axis.
    const double sx = std::hypot(deviceToSource.m11, deviceToSource.m12);
    const double sy = std::hypot(deviceToSource.m21, deviceToSource.m22);
    // The small tolerance keeps rounding in an inverted matrix from turning a draw at natural size
    // into a reduction.
    const bool shrinking = sx > 1.001 || sy > 1.001;
    // Linear mode stays bilinear at every scale. The other modes that are not cubic need the
    // costlier convolution only when shrinking, where bilinear would skip source pixels.
    if (mode == InterpolationMode::linear ||
        (!shrinking && mode != InterpolationMode::cubic && mode != InterpolationMode::highQualityCubic)) {
        pixman_image_set_filter(image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        return;
    }
    const pixman_kernel_t reconstruct =
        (mode == InterpolationMode::cubic || mode == InterpolationMode::highQualityCubic)
            ? PIXMAN_KERNEL_CUBIC
            : PIXMAN_KERNEL_LINEAR;
    // When shrinking, the box averages the source pixels under one device pixel; otherwise a
    // single point is sampled.
    const pixman_kernel_t sample = shrinking ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE;
    int n = 0;
    // Scales below 1 are raised to 1, so enlarging does not narrow the filter under one source
    // pixel. The last two arguments are subsample bits: 4 gives 16 phases per axis.
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(std::max(1.0, sx)), pixman_double_to_fixed(std::max(1.0, sy)), reconstruct,
        reconstruct, sample, sample, 4, 4);
    if (params) {
        pixman_image_set_filter(image, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
        // pixman keeps its own copy of the parameters, so this array is freed here. If it could
        // not be made, bilinear sampling takes its place.
        free(params);
    } else {
        pixman_image_set_filter(image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
}

// Takes a matrix from destination to source, the direction pixman expects. pixman multiplies
// column vectors, so m21 and m12 change places compared with the row-vector layout. Entries become
// 16.16 fixed point, which limits them to below 32768 in size.
void setTransform(pixman_image_t* image, const Matrix3x2F& m) {
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(m.m11);
    t.matrix[0][1] = pixman_double_to_fixed(m.m21);
    t.matrix[0][2] = pixman_double_to_fixed(m.dx);
    t.matrix[1][0] = pixman_double_to_fixed(m.m12);
    t.matrix[1][1] = pixman_double_to_fixed(m.m22);
    t.matrix[1][2] = pixman_double_to_fixed(m.dy);
    pixman_image_set_transform(image, &t);
}

// Halves go up, also for negative values: 2.5 becomes 3 and -2.5 becomes -2. Two images that share
// an edge therefore round it to the same pixel, leaving neither gap nor overlap.
RectI roundRect(const RectF& r) {
    return {static_cast<int32_t>(std::floor(r.left + 0.5f)), static_cast<int32_t>(std::floor(r.top + 0.5f)),
            static_cast<int32_t>(std::floor(r.right + 0.5f)),
            static_cast<int32_t>(std::floor(r.bottom + 0.5f))};
}

// Grows by the margin and then to whole pixels: 10.2 to 20.7 with margin 2 becomes 8 to 23.
RectI outwardRect(const RectF& r, double margin) {
    return {static_cast<int32_t>(std::floor(r.left - margin)),
            static_cast<int32_t>(std::floor(r.top - margin)),
            static_cast<int32_t>(std::ceil(r.right + margin)),
            static_cast<int32_t>(std::ceil(r.bottom + margin))};
}

/// Composites band pixels (source rectangle `src`) onto target rows [y0, y0 + rows) inside `area`.
void compositeBand(const Plan& plan, const BandPixels& px, const RectI& src, Bitmap& target,
                   const RectI& area, const Matrix3x2F& deviceToImage) {
    const int32_t y0 = area.top;
    // The x8 format makes pixman disregard the alpha byte of an opaque source. The const_cast only
    // satisfies the signature, as the image is used as a source and is not written.
    pixman_image_t* source = pixman_image_create_bits_no_clear(
        px.opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, src.width(), src.height(),
        reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(px.data)), static_cast<int>(px.stride));
    // The destination image begins at row y0 but spans the full target width. That is why the
    // composite call uses row 0 together with column area.left.
    pixman_image_t* dest = pixman_image_create_bits_no_clear(
        PIXMAN_a8r8g8b8, static_cast<int>(target.pixelSize().width), area.height(),
        reinterpret_cast<uint32_t*>(target.mutablePixels() + target.stride() * y0),
        static_cast<int>(target.stride()));
    pixman_image_t* mask = nullptr;
    // Opacity is applied as a uniform mask; at full opacity the mask is left out.
    if (plan.opacity < 1.0f) {
        const pixman_color_t c{0, 0, 0,
                               static_cast<uint16_t>(std::clamp(plan.opacity, 0.0f, 1.0f) * 65535.0f)};
        mask = pixman_image_create_solid_fill(&c);
    }
    // Band rows to source-buffer pixels.
    const Matrix3x2F m = Matrix3x2F::translation(0, static_cast<float>(y0)) * deviceToImage *
                         Matrix3x2F::translation(static_cast<float>(-src.left), static_cast<float>(-src.top));
    int32_t srcX = area.left, srcY = 0;
    if (isIntegerTranslation(m)) {
        // With a whole-pixel offset, no transform is set and the offset goes into the source
        // position, giving a plain pixel copy or blend.
        srcX = area.left + static_cast<int32_t>(m.dx);
        srcY = static_cast<int32_t>(m.dy);
        pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
    } else {
        setTransform(source, m);
        setFilter(source, plan.filter, m);
        // Samples beyond the buffer repeat its edge pixels; otherwise the image's borders would
        // fade into transparency.
        pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
    }
    pixman_image_composite32(plan.copy ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, source, mask, dest, srcX, srcY, 0, 0,
                             area.left, 0, area.width(), area.height());
    if (mask)
        pixman_image_unref(mask);
    // Releases only the wrappers; the pixel memory belongs to the target bitmap and to the band.
    pixman_image_unref(dest);
    pixman_image_unref(source);
}

// Walks from the output back to the bitmap, following input 0 of each effect, then turns the chain
// into stages. A missing input or a source without usable pixels sets `nothing` and still returns
// ok, so the caller draws nothing and reports no error.
HResult buildPlan(Image& image, const ImageDrawCall& call, Plan& plan, bool& nothing) {
    nothing = false;
    std::vector<Effect*> chain;
    Image* node = &image;
    while (Effect* e = node->asEffectOutput()) {
        chain.push_back(e);
        Ref<Image> in = e->input(0);
        if (!in) {
            nothing = true;
            return hr::ok;
        }
        node = in.get();
    }
    plan.source = node->asBitmap();
    if (!plan.source || plan.source->pixelFormat() == PixelFormat::unknown) {
        nothing = true;
        return hr::ok;
    }
    // Collected from the output side, the effects have to run from the source side.
    std::reverse(chain.begin(), chain.end());
    const SizeU size = plan.source->pixelSize();
    plan.crop = {0, 0, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)};
    Matrix3x2F scale;
    InterpolationMode scaleMode = call.mode;
    bool scaled = false;
    for (size_t i = 0; i < chain.size(); ++i) {
        EffectBody& body = chain[i]->body();
        switch (body.kind()) {
        case EffectBody::Kind::scale: {
            // Stages work on unscaled source pixels and the scale is folded into the matrix, so a
            // scale is accepted only as the last effect. Anything after it would have to run on
            // scaled pixels.
            if (i + 1 != chain.size())
                return hr::notImpl;
            const auto& s = static_cast<const ScaleBody&>(body);
            scale = Matrix3x2F::scale(s.scale.x, s.scale.y, s.center);
            scaled = s.scale.x != 1.0f || s.scale.y != 1.0f;
            scaleMode = static_cast<InterpolationMode>(s.interpolation);
            break;
        }
        case EffectBody::Kind::colorManagement: {
            const auto& cm = static_cast<const ColorManagementBody&>(body);
            // Missing or equal colour contexts add no stage, which keeps the copy-free path in
            // evaluate open for BGRA bitmaps.
            if (!cm.source || !cm.destination || cm.source->isEqual(*cm.destination))
                break;
            Stage st;
            st.kind = Stage::Kind::colorManagement;
            st.transform8 = cachedColorTransform(*cm.source, *cm.destination, cm.destinationIntent,
                                                 TransformDepth::bgra8);
            st.transform16 = cachedColorTransform(*cm.source, *cm.destination, cm.destinationIntent,
                                                  TransformDepth::rgba16);
            plan.stages.push_back(std::move(st));
            break;
        }
        case EffectBody::Kind::registered: {
            auto& reg = static_cast<RegisteredBody&>(body);
            if (DrawTransform* t = reg.graph.node()) {
                RectI out, outOpaque;
                // The transform is told the source rectangle as its input; the rectangles it
                // returns are not read, only a failure counts.
                const HResult r = t->MapInputRectsToOutputRect(&plan.crop, &plan.crop, 1, &out, &outOpaque);
                if (failed(r))
                    return r;
            }
            // Has to come before drawInfo is read, so that a kernel, constants or textures set
            // during preparation are the ones used for this draw.
            const HResult r = reg.impl->PrepareForRender(ChangeType::none);
            if (failed(r))
                return r;
            if (!reg.drawInfo.kernel())
                return hr::fail;
            Stage st;
            st.kind = Stage::Kind::kernel;
            st.kernel = reg.drawInfo.kernel();
            st.constants = reg.drawInfo.constants();
            st.textures = reg.drawInfo.textures();
            plan.stages.push_back(std::move(st));
            break;
        }
        }
    }
    if (call.imageRect) {
        // The part of the output asked for, back in source pixels.
        Matrix3x2F inv;
        scale.invert(inv);
        // With a scale effect of 2, an output range of 10 to 20 comes from source pixels 5 to 10.
        // Source pixels covered only in part are kept whole.
        plan.crop = intersect(plan.crop, outwardRect(transformBounds(inv, *call.imageRect), 0));
    }
    // Row-vector order: the effect's scale applies first, then the caller's placement.
    plan.toDevice = scale * call.toDevice;
    // The scale effect's own interpolation wins only when it really scales; at factor 1 the
    // caller's mode stays in force.
    plan.filter = scaled ? scaleMode : call.mode;
    plan.copy = call.copy;
    plan.opacity = call.opacity;
    return hr::ok;
}

cairo_filter_t cairoFilter(InterpolationMode mode) {
    switch (mode) {
    case InterpolationMode::nearestNeighbor:
        return CAIRO_FILTER_NEAREST;
    case InterpolationMode::linear:
        return CAIRO_FILTER_BILINEAR;
    case InterpolationMode::highQualityCubic:
        return CAIRO_FILTER_BEST;
    // Covers plain cubic and the remaining modes.
    default:
        return CAIRO_FILTER_GOOD;
    }
}

/// Runs the stages over a source rectangle into one buffer, band by band.
bool evaluateWhole(const Plan& plan, const RectI& rect, std::vector<uint8_t>& buffer) {
    // Rows are packed without padding, and the caller relies on this when it wraps the buffer in a
    // surface.
    const int64_t stride = static_cast<int64_t>(rect.width()) * 4;
    if (!ensureSize(buffer, static_cast<size_t>(stride) * rect.height()))
        return false;
    const __XRectI area{rect.left, rect.top, rect.width(), rect.height()};
    return image_detail::runBandsOver("draw.evaluate", area, true, 1, [&](uint64_t, const __XRectI& band) {
        const RectI r{static_cast<int32_t>(band.x), static_cast<int32_t>(band.y),
                      static_cast<int32_t>(band.right()), static_cast<int32_t>(band.bottom())};
        BandPixels px;
        if (!evaluate(plan, r, tScratch, px))
            return false;
        // The band is copied out at once because its pixels may sit in this thread's scratch. Its
        // place is relative to rect: for rect.top = 100, a band starting at 164 lands at row 64.
        for (int32_t y = 0; y < r.height(); ++y)
            std::memcpy(buffer.data() + stride * (r.top - rect.top + y) + 4 * (r.left - rect.left),
                        px.data + px.stride * y, static_cast<size_t>(r.width()) * 4);
        return true;
    });
}

} // namespace

// Plans the draw, finds the device area it covers and then takes one of two paths: pixman straight
// onto the target's pixels, or Cairo with its current clip and layer. An image that covers no
// pixels is a success, not an error.
HResult drawImage(cairo_t* cr, Bitmap& target, const ImageDrawCall& call) {
    if (!call.image || call.clip.isEmpty())
        return hr::ok;
    Plan plan;
    bool nothing = false;
    HResult r = buildPlan(*call.image, call, plan, nothing);
    if (failed(r) || nothing || plan.crop.isEmpty())
        return r;
    // A matrix without an inverse squeezes the image to a line or a point, so there is nothing to
    // show.
    Matrix3x2F deviceToImage;
    if (!plan.toDevice.invert(deviceToImage))
        return hr::ok;
    const RectF imageDevice = transformBounds(
        plan.toDevice, RectF{static_cast<float>(plan.crop.left), static_cast<float>(plan.crop.top),
                             static_cast<float>(plan.crop.right), static_cast<float>(plan.crop.bottom)});
    // Image edges are rounded to whole device pixels, so on the direct path borders are sharp
    // instead of blended. For a turned image this is its bounding box and only limits which source
    // pixels are evaluated.
    const RectI area = intersect(roundRect(imageDevice), call.clip);
    if (area.isEmpty())
        return hr::ok;
    const double margin = filterMargin(plan.filter, plan.toDevice);

    if (call.direct && plan.toDevice.isAxisAligned() && target.surface()) {
        // Cairo must finish pending drawing before the pixels are changed behind its back, and
        // must be told of the change afterwards.
        cairo_surface_flush(target.surface());
        const __XRectI bandArea{area.left, area.top, area.width(), area.height()};
        const bool ok =
            image_detail::runBandsOver("draw.image", bandArea, true, 1, [&](uint64_t, const __XRectI& b) {
                const RectI band{static_cast<int32_t>(b.x), static_cast<int32_t>(b.y),
                                 static_cast<int32_t>(b.right()), static_cast<int32_t>(b.bottom())};
                const RectF bandF{static_cast<float>(band.left), static_cast<float>(band.top),
                                  static_cast<float>(band.right), static_cast<float>(band.bottom)};
                // Each band evaluates only the source it samples. Enlarging twofold with linear
                // filtering, device rows 64 to 128 map to 32 to 64, and the margin makes that 30
                // to 66 before the crop.
                const RectI src =
                    intersect(outwardRect(transformBounds(deviceToImage, bandF), margin), plan.crop);
                if (src.isEmpty())
                    return true;
                BandPixels px;
                if (!evaluate(plan, src, tScratch, px))
                    return false;
                compositeBand(plan, px, src, target, band, deviceToImage);
                return true;
            });
        // Done even after a failed band, because other bands may already have written pixels.
        cairo_surface_mark_dirty_rectangle(target.surface(), area.left, area.top, area.width(),
                                           area.height());
        return ok ? hr::ok : hr::outOfMemory;
    }

    // Inside a layer, or turned: evaluate the source part once, then let Cairo place it.
    const RectF areaF{static_cast<float>(area.left), static_cast<float>(area.top),
                      static_cast<float>(area.right), static_cast<float>(area.bottom)};
    const RectI src = intersect(outwardRect(transformBounds(deviceToImage, areaF), margin), plan.crop);
    if (src.isEmpty())
        return hr::ok;
    std::vector<uint8_t> buffer;
    if (!evaluateWhole(plan, src, buffer))
        return hr::outOfMemory;
    // The surface borrows the buffer, which therefore has to outlive it. Four bytes per pixel
    // always gives a row length that Cairo accepts for this format.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        buffer.data(), CAIRO_FORMAT_ARGB32, src.width(), src.height(), src.width() * 4);
    cairo_save(cr);
    cairo_matrix_t m;
    cairo_matrix_init(&m, plan.toDevice.m11, plan.toDevice.m12, plan.toDevice.m21, plan.toDevice.m22,
                      plan.toDevice.dx, plan.toDevice.dy);
    // Replaces the context's matrix, since toDevice already is the complete mapping. From here on
    // coordinates are source pixels, as the clip rectangle and the surface offset show.
    cairo_set_matrix(cr, &m);
    cairo_rectangle(cr, plan.crop.left, plan.crop.top, plan.crop.width(), plan.crop.height());
    // Cuts the image at its crop, because the padded source below would otherwise extend without
    // end. The clip already set on the context remains in force.
    cairo_clip(cr);
    // The buffer's first pixel is source pixel (src.left, src.top), not the image's corner.
    cairo_set_source_surface(cr, surface, src.left, src.top);
    cairo_pattern_set_filter(cairo_get_source(cr), cairoFilter(plan.filter));
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, plan.copy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr, plan.opacity);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
    return hr::ok;
}

// Renders the rectangle of the image, given in image coordinates, into a temporary target and
// copies it to the caller's BGRA rows. `out` must hold rect.height() rows spaced by `stride`.
HResult renderImage(Image& image, const RectI& rect, uint8_t* out, int64_t stride) {
    if (rect.isEmpty() || !out)
        return hr::invalidArg;
    Ref<Bitmap> target;
    BitmapProperties props;
    props.options = bitmapOptions::target;
    HResult r = Bitmap::create({static_cast<uint32_t>(rect.width()), static_cast<uint32_t>(rect.height())},
                               nullptr, 0, props, target);
    if (failed(r))
        return r;
    ImageDrawCall call;
    call.image = &image;
    // Moves the rectangle's corner to (0, 0): with rect.left = 30, image column 30 lands in column
    // 0. As the offset is a whole number, an unscaled image is copied pixel for pixel.
    call.toDevice = Matrix3x2F::translation(static_cast<float>(-rect.left), static_cast<float>(-rect.top));
    call.mode = InterpolationMode::nearestNeighbor;
    call.copy = true;
    call.clip = {0, 0, rect.width(), rect.height()};
    // No Cairo context is passed, which works only on the direct path, the one that never touches
    // it.
    r = drawImage(nullptr, *target, call);
    if (failed(r))
        return r;
    cairo_surface_flush(target->surface());
    // Copies row by row because the two strides may differ; bytes of `out` beyond the row width
    // stay untouched.
    for (int32_t y = 0; y < rect.height(); ++y)
        std::memcpy(out + stride * y, target->pixels() + target->stride() * y,
                    static_cast<size_t>(rect.width()) * 4);
    return hr::ok;
}

} // namespace draw::detail
