// LumidermaCL with photos that lie about themselves, an output format it does not write, and the INT
// and TERM signals: each case's exit code and message, within bounds of time and memory measured on the
// child; a signal ends the run and leaves the existing output whole. The damaged photos are made here
// from good ones written by the system's tools and libpng.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "cli/LrCmdLine.h"
#include "cli_test_support.h"
#include "exiftool/ExifTool.h"
#include "foundation/system/XFileUtils.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/tests/external_tools.h"
#include "imagefile/tests/imagefile_test_util.h"

namespace {

namespace fs = std::filesystem;
using cltest::contentsOf;
using cltest::RunResult;
using cltest::RunSetup;
using cltest::ScratchFolder;

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// A HEIF of the portrait whose `ispe` box claims 4096 x 4096 pixels over the coded 512 x 512.
bool writeLyingHeif(const std::string& path) {
    if (!iftest::runTool({"heif-enc", "-q", "50", cltest::kPortrait, "-o", path}))
        return false;
    std::vector<uint8_t> b = readBytes(path);
    const char tag[] = "ispe";
    bool found = false;
    for (auto at = std::search(b.begin(), b.end(), tag, tag + 4); at != b.end();
         at = std::search(at + 4, b.end(), tag, tag + 4), found = true) {
        const size_t box = static_cast<size_t>(at - b.begin()) + 8; // past the version and flags
        for (size_t field : {box, box + 4})
            for (int i = 0; i < 4; ++i)
                b[field + i] = static_cast<uint8_t>(4096u >> (24 - 8 * i));
    }
    writeBytes(path, b);
    return found;
}

/// The portrait as a progressive JPEG with only its first two scans, closed as a whole file is.
bool writeCutProgressiveJpeg(const std::string& path) {
    if (!iftest::runTool(
            {"jpegtran", "-progressive", "-outfile", path, LUMIDERMA_TEST_DATA "/grace_hopper.jpg"}))
        return false;
    std::vector<uint8_t> b = readBytes(path);
    int scans = 0;
    for (size_t i = 2; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xDA && ++scans == 3) {
            b.resize(i);
            b.insert(b.end(), {0xFF, 0xD9});
            writeBytes(path, b);
            return true;
        }
    return false;
}

/// A palette PNG whose pixels use 16 indices of a palette of 4 colours.
bool writeIndexBeyondPalette(const std::string& path) {
    iftest::PngSpec s{64,  64, PNG_COLOR_TYPE_PALETTE,
                      8,   {}, {{0, 0, 0}, {90, 60, 40}, {200, 150, 120}, {255, 255, 255}},
                      {},  {}, 0,
                      true};
    for (uint32_t y = 0; y < s.height; ++y) {
        std::vector<uint8_t> row(s.width);
        for (uint32_t x = 0; x < s.width; ++x)
            row[x] = static_cast<uint8_t>((x + y) % 16);
        s.rows.push_back(row);
    }
    return iftest::writePng(path, s);
}

struct HostilePhotos : cltest::RunFolderTest {};

// Each photo is refused with the photo's exit code and a reason; an existing output is untouched.
TEST_F(HostilePhotos, EachCaseHasItsCodeMessageAndBounds) {
    ASSERT_TRUE(writeLyingHeif(cwd + "/in/ispe.heic"));
    ASSERT_TRUE(writeCutProgressiveJpeg(cwd + "/in/cut_progressive.jpg"));
    ASSERT_TRUE(writeIndexBeyondPalette(cwd + "/in/palette.png"));
    const std::string old = "an existing output";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"HEIF whose ispe box claims more than is coded", {"/f", "in/ispe.heic"}, 4, "cannot load the photo"},
        {"progressive JPEG with two scans of ten",
         {"/f", "in/cut_progressive.jpg"},
         4,
         "damaged or cut short"},
        {"PNG index beyond its palette", {"/f", "in/palette.png"}, 4, "damaged or cut short"},
        {"/of png",
         {"/f", "in/astronaut.png", "/of", "png"},
         2,
         "the output format \"png\" is not tiff or jpeg"},
        {"/of TIFF", {"/f", "in/astronaut.png", "/of", "TIFF"}, 2, "is not tiff or jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(cwd + "/out/a.jpg") << old;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"/p", "all_on.lmpreset", "/o", "out/a.jpg"});
        const RunResult r = run(args);
        std::printf("%-48s exit %d  %.2f s wall  %.2f s CPU  %ld MB\n", c.name, r.code, r.seconds,
                    r.cpuSeconds, r.peakKb / 1024);
        EXPECT_EQ(r.code, c.code) << r.log;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        std::ifstream in(cwd + "/out/a.jpg");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), old);
        // Generous against the 2 s and 300 MB a refusal takes on an idle machine.
        EXPECT_LT(r.cpuSeconds, 10.0);
        EXPECT_LT(r.seconds, 20.0);
        EXPECT_LT(r.peakKb, 300 * 1024);
    }
}

