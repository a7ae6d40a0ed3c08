// The retouch quality report: retouches each photo with LumidermaCL under a set of presets and prints,
// per photo, the figures of bench/quality/PortraitQuality.h for each preset and for a quality-95 JPEG
// re-encode of the input (the floor). It saves 100 % face crops (input | default | all on) as PNG.
//
//   lumiderma_quality [--out folder] [--treatments] [--default preset] [photo ...]
//
// Without photos it takes the test photos of testdata/README.md. --treatments adds one preset per
// treatment (smoothing alone, red/yellow alone, eye bags alone, tone section on at 0). --default measures
// another preset in place of the bundled default (to try its values before they are bundled).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/quality/PortraitQuality.h"
#include "foundation/system/XFileUtils.h"
#include "image/colour/XColorSpace.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/ImageLoading.h"

// Each photo takes one path through main: loadPhoto brings it to 8-bit BGR sRGB, the region finder
// marks skin, features, hair and background, and runProgram starts LumidermaCL as a child process
// per preset. The child's TIFF comes back through loadPhoto, so input and result share one pixel
// layout and can be measured point by point. The results list stays in step with the preset list,
// with an empty image standing for a failed run. Later steps rely on that order when they pick
// images for the face crops.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kTestPhotos[] = {
    "astronaut.png",      "grace_hopper.jpg",      "astronaut_dim.jpg", "grace_hopper_large.jpg",
    "astronaut_warm.jpg", "grace_hopper_cool.jpg", "tulips.jpg",        "blossoms.jpg"};

// The name is the label in the printed table; the path is the preset file handed to LumidermaCL.
struct Preset {
    std::string name, path;
};

// A file that cannot be opened gives an empty string, not an error.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The preset text with the element's value replaced.
std::string withValue(std::string text, const std::string& element, const std::string& value) {
    // Plain text search, not XML parsing: only the first element spelled exactly like this,
    // without attributes, is found. With element "a" and value "0", "<a>5</a>" has its value at
    // offset 3 and its closing tag at 4, so one character is replaced and "<a>0</a>" results.
    const std::string open = "<" + element + ">", close = "</" + element + ">";
    const size_t at = text.find(open);
    // A preset without the element comes back unchanged; the element is not added.
    if (at == std::string::npos)
        return text;
    const size_t end = text.find(close, at);
    text.replace(at + open.size(), end - at - open.size(), value);
    return text;
}

// Runs the program to its end and returns its exit code, or -1 when it could not be started, could
// not be waited for or was ended by a signal. The program must be a full path, because posix_spawn
// does not search PATH.
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& log) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers refer into the strings of argv, so argv must not change or go out of scope
    // before the spawn.
    std::vector<char*> av;
    for (std::string& a : argv)
        av.push_back(a.data());
    av.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they were added: standard output must be the
    // log before standard error is duplicated from it. O_TRUNC starts the log afresh on every run.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The inference service of this run: under the default name the program could reach a service
    // that another build on this machine started, and measure that build's predictions.
    std::vector<std::string> env = {"LUMIDERMA_SERVICE_ID=lumiderma-quality-" + std::to_string(::getpid())};
    // An inherited LUMIDERMA_SERVICE_ID is left out so that the child sees just the one set above;
    // 21 is the length of the name with its equals sign.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LUMIDERMA_SERVICE_ID=", 21) != 0)
            env.push_back(*e);
    std::vector<char*> ev;
    for (std::string& e : env)
        ev.push_back(e.data());
    ev.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is only meaningful after a successful spawn, and status only after
    // waitpid has returned that pid.
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

