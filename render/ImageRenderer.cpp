/*
 * Runs an image through a line of effects on one device context, from input 0 of the first effect
 * to the output of the last. Bind creates the built-in effects and has to succeed before the
 * property setters can reach them. The derived renderers make or take a bitmap, keep it and hand
 * it to SetChainInput. The chain's list holds raw pointers while the Ref members own the effects,
 * so the two must be changed together. Rewiring the chain clears its first input, so a source is
 * set after the last AddEffect, or set again.
 */
#include "render/ImageRenderer.h"

#include "image/model/XImage.h"
#include "image/model/XPixelFormat.h"
#include "render/DisplayEffects.h"
#include "render/RenderContext.h"

namespace ImageProcess::D2D {

// ---- chain ----

EffectChain::~EffectChain() = default;

void EffectChain::Reset() {
    _effects.clear();
    _deviceContext.reset();
}

void EffectChain::ConnectInputs() {
    // For effects A, B, C this gives A null, B the output of A and C the output of B. A source
    // connected earlier is lost by this.
    for (size_t i = 0; i < _effects.size(); ++i)
        _effects[i]->setInput(0, i == 0 ? nullptr : _effects[i - 1]->output());
}

// ---- image renderer ----

void ImageRenderer::Reset() {
    _preEffects.clear();
    _colorManagement.reset();
    _dither.reset();
    _scaleEffect.reset();
    _source.reset();
    _destination.reset();
    _scale = {1, 1};
    // Until this call the list still holds raw pointers to the effects released above, so nothing
    // may walk it in between.
    EffectChain::Reset();
}

HResult ImageRenderer::Bind(const draw::Ref<draw::DeviceContext>& deviceContext) {
    // The call is virtual: a derived renderer loses its bitmap and source image here too, and
    // effects added earlier go as well. Sources and owner's effects therefore come after Bind.
    Reset();
    if (!deviceContext) {
        Reset();
        return draw::hr::invalidArg;
    }
    _deviceContext = deviceContext;
    HResult r = deviceContext->createEffect(draw::effectIds::colorManagement, _colorManagement);
    if (draw::succeeded(r)) {
        const uint32_t relative = static_cast<uint32_t>(draw::RenderingIntent::relativeColorimetric);
        _colorManagement->setValue(draw::colorManagementProp::sourceRenderingIntent, relative);
        _colorManagement->setValue(draw::colorManagementProp::destinationRenderingIntent, relative);
        r = deviceContext->createEffect(draw::effectIds::scale, _scaleEffect);
    }
    if (draw::succeeded(r)) {
        r = deviceContext->createEffect(DitherEffect::CLSID, _dither);
        if (draw::failed(r)) {
            // The context has not seen the effect yet: register it on the shared factory and try again.
            DitherEffect::Register(&deviceContext->factory());
            // This second attempt alone decides the result, so a registration that did not work
            // shows up as a failed creation.
            r = deviceContext->createEffect(DitherEffect::CLSID, _dither);
        }
    }
    if (draw::failed(r)) {
        Reset();
        return r;
    }
    // The reset emptied the owner's effects, so the built-in ones are the whole chain. The dither
    // stands before the scale effect and sees the image before that effect resizes it.
    _effects = {_colorManagement.get(), _dither.get(), _scaleEffect.get()};
    ConnectInputs();
    _scaleEffect->setValue(draw::scaleProp::borderMode, static_cast<uint32_t>(draw::BorderMode::hard));
    return draw::hr::ok;
}

void ImageRenderer::AddEffect(const draw::Ref<draw::Effect>& effect) {
    if (!effect)
        return;
    // This Ref keeps the effect alive; the chain gets only its raw pointer. Adding P and then Q
    // gives P, Q, colour management, dither, scale.
    _preEffects.push_back(effect);
    RebuildChain();
}

void ImageRenderer::RebuildChain() {
    _effects.clear();
    for (const auto& e : _preEffects)
        _effects.push_back(e.get());
    // On an unbound renderer these are null and are skipped, which leaves a chain of the owner's
    // effects alone.
    for (draw::Effect* e : {_colorManagement.get(), _dither.get(), _scaleEffect.get()})
        if (e)
            _effects.push_back(e);
    ConnectInputs();
}

void ImageRenderer::SetChainInput(const draw::Ref<draw::Image>& input) {
    // With an empty chain the image is not remembered here, and a later Bind does not connect it.
    if (!_effects.empty())
        _effects.front()->setInput(0, input);
}

HResult ImageRenderer::EnableDither(int32_t enable) {
    if (!_dither)
        return draw::hr::notInitialized;
    return _dither->setValue(DitherEffect::Enabled, static_cast<uint32_t>(enable));
}

HResult ImageRenderer::SetDitherOffset(float x, float y) {
    if (!_dither)
        return draw::hr::notInitialized;
    return _dither->setValue(DitherEffect::OffsetInSrc, draw::PointF{x, y});
}

HResult ImageRenderer::SetDitherSourceSize(float width, float height) {
    if (!_dither)
        return draw::hr::notInitialized;
    return _dither->setValue(DitherEffect::SrcSize, draw::PointF{width, height});
}

HResult ImageRenderer::SetScale(float x, float y) {
    if (!_scaleEffect)
        return draw::hr::notInitialized;
    const HResult r = _scaleEffect->setValue(draw::scaleProp::scale, draw::PointF{x, y});
    if (draw::succeeded(r))
        _scale = {x, y};
    return r;
}

HResult ImageRenderer::SetColorContexts(const draw::Ref<draw::ColorContext>& destination,
                                        const draw::Ref<draw::ColorContext>& source) {
    // Both contexts are stored before the check, so an unbound renderer keeps them although it
    // returns notInitialized. Bind clears them, so they have to be set again afterwards.
    _destination = destination;
    _source = source ? source : draw::ColorContext::srgb();
    if (!_colorManagement)
        return draw::hr::notInitialized;
    HResult r = _colorManagement->setColorContext(draw::colorManagementProp::sourceColorContext, _source);
    if (draw::succeeded(r))
        r = _colorManagement->setColorContext(draw::colorManagementProp::destinationColorContext,
                                              _destination);
    return r;
}

HResult ImageRenderer::SetColorProfiles(const XColorSpace& destination, const XColorSpace& source) {
    // An empty space leaves its Ref null: SetColorContexts turns a null source into sRGB but
    // passes a null destination on. A space that cannot be converted throws an int32_t before any
    // member has changed.
    draw::Ref<draw::ColorContext> d, s;
    if (!destination.isEmpty() && draw::failed(draw::ColorContext::fromColorSpace(destination, d)))
        throw static_cast<int32_t>(draw::hr::invalidArg);
    if (!source.isEmpty() && draw::failed(draw::ColorContext::fromColorSpace(source, s)))
        throw static_cast<int32_t>(draw::hr::invalidArg);
    return SetColorContexts(d, s);
}

draw::Ref<draw::Image> ImageRenderer::GetOutput() const {
    // Once bound, the last entry is the scale effect; AddEffect inserts further forward and does
    // not change which effect is drawn.
    return _effects.empty() ? nullptr : _effects.back()->output();
}

// ---- bitmaps from images ----

HResult MakeBitmapFromImage(draw::DeviceContext& context, const XImageInfo& image,
                            draw::Ref<draw::Bitmap>& out) {
    out.reset();
    if (image.isEmpty() || !image.pixels() || image.width() <= 0 || image.height() <= 0)
        return draw::hr::falseResult;
    XImageInfo bgra = image;
    if (image.pixelFormat() != XPixelFormats::BGRA8) {
        XImage converted(image.size(), XPixelFormats::BGRA8);
        if (converted.isEmpty() || !image.convertTo(converted))
            return draw::hr::falseResult;
        bgra = converted;
    }
    // Rows go in top to bottom: for a bottom-up image, from the top row's address backwards.
    const int64_t stride = bgra.stride();
    // With a stride of -16 and 3 rows the top row starts at pixels() + 16 * 2, byte 32, and the
    // negative stride passed below leads back to byte 0.
    const uint8_t* top = stride >= 0 ? bgra.pixels() : bgra.pixels() + (-stride) * (bgra.height() - 1);
    draw::BitmapProperties props;
    props.format = draw::PixelFormat::bgra8;
    // Nothing here multiplies colours by alpha, so an image already in BGRA8 has to come
    // premultiplied or opaque.
    props.alphaMode = draw::AlphaMode::premultiplied;
    return context.createBitmap({static_cast<uint32_t>(bgra.width()), static_cast<uint32_t>(bgra.height())},
                                top, stride, props, out);
}

// ---- bitmap renderer ----

void BitmapRenderer::Reset() {
    ImageRenderer::Reset();
    _bitmap.reset();
}

void BitmapRenderer::SetBitmap(const draw::Ref<draw::Bitmap>& bitmap) {
    SetChainInput(bitmap);
    _bitmap = bitmap;
}

HResult BitmapRenderer::SetImage(const XImageInfo& image) {
    // Dropped before the attempt, so after a failure ScaleToSize returns notInitialized even
    // though the chain still has its earlier input.
    _bitmap.reset();
    if (!_deviceContext)
        return draw::hr::notInitialized;
    draw::Ref<draw::Bitmap> bitmap;
    const HResult r = MakeBitmapFromImage(*_deviceContext, image, bitmap);
    // The test is against ok because falseResult is a success code by the HRESULT convention, yet
    // comes without a bitmap.
    if (r != draw::hr::ok)
        return r;
    _bitmap = bitmap;
    SetChainInput(bitmap);
    return draw::hr::ok;
}

void BitmapRenderer::CreateBitmapFrom(draw::DeviceContext* bitmapTarget) {
    _bitmap.reset();
    if (bitmapTarget)
        _bitmap = bitmapTarget->target();
    SetChainInput(_bitmap);
}

HResult BitmapRenderer::ScaleToSize(draw::SizeF size) {
    if (!_bitmap)
        return draw::hr::notInitialized;
    const draw::SizeU px = _bitmap->pixelSize();
    // A bitmap of 800 x 600 pixels brought to 400 x 150 gets the factors 0.5 and 0.25; the
    // proportions are not kept.
    return SetScale(size.width / static_cast<float>(px.width), size.height / static_cast<float>(px.height));
}

// ---- decoded-source renderer ----

void WICBitmapRenderer::Reset() {
    ImageRenderer::Reset();
    _bitmap.reset();
    _sourceImage = XImageInfo();
}

HResult WICBitmapRenderer::SetSource(const XImageInfo& source) {
    // Tested before the context, so clearing also succeeds on an unbound renderer.
    if (source.isEmpty()) {
        _bitmap.reset();
        _sourceImage = XImageInfo();
        SetChainInput(nullptr);
        return draw::hr::ok;
    }
    if (!_deviceContext)
        return draw::hr::notInitialized;
    draw::Ref<draw::Bitmap> bitmap;
    HResult r = MakeBitmapFromImage(*_deviceContext, source, bitmap);
    // This has to come before the failed() test, which does not catch falseResult. The bitmap was
    // built in a local, so the old source, bitmap and input are still in place.
    if (r == draw::hr::falseResult)
        return draw::hr::unsupportedPixelFormat; // nothing changed
    _bitmap.reset();
    // A failed creation clears the source image and the input along with the bitmap, so the three
    // go on matching.
    if (draw::failed(r)) {
        _sourceImage = XImageInfo();
        SetChainInput(nullptr);
        return r;
    }
    _sourceImage = source;
    _bitmap = bitmap;
    SetChainInput(bitmap);
    return draw::hr::ok;
}

HResult WICBitmapRenderer::ScaleToSize(float width, float height) {
    if (_sourceImage.isEmpty())
        return draw::hr::notInitialized;
    // The source image can stand for the bitmap here because conversion keeps its width and
    // height: 4000 x 3000 brought to 1000 x 750 gives 0.25 twice.
    return SetScale(width / static_cast<float>(_sourceImage.width()),
                    height / static_cast<float>(_sourceImage.height()));
}

} // namespace ImageProcess::D2D
