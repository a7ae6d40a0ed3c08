/*
 * Implements effects as a typed property front over interchangeable bodies, plus the objects a
 * registered effect uses to set itself up and the parser for its XML description. A value call
 * enters through Effect, which checks index and type, and then goes to the body, which checks size
 * and range and stores it. For registered effects the parser turns default texts into bytes, and
 * the body's initialize feeds these to the setters before it calls the implementation's Initialize
 * and hands the drawing info to the graph's node. The effect context and the drawing info share
 * one kernel map, so a shader has to be loaded before it can be selected. Effects are chained
 * through output images that hold a reference to the effect that produced them.
 */
#include "windowsystem/draw/Effect.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "windowsystem/draw/ColorContext.h"
#include "windowsystem/draw/detail/EffectBody.h"

namespace draw {

// Gives the byte count of fixed-size types. A boolean takes 4 bytes, matching the 32-bit value
// parseValue writes for it; strings, colour contexts and unknown types give 0.
uint32_t propertyTypeSize(PropertyType type) {
    switch (type) {
    case PropertyType::boolean:
    case PropertyType::uint32:
    case PropertyType::int32:
    case PropertyType::floatType:
    case PropertyType::enumeration:
        return 4;
    case PropertyType::vector2:
        return 8;
    case PropertyType::vector3:
        return 12;
    case PropertyType::vector4:
    case PropertyType::clsid:
        return 16;
    case PropertyType::matrix3x2:
        return 24;
    default:
        return 0;
    }
}

// ---- protocol objects ----

HResult ResourceTexture::Update(uint32_t minimum, uint32_t maximum, const uint8_t* data, uint32_t dataSize) {
    // The range is half open, from minimum up to but not including maximum. The byte count is
    // computed in 64 bits because 0x40000000 entries times 4 would wrap to 0 in 32 bits and pass
    // the size test.
    if (!data || minimum >= maximum || maximum > _values.size() ||
        static_cast<uint64_t>(maximum - minimum) * 4 > dataSize)
        return hr::invalidArg;
    std::memcpy(&_values[minimum], data, static_cast<size_t>(maximum - minimum) * 4);
    return hr::ok;
}

// Interpolates linearly between neighbouring entries, with the position counted in entries rather
// than 0..1. Position 2.25 gives three quarters of entry 2 plus one quarter of entry 3.
float ResourceTexture::sampleAt(float position) const {
    const auto last = static_cast<float>(_values.size() - 1);
    // Written as a negated comparison so that NaN also takes the first entry instead of reaching
    // the integer conversion below.
    if (!(position > 0))
        return _values.front();
    // Stopping at the last entry keeps i + 1 inside the table in the interpolation.
    if (position >= last)
        return _values.back();
    const auto i = static_cast<uint32_t>(position);
    const float f = position - static_cast<float>(i);
    return _values[i] + (_values[i + 1] - _values[i]) * f;
}

DrawTransform::~DrawTransform() = default;
EffectImpl::~EffectImpl() = default;

// Keeps one node; a later call replaces it, and a refused null leaves the earlier one in place.
// RegisteredBody::initialize reads the node back after the implementation's Initialize has
// returned.
HResult TransformGraph::SetSingleTransformNode(DrawTransform* node) {
    if (!node)
        return hr::invalidArg;
    _node = node;
    return hr::ok;
}

// Finds the kernel by id in the map that LoadPixelShader fills. An id that was not loaded fails
// and leaves the current selection unchanged.
HResult DrawInfo::SetPixelShader(const ClassId& shaderId, uint32_t) {
    const auto it = _kernels->find(shaderId);
    if (it == _kernels->end())
        return hr::invalidArg;
    _kernel = it->second;
    return hr::ok;
}

HResult DrawInfo::SetPixelShaderConstantBuffer(const uint8_t* buffer, uint32_t size) {
    if (!buffer && size)
        return hr::invalidArg;
    // The bytes are copied, so the caller may reuse its buffer at once. A null buffer with size 0
    // clears the constants.
    _constants.assign(buffer, buffer + size);
    return hr::ok;
}

HResult DrawInfo::SetResourceTexture(uint32_t index, ResourceTexture* texture) {
    if (index >= 8)
        return hr::invalidArg;
    // Slots are created on demand and the gaps filled with null: setting index 5 first makes six
    // slots, of which 0 to 4 are null. Users of the list must expect null entries.
    if (_textures.size() <= index)
        _textures.resize(index + 1, nullptr);
    _textures[index] = texture;
    return hr::ok;
}

HResult EffectContext::LoadPixelShader(const ClassId& shaderId, const PixelKernel* kernel) {
    if (!kernel || !kernel->select)
        return hr::invalidArg;
    // Inserting does not overwrite, so the first kernel loaded under an id stays and a repeated
    // load still returns ok. The map keeps only the pointer, so the kernel must outlive it.
    _kernels->emplace(shaderId, kernel);
    return hr::ok;
}

HResult EffectContext::CreateResourceTexture(const ResourceTextureProperties& properties, const uint8_t* data,
                                             uint32_t dataSize, Ref<ResourceTexture>& texture) {
    // Cleared first, so that the caller holds no stale texture after a failure. The new one is
    // handed over only once its initial data has been accepted.
    texture.reset();
    // An empty table is refused because sampleAt reads the first and last entries without checking
    // that there are any.
    if (properties.extent == 0)
        return hr::invalidArg;
    auto t = std::make_shared<ResourceTexture>(properties.extent);
    if (data) {
        const HResult r = t->Update(0, properties.extent, data, dataSize);
        if (failed(r))
            return r;
    }
    texture = std::move(t);
    return hr::ok;
}

bool EffectContext::IsShaderLoaded(const ClassId& shaderId) const {
    return _kernels->count(shaderId) != 0;
}

// ---- bodies ----

EffectBody::~EffectBody() = default;

namespace {

// Demands the exact size and checks it before copying, so a failed read leaves the destination
// untouched. ScaleBody relies on this when it reads straight into its centre point.
template <typename T> HResult readValue(const uint8_t* data, uint32_t size, T& out) {
    if (size != sizeof(T))
        return hr::invalidArg;
    std::memcpy(&out, data, sizeof(T));
    return hr::ok;
}

// Serves both size queries and reads. The needed size is reported before anything can fail, so a
// caller with null data or too small a buffer still learns it; a larger buffer is accepted.
template <typename T> HResult writeValue(const T& value, uint8_t* data, uint32_t size, uint32_t* actual) {
    if (actual)
        *actual = sizeof(T);
    if (!data)
        return hr::ok;
    if (size < sizeof(T))
        return hr::insufficientBuffer;
    std::memcpy(data, &value, sizeof(T));
    return hr::ok;
}

} // namespace

PropertyType ColorManagementBody::propertyType(uint32_t index) const {
    switch (index) {
    case colorManagementProp::sourceColorContext:
    case colorManagementProp::destinationColorContext:
        return PropertyType::colorContext;
    case colorManagementProp::sourceRenderingIntent:
    case colorManagementProp::destinationRenderingIntent:
    case colorManagementProp::alphaMode:
    case colorManagementProp::quality:
        return PropertyType::enumeration;
    default:
        return PropertyType::unknown;
    }
}

// Every property settable here is a 32-bit number, so the value is read once before the index is
// examined. The colour contexts fall to the default case, as they are set through setColorContext.
HResult ColorManagementBody::setValue(uint32_t index, const uint8_t* data, uint32_t size) {
    uint32_t v = 0;
    const HResult r = readValue(data, size, v);
    if (failed(r))
        return r;
    switch (index) {
    case colorManagementProp::sourceRenderingIntent:
        if (v > 3)
            return hr::invalidArg;
        sourceIntent = v;
        return hr::ok;
    case colorManagementProp::destinationRenderingIntent:
        if (v > 3)
            return hr::invalidArg;
        destinationIntent = v;
        return hr::ok;
    case colorManagementProp::alphaMode:
        // Unlike the intents and the quality, this value has no zero setting: only 1 and 2 are
        // accepted.
        if (v != 1 && v != 2)
            return hr::invalidArg;
        alphaMode = v;
        return hr::ok;
    case colorManagementProp::quality:
        if (v > 2)
            return hr::invalidArg;
        quality = v;
        return hr::ok;
    default:
        return hr::invalidArg;
    }
}

HResult ColorManagementBody::getValue(uint32_t index, uint8_t* data, uint32_t size, uint32_t* actual) const {
    switch (index) {
    case colorManagementProp::sourceRenderingIntent:
        return writeValue(sourceIntent, data, size, actual);
    case colorManagementProp::destinationRenderingIntent:
        return writeValue(destinationIntent, data, size, actual);
    case colorManagementProp::alphaMode:
        return writeValue(alphaMode, data, size, actual);
    case colorManagementProp::quality:
        return writeValue(quality, data, size, actual);
    default:
        return hr::invalidArg;
    }
}

// Stores the shared reference without looking at it, so passing null clears that side.
HResult ColorManagementBody::setColorContext(uint32_t index, const Ref<ColorContext>& context) {
    if (index == colorManagementProp::sourceColorContext)
        source = context;
    else if (index == colorManagementProp::destinationColorContext)
        destination = context;
    else
        return hr::invalidArg;
    return hr::ok;
}

Ref<ColorContext> ColorManagementBody::colorContext(uint32_t index) const {
    if (index == colorManagementProp::sourceColorContext)
        return source;
    if (index == colorManagementProp::destinationColorContext)
        return destination;
    return {};
}

PropertyType ScaleBody::propertyType(uint32_t index) const {
    switch (index) {
    case scaleProp::scale:
    case scaleProp::centerPoint:
        return PropertyType::vector2;
    case scaleProp::interpolationMode:
    case scaleProp::borderMode:
        return PropertyType::enumeration;
    case scaleProp::sharpness:
        return PropertyType::floatType;
    default:
        return PropertyType::unknown;
    }
}

// Values are read into a local and checked before they are stored, so a refused call keeps the
// previous setting.
HResult ScaleBody::setValue(uint32_t index, const uint8_t* data, uint32_t size) {
    switch (index) {
    case scaleProp::scale: {
        PointF v;
        HResult r = readValue(data, size, v);
        // A scale must be positive and finite; zero or negative factors cannot be drawn.
        if (succeeded(r) && !(v.x > 0 && v.y > 0 && std::isfinite(v.x) && std::isfinite(v.y)))
            r = hr::invalidArg;
        if (succeeded(r))
            scale = v;
        return r;
    }
    case scaleProp::centerPoint:
        return readValue(data, size, center);
    case scaleProp::interpolationMode: {
        uint32_t v = 0;
        HResult r = readValue(data, size, v);
        // The upper limit is InterpolationMode::highQualityCubic, the last enumerator. It has to
        // move if modes are added.
        if (succeeded(r) && v > 5)
            r = hr::invalidArg;
        if (succeeded(r))
            interpolation = v;
        return r;
    }
    case scaleProp::borderMode: {
        uint32_t v = 0;
        HResult r = readValue(data, size, v);
        if (succeeded(r) && v > 1)
            r = hr::invalidArg;
        if (succeeded(r))
            border = v;
        return r;
    }
    case scaleProp::sharpness: {
        float v = 0;
        HResult r = readValue(data, size, v);
        if (succeeded(r))
            sharpness = std::clamp(v, 0.0f, 1.0f);
        return r;
    }
    default:
        return hr::invalidArg;
    }
}

HResult ScaleBody::getValue(uint32_t index, uint8_t* data, uint32_t size, uint32_t* actual) const {
    switch (index) {
    case scaleProp::scale:
        return writeValue(scale, data, size, actual);
    case scaleProp::centerPoint:
        return writeValue(center, data, size, actual);
    case scaleProp::interpolationMode:
        return writeValue(interpolation, data, size, actual);
    case scaleProp::borderMode:
        return writeValue(border, data, size, actual);
    case scaleProp::sharpness:
        return writeValue(sharpness, data, size, actual);
    default:
        return hr::invalidArg;
    }
}

// Passes the same kernel map to the context and the drawing info; with separate maps,
// SetPixelShader would not find what LoadPixelShader stored.
RegisteredBody::RegisteredBody(std::shared_ptr<const EffectRegistration> reg, Ref<EffectImpl> object,
                               std::shared_ptr<std::map<ClassId, const PixelKernel*>> kernels)
    : registration(std::move(reg)), impl(std::move(object)), context(kernels), drawInfo(kernels) {
    // Reads the member, not the parameter, which has been moved from by now. Each described
    // property gets a slot, so indices match the description's order.
    stored.resize(registration->description.properties.size());
}

// Reports at least one input even if the description lists none, and Effect sizes its input list
// from this number.
uint32_t RegisteredBody::inputCount() const {
    return static_cast<uint32_t>(std::max<size_t>(1, registration->description.inputs.size()));
}

uint32_t RegisteredBody::propertyCount() const {
    return static_cast<uint32_t>(registration->description.properties.size());
}

PropertyType RegisteredBody::propertyType(uint32_t index) const {
    return index < propertyCount() ? registration->description.properties[index].type : PropertyType::unknown;
}

namespace {
// Links a described property to its accessor functions by exact name; the first match wins and
// unnamed bindings are skipped. The index must already be in range.
const PropertyBinding* bindingOf(const EffectRegistration& reg, uint32_t index) {
    const std::string& name = reg.description.properties[index].name;
    for (const PropertyBinding& b : reg.bindings)
        if (b.propertyName && name == b.propertyName)
            return &b;
    return nullptr;
}
} // namespace

// A bound property goes to the implementation's setter and is not copied into the stored bytes;
// without a setter it returns notImpl. An unbound one lives only in its stored slot. Effect
// filters out bad indices through propertyType before calling here.
HResult RegisteredBody::setValue(uint32_t index, const uint8_t* data, uint32_t size) {
    if (const PropertyBinding* b = bindingOf(*registration, index))
        return b->setFunction ? b->setFunction(impl.get(), data, size) : hr::notImpl;
    stored[index].assign(data, data + size);
    return hr::ok;
}

HResult RegisteredBody::getValue(uint32_t index, uint8_t* data, uint32_t size, uint32_t* actual) const {
    if (const PropertyBinding* b = bindingOf(*registration, index))
        return b->getFunction ? b->getFunction(impl.get(), data, size, actual) : hr::notImpl;
    // A slot that was never written is empty, so it reports size 0 and reads back successfully
    // with nothing copied.
    const std::vector<uint8_t>& v = stored[index];
    if (actual)
        *actual = static_cast<uint32_t>(v.size());
    if (!data)
        return hr::ok;
    if (size < v.size())
        return hr::insufficientBuffer;
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!v.empty())
        std::memcpy(data, v.data(), v.size());
    return hr::ok;
}

