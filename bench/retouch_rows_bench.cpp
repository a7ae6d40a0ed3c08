// The retouch steps' per-pixel row passes on one core, in each form the processor has (0 plain, 1 SSE4.1,
// 2 AVX2): the smoothing's band masks (with the two fine bands turned to working colours, as the mask
// pass runs them, and the three coarse bands or all five turned alone, as the composite turns its rows, over
// the whole row or from and to places inside vectors), its Lab
// conversion, the composite's smoothing and tone (apart and in one pass), the red and yellow correction's Lab
// samples, spread planes and blend, the skin mask's L, C, D axes, and the enlargement of a reduced band along
// a row (factor 8, the form the processor has). Rows of 512 pixels (the blocks the steps go by), with bands
// near each other as a smooth portrait gives them. Reports pixels per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "foundation/data/IPDataTable.h"
#include "image/colour/RGBLabConverter.h"
#include "image/operators/XImageZoom.h"
#include "retouch/skin/SkinColorLcd.h"
#include "retouch/skin/SkinColorTables.h"
#include "retouch/steps/RedYellowCorrect.h"
#include "retouch/steps/SkinCompositeSmooth.h"
#include "retouch/steps/SkinCompositeTone.h"
#include "retouch/steps/SkinSmoothingMasks.h"

