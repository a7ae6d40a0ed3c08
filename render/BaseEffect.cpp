/*
 * Turns an effect's name, inputs and properties into registration XML for the factory, finds pixel
 * kernels by name, and supplies the default behaviour that concrete effects build on.
 * RegisterEffect checks its arguments before it has BuildEffectXml fill the template. On the
 * effect object, Initialize keeps the context and goes on to InitializeGraph, while
 * PrepareForRender goes to UpdateConstants; both hooks answer notImpl until a derived class
 * overrides them. The pixel effect maps rectangles unchanged and keeps the last output rectangle
 * and the draw info for its derived classes.
 */
#include "render/BaseEffect.h"

#include <strings.h>

namespace ImageProcess::D2D {

namespace {

/// The registration template; the markers are replaced wherever they occur.
constexpr const char* kTemplate = "<?xml version='1.0'?>\r\n"
                                  "<Effect>\r\n"
                                  "\t<Property name='DisplayName' type='string' value='##NAME##'/>\r\n"
                                  "\t<Property name='Author' type='string' value='Lumiderma'/>\r\n"
                                  "\t<Property name='Category' type='string' value='Image display'/>\r\n"
                                  "\t<Property name='Description' type='string' value=''/>\r\n"
                                  "\t<Inputs>\r\n"
                                  "<!--##INPUTS##-->"
                                  "\t</Inputs>\r\n"
                                  "\t<!--Custom Properties go here-->\r\n"
                                  "<!--##PROPS##-->"
                                  "</Effect>\r\n";

// Returns the number of replacements. An empty pattern is turned away because it would match at
// every position.
size_t replaceAll(std::string& text, const std::string& pattern, const std::string& replacement) {
    if (text.empty() || pattern.empty())
        return 0;
    size_t count = 0;
    // The search goes on behind the inserted text, so a replacement that contains the pattern is
    // not replaced again: "a" to "aa" in "a" gives "aa" and a count of 1, and the loop ends.
    for (size_t at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + replacement.size())) {
        text.replace(at, pattern.size(), replacement);
        ++count;
    }
    return count;
}

} // namespace

std::string BuildEffectXml(const char* name, const char* const* inputNames, uint32_t inputCount,
                           const char* propertyText) {
    std::string inputs;
    if (inputNames && inputCount > 0) {
        // A null entry still gets its line, with an empty name, so the number of inputs stays
        // equal to inputCount.
        for (uint32_t i = 0; i < inputCount; ++i)
            inputs += std::string("\t\t<Input name = '") + (inputNames[i] ? inputNames[i] : "") + "'/>\r\n";
    } else {
        inputs = "\t\t<Input name = 'source'/>\r\n";
    }
    std::string xml = kTemplate;
    // The name goes in first, so the two later passes search it as well as the template.
    replaceAll(xml, "##NAME##", name ? name : "");
    replaceAll(xml, "<!--##INPUTS##-->", inputs);
    replaceAll(xml, "<!--##PROPS##-->", propertyText ? propertyText : "");
    return xml;
}

// Name, type and default must not be null, as strings are built from them; only the limits may be
// left out. The text ends with a line break, so the results for several properties can be joined
// into one property text.
std::string PropertyXml(const char* name, const char* type, const char* defaultValue, const char* min,
                        const char* max) {
    const std::string t = type;
    std::string s = std::string("\t<Property name='") + name + "' type='" + t + "'>\r\n";
    s += std::string("\t\t<Property name='DisplayName' type='string' value='") + name + "'/>\r\n";
    s += "\t\t<Property name='Default' type='" + t + "' value='" + defaultValue + "'/>\r\n";
    if (min)
        s += "\t\t<Property name='Min' type='" + t + "' value='" + min + "'/>\r\n";
    if (max)
        s += "\t\t<Property name='Max' type='" + t + "' value='" + max + "'/>\r\n";
    s += "\t</Property>\r\n";
    return s;
}

HResult RegisterEffect(draw::Factory* factory, const draw::ClassId& classId, const char* name,
                       const char* const* inputNames, uint32_t inputCount, const char* propertyText,
                       const draw::PropertyBinding* bindings, uint32_t bindingCount,
                       draw::EffectFactoryFunction create) {
    if (!factory || !name)
        return draw::hr::invalidArg;
    // Property text and bindings must come together or not at all; comparing the two null tests
    // refuses either one alone.
    if ((propertyText != nullptr) != (bindings != nullptr))
        return draw::hr::invalidArg;
    if (propertyText && bindingCount == 0)
        return draw::hr::invalidArg;
    // The reverse case passes: a null list with a count above 0 registers the single input
    // "source".
    if (inputNames && inputCount == 0)
        return draw::hr::invalidArg;
    const std::string xml = BuildEffectXml(name, inputNames, inputCount, propertyText);
    return factory->registerEffectFromString(classId, xml, bindings, bindingCount, create);
}

