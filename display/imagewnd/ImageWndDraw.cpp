// The image window's painting: device resources (the renderer with the RAW exposure and clipping
// display effects), the visible part of the image drawn pixel for pixel from the prepared copies or
// magnified with nearest-neighbour sampling, masks over a checkerboard, the tools' drawing, and the
// tags.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/imagewnd/ImageWnd.h"
#include "display/imagewnd/ImageWndDispatch.h"
#include "image/operators/XImageBands.h"
#include "render/DisplayEffects.h"
#include "render/RenderContext.h"

namespace PECTRL {

using ImageProcess::D2D::FillColorThresholdEffect;
using ImageProcess::D2D::RawExposureEffect;

namespace {

draw::RectF rectXYWH(float x, float y, float w, float h) {
    return {x, y, x + w, y + h};
}

// Rounds up to a multiple of 512: 512 stays 512 and 513 becomes 1024. CopyToWicBitmap sizes its
// buffer this way, so small changes of the visible area reuse the same buffer and bitmap.
int roundUp512(int v) {
    return (v + 511) / 512 * 512;
}

/// Creates an effect of the program's own, registering it on the factory when creating it fails.
draw::HResult createOwnEffect(draw::DeviceContext* dc, const draw::ClassId& id,
                              draw::HResult (*registerEffect)(draw::Factory*), draw::Ref<draw::Effect>& out) {
    // The result of the registration is not looked at. If registering failed, the second
    // createEffect fails too and its code is what the caller sees.
    draw::HResult hr = dc->createEffect(id, out);
    if (draw::failed(hr)) {
        registerEffect(&dc->factory());
        hr = dc->createEffect(id, out);
    }
    return hr;
}

} // namespace

// Builds the effect chain on the context that the base class creates, so the base call comes
// first. RAW exposure is added ahead of the clipping colours. Tools come last, when the context
// and the chain are ready for them.
draw::HResult CImageWnd::CreateDeviceResources() {
    draw::HResult hr = CD2DRenderTarget::CreateDeviceResources();
    if (draw::failed(hr))
        return hr;
    hr = m_renderer.Bind(m_deviceContext);
    if (draw::failed(hr))
        return hr;
    m_renderer.GetScaleEffect()->setValue(draw::scaleProp::interpolationMode, 0u);
    // This effect is optional: on failure the chain goes without it, and DrawImage tests
    // m_rawExposure before using it. The threshold effect below is required, and its failure fails
    // the whole call.
    if (draw::succeeded(createOwnEffect(m_deviceContext.get(), RawExposureEffect::CLSID,
                                        &RawExposureEffect::Register, m_rawExposure)))
        m_renderer.AddEffect(m_rawExposure);
    hr = createOwnEffect(m_deviceContext.get(), FillColorThresholdEffect::CLSID,
                         &FillColorThresholdEffect::Register, m_fillThreshold);
    if (draw::failed(hr))
        return hr;
    // Clipped highlights show red and clipped shadows blue after colour management.
    float colours[6] = {1, 0, 0, 0, 0, 1};
    float converted[6];
    // Starts from the unconverted red and blue, so they remain in use when no converter is
    // available. The catch block copies them again because a conversion that throws may already
    // have written part of the result.
    std::memcpy(converted, colours, sizeof colours);
    if (XColorSpaceConverter c =
            XColorSpaceConverter::get(XColorSpace::builtIn(0), XColorSpace::workingSpace(), false)) {
        try {
            // Two RGB pixels in one row: 2 pixels * 3 floats * 4 bytes give the 24 bytes per row.
            c.convertRows(XPixelFormats::RGBFloat, colours, converted, 2, 1, 24, 24);
        } catch (const std::exception&) {
            std::memcpy(converted, colours, sizeof colours);
        }
    }
    // Converting a pure red or blue to another colour space can give components below 0 or above
    // 1, so they are clamped before they become effect colours.
    const auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    m_fillThreshold->setValue(
        FillColorThresholdEffect::ColorHi,
        draw::ColorF{clamp01(converted[0]), clamp01(converted[1]), clamp01(converted[2]), 1});
    m_fillThreshold->setValue(
        FillColorThresholdEffect::ColorLo,
        draw::ColorF{clamp01(converted[3]), clamp01(converted[4]), clamp01(converted[5]), 1});
    m_renderer.AddEffect(m_fillThreshold);
    // The exposure settings and colour contexts are kept apart from the device resources and are
    // not reset with them in DiscardDeviceResources. A newly built chain knows nothing of them, so
    // they are applied again here.
    if (m_pRawExposure)
        SetRawExposure(m_pRawExposure);
    if (m_displayColorContext || m_imageColorContext)
        m_renderer.SetColorContexts(m_displayColorContext, m_imageColorContext);
    if (m_pDisplay)
        ForEachTool(IWT_EVENT_DRAW, [](IImageWndTool* t) { t->CreateDeviceResources(); });
    return draw::hr::ok;
}

// Undoes CreateDeviceResources in reverse: tools let go first, then the chain, brushes and
// bitmaps, and the base class last, since the rest was made from its context. The staging buffer
// is ordinary memory and stays; with m_imageBitmap gone, the next paint makes a new bitmap from
// it.
void CImageWnd::DiscardDeviceResources() {
    if (m_pDisplay)
        ForEachTool(IWT_EVENT_DRAW, [](IImageWndTool* t) { t->DiscardDeviceResources(); });
    m_renderer.Reset();
    m_checkerBrush.reset();
    m_maskBrush.reset();
    m_imageBitmap.reset();
    m_rawExposure.reset();
    m_fillThreshold.reset();
    CD2DRenderTarget::DiscardDeviceResources();
}

// Makes a context of its own from the colour space of the one passed in. A null context leaves
// m_displayColorContext empty, and the renderer is told in that case too, so that it drops the
// previous one.
void CImageWnd::OnColorContextChanged(draw::ColorContext* context) {
    m_displayColorContext.reset();
    if (context)
        draw::ColorContext::fromColorSpace(context->colorSpace(), m_displayColorContext);
    m_renderer.SetColorContexts(m_displayColorContext, m_imageColorContext);
}

// Paints from back to front: the base class, the image, the tools, then the tags. m_displayLock is
// held while the image and the tools are drawn and released before the tags, which use no image
// data.
void CImageWnd::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                       const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_pDisplay)
        return;
    {
        life_lock lock(&m_displayLock);
        DrawImage(dc, m, theme);
        // Whatever a tool leaves set on the context, such as a transform, is undone after the loop
        // so that it does not shift or alter the tags.
        if (m_stateBlock)
            dc->saveDrawingState(*m_stateBlock);
        ForEachTool(IWT_EVENT_DRAW, [&](IImageWndTool* t) { t->OnDraw(dc, cx, cy, update, m, theme); });
        if (m_stateBlock)
            dc->restoreDrawingState(*m_stateBlock);
    }
    if (m_bShowTags)
        DrawTags(dc, m, theme);
}