HResult RegisteredBody::initialize() {
    // Described defaults go through the setters first, as a new instance receives them.
    const auto& props = registration->description.properties;
    for (uint32_t i = 0; i < props.size(); ++i)
        if (!props[i].defaultValue.empty())
            setValue(i, props[i].defaultValue.data(), static_cast<uint32_t>(props[i].defaultValue.size()));
    // Here the implementation can load shaders and register its node. The node is looked up only
    // afterwards, and an implementation that registers none is accepted and gets no drawing info.
    HResult r = impl->Initialize(&context, &graph);
    if (failed(r))
        return r;
    if (graph.node()) {
        r = graph.node()->SetDrawInfo(&drawInfo);
        if (failed(r))
            return r;
    }
    return hr::ok;
}

// ---- Effect ----

namespace {
/// The image standing for an effect's output; it keeps the effect alive.
class EffectOutput : public Image {
public:
    explicit EffectOutput(Ref<Effect> effect) : _effect(std::move(effect)) {}
    Effect* asEffectOutput() override { return _effect.get(); }

private:
    Ref<Effect> _effect;
};
} // namespace

Effect::Effect(const ClassId& classId, std::unique_ptr<EffectBody> body)
    : _classId(classId), _body(std::move(body)) {
    // The input count is fixed here from the body, which must not be null; later calls never
    // resize the list.
    _inputs.resize(_body->inputCount());
}

