/*
 * Brightens eye-bag regions towards a reference colour while keeping their fine texture.
 * reduceDarkCircles copies the source rectangle to the destination unless it already lies over its
 * source, then turns the records into blocks: the area where region mask, skin mask and
 * destination meet, with its colour converted from Lab. A caller's processor can take over at that
 * point; otherwise each block is blurred into one shared scratch image and blended in bands.
 * Blocks run one after another, so where two overlap the later one builds on the earlier result.
 */
#include "retouch/darkcircle/DarkCircleReduction.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/colour/RGBLabConverter.h"
#include "image/model/XImage.h"
#include "image/model/XImageView.h"
#include "image/operators/XGaussianBlur.h"
#include "image/operators/XImageBands.h"
#include "retouch/mask/MaskHelpers.h"
#include "retouch/steps/RetouchTiles.h"

namespace {

// Takes y in the image's own coordinates, so callers subtract the origin first. The cast fits
// 16-bit channels only, hence the layout checks before use.
const uint16_t* sampleRow(const XImageInfo& image, int64_t y) {
    return reinterpret_cast<const uint16_t*>(image.pixelAddress(0, y));
}

bool isWorkingLayout(const XImageInfo& image) {
    return !image.isEmpty() && image.bytesPerChannel() == 2 && image.channelCount() >= 3;
}

bool isMask16(const XImageMask& mask) {
    return !mask.isEmpty() && mask.image().pixelFormat() == XPixelFormats::Mask16;
}

} // namespace

// Undoes the Lab formula: L gives fy, a and b shift it to fx and fz, and each is cubed or, near
// black, taken through a straight line. For L = 50 and a = b = 0 all three are 66 / 116 = 0.569,
// so X, Y and Z are each 0.184 of the white.
std::array<float, 4> darkCircleColorFromLab(double L, double a, double b) {
    const RGBLabConverter& conv = RGBLabConverter::shared();
    const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    auto inverse = [](double f) {
        const double c = f * f * f;
        return c > 0.008856 ? c : (f - 16.0 / 116.0) / 7.787;
    };
    double xyz[3] = {inverse(fx), L > 8 ? fy * fy * fy : L / 903.3, inverse(fz)};
    for (int i = 0; i < 3; ++i)
        xyz[i] = std::clamp(xyz[i] * static_cast<double>(conv->white[i]), 0.0, 1.0);
    std::array<float, 4> rgb{0, 0, 0, 0};
    // Row i of the matrix belongs to X, Y or Z, column c to red, green or blue. Colours outside
    // the RGB range are cut to it before the sRGB curve is applied.
    for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (int i = 0; i < 3; ++i)
            v += static_cast<double>(conv->xyzToRgb[i][c]) * xyz[i];
        v = std::clamp(v, 0.0, 1.0);
        v = v >= 0.0031308 ? 1.055 * std::pow(v, 1 / 2.4) - 0.055 : 12.92 * v;
        rgb[static_cast<size_t>(c)] = static_cast<float>(v);
    }
    return rgb;
}