// Picks an image, a mask, a source rectangle in that image's pixels and a destination in the
// window, then uploads the source and draws it through the effect chain. The cases are: current
// prepared copies, the small copy while the prepared ones are out of date, the full image at 1:1,
// and the full image at another scale. Returns 1 if it got as far as drawing.
BOOL CImageWnd::DrawImage(draw::DeviceContext* dc, DPI_METRICS* m, const THEME_COLORS* theme) {
    const bool current = IsPreparedCurrent();
    bool reading = false;
    const CImageDataInfo* candidate = nullptr;
    const CImageDataInfo* candidateMask = nullptr;
    const CImageDataInfo* full = m_pDisplay;
    // The before view falls back from m_pBefore to m_pSource and then to the display image.
    if (m_bShowBefore)
        full = m_pBefore ? m_pBefore : (m_pSource ? m_pSource : m_pDisplay);
    if (current) {
        if (m_bPrepared) {
            // The read lock covers the prepared copies until the endRead at the end, because the
            // upload and the mask brush read their pixels. The function has a single exit for this
            // reason; a return added in between would leave the lock held.
            m_rwLock.beginRead(-1);
            reading = true;
        }
        if (m_prepDisplay.isUsable())
            candidate = &m_prepDisplay;
        if (m_prepMask.isUsable())
            candidateMask = &m_prepMask;
        // The before view replaces the prepared display image even when neither prepared copy is
        // usable. The candidate is then null and the prepared case below draws nothing.
        if (m_bShowBefore)
            candidate =
                m_prepBefore.isUsable() ? &m_prepBefore : (m_prepSource.isUsable() ? &m_prepSource : nullptr);
    }
    const CImageDataInfo* image = nullptr;
    const CImageDataInfo* mask = nullptr;
    RECT src{};
    draw::RectF dst{};
    const float ox = static_cast<float>(m_offset.x), oy = static_cast<float>(m_offset.y);
    if (m_bPrepared && current) {
        image = candidate;
        // Prepared copies are already at the display scale, so source and destination have the
        // same size and no stretching takes place. m_prepOrigin is where the visible part starts
        // inside the copy.
        src = {m_prepOrigin.x, m_prepOrigin.y, m_prepOrigin.x + m_nVisibleW, m_prepOrigin.y + m_nVisibleH};
        dst = rectXYWH(ox, oy, static_cast<float>(m_nVisibleW), static_cast<float>(m_nVisibleH));
        mask = candidateMask;
    } else if (m_bPrepared) {
        // Stretches the small copy over the visible area. With m_dSmallScale 0.25, a view starting
        // at 402 and 1000 wide reads from floor(100.5) = 100 for 250 pixels. The width is cut to
        // what the small copy holds from there, and is at least 1 so that the rectangle is not
        // empty.
        image = &m_smallDisplay;
        const int sx = static_cast<int>(std::floor(m_viewX * m_dSmallScale));
        const int sy = static_cast<int>(std::floor(m_viewY * m_dSmallScale));
        const int sw = std::max(std::min(static_cast<int>(std::lround(m_viewW * m_dSmallScale)),
                                         static_cast<int>(m_smallDisplay.width()) - sx),
                                1);
        const int sh = std::max(std::min(static_cast<int>(std::lround(m_viewH * m_dSmallScale)),
                                         static_cast<int>(m_smallDisplay.height()) - sy),
                                1);
        src = {sx, sy, sx + sw, sy + sh};
        dst = rectXYWH(ox, oy, static_cast<float>(m_nVisibleW), static_cast<float>(m_nVisibleH));
        mask = m_pMask && m_smallMask.isUsable() ? &m_smallMask : nullptr;
    } else if (m_dScale == 1.0) {
        image = full;
        // At 1:1 the view is rounded to whole image pixels, so no pixel is split or resampled.
        const int sx = static_cast<int>(std::lround(m_viewX)), sy = static_cast<int>(std::lround(m_viewY));
        src = {sx, sy, sx + static_cast<int>(std::lround(m_viewW)),
               sy + static_cast<int>(std::lround(m_viewH))};
        dst = rectXYWH(ox, oy, static_cast<float>(m_nVisibleW), static_cast<float>(m_nVisibleH));
        mask = m_pMask;
    } else {
        image = full;
        // Takes whole source pixels, including those partly in view at the edges, and moves the
        // destination back by the hidden fraction. At scale 4 with m_viewX 10.25 and m_viewW 20,
        // the source runs from 10 to 31, which is 21 pixels; the destination starts 1 pixel left
        // of the offset and is 84 wide.
        const double fx = std::floor(m_viewX), fy = std::floor(m_viewY);
        const int sx = static_cast<int>(fx), sy = static_cast<int>(fy);
        const int sw = static_cast<int>(std::ceil(m_viewX + m_viewW)) - sx;
        const int sh = static_cast<int>(std::ceil(m_viewY + m_viewH)) - sy;
        src = {sx, sy, sx + sw, sy + sh};
        const float dx = ox - static_cast<float>(std::lround((m_viewX - fx) * m_dScale));
        const float dy = oy - static_cast<float>(std::lround((m_viewY - fy) * m_dScale));
        dst = rectXYWH(dx, dy, static_cast<float>(std::lround(sw * m_dScale)),
                       static_cast<float>(std::lround(sh * m_dScale)));
        mask = m_pMask;
    }
    BOOL drawn = 0;
    const int sw = src.right - src.left, sh = src.bottom - src.top;
    // The upload stands last in the condition, so pixels are copied only once the image and both
    // rectangles are known to be usable.
    if (image && image->isUsable() && dst.width() > 0 && dst.height() > 0 && sw > 0 && sh > 0 &&
        UpdateD2DBitmap(src, *image)) {
        // Set on each paint because it depends on what is being shown: exposure applies when
        // settings exist and either the before view is on or there is no separate source image.
        if (m_rawExposure)
            m_rawExposure->setValue(RawExposureEffect::Enabled,
                                    static_cast<uint32_t>(m_pRawExposure && (m_bShowBefore || !m_pSource)));
        // The dither gets the rectangle's position within the image and the size of the whole
        // image, as the uploaded bitmap holds just a part of it. Images with 8 bits per channel
        // are drawn without dither.
        m_renderer.SetDitherOffset(static_cast<float>(src.left), static_cast<float>(src.top));
        m_renderer.SetDitherSourceSize(static_cast<float>(image->width()),
                                       static_cast<float>(image->height()));
        m_renderer.EnableDither(image->bytesPerChannel() > 1 ? 1 : 0);
        if (m_fillThreshold) {
            // Flag value 1 turns on the shadow colour and 2 the highlight colour. The thresholds
            // then lie one 8-bit step inside black and white; when off, they sit at the ends of
            // the range, 0 and 1.
            m_fillThreshold->setValue(FillColorThresholdEffect::ThresholdLo,
                                      (m_displayFlags & 1) ? 1.0f / 255.0f : 0.0f);
            m_fillThreshold->setValue(FillColorThresholdEffect::ThresholdHi,
                                      (m_displayFlags & 2) ? 254.0f / 255.0f : 1.0f);
        }
        m_renderer.SetBitmap(m_imageBitmap);
        if (!mask) {
            // The bitmap can be larger than the source rectangle, since its size is rounded up to
            // 512, and the surplus may hold pixels of earlier paints. The clip keeps that surplus
            // off the window.
            dc->pushAxisAlignedClip(dst, draw::AntialiasMode::aliased);
            // The factors come from the rounded destination rather than from m_dScale, so the
            // source fills the destination exactly: 84 / 21 = 4.
            m_renderer.SetScale(dst.width() / sw, dst.height() / sh);
            const draw::PointF at{dst.left, dst.top};
            if (draw::Ref<draw::Image> out = m_renderer.GetOutput())
                dc->drawImage(*out, &at, nullptr, draw::InterpolationMode::nearestNeighbor);
            dc->popAxisAlignedClip();
            drawn = 1;
        } else {
            if (draw::succeeded(EnsureCheckerBrush(dc, m, theme))) {
                // Shifts the pattern by the scaled view position, so the squares move along with
                // the image when it is scrolled. A failure to make the brush leaves out the
                // checkerboard but not the image.
                const double s = m_dScale;
                m_checkerBrush->setTransform(draw::Matrix3x2F::translation(
                    static_cast<float>(dst.left - m_viewX * s), static_cast<float>(dst.top - m_viewY * s)));
                dc->fillRectangle(dst, *m_checkerBrush);
            }
            // Mask and image are combined in a layer at source resolution, one layer pixel per
            // image pixel, and the finished result is stretched to the destination. This keeps
            // mask edges on image pixel edges at any scale.
            if (draw::succeeded(UpdateMaskBrush(dc, mask, src))) {
                draw::Ref<draw::DeviceContext> layer;
                if (draw::succeeded(dc->createCompatibleRenderTarget(
                        {static_cast<float>(sw), static_cast<float>(sh)}, layer))) {
                    draw::HResult result = draw::hr::ok;
                    {
                        BitmapDrawScope scope(layer.get(), &result);
                        layer->setPrimitiveBlend(draw::PrimitiveBlend::copy);
                        layer->clear({0, 0, 0, 0});
                        layer->setPrimitiveBlend(draw::PrimitiveBlend::sourceOver);
                        draw::LayerParameters lp;
                        lp.contentBounds = rectXYWH(0, 0, static_cast<float>(sw), static_cast<float>(sh));
                        lp.maskAntialiasMode = draw::AntialiasMode::aliased;
                        lp.opacityBrush = m_maskBrush;
                        layer->pushLayer(lp);
                        // The chain is bound to the window's context; its output is evaluated on the
                        // layer's context here.
                        m_renderer.SetUniformScale(1.0f);
                        if (draw::Ref<draw::Image> out = m_renderer.GetOutput())
                            layer->drawImage(*out, nullptr, nullptr,
                                             draw::InterpolationMode::nearestNeighbor);
                        layer->popLayer();
                    }
                    // The scope was given the address of result, so it is read after the inner
                    // block has ended the drawing on the layer.
                    if (draw::succeeded(result)) {
                        dc->pushAxisAlignedClip(dst, draw::AntialiasMode::aliased);
                        dc->drawBitmap(*layer->target(), &dst, 1.0f,
                                       draw::InterpolationMode::nearestNeighbor);
                        dc->popAxisAlignedClip();
                        drawn = 1;
                    }
                }
            }
        }
    }
    if (reading)
        m_rwLock.endRead();
    return drawn;
}