/// The photo as 8-bit blue, green, red sRGB; empty with a message on failure.
XImage loadPhoto(const std::string& path, XColorSpace* space, std::string& message) {
    ImageFile::IMAGE_FILE_DATA record;
    XImage image;
    const int32_t code = ImageFile::LoadImageFile(record, image, XString::fromUTF8(path), 1);
    if (code != 0 || image.isEmpty()) {
        message = "cannot read " + path + " (code " + std::to_string(code) + ")";
        return {};
    }
    // A photo that carries no colour space is taken as built-in space 0, the same one the output
    // is converted to.
    const XColorSpace source = record.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : record.colorSpace;
    if (space)
        *space = source;
    XImage out({image.width(), image.height()}, XPixelFormats::BGR8);
    if (out.isEmpty() || !convertImage(image, source, out, XColorSpace::builtIn(0))) {
        message = "cannot convert " + path + " to 8-bit sRGB";
        return {};
    }
    return out;
}

// Without a face only the background figure is printed and the other columns get dashes, so both
// forms must keep the ten columns of the table header in main.
void printFigures(const char* name, const quality::QualityFigures& f, bool face) {
    if (face)
        std::printf("| %-16s | %5.2f | %5.2f | %5.2f | %5.2f | %5.1f | %5.1f | %5.1f | %5.2f | %5.2f |\n",
                    name, f.fineRatio, f.mediumRatio, f.coarseRatio, f.blotch, f.psnrFeatures,
                    f.psnrBackground, f.psnrHair, f.deltaEMean, f.deltaEP95);
    else
        std::printf("| %-16s |     - |     - |     - |     - |     - | %5.1f |     - |     - |     - |\n",
                    name, f.psnrBackground);
}

/// The face box of the largest face grown by a sixth on every side, clipped to the photo.
__XRectI cropRect(const quality::PortraitRegions& regions) {
    __XRectI best;
    // The strict comparison keeps the first of several faces of equal area.
    for (const __XRectI& f : regions.faces)
        if (f.width * f.height > best.width * best.height)
            best = f;
    // For a face 300 pixels wide gx is 50: the box starts 50 further left and is 400 wide. At the
    // photo's edge the intersection cuts it, so the crop can be lopsided but never reads outside
    // the image.
    const int64_t gx = best.width / 6, gy = best.height / 6;
    return __XRectI{best.x - gx, best.y - gy, best.width + 2 * gx, best.height + 2 * gy}.intersection(
        {0, 0, regions.width, regions.height});
}

/// The input photo dimmed, with the skin tinted green, the features red, the hair blue and the
/// background left bright: where each figure is measured.
XImage regionsPicture(const XImageInfo& photo, const quality::PortraitRegions& regions) {
    XImage out({regions.width, regions.height}, XPixelFormats::BGR8);
    if (out.isEmpty())
        return out;
    for (int64_t y = 0; y < regions.height; ++y) {
        const uint8_t* p = photo.pixelAddress(0, y);
        uint8_t* q = out.pixelAddress(0, y);
        for (int64_t x = 0; x < regions.width; ++x) {
            const size_t i = static_cast<size_t>(y * regions.width + x);
            // The tint is the channel index in BGR order: 1 green, 2 red, 0 blue, and -1 for none.
            // Where masks overlap, skin wins over features and features over hair.
            const int tint = regions.skin[i] ? 1 : regions.features[i] ? 2 : regions.hair[i] ? 0 : -1;
            for (int c = 0; c < 3; ++c) {
                const int v = p[3 * x + c];
                // The background test comes first and overrides any tint. For v = 200 a background
                // pixel stays 200, an unmarked one becomes 66, and a skin pixel gets 228 in green
                // and 66 in the others. The tinted channel peaks at 128 + 127 = 255, so it still
                // fits a byte.
                q[3 * x + c] = static_cast<uint8_t>(regions.background[i] ? v
                                                    : tint < 0            ? v / 3
                                                               : (c == tint ? 128 + v / 2 : v / 3));
            }
        }
    }
    return out;
}