bool reduceDarkCircles(const DarkCircleProcessor& processor, const XImageInfo& source,
                       const XImageInfo& destination, const __XTValue2DI& position,
                       const std::vector<DarkCircleInfo>& infos, float amount, const XImageMask& skinMask) {
    if (!isWorkingLayout(source) || destination.isEmpty() || !isMask16(skinMask) || position.x < 0 ||
        position.y < 0 || destination.pixelFormat() != source.pixelFormat())
        return false;
    const __XRectI destRect{position.x, position.y, destination.width(), destination.height()};
    if (destRect.right() > source.width() || destRect.bottom() > source.height())
        return false;
    const bool inPlace = retouch_detail::overItsSource(source, destination, position);
    if (!inPlace && !source.copyRectTo(destRect, destination, __XTValue2DI{0, 0}))
        return false;
    // Written as a negation so that a NaN amount also ends here, with the plain copy as the
    // result.
    if (!(amount > 0) || infos.empty())
        return true;
    amount = std::min(amount, 1.0f);

    std::vector<DarkCircleProcBlock> blocks;
    __XSizeI largest{0, 0};
    for (const DarkCircleInfo& info : infos) {
        if (!isMask16(info.mask))
            continue;
        // Clipping to all three rectangles keeps the mask, skin and destination indices of the
        // pixel loop in range.
        const __XRectI r = info.mask.rect().intersection(destRect).intersection(skinMask.rect());
        if (r.isEmpty())
            continue;
        // The block points into infos and is valid only as long as that vector is unchanged.
        blocks.push_back({r, &info, darkCircleColorFromLab(info.labL, info.labA, info.labB)});
        // Width and height grow separately: blocks of 40 x 10 and 20 x 30 give a 40 x 30 scratch
        // that holds either.
        largest.width = std::max(largest.width, r.width);
        largest.height = std::max(largest.height, r.height);
    }
    if (blocks.empty())
        return true;
    if (processor)
        return processor(source, destination, position, amount, skinMask, blocks, largest);

    XImage scratch(largest, source.pixelFormat());
    if (scratch.isEmpty())
        return false;
    // Over its own source every block reads the pixels as they were before any block wrote: the rows each
    // block's blur reads (whole rows, as the blur reads them) are kept before the first block is written.
    std::vector<XImage> kept(blocks.size());
    std::vector<int64_t> keptTop(blocks.size(), 0);
    if (inPlace)
        for (size_t i = 0; i < blocks.size(); ++i) {
            const __XRectI& r = blocks[i].rect;
            // The margin grows with the blur: a radius of 200 blurs with 20, so 2 * 20 + 8 = 48
            // rows are kept above and below, cut at the image edges.
            const int64_t reach = 2 * static_cast<int64_t>(std::ceil(0.1 * blocks[i].info->radius)) + 8;
            const int64_t top = std::max<int64_t>(0, r.y - reach),
                          bottom = std::min<int64_t>(source.height(), r.bottom() + reach);
            kept[i] = XImage(__XSizeI{source.width(), bottom - top}, source.pixelFormat());
            if (kept[i].isEmpty() || !source.copyRectTo(__XRectI{0, top, source.width(), bottom - top},
                                                        kept[i], __XTValue2DI{0, 0}))
                return false;
            keptTop[i] = top;
        }
    const uint64_t channels = source.channelCount();
    const XImageInfo skinImage = skinMask.image();
    const __XTValue2DI so = skinMask.origin();
    for (size_t i = 0; i < blocks.size(); ++i) {
        const DarkCircleProcBlock& block = blocks[i];
        const __XRectI& r = block.rect;
        // What the block reads: the source, or the rows kept of it, from row `top` on.
        const XImageInfo read = inPlace ? XImageInfo(kept[i]) : source;
        // Zero unless rows were kept, so y - top finds the right row in either image. Columns need
        // no shift because kept rows have the full width.
        const int64_t top = keptTop[i];
        XImageInfo blurred = XImageView(scratch, __XRectI{0, 0, r.width, r.height});
        if (blurred.isEmpty() ||
            !fastGaussianBlurImage(read, __XRectI{r.x, r.y - top, r.width, r.height}, blurred,
                                   static_cast<float>(0.1 * block.info->radius)))
            continue; // a block that cannot be blurred is left as it is
        const XImageInfo infoImage = block.info->mask.image();
        const __XTValue2DI io = block.info->mask.origin();
        const float colour[3] = {block.color[2], block.color[1], block.color[0]}; // B, G, R
        const bool reduced =
            image_detail::runBandsOver("reduceDarkCircles", r, true, 1, [&](uint64_t, const __XRectI& band) {
                for (int64_t y = band.y; y < band.bottom(); ++y) {
                    const uint16_t* im = sampleRow(infoImage, y - io.y);
                    const uint16_t* sm = sampleRow(skinImage, y - so.y);
                    const uint16_t* src = sampleRow(read, y - top);
                    const uint16_t* bl = sampleRow(blurred, y - r.y);
                    auto* dst = const_cast<uint16_t*>(sampleRow(destination, y - position.y));
                    for (int64_t x = band.x; x < band.right(); ++x) {
                        // The weaker mask decides: with amount 0.5, a region sample of 65535 and a
                        // skin sample of 32768, A is about 0.25.
                        const uint16_t u = std::min(im[x - io.x], sm[x - so.x]);
                        if (u == 0)
                            continue;
                        const float A = amount * static_cast<float>(u) / 65535.0f;
                        const uint64_t ds = static_cast<uint64_t>(x - position.x) * channels;
                        const uint64_t ss = static_cast<uint64_t>(x) * channels;
                        const uint64_t bs = static_cast<uint64_t>(x - r.x) * channels;
                        for (int c = 0; c < 3; ++c) {
                            const float D = static_cast<float>(dst[ds + c]) / 65535.0f;
                            const float S = static_cast<float>(src[ss + c]) / 65535.0f;
                            const float Bl = static_cast<float>(bl[bs + c]) / 65535.0f;
                            // S - Bl is the pixel's fine detail, set on top of the reference
                            // colour. With A = 0.5, D = S = 0.40, Bl = 0.42 and a reference of
                            // 0.60 the target is 0.58 and n is 0.49. A reference of 0.30 would
                            // give 0.34, so D stays.
                            const float n = (1 - A) * D + (S - Bl + colour[c]) * A;
                            // The maximum keeps every change a brightening.
                            const float v = std::clamp(std::max(D, n), 0.0f, 1.0f);
                            dst[ds + c] = static_cast<uint16_t>(std::lround(v * 65535.0f));
                        }
                    }
                }
                return true;
            });
        if (!reduced)
            return false;
    }
    return true;
}

// Scales about (0, 0), so the mask's position moves with the image. The radius sets the blur width
// and therefore changes only together with the mask; the colour does not depend on size.
DarkCircleInfo scaleMaskUniform(const DarkCircleInfo& info, double factor) {
    DarkCircleInfo out = info;
    const XImageMask scaled =
        scaleMask(info.mask, __XTValue2DF{factor, factor}, __XTValue2DF{0, 0}, XIO_SCALING_BILINEAR_AREA);
    if (!scaled.isEmpty()) {
        out.mask = scaled;
        out.radius = info.radius * factor;
    }
    return out;
}