// Converts a rectangle of the image to four channels per pixel, 8 bits each for 8-bit images and
// 16 bits for deeper ones. A null target means the staging buffer, which is enlarged if needed;
// otherwise the target must have room for all rows at the given pitch. Returns 0 if the rectangle
// leaves the image or memory runs out.
BOOL CImageWnd::CopyToWicBitmap(const RECT& source, const CImageDataInfo& image, uint8_t* target,
                                size_t pitch) {
    const int sw = source.right - source.left, sh = source.bottom - source.top;
    if (source.left < 0 || source.top < 0 || source.right > image.width() || source.bottom > image.height())
        return 0;
    const int bytes = image.bytesPerChannel() > 1 ? 8 : 4;
    if (!target) {
        // A 700 x 300 rectangle of an 8-bit image gets a 1024 x 512 buffer. If the allocation
        // fails, the size members keep their old values, but the emptied buffer makes the next
        // call try again.
        if (m_staging.empty() || m_stagingW < sw || m_stagingH < sh || m_stagingBytes != bytes) {
            const int w = roundUp512(sw), h = roundUp512(sh);
            try {
                m_staging.assign(static_cast<size_t>(w) * h * bytes, 0);
            } catch (const std::bad_alloc&) {
                m_staging.clear();
                return 0;
            }
            m_stagingW = w;
            m_stagingH = h;
            m_stagingBytes = bytes;
        }
        target = m_staging.data();
        // Rows are spaced by the buffer's width, not the rectangle's; UpdateD2DBitmap computes the
        // same pitch when it creates the bitmap.
        pitch = static_cast<size_t>(m_stagingW) * bytes;
    }
    const uint32_t channels = image.channelCount(), depth = image.bytesPerChannel();
    const uint8_t* base = image.image().pixels();
    const int64_t stride = image.stride();
    uint8_t* staging = target;
    // The image's three colour channels in its own memory order, the fourth slot opaque.
    const auto copyRows = [&](int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y) {
            // y counts rows of the rectangle, so source.top is added for reading but not for
            // writing. The offsets are computed in 64 bits, which large images need.
            const uint8_t* in =
                base + stride * (source.top + y) + static_cast<int64_t>(source.left) * channels * depth;
            uint8_t* out = staging + pitch * static_cast<size_t>(y);
            if (depth == 1) {
                for (int x = 0; x < sw; ++x, in += channels, out += 4) {
                    // With one or two channels the first is repeated as grey. Channels beyond the
                    // third are skipped, so alpha in the image has no effect here.
                    const bool grey = channels < 3;
                    out[0] = in[0];
                    out[1] = in[grey ? 0 : 1];
                    out[2] = in[grey ? 0 : 2];
                    out[3] = 255;
                }
            } else if (depth == 2) {
                const auto* p = reinterpret_cast<const uint16_t*>(in);
                auto* q = reinterpret_cast<uint16_t*>(out);
                if (channels >= 3) {
                    for (int x = 0; x < sw; ++x, p += channels, q += 4) {
                        q[0] = p[0];
                        q[1] = p[1];
                        q[2] = p[2];
                        q[3] = 65535;
                    }
                } else {
                    for (int x = 0; x < sw; ++x, p += channels, q += 4)
                        q[0] = q[1] = q[2] = p[0], q[3] = 65535;
                }
            } else {
                const auto* p = reinterpret_cast<const float*>(in);
                auto* q = reinterpret_cast<uint16_t*>(out);
                for (int x = 0; x < sw; ++x, p += channels, q += 4) {
                    // Float values are limited to 0..1 before scaling, so anything brighter than 1
                    // becomes 65535. A value of 0.5 gives 32767.5, which rounds to 32768.
                    for (int c = 0; c < 3; ++c)
                        q[c] = static_cast<uint16_t>(
                            std::lround(std::clamp(p[channels < 3 ? 0 : c], 0.0f, 1.0f) * 65535.0f));
                    q[3] = 65535;
                }
            }
        }
    };
    // The bands divide the rows of the rectangle, starting at 0. Each band writes its own rows of
    // the target and shares nothing else that changes, so bands do not depend on one another.
    image_detail::runBandsOver("imgwnd_upload", {0, 0, sw, sh}, true, 1, [&](uint64_t, const __XRectI& band) {
        copyRows(band.y, band.y + band.height);
        return true;
    });
    return 1;
}

