/*
 * Converts rows of pixels between two ICC profiles and caches the transforms by profile pair,
 * intent and depth. A lookup takes gLock and goes through findOrMake, which tries the table form
 * for 16-bit pixels and falls back to Little CMS when the tables cannot be built or disagree with
 * it. Entries stay for the life of the process, so the raw pointers given out remain valid after
 * the lock is released. The table form then runs in its AVX2 or scalar version, chosen on each
 * apply.
 */
#include "windowsystem/draw/detail/ColorTransforms.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace draw::detail {

ColorTransform::~ColorTransform() = default;

namespace {

/// Little CMS's own transform.
class LcmsTransform : public ColorTransform {
public:
    // Takes ownership of the handle, which the destructor deletes.
    explicit LcmsTransform(cmsHTRANSFORM t) : _t(t) {}
    ~LcmsTransform() override { cmsDeleteTransform(_t); }
    void apply(const void* in, void* out, uint32_t count) const override {
        cmsDoTransform(_t, in, out, count);
    }

private:
    cmsHTRANSFORM _t;
};

std::atomic<bool> gForceScalar{false};

// The processor is asked once, but the override is read on each call, so
// forceScalarColorTransforms also affects transforms that are already cached.
bool useAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !gForceScalar.load();
}

/// Matrix-shaper to matrix-shaper at 16 bits: linearising tables per input channel, one 3 x 3 matrix from
/// the input colorants to the output ones, and encoding tables per output channel over linear light.
class MatrixShaperTransform : public ColorTransform {
public:
    std::vector<float> in[3];
    std::vector<uint16_t> out[3];
    float m[9] = {};

    // The result borrows the vectors' memory, so it is valid only while this object lives and its
    // tables are not resized.
    MatrixShaperTables tables() const {
        return {{in[0].data(), in[1].data(), in[2].data()}, m, {out[0].data(), out[1].data(), out[2].data()}};
    }
    void apply(const void* inPixels, void* outPixels, uint32_t count) const override {
        const auto* p = static_cast<const uint16_t*>(inPixels);
        auto* q = static_cast<uint16_t*>(outPixels);
        if (useAvx2())
            matrixShaperRunAvx2(tables(), p, q, count);
        else
            matrixShaperRunScalar(tables(), p, q, count);
    }
};

/// The colorant matrix of a matrix-shaper profile (columns: red, green, blue XYZ); false when a tag is
/// missing.
bool colorants(cmsHPROFILE p, double m[9]) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tags[c]));
        if (!xyz)
            return false;
        // The matrix is stored by rows, so one colorant fills a column: red goes to m[0], m[3] and
        // m[6].
        m[0 + c] = xyz->X;
        m[3 + c] = xyz->Y;
        m[6 + c] = xyz->Z;
    }
    return true;
}

// Inverts by cofactors over the determinant. For a nearly singular matrix it returns false and
// leaves the output unwritten.
bool invert3(const double a[9], double out[9]) {
    const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                       a[2] * (a[3] * a[7] - a[4] * a[6]);
    if (std::abs(det) < 1e-12)
        return false;
    const double i = 1.0 / det;
    out[0] = (a[4] * a[8] - a[5] * a[7]) * i;
    out[1] = (a[2] * a[7] - a[1] * a[8]) * i;
    out[2] = (a[1] * a[5] - a[2] * a[4]) * i;
    out[3] = (a[5] * a[6] - a[3] * a[8]) * i;
    out[4] = (a[0] * a[8] - a[2] * a[6]) * i;
    out[5] = (a[2] * a[3] - a[0] * a[5]) * i;
    out[6] = (a[3] * a[7] - a[4] * a[6]) * i;
    out[7] = (a[1] * a[6] - a[0] * a[7]) * i;
    out[8] = (a[0] * a[4] - a[1] * a[3]) * i;
    return true;
}

