// Loading a camera RAW file of 8 megapixels (3504 x 2336) the way the editor and LumidermaCL load it
// (development through LibRaw with our demosaic, tone mapping, the capture values), beside LibRaw's own
// AHD development of the same file in the same run (dcraw_emu -q 3 -w -T, Debian package libraw-bin).
// The file is a Bayer DNG made on the first run from a bundled test photo: linearised, scaled into a
// 12-bit range under a camera-like balance (the brightest parts clip), mosaicked and given mild noise.
// Reports per run and as medians: wall and CPU seconds of both, our time as a ratio of theirs, the
// machine's load, and the share of each of our steps.
//   build/bin/raw_bench [runs] [work-folder]
// RAW_BENCH_WALK=1: the walk of lossless JPEG tiles and of one strip the development makes before LibRaw
// decodes them, beside the development, on the same mosaic.
// Our CPU seconds are this process's; the exiftool process the load talks to is not counted.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMeasures.h"
#include "bench/BenchPortrait.h"
#include "exiftool/ExifTool.h"
#include "image/model/CImageDataInfo.h"
#include "imagefile/AmazeDemosaic.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/RawDevelop.h"
#include "imagefile/ToneMap.h"
#include "imagefile/tests/raw_test_files.h"
#include "platform/process/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRawWidth = 3504, kRawHeight = 2336;

const float kNeutral[3] = {0.5f, 1.0f, 0.8f};