// Brings the source rectangle into m_imageBitmap, placed at its top left corner. The existing
// bitmap is reused when its format fits, it is large enough and its size equals the staging size;
// otherwise the pixels go through the staging buffer into a new bitmap.
BOOL CImageWnd::UpdateD2DBitmap(const RECT& source, const CImageDataInfo& image) {
    if (!m_deviceContext)
        return 0;
    const int sw = source.right - source.left, sh = source.bottom - source.top;
    const int bytes = image.bytesPerChannel() > 1 ? 8 : 4;
    const draw::PixelFormat format = bytes == 8 ? draw::PixelFormat::rgba16 : draw::PixelFormat::rgba8;
    if (m_imageBitmap && m_imageBitmap->pixelFormat() == format &&
        m_imageBitmap->pixelSize().width >= static_cast<uint32_t>(sw) &&
        m_imageBitmap->pixelSize().height >= static_cast<uint32_t>(sh) &&
        m_imageBitmap->pixelSize().width == static_cast<uint32_t>(m_stagingW) &&
        m_imageBitmap->pixelSize().height == static_cast<uint32_t>(m_stagingH) && m_stagingBytes == bytes) {
        // The bitmap still fits: the rectangle is written straight into its memory, saving the
        // staging copy of every paint.
        if (!CopyToWicBitmap(source, image, m_imageBitmap->mutablePixels(),
                             static_cast<size_t>(m_imageBitmap->stride())))
            return 0;
        // The pixels were changed through a plain pointer, so the bitmap has to be told that its
        // contents are new.
        m_imageBitmap->markDirty();
        return 1;
    }
    if (!CopyToWicBitmap(source, image, nullptr, 0))
        return 0;
    // Computed after the copy, because that call may have enlarged the staging buffer and changed
    // both members.
    const int64_t pitch = static_cast<int64_t>(m_stagingW) * m_stagingBytes;
    m_imageBitmap.reset();
    draw::BitmapProperties props;
    props.format = format;
    // Copied pixels have full alpha, so their premultiplied and straight values are the same.
    props.alphaMode = draw::AlphaMode::premultiplied;
    return draw::succeeded(
        m_deviceContext->createBitmap({static_cast<uint32_t>(m_stagingW), static_cast<uint32_t>(m_stagingH)},
                                      m_staging.data(), pitch, props, m_imageBitmap));
}

