// The tile arithmetic follows the published AMaZE steps: directional gradients,
// Hamilton-Adams and adaptive-ratio estimates of green along rows and columns,
// the choice between them from colour-difference variances, the Nyquist texture
// test with its area interpolation, green at red and blue sites, then red and
// blue from colour differences (diagonal at red and blue sites, axial at green
// sites). Every step is computed on a margin exactly as wide as its reach, so
// that a pixel of the tile's interior depends on mosaic values at most 16 pixels
// away: the border. Output therefore does not depend on how the image is cut
// into tiles, nor on which thread runs which tile.

#include "imagefile/AmazeDemosaic.h"
#include "imagefile/raw_pvt.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "foundation/log/XLog.h"
#include "image/operators/XImageBands.h"

namespace ImageFile {

namespace {

constexpr int kBorder = 16;
constexpr int kDefaultTile = 256;
constexpr int kMaxTile = 2048;
constexpr int kPlanes = 18;
// Planes lie a little more than a tile apart: planes of a power-of-two size would map a pixel's values
// in every plane to the same cache sets, and a step reading or writing eight planes at one position
// would evict itself.
constexpr size_t kPlanePad = 272;

/// The floats of a work area for tiles of ts x ts: the planes, then a byte per pixel for the colours.
size_t workAreaFloats(int ts) {
    const size_t plane = size_t(ts) * ts;
    return kPlanes * (plane + kPlanePad) + plane / sizeof(float) + 1;
}

// Published constants of the algorithm.
constexpr float kEps = 1e-5f;
constexpr float kEpsSq = 1e-10f;
constexpr float kRatioThreshold = 0.75f;
constexpr float kNyquistThreshold = 0.5f;
constexpr float kGaussOdd[4] = {0.14659727707323927f, 0.103592713382435f, 0.0732036125103057f,
                                0.0365543548538053f};
constexpr float kGaussGrad[6] = {
    kNyquistThreshold * 0.07384411893421103f, kNyquistThreshold * 0.06207511968171489f,
    kNyquistThreshold * 0.0521818194747806f,  kNyquistThreshold * 0.03687419286733595f,
    kNyquistThreshold * 0.03099732204057846f, kNyquistThreshold * 0.018413194161458882f};

inline float sq(float v) {
    return v * v;
}

/// The per-thread work area: taken on a thread's first tile, kept for its later tiles (grown when a
/// larger tile comes) and freed when the thread ends.
struct WorkArea {
    std::unique_ptr<float[]> block;
    size_t size = 0;
    float* get(size_t floats) {
        if (size < floats) {
            block.reset(new (std::nothrow) float[floats]);
            size = block ? floats : 0;
        }
        return block.get();
    }
};
thread_local WorkArea tWorkArea;

/// The tiling of RAW developments on this thread (ScopedDemosaicTiles).
thread_local int tDevelopTile = kDefaultTile;
thread_local bool tDevelopParallel = true;

/// Reflects an index about the edges of 0..n-1 without repeating the edge sample (n >= 2).
inline int reflect(int i, int n) {
    while (i < 0 || i >= n) {
        if (i < 0)
            i = -i;
        if (i >= n)
            i = 2 * (n - 1) - i;
    }
    return i;
}

/// The mosaic value of a pixel is the sample of its filter colour (FC, 0..3). A tile writes samples 0..2
/// of its interior except that one: at a pixel's own colour the algorithm hands back the mosaic value
/// itself, and value / 65535 x 65535 + 0.5 floors to the value again for every 16-bit value, so the
/// sample would be rewritten unchanged. Tiles therefore read their borders from the image itself, never
/// from samples another tile writes, and no copy of the mosaic is needed.
struct Job {
    uint16_t (*image)[4];
    int width, height;
    int ey, ex;
    float clip;
    int tile;
    uint8_t fc[16]; ///< FC of (row & 7, col & 1) at [(row & 7) * 2 + (col & 1)]