// Places the same rectangle of every image side by side. The list must not be empty, and each
// image must be 8-bit BGR and contain the whole rectangle; main ensures this by rejecting results
// whose size differs from the input.
bool saveCrops(const std::vector<const XImageInfo*>& images, const __XRectI& r, const std::string& path) {
    // Gaps of 8 pixels lie between the crops but not after the last: three crops of 400 make 1200
    // + 16 = 1216 pixels.
    XImage sheet({r.width * static_cast<int64_t>(images.size()) + 8 * static_cast<int64_t>(images.size() - 1),
                  r.height},
                 XPixelFormats::BGR8);
    if (sheet.isEmpty())
        return false;
    for (int64_t y = 0; y < r.height; ++y) {
        uint8_t* row = sheet.pixelAddress(0, y);
        // The row is first filled with white, which remains visible as the gaps once the crops are
        // copied over it.
        std::memset(row, 255, static_cast<size_t>(sheet.width() * 3));
        for (size_t i = 0; i < images.size(); ++i)
            std::memcpy(row + 3 * (static_cast<int64_t>(i) * (r.width + 8)),
                        images[i]->pixelAddress(r.x, r.y + y), static_cast<size_t>(3 * r.width));
    }
    return quality::writePng(sheet, path);
}

} // namespace