// Loads the same rectangle of the mask into the brush that serves as the layer's opacity. The
// bitmap has exactly the rectangle's size and starts at 0,0 like the layer, so the brush needs no
// transform.
draw::HResult CImageWnd::UpdateMaskBrush(draw::DeviceContext* dc, const CImageDataInfo* mask,
                                         const RECT& source) {
    if (!mask || !mask->isUsable())
        return draw::hr::invalidArg;
    const uint32_t w = static_cast<uint32_t>(source.right - source.left);
    const uint32_t h = static_cast<uint32_t>(source.bottom - source.top);
    // The mask is read as one byte per pixel, hence source.left is added without a channel factor.
    // The rectangle must lie inside the mask.
    const uint8_t* origin = mask->image().pixels() + mask->stride() * source.top + source.left;
    // With an unchanged size, the new pixels are copied into the existing bitmap. A different size
    // needs a new bitmap, but the brush itself is kept and given the new one.
    if (m_maskBrush && m_maskBrush->bitmap() && m_maskBrush->bitmap()->pixelSize().width == w &&
        m_maskBrush->bitmap()->pixelSize().height == h)
        return m_maskBrush->bitmap()->copyFromMemory(nullptr, origin, mask->stride());
    draw::BitmapProperties props;
    props.format = draw::PixelFormat::a8;
    props.alphaMode = draw::AlphaMode::straight;
    draw::Ref<draw::Bitmap> bitmap;
    const draw::HResult hr = dc->createBitmap({w, h}, origin, mask->stride(), props, bitmap);
    if (draw::failed(hr))
        return hr;
    if (m_maskBrush) {
        m_maskBrush->setBitmap(bitmap);
        return draw::hr::ok;
    }
    return dc->createBitmapBrush(bitmap, m_maskBrush);
}

