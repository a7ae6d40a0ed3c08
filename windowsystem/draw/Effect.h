#pragma once
// Effects: image filters a device context evaluates when it draws their output.
// Two are built in (colour management between two ICC profiles, and scale);
// others are registered on a factory by class id with a description of their
// properties, property bindings and a creation function, and do their pixel
// work in pixel kernels: CPU functions over rows of pixels that take the place
// of pixel shaders. Kernels run band by band on the dispatch queues.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "windowsystem/draw/Bitmap.h"
#include "windowsystem/draw/DrawTypes.h"

namespace draw {

/// A 128-bit class or shader id in the usual GUID layout.
struct ClassId {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};
    auto operator<=>(const ClassId&) const = default;
    bool operator==(const ClassId&) const = default;
};

/// Ids of the built-in effects.
namespace effectIds {
/// Colour management: converts from a source to a destination colour context.
constexpr ClassId colorManagement{
    0x4b3f7c20, 0x5d0a, 0x4c6e, {0x9a, 0x41, 0x2e, 0x7c, 0x11, 0x05, 0xd3, 0x01}};
/// Scale: resamples its input by a factor per axis.
constexpr ClassId scale{0x4b3f7c20, 0x5d0a, 0x4c6e, {0x9a, 0x41, 0x2e, 0x7c, 0x11, 0x05, 0xd3, 0x02}};
} // namespace effectIds

/// Property indices of the colour-management effect.
namespace colorManagementProp {
constexpr uint32_t sourceColorContext = 0;
constexpr uint32_t sourceRenderingIntent = 1;
constexpr uint32_t destinationColorContext = 2;
constexpr uint32_t destinationRenderingIntent = 3;
constexpr uint32_t alphaMode = 4;
constexpr uint32_t quality = 5;
} // namespace colorManagementProp

/// Property indices of the scale effect.
namespace scaleProp {
constexpr uint32_t scale = 0;
constexpr uint32_t centerPoint = 1;
constexpr uint32_t interpolationMode = 2;
constexpr uint32_t borderMode = 3;
constexpr uint32_t sharpness = 4;
} // namespace scaleProp

enum class RenderingIntent : uint32_t {
    perceptual = 0,
    relativeColorimetric = 1,
    saturation = 2,
    absolute = 3
};
enum class BorderMode : uint32_t { soft = 0, hard = 1 };

/// Types of effect properties (values as stored in property descriptions).
enum class PropertyType : uint32_t {
    unknown = 0,
    string = 1,
    boolean = 2,
    uint32 = 3,
    int32 = 4,
    floatType = 5,
    vector2 = 6,
    vector3 = 7,
    vector4 = 8,
    blob = 9,
    enumeration = 11,
    clsid = 13,
    matrix3x2 = 14,
    colorContext = 18,
};

/// Byte size of a value of a type (0 for types without a fixed size).
uint32_t propertyTypeSize(PropertyType type);

// ---- The protocol of registered effects ------------------------------------------------------------

class EffectImpl;
class ResourceTexture;

/// Setter of one property: refuses wrong sizes with invalidArg.
using PropertySetFunction = HResult (*)(EffectImpl* effect, const uint8_t* data, uint32_t dataSize);
/// Getter of one property: with `data` null reports the size in `actualSize`; with a buffer copies the
/// value (insufficientBuffer when the buffer is smaller).
using PropertyGetFunction = HResult (*)(const EffectImpl* effect, uint8_t* data, uint32_t dataSize,
                                        uint32_t* actualSize);
/// Ties a described property to its setter and getter.
struct PropertyBinding {
    const char* propertyName;
    PropertySetFunction setFunction;
    PropertyGetFunction getFunction;
};
/// Makes one effect object: outOfMemory (null out) when it cannot.
using EffectFactoryFunction = HResult (*)(Ref<EffectImpl>& effect);

/// Constant data, resource textures and the position of a run of pixels, as a kernel sees them.
struct KernelInput {
    const uint8_t* constants = nullptr;
    uint32_t constantSize = 0;
    const ResourceTexture* const* textures = nullptr;
    uint32_t textureCount = 0;
};

/// Row formats a kernel reads and writes (all premultiplied): 4 floats R, G, B, A; 4 x 16 bits R, G, B, A;
/// 4 bytes B, G, R, A.
enum class KernelFormat : uint8_t { rgbaFloat = 0, rgba16 = 1, bgra8 = 2 };

