/*
 * Finds the skin, features, hair and background of a portrait and measures there how far a
 * retouched photo departs from its input. findPortraitRegions runs the person prediction, turns
 * its masks into 0/1 sets and derives the regions by growing and combining them; measureQuality
 * reads both photos through those sets, so they must be filled first. Brightness bands give the
 * texture figures, Lab differences the colour figures and squared channel differences the PSNR.
 * The JPEG round trip and the PNG writer handle the same blue-green-red layout. Nothing is kept
 * between calls.
 */
#include "bench/quality/PortraitQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>

#include <jpeglib.h>
#include <png.h>

#include "inference/pipeline/PredictPersons.h"

namespace quality {

namespace {

using Plane = std::vector<double>;

/// Squared Euclidean distance of every pixel to the nearest set pixel (one-dimensional lower envelope
/// of parabolas, run over rows and then columns).
std::vector<double> squaredDistance(const PixelSet& set, int64_t w, int64_t h) {
    // Stands for "no set pixel". It is far above any squared distance in a photo, yet finite, so
    // that subtracting two such values below gives a number and not NaN. An empty set therefore
    // yields huge distances everywhere.
    const double inf = 1e20;
    std::vector<double> d(set.size());
    for (size_t i = 0; i < set.size(); ++i)
        d[i] = set[i] ? 0 : inf;
    // Transforms one row or column of n values in place; the accessor must return a reference
    // because the result is written back through it. With the only set pixel at index 2 of 5, the
    // values inf inf 0 inf inf become 4 1 0 1 4. The column passes take the row results as their
    // starting heights, so the horizontal and vertical squares add up.
    auto pass = [&](int64_t n, auto at) {
        std::vector<double> f(static_cast<size_t>(n)), out(static_cast<size_t>(n)),
            z(static_cast<size_t>(n) + 1);
        std::vector<int64_t> v(static_cast<size_t>(n));
        for (int64_t q = 0; q < n; ++q)
            f[q] = at(q);
        // v[0..k] holds the positions of the parabolas on the envelope from left to right.
        // Parabola v[i] is the lowest between z[i] and z[i + 1], which is why z has one entry more
        // than v.
        int64_t k = 0;
        v[0] = 0;
        z[0] = -inf, z[1] = inf;
        for (int64_t q = 1; q < n; ++q) {
            double s;
            while (true) {
                // The position where the parabola at q crosses the last one kept. If that is not
                // to the right of where the last one begins, the last one is nowhere the lowest:
                // it is dropped and the test repeats with the one before.
                s = ((f[q] + double(q * q)) - (f[v[k]] + double(v[k] * v[k]))) / double(2 * q - 2 * v[k]);
                if (s > z[k] || k == 0)
                    break;
                --k;
            }
            if (s <= z[k]) { // k == 0 and the new parabola lies below everywhere
                v[0] = q;
                z[1] = inf;
                continue;
            }
            ++k;
            v[k] = q, z[k] = s, z[k + 1] = inf;
        }
        // Both q and the borders in z rise, so k never steps back and the line is read out in
        // linear time.
        k = 0;
        for (int64_t q = 0; q < n; ++q) {
            while (z[k + 1] < double(q))
                ++k;
            out[q] = double((q - v[k]) * (q - v[k])) + f[v[k]];
        }
        for (int64_t q = 0; q < n; ++q)
            at(q) = out[q];
    };
    for (int64_t y = 0; y < h; ++y)
        pass(w, [&](int64_t x) -> double& { return d[static_cast<size_t>(y * w + x)]; });
    for (int64_t x = 0; x < w; ++x)
        pass(h, [&](int64_t y) -> double& { return d[static_cast<size_t>(y * w + x)]; });
    return d;
}

// Adds every pixel whose centre lies within radius of a set pixel, the limit included. A radius of
// 1.5 compares with 2.25, so a diagonal neighbour (squared distance 2) joins and a pixel two steps
// away (4) does not. Zero or a negative radius returns the set unchanged.
PixelSet grow(const PixelSet& set, int64_t w, int64_t h, double radius) {
    if (radius <= 0)
        return set;
    const std::vector<double> d = squaredDistance(set, w, h);
    PixelSet out(set.size());
    for (size_t i = 0; i < set.size(); ++i)
        out[i] = d[i] <= radius * radius ? 1 : 0;
    return out;
}

/// Sets the pixels of a positioned mask at or above half of full scale.
void addMask(PixelSet& set, int64_t w, int64_t h, const XImageMask& mask) {
    if (mask.isEmpty())
        return;
    const __XRectI r = mask.rect();
    const XImageInfo image = mask.image();
    const uint32_t bytes = image.bytesPerChannel();
    // The mask covers only its own rectangle of the photo, which may reach past the edges. The
    // loops visit the overlap alone, and subtracting r.x and r.y turns photo positions into mask
    // positions.
    for (int64_t y = std::max<int64_t>(0, r.y); y < std::min(h, r.bottom()); ++y)
        for (int64_t x = std::max<int64_t>(0, r.x); x < std::min(w, r.right()); ++x) {
            const uint8_t* p = image.pixelAddress(x - r.x, y - r.y);
            double v;
            if (bytes == 1)
                v = p[0] / 255.0;
            else if (bytes == 2)
                v = *reinterpret_cast<const uint16_t*>(p) / 65535.0;
            else
                v = *reinterpret_cast<const float*>(p);
            // Pixels are only ever set, never cleared, so several masks can be joined in one set.
            // For 8-bit masks the border falls between 127 (0.498, left out) and 128 (0.502, set).
            if (v >= 0.5)
                set[static_cast<size_t>(y * w + x)] = 1;
        }
}

void addResult(PixelSet& set, int64_t w, int64_t h, const Sibyls::PredictResult& result) {
    if (!result.isEmpty())
        addMask(set, w, h, result.scaleMask(0, 1, 1));
}

// The right and bottom positions are inclusive, hence the + 1: set columns 3 to 5 give x 3 and
// width 3. An r still at -1 means that no pixel was set, and the result is a default rectangle.
__XRectI boundingBox(const PixelSet& set, int64_t w, int64_t h) {
    int64_t l = w, t = h, r = -1, b = -1;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            if (set[static_cast<size_t>(y * w + x)]) {
                l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
            }
    return r < 0 ? __XRectI{} : __XRectI{l, t, r - l + 1, b - t + 1};
}

/// Separable Gaussian of standard deviation sigma (pixels), edges repeated.
Plane gaussian(const Plane& in, int64_t w, int64_t h, double sigma) {
    // Three standard deviations hold nearly all of the weight: sigma 1.5 gives radius 5 and 11
    // weights, sigma 16 gives radius 48 and 97 weights. Sigma must be above zero, since it is a
    // divisor below.
    const int64_t radius = static_cast<int64_t>(std::ceil(3 * sigma));
    std::vector<double> k(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    for (int64_t i = -radius; i <= radius; ++i)
        sum += k[static_cast<size_t>(i + radius)] = std::exp(-0.5 * double(i * i) / (sigma * sigma));
    // With weights that sum to 1 a flat area keeps its value, so the difference of two blurs is
    // zero there.
    for (double& v : k)
        v /= sum;
    Plane tmp(in.size()), out(in.size());
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            double acc = 0;
            for (int64_t i = -radius; i <= radius; ++i)
                acc += k[static_cast<size_t>(i + radius)] *
                       in[static_cast<size_t>(y * w + std::clamp<int64_t>(x + i, 0, w - 1))];
            tmp[static_cast<size_t>(y * w + x)] = acc;
        }
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            double acc = 0;
            for (int64_t i = -radius; i <= radius; ++i)
                acc += k[static_cast<size_t>(i + radius)] *
                       tmp[static_cast<size_t>(std::clamp<int64_t>(y + i, 0, h - 1) * w + x)];
            out[static_cast<size_t>(y * w + x)] = acc;
        }
    return out;
}

Plane minus(const Plane& a, const Plane& b) {
    Plane d(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}

// The mean of the squares less the square of the mean, over the marked pixels only. Fewer than two
// pixels give 0, which the ratios in measureQuality treat as no texture to compare.
double varianceOn(const Plane& p, const PixelSet& where) {
    double s = 0, s2 = 0;
    uint64_t n = 0;
    for (size_t i = 0; i < p.size(); ++i)
        if (where[i]) {
            s += p[i], s2 += p[i] * p[i], ++n;
        }
    if (n < 2)
        return 0;
    const double mean = s / double(n);
    return s2 / double(n) - mean * mean;
}

// Both images must hold three bytes per pixel and have the same size, because b is read at a's
// positions. The error is averaged over channels, not pixels: if each marked channel is off by 1,
// the mean square is 1 and the result 48.13 dB.
double psnrOn(const XImageInfo& a, const XImageInfo& b, const PixelSet& where) {
    double sum = 0;
    uint64_t n = 0;
    const int64_t w = a.width();
    for (int64_t y = 0; y < a.height(); ++y) {
        const uint8_t* p = a.pixelAddress(0, y);
        const uint8_t* q = b.pixelAddress(0, y);
        for (int64_t x = 0; x < w; ++x) {
            if (!where[static_cast<size_t>(y * w + x)])
                continue;
            for (int c = 0; c < 3; ++c) {
                const double d = double(p[3 * x + c]) - double(q[3 * x + c]);
                sum += d * d;
            }
            n += 3;
        }
    }
    // NaN keeps a region without pixels apart from a real figure, for example when no hair was
    // found.
    if (n == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const double mse = sum / double(n);
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Undoes the sRGB transfer curve, from 0..255 to linear light 0..1; the matrix in srgbToLab holds
// only for linear values.
double linear(double v8) {
    const double v = v8 / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Cube root with a straight line near black, where the root would be too steep. The two pieces
// meet at t = (6/29)^3, about 0.0089, where both give 6/29.
double labF(double t) {
    constexpr double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
}

} // namespace

int64_t PortraitRegions::largestFace() const {
    int64_t side = 0;
    for (const __XRectI& f : faces)
        side = std::max({side, f.width, f.height});
    return side;
}

void srgbToLab(double r, double g, double b, double lab[3]) {
    const double R = linear(r), G = linear(g), B = linear(b);
    // Dividing by the white point makes white come out as X = Y = Z = 1, hence L* 100 with a* and
    // b* at about 0. Y needs no divisor because its row already sums to 1.
    const double X = (0.4124564 * R + 0.3575761 * G + 0.1804375 * B) / 0.95047;
    const double Y = 0.2126729 * R + 0.7151522 * G + 0.0721750 * B;
    const double Z = (0.0193339 * R + 0.1191920 * G + 0.9503041 * B) / 1.08883;
    const double fx = labF(X), fy = labF(Y), fz = labF(Z);
    lab[0] = 116 * fy - 16;
    lab[1] = 500 * (fx - fy);
    lab[2] = 200 * (fy - fz);
}

double ciede2000(const double lab1[3], const double lab2[3]) {
    const double pi = 3.14159265358979323846;
    auto deg = [pi](double r) { return r * 180 / pi; };
    auto rad = [pi](double d) { return d * pi / 180; };
    const double L1 = lab1[0], a1 = lab1[1], b1 = lab1[2], L2 = lab2[0], a2 = lab2[1], b2 = lab2[2];
    const double C1 = std::hypot(a1, b1), C2 = std::hypot(a2, b2), Cm = (C1 + C2) / 2;
    const double Cm7 = std::pow(Cm, 7);
    // Stretches a* for colours of low chroma: G nears 0.5 at grey and 0 at high chroma. Chroma and
    // hue are then computed again from the stretched values.
    const double G = 0.5 * (1 - std::sqrt(Cm7 / (Cm7 + std::pow(25.0, 7))));
    const double a1p = (1 + G) * a1, a2p = (1 + G) * a2;
    const double C1p = std::hypot(a1p, b1), C2p = std::hypot(a2p, b2);
    auto hue = [&](double b, double ap) {
        if (b == 0 && ap == 0)
            return 0.0;
        const double h = deg(std::atan2(b, ap));
        return h < 0 ? h + 360 : h;
    };
    const double h1p = hue(b1, a1p), h2p = hue(b2, a2p);
    const double dLp = L2 - L1, dCp = C2p - C1p;
    double dhp = 0;
    // Takes the short way round the hue circle: from 350 to 10 degrees the plain difference of
    // -340 becomes 20. A grey colour has no hue, so the difference stays 0 if either chroma is 0.
    if (C1p * C2p != 0) {
        dhp = h2p - h1p;
        if (dhp > 180)
            dhp -= 360;
        else if (dhp < -180)
            dhp += 360;
    }
    const double dHp = 2 * std::sqrt(C1p * C2p) * std::sin(rad(dhp / 2));
    const double Lpm = (L1 + L2) / 2, Cpm = (C1p + C2p) / 2;
    // The mean hue must also lie on the short arc: 350 and 10 give 0, not 180, and 350 and 5 give
    // 357.5. If one colour is grey its hue is 0, so the plain sum is the hue of the other.
    double hpm = h1p + h2p;
    if (C1p * C2p != 0) {
        if (std::fabs(h1p - h2p) <= 180)
            hpm = (h1p + h2p) / 2;
        else if (h1p + h2p < 360)
            hpm = (h1p + h2p + 360) / 2;
        else
            hpm = (h1p + h2p - 360) / 2;
    }
    const double T = 1 - 0.17 * std::cos(rad(hpm - 30)) + 0.24 * std::cos(rad(2 * hpm)) +
                     0.32 * std::cos(rad(3 * hpm + 6)) - 0.20 * std::cos(rad(4 * hpm - 63));
    const double dTheta = 30 * std::exp(-std::pow((hpm - 275) / 25, 2));
    const double Cpm7 = std::pow(Cpm, 7);
    const double RC = 2 * std::sqrt(Cpm7 / (Cpm7 + std::pow(25.0, 7)));
    const double SL = 1 + 0.015 * (Lpm - 50) * (Lpm - 50) / std::sqrt(20 + (Lpm - 50) * (Lpm - 50));
    const double SC = 1 + 0.045 * Cpm, SH = 1 + 0.015 * Cpm * T;
    // Couples the chroma and hue differences for blues, where dTheta peaks at a mean hue of 275
    // degrees; far from there it is practically 0.
    const double RT = -std::sin(rad(2 * dTheta)) * RC;
    const double l = dLp / SL, c = dCp / SC, h = dHp / SH;
    return std::sqrt(l * l + c * c + h * h + RT * c * h);
}

bool findPortraitRegions(const XImageInfo& photo, const XColorSpace& colorSpace, PortraitRegions& regions,
                         std::string& message) {
    using namespace Sibyls;
    const int64_t w = photo.width(), h = photo.height();
    // Clears whatever an earlier call left in the caller's object, since faces are appended below
    // and the hair set relies on starting empty.
    regions = PortraitRegions{};
    regions.width = w, regions.height = h;
    PREDICTED_PERSONS_DATA data;
    predictPersons(data, photo, colorSpace,
                   std::vector<uint32_t>(std::begin(kRequestedFeatureIds), std::end(kRequestedFeatureIds)));
    const size_t n = static_cast<size_t>(w * h);
    PixelSet ovals(n), features(n), silhouette(n), boxes(n);
    regions.skin.assign(n, 0);
    for (const PREDICTED_PERSON& person : data.persons) {
        PixelSet oval(n);
        addResult(oval, w, h, person.cropRegion);
        const __XRectI ovalBox = boundingBox(oval, w, h);
        // Without an oval there is nothing to measure on, so this person adds no face, skin or
        // detection box. The body mask is still counted further down.
        if (ovalBox.isEmpty())
            continue;
        const double side = static_cast<double>(std::max(ovalBox.width, ovalBox.height));
        PixelSet parts(n);
        for (const PredictResult& eye : person.pairedFeatures)
            addResult(parts, w, h, eye);
        addResult(parts, w, h, person.singleFeature);
        for (const PredictResult& brow : person.reservedResults)
            addResult(parts, w, h, brow);
        // Both margins scale with this person's face: a 1000-pixel side gives 25 and 10 pixels.
        // The pixels between the two margins belong to neither skin nor features, which keeps the
        // soft transition out of both figures.
        const PixelSet near = grow(parts, w, h, 0.025 * side), close = grow(parts, w, h, 0.01 * side);
        for (size_t i = 0; i < n; ++i) {
            if (oval[i] && !near[i])
                regions.skin[i] = 1;
            features[i] |= close[i];
            ovals[i] |= oval[i];
        }
        regions.faces.push_back(ovalBox);
        const PredictResult& d = person.detection;
        // The detection is given in fractions of the photo, so 0.25 across a width of 6000 becomes
        // pixel 1500. It can reach past the edges and is clipped before it is used to index the
        // set.
        const __XRectI box{static_cast<int64_t>(std::floor(d->x * double(w))),
                           static_cast<int64_t>(std::floor(d->y * double(h))),
                           static_cast<int64_t>(std::ceil(d->width * double(w))),
                           static_cast<int64_t>(std::ceil(d->height * double(h)))};
        const __XRectI clipped = box.intersection({0, 0, w, h});
        for (int64_t y = clipped.y; y < clipped.bottom(); ++y)
            for (int64_t x = clipped.x; x < clipped.right(); ++x)
                boxes[static_cast<size_t>(y * w + x)] = 1;
    }
    if (regions.faces.empty()) {
        message = "no face found";
        return false;
    }
    regions.features = features;
    // Bodies that were matched to no face are people too; left out, they would be measured as
    // background.
    for (const PredictResult& body : data.unassignedBody)
        addResult(silhouette, w, h, body);
    for (const PREDICTED_PERSON& person : data.persons)
        addResult(silhouette, w, h, person.bodyRegion);

    // Joins the boxes and ovals to the silhouette so that a face the body mask misses is still
    // kept out of the background. The margin around them is 93.75 pixels for a longest side of
    // 6000.
    PixelSet occupied = silhouette;
    for (size_t i = 0; i < n; ++i)
        occupied[i] |= boxes[i] | ovals[i];
    const PixelSet near = grow(occupied, w, h, std::max(4.0, double(std::max(w, h)) / 64));
    regions.background.resize(n);
    for (size_t i = 0; i < n; ++i)
        regions.background[i] = near[i] ? 0 : 1;

    // Here one margin, taken from the largest face, serves all ovals, so that facial skin at the
    // rim is not counted as hair.
    const double side = static_cast<double>(regions.largestFace());
    const PixelSet face = grow(ovals, w, h, 0.025 * side);
    regions.hair.resize(n);
    for (const __XRectI& f : regions.faces) {
        // Beside the face by up to half its width, down to the chin.
        const __XRectI area =
            __XRectI{f.x - f.width / 2, 0, f.width * 2, f.bottom()}.intersection({0, 0, w, h});
        for (int64_t y = area.y; y < area.bottom(); ++y)
            for (int64_t x = area.x; x < area.right(); ++x) {
                const size_t i = static_cast<size_t>(y * w + x);
                if (silhouette[i] && !face[i] && !features[i])
                    regions.hair[i] = 1;
            }
    }
    return true;
}

QualityFigures measureQuality(const XImageInfo& input, const XImageInfo& output,
                              const PortraitRegions& regions) {
    const int64_t w = regions.width, h = regions.height;
    const size_t n = static_cast<size_t>(w * h);
    Plane yIn(n), yOut(n), da(n), db(n);
    std::vector<double> deltaE;
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* p = input.pixelAddress(0, y);
        const uint8_t* q = output.pixelAddress(0, y);
        for (int64_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            const uint8_t* s = p + 3 * x;
            const uint8_t* t = q + 3 * x;
            // The bytes are blue, green, red, so index 2 is red. The weights act on the
            // gamma-encoded values, which leaves Y on the 0..255 scale.
            yIn[i] = 0.2126 * s[2] + 0.7152 * s[1] + 0.0722 * s[0];
            yOut[i] = 0.2126 * t[2] + 0.7152 * t[1] + 0.0722 * t[0];
            double l1[3], l2[3];
            srgbToLab(s[2], s[1], s[0], l1);
            srgbToLab(t[2], t[1], t[0], l2);
            da[i] = l2[1] - l1[1];
            db[i] = l2[2] - l1[2];
            if (regions.skin[i])
                deltaE.push_back(ciede2000(l1, l2));
        }
    }
    QualityFigures f;
    // Each blur removes finer detail than the next, so the differences split the texture into
    // three bands. The blurs run over the whole photo and only the variance is limited to skin;
    // skin near the rim therefore takes in some of its surroundings.
    auto ratios = [&](const Plane& Y, double out[3]) {
        const Plane g15 = gaussian(Y, w, h, 1.5), g4 = gaussian(Y, w, h, 4), g16 = gaussian(Y, w, h, 16);
        out[0] = varianceOn(minus(Y, g15), regions.skin);
        out[1] = varianceOn(minus(g15, g4), regions.skin);
        out[2] = varianceOn(minus(g4, g16), regions.skin);
    };
    double vin[3], vout[3];
    ratios(yIn, vin);
    ratios(yOut, vout);
    // Above 1 means more texture than the input, below 1 means smoother. An input without texture
    // in the band has nothing to divide by and counts as unchanged.
    f.fineRatio = vin[0] > 0 ? vout[0] / vin[0] : 1;
    f.mediumRatio = vin[1] > 0 ? vout[1] / vin[1] : 1;
    f.coarseRatio = vin[2] > 0 ? vout[2] / vin[2] : 1;
    // The wide blur takes out an even colour shift: a* raised by 3 everywhere cancels to 0 here
    // and shows only in the CIEDE2000 figures. What remains are patches of medium size.
    const Plane ba = minus(gaussian(da, w, h, 2), gaussian(da, w, h, 12));
    const Plane bb = minus(gaussian(db, w, h, 2), gaussian(db, w, h, 12));
    double sum = 0;
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i)
        if (regions.skin[i]) {
            sum += ba[i] * ba[i] + bb[i] * bb[i];
            ++count;
        }
    f.blotch = count ? std::sqrt(sum / double(count)) : 0;
    f.psnrFeatures = psnrOn(input, output, regions.features);
    f.psnrBackground = psnrOn(input, output, regions.background);
    f.psnrHair = psnrOn(input, output, regions.hair);
    if (!deltaE.empty()) {
        double s = 0;
        for (double v : deltaE)
            s += v;
        f.deltaEMean = s / double(deltaE.size());
        std::sort(deltaE.begin(), deltaE.end());
        // Needs the sorted order: of 100 values it takes index 95. Without skin pixels both
        // figures keep their 0.
        f.deltaEP95 = deltaE[std::min(deltaE.size() - 1, static_cast<size_t>(0.95 * double(deltaE.size())))];
    }
    return f;
}

XImage jpegRoundTrip(const XImageInfo& photo, int quality) {
    const int64_t w = photo.width(), h = photo.height();
    jpeg_compress_struct c{};
    jpeg_error_mgr cerr{};
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    // A null pointer with size 0 makes the library allocate the output and enlarge it as needed.
    // Both variables are valid only after jpeg_finish_compress, and the memory is then ours to
    // free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    // Must follow the input colour space, from which it picks the colour space of the file, and
    // precede the quality, whose tables it would overwrite.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // The library advances next_scanline with each row written, which moves the loop on. The
        // cast only satisfies its interface; the rows are read, not changed.
        JSAMPROW row = const_cast<JSAMPROW>(photo.pixelAddress(0, c.next_scanline));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);

    jpeg_decompress_struct d{};
    jpeg_error_mgr derr{};
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, buffer, size);
    jpeg_read_header(&d, TRUE);
    // Has to stand between reading the header, which sets a default here, and starting the
    // decoder, which fixes the output format.
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    XImage out({w, h}, XPixelFormats::BGR8);
    while (!out.isEmpty() && d.output_scanline < d.output_height) {
        JSAMPROW row = out.pixelAddress(0, d.output_scanline);
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    // Only now, because the decoder reads straight from this memory and does not copy it.
    free(buffer);
    return out;
}

bool writePng(const XImageInfo& image, const std::string& path) {
    // The zeroed structure and its version field are what libpng's simplified interface requires
    // before a write.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width());
    png.height = static_cast<png_uint_32>(image.height());
    png.format = PNG_FORMAT_BGR;
    // The 0 asks for no conversion to 8 bits, as the samples already are. The row stride counts
    // samples, which equals bytes at this depth.
    return png_image_write_to_file(&png, path.c_str(), 0, image.pixelAddress(0, 0),
                                   static_cast<png_int_32>(image.stride()), nullptr) != 0;
}

} // namespace quality