/// The colour tags of the bench DNG: its camera values are linear sRGB under the balance of kNeutral, so
/// its colour matrix is XYZ to linear sRGB, each row scaled by that channel's neutral.
iftest::DngColourTags benchColour() {
    const ImageFile::ColorMatrix toSrgb = ImageFile::ColorMatrix::make(3, 3, iftest::kSrgbToXyz).invert();
    iftest::DngColourTags colour;
    colour.colorMatrix1.resize(9);
    for (size_t i = 0; i < 9; ++i)
        colour.colorMatrix1[i] = float(toSrgb.m[i] * kNeutral[i / 3]);
    colour.neutral.assign(kNeutral, kNeutral + 3);
    return colour;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

/// The bench mosaic: the test portrait scaled to cover the frame (the middle rows kept), linear light,
/// camera values of a balance 0.5 : 1 : 0.8, white at 4000 of 4095 with noise of about 1 % at mid grey;
/// and a 1024 x 683 preview of the frame as cameras embed one.
bool makeBenchMosaic(const std::string& source, std::vector<uint16_t>& samples, iftest::DngPreview& preview) {
    ImageFile::IMAGE_FILE_DATA record;
    CImageDataInfo small;
    if (!loadBenchPhoto(source, small, record))
        return false;
    const int32_t width = int32_t(kRawWidth);
    const int32_t height =
        std::max<int32_t>(int32_t(kRawHeight), int32_t(int64_t(small.height()) * width / small.width()));
    CImageDataInfo big;
    if (!small.resizeTo(big, width, height, 6))
        return false;
    const int64_t top = (height - int32_t(kRawHeight)) / 2;
    const float* neutral = kNeutral;
    std::vector<float> linear(256);
    for (int i = 0; i < 256; ++i)
        linear[size_t(i)] = std::pow(float(i) / 255.0f, 2.2f);
    std::mt19937 random(26);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    samples.assign(size_t(kRawWidth) * kRawHeight, 0);
    for (uint32_t y = 0; y < kRawHeight; ++y) {
        const uint8_t* row = big.image().pixelAddress(0, top + int64_t(y)); // B, G, R
        for (uint32_t x = 0; x < kRawWidth; ++x) {
            const int c = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            const float level = 4000.0f * linear[row[x * 3 + size_t(2 - c)]] * neutral[c];
            const float v = level + noise(random) * std::sqrt(1.0f + 0.5f * level);
            samples[size_t(y) * kRawWidth + x] = uint16_t(std::clamp(std::lround(v), 0L, 4095L));
        }
    }
    preview.width = 1024;
    preview.height = 683;
    CImageDataInfo reduced;
    CImageDataInfo frame(int32_t(kRawWidth), int32_t(kRawHeight), 3, 1);
    if (!frame.hasImage() ||
        !big.copyRect(frame, 0, 0, 0, int32_t(top), int32_t(kRawWidth), int32_t(kRawHeight)) ||
        !frame.resizeTo(reduced, int32_t(preview.width), int32_t(preview.height), 6))
        return false;
    preview.rgb.resize(size_t(preview.width) * preview.height * 3);
    for (uint32_t y = 0; y < preview.height; ++y) {
        const uint8_t* row = reduced.image().pixelAddress(0, int64_t(y)); // B, G, R
        for (uint32_t x = 0; x < preview.width * 3; x += 3)
            for (uint32_t c = 0; c < 3; ++c)
                preview.rgb[size_t(y) * preview.width * 3 + x + c] = row[x + 2 - c];
    }
    return true;
}

/// The bench DNG of plain samples, with the preview unless asked for none.
bool makeBenchDng(const std::string& source, const std::string& target, bool withPreview) {
    std::vector<uint16_t> samples;
    iftest::DngPreview preview;
    return makeBenchMosaic(source, samples, preview) &&
           iftest::writeMosaicDng(target, kRawWidth, kRawHeight, samples, benchColour(), 4095,
                                  withPreview ? &preview : nullptr);
}

/// The walk of a lossless JPEG DNG's streams that the development makes before LibRaw decodes them, beside
/// the development itself: the bench mosaic in six two-component tiles of 1168 x 1168 (as converters write
/// them) and in one strip, each the median of `runs` runs.
int timeWalk(const std::string& source, const fs::path& work, int runs) {
    std::vector<uint16_t> samples;
    iftest::DngPreview preview;
    iftest::LosslessLayout tiles, strip;
    tiles.tileWidth = tiles.tileLength = 1168;
    strip.tileWidth = 0;
    strip.rowsPerStrip = kRawHeight;
    if (!makeBenchMosaic(source, samples, preview))
        return 1;
    for (const auto& [name, layout] : {std::pair{"tiles", tiles}, std::pair{"strip", strip}}) {
        const std::string path = (work / (std::string("raw_3504x2336_lossless_") + name + ".dng")).string();
        if (!iftest::writeLosslessDng(path, kRawWidth, kRawHeight, samples, benchColour(), 4095, layout))
            return 1;
        std::vector<double> walkWall, walkCpu, developWall, developCpu, unpack;
        for (int run = 0; run < runs; ++run) {
            double cpu0 = benchCpuSeconds();
            Clock::time_point t0 = Clock::now();
            if (ImageFile::CheckRawData(XString::fromUTF8(path)) != ImageFile::kSuccess)
                return 1;
            walkWall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            walkCpu.push_back(benchCpuSeconds() - cpu0);
            XImage image;
            ImageFile::RAW_INFO info;
            ImageFile::rawLoadSteps() = ImageFile::RawLoadSteps{};
            cpu0 = benchCpuSeconds();
            t0 = Clock::now();
            if (ImageFile::DevelopRawImage(XString::fromUTF8(path), image, info) != ImageFile::kSuccess)
                return 1;
            developWall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            developCpu.push_back(benchCpuSeconds() - cpu0);
            unpack.push_back(ImageFile::rawLoadSteps().unpack);
        }
        std::printf(
            "lossless JPEG %s, %.1f MB: walk %.3f s wall, %.3f CPU s; development %.3f s wall, %.2f CPU "
            "s, its unpack step (the walk and LibRaw's decoder) %.3f s wall (median of %d)\n",
            name, double(fs::file_size(path)) / 1e6, median(walkWall), median(walkCpu), median(developWall),
            median(developCpu), median(unpack), runs);
    }
    return 0;
}

struct Figures {
    double wall = 0, cpu = 0;
};

/// FNV-1a of an image's pixel rows: the same pixels give the same figure in every run and build.
uint64_t pixelHash(const XImageInfo& image) {
    uint64_t hash = 14695981039346656037ull;
    const size_t row = size_t(image.width()) * image.channelCount() * image.bytesPerChannel();
    for (int64_t y = 0; y < image.height(); ++y) {
        const uint8_t* p = image.pixelAddress(0, y);
        for (size_t i = 0; i < row; ++i)
            hash = (hash ^ p[i]) * 1099511628211ull;
    }
    return hash;
}
uint64_t gLoadedHash = 0;

/// Our load of the file as the editor and LumidermaCL do it.
Figures timeOurs(const std::string& path, ImageFile::RawLoadSteps& steps) {
    ImageFile::IMAGE_FILE_DATA record;
    XImage image;
    const double cpu0 = benchCpuSeconds();
    const Clock::time_point t0 = Clock::now();
    const int32_t code = ImageFile::LoadImageFile(record, image, XString::fromUTF8(path), 1);
    Figures f{std::chrono::duration<double>(Clock::now() - t0).count(), benchCpuSeconds() - cpu0};
    if (code != 0 || image.width() != int64_t(kRawWidth)) {
        std::fprintf(stderr, "our RAW load failed (%d)\n", int(code));
        std::exit(1);
    }
    steps = ImageFile::rawLoadSteps();
    gLoadedHash = pixelHash(image);
    return f;
}

/// dcraw_emu on the file: its wall time and its own CPU seconds; negative wall when it cannot run.
Figures timePeer(const std::string& path, const std::string& output) {
    childprocess::StartOptions options;
    options.arguments = {"dcraw_emu", "-q", "3", "-w", "-T", "-Z", output, path};
    options.searchPath = true;
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = childprocess::start(options);
    if (pid <= 0)
        return {-1, 0};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, 0};
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return {wall, double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6};
}