/// One run of pixels of a row: `count` pixels from (x, y) in the effect's pixel coordinates (its scene
/// position). Input and output may be the same memory when both formats have the same pixel size.
struct KernelRun {
    const void* in;
    void* out;
    uint32_t count;
    int32_t x, y;
};
using KernelFunction = void (*)(const KernelInput& input, const KernelRun& run);

/// What a kernel does with rows of one format: its function and output format, or nothing (identity).
struct KernelStep {
    KernelFunction function = nullptr;
    KernelFormat out = KernelFormat::rgbaFloat;
    bool identity = false;
};

/// A pixel kernel: the CPU form of a pixel shader over one input. `select` picks the function for the
/// current constants and row format; a step with neither function nor identity asks for float rows (every
/// kernel handles rgbaFloat).
struct PixelKernel {
    const char* name;
    KernelStep (*select)(const KernelInput& input, KernelFormat in);
};

/// A one-dimensional float table a kernel samples (the resource textures of pixel shaders).
class ResourceTexture {
public:
    explicit ResourceTexture(uint32_t extent) : _values(extent, 0.0f) {}
    /// Replaces entries [minimum, maximum) with 4-byte floats from `data` (`dataSize` bytes).
    /// invalidArg for a range outside the table or too few bytes.
    HResult Update(uint32_t minimum, uint32_t maximum, const uint8_t* data, uint32_t dataSize);
    uint32_t extent() const { return static_cast<uint32_t>(_values.size()); }
    const float* values() const { return _values.data(); }
    /// Linear sampling at table position `position` (0 .. extent - 1), clamped at the ends.
    float sampleAt(float position) const;

private:
    std::vector<float> _values;
};

class DrawInfo;

/// The pixel-mapping half of a registered effect: rectangle mapping and its draw info.
class DrawTransform {
public:
    virtual ~DrawTransform();
    virtual uint32_t GetInputCount() const = 0;
    virtual HResult MapOutputRectToInputRects(const RectI* outputRect, RectI* inputRects,
                                              uint32_t inputRectCount) const = 0;
    virtual HResult MapInputRectsToOutputRect(const RectI* inputRects, const RectI* inputOpaqueSubRects,
                                              uint32_t inputRectCount, RectI* outputRect,
                                              RectI* outputOpaqueSubRect) = 0;
    virtual HResult MapInvalidRect(uint32_t inputIndex, RectI invalidInputRect,
                                   RectI* invalidOutputRect) const = 0;
    virtual HResult SetDrawInfo(DrawInfo* drawInfo) = 0;
};

/// The one transform node of a registered effect's graph.
class TransformGraph {
public:
    /// invalidArg for null.
    HResult SetSingleTransformNode(DrawTransform* node);
    DrawTransform* node() const { return _node; }

private:
    DrawTransform* _node = nullptr;
};

/// What a registered effect draws with: the kernel selected, its constant bytes and its textures.
class DrawInfo {
public:
    explicit DrawInfo(std::shared_ptr<std::map<ClassId, const PixelKernel*>> kernels)
        : _kernels(std::move(kernels)) {}
    /// Selects a kernel loaded on the effect context; invalidArg when none is loaded under the id.
    HResult SetPixelShader(const ClassId& shaderId, uint32_t options = 0);
    /// Copies the constant bytes.
    HResult SetPixelShaderConstantBuffer(const uint8_t* buffer, uint32_t size);
    /// Binds a texture to a slot (0 .. 7).
    HResult SetResourceTexture(uint32_t index, ResourceTexture* texture);

    const PixelKernel* kernel() const { return _kernel; }
    const std::vector<uint8_t>& constants() const { return _constants; }
    const std::vector<const ResourceTexture*>& textures() const { return _textures; }

private:
    std::shared_ptr<std::map<ClassId, const PixelKernel*>> _kernels;
    const PixelKernel* _kernel = nullptr;
    std::vector<uint8_t> _constants;
    std::vector<const ResourceTexture*> _textures;
};

/// Properties of a resource texture: one dimension, one float channel, linear sampling, clamped ends.
struct ResourceTextureProperties {
    uint32_t extent = 0;
};

