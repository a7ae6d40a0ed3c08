#pragma once
// What the plug-ins' tests share: a private installation (program folder with the editor's stand-in
// under the editor's name, language files, the user's data folder with the program record), a host
// stand-in with the filter loaded, documents made from the test portrait, and the editor stand-in's
// report.

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HostHandles.h"
#include "HostStandIn.h"
#include "foundation/ipc/XIPCMutex.h"
#include "image/colour/XColorSpace.h"
#include "image/testing/ReadPng.h"
#include "psexchange/PSSession.h"

namespace pstest {

namespace fs = std::filesystem;

inline const std::string kFilterFile = LUMIDERMA_PROGRAM_FOLDER "/Lumiderma.8bf";
inline const std::string kHelperFile = LUMIDERMA_PROGRAM_FOLDER "/LumidermaHelper.8bi";
inline const std::string kStandIn = LUMIDERMA_PROGRAM_FOLDER "/lumiderma_session_standin";
inline const std::string kPortrait = LUMIDERMA_TEST_DATA "/astronaut.png";
inline const std::string kAllOnPreset = LUMIDERMA_TEST_DATA "/all_on.lmpreset";

/// The shared-memory blocks of this process's sessions still in existence (none after every run).
inline std::vector<std::string> leftoverBlocks() {
    std::vector<std::string> names;
    char id[16];
    std::snprintf(id, sizeof id, "%.8x", unsigned(::getpid()));
    const std::string mark = std::string("Lumiderma_") + id + "_";
    if (DIR* dir = ::opendir("/dev/shm")) {
        while (dirent* e = ::readdir(dir))
            if (std::string(e->d_name).find(mark) != std::string::npos)
                names.push_back(e->d_name);
        ::closedir(dir);
    }
    return names;
}

/// A runtime folder of this test process's own, made on first use and removed when the process ends:
/// the editor programs its tests start keep their single instance, pipes and the inference service's
/// socket there, so that a test program run beside this one (the same test again, another build) never
/// takes this one's editor for its own. The tests of one process share it, one after another.
inline void useOwnRuntimeFolder() {
    static const struct Folder {
        fs::path path;
        Folder() {
            std::string pattern = (fs::temp_directory_path() / "lmplugin-run-XXXXXX").string();
            if (::mkdtemp(pattern.data())) {
                path = pattern;
                ::setenv("LUMIDERMA_RUNTIME_DIR", pattern.c_str(), 1);
            }
        }
        ~Folder() {
            std::error_code ec;
            if (!path.empty())
                fs::remove_all(path, ec);
        }
    } folder;
}

/// A private installation and a host with the filter loaded.
class PluginFixture : public ::testing::Test {
public:
    fs::path root;
    std::string programFolder, dataHome, dataFolder, reportFile;
    std::unique_ptr<pshost::HostStandIn> host;
    /// The X display the tests were started with (empty: none). The plug-ins see none: their message
    /// boxes would wait for a user; the display stage gives it back where it shows them.
    std::string display;

