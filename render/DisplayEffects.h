#pragma once
// The program's three effects: "Dither" (a light dither of the shown picture
// to 8 bits), "FillColorThreshold" (clipped shadows and highlights in signal
// colours) and "RawExposure" (exposure and filmic tone mapping of camera-RAW
// photos), each one pixel kernel over one input; and the processor-side
// counterpart of the RAW adjustment for single colour samples.

#include <cstdint>
#include <new>

#include "render/BaseEffect.h"
#include "render/EffectKernels.h"

namespace ImageFile {
struct ToneMapParams;
}

namespace ImageProcess::D2D {

/// An effect of one kernel and one block of constants: it loads its kernel by name, makes itself the graph's
/// node, uploads its constants whole and selects its kernel on the draw info.
template <typename Derived, typename Constants> class KernelEffect : public BasePixelVertexEffect {
public:
    /// A new object with the constants at their defaults; outOfMemory (null) when it cannot be made.
    static HResult CreateInstance(draw::Ref<draw::EffectImpl>& effect) {
        effect.reset();
        Derived* object = new (std::nothrow) Derived();
        if (!object)
            return draw::hr::outOfMemory;
        effect.reset(object);
        return draw::hr::ok;
    }
    HResult InitializeGraph(draw::EffectContext* effectContext,
                            draw::TransformGraph* transformGraph) override {
        const HResult r =
            LoadShaderFromResource(effectContext, Derived::ShaderId, Derived::kName, 0, nullptr);
        if (draw::failed(r))
            return r;
        return transformGraph->SetSingleTransformNode(this);
    }
    HResult UpdateConstants() override {
        if (!_drawInfo)
            return draw::hr::notInitialized;
        return _drawInfo->SetPixelShaderConstantBuffer(reinterpret_cast<const uint8_t*>(&constants),
                                                       sizeof(constants));
    }
    HResult OnSetDrawInfo(draw::DrawInfo* drawInfo) override {
        return drawInfo->SetPixelShader(Derived::ShaderId);
    }

    Constants constants;
};

/// Dither: properties "Enabled" (uint32, 0), "OffsetInSrc" (vector2), "SrcSize" (vector2).
class DitherEffect : public KernelEffect<DitherEffect, DitherConstants> {
public:
    static const draw::ClassId CLSID;
    static const draw::ClassId ShaderId;
    static constexpr const char* kName = "Dither";
    enum Property : uint32_t { Enabled = 0, OffsetInSrc = 1, SrcSize = 2 };
    static HResult Register(draw::Factory* factory);
};

/// Clipping display: "ThresholdLo" (float, 0), "ThresholdHi" (float, 1), "ColorLo", "ColorHi" (vector4).
class FillColorThresholdEffect : public KernelEffect<FillColorThresholdEffect, FillColorThresholdConstants> {
public:
    static const draw::ClassId CLSID;
    static const draw::ClassId ShaderId;
    static constexpr const char* kName = "FillColorThreshold";
    enum Property : uint32_t { ThresholdLo = 0, ThresholdHi = 1, ColorLo = 2, ColorHi = 3 };
    static HResult Register(draw::Factory* factory);
};

/// RAW exposure: "Enabled" and "IsFakeRaw" (uint32), "ExpMul" (float, 1, at least 1e-9), "RawMax" (float, 1,
/// within 0..1); writing "ExpMul" or "RawMax" recomputes the tone table.
class RawExposureEffect : public KernelEffect<RawExposureEffect, RawExposureConstants> {
public:
    static const draw::ClassId CLSID;
    static const draw::ClassId ShaderId;
    static constexpr const char* kName = "RawExposure";
    enum Property : uint32_t { Enabled = 0, IsFakeRaw = 1, ExpMul = 2, RawMax = 3 };
    static HResult Register(draw::Factory* factory);

    /// The kernel and node, then the tone table and the gamma table.
    HResult InitializeGraph(draw::EffectContext* effectContext,
                            draw::TransformGraph* transformGraph) override;
    /// The constants, then the tone table as texture 1 and the gamma table as texture 2.
    HResult UpdateConstants() override;
    /// Recomputes both tables from "ExpMul" and "RawMax" and uploads them. Before the tables exist (values
    /// written at creation) it only keeps the values; the tables are computed when they are made.
    HResult ComputeConstants();

    /// The white point the tone curve reaches 1.0 at, and the curve's quadratic coefficient, for the
    /// current values (steps 1 and 2 of the computation).
    float whitePoint() const;
    double curveCoefficient() const;

    float rawMax = 1.0f;
    draw::Ref<draw::ResourceTexture> toneTable;
    draw::Ref<draw::ResourceTexture> gammaTable;
};

/// One colour sample through the RAW adjustment on the processor: the first three values (0..65535) are
/// divided by 65535, passed through adjustPixelTones with the record, multiplied back and rounded; the
/// fourth is cleared.
void adjustSampleTones(int32_t sample[4], const ImageFile::ToneMapParams& record);

} // namespace ImageProcess::D2D
