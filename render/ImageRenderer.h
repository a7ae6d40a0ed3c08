#pragma once
// Image renderers: one source image turned into something a device context
// draws, through a short chain of effects bound to that context: effects the
// owner adds, colour management from the image's profile to the display's,
// the program's dither, and a scale. The owner draws the output of the last
// effect. BitmapRenderer takes a bitmap, an image of the image model or a
// bitmap target's bitmap; WICBitmapRenderer keeps a decoded source image and
// makes its bitmap from it.

#include <cstdint>
#include <vector>

#include "image/colour/XColorSpace.h"
#include "image/model/XImageInfo.h"
#include "windowsystem/draw/ColorContext.h"
#include "windowsystem/draw/DeviceContext.h"

namespace ImageProcess::D2D {

using draw::HResult;

/// A list of effects bound to one device context.
class EffectChain {
public:
    virtual ~EffectChain();
    /// Empties the list and drops the device context.
    virtual void Reset();
    const draw::Ref<draw::DeviceContext>& GetDeviceContext() const { return _deviceContext; }
    /// The chain, first to last (the members below own the effects).
    const std::vector<draw::Effect*>& GetEffects() const { return _effects; }

protected:
    /// Connects each effect's input 0 to the output of the one before it; the first gets no input.
    void ConnectInputs();
    draw::Ref<draw::DeviceContext> _deviceContext;
    std::vector<draw::Effect*> _effects;
};

/// The chain: the owner's effects, colour management, dither, scale.
class ImageRenderer : public EffectChain {
public:
    /// Releases the owner's effects, the three built-in effects and both colour contexts, sets the scale
    /// back to 1 and empties the chain.
    void Reset() override;
    /// Builds the chain on the context (registering the dither effect when the context does not know it);
    /// invalidArg for no context; a failure leaves the renderer reset.
    virtual HResult Bind(const draw::Ref<draw::DeviceContext>& deviceContext);
    /// Appends an effect of the owner's in front of colour management and rebuilds the chain.
    void AddEffect(const draw::Ref<draw::Effect>& effect);

    /// Dither properties; notInitialized on an unbound renderer.
    HResult EnableDither(int32_t enable);
    HResult SetDitherOffset(float x, float y);
    HResult SetDitherSourceSize(float width, float height);
    /// The scale effect's factors; kept when the effect takes them. notInitialized when unbound.
    HResult SetScale(float x, float y);
    HResult SetUniformScale(float s) { return SetScale(s, s); }
    draw::PointF GetScale() const { return _scale; }
    /// Keeps both contexts (a null source means sRGB) and sets them on colour management.
    HResult SetColorContexts(const draw::Ref<draw::ColorContext>& destination,
                             const draw::Ref<draw::ColorContext>& source);
    /// The same from colour spaces (an empty one: none); the display's profile is the destination.
    HResult SetColorProfiles(const XColorSpace& destination, const XColorSpace& source);

    /// The image the owner draws (the last effect's output); null when unbound.
    draw::Ref<draw::Image> GetOutput() const;
    const draw::Ref<draw::Effect>& GetColorManagementEffect() const { return _colorManagement; }
    const draw::Ref<draw::Effect>& GetDitherEffect() const { return _dither; }
    const draw::Ref<draw::Effect>& GetScaleEffect() const { return _scaleEffect; }
    const draw::Ref<draw::ColorContext>& GetSourceColorContext() const { return _source; }
    const draw::Ref<draw::ColorContext>& GetDestinationColorContext() const { return _destination; }

protected:
    /// The owner's effects, then colour management, dither and scale; the source is not reconnected.
    void RebuildChain();
    /// Input 0 of the first effect (when there is a chain).
    void SetChainInput(const draw::Ref<draw::Image>& input);

    draw::Ref<draw::Effect> _colorManagement, _dither, _scaleEffect;
    draw::PointF _scale{1, 1};
    draw::Ref<draw::ColorContext> _source, _destination;
    std::vector<draw::Ref<draw::Effect>> _preEffects;
};

/// A renderer of a bitmap.
class BitmapRenderer : public ImageRenderer {
public:
    /// Also drops the source bitmap.
    void Reset() override;
    /// Uses the bitmap (null allowed) as the chain's input.
    void SetBitmap(const draw::Ref<draw::Bitmap>& bitmap);
    /// Makes the source bitmap from an image: falseResult (1) for an image without pixels or one that cannot
    /// be converted to 8-bit B, G, R, A (the chain keeps its input); else the bitmap's creation result.
    HResult SetImage(const XImageInfo& image);
    /// Uses the target's own bitmap as the source (a null target: no input).
    void CreateBitmapFrom(draw::DeviceContext* bitmapTarget);
    /// Scales the source to a size; notInitialized without a source or when unbound.
    HResult ScaleToSize(draw::SizeF size);
    const draw::Ref<draw::Bitmap>& GetBitmap() const { return _bitmap; }

private:
    draw::Ref<draw::Bitmap> _bitmap;
};

/// A renderer of a decoded source image, which it keeps beside the bitmap made from it.
class WICBitmapRenderer : public ImageRenderer {
public:
    /// Also drops the source bitmap and the source.
    void Reset() override;
    /// Makes the bitmap from a source image (8-bit B, G, R, A used as it is, other formats converted);
    /// an empty source clears both. On failure the source is dropped and the chain gets no input.
    HResult SetSource(const XImageInfo& source);
    /// Scales the source to a size; notInitialized without a source or when unbound.
    HResult ScaleToSize(float width, float height);
    HResult ScaleToSize(draw::SizeF size) { return ScaleToSize(size.width, size.height); }
    const XImageInfo& GetSource() const { return _sourceImage; }
    const draw::Ref<draw::Bitmap>& GetBitmap() const { return _bitmap; }

private:
    draw::Ref<draw::Bitmap> _bitmap;
    XImageInfo _sourceImage;
};

/// An 8-bit B, G, R, A bitmap on the context made from an image (converted when in another format, top row
/// first whatever the image's row order); falseResult when the image has no pixels or cannot be converted.
HResult MakeBitmapFromImage(draw::DeviceContext& context, const XImageInfo& image,
                            draw::Ref<draw::Bitmap>& out);

} // namespace ImageProcess::D2D