    void SetUp() override {
        const char* shown = std::getenv("DISPLAY");
        display = shown ? shown : "";
        ::unsetenv("DISPLAY");
        std::string pattern = (fs::temp_directory_path() / "lmplugin-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        programFolder = (root / "program").string();
        dataHome = (root / "data").string();
        dataFolder = dataHome + "/Lumiderma";
        reportFile = (root / "report.txt").string();
        fs::create_directories(programFolder + "/dict/shared");
        fs::create_directories(dataFolder);
        fs::create_symlink(kStandIn, programFolder + "/Lumiderma");
        // The program's language files: the English fallbacks, as the build puts them beside the program.
        fs::copy_file(LUMIDERMA_SOURCE_FOLDER "/controls/dict/shared/en.txt",
                      programFolder + "/dict/shared/en.txt");
        fs::copy_file(LUMIDERMA_SOURCE_FOLDER "/controls/dict/en.txt", programFolder + "/dict/en.txt");
        writeAppInfo(programFolder);
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        useOwnRuntimeFolder();
        ::setenv("LUMIDERMA_STANDIN_REPORT", reportFile.c_str(), 1);
        ::setenv("LUMIDERMA_STANDIN_RETOUCH", "invert", 1);
        host = std::make_unique<pshost::HostStandIn>();
        std::string error;
        ASSERT_TRUE(host->loadFilter(kFilterFile, error)) << error;
    }

    void TearDown() override {
        host.reset();
        // Every test's host is this one process. A helper a test started stays loaded with its presence
        // mutex held for as long as the process runs (the plug-ins are never unloaded, as a host keeps
        // them until it ends), and the presence is named by the process's id: a later test's editor
        // would take it for the helper of its own host and write back the options its user set, where
        // without a helper the run's options stand as recorded. The test's host ends here, and its
        // helper's presence with it, as it does when a host process ends.
        std::error_code removal;
        fs::remove(XIPCMutex::lockFilePath(NS_PSFILTER::helperMutexName(uint32_t(::getpid()))), removal);
        for (const char* name :
             {"LUMIDERMA_STANDIN_REPORT", "LUMIDERMA_STANDIN_ANSWER", "LUMIDERMA_STANDIN_OPTIONS",
              "LUMIDERMA_STANDIN_PRESET", "LUMIDERMA_STANDIN_RETOUCH"})
            ::unsetenv(name);
        if (!display.empty())
            ::setenv("DISPLAY", display.c_str(), 1);
        EXPECT_TRUE(leftoverBlocks().empty());
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void writeAppInfo(const std::string& folder) const {
        std::ofstream(dataFolder + "/appinfo.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<appinfo>\n    <path>" << folder
            << "</path>\n    <version>5.8</version>\n</appinfo>\n";
    }

    /// The editor stand-in's report lines, oldest first.
    std::vector<std::string> reports() const {
        std::vector<std::string> lines;
        std::ifstream in(reportFile);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string lastReport() const {
        const std::vector<std::string> lines = reports();
        return lines.empty() ? std::string() : lines.back();
    }
};

/// A document of `width` x `height` with one layer of constant planes (RGB or grey, 8 or 16 bits).
inline pshost::Document flatDocument(int width, int height, bool grey, int depth,
                                     const std::vector<uint16_t>& planes, bool alpha = false) {
    pshost::Document d;
    d.name = u"portrait.psd";
    d.width = width;
    d.height = height;
    d.grey = grey;
    d.depth = int16_t(depth);
    d.layers.push_back(d.makeLayer("Background", planes, alpha));
    return d;
}

/// The test portrait as an RGB document of 8 or 16 bits (16-bit samples on the host's scale).
inline pshost::Document portraitDocument(int depth) {
    const XImage rgb = image_testing::readPNG(kPortrait);
    pshost::Document d = flatDocument(int(rgb.width()), int(rgb.height()), false, depth, {0, 0, 0});
    pshost::Layer& layer = d.layers[0];
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint8_t v = rgb.pixelAddress(x, y)[c];
                const size_t at = (size_t(y) * d.width + x) * 3 + c;
                if (depth == 8) {
                    layer.pixels[at] = v;
                } else {
                    const uint16_t w = uint16_t((v * 32768 + 127) / 255);
                    layer.pixels[2 * at] = uint8_t(w);
                    layer.pixels[2 * at + 1] = uint8_t(w >> 8);
                }
            }
    return d;
}

/// A feathered elliptic selection inside the rectangle (coverage 255 in its inner half).
inline void selectEllipse(pshost::Document& d, int left, int top, int right, int bottom) {
    d.selection.assign(size_t(d.width) * d.height, 0);
    const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double coverage = r <= 0.5 ? 1.0 : r >= 1.0 ? 0.0 : (1.0 - r) / 0.5;
            d.selection[size_t(y) * d.width + x] = uint8_t(std::lround(coverage * 255));
        }
    d.selectionBounds = {top, left, bottom, right};
}

} // namespace pstest