Effect::~Effect() = default;

uint32_t Effect::inputCount() const {
    return static_cast<uint32_t>(_inputs.size());
}

// An index past the end is ignored without an error, and a null image disconnects the input.
void Effect::setInput(uint32_t index, Ref<Image> input, bool) {
    if (index < _inputs.size())
        _inputs[index] = std::move(input);
}

// Connects the other effect through a fresh output image, so this effect then shares ownership of
// it. A null effect clears the input.
void Effect::setInputEffect(uint32_t index, const Ref<Effect>& effect, bool invalidate) {
    setInput(index, effect ? effect->output() : nullptr, invalidate);
}

Ref<Image> Effect::input(uint32_t index) const {
    return index < _inputs.size() ? _inputs[index] : nullptr;
}

Ref<Image> Effect::output() {
    // Makes a new wrapper on each call, so two outputs of one effect are different image objects.
    // The effect must itself be owned by a shared pointer, or shared_from_this throws.
    return std::make_shared<EffectOutput>(shared_from_this());
}

uint32_t Effect::propertyCount() const {
    return _body->propertyCount();
}

PropertyType Effect::propertyType(uint32_t index) const {
    return _body->propertyType(index);
}

namespace {
/// Enumerations and 32-bit unsigned values are written the same way.
bool sameType(PropertyType a, PropertyType b) {
    auto norm = [](PropertyType t) { return t == PropertyType::enumeration ? PropertyType::uint32 : t; };
    return norm(a) == norm(b);
}
} // namespace

