/*
 * Binds the effects' named properties to typed get and set functions, registers the effects with
 * the drawing factory, and builds the lookup tables of the RAW exposure kernel. A property write
 * arrives as raw bytes, is checked for size, is normalised for some properties, and lands in the
 * effect object; UpdateConstants later uploads the constants block whole. ExpMul and RawMax go
 * further, as their setters call ComputeConstants to rebuild the tables. That call does nothing
 * until InitializeGraph has created both textures, so properties may be written before or after
 * the graph is set up.
 */
#include "render/DisplayEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "imagefile/ToneCurve.h"

namespace ImageProcess::D2D {

// CLSID names the effect to the factory, while ShaderId is the key its kernel is loaded and
// selected under. The ids differ only in their last byte, so a new effect needs two unused values
// there.
const draw::ClassId DitherEffect::CLSID{
    0x8d2e61a0, 0x1f4b, 0x4a57, {0xb6, 0x0c, 0x3e, 0x91, 0x52, 0xd7, 0x40, 0x01}};
const draw::ClassId DitherEffect::ShaderId{
    0x8d2e61a0, 0x1f4b, 0x4a57, {0xb6, 0x0c, 0x3e, 0x91, 0x52, 0xd7, 0x40, 0x11}};
const draw::ClassId FillColorThresholdEffect::CLSID{
    0x8d2e61a0, 0x1f4b, 0x4a57, {0xb6, 0x0c, 0x3e, 0x91, 0x52, 0xd7, 0x40, 0x02}};
const draw::ClassId FillColorThresholdEffect::ShaderId{
    0x8d2e61a0, 0x1f4b, 0x4a57, {0xb6, 0x0c, 0x3e, 0x91, 0x52, 0xd7, 0x40, 0x12}};
const draw::ClassId RawExposureEffect::CLSID{
    0x8d2e61a0, 0x1f4b, 0x4a57, {0xb6, 0x0c, 0x3e, 0x91, 0x52, 0xd7, 0x40, 0x03}};
const draw::ClassId RawExposureEffect::ShaderId{
    0x8d2e61a0, 0x1f4b, 0x4a57, {0xb6, 0x0c, 0x3e, 0x91, 0x52, 0xd7, 0x40, 0x13}};

namespace {

/// A float stored clamped into 0..1; NaN becomes 0.
float clampUnit(float v) {
    // NaN is tested first because std::clamp compares with less-than, which is false for NaN, and
    // would hand it back unchanged.
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

/// A property's bytes from a field: the size when asked, insufficientBuffer for a smaller buffer.
HResult writeField(const void* field, uint32_t size, uint8_t* data, uint32_t dataSize, uint32_t* actual) {
    // The size is reported before any check, so a caller can pass null data to learn it, and still
    // gets it when the buffer turns out too small.
    if (actual)
        *actual = size;
    if (!data)
        return draw::hr::ok;
    if (dataSize < size)
        return draw::hr::insufficientBuffer;
    std::memcpy(data, field, size);
    return draw::hr::ok;
}

/// A value of exactly `size` bytes into a field; invalidArg for any other size.
HResult readField(void* field, uint32_t size, const uint8_t* data, uint32_t dataSize) {
    // A wrong size leaves the field as it was; nothing is copied in part.
    if (dataSize != size)
        return draw::hr::invalidArg;
    std::memcpy(field, data, size);
    return draw::hr::ok;
}

template <typename E> using ConstantsOf = decltype(E::constants);

// Field is a template argument, so each property gets its own plain function that fits the binding
// table. The cast is unchecked: a binding may only be used with an effect of type E.
template <typename E, typename T, T ConstantsOf<E>::*Field>
HResult getConstant(const draw::EffectImpl* e, uint8_t* d, uint32_t n, uint32_t* actual) {
    return writeField(&(static_cast<const E*>(e)->constants.*Field), sizeof(T), d, n, actual);
}

template <typename E, typename T, T ConstantsOf<E>::*Field>
HResult setConstant(draw::EffectImpl* e, const uint8_t* d, uint32_t n) {
    return readField(&(static_cast<E*>(e)->constants.*Field), sizeof(T), d, n);
}

/// 0 or 1: any other value is stored as 1.
template <typename E, uint32_t ConstantsOf<E>::*Field>
HResult setFlag(draw::EffectImpl* e, const uint8_t* d, uint32_t n) {
    // Read into a local first, so a write of the wrong size cannot disturb the stored flag.
    uint32_t v = 0;
    const HResult r = readField(&v, 4, d, n);
    if (draw::succeeded(r))
        static_cast<E*>(e)->constants.*Field = v != 0 ? 1u : 0u;
    return r;
}

/// Clamped into 0..1 (NaN gives 0).
template <float FillColorThresholdConstants::*Field>
HResult setThreshold(draw::EffectImpl* e, const uint8_t* d, uint32_t n) {
    float v = 0;
    const HResult r = readField(&v, 4, d, n);
    if (draw::succeeded(r))
        static_cast<FillColorThresholdEffect*>(e)->constants.*Field = clampUnit(v);
    return r;
}

// Floors the multiplier at 1e-9 and rebuilds the tables. NaN fails the comparison and so also
// becomes 1e-9. The new value stays stored even if the table upload then fails and its error is
// returned.
HResult setExpMul(draw::EffectImpl* e, const uint8_t* d, uint32_t n) {
    float v = 0;
    const HResult r = readField(&v, 4, d, n);
    if (draw::failed(r))
        return r;
    auto* x = static_cast<RawExposureEffect*>(e);
    x->constants.expMul = v > 1e-9f ? v : 1e-9f;
    return x->ComputeConstants();
}

HResult setRawMax(draw::EffectImpl* e, const uint8_t* d, uint32_t n) {
    float v = 0;
    const HResult r = readField(&v, 4, d, n);
    if (draw::failed(r))
        return r;
    auto* x = static_cast<RawExposureEffect*>(e);
    x->rawMax = clampUnit(v);
    return x->ComputeConstants();
}

// rawMax lives in the effect, not in the constants block, so it needs its own getter; the kernel
// feels it only through the tone table.
HResult getRawMax(const draw::EffectImpl* e, uint8_t* d, uint32_t n, uint32_t* actual) {
    return writeField(&static_cast<const RawExposureEffect*>(e)->rawMax, 4, d, n, actual);
}

using DC = DitherConstants;
using TC = FillColorThresholdConstants;
using RC = RawExposureConstants;
using DE = DitherEffect;
using TE = FillColorThresholdEffect;
using RE = RawExposureEffect;

// Rows follow the order of the Property enum in the header. The row count is passed by hand in
// Register, so a new row needs the enum, the XML and that count changed together.
const draw::PropertyBinding kDitherBindings[] = {
    {"Enabled", setFlag<DE, &DC::enabled>, getConstant<DE, uint32_t, &DC::enabled>},
    {"OffsetInSrc", setConstant<DE, float[2], &DC::offsetInSrc>, getConstant<DE, float[2], &DC::offsetInSrc>},
    {"SrcSize", setConstant<DE, float[2], &DC::srcSize>, getConstant<DE, float[2], &DC::srcSize>},
};
const draw::PropertyBinding kThresholdBindings[] = {
    {"ThresholdLo", setThreshold<&TC::tLo>, getConstant<TE, float, &TC::tLo>},
    {"ThresholdHi", setThreshold<&TC::tHi>, getConstant<TE, float, &TC::tHi>},
    {"ColorLo", setConstant<TE, float[4], &TC::cLo>, getConstant<TE, float[4], &TC::cLo>},
    {"ColorHi", setConstant<TE, float[4], &TC::cHi>, getConstant<TE, float[4], &TC::cHi>},
};
const draw::PropertyBinding kExposureBindings[] = {
    {"Enabled", setFlag<RE, &RC::enabled>, getConstant<RE, uint32_t, &RC::enabled>},
    {"IsFakeRaw", setFlag<RE, &RC::isFakeRaw>, getConstant<RE, uint32_t, &RC::isFakeRaw>},
    {"ExpMul", setExpMul, getConstant<RE, float, &RC::expMul>},
    {"RawMax", setRawMax, getRawMax},
};

} // namespace

// ---- Dither ----

HResult DitherEffect::Register(draw::Factory* factory) {
    // Static, so the text is built once and its characters stay valid after the call returns. The
    // defaults given here repeat the initialisers of DitherConstants and must be kept equal to
    // them.
    static const std::string props = PropertyXml("Enabled", "uint32", "0", "0", "1") +
                                     PropertyXml("OffsetInSrc", "vector2", "(0.0, 0.0)") +
                                     PropertyXml("SrcSize", "vector2", "(0.0, 0.0)");
    return RegisterEffect(factory, CLSID, "Dither", nullptr, 0, props.c_str(), kDitherBindings, 3,
                          CreateInstance);
}

// ---- FillColorThreshold ----

HResult FillColorThresholdEffect::Register(draw::Factory* factory) {
    static const std::string props = PropertyXml("ThresholdLo", "float", "0.0", "0.0", "1.0") +
                                     PropertyXml("ThresholdHi", "float", "1.0", "0.0", "1.0") +
                                     PropertyXml("ColorLo", "vector4", "(0.0, 0.0, 0.0, 0.0)") +
                                     PropertyXml("ColorHi", "vector4", "(0.0, 0.0, 0.0, 0.0)");
    return RegisterEffect(factory, CLSID, "FillColorThreshold", nullptr, 0, props.c_str(), kThresholdBindings,
                          4, CreateInstance);
}

// ---- RawExposure ----

HResult RawExposureEffect::Register(draw::Factory* factory) {
    // ExpMul declares a minimum of 0, but its setter stores nothing below 1e-9.
    static const std::string props =
        PropertyXml("Enabled", "uint32", "0", "0", "1") + PropertyXml("IsFakeRaw", "uint32", "0", "0", "1") +
        PropertyXml("ExpMul", "float", "1.0", "0.0") + PropertyXml("RawMax", "float", "1.0", "0.0", "1.0");
    return RegisterEffect(factory, CLSID, "RawExposure", nullptr, 0, props.c_str(), kExposureBindings, 4,
                          CreateInstance);
}

HResult RawExposureEffect::InitializeGraph(draw::EffectContext* effectContext,
                                           draw::TransformGraph* transformGraph) {
    HResult r = KernelEffect::InitializeGraph(effectContext, transformGraph);
    if (draw::failed(r))
        return r;
    // Both tables are created without data and filled by ComputeConstants at the end, which needs
    // the two of them to exist.
    r = effectContext->CreateResourceTexture({kRawTableSize}, nullptr, 0, toneTable);
    if (draw::failed(r))
        return r;
    r = effectContext->CreateResourceTexture({kRawTableSize}, nullptr, 0, gammaTable);
    if (draw::failed(r))
        return r;
    // Values written before the tables existed take effect now.
    return ComputeConstants();
}

HResult RawExposureEffect::UpdateConstants() {
    // The base call also fails when _drawInfo is null, so it must come before the texture calls
    // that dereference it.
    HResult r = KernelEffect::UpdateConstants();
    if (draw::failed(r))
        return r;
    r = _drawInfo->SetResourceTexture(1, toneTable.get());
    if (draw::failed(r))
        return r;
    return _drawInfo->SetResourceTexture(2, gammaTable.get());
}

// An input level of rawMax lands at rawMax * expMul on the curve's axis, and that is where white
// is placed. With rawMax 0.5 and expMul 4 it is 2. The lower bound of 1 keeps dark exposures from
// being stretched to full white, and keeps curveCoefficient from dividing by zero.
float RawExposureEffect::whitePoint() const {
    float w = std::min(rawMax * constants.expMul, 7.2416573f);
    return std::max(w, 1.0f);
}

// Solves the tone curve for its quadratic coefficient a, so that the curve gives exactly 1 at x =
// w. For w = 1 this is 2.51 + 0.03 - 0.14 - 0.59 = 1.81; at the upper limit of w it is about 2.43.
double RawExposureEffect::curveCoefficient() const {
    const double w = whitePoint();
    const double k251 = 2.51f, k003 = 0.03f, k059 = 0.59f, k014 = 0.14f;
    return ((k251 * w + k003) * w - k014 - k059 * w) / (w * w);
}

HResult RawExposureEffect::ComputeConstants() {
    if (!toneTable || !gammaTable)
        return draw::hr::ok;
    const double a = curveCoefficient();
    // These must equal the constants in curveCoefficient, float rounding included, or the curve
    // would miss 1.0 at the white point.
    const double k251 = 2.51f, k003 = 0.03f, k059 = 0.59f, k014 = 0.14f;
    std::vector<float> tone(kRawTableSize), gamma(kRawTableSize);
    for (uint32_t i = 0; i < kRawTableSize; ++i) {
        // Entry 8192 stands for input 1.0, so with expMul 2 entry 4096 gives x = 1. At x = 0 the
        // divisor is still 0.14, so entry 0 is 0. Inputs beyond the white point give values above
        // 1, which are not clamped here.
        const double x = i * static_cast<double>(constants.expMul) / 8192.0;
        tone[i] = static_cast<float>(x * (k251 * x + k003) / (x * (a * x + k059) + k014));
    }
    HResult r =
        toneTable->Update(0, kRawTableSize, reinterpret_cast<const uint8_t*>(tone.data()), kRawTableSize * 4);
    if (draw::failed(r))
        return r;
    for (uint32_t i = 0; i < kRawTableSize; ++i) {
        const float v = static_cast<float>(i) / 8192.0f;
        // The sRGB encoding curve: entries 0 to 25 fall on its linear part, the rest on the power
        // part. Entry 4096, input 0.5, becomes about 0.735.
        gamma[i] = v < 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    }
    return gammaTable->Update(0, kRawTableSize, reinterpret_cast<const uint8_t*>(gamma.data()),
                              kRawTableSize * 4);
}

void adjustSampleTones(int32_t sample[4], const ImageFile::ToneMapParams& record) {
    sample[3] = 0;
    // The fourth value starts at 0 but is written back with the others, so it ends as whatever
    // adjustPixelTones leaves there. Results are not clamped to 0..65535.
    float pixel[4] = {sample[0] / 65535.0f, sample[1] / 65535.0f, sample[2] / 65535.0f, 0.0f};
    adjustPixelTones(pixel, record);
    for (int i = 0; i < 4; ++i)
        sample[i] = static_cast<int32_t>(std::lround(pixel[i] * 65535.0f));
}

} // namespace ImageProcess::D2D