// Makes a tile of two by two squares that the brush repeats in both directions. It is kept as long
// as its pixel size fits and is drawn again when the dpi or m_nCheckerSize changes that size.
draw::HResult CImageWnd::EnsureCheckerBrush(draw::DeviceContext* dc, DPI_METRICS* m,
                                            const THEME_COLORS* theme) {
    const int dpi = m ? static_cast<int>(m->xDpi) : 96;
    // A checker size of 8 at 144 dpi gives squares of 144 * 8 / 96 = 12 pixels and a tile of 24.
    // The lower limit of 1 keeps the tile from being empty.
    const int c = std::max(1, static_cast<int>(std::lround(dpi * m_nCheckerSize / 96.0))), T = 2 * c;
    if (m_checkerBrush && m_checkerBrush->bitmap() &&
        m_checkerBrush->bitmap()->pixelSize().width == static_cast<uint32_t>(T))
        return draw::hr::ok;
    draw::Ref<draw::DeviceContext> tile;
    draw::HResult hr = dc->createCompatibleRenderTarget({static_cast<float>(T), static_cast<float>(T)}, tile);
    if (draw::failed(hr))
        return hr;
    {
        BitmapDrawScope scope(tile.get(), &hr);
        tile->setPrimitiveBlend(draw::PrimitiveBlend::copy);
        tile->clear((*theme)[1]);
        draw::Ref<draw::SolidColorBrush> grey;
        tile->createSolidColorBrush({0.85f, 0.85f, 0.85f, 1.0f}, grey);
        if (grey) {
            // Grey fills the top left and bottom right squares, and the theme colour from the
            // clear remains in the other two. Repeated, this gives the checkerboard.
            tile->fillRectangle(rectXYWH(0, 0, static_cast<float>(c), static_cast<float>(c)), *grey);
            tile->fillRectangle(rectXYWH(static_cast<float>(c), static_cast<float>(c), static_cast<float>(c),
                                         static_cast<float>(c)),
                                *grey);
        }
    }
    if (draw::failed(hr))
        return hr;
    // An existing brush keeps its wrap and sampling settings and just receives the new tile.
    if (m_checkerBrush) {
        m_checkerBrush->setBitmap(tile->target());
        return draw::hr::ok;
    }
    draw::BitmapBrushProperties bp;
    bp.extendModeX = bp.extendModeY = draw::ExtendMode::wrap;
    bp.interpolationMode = draw::BitmapInterpolationMode::nearestNeighbor;
    return dc->createBitmapBrush(tile->target(), m_checkerBrush, bp);
}