HResult Effect::setValue(uint32_t index, PropertyType type, const void* data, uint32_t size) {
    const PropertyType own = _body->propertyType(index);
    // The unknown test also stops indices past the end, which the registered body uses without a
    // check of its own. Colour contexts are objects rather than bytes and have their own calls.
    if (own == PropertyType::unknown || !sameType(own, type) || own == PropertyType::colorContext || !data)
        return hr::invalidArg;
    return _body->setValue(index, static_cast<const uint8_t*>(data), size);
}

HResult Effect::getValue(uint32_t index, PropertyType type, void* data, uint32_t size) const {
    const PropertyType own = _body->propertyType(index);
    if (own == PropertyType::unknown || !sameType(own, type) || own == PropertyType::colorContext)
        return hr::invalidArg;
    return _body->getValue(index, static_cast<uint8_t*>(data), size, nullptr);
}

// Asks the body with null data and size 0, which makes it report only the needed size. Failures
// give 0, including a bound property that has no getter.
uint32_t Effect::valueSize(uint32_t index) const {
    uint32_t actual = 0;
    if (_body->propertyType(index) == PropertyType::unknown)
        return 0;
    if (failed(_body->getValue(index, nullptr, 0, &actual)))
        return 0;
    return actual;
}

HResult Effect::setColorContext(uint32_t index, const Ref<ColorContext>& context) {
    return _body->setColorContext(index, context);
}

