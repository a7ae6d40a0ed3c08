#pragma once
// The framework of the program's own effects: registration from one XML
// template, loading of their pixel kernels from the program's kernel table
// (the compiled shaders of old), the effect and draw-transform behaviour they
// share, and the property text of their descriptions.

#include <cstdint>
#include <string>

#include "windowsystem/draw/Effect.h"
#include "windowsystem/draw/Factory.h"

namespace ImageProcess::D2D {

using draw::HResult;

/// A kernel the program carries under a resource name ("SHADER_DITHER_PS").
struct KernelResource {
    const char* name;
    const draw::PixelKernel* kernel;
};

/// The program's own kernel table; ends with an entry whose name is null.
const KernelResource* programKernels();

/// Registers an effect: fills the template with the name, one `Input` line per input name (none: one input
/// "source") and the property text, and hands it with the bindings and creation function to the factory.
/// invalidArg without factory or name, for property text without bindings or bindings without property
/// text, property text with a binding count of 0, and input names with an input count of 0.
HResult RegisterEffect(draw::Factory* factory, const draw::ClassId& classId, const char* name,
                       const char* const* inputNames, uint32_t inputCount, const char* propertyText,
                       const draw::PropertyBinding* bindings, uint32_t bindingCount,
                       draw::EffectFactoryFunction create);

/// The registration text RegisterEffect hands over (lines end in CR LF, indented with tabs).
std::string BuildEffectXml(const char* name, const char* const* inputNames, uint32_t inputCount,
                           const char* propertyText);

/// Loads the kernel "shader_" + name + "_ps" (kind 0; "_vs" 1 and "_cs" 2 name kernels that do not exist)
/// from a kernel table (null: the program's own) onto the effect context under the shader id. A missing
/// kernel gives the lookup's error 1814 as a result (0x80070716).
HResult LoadShaderFromResource(draw::EffectContext* effectContext, const draw::ClassId& shaderId,
                               const char* name, int32_t kind, const KernelResource* module);

/// Result of a kernel missing from the table.
constexpr HResult kResourceNameNotFound = static_cast<HResult>(0x80070716u);

/// What every effect of the program does as an effect object.
class BaseEffect : public draw::EffectImpl {
public:
    /// invalidArg when either is missing; keeps the effect context and returns InitializeGraph.
    HResult Initialize(draw::EffectContext* effectContext, draw::TransformGraph* transformGraph) override;
    /// UpdateConstants (the change type does not matter).
    HResult PrepareForRender(draw::ChangeType changeType) override;
    /// invalidArg for null, else notImpl.
    HResult SetGraph(draw::TransformGraph* transformGraph) override;
    virtual HResult InitializeGraph(draw::EffectContext* effectContext, draw::TransformGraph* transformGraph);
    virtual HResult UpdateConstants();
    virtual HResult SetGraphImpl(draw::TransformGraph* transformGraph);

protected:
    draw::EffectContext* _effectContext = nullptr;
};

/// An effect of one pixel kernel over one input: its pixels map one to one.
class BasePixelVertexEffect : public BaseEffect, public draw::DrawTransform {
public:
    uint32_t GetInputCount() const override { return OnGetInputCount(); }
    HResult MapOutputRectToInputRects(const draw::RectI* outputRect, draw::RectI* inputRects,
                                      uint32_t inputRectCount) const override;
    HResult MapInputRectsToOutputRect(const draw::RectI* inputRects, const draw::RectI* inputOpaqueSubRects,
                                      uint32_t inputRectCount, draw::RectI* outputRect,
                                      draw::RectI* outputOpaqueSubRect) override;
    HResult MapInvalidRect(uint32_t inputIndex, draw::RectI invalidInputRect,
                           draw::RectI* invalidOutputRect) const override;
    /// invalidArg for null; keeps it and calls OnSetDrawInfo.
    HResult SetDrawInfo(draw::DrawInfo* drawInfo) override;

    virtual uint32_t OnGetInputCount() const { return 1; }
    virtual HResult OnSetDrawInfo(draw::DrawInfo* drawInfo);

    /// The output rectangle of the last successful MapInputRectsToOutputRect.
    const draw::RectI& outputRect() const { return _outputRect; }

protected:
    draw::RectI _outputRect;
    draw::DrawInfo* _drawInfo = nullptr;
};

/// Property text of one property: `Property` with DisplayName, Default and, when given, Min and Max.
std::string PropertyXml(const char* name, const char* type, const char* defaultValue,
                        const char* min = nullptr, const char* max = nullptr);

} // namespace ImageProcess::D2D
