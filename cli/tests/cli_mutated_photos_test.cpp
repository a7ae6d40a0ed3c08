// LumidermaCL over mutants of small photos of eight formats (JPEG, PNG, JPEG-compressed TIFF, WebP, HEIF,
// DNG, BMP, PPM; bytes changed, runs overwritten, files cut, with fixed seeds): every run ends retouched or
// refused with the photo's code, none crashes or hangs, and none is retouched whose JPEG data libjpeg
// warns of as damaged (the mutant decoded here through libjpeg and libtiff is the witness).
#include <gtest/gtest.h>

#include <cstdarg>
#include <random>
#include <thread>

#include "cli_test_support.h"
#include "imagefile/tests/damaged_photo_files.h"
#include "imagefile/tests/raw_test_files.h"

namespace {

namespace fs = std::filesystem;
using cltest::RunResult;
using damaged::Bytes;

// ---- the witness: does libjpeg say the data is damaged? ----

thread_local bool tTiffWarned = false;
void tiffWarning(const char* module, const char* fmt, va_list ap) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, ap);
    if (module && std::string(module) == "JPEGLib" && iftest::damageText(text))
        tTiffWarned = true;
}

/// The same for a TIFF whose strips libtiff decodes through libjpeg.
bool tiffWarns(const std::string& path) {
    tTiffWarned = false;
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(tiffWarning);
    const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
    if (TIFF* t = TIFFOpen(path.c_str(), "r")) {
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        if (w && h && uint64_t(w) * h < (1u << 24)) {
            std::vector<uint32_t> raster(size_t(w) * h);
            TIFFReadRGBAImage(t, w, h, raster.data(), 0);
        }
        TIFFClose(t);
    }
    TIFFSetWarningHandler(warnings);
    TIFFSetErrorHandler(errors);
    return tTiffWarned;
}

// ---- the photos ----

struct Photo {
    std::string extension;
    Bytes bytes;
};

/// Eight small photos of one portrait (128 x 150, the DNG a 128 x 128 mosaic).
std::vector<Photo> makePhotos(const std::string& folder) {
    const std::string ppm = folder + "/portrait.ppm", jpg = folder + "/portrait.jpg",
                      png = folder + "/portrait.png";
    std::vector<Photo> photos;
    if (!iftest::runTool(
            {"djpeg", "-scale", "1/4", "-outfile", ppm, LUMIDERMA_TEST_DATA "/grace_hopper.jpg"}) ||
        !iftest::runTool({"cjpeg", "-quality", "90", "-outfile", jpg, ppm}))
        return photos;
    // The PPM's pixels for the formats written here.
    const Bytes p = damaged::readBytes(ppm);
    const uint32_t w = 128, h = 150;
    const size_t header = p.size() - size_t(w) * h * 3;
    iftest::PngSpec spec{w, h, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, {}, 0};
    std::vector<uint8_t> bgr(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
        spec.rows.emplace_back(p.begin() + long(header + size_t(y) * w * 3),
                               p.begin() + long(header + size_t(y + 1) * w * 3));
        // The BMP's rows run bottom to top in B,G,R order.
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                bgr[(size_t(h - 1 - y) * w + x) * 3 + size_t(c)] = spec.rows.back()[x * 3 + 2 - size_t(c)];
    }
    const std::string webp = folder + "/portrait.webp", heic = folder + "/portrait.heic",
                      tif = folder + "/portrait.tif", dng = folder + "/portrait.dng";
    std::vector<uint16_t> mosaic(128 * 128);
    for (size_t i = 0; i < mosaic.size(); ++i)
        mosaic[i] = uint16_t(500 + (i * 37 + i / 128 * 11) % 200 * 60);
    const float neutral[3] = {0.5f, 1.0f, 0.7f};
    iftest::DngPreview preview;
    preview.width = preview.height = 32;
    preview.rgb.assign(32 * 32 * 3, 120);
    if (!iftest::writePng(png, spec) || !iftest::runTool({"cwebp", "-quiet", "-q", "80", png, "-o", webp}) ||
        !iftest::runTool({"heif-enc", "-q", "60", png, "-o", heic}) ||
        !damaged::writeJpegInTiff(tif, damaged::readBytes(jpg), w, h) ||
        !iftest::writeMosaicDng(dng, 128, 128, mosaic, neutral, 16383, &preview))
        return photos;
    for (const char* e : {"jpg", "png", "tif", "webp", "heic", "dng", "ppm"})
        photos.push_back({e, damaged::readBytes(folder + "/portrait." + e)});
    photos.push_back({"bmp", iftest::makeBmp(int32_t(w), int32_t(h), 24, bgr)});
    return photos;
}