// Names that are no UTF-8 are the files they name, end to end: the photo is found, the output is written
// under the bytes given and reported so, and the file whose name a replacement character would make is
// left alone.
TEST_F(HostilePhotos, NamesThatAreNoUtf8AreKeptAsTheirBytes) {
    const std::string photo = "in/caf\xE9 \xFF.png", output = "out/r\xE9sultat \x80.jpg",
                      replaced = "out/r\xEF\xBF\xBDsultat \xEF\xBF\xBD.jpg";
    fs::copy_file(cltest::kPortrait, cwd + "/" + photo);
    std::ofstream(cwd + "/" + replaced) << "another file";
    const RunResult r = run({"/f", photo, "/p", "all_on.lmpreset", "/o", output});
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_NE(r.log.find("Saved " + cwd + "/" + output), std::string::npos) << r.log;
    EXPECT_GT(fs::file_size(cwd + "/" + output), 10000u);
    std::ifstream in(cwd + "/" + replaced);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "another file");
    // A missing photo of such a name is reported under its own bytes.
    const RunResult missing = run({"/f", "in/gone \xE9.png", "/p", "all_on.lmpreset", "/o", output});
    EXPECT_EQ(missing.code, 4) << missing.log;
    EXPECT_NE(missing.log.find("gone \xE9.png"), std::string::npos) << missing.log;
}

// A program folder of its own whose programs (LumidermaCL and the program proper it becomes) are copies
// and whose other files link to the build's, so that one of them can be replaced.
std::string programFolderWith(const std::string& folder) {
    const fs::path build = LUMIDERMA_PROGRAM_FOLDER;
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(build)) {
        const fs::path to = fs::path(folder) / e.path().filename();
        if (e.path().filename() == "LumidermaCL" || e.path().filename() == "LumidermaCLRun")
            fs::copy_file(e.path(), to);
        else
            fs::create_symlink(e.path(), to);
    }
    return folder + "/LumidermaCL";
}