/// The device context's side as a registered effect sees it at initialisation.
class EffectContext {
public:
    explicit EffectContext(std::shared_ptr<std::map<ClassId, const PixelKernel*>> kernels)
        : _kernels(std::move(kernels)) {}
    /// Loads a kernel under a shader id (replacing none already loaded); invalidArg for a null kernel.
    HResult LoadPixelShader(const ClassId& shaderId, const PixelKernel* kernel);
    /// Makes a table of `extent` floats, filled from `data` when given (extent x 4 bytes).
    HResult CreateResourceTexture(const ResourceTextureProperties& properties, const uint8_t* data,
                                  uint32_t dataSize, Ref<ResourceTexture>& texture);
    bool IsShaderLoaded(const ClassId& shaderId) const;

private:
    std::shared_ptr<std::map<ClassId, const PixelKernel*>> _kernels;
};

enum class ChangeType : uint32_t { none = 0, properties = 1, context = 2, graph = 3 };

/// The object side of a registered effect.
class EffectImpl {
public:
    virtual ~EffectImpl();
    virtual HResult Initialize(EffectContext* effectContext, TransformGraph* transformGraph) = 0;
    virtual HResult PrepareForRender(ChangeType changeType) = 0;
    virtual HResult SetGraph(TransformGraph* transformGraph) = 0;
};

// ---- Effects as drawing code holds them ------------------------------------------------------------

class ColorContext;
struct EffectRegistration;
class EffectBody;

/// One effect instance on one device context: inputs, properties and an output image.
class Effect : public std::enable_shared_from_this<Effect> {
public:
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    const ClassId& classId() const { return _classId; }
    uint32_t inputCount() const;
    /// Sets input `index` (null: no input). Out-of-range indices are ignored.
    void setInput(uint32_t index, Ref<Image> input, bool invalidate = true);
    /// Input `index` is another effect's output (null effect: no input).
    void setInputEffect(uint32_t index, const Ref<Effect>& effect, bool invalidate = true);
    Ref<Image> input(uint32_t index) const;
    /// The image standing for this effect's output; drawing it evaluates the effect (and its inputs).
    Ref<Image> output();

    uint32_t propertyCount() const;
    /// Writes property `index` from raw bytes of the given type. invalidArg for an unknown index, a type
    /// other than the property's or a wrong size; otherwise the setter's result.
    HResult setValue(uint32_t index, PropertyType type, const void* data, uint32_t size);
    /// Reads property `index` into a buffer of `size` bytes; invalidArg for a wrong type or size.
    HResult getValue(uint32_t index, PropertyType type, void* data, uint32_t size) const;
    /// Byte size of property `index` (0 for an unknown index).
    uint32_t valueSize(uint32_t index) const;
    PropertyType propertyType(uint32_t index) const;

    HResult setValue(uint32_t index, uint32_t value) {
        return setValue(index, PropertyType::uint32, &value, 4);
    }
    HResult setValue(uint32_t index, float value) {
        return setValue(index, PropertyType::floatType, &value, 4);
    }
    HResult setValue(uint32_t index, PointF value) {
        return setValue(index, PropertyType::vector2, &value, 8);
    }
    /// A four-float vector (for colours: r, g, b, a).
    HResult setValue(uint32_t index, const ColorF& value) {
        return setValue(index, PropertyType::vector4, &value, 16);
    }
    HResult setColorContext(uint32_t index, const Ref<ColorContext>& context);
    Ref<ColorContext> colorContext(uint32_t index) const;
    uint32_t getUInt32(uint32_t index) const;
    float getFloat(uint32_t index) const;
    PointF getVector2(uint32_t index) const;
    ColorF getVector4(uint32_t index) const;

    /// The body (built-in or registered); used by the drawing layer itself.
    EffectBody& body() const { return *_body; }

private:
    friend class DeviceContext;
    Effect(const ClassId& classId, std::unique_ptr<EffectBody> body);
    ClassId _classId;
    std::unique_ptr<EffectBody> _body;
    std::vector<Ref<Image>> _inputs;
    Ref<Image> _output;
};

/// Bytes of an effect-registration text: the XML describing the effect's name, inputs and properties.
struct EffectDescription {
    std::string name;
    std::vector<std::string> inputs;
    struct Property {
        std::string name;
        PropertyType type = PropertyType::unknown;
        std::vector<uint8_t> defaultValue;
    };
    std::vector<Property> properties;
};

/// Reads a registration text: the root `Effect` with a `DisplayName` property, `Inputs` with `Input`
/// elements and custom `Property` elements (name, type, Default). Types "uint32", "int32", "float", "bool",
/// "vector2", "vector3", "vector4", "string", "clsid", "enum"; values "1", "0.5", "(0.0, 0.0)". False for
/// text that is not such a description.
bool parseEffectDescription(const std::string& xml, EffectDescription& out);

} // namespace draw