/// The table form of a pair, checked against Little CMS's exact result on a grid of colours; null when the
/// profiles are not both RGB matrix-shapers or the tables disagree.
std::unique_ptr<MatrixShaperTransform> makeMatrixShaper(cmsHPROFILE src, cmsHPROFILE dst, uint32_t intent) {
    // Other intents are left to Little CMS. Absolute colorimetric, for one, also depends on the
    // white points, which the colorant matrices alone do not carry.
    if (intent != INTENT_RELATIVE_COLORIMETRIC && intent != INTENT_PERCEPTUAL)
        return nullptr;
    if (!cmsIsMatrixShaper(src) || !cmsIsMatrixShaper(dst) || cmsGetColorSpace(src) != cmsSigRgbData ||
        cmsGetColorSpace(dst) != cmsSigRgbData)
        return nullptr;
    double ms[9], md[9], mdInv[9];
    if (!colorants(src, ms) || !colorants(dst, md) || !invert3(md, mdInv))
        return nullptr;
    auto t = std::make_unique<MatrixShaperTransform>();
    const cmsTagSignature trc[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* inCurve = static_cast<const cmsToneCurve*>(cmsReadTag(src, trc[c]));
        const auto* outCurve = static_cast<const cmsToneCurve*>(cmsReadTag(dst, trc[c]));
        if (!inCurve || !outCurve)
            return nullptr;
        // The output side needs linear light to encoded value, the opposite of the profile's
        // curve. The reversed curve belongs to this function and is freed below, while the two
        // read from the tags belong to their profiles.
        cmsToneCurve* reverse = cmsReverseToneCurveEx(4096, outCurve);
        if (!reverse)
            return nullptr;
        t->in[c].resize(65536);
        for (uint32_t v = 0; v < 65536; ++v)
            t->in[c][v] = cmsEvalToneCurveFloat(inCurve, static_cast<float>(v / 65535.0));
        // 65536 entries over linear light and one of padding (the wide form reads 32 bits at a time).
        t->out[c].resize(65537);
        for (uint32_t v = 0; v < 65536; ++v)
            t->out[c][v] = static_cast<uint16_t>(
                std::clamp(cmsEvalToneCurveFloat(reverse, static_cast<float>(v / 65535.0)), 0.0f, 1.0f) *
                    65535.0f +
                0.5f);
        t->out[c][65536] = t->out[c][65535];
        cmsFreeToneCurve(reverse);
    }
    // The product takes source RGB to XYZ and then to destination RGB, so one matrix per pixel is
    // enough. Equal colorants on both sides give the identity, apart from rounding.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += mdInv[3 * r + k] * ms[3 * k + c];
            t->m[3 * r + c] = static_cast<float>(v);
        }
    // The tables must agree with Little CMS's unoptimised float transform within a five-hundredth.
    cmsHTRANSFORM exact =
        cmsCreateTransform(src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, intent, cmsFLAGS_NOOPTIMIZE);
    if (!exact)
        return nullptr;
    bool agree = true;
    // Walks nine levels per channel, 729 colours in all. Step 100 gives levels 1, 2 and 1, which
    // are the values 8191, 16382 and 8191.
    for (int i = 0; i < 9 * 9 * 9 && agree; ++i) {
        const uint16_t px[4] = {static_cast<uint16_t>(i / 81 * 8191), static_cast<uint16_t>(i / 9 % 9 * 8191),
                                static_cast<uint16_t>(i % 9 * 8191), 65535};
        uint16_t got[4];
        t->apply(px, got, 1);
        const float f[3] = {px[0] / 65535.0f, px[1] / 65535.0f, px[2] / 65535.0f};
        float want[3];
        cmsDoTransform(exact, f, want, 1);
        // The exact float result may lie outside 0..1 while the tables clamp, so it is clamped
        // before comparing. The tolerance comes to about 131 steps of 65535.
        for (int c = 0; c < 3; ++c)
            agree =
                agree && std::abs(std::clamp(want[c], 0.0f, 1.0f) * 65535.0f - got[c]) < 0.002f * 65535.0f;
    }
    cmsDeleteTransform(exact);
    return agree ? std::move(t) : nullptr;
}

// One cached result; the first four fields are the key. The transform may be null, which records
// that the pair has none and saves trying again.
struct Entry {
    XColorSpace source, destination;
    uint32_t intent;
    TransformDepth depth;
    std::unique_ptr<ColorTransform> transform;
    bool tables;
};

std::mutex gLock;
std::vector<Entry>& entries() {
    // Kept for the process's life: transforms are handed out as raw pointers to band workers.
    static auto* list = new std::vector<Entry>();
    return *list;
}