    uint8_t filterColour(int row, int col) const { return fc[((row & 7) << 1) | (col & 1)]; }
};

inline int colourAt(const Job& job, int row, int col) {
    int dr = (row - job.ey) & 1, dc = (col - job.ex) & 1;
    return (dr == 0 && dc == 0) ? 0 : ((dr == 1 && dc == 1) ? 2 : 1);
}

/// One tile: top-left (top, left) in image coordinates, rows x cols including the border.
bool runTile(const Job& job, int top, int left, int rows, int cols) {
    const int ts = job.tile;
    float* area = tWorkArea.get(workAreaFloats(ts));
    if (!area)
        return false;
    const int v1 = ts, v2 = 2 * ts, v3 = 3 * ts;
    const int m1 = ts + 1, p1 = ts - 1;
    float* plane[kPlanes];
    const size_t planeStride = size_t(ts) * ts + kPlanePad;
    for (int i = 0; i < kPlanes; ++i)
        plane[i] = area + i * planeStride;
    float *cfa = plane[0], *rgb[3] = {plane[1], plane[2], plane[3]};
    float *delh = plane[4], *delv = plane[5], *dw0 = plane[6], *dw1 = plane[7];
    float *vcd = plane[8], *hcd = plane[9], *dgintv = plane[10], *dginth = plane[11];
    float *hvwt = plane[12], *cddiff = plane[13], *delsq = plane[14], *nyq = plane[15], *nyq2 = plane[16];
    float* dgrb = plane[17];
    uint8_t* colour = reinterpret_cast<uint8_t*>(area + kPlanes * planeStride);

    // Load: mosaic values of the tile, the border reflected about the image edges (the reflection
    // keeps row and column parity, so every border pixel keeps the colour of its position).
    for (int r = 0; r < rows; ++r) {
        int ir = reflect(top + r, job.height);
        for (int c = 0; c < cols; ++c) {
            int ic = reflect(left + c, job.width);
            int x = r * ts + c;
            float v = job.image[size_t(ir) * job.width + ic][job.filterColour(ir, ic)] / 65535.0f;
            int cc = colourAt(job, top + r, left + c);
            colour[x] = static_cast<uint8_t>(cc);
            cfa[x] = v;
            rgb[cc][x] = v;
        }
    }
    auto loop = [&](int margin, auto&& fn) {
        for (int r = margin; r < rows - margin; ++r)
            for (int c = margin; c < cols - margin; ++c)
                fn(r * ts + c);
    };

    // Gradients (reach 1) and directional weights (reach 2).
    loop(1, [&](int x) {
        delh[x] = std::fabs(cfa[x + 1] - cfa[x - 1]);
        delv[x] = std::fabs(cfa[x + v1] - cfa[x - v1]);
        delsq[x] = sq(delh[x]) + sq(delv[x]);
    });
    loop(2, [&](int x) {
        dw0[x] = kEps + std::fabs(cfa[x + v2] - cfa[x]) + std::fabs(cfa[x] - cfa[x - v2]) + delv[x];
        dw1[x] = kEps + std::fabs(cfa[x + 2] - cfa[x]) + std::fabs(cfa[x] - cfa[x - 2]) + delh[x];
    });

    // Green (or, at green sites, the neighbouring colour) along columns and rows: Hamilton-Adams
    // and adaptive-ratio estimates, kept as colour differences green minus colour (reach 4).
    const float clip8 = 0.8f * job.clip;
    loop(4, [&](int x) {
        float c0 = cfa[x];
        auto ratio = [&](int d, const float* dw) {
            return cfa[x + d] * (dw[x + 2 * d] + dw[x]) /
                   (dw[x + 2 * d] * (kEps + c0) + dw[x] * (kEps + cfa[x + 2 * d]));
        };
        float cru = ratio(-v1, dw0), crd = ratio(v1, dw0), crl = ratio(-1, dw1), crr = ratio(1, dw1);
        float guha = cfa[x - v1] + 0.5f * (c0 - cfa[x - v2]);
        float gdha = cfa[x + v1] + 0.5f * (c0 - cfa[x + v2]);
        float glha = cfa[x - 1] + 0.5f * (c0 - cfa[x - 2]);
        float grha = cfa[x + 1] + 0.5f * (c0 - cfa[x + 2]);
        float guar = std::fabs(1.0f - cru) < kRatioThreshold ? c0 * cru : guha;
        float gdar = std::fabs(1.0f - crd) < kRatioThreshold ? c0 * crd : gdha;
        float glar = std::fabs(1.0f - crl) < kRatioThreshold ? c0 * crl : glha;
        float grar = std::fabs(1.0f - crr) < kRatioThreshold ? c0 * crr : grha;
        float hwt = dw1[x - 1] / (dw1[x - 1] + dw1[x + 1]);
        float vwt = dw0[x - v1] / (dw0[x + v1] + dw0[x - v1]);
        float gintvha = vwt * gdha + (1.0f - vwt) * guha;
        float ginthha = hwt * grha + (1.0f - hwt) * glha;
        float gintvar = vwt * gdar + (1.0f - vwt) * guar;
        float ginthar = hwt * grar + (1.0f - hwt) * glar;
        float sign = colour[x] == 1 ? -1.0f : 1.0f;
        if (c0 > clip8 || gintvha > clip8 || ginthha > clip8 || gintvar > job.clip || ginthar > job.clip) {
            // Near the clip point the ratios are unreliable: keep the Hamilton-Adams estimates.
            guar = guha;
            gdar = gdha;
            glar = glha;
            grar = grha;
            gintvar = gintvha;
            ginthar = ginthha;
        }
        vcd[x] = sign * (gintvar - c0);
        hcd[x] = sign * (ginthar - c0);
        dgintv[x] = std::min(sq(guha - gdha), sq(guar - gdar));
        dginth[x] = std::min(sq(glha - grha), sq(glar - grar));
        cddiff[x] = sq(vcd[x] - hcd[x]);
    });

    // Vertical weight from the variances of the colour differences on either side (reach 7).
    auto spread = [](float a, float b, float c, float d) {
        float m = 0.25f * (a + b + c + d);
        return sq(a - m) + sq(b - m) + sq(c - m) + sq(d - m);
    };
    loop(7, [&](int x) {
        if (colour[x] == 1)
            return;
        float vu = spread(vcd[x], vcd[x - v1], vcd[x - v2], vcd[x - v3]);
        float vd = spread(vcd[x], vcd[x + v1], vcd[x + v2], vcd[x + v3]);
        float hl = spread(hcd[x], hcd[x - 1], hcd[x - 2], hcd[x - 3]);
        float hr = spread(hcd[x], hcd[x + 1], hcd[x + 2], hcd[x + 3]);
        float wv = vd / (vu + vd + kEpsSq), wh = hr / (hl + hr + kEpsSq);
        float vvar = kEpsSq + wv * vu + (1.0f - wv) * vd;
        float hvar = kEpsSq + wh * hl + (1.0f - wh) * hr;
        float varwt = hvar / (vvar + hvar);
        float diffwt = (dginth[x] + kEpsSq) / (dgintv[x] + dginth[x] + 2 * kEpsSq);
        bool useVar =
            (0.5f - varwt) * (0.5f - diffwt) > 0 && std::fabs(0.5f - diffwt) < std::fabs(0.5f - varwt);
        hvwt[x] = useVar ? varwt : diffwt;
    });

    // Nyquist texture test at red and blue sites (reach 6), its clean-up by majority of the
    // neighbouring sites (reach 8) and the area interpolation of the weight (reach 12).
    loop(6, [&](int x) {
        if (colour[x] == 1) {
            nyq[x] = 0;
            return;
        }
        float odd = kGaussOdd[0] * cddiff[x] +
                    kGaussOdd[1] * (cddiff[x - m1] + cddiff[x + p1] + cddiff[x - p1] + cddiff[x + m1]) +
                    kGaussOdd[2] * (cddiff[x - v2] + cddiff[x - 2] + cddiff[x + 2] + cddiff[x + v2]) +
                    kGaussOdd[3] *
                        (cddiff[x - v2 - 2] + cddiff[x - v2 + 2] + cddiff[x + v2 - 2] + cddiff[x + v2 + 2]);
        float grad =
            kGaussGrad[0] * delsq[x] +
            kGaussGrad[1] * (delsq[x - v1] + delsq[x + 1] + delsq[x - 1] + delsq[x + v1]) +
            kGaussGrad[2] * (delsq[x - m1] + delsq[x + p1] + delsq[x - p1] + delsq[x + m1]) +
            kGaussGrad[3] * (delsq[x - v2] + delsq[x - 2] + delsq[x + 2] + delsq[x + v2]) +
            kGaussGrad[4] * (delsq[x - v2 - 1] + delsq[x - v2 + 1] + delsq[x - v1 - 2] + delsq[x - v1 + 2] +
                             delsq[x + v1 - 2] + delsq[x + v1 + 2] + delsq[x + v2 - 1] + delsq[x + v2 + 1]) +
            kGaussGrad[5] * (delsq[x - v2 - 2] + delsq[x - v2 + 2] + delsq[x + v2 - 2] + delsq[x + v2 + 2]);
        nyq[x] = odd - grad > 0 ? 1.0f : 0.0f;
    });
    loop(8, [&](int x) {
        if (colour[x] == 1) {
            nyq2[x] = 0;
            return;
        }
        float count = nyq[x - v2] + nyq[x - m1] + nyq[x + p1] + nyq[x - 2] + nyq[x + 2] + nyq[x - p1] +
                      nyq[x + m1] + nyq[x + v2];
        nyq2[x] = count > 4 ? 1.0f : (count < 4 ? 0.0f : nyq[x]);
    });
    loop(12, [&](int x) {
        if (colour[x] == 1 || nyq2[x] == 0)
            return;
        float sumh = 0, sumv = 0, n = 0;
        for (int i = -4; i <= 4; i += 2)
            for (int j = -4; j <= 4; j += 2) {
                int y = x + i * v1 + j;
                if (nyq2[y] == 0)
                    continue;
                sumh += sq(cfa[y] - cfa[y - 1]) + sq(cfa[y] - cfa[y + 1]);
                sumv += sq(cfa[y] - cfa[y - v1]) + sq(cfa[y] - cfa[y + v1]);
                n += 1;
            }
        if (n > 0)
            hvwt[x] = (sumh + kEpsSq) / (sumh + sumv + 2 * kEpsSq);
    });

    // Green at red and blue sites (reach 13): an undecided weight leans on its diagonal neighbours.
    loop(13, [&](int x) {
        if (colour[x] == 1) {
            dgrb[x] = 0;
            return;
        }
        float w = hvwt[x];
        if (nyq2[x] == 0) {
            float alt = 0.25f * (hvwt[x - m1] + hvwt[x + p1] + hvwt[x - p1] + hvwt[x + m1]);
            if (std::fabs(0.5f - w) < std::fabs(0.5f - alt))
                w = alt;
        }
        dgrb[x] = w * vcd[x] + (1.0f - w) * hcd[x];
        rgb[1][x] = cfa[x] + dgrb[x];
    });

    // Red and blue from colour differences (reach 16): diagonal neighbours at red and blue sites,
    // the row and column neighbours at green sites, each weighted against its own gradient.
    auto blend = [&](int x, int d1, int d2) {
        float w1 = 1.0f / (kEps + std::fabs(dgrb[x + d1] - dgrb[x - d1]) +
                           std::fabs(dgrb[x + d1] - dgrb[x + 3 * d1]));
        float w2 = 1.0f / (kEps + std::fabs(dgrb[x - d1] - dgrb[x + d1]) +
                           std::fabs(dgrb[x - d1] - dgrb[x - 3 * d1]));
        float w3 = 1.0f / (kEps + std::fabs(dgrb[x + d2] - dgrb[x - d2]) +
                           std::fabs(dgrb[x + d2] - dgrb[x + 3 * d2]));
        float w4 = 1.0f / (kEps + std::fabs(dgrb[x - d2] - dgrb[x + d2]) +
                           std::fabs(dgrb[x - d2] - dgrb[x - 3 * d2]));
        return (w1 * dgrb[x + d1] + w2 * dgrb[x - d1] + w3 * dgrb[x + d2] + w4 * dgrb[x - d2]) /
               (w1 + w2 + w3 + w4);
    };
    auto blendAxis = [&](int x, int d) {
        float w1 =
            1.0f / (kEps + std::fabs(dgrb[x + d] - dgrb[x - d]) + std::fabs(dgrb[x + d] - dgrb[x + 3 * d]));
        float w2 =
            1.0f / (kEps + std::fabs(dgrb[x - d] - dgrb[x + d]) + std::fabs(dgrb[x - d] - dgrb[x - 3 * d]));
        return (w1 * dgrb[x + d] + w2 * dgrb[x - d]) / (w1 + w2);
    };
    loop(kBorder, [&](int x) {
        int c = colour[x];
        if (c != 1) {
            rgb[2 - c][x] = rgb[1][x] - blend(x, m1, p1);
        } else {
            float g = cfa[x];
            rgb[1][x] = g;
            rgb[colour[x + 1]][x] = g - blendAxis(x, 1);
            rgb[colour[x + v1]][x] = g - blendAxis(x, v1);
        }
    });

    // Store the interior, the mosaic sample left as it is (see Job).
    for (int r = kBorder; r < rows - kBorder; ++r) {
        int ir = top + r;
        for (int c = kBorder; c < cols - kBorder; ++c) {
            int x = r * ts + c;
            uint16_t* px = job.image[size_t(ir) * job.width + (left + c)];
            const int own = job.filterColour(ir, left + c);
            for (int k = 0; k < 3; ++k) {
                if (k == own)
                    continue;
                float v = rgb[k][x] * 65535.0f + 0.5f;
                px[k] = static_cast<uint16_t>(v <= 0.0f ? 0.0f : (v >= 65535.0f ? 65535.0f : std::floor(v)));
            }
        }
    }
    return true;
}

} // namespace

void amazeRedOffset(uint32_t filters, int& ey, int& ex) {
    auto fc = [filters](int row, int col) { return (filters >> ((((row << 1) & 14) + (col & 1)) << 1)) & 3; };
    uint32_t c00 = fc(0, 0);
    if (c00 == 0) {
        ey = 0;
        ex = 0;
    } else if (c00 == 1) {
        if (fc(0, 1) == 0) {
            ey = 0;
            ex = 1;
        } else {
            ey = 1;
            ex = 0;
        }
    } else {
        ey = 1;
        ex = 1;
    }
}

ScopedDemosaicTiles::ScopedDemosaicTiles(int tileSize, bool parallel)
    : _tileSize(tDevelopTile), _parallel(tDevelopParallel) {
    tDevelopTile = tileSize;
    tDevelopParallel = parallel;
}

ScopedDemosaicTiles::~ScopedDemosaicTiles() {
    tDevelopTile = _tileSize;
    tDevelopParallel = _parallel;
}

bool amazeDemosaic(uint16_t (*image)[4], int width, int height, uint32_t filters, float clipPoint,
                   int tileSize, bool parallel) {
    if (!image || width < 2 || height < 2)
        return false;
    tileSize = std::clamp(tileSize, 2 * kBorder + 32, kMaxTile);
    Job job{image, width, height, 0, 0, clipPoint > 0 ? clipPoint : 1.0f, tileSize, {}};
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 2; ++col)
            job.fc[(row << 1) | col] =
                static_cast<uint8_t>((filters >> ((((row << 1) & 14) + col) << 1)) & 3);
    amazeRedOffset(filters, job.ey, job.ex);