Ref<ColorContext> Effect::colorContext(uint32_t index) const {
    return _body->colorContext(index);
}

// The typed getters drop the result code: a wrong index or type leaves the initial value, here 0.
// Enumerations can be read this way too, because sameType treats them as uint32.
uint32_t Effect::getUInt32(uint32_t index) const {
    uint32_t v = 0;
    getValue(index, PropertyType::uint32, &v, 4);
    return v;
}

float Effect::getFloat(uint32_t index) const {
    float v = 0;
    getValue(index, PropertyType::floatType, &v, 4);
    return v;
}

PointF Effect::getVector2(uint32_t index) const {
    PointF v;
    getValue(index, PropertyType::vector2, &v, 8);
    return v;
}

ColorF Effect::getVector4(uint32_t index) const {
    // The zeros are spelled out because a default ColorF has alpha 1, and a failed read should
    // give all zeros.
    ColorF v{0, 0, 0, 0};
    getValue(index, PropertyType::vector4, &v, 16);
    return v;
}

// ---- registration text ----

namespace {

// Names are matched exactly, including case. A missing type attribute arrives as an empty string
// and ends as unknown, which makes the parser reject the whole description.
PropertyType typeFromName(const std::string& n) {
    if (n == "uint32")
        return PropertyType::uint32;
    if (n == "int32")
        return PropertyType::int32;
    if (n == "float")
        return PropertyType::floatType;
    if (n == "bool")
        return PropertyType::boolean;
    if (n == "vector2")
        return PropertyType::vector2;
    if (n == "vector3")
        return PropertyType::vector3;
    if (n == "vector4")
        return PropertyType::vector4;
    if (n == "string")
        return PropertyType::string;
    if (n == "clsid")
        return PropertyType::clsid;
    if (n == "enum")
        return PropertyType::enumeration;
    return PropertyType::unknown;
}

/// The bytes of a value written as text; false for text that is not a value of the type.
bool parseValue(PropertyType type, const std::string& text, std::vector<uint8_t>& out) {
    const char* s = text.c_str();
    char* end = nullptr;
    switch (type) {
    case PropertyType::uint32:
    case PropertyType::enumeration: {
        const unsigned long v = std::strtoul(s, &end, 10);
        // When strtoul leaves the end pointer at the start, no digits were read; this tells a bad
        // text from a genuine 0.
        if (end == s)
            return false;
        const auto u = static_cast<uint32_t>(v);
        out.assign(reinterpret_cast<const uint8_t*>(&u), reinterpret_cast<const uint8_t*>(&u) + 4);
        return true;
    }
    case PropertyType::int32: {
        const long v = std::strtol(s, &end, 10);
        if (end == s)
            return false;
        const auto i = static_cast<int32_t>(v);
        out.assign(reinterpret_cast<const uint8_t*>(&i), reinterpret_cast<const uint8_t*>(&i) + 4);
        return true;
    }
    case PropertyType::boolean: {
        const uint32_t b = (text == "true" || text == "1") ? 1u : 0u;
        // A zero can mean either false or unrecognised text, so the accepted spellings of false
        // are tested separately.
        if (b == 0 && text != "false" && text != "0")
            return false;
        out.assign(reinterpret_cast<const uint8_t*>(&b), reinterpret_cast<const uint8_t*>(&b) + 4);
        return true;
    }
    case PropertyType::floatType: {
        const float f = std::strtof(s, &end);
        if (end == s)
            return false;
        out.assign(reinterpret_cast<const uint8_t*>(&f), reinterpret_cast<const uint8_t*>(&f) + 4);
        return true;
    }
    case PropertyType::vector2:
    case PropertyType::vector3:
    case PropertyType::vector4: {
        // The component count follows from the byte size: 8, 12 or 16 bytes give 2, 3 or 4 floats.
        const size_t n = propertyTypeSize(type) / 4;
        const char* p = std::strchr(s, '(');
        if (!p)
            return false;
        ++p;
        out.clear();
        for (size_t i = 0; i < n; ++i) {
            const float f = std::strtof(p, &end);
            if (end == p)
                return false;
            out.insert(out.end(), reinterpret_cast<const uint8_t*>(&f),
                       reinterpret_cast<const uint8_t*>(&f) + 4);
            p = end;
            // Spaces and commas both separate components, so "(1, 2)" and "(1 2)" give the same
            // vector2.
            while (*p == ' ' || *p == ',')
                ++p;
        }
        // The closing bracket must follow the last expected number. For a vector2, "(1, 2, 3)"
        // stops at the 3 and fails, while "(1)" already fails in the loop for lack of a second
        // number.
        return *p == ')';
    }
    case PropertyType::string:
        // Only the characters are stored, with no terminating zero, so the length is that of the
        // vector.
        out.assign(text.begin(), text.end());
        return true;
    default:
        out.clear();
        return true;
    }
}

bool isSystemProperty(const std::string& name) {
    return name == "DisplayName" || name == "Author" || name == "Category" || name == "Description";
}

} // namespace