/// A mutant of the bytes: some changed, a run overwritten, or the file cut (a JPEG closed with an end
/// marker after the cut), as the seed says.
Bytes mutate(const Bytes& good, const std::string& extension, uint32_t seed) {
    std::mt19937 random(seed);
    auto at = [&](size_t end) { return std::uniform_int_distribution<size_t>(0, end - 1)(random); };
    Bytes b = good;
    switch (seed % 3) {
    case 0:
        for (int n = 1 + int(at(8)); n > 0; --n)
            b[at(b.size())] = uint8_t(random());
        break;
    case 1: {
        const size_t start = at(b.size()), length = std::min<size_t>(16 + at(48), b.size() - start);
        for (size_t i = start; i < start + length; ++i)
            b[i] = uint8_t(random());
        break;
    }
    default:
        b.resize(b.size() / 4 + at(b.size() * 3 / 4));
        if (extension == "jpg")
            b.insert(b.end(), {0xFF, 0xD9});
        break;
    }
    return b;
}

/// Runs the program on the photo with a watch: a run that has not ended after `seconds` is killed
/// (and reported so).
RunResult runWatched(const std::vector<std::string>& args, const std::string& cwd, const std::string& home,
                     double seconds, bool& hung) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = cltest::startProgram(args, cwd, home);
    hung = false;
    for (int status = 0; pid > 0 && waitpid(pid, &status, WNOHANG | WNOWAIT) == 0;) {
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) {
            hung = true;
            kill(pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cltest::finishProgram(pid, home, start);
}

struct MutatedPhotos : cltest::RunFolderTest {};

TEST_F(MutatedPhotos, EveryRunEndsRetouchedOrRefusedAndNoneWithDamagedJpegData) {
    const std::vector<Photo> photos = makePhotos(home.path.string());
    ASSERT_EQ(photos.size(), 8u);
    // Six mutants a format (two of each kind): the run's cost is mostly the retouches of the mutants that
    // pass, about 1.5 CPU-s each here and in the service.
    constexpr uint32_t kMutants = 6;
    double cpu = 0;
    int retouched = 0, refused = 0, warned = 0;
    for (size_t f = 0; f < photos.size(); ++f) {
        const Photo& photo = photos[f];
        for (uint32_t i = 0; i < kMutants; ++i) {
            const uint32_t seed = uint32_t(f * 1000 + i);
            const std::string name = "m" + std::to_string(seed) + "." + photo.extension;
            SCOPED_TRACE(name);
            const Bytes bytes = mutate(photo.bytes, photo.extension, seed);
            damaged::writeBytes(cwd + "/in/" + name, bytes);
            bool hung = false;
            const RunResult r = runWatched({"/f", "in/" + name, "/p", "all_on.lmpreset", "/o", "out/r.jpg"},
                                           cwd, home.path.string(), 120, hung);
            cpu += r.cpuSeconds;
            EXPECT_FALSE(hung) << "the run did not end";
            EXPECT_EQ(r.signal, 0) << r.log;
            // Retouched, refused as a photo that cannot be loaded, or one no JPEG holds.
            const bool ok = r.code == 0 || r.code == 4 ||
                            (r.code == 6 && r.log.find("more than a JPEG holds") != std::string::npos);
            EXPECT_TRUE(ok) << "exit " << r.code << ": " << r.log;
            const bool damagedData = photo.extension == "jpg"   ? iftest::jpegDamageWarnings(bytes) > 0
                                     : photo.extension == "tif" ? tiffWarns(cwd + "/in/" + name)
                                                                : false;
            warned += damagedData ? 1 : 0;
            if (r.code == 0) {
                EXPECT_FALSE(damagedData) << "retouched although libjpeg says its data is damaged";
            }
            (r.code == 0 ? retouched : refused) += 1;
            fs::remove(cwd + "/out/r.jpg");
            fs::remove(cwd + "/in/" + name);
        }
    }
    std::printf(
        "%d mutants retouched, %d refused (%d of them with JPEG data libjpeg warns of); %.1f CPU-s in "
        "the program\n",
        retouched, refused, warned, cpu);
    // The stage meets the damage it is about.
    EXPECT_GT(warned, 0);
}

} // namespace