// A model file or the data pack that is missing, cut or changed in one byte stops the run with the file
// named and what is wrong with it, ahead of any fault of the photo (the models are checked beside its
// load), after a fault of the preset; of several damaged models the first of md1, ms1, ms2 is said;
// nothing is written.
TEST_F(HostilePhotos, DamagedModelsAndDataPackAreSaid) {
    const std::string folder = home / "program";
    RunSetup own;
    own.program = programFolderWith(folder);
    struct Case {
        const char* name;
        const char* file;
        std::function<void(std::vector<uint8_t>&)> damage; ///< null: the file is missing
        int code;
        const char* message;
        const char* photo = "in/astronaut.png";
        const char* alsoFlipped = nullptr; ///< a second model file changed in one byte
        const char* preset = "all_on.lmpreset";
    };
    std::ofstream(cwd + "/in/not_a_photo.jpg") << "not a photo";
    std::ofstream(cwd + "/in/not_a_preset.lmpreset") << "not a preset";
    auto flip = [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x10; };
    auto cut = [](std::vector<uint8_t>& b) { b.resize(b.size() / 2 / 16 * 16); };
    const Case cases[] = {
        {"md1 one byte changed", "md1.bin", flip, 5, "md1.bin is damaged"},
        {"ms1 one byte changed", "ms1.bin", flip, 5, "ms1.bin is damaged"},
        {"ms2 one byte changed", "ms2.bin", flip, 5, "ms2.bin is damaged"},
        {"ms2 cut in half", "ms2.bin", cut, 5, "ms2.bin is damaged"},
        {"md1 missing", "md1.bin", nullptr, 5, "md1.bin is missing or cannot be read"},
        {"ms1 changed, the photo no image", "ms1.bin", flip, 5, "ms1.bin is damaged", "in/not_a_photo.jpg"},
        {"ms2 cut, the photo no image", "ms2.bin", cut, 5, "ms2.bin is damaged", "in/not_a_photo.jpg"},
        {"md1 missing, ms2 changed", "md1.bin", nullptr, 5, "md1.bin is missing", "in/astronaut.png",
         "ms2.bin"},
        {"ms1 and ms2 changed", "ms2.bin", flip, 5, "ms1.bin is damaged", "in/astronaut.png", "ms1.bin"},
        {"md1 changed, the preset no preset", "md1.bin", flip, 3, "cannot read the preset",
         "in/astronaut.png", nullptr, "in/not_a_preset.lmpreset"},
        {"ip.dat one byte changed", "ip.dat", flip, 1, "is damaged: its tables are not the bytes its digest"},
        {"ip.dat cut in half", "ip.dat", cut, 1, "ip.dat\" is damaged or cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder + "/" + c.file;
        const std::string original = fs::read_symlink(target).string();
        fs::remove(target);
        if (c.damage) {
            std::vector<uint8_t> bytes = readBytes(original);
            c.damage(bytes);
            writeBytes(target, bytes);
        }
        const std::string also = c.alsoFlipped ? folder + "/" + c.alsoFlipped : std::string();
        const std::string alsoOriginal = also.empty() ? std::string() : fs::read_symlink(also).string();
        if (!also.empty()) {
            std::vector<uint8_t> bytes = readBytes(alsoOriginal);
            flip(bytes);
            fs::remove(also);
            writeBytes(also, bytes);
        }
        const RunResult r = run({"/f", c.photo, "/p", c.preset, "/o", "out/m.jpg"}, own);
        EXPECT_EQ(r.code, c.code) << r.log;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        EXPECT_FALSE(fs::exists(cwd + "/out/m.jpg"));
        fs::remove(target);
        fs::create_symlink(original, target);
        if (!also.empty()) {
            fs::remove(also);
            fs::create_symlink(alsoOriginal, also);
        }
    }
    // The folder as built retouches.
    EXPECT_EQ(run({"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/m.jpg"}, own).code, 0);
}

// Whether the process has a handler of its own for the signal (the SigCgt mask of its status).
bool catchesSignal(pid_t pid, int signal) {
    std::istringstream status(contentsOf("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1u;
    return false;
}

// INT and TERM end the run at its next step with 130 and the reason, the existing output whole and no
// temporary file left; a shell's background job, started with INT ignored, is ended all the same.
TEST_F(HostilePhotos, InterruptEndsTheRunAndKeepsTheOutput) {
    const std::string old = "an existing output";
    struct Case {
        const char* name;
        int signal;
        bool startIgnored;
        const char* message;
    };
    const Case cases[] = {
        {"INT", SIGINT, false, "ended by the INT signal"},
        {"TERM", SIGTERM, false, "ended by the TERM signal"},
        {"INT to a job started with INT ignored", SIGINT, true, "ended by the INT signal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(cwd + "/out/a.jpg") << old;
        fs::remove_all(home / "data/Lumiderma/temp"); // made again by this run
        const auto start = std::chrono::steady_clock::now();
        // The disposition is inherited through the program's start, as from a shell.
        struct sigaction ignore {
        }, before{};
        ignore.sa_handler = SIG_IGN;
        if (c.startIgnored)
            sigaction(SIGINT, &ignore, &before);
        const pid_t pid = cltest::startProgram(
            {"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/a.jpg", "/js", "1"}, cwd,
            home.path.string());
        if (c.startIgnored)
            sigaction(SIGINT, &before, nullptr);
        ASSERT_GT(pid, 0);
        // The signal goes as soon as the run is under way (it has taken the signal over and made its
        // temporary folder): a fixed pause is too short on a loaded machine and long enough on an idle
        // one for the whole run to finish first. (A signal during the start is the next test's.)
        const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(catchesSignal(pid, c.signal) && fs::exists(home / "data/Lumiderma/temp")) &&
               std::chrono::steady_clock::now() < ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(pid, c.signal);
        const RunResult r = cltest::finishProgram(pid, home.path.string(), start);
        EXPECT_EQ(r.code, 130) << r.log;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        std::ifstream in(cwd + "/out/a.jpg");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), old);
        for (const auto& e : fs::directory_iterator(cwd + "/out"))
            EXPECT_EQ(e.path().filename(), "a.jpg") << "left behind";
    }
}

// A signal at any moment of the program's start ends the run with 130 and its reason, never the
// signal's default end. LumidermaCL is a first step that blocks INT and TERM and becomes the program
// proper, whose libraries take tens of milliseconds to load before its handler can be there: a signal
// from the moment the program proper is in place on waits for the handler. Earlier moments (before the
// program runs at all, as its first step is in place) are reached with the signals blocked by the test
// around its fork, so that a signal there waits too instead of ending the test's own child before the
// first step could block it; the program takes what its caller blocked. A signal that came before the
// handler ends the run before anything is made: no data folder, no service started. Whatever ran is
// ended: no output, no temporary file, no exiftool argument file is left.
TEST_F(HostilePhotos, SignalAtAnyMomentOfTheStartEndsTheRunWith130) {
    const std::string firstStep = fs::canonical(std::string(LUMIDERMA_PROGRAM_FOLDER) + "/LumidermaCL");
    const std::string proper = fs::canonical(std::string(LUMIDERMA_PROGRAM_FOLDER) + "/LumidermaCLRun");
    auto exeOf = [](pid_t pid) {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
    };
    auto threadsOf = [](pid_t pid) {
        std::error_code ec;
        size_t count = 0;
        for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            ++count;
        return count;
    };
    struct Moment {
        const char* name;
        std::function<bool(pid_t)> reached; ///< null: at once; true from the moment on
        bool callerBlocks;                  ///< the test starts the program with INT and TERM blocked
        bool beforeHandler;                 ///< the signal is surely sent before the handler is there
    };
    const Moment moments[] = {
        {"before the program runs", nullptr, true, true},
        {"as its first step is in place",
         [&](pid_t pid) {
             const std::string exe = exeOf(pid);
             return exe == firstStep || exe == proper;
         },
         true, false},
        {"as the program proper is in place", [&](pid_t pid) { return exeOf(pid) == proper; }, false, false},
        {"as its handler is there", [&](pid_t pid) { return catchesSignal(pid, SIGTERM); }, false, false},
        {"as the start's first thread runs", [&](pid_t pid) { return threadsOf(pid) > 1; }, false, false},
    };
    int round = 0;
    for (int repeat = 0; repeat < 2; ++repeat)
        for (const Moment& moment : moments)
            for (const int signal : {SIGTERM, SIGINT}) {
                const std::string name = std::string(signal == SIGTERM ? "TERM " : "INT ") + moment.name;
                SCOPED_TRACE(name);
                const std::string runHome = home / ("start" + std::to_string(++round));
                fs::create_directories(runHome);
                RunSetup setup;
                if (moment.callerBlocks)
                    setup.blockedSignals = {SIGINT, SIGTERM};
                const auto start = std::chrono::steady_clock::now();
                const pid_t pid = cltest::startProgram(
                    {"/f", "in/astronaut.png", "/p", "all_on.lmpreset", "/o", "out/a.jpg"}, cwd, runHome,
                    setup);
                ASSERT_GT(pid, 0);
                if (moment.reached) {
                    const auto limit = start + std::chrono::seconds(20);
                    while (!moment.reached(pid) && std::chrono::steady_clock::now() < limit)
                        std::this_thread::yield();
                }
                kill(pid, signal);
                const RunResult r = cltest::finishProgram(pid, runHome, start);
                EXPECT_EQ(r.signal, 0) << "ended by the signal's default";
                // Only a run that had ended before the signal came gives its own result.
                if (r.code != 130 && !moment.beforeHandler) {
                    EXPECT_EQ(r.code, 0) << r.log;
                    EXPECT_NE(r.log.find("Saved"), std::string::npos) << r.log;
                } else {
                    EXPECT_EQ(r.code, 130) << r.log;
                    EXPECT_NE(r.log.find(std::string("ended by the ") + (signal == SIGTERM ? "TERM" : "INT") +
                                         " signal"),
                              std::string::npos)
                        << r.log;
                }
                if (moment.beforeHandler) {
                    EXPECT_FALSE(fs::exists(runHome + "/data")) << "made by an interrupted start";
                    EXPECT_EQ(r.log.find("service"), std::string::npos) << r.log;
                }
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(cwd + "/out", ec))
                    ADD_FAILURE() << "left behind: " << e.path();
                for (const auto& e : fs::recursive_directory_iterator(runHome + "/data/Lumiderma/temp", ec))
                    if (e.is_regular_file())
                        ADD_FAILURE() << "left behind: " << e.path();
                std::printf("%-44s exit %d  %6.3f s\n", name.c_str(), r.code, r.seconds);
                fs::remove(cwd + "/out/a.jpg", ec);
            }
}

// A second signal (or a step that ends no sooner than the signal's grace time) ends the program at once
// from the handler: exiftool goes with it, and its argument file goes too.
TEST(InterruptNow, RemovesExifToolsArgumentFile) {
    // The child is forked (the default style): it works in the folder the parent checks.
    ScratchFolder temp;
    const std::string folder = temp.path.string() + "/lumiderma-exiftool-" + std::to_string(getuid());
    auto files = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            names.push_back(e.path().filename().string());
        return names;
    };
    EXPECT_EXIT(
        {
            CLrCmdLine::InstallInterruptHandlers();
            const std::u16string t(XString::fromUTF8(temp.path.string()).view());
            ImageFile::Init(nullptr, t.c_str(), nullptr, false);
            std::string answer;
            // The request starts exiftool, which reads its arguments from the file from then on.
            if (!ImageFile::ExifToolRun({"-ver"}, &answer) || files().size() != 1)
                _exit(1);
            raise(SIGTERM);
            raise(SIGTERM);
            _exit(2);
        },
        ::testing::ExitedWithCode(130), "ended by the TERM signal; the run was stopped at once");
    EXPECT_TRUE(fs::is_directory(folder));
    for (const std::string& name : files())
        ADD_FAILURE() << "left behind: " << name;
}

} // namespace