/// The demosaic alone on a mosaic of the bench's size (the test photo's values through the RGGB
/// pattern, LibRaw's four-sample layout): wall seconds on the calling thread alone and on the pool.
void timeDemosaic(const std::string& source) {
    ImageFile::IMAGE_FILE_DATA record;
    CImageDataInfo small, big;
    if (!loadBenchPhoto(source, small, record) ||
        !small.resizeTo(big, int32_t(kRawWidth), int32_t(kRawHeight), 6))
        return;
    std::vector<uint16_t> mosaic(size_t(kRawWidth) * kRawHeight * 4, 0);
    for (uint32_t y = 0; y < kRawHeight; ++y) {
        const uint8_t* row = big.image().pixelAddress(0, int64_t(y));
        for (uint32_t x = 0; x < kRawWidth; ++x) {
            const int c = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            mosaic[(size_t(y) * kRawWidth + x) * 4 + size_t(c)] = uint16_t(row[x * 3 + size_t(2 - c)] * 257);
        }
    }
    for (bool pool : {false, true}) {
        std::vector<uint16_t> work = mosaic;
        const double load = benchLoad1(), cpu0 = benchCpuSeconds();
        const Clock::time_point t0 = Clock::now();
        ImageFile::amazeDemosaic(reinterpret_cast<uint16_t(*)[4]>(work.data()), int(kRawWidth),
                                 int(kRawHeight), 0x94949494, 1.0f, 256, pool);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count(),
                     cpu = benchCpuSeconds() - cpu0;
        uint64_t hash = 14695981039346656037ull; // FNV-1a of the result: the same pixels whatever the run
        for (uint16_t v : work)
            hash = (hash ^ v) * 1099511628211ull;
        std::printf("demosaic alone, %s: %.3f s wall, %.2f CPU s (load %.2f), result %016llx\n",
                    pool ? "pool" : "one thread", wall, cpu, load, static_cast<unsigned long long>(hash));
    }
}