// The caller must hold gLock. The returned entry may move when a later call grows the vector, so
// read it before unlocking; the transform it points to stays where it is.
Entry* findOrMake(const ColorContext& source, const ColorContext& destination, uint32_t intent,
                  TransformDepth depth) {
    for (Entry& e : entries())
        if (e.intent == intent && e.depth == depth && e.source.isEqual(source.colorSpace()) &&
            e.destination.isEqual(destination.colorSpace()))
            return &e;
    const XColorSpace& s = source.colorSpace();
    const XColorSpace& d = destination.colorSpace();
    auto* sp = static_cast<cmsHPROFILE>(s.profile());
    auto* dp = static_cast<cmsHPROFILE>(d.profile());
    std::unique_ptr<ColorTransform> t;
    bool tables = false;
    // With a destination that is not RGB the entry is stored without a transform.
    if (d.colorSpaceSignature() == cmsSigRgbData) {
        if (depth == TransformDepth::rgba16) {
            t = makeMatrixShaper(sp, dp, intent);
            tables = static_cast<bool>(t);
        }
        if (!t) {
            const bool grey = s.colorSpaceSignature() == cmsSigGrayData;
            // Grey sources read the first channel of each pixel as the grey value.
            const cmsUInt32Number in8 =
                grey ? (COLORSPACE_SH(PT_GRAY) | EXTRA_SH(3) | CHANNELS_SH(1) | BYTES_SH(1)) : TYPE_BGRA_8;
            const cmsUInt32Number in16 =
                grey ? (COLORSPACE_SH(PT_GRAY) | EXTRA_SH(3) | CHANNELS_SH(1) | BYTES_SH(2)) : TYPE_RGBA_16;
            const cmsUInt32Number flags = cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE;
            // The no-cache flag turns off the one-pixel cache Little CMS would otherwise use,
            // since one handle may serve several threads.
            cmsHTRANSFORM h = depth == TransformDepth::bgra8
                                  ? cmsCreateTransform(sp, in8, dp, TYPE_BGRA_8, intent, flags)
                                  : cmsCreateTransform(sp, in16, dp, TYPE_RGBA_16, intent, flags);
            if (h)
                t = std::make_unique<LcmsTransform>(h);
        }
    }
    entries().push_back({s, d, intent, depth, std::move(t), tables});
    return &entries().back();
}

} // namespace

// Null means either that the profiles are equal and no conversion is needed or that no transform
// could be made; callers cannot tell the two apart from the result.
const ColorTransform* cachedColorTransform(const ColorContext& source, const ColorContext& destination,
                                           uint32_t intent, TransformDepth depth) {
    if (source.isEqual(destination))
        return nullptr;
    std::lock_guard<std::mutex> guard(gLock);
    return findOrMake(source, destination, intent, depth)->transform.get();
}

// Counts entries whose transform is null as well.
uint32_t colorTransformCount() {
    std::lock_guard<std::mutex> guard(gLock);
    return static_cast<uint32_t>(entries().size());
}

void matrixShaperRunScalar(const MatrixShaperTables& t, const uint16_t* p, uint16_t* q, uint32_t count) {
    const float* m = t.m;
    for (uint32_t k = 0; k < count; ++k, p += 4, q += 4) {
        // The three inputs are read before anything is written, so input and output may be the
        // same buffer.
        const float r = t.in[0][p[0]], g = t.in[1][p[1]], b = t.in[2][p[2]];
        for (int c = 0; c < 3; ++c) {
            // Float addition depends on its order, and the AVX2 form adds in this same order;
            // change both together or their results may differ.
            const float lin = (m[3 * c] * r + m[3 * c + 1] * g) + m[3 * c + 2] * b;
            // Clamping keeps the index inside the table: 0.5 gives entry 32768, and 1.0 gives
            // 65535.5, which the cast cuts to the last entry, 65535.
            const float v = std::min(std::max(lin, 0.0f), 1.0f) * 65535.0f + 0.5f;
            q[c] = t.out[c][static_cast<uint32_t>(v)];
        }
        q[3] = p[3];
    }
}

void forceScalarColorTransforms(bool scalar) {
    gForceScalar.store(scalar);
}

// Asking builds and caches the 16-bit transform if it is not there yet, so the call can be slow
// and can raise colorTransformCount.
bool usesMatrixShaperTables(const ColorContext& source, const ColorContext& destination, uint32_t intent) {
    if (source.isEqual(destination))
        return false;
    std::lock_guard<std::mutex> guard(gLock);
    return findOrMake(source, destination, intent, TransformDepth::rgba16)->tables;
}

} // namespace draw::detail