    // Tiles step by their interior from (-border, -border); one band per tile (the rectangle is the
    // tile's interior in the image), so the tiles of a row spread over the pool as well as the rows.
    const int step = tileSize - 2 * kBorder;
    std::vector<__XRectI> tiles;
    for (int top = -kBorder; top + kBorder < height; top += step)
        for (int left = -kBorder; left + kBorder < width; left += step)
            tiles.push_back({left + kBorder, top + kBorder, std::min(step, width - (left + kBorder)),
                             std::min(step, height - (top + kBorder))});
    auto runOne = [&](uint64_t, const __XRectI& interior) {
        const int top = int(interior.y) - kBorder, left = int(interior.x) - kBorder;
        const int bottom = std::min(top + tileSize, height + kBorder),
                  right = std::min(left + tileSize, width + kBorder);
        return runTile(job, top, left, bottom - top, right - left);
    };
    bool ok = true;
    if (parallel) {
        ok = image_detail::runBands("demosaic", tiles, runOne);
    } else {
        for (size_t i = 0; i < tiles.size(); ++i)
            ok = runOne(i, tiles[i]) && ok;
    }
    if (!ok)
        logMessage(XLogLevel::error, "", "demosaic: no work area for a tile");
    return ok;
}

} // namespace ImageFile

bool amaze_demosaic_RT(libraw_data_t& data) {
    const float clip =
        std::min(data.color.pre_mul[0], std::min(data.color.pre_mul[1], data.color.pre_mul[2]));
    return ImageFile::amazeDemosaic(data.image, data.sizes.width, data.sizes.height, data.idata.filters, clip,
                                    ImageFile::tDevelopTile, ImageFile::tDevelopParallel);
}