// Walks the children of the Effect root in order, so a property's position in the text becomes its
// index. On failure, out may hold the part read so far and should not be used.
bool parseEffectDescription(const std::string& xml, EffectDescription& out) {
    out = {};
    TiXmlDocument doc;
    doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error())
        return false;
    const TiXmlElement* root = doc.RootElement();
    if (!root || std::strcmp(root->Value(), "Effect") != 0)
        return false;
    bool named = false;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string tag = e->Value();
        if (tag == "Inputs") {
            for (const TiXmlElement* in = e->FirstChildElement("Input"); in;
                 in = in->NextSiblingElement("Input")) {
                const char* name = in->Attribute("name");
                if (!name)
                    return false;
                out.inputs.emplace_back(name);
            }
            continue;
        }
        if (tag != "Property")
            continue;
        const char* nameAttr = e->Attribute("name");
        if (!nameAttr)
            return false;
        const std::string name = nameAttr;
        // A system name counts as descriptive text only while it has no nested Property element. A
        // "Category" with a nested Default is read as an ordinary property and therefore needs a
        // valid type.
        if (isSystemProperty(name) && !e->FirstChildElement("Property")) {
            if (name == "DisplayName") {
                const char* v = e->Attribute("value");
                out.name = v ? v : "";
                // The element itself is what is required: a DisplayName without a value gives an
                // empty name and still satisfies the check at the end.
                named = true;
            }
            continue;
        }
        EffectDescription::Property p;
        p.name = name;
        const char* typeAttr = e->Attribute("type");
        p.type = typeFromName(typeAttr ? typeAttr : "");
        if (p.type == PropertyType::unknown)
            return false;
        for (const TiXmlElement* sub = e->FirstChildElement("Property"); sub;
             sub = sub->NextSiblingElement("Property")) {
            const char* subName = sub->Attribute("name");
            // Only the nested Default is read; other nested properties are passed over. A Default
            // with no value, or with text its type cannot take, rejects the whole description.
            if (subName && std::strcmp(subName, "Default") == 0) {
                const char* v = sub->Attribute("value");
                if (!v || !parseValue(p.type, v, p.defaultValue))
                    return false;
            }
        }
        out.properties.push_back(std::move(p));
    }
    if (!named)
        return false;
    // A description with no inputs gets a single one called "source", so a successful parse always
    // yields at least one.
    if (out.inputs.empty())
        out.inputs.emplace_back("source");
    return true;
}

} // namespace draw
