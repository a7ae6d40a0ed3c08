#pragma once
// The bodies behind Effect: the two built-in effects and registered ones, as
// the device context and the evaluation engine read them. Private to the
// drawing layer.

#include <array>
#include <memory>
#include <vector>

#include "windowsystem/draw/ColorContext.h"
#include "windowsystem/draw/Effect.h"
#include "windowsystem/draw/Factory.h"

namespace draw {

class EffectBody {
public:
    enum class Kind { colorManagement, scale, registered };
    virtual ~EffectBody();
    virtual Kind kind() const = 0;
    virtual uint32_t inputCount() const = 0;
    virtual uint32_t propertyCount() const = 0;
    virtual PropertyType propertyType(uint32_t index) const = 0;
    /// Writes a property whose index and type were checked.
    virtual HResult setValue(uint32_t index, const uint8_t* data, uint32_t size) = 0;
    /// Reads a property whose index and type were checked; `actual` receives its size.
    virtual HResult getValue(uint32_t index, uint8_t* data, uint32_t size, uint32_t* actual) const = 0;
    virtual HResult setColorContext(uint32_t, const Ref<ColorContext>&) { return hr::invalidArg; }
    virtual Ref<ColorContext> colorContext(uint32_t) const { return {}; }
};

/// Colour management between two colour contexts, relative colorimetric unless told otherwise.
class ColorManagementBody : public EffectBody {
public:
    Kind kind() const override { return Kind::colorManagement; }
    uint32_t inputCount() const override { return 1; }
    uint32_t propertyCount() const override { return 6; }
    PropertyType propertyType(uint32_t index) const override;
    HResult setValue(uint32_t index, const uint8_t* data, uint32_t size) override;
    HResult getValue(uint32_t index, uint8_t* data, uint32_t size, uint32_t* actual) const override;
    HResult setColorContext(uint32_t index, const Ref<ColorContext>& context) override;
    Ref<ColorContext> colorContext(uint32_t index) const override;

    Ref<ColorContext> source, destination;
    uint32_t sourceIntent = 0, destinationIntent = 0;
    uint32_t alphaMode = 1;
    uint32_t quality = 0;
};

/// Scale by a factor per axis about a centre point.
class ScaleBody : public EffectBody {
public:
    Kind kind() const override { return Kind::scale; }
    uint32_t inputCount() const override { return 1; }
    uint32_t propertyCount() const override { return 5; }
    PropertyType propertyType(uint32_t index) const override;
    HResult setValue(uint32_t index, const uint8_t* data, uint32_t size) override;
    HResult getValue(uint32_t index, uint8_t* data, uint32_t size, uint32_t* actual) const override;

    PointF scale{1, 1};
    PointF center{0, 0};
    uint32_t interpolation = static_cast<uint32_t>(InterpolationMode::linear);
    uint32_t border = static_cast<uint32_t>(BorderMode::soft);
    float sharpness = 0;
};

/// A registered effect: its object, the transform node it set, and what it draws with.
class RegisteredBody : public EffectBody {
public:
    RegisteredBody(std::shared_ptr<const EffectRegistration> registration, Ref<EffectImpl> impl,
                   std::shared_ptr<std::map<ClassId, const PixelKernel*>> kernels);
    Kind kind() const override { return Kind::registered; }
    uint32_t inputCount() const override;
    uint32_t propertyCount() const override;
    PropertyType propertyType(uint32_t index) const override;
    HResult setValue(uint32_t index, const uint8_t* data, uint32_t size) override;
    HResult getValue(uint32_t index, uint8_t* data, uint32_t size, uint32_t* actual) const override;

    /// Default values, Initialize, then the draw info for the transform node.
    HResult initialize();

    std::shared_ptr<const EffectRegistration> registration;
    Ref<EffectImpl> impl;
    EffectContext context;
    TransformGraph graph;
    DrawInfo drawInfo;
    /// Values of described properties without a binding.
    std::vector<std::vector<uint8_t>> stored;
};

} // namespace draw