// ---- tags ----

void CImageWnd::AddTag(int side, LPCWSTR text, BOOL clickable, int id) {
    // A non-zero side puts the tag in the left row, zero in the right one. Null text becomes empty
    // text. The rows are laid out at once, but a redraw is needed only with a display image, since
    // OnDraw shows no tags without one.
    auto tag = std::make_unique<TAGINFO>();
    tag->id = id;
    tag->text = text ? text : u"";
    tag->side = side;
    tag->clickable = clickable;
    tag->layout = std::make_unique<TextLayoutCache>();
    tag->layout->Init(0);
    (side ? m_leftTags : m_rightTags).push_back(std::move(tag));
    LayoutTags();
    if (m_pDisplay)
        Redraw(0);
}

void CImageWnd::ClearTags() {
    m_leftTags.clear();
    m_rightTags.clear();
    if (IsValidWindow())
        Redraw(0);
}

void CImageWnd::ShowTags(BOOL show) {
    if (show == m_bShowTags)
        return;
    m_bShowTags = show;
    if (m_pDisplay)
        Redraw(0);
}

// Places the tags in client pixels: the left row runs rightwards from the margin, the right row
// leftwards from the right edge, so the tag added first is the outermost. The results depend on
// client size, dpi and font, so the layout has to be run again when one of these changes. At 144
// dpi the margin is 15, the height 30 and the gap 6.
void CImageWnd::LayoutTags() {
    const int dpi = Dpi();
    const auto px = [dpi](int v) {
        return static_cast<int>(std::lround(dpi * static_cast<double>(v) / 96.0));
    };
    const int m = px(10), H = px(20), g = px(4);
    const SIZE c = ClientSize();
    const DPI_METRICS* metrics = m_hWnd ? GetDpiContext()->metrics : nullptr;
    const auto widthOf = [&](TAGINFO& tag) {
        // Empty text, or a missing window and so no metrics, gives width 0. Otherwise the text
        // width is rounded up and a margin added on both sides: 50.2 at 96 dpi gives 51 + 20 = 71.
        if (tag.text.empty() || !metrics)
            return 0;
        const draw::SizeF max{65535.0f, static_cast<float>(H)};
        const draw::SizeF size = tag.layout->Measure(tag.text.c_str(), m_nFontIndex, 0x25, &max, metrics, 0);
        return static_cast<int>(std::ceil(size.width)) + 2 * m;
    };
    int x = m;
    for (auto& tag : m_leftTags) {
        const int w = widthOf(*tag);
        tag->box = {x, m, x + w, m + H};
        tag->textRect = {x, m, x + w, m + H};
        x += w + g;
    }
    // x is the right edge of the next tag here. In a client area 800 wide at 96 dpi, a tag of
    // width 71 covers 719 to 790, and the next one ends at 715.
    x = c.cx - m;
    for (auto& tag : m_rightTags) {
        const int w = widthOf(*tag);
        tag->box = {x - w, m, x, m + H};
        tag->textRect = {x - w, m, x, m + H};
        x = x - w - g;
    }
}