namespace {

using retouch_detail::RetouchSimd;

// Measures single-row routines in isolation. A benchmark makes its input in a RowData, fills a
// settings or tables struct and a row struct of raw pointers into its own vectors, asks for the
// routine of the form named by the benchmark's argument, and gives the call to timeRows().
// formMissing() has to come first, so that no routine is run in a form the processor lacks. The
// buffers belong to the benchmark function and must outlive the timed loop, because the row
// structs only point at them.
constexpr int64_t kWidth = 512;

// One row of a source and its five bands (each near the last), blue, green, red per pixel.
struct RowData {
    // The source and the bands hold three values a pixel, the masks and the blend, skin and tone
    // planes one.
    std::vector<uint16_t> source, bands[5], masks[3], blend, skin, tone;
    std::vector<float> colour, luma;
    RowData() {
        // The fixed seed gives every form the same data, so differences between forms come from
        // the routines and not from the input.
        std::mt19937 rng(54);
        const auto n = static_cast<size_t>(kWidth);
        source.resize(3 * n);
        for (size_t i = 0; i < 3 * n; ++i)
            source[i] = static_cast<uint16_t>(20000 + rng() % 30000);
        // Each band is drawn from the source and not from the band before, within 600 of it. With
        // a source of 20000 to 49999 the bands span 19400 to 50599, so the clamp has nothing to
        // cut.
        for (auto& band : bands) {
            band.resize(3 * n);
            for (size_t i = 0; i < 3 * n; ++i)
                band[i] = static_cast<uint16_t>(
                    std::clamp<int>(source[i] + static_cast<int>(rng() % 1201) - 600, 0, 65535));
        }
        // These planes take the full 16-bit range, so neighbouring pixels have unrelated weights.
        for (auto* mask : {&masks[0], &masks[1], &masks[2], &blend, &skin, &tone}) {
            mask->resize(n);
            for (uint16_t& v : *mask)
                v = static_cast<uint16_t>(rng() % 65536);
        }
        // Left at zero because the smoothing writes them; a benchmark that reads them without
        // smoothing first has to fill them itself.
        colour.assign(3 * n, 0.0f);
        luma.assign(n, 0.0f);
    }
};

RetouchSimd formOf(const benchmark::State& state) {
    return static_cast<RetouchSimd>(state.range(0));
}

bool formMissing(benchmark::State& state) {
    // The forms are compared by order, so a processor whose best is 1 runs 0 and 1 and reports an
    // error for 2. The caller must return at once on true, without entering the timed loop.
    if (formOf(state) <= retouch_detail::bestRetouchSimd())
        return false;
    state.SkipWithError("the processor lacks this form");
    return true;
}

// Runs one row of the pass (its routine's call, whose output is `written`) as often as the state asks.
template <class Row> void timeRows(benchmark::State& state, const void* written, Row row) {
    for (auto _ : state) {
        row();
        // Handing over the output's pointer makes the compiler assume that its memory is read, so
        // the routine's writes cannot be dropped as unused.
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}

retouch_detail::BandMaskTables bandMaskTables() {
    retouch_detail::BandMaskTables tables;
    tables.linearToWorking = dataPackCurve16(IPDataSlot::linearToWorking);
    tables.bandLightness = dataPackCurveF(IPDataSlot::bandLightness);
    const RGBLabConverter& converter = RGBLabConverter::shared();
    for (int i = 0; i < 3; ++i) {
        tables.white[i] = converter->white[i];
        // The indices are swapped: the converter's matrix is stored transposed to the one the row
        // routine takes. BM_LabRow does the same for the opposite direction.
        for (int j = 0; j < 3; ++j)
            tables.fromXYZ[i][j] = converter->xyzToRgb[j][i];
    }
    return tables;
}

// `turned` has one bit a band, 0x18 for the two fine ones, 0x07 for the three coarse ones and 0x1f
// for all five. `masked` decides whether the row gets mask outputs, and x0 and x1 bound the pixels
// worked on.
void runBandMasks(benchmark::State& state, uint32_t turned, bool masked, int64_t x0 = 0,
                  int64_t x1 = kWidth) {
    if (formMissing(state))
        return;
    const retouch_detail::BandMaskTables tables = bandMaskTables();
    const RowData data;
    // Two rows are kept: `data` holds the untouched bands and `work` is what the routine
    // overwrites.
    RowData work;
    const retouch_detail::BandMaskRowRoutine routine = retouch_detail::bandMaskRowRoutine(formOf(state));
    retouch_detail::BandMaskRow row;
    for (int k = 0; k < 5; ++k)
        row.bands[k] = work.bands[k].data();
    // Without masks the pointers stay at the struct's defaults, and the routine has only the
    // turning to do.
    if (masked)
        for (int j = 0; j < 3; ++j)
            row.masks[j] = work.masks[j].data();
    row.width = kWidth;
    row.toWorkingBegin = x0;
    row.toWorkingEnd = x1;
    row.toWorkingBands = turned;
    // The routine changes the bands in place, so a second run without the copy would turn values
    // already turned. The copy of 5 * 1536 samples is inside the timed loop and therefore part of
    // the reported speed.
    timeRows(state, work.masks[0].data(), [&] {
        // every run turns the same Lab samples
        for (int k = 0; k < 5; ++k)
            std::copy(data.bands[k].begin(), data.bands[k].end(), work.bands[k].begin());
        routine(row, tables, x0, x1);
    });
}

void BM_BandMasks(benchmark::State& state) {
    runBandMasks(state, 0x18, true);
}
void BM_BandTurn(benchmark::State& state) {
    runBandMasks(state, 0x07, false);
}
// all five bands enlarged, as the composite turns them at full strength
void BM_BandTurnAll(benchmark::State& state) {
    runBandMasks(state, 0x1f, false);
}
// the used pixels of a row starting and ending inside vectors: 503 of them, 62 vectors and 7 more (the
// items are still the row's width)
void BM_BandTurnInside(benchmark::State& state) {
    runBandMasks(state, 0x1f, false, 3, kWidth - 6);
}

void BM_LabRow(benchmark::State& state) {
    if (formMissing(state))
        return;
    const RGBLabConverter& converter = RGBLabConverter::shared();
    retouch_detail::LabRowTables tables;
    tables.workingToLinear = dataPackCurve16(IPDataSlot::workingToLinear);
    tables.labF = static_cast<const float*>(converter->table);
    for (int i = 0; i < 3; ++i) {
        // Folds the white point's reciprocal and the 16-bit range into one factor an axis, which
        // spares the row a second multiplication.
        tables.scale[i] = converter->whiteReciprocal[i] * 65535.0f;
        for (int j = 0; j < 3; ++j)
            tables.toXYZ[i][j] = converter->rgbToXyz[j][i];
    }
    RowData data;
    const retouch_detail::LabRowRoutine routine = retouch_detail::labRowRoutine(formOf(state));
    // The output goes to a band and the source is left alone, so repeated runs see the same input
    // and need no copy back.
    timeRows(state, data.bands[0].data(),
             [&] { routine(data.source.data(), 3, data.bands[0].data(), tables, 0, kWidth); });
}

retouch_detail::CompositeSmoothSettings compositeSmoothSettings() {
    retouch_detail::CompositeSmoothSettings settings;
    settings.smooth = true;
    // None of the weights is 0, so no band's share drops out of the sum for having no weight.
    settings.amount = 0.6f, settings.fine = 1.0f, settings.medium = 0.5f, settings.coarse = 0.4f;
    settings.fineX = 1.0f;
    // Only the address is stored, so the tables must live as long as the settings are used.
    settings.lab = &skincolor::processLabTables();
    return settings;
}

// Points into `data`, which must neither be destroyed nor have its vectors resized while the row
// is in use. The colour and luma planes are the smoothing's output, and compositeToneRow() names
// the same two planes as the tone's input.
retouch_detail::CompositeSmoothRow compositeSmoothRow(RowData& data) {
    retouch_detail::CompositeSmoothRow row;
    row.source = data.source.data();
    for (int k = 0; k < 5; ++k)
        row.bands[k] = data.bands[k].data();
    for (int j = 0; j < 3; ++j)
        row.bandMasks[j] = data.masks[j].data();
    row.blendMask = data.blend.data(), row.skinMask = data.skin.data(), row.toneMask = data.tone.data();
    row.colour = data.colour.data(), row.luma = data.luma.data();
    return row;
}

// These settings also take part in the choice of the routine, which is looked up by form and
// settings together. They must be complete before the lookup, and the same ones should go to the
// call.
retouch_detail::CompositeToneSettings compositeToneSettings() {
    retouch_detail::CompositeToneSettings settings;
    settings.tone = true;
    settings.brightness = 10, settings.contrast = 10, settings.shadow = 20, settings.highlight = -10;
    settings.hueShift = 14, settings.saturation = -10, settings.lo16 = 20000, settings.hi16 = 45000;
    settings.falloff = dataPackCurve16(IPDataSlot::toneFalloff);
    settings.raising = dataPackCurve16(IPDataSlot::raising);
    settings.lowering = dataPackCurve16(IPDataSlot::lowering);
    return settings;
}

// `out` must already hold three values a pixel, 1536 for a row, since only its address is taken.
retouch_detail::CompositeToneRow compositeToneRow(RowData& data, std::vector<uint16_t>& out) {
    retouch_detail::CompositeToneRow row;
    row.source = data.source.data();
    row.destination = out.data();
    row.colour = data.colour.data(), row.luma = data.luma.data();
    row.blendMask = data.blend.data(), row.skinMask = data.skin.data(), row.toneMask = data.tone.data();
    return row;
}

void BM_CompositeSmooth(benchmark::State& state) {
    if (formMissing(state))
        return;
    RowData data;
    const retouch_detail::CompositeSmoothSettings settings = compositeSmoothSettings();
    const retouch_detail::CompositeSmoothRow row = compositeSmoothRow(data);
    const retouch_detail::CompositeSmoothRoutine routine =
        retouch_detail::compositeSmoothRoutine(formOf(state));
    timeRows(state, data.colour.data(), [&] { routine(row, settings, 0, kWidth); });
}

void BM_CompositeTone(benchmark::State& state) {
    if (formMissing(state))
        return;
    RowData data;
    // With no smoothing before it, the tone would read the zeros that RowData leaves. The planes
    // are filled from the bands instead, scaled to 0..1: 32768 gives about 0.5.
    for (size_t i = 0; i < data.colour.size(); ++i)
        data.colour[i] = static_cast<float>(data.bands[0][i]) * (1.0f / 65535.0f);
    // The luma stands in as the middle channel of the second band, one value for every three.
    for (size_t x = 0; x < data.luma.size(); ++x)
        data.luma[x] = static_cast<float>(data.bands[1][3 * x + 1]) * (1.0f / 65535.0f);
    std::vector<uint16_t> out(data.source.size());
    const retouch_detail::CompositeToneSettings settings = compositeToneSettings();
    const retouch_detail::CompositeToneRow row = compositeToneRow(data, out);
    const retouch_detail::CompositeToneRoutine routine =
        retouch_detail::compositeToneRoutine(formOf(state), settings);
    timeRows(state, out.data(), [&] { routine(row, settings, 0, kWidth); });
}

// The smoothing and the tone in one pass (vector forms only: 1 SSE4.1, 2 AVX2); compare with the sum of
// the two above.
void BM_CompositeOnePass(benchmark::State& state) {
    if (formMissing(state))
        return;
    RowData data;
    std::vector<uint16_t> out(data.source.size());
    const retouch_detail::CompositeSmoothSettings smoothing = compositeSmoothSettings();
    const retouch_detail::CompositeSmoothRow row = compositeSmoothRow(data);
    const retouch_detail::CompositeToneSettings toning = compositeToneSettings();
    const retouch_detail::CompositeToneRow line = compositeToneRow(data, out);
    const retouch_detail::CompositeRowRoutine routine =
        retouch_detail::compositeRowRoutine(formOf(state), toning);
    // Both row structs are built on the same `data`, so the two halves share the source, the masks
    // and the colour and luma planes.
    timeRows(state, out.data(), [&] { routine(row, smoothing, line, toning, 0, kWidth); });
}

void BM_RedYellowLab(benchmark::State& state) {
    if (formMissing(state))
        return;
    RowData data;
    // The Lab samples are interleaved, three a pixel, while a and b are separate planes of floats.
    std::vector<int16_t> lab(3 * static_cast<size_t>(kWidth));
    std::vector<float> a(static_cast<size_t>(kWidth)), b(static_cast<size_t>(kWidth));
    retouch_detail::RedYellowLabRow row;
    row.source = data.source.data();
    row.skinMask = data.skin.data();
    row.lab = lab.data(), row.a = a.data(), row.b = b.data();
    const retouch_detail::RedYellowLabRoutine routine = retouch_detail::redYellowLabRoutine(formOf(state));
    timeRows(state, lab.data(), [&] { routine(row, skincolor::processLabTables(), 0, kWidth); });
}

// The planes from a Lab row made before (as BM_RedYellowLab makes it), or from the source pixels.
void redYellowPlanes(benchmark::State& state, bool ofSource) {
    if (formMissing(state))
        return;
    RowData data;
    const auto n = static_cast<size_t>(kWidth);
    std::vector<int16_t> lab(3 * n);
    std::vector<float> a(n), b(n);
    for (size_t x = 0; x < n; ++x) {
        // The cast keeps the 16 bits, so a band value of 40000 is stored as -25536.
        for (size_t k = 0; k < 3; ++k)
            lab[3 * x + k] = static_cast<int16_t>(data.bands[0][3 * x + k]);
        // Gives a and b from -20 to 39.99 in steps of 0.01: a band value of 25000 leaves 1000, and
        // 1000 / 100 - 20 is -10.
        a[x] = static_cast<float>(data.bands[1][3 * x] % 6000) / 100.0f - 20.0f;
        b[x] = static_cast<float>(data.bands[1][3 * x + 1] % 6000) / 100.0f - 20.0f;
    }
    // One buffer holds all eight output planes of 512 values, in this order: red excess, yellow
    // excess, the four `around` planes, red mask, yellow mask.
    std::vector<uint16_t> out(8 * n);
    retouch_detail::RedYellowPlanesSettings settings;
    // The reference chroma fits the two axes: the square root of 17.7² + 17.7² is 25.03. Change
    // them together.
    settings.aRef = 17.7f, settings.bRef = 17.7f, settings.refChroma = 25.03f, settings.refLuma = 30000;
    retouch_detail::RedYellowPlanesRow row;
    row.source = data.source.data();
    row.skinMask = data.skin.data();
    if (!ofSource)
        row.lab = lab.data(), row.a = a.data(), row.b = b.data();
    settings.lab = &skincolor::processLabTables();
    row.redExcess = out.data(), row.yellowExcess = out.data() + n;
    for (size_t k = 0; k < 4; ++k)
        row.around[k] = out.data() + (2 + k) * n;
    row.redMask = out.data() + 6 * n, row.yellowMask = out.data() + 7 * n;
    const retouch_detail::RedYellowPlanesRoutine routine =
        retouch_detail::redYellowPlanesRoutine(formOf(state));
    timeRows(state, out.data(), [&] { routine(row, settings, 0, kWidth); });
}

void BM_RedYellowPlanes(benchmark::State& state) {
    redYellowPlanes(state, false);
}

void BM_RedYellowPlanesOfSource(benchmark::State& state) {
    redYellowPlanes(state, true);
}

// The correction from a Lab row made before, or from the source pixels.
void redYellowCorrect(benchmark::State& state, bool ofSource) {
    if (formMissing(state))
        return;
    RowData data;
    const auto n = static_cast<size_t>(kWidth);
    std::vector<int16_t> lab(3 * n);
    std::vector<uint16_t> around(4 * n), out(3 * n);
    for (size_t x = 0; x < n; ++x) {
        lab[3 * x] = static_cast<int16_t>(data.bands[0][3 * x]);
        // The second and third samples run from -2000 to 5999, so both signs occur: 25000 leaves
        // 1000, which becomes -1000.
        lab[3 * x + 1] = static_cast<int16_t>(static_cast<int>(data.bands[0][3 * x + 1] % 8000) - 2000);
        lab[3 * x + 2] = static_cast<int16_t>(static_cast<int>(data.bands[0][3 * x + 2] % 8000) - 2000);
        // The fourth plane is a constant 40000 and the other three are reduced to below it, so
        // none of them reaches the fourth.
        around[3 * n + x] = 40000;
        for (size_t k = 0; k < 3; ++k)
            around[k * n + x] = static_cast<uint16_t>(data.bands[1][3 * x + k] % 40000);
    }
    retouch_detail::RedYellowCorrectSettings settings;
    settings.lab = &skincolor::processLabTables();
    settings.brightening = dataPackCurve16(IPDataSlot::brightening);
    settings.dA = 0.7f, settings.dB = 0.7f, settings.refL = 55.0f, settings.refChroma = 25.0f;
    settings.hueStep = true;
    settings.amount = 52428, settings.red = 65535, settings.yellow = 65535;
    settings.redBright = 23690, settings.yellowBright = 6554;
    retouch_detail::RedYellowCorrectRow row;
    row.source = data.source.data();
    row.destination = out.data();
    row.skinMask = data.skin.data();
    // A null Lab row makes the routine derive the samples from the source; otherwise it reads
    // those made above.
    row.lab = ofSource ? nullptr : lab.data();
    for (size_t k = 0; k < 4; ++k)
        row.neighbourhood[k] = around.data() + k * n;
    // The two excess planes are the first and second 512 values of one band, which has room for
    // 1536. They are only input here.
    row.redExcess = data.bands[2].data(), row.yellowExcess = data.bands[2].data() + n;
    row.redMask = data.masks[0].data(), row.yellowMask = data.masks[1].data();
    // The lookup takes the settings as well as the form, so it comes after every field is set.
    const retouch_detail::RedYellowCorrectRoutine routine =
        retouch_detail::redYellowCorrectRoutine(formOf(state), settings);
    timeRows(state, out.data(), [&] { routine(row, settings, 0, kWidth); });
}

void BM_RedYellowCorrect(benchmark::State& state) {
    redYellowCorrect(state, false);
}

void BM_RedYellowCorrectOfSource(benchmark::State& state) {
    redYellowCorrect(state, true);
}

void BM_SkinMaskAxes(benchmark::State& state) {
    if (formMissing(state))
        return;
    const RowData data;
    std::vector<int32_t> axes(3 * static_cast<size_t>(kWidth));
    retouch_detail::LcdRow row;
    row.pixels = data.source.data();
    // One allocation is cut into three planes of 512 values, so the pointers are offset by whole
    // rows.
    row.L = axes.data(), row.C = axes.data() + kWidth, row.D = axes.data() + 2 * kWidth;
    const retouch_detail::LcdRowRoutine routine = retouch_detail::lcdRowRoutine(formOf(state));
    timeRows(state, axes.data(), [&] { routine(row, skincolor::processLabTables(), 0, kWidth); });
}

void BM_BandEnlargement(benchmark::State& state) {
    constexpr int64_t kFactor = 8;
    const RowData data; // its source row, reduced
    // 512 / 8 = 64 reduced pixels and 4 more, 68 in all. Their 204 samples are taken from the
    // start of the 1536-sample source row, so no reduced row is made.
    const int64_t reducedWidth = kWidth / kFactor + 4;
    const image_detail::ZoomAcross across = image_detail::ZoomAcross::make(
        image_detail::ZoomTaps::make(reducedWidth, kWidth, kFactor, 2 * kFactor), 3, reducedWidth);
    std::vector<uint16_t> out(3 * static_cast<size_t>(kWidth));
    // The range counts samples and not pixels, 0 to 1536 for three channels, unlike the other
    // routines' 0 to 512.
    timeRows(state, out.data(), [&] { across.row(data.source.data(), 0, 3 * kWidth, out.data()); });
}

// Each of 0, 1 and 2 becomes a run of its own, and the number is what formOf() reads back from the
// state.
BENCHMARK(BM_BandMasks)->DenseRange(0, 2);
BENCHMARK(BM_BandTurn)->DenseRange(0, 2);
BENCHMARK(BM_BandTurnAll)->DenseRange(0, 2);
BENCHMARK(BM_BandTurnInside)->DenseRange(0, 2);
BENCHMARK(BM_LabRow)->DenseRange(0, 2);
BENCHMARK(BM_CompositeSmooth)->DenseRange(0, 2);
BENCHMARK(BM_CompositeTone)->DenseRange(0, 2);
// Starts at 1 because the one-pass routine has no plain form to ask for.
BENCHMARK(BM_CompositeOnePass)->DenseRange(1, 2);
BENCHMARK(BM_RedYellowLab)->DenseRange(0, 2);
BENCHMARK(BM_RedYellowPlanes)->DenseRange(0, 2);
BENCHMARK(BM_RedYellowCorrect)->DenseRange(0, 2);
BENCHMARK(BM_RedYellowPlanesOfSource)->DenseRange(0, 2);
BENCHMARK(BM_RedYellowCorrectOfSource)->DenseRange(0, 2);
BENCHMARK(BM_SkinMaskAxes)->DenseRange(0, 2);
// Registered without an argument, so its function must not call formOf() or formMissing(), which
// read one.
BENCHMARK(BM_BandEnlargement);

} // namespace

BENCHMARK_MAIN();