int main(int argc, char** argv) {
    const std::string bin = getProgramFolder().utf8();
    const std::string program = bin + "/LumidermaCL";
    const std::string source = LUMIDERMA_SOURCE_FOLDER;
    std::string out = "quality-report";
    bool treatments = false;
    std::string defaultPreset = source + "/presets/default.lmpreset";
    std::vector<std::string> photos;
    // An option that needs a value but comes last fails its i + 1 test and falls through to the
    // usage message, as an unknown option does.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            out = argv[++i];
        else if (std::strcmp(argv[i], "--treatments") == 0)
            treatments = true;
        else if (std::strcmp(argv[i], "--default") == 0 && i + 1 < argc)
            defaultPreset = fs::absolute(argv[++i]).string();
        else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: %s [--out folder] [--treatments] [--default preset] [photo ...]\n",
                         argv[0]);
            return 2;
        } else
            photos.push_back(argv[i]);
    }
    if (photos.empty())
        for (const char* name : kTestPhotos)
            photos.push_back(source + "/testdata/" + name);
    std::error_code ec;
    fs::create_directories(out + "/work", ec);
    if (ec) {
        std::fprintf(stderr, "cannot make the folder %s\n", out.c_str());
        return 1;
    }
    out = fs::absolute(out).string();

    // Presets: the bundled default and every treatment at its strongest, then one treatment at a time.
    std::vector<Preset> presets = {{"default", defaultPreset},
                                   {"all on", source + "/testdata/all_on.lmpreset"}};
    if (treatments) {
        const std::string text = readText(defaultPreset);
        // The common base of the single-treatment presets: three amounts at 0, everything else as
        // in the default preset.
        const std::string none =
            withValue(withValue(withValue(text, "smooth_amount", "0"), "amountRY", "0"), "eyebags", "0");
        const std::vector<std::pair<std::string, std::string>> singles = {
            {"smoothing", withValue(none, "smooth_amount", "60")},
            {"red/yellow", withValue(withValue(none, "amountRY", "40"), "red_bright", "0")},
            {"eye bags", withValue(none, "eyebags", "30")},
            {"tone at 0", none},
        };
        for (size_t i = 0; i < singles.size(); ++i) {
            const std::string path = out + "/work/single" + std::to_string(i) + ".lmpreset";
            // The temporary stream closes at the end of this statement, so the file is complete
            // before LumidermaCL reads it.
            std::ofstream(path) << singles[i].second;
            presets.push_back({singles[i].first, path});
        }
    }

    int failures = 0;
    for (const std::string& photo : photos) {
        std::string message;
        XColorSpace space;
        const XImage input = loadPhoto(photo, &space, message);
        if (input.isEmpty()) {
            std::fprintf(stderr, "%s\n", message.c_str());
            ++failures;
            continue;
        }
        const std::string stem = fs::path(photo).stem().string();
        quality::PortraitRegions regions;
        const bool face = quality::findPortraitRegions(input, XColorSpace::builtIn(0), regions, message);
        // The regions are rebuilt from scratch, so nothing a failed search left behind is used;
        // the masks need one entry per pixel because they are indexed by y * width + x.
        if (!face) {
            // Without a person everything is background.
            regions = quality::PortraitRegions{};
            regions.width = input.width(), regions.height = input.height();
            const size_t n = static_cast<size_t>(input.width() * input.height());
            regions.skin.assign(n, 0), regions.features.assign(n, 0), regions.hair.assign(n, 0);
            regions.background.assign(n, 1);
        }
        std::printf("\n### %s (%lld x %lld, %s)\n\n", stem.c_str(), static_cast<long long>(input.width()),
                    static_cast<long long>(input.height()),
                    face ? ("face " + std::to_string(regions.largestFace()) + " px").c_str() : "no face");
        std::printf("| preset           |  fine | medium| coarse| blotch| feat dB| bg dB| hair dB| dE mean| "
                    "dE p95|\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
        const XImage floor = quality::jpegRoundTrip(input);
        printFigures("JPEG q95 (floor)", quality::measureQuality(input, floor, regions), face);
        std::vector<XImage> results;
        for (const Preset& preset : presets) {
            // Every pass adds exactly one entry to results, so its size is the index of the
            // current preset and gives each preset its own file.
            const std::string target = out + "/work/" + stem + "_" + std::to_string(results.size()) + ".tif";
            const int rc = runProgram(
                program,
                {"/f", photo, "/p", preset.path, "/o", target, "/of", "tiff", "/asc", "/aps", "/ltb", "/eff"},
                out + "/work/run.log");
            XImage result = rc == 0 ? loadPhoto(target, nullptr, message) : XImage();
            // A result of another size counts as a failure too, since it cannot be compared pixel
            // by pixel; the line then shows exit code 0.
            if (result.isEmpty() || result.width() != input.width() || result.height() != input.height()) {
                std::printf("| %-16s | LumidermaCL failed (exit %d, log %s/work/run.log) |\n",
                            preset.name.c_str(), rc, out.c_str());
                ++failures;
                // The empty image keeps the indices aligned: 0 is the default, 1 is all on, and
                // the single treatments start at 2.
                results.emplace_back();
                continue;
            }
            printFigures(preset.name.c_str(), quality::measureQuality(input, result, regions), face);
            results.push_back(result);
        }
        if (face && results.size() >= 2 && !results[0].isEmpty() && !results[1].isEmpty()) {
            const XImage picture = regionsPicture(input, regions);
            if (!picture.isEmpty() && quality::writePng(picture, out + "/" + stem + "_regions.png"))
                std::printf(
                    "\nregions (skin green, features red, hair blue, background bright): %s/%s_regions.png",
                    out.c_str(), stem.c_str());
            const std::string crops = out + "/" + stem + "_face.png";
            if (saveCrops({&input, &results[0], &results[1]}, cropRect(regions), crops))
                std::printf("\nface crops (input | default | all on): %s\n", crops.c_str());
            if (treatments) {
                // The pointers into results stay valid because the preset loop is over and the
                // vector no longer grows.
                std::vector<const XImageInfo*> row = {&input};
                // Failed treatments are skipped, so the row can hold fewer crops than there are
                // treatments.
                for (size_t i = 2; i < results.size(); ++i)
                    if (!results[i].isEmpty())
                        row.push_back(&results[i]);
                const std::string each = out + "/" + stem + "_treatments.png";
                if (saveCrops(row, cropRect(regions), each))
                    std::printf("face crops (input | one treatment at a time): %s\n", each.c_str());
            }
        }
        std::fflush(stdout);
    }
    // Unreadable photos and failed preset runs give exit code 1; a picture that could not be saved
    // does not count.
    return failures == 0 ? 0 : 1;
}