struct StepName {
    const char* name;
    double ImageFile::RawLoadSteps::*step;
};
constexpr StepName kSteps[] = {
    {"unpack", &ImageFile::RawLoadSteps::unpack},
    {"develop", &ImageFile::RawLoadSteps::develop},
    {"demosaic", &ImageFile::RawLoadSteps::demosaic},
    {"copy", &ImageFile::RawLoadSteps::copy},
    {"tags*", &ImageFile::RawLoadSteps::tags},
    {"preview*", &ImageFile::RawLoadSteps::preview},
    {"wait", &ImageFile::RawLoadSteps::wait},
    {"tone-map", &ImageFile::RawLoadSteps::toneMap},
    {"tone-curve", &ImageFile::RawLoadSteps::toneCurve},
};

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path work = argc > 2
                              ? fs::path(argv[2])
                              : fs::absolute(fs::path(argv[0])).parent_path().parent_path() / "raw-bench";
    std::error_code error;
    fs::create_directories(work / "temp", error);
    const std::u16string temp = XString::fromUTF8((work / "temp").string()).view().data();
    ImageFile::Init(nullptr, temp.c_str(), nullptr, true);

    // RAW_BENCH_NO_PREVIEW=1: a file without an embedded preview (the load then develops a half-size one).
    const bool withPreview = std::getenv("RAW_BENCH_NO_PREVIEW") == nullptr;
    const std::string dng =
        (work / (withPreview ? "raw_3504x2336.dng" : "raw_3504x2336_nopreview.dng")).string();
    if (!fs::exists(dng)) {
        std::printf("making %s\n", dng.c_str());
        if (!makeBenchDng(std::string(LUMIDERMA_TEST_DATA) + "/grace_hopper_large.jpg", dng, withPreview)) {
            std::fprintf(stderr, "cannot make the bench DNG\n");
            return 1;
        }
    }
    const std::string peerOut = (work / "dcraw_emu.tif").string();
    if (std::getenv("RAW_BENCH_WALK"))
        return timeWalk(std::string(LUMIDERMA_TEST_DATA) + "/grace_hopper_large.jpg", work, runs);
    if (std::getenv("RAW_BENCH_DEMOSAIC")) {
        timeDemosaic(std::string(LUMIDERMA_TEST_DATA) + "/grace_hopper_large.jpg");
        return 0;
    }

    // One untimed load of each: the exiftool process starts (given the time a loaded machine needs to start
    // Perl), the file is in the page cache.
    ImageFile::ExifToolOptions exiftool;
    exiftool.callerTimeoutMs = exiftool.answerTimeoutMs = exiftool.startTimeoutMs = 60000;
    ImageFile::SetExifToolOptions(exiftool);
    ImageFile::RawLoadSteps steps;
    timeOurs(dng, steps);
    const bool peer = timePeer(dng, peerOut).wall >= 0;
    if (!peer)
        std::printf("peer missing: dcraw_emu did not run (Debian package libraw-bin)\n");

    std::printf("%ux%u Bayer DNG %s, %u hardware threads; seconds wall / CPU, load = 1-minute load average "
                "at the start of the run\n",
                kRawWidth, kRawHeight, withPreview ? "with a 1024 x 683 preview" : "without a preview",
                std::max(1u, std::thread::hardware_concurrency()));
    std::printf("%-4s %5s %15s %15s %7s   %s\n", "run", "load", "ours", "dcraw_emu", "ratio",
                "our steps (seconds, share of our wall time; * beside the development)");
    std::vector<double> oursWall, oursCpu, peerWall, peerCpu, loads;
    std::vector<std::vector<double>> stepTimes(std::size(kSteps));
    for (int run = 1; run <= runs; ++run) {
        const double load = benchLoad1();
        const Figures o = timeOurs(dng, steps);
        const Figures p = peer ? timePeer(dng, peerOut) : Figures{-1, 0};
        loads.push_back(load);
        oursWall.push_back(o.wall);
        oursCpu.push_back(o.cpu);
        std::string cells;
        for (size_t i = 0; i < std::size(kSteps); ++i) {
            const double s = steps.*kSteps[i].step;
            stepTimes[i].push_back(s);
            char cell[64];
            std::snprintf(cell, sizeof cell, "%s %.3f %2.0f%%  ", kSteps[i].name, s, 100 * s / o.wall);
            cells += cell;
        }
        char peerCell[32] = "        missing", ratio[16] = "-";
        if (p.wall >= 0) {
            peerWall.push_back(p.wall);
            peerCpu.push_back(p.cpu);
            std::snprintf(peerCell, sizeof peerCell, "%6.3f / %6.3f", p.wall, p.cpu);
            std::snprintf(ratio, sizeof ratio, "%.2f", o.wall / p.wall);
        }
        std::printf("%-4d %5.2f %6.3f / %6.3f %15s %7s   %s\n", run, load, o.wall, o.cpu, peerCell, ratio,
                    cells.c_str());
    }
    const double ow = median(oursWall), oc = median(oursCpu);
    std::printf("median of %d runs (load %.2f .. %.2f): ours %.3f s wall, %.2f CPU s", runs,
                *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()),
                ow, oc);
    if (!peerWall.empty()) {
        const double pw = median(peerWall), pc = median(peerCpu);
        std::printf("; dcraw_emu %.3f s wall, %.2f CPU s; ours / dcraw_emu: %.2f wall, %.2f CPU\n", pw, pc,
                    ow / pw, oc / pc);
    } else {
        std::printf("; dcraw_emu missing\n");
    }
    std::printf("loaded pixels %016llx\n", static_cast<unsigned long long>(gLoadedHash));
    std::printf("median steps:");
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        const double s = median(stepTimes[i]);
        std::printf(" %s %.3f (%.0f%%)", kSteps[i].name, s, 100 * s / ow);
    }
    std::printf("\n");
    return 0;
}