HResult LoadShaderFromResource(draw::EffectContext* effectContext, const draw::ClassId& shaderId,
                               const char* name, int32_t kind, const KernelResource* module) {
    if (!effectContext || !name)
        return draw::hr::invalidArg;
    // Any kind other than 0 and 1 takes the "_cs" suffix.
    const char* suffix = kind == 0 ? "_ps" : kind == 1 ? "_vs" : "_cs";
    const std::string resource = std::string("shader_") + name + suffix;
    const KernelResource* table = module ? module : programKernels();
    // Only a null name ends the walk, so a table passed as `module` needs that last entry too. The
    // first match decides.
    for (const KernelResource* k = table; k->name; ++k) {
        // Case is ignored because the built name starts in lower case: "dither" gives
        // "shader_dither_ps", which must match "SHADER_DITHER_PS".
        if (strcasecmp(k->name, resource.c_str()) != 0)
            continue;
        // Only pixel kernels exist; the other kinds were never used.
        if (kind != 0)
            return draw::hr::notImpl;
        return effectContext->LoadPixelShader(shaderId, k->kernel);
    }
    // Also the answer for a vertex or compute name that is not in the table; notImpl comes only
    // when such an entry is found.
    return kResourceNameNotFound;
}

HResult BaseEffect::Initialize(draw::EffectContext* effectContext, draw::TransformGraph* transformGraph) {
    if (!effectContext || !transformGraph)
        return draw::hr::invalidArg;
    // Stored before the hook runs, so an override of InitializeGraph can already use the member.
    // The graph is only passed on, not kept.
    _effectContext = effectContext;
    return InitializeGraph(effectContext, transformGraph);
}

HResult BaseEffect::PrepareForRender(draw::ChangeType) {
    // An effect without constants must still override UpdateConstants, or preparing it gives
    // notImpl.
    return UpdateConstants();
}

// Does not go through SetGraphImpl, so overriding that method alone changes nothing here.
HResult BaseEffect::SetGraph(draw::TransformGraph* transformGraph) {
    return transformGraph ? draw::hr::notImpl : draw::hr::invalidArg;
}

// An effect that does not override this fails in Initialize, though the context has been stored by
// then.
HResult BaseEffect::InitializeGraph(draw::EffectContext*, draw::TransformGraph*) {
    return draw::hr::notImpl;
}

HResult BaseEffect::UpdateConstants() {
    return draw::hr::notImpl;
}

HResult BaseEffect::SetGraphImpl(draw::TransformGraph*) {
    return draw::hr::notImpl;
}

HResult BasePixelVertexEffect::MapOutputRectToInputRects(const draw::RectI* outputRect,
                                                         draw::RectI* inputRects,
                                                         uint32_t inputRectCount) const {
    if (!outputRect || !inputRects || inputRectCount != 1)
        return draw::hr::invalidArg;
    // Each output pixel needs just the input pixel at its own place, so an effect that reads
    // neighbours must override this and ask for a larger rectangle.
    inputRects[0] = *outputRect;
    return draw::hr::ok;
}

HResult BasePixelVertexEffect::MapInputRectsToOutputRect(const draw::RectI* inputRects,
                                                         const draw::RectI* inputOpaqueSubRects,
                                                         uint32_t inputRectCount, draw::RectI* outputRect,
                                                         draw::RectI* outputOpaqueSubRect) {
    // Everything is checked before anything is written, so a refused call leaves the outputs and
    // the kept rectangle as they were.
    if (!inputRects || !inputOpaqueSubRects || !outputRect || !outputOpaqueSubRect || inputRectCount != 1)
        return draw::hr::invalidArg;
    *outputRect = inputRects[0];
    *outputOpaqueSubRect = inputOpaqueSubRects[0];
    // Kept for outputRect(), which derived classes can read after the mapping.
    _outputRect = *outputRect;
    return draw::hr::ok;
}

HResult BasePixelVertexEffect::MapInvalidRect(uint32_t inputIndex, draw::RectI invalidInputRect,
                                              draw::RectI* invalidOutputRect) const {
    // There is one input, so 0 is the only valid index.
    if (!invalidOutputRect || inputIndex != 0)
        return draw::hr::invalidArg;
    *invalidOutputRect = invalidInputRect;
    return draw::hr::ok;
}

HResult BasePixelVertexEffect::SetDrawInfo(draw::DrawInfo* drawInfo) {
    if (!drawInfo)
        return draw::hr::invalidArg;
    // Kept before the hook is called, so an override can use the member; it stays kept even if the
    // hook returns an error.
    _drawInfo = drawInfo;
    return OnSetDrawInfo(drawInfo);
}

// Succeeds by default, unlike the hooks of BaseEffect, so an effect with nothing to set up here
// need not override it.
HResult BasePixelVertexEffect::OnSetDrawInfo(draw::DrawInfo*) {
    return draw::hr::ok;
}

} // namespace ImageProcess::D2D
