// Formulas of the data-pack tables. Every table has 65536 elements indexed by a
// 16-bit value k, read as x = k / 65535. The reasoning behind each curve is in
// docs/ip-dat.md; keep the two in step.

#include "tools/ipdat/ipdat_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace ipdat {

namespace {

constexpr int kElements = 65536;

// The white-point limit of the high-range tone mapping: the gain that brings
// diffuse white of a high-range image to display white is also the input that
// the filmic curve maps to 1.
constexpr double kHighRangeWhite = 7.241657257080078;

double clamp01(double v) {
    return std::min(1.0, std::max(0.0, v));
}

double smoothStep(double s) {
    s = clamp01(s);
    return s * s * (3.0 - 2.0 * s);
}

uint16_t toU16(double unit) {
    return static_cast<uint16_t>(std::lround(clamp01(unit) * 65535.0));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

PackEntry curve16(uint32_t id, const std::function<double(double)>& f) {
    PackEntry e{id, {}};
    e.bytes.reserve(kElements * 2);
    for (int k = 0; k < kElements; ++k) {
        uint16_t v = toU16(f(k / 65535.0));
        e.bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        e.bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return e;
}

PackEntry curveF(uint32_t id, const std::function<double(double)>& f) {
    PackEntry e{id, {}};
    e.bytes.reserve(kElements * 4);
    for (int k = 0; k < kElements; ++k) {
        float v = static_cast<float>(f(k / 65535.0));
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        putU32(e.bytes, bits);
    }
    return e;
}

// Filmic curve whose white point W maps to exactly 1.
double filmic(double x, double w) {
    const double e = ((2.51 * w + 0.03) * w - 0.14 - 0.59 * w) / (w * w);
    return x * (2.51 * x + 0.03) / (x * (e * x + 0.59) + 0.14);
}

} // namespace

double srgbEncode(double c) {
    c = clamp01(c);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

double srgbDecode(double v) {
    v = clamp01(v);
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double labF(double t) {
    constexpr double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3.0 * d * d) + 4.0 / 29.0;
}

std::vector<PackEntry> buildAllEntries() {
    std::vector<PackEntry> all;
    // Lab f(t) for the RGB/Lab converter.
    all.push_back(curveF(100, labF));
    // Linear light -> working encoding, and back (the working space carries the sRGB curve).
    all.push_back(curve16(201, srgbEncode));
    all.push_back(curve16(203, srgbDecode));
    // Colour-box membership shaping: soft shoulders at both ends of the tolerance ramp.
    all.push_back(curve16(207, smoothStep));
    // Shadow/highlight falloff: full weight up to the skin bound (index 16384), gone half
    // the range inside it.
    all.push_back(curve16(209, [](double x) { return 1.0 - smoothStep((x * 65535.0 - 16384.0) / 32768.0); }));
    // Raising and lowering curves: mirror images of each other, both fixing 0 and 1.
    all.push_back(curve16(213, [](double x) { return x * (2.0 - x); }));
    all.push_back(curve16(219, [](double x) { return x * x; }));
    // Gentle brightening of reddened or yellowed skin.
    all.push_back(curve16(233, [](double x) { return x + 0.5 * x * (1.0 - x); }));
    // Tone mapping into the working space: T1 to linear light, T2 for standard and high range.
    all.push_back(curveF(300, srgbDecode));
    all.push_back(curveF(301, [](double x) { return x; }));
    all.push_back(curveF(
        302, [](double x) { return srgbEncode(filmic(kHighRangeWhite * srgbDecode(x), kHighRangeWhite)); }));
    // Lightness measure of the band differences: L* itself, scaled to 0 .. 1.
    all.push_back(curveF(303, [](double x) { return x; }));
    return all;
}

std::vector<uint8_t> buildPack(const std::vector<PackEntry>& entries) {
    std::vector<uint8_t> out;
    out.push_back('k');
    out.push_back('p');
    out.push_back('t');
    out.push_back('d');
    putU64(out, 0); // index offset, patched below
    std::vector<uint64_t> offsets;
    for (const PackEntry& e : entries) {
        offsets.push_back(out.size());
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    const uint64_t indexOffset = out.size();
    for (int i = 0; i < 8; ++i)
        out[4 + i] = static_cast<uint8_t>(indexOffset >> (8 * i));
    for (size_t i = 0; i < entries.size(); ++i) {
        putU32(out, entries[i].id);
        putU64(out, offsets[i]);
        putU32(out, static_cast<uint32_t>(entries[i].bytes.size()));
    }
    return out;
}

} // namespace ipdat