// Draws the tags at the positions LayoutTags stored, without measuring again. One brush serves
// both the half-transparent box and the text, so its colour is set anew before each.
void CImageWnd::DrawTags(draw::DeviceContext* dc, DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!m_brush)
        return;
    draw::ColorF back = (*theme)[0];
    back.a = 0.5f;
    const draw::ColorF text = (*theme)[m_nTagTextColor];
    for (auto* row : {&m_leftTags, &m_rightTags})
        for (auto& tag : *row) {
            // Clickable tags appear only while the mouse is over the window. Their place in the
            // row stays reserved, so the other tags do not move.
            if (tag->clickable && !IsHover())
                continue;
            m_brush->setColor(back);
            dc->fillRectangle({static_cast<float>(tag->box.left), static_cast<float>(tag->box.top),
                               static_cast<float>(tag->box.right), static_cast<float>(tag->box.bottom)},
                              *m_brush);
            m_brush->setColor(text);
            const draw::RectF r{static_cast<float>(tag->textRect.left), static_cast<float>(tag->textRect.top),
                                static_cast<float>(tag->textRect.right),
                                static_cast<float>(tag->textRect.bottom)};
            DrawTextLayoutInRect(tag->layout.get(), dc, tag->text.c_str(), m_nFontIndex, 0x25, &r,
                                 m_brush.get(), m, 0);
        }
}

} // namespace PECTRL
