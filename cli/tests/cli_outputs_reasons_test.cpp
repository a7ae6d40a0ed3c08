// LumidermaCL's outputs and the reasons it gives: a refusal names what is really wrong (a squatted lock
// file, a runtime folder open to others, an output that is the photo being read, a padded number) at
// once; a run that goes on despite a fault (a squatted service socket, a size limit no quality meets, a
// preset newer than the program) says so; outputs get safe modes wherever the output path points, and
// the same photo, preset and options give the same bytes every run.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>

#include "cli_test_support.h"
#include "image/model/XImage.h"
#include "imagefile/ImageSaving.h"

namespace {

namespace fs = std::filesystem;
using cltest::contentsOf;
using cltest::RunResult;
using cltest::RunSetup;

/// A small TIFF of soft skin tones with a fine texture (so that a JPEG of it is not tiny), 8 or 16 bits
/// per sample.
bool writeSkinTonePhoto(const std::string& path, bool sixteen) {
    const int64_t size = 96;
    XImage image({size, size}, sixteen ? XPixelFormats::BGR16 : XPixelFormats::BGR8);
    if (image.isEmpty())
        return false;
    for (int64_t y = 0; y < size; ++y)
        for (int64_t x = 0; x < size; ++x) {
            const unsigned texture = static_cast<unsigned>((x * 7 + y * 13) % 17);
            const unsigned rgb[3] = {180 + unsigned(x) / 3 + texture, 130 + unsigned(y) / 4 + texture,
                                     110 + texture * 2};
            uint8_t* p = image.pixelAddress(x, y);
            for (int c = 0; c < 3; ++c) {
                if (sixteen) {
                    const uint16_t v = static_cast<uint16_t>(rgb[c] * 257 + unsigned(x + y) % 200);
                    std::memcpy(p + 2 * c, &v, 2);
                } else {
                    p[c] = static_cast<uint8_t>(std::min(rgb[c], 255u));
                }
            }
        }
    return ImageFile::SaveImageAsTiff(image, XString::fromUTF8(path)) == 0;
}

/// A folder nobody else may enter, as a runtime folder must be.
std::string makePrivateFolder(const std::string& path) {
    fs::create_directories(path);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

/// The permission bits of the path itself (links not followed).
unsigned permissionBitsOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

/// A socket file bound at the path; with `listen` a listener that takes connections and never answers.
int squattingSocket(const std::string& path, bool listen) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listen && ::listen(fd, 8) != 0))
        return -1;
    return fd;
}

struct OutputsAndReasons : cltest::RunFolderTest {
    void SetUp() override {
        RunFolderTest::SetUp();
        ASSERT_TRUE(writeSkinTonePhoto(cwd + "/in/small.tif", false));
        ASSERT_TRUE(writeSkinTonePhoto(cwd + "/in/deep.tif", true));
    }
    /// The runtime folders of the runs are below the home; the socket and lock names are fixed.
    RunSetup withRuntime(const std::string& runtime, const std::string& tmp = std::string()) const {
        RunSetup setup;
        setup.environment = {"XDG_RUNTIME_DIR=" + runtime, "LUMIDERMA_SERVICE_ID=lm-squat",
                             "TMPDIR=" + (tmp.empty() ? home / "tmp" : tmp)};
        return setup;
    }
};

// Refusals and warnings decided before a pixel is retouched: each says what is really wrong, with the path
// it concerns, at once (the reasons of a lock that cannot be had come before the service would start).
TEST_F(OutputsAndReasons, EachRefusalGivesItsTrueReasonAtOnce) {
    fs::create_directories(home / "tmp");
    const std::string uid = std::to_string(geteuid());
    // A runtime folder open to everyone: refused, said, and the usual fallback below TMPDIR serves.
    const std::string open = home / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);
    // A runtime folder that is a link to a sound folder: not followed, and said to be a link.
    const std::string linked = home / "linked";
    fs::create_directory_symlink(makePrivateFolder(home / "linked_to"), linked);
    // Lock files squatted by a folder, a FIFO and a link in an otherwise sound runtime folder.
    auto squattedLock = [&](const char* name, const std::function<void(const std::string&)>& make) {
        const std::string runtime = makePrivateFolder(home / name);
        make(makePrivateFolder(runtime + "/lumiderma") + "/mtx_lumiderma_cl.lock");
        return runtime;
    };
    const std::string lockFolder =
        squattedLock("lock_folder", [](const std::string& p) { fs::create_directories(p); });
    const std::string lockFifo =
        squattedLock("lock_fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); });
    const std::string lockLink =
        squattedLock("lock_link", [&](const std::string& p) { fs::create_symlink(home / "elsewhere", p); });
    // The 16-bit photo under other names: a link and a hard link.
    fs::create_symlink(cwd + "/in/deep.tif", cwd + "/in/deep_link.tif");
    fs::create_hard_link(cwd + "/in/deep.tif", cwd + "/in/deep_hard.tif");
    const std::string deepBefore = contentsOf(cwd + "/in/deep.tif");

    const std::vector<std::string> retouch = {"/f", "in/small.tif", "/p", "all_on.lmpreset",
                                              "/o", "out/a.jpg"};
    auto deepOver = [](const char* output, std::initializer_list<std::string> more) {
        std::vector<std::string> args = {"/f", "in/deep.tif", "/p", "all_on.lmpreset", "/o", output};
        args.insert(args.end(), more);
        return args;
    };
    auto withOption = [&](const char* option, const char* value) {
        std::vector<std::string> args = retouch;
        args.insert(args.end(), {option, value});
        return args;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        RunSetup setup;
        int code;
        std::string message;
    };
    std::vector<Case> cases = {
        {"runtime folder open to all",
         {"/i"},
         withRuntime(open),
         0,
         "runtime folder refused: " + open + " is open to other users (mode 0777); using " + home / "tmp" +
             "/lumiderma-" + uid + " instead"},
        {"runtime folder a link to a folder",
         {"/i"},
         withRuntime(linked),
         0,
         "runtime folder refused: " + linked +
             " is a symbolic link to a folder; a runtime folder must be a folder itself; using " +
             home / "tmp" + "/lumiderma-" + uid + " instead"},
        {"lock file a folder", retouch, withRuntime(lockFolder), 1,
         "no run lock can be made: the lock file " + lockFolder +
             "/lumiderma/mtx_lumiderma_cl.lock is a folder, not a lock file; nothing was done"},
        {"lock file a FIFO", retouch, withRuntime(lockFifo), 1,
         "the lock file " + lockFifo + "/lumiderma/mtx_lumiderma_cl.lock is a FIFO, not a lock file"},
        {"lock file a link", retouch, withRuntime(lockLink), 1,
         "the lock file " + lockLink +
             "/lumiderma/mtx_lumiderma_cl.lock is a symbolic link, not a lock file"},
        {"/o the 16-bit photo",
         deepOver("in/deep.tif", {"/of", "tiff"}),
         {},
         6,
         "the output " + cwd +
             "/in/deep.tif is the photo being read, which has 16 bits per sample; an output of 8 bits per "
             "sample would replace it with fewer bits: write it elsewhere, or as a 16-bit TIFF (/of tiff "
             "/b16)"},
        {"/o a link to the 16-bit photo",
         deepOver("in/deep_link.tif", {"/of", "tiff"}),
         {},
         6,
         "is the photo being read, which has 16 bits per sample"},
        {"/o a hard link of the 16-bit photo, as JPEG",
         deepOver("in/deep_hard.tif", {}),
         {},
         6,
         "is the photo being read, which has 16 bits per sample"},
        {"/pf \" 1\"", withOption("/pf", " 1"), {}, 2, "/pf \" 1\" is not a whole number"},
        {"/jq \"0.5 \"", withOption("/jq", "0.5 "), {}, 2, "/jq \"0.5 \" is not a number"},
        {"/js \"\\t300\"",
         withOption("/js", "\t300"),
         {},
         2,
         "/js \"\t300\" is not a whole number of kilobytes"},
    };
    if (geteuid() == 0) {
        // Another user's runtime folder (only root can make one to test).
        const std::string foreign = home / "foreign";
        fs::create_directories(foreign);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        cases.push_back({"runtime folder of another user",
                         {"/i"},
                         withRuntime(foreign),
                         0,
                         "runtime folder refused: " + foreign + " belongs to another user (uid 65534)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.args, c.setup);
        EXPECT_EQ(r.code, c.code) << r.log;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("No such file or directory"), std::string::npos) << r.log;
        EXPECT_LT(r.cpuSeconds, 2.0);
        EXPECT_LT(r.peakKb / 1024, 300);
        std::printf("%-44s exit %d  %6.2f s  %6.2f s CPU  %6ld MB peak\n", c.name, r.code, r.seconds,
                    r.cpuSeconds, r.peakKb / 1024);
    }
    // A run without its lock started no service: no socket was made.
    for (const std::string& runtime : {lockFolder, lockFifo, lockLink})
        EXPECT_FALSE(fs::exists(runtime + "/lumiderma/lm-squat.sock")) << runtime;
    EXPECT_FALSE(fs::exists(cwd + "/out/a.jpg"));
    EXPECT_EQ(contentsOf(cwd + "/in/deep.tif"), deepBefore);
}

// Runs that go on despite a fault say it: a service socket squatted by a file, a folder, a link or a
// listener that never answers is named and the prediction made in the program at once (not after the
// 5 s connect or the 60 s reply time-out); a size limit that no quality meets writes the smallest file
// and ends with exit code 7, not "Saved"; a preset newer than the program is read as far as it is known,
// and said so; TIFF data goes under the .jpg name given, with a warning.
TEST_F(OutputsAndReasons, RunsThatGoOnSayWhy) {
    std::string preset = contentsOf(cltest::kAllOn);
    const size_t version = preset.find("<version>3</version>");
    ASSERT_NE(version, std::string::npos);
    preset.replace(version, 20, "<version>9999</version>");
    std::ofstream(cwd + "/newer.lmpreset") << preset;

    struct Case {
        const char* name;
        std::function<int(const std::string& socketPath)> squat; ///< null: the socket path is free
        std::vector<std::string> more;
        int code;
        std::string message;
    };
    std::vector<Case> cases = {
        {"socket path a file",
         [](const std::string& p) {
             std::ofstream(p) << "x";
             return -1;
         },
         {},
         0,
         ".sock is taken by a regular file: no service can listen there; predictions are made in this "
         "process"},
        {"socket path a folder",
         [](const std::string& p) {
             fs::create_directories(p);
             return -1;
         },
         {},
         0,
         ".sock is taken by a folder"},
        {"socket path a link",
         [](const std::string& p) {
             fs::create_symlink("/dev/null", p);
             return -1;
         },
         {},
         0,
         ".sock is taken by a symbolic link"},
        {"listener that never answers",
         [](const std::string& p) { return squattingSocket(p, true); },
         {},
         0,
         ".sock takes connections but gave no answer within 2000 ms; predictions are made in this process"},
        {"/js 1 cannot be met",
         nullptr,
         {"/js", "1"},
         7,
         "KB, more than the /js limit of 1 KB even at the lowest quality; written as it is (12 saves, "
         "quality "
         "5)"},
        {"preset version 9999",
         nullptr,
         {"/p", "newer.lmpreset"},
         0,
         "\"version\" holds \"9999\", newer than this program's 3; read as version 3"},
        {"TIFF under a .jpg name",
         nullptr,
         {"/of", "tiff"},
         0,
         "LumidermaCL: warning: the output \"out/r.jpg\" is written as TIFF though its extension names "
         "another "
         "format (/of tiff); the name is kept"},
    };
    if (geteuid() == 0)
        // A socket of another user, left without a listener (only root can make one to test).
        cases.insert(cases.begin() + 3, {"socket of another user",
                                         [](const std::string& p) {
                                             const int fd = squattingSocket(p, false);
                                             EXPECT_EQ(chown(p.c_str(), 65534, 65534), 0);
                                             return fd;
                                         },
                                         {},
                                         0,
                                         ".sock is taken by a socket of another user (uid 65534)"});
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string runtime = makePrivateFolder(home / ("runtime" + std::to_string(++round)));
        const std::string socketPath = makePrivateFolder(runtime + "/lumiderma") + "/lm-squat.sock";
        const int held = c.squat ? c.squat(socketPath) : -1;
        std::vector<std::string> args = {"/f", "in/small.tif", "/p", "all_on.lmpreset", "/o", "out/r.jpg"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        // Without a squat the runs reach this test's service in the usual runtime folder.
        const RunResult r = run(args, c.squat ? withRuntime(runtime) : RunSetup{});
        if (held >= 0)
            close(held);
        EXPECT_EQ(r.code, c.code) << r.log;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        if (c.squat) {
            EXPECT_NE(r.log.find(socketPath), std::string::npos) << r.log;
            EXPECT_EQ(r.log.find("Skip connecting due to timeout"), std::string::npos) << r.log;
            EXPECT_LT(r.seconds, 30.0);
        }
        // Written in every case; "Saved" only when the output is what was asked.
        EXPECT_TRUE(fs::exists(cwd + "/out/r.jpg"));
        EXPECT_EQ(r.log.find("Saved") != std::string::npos, c.code == 0) << r.log;
        std::printf("%-44s exit %d  %6.2f s  %6.2f s CPU  %6ld MB peak\n", c.name, r.code, r.seconds,
                    r.cpuSeconds, r.peakKb / 1024);
        fs::remove(cwd + "/out/r.jpg");
    }
}

// A run refused before its prediction says nothing of the service it connected to: its end closes the
// connection, and the ping that asks a service found listening whether it answers was still waiting. A
// service of this build is stopped during the refusals, so that its answer can only come after each one
// (on a loaded machine about one run in ten); only a ping unanswered for its whole 2 s is a fault.
TEST_F(OutputsAndReasons, RefusalsSayNothingOfAServiceThatHadNoTimeToAnswer) {
    fs::create_directories(home / "tmp");
    const std::string runtime = makePrivateFolder(home / "quiet");
    const std::string socketPath = runtime + "/lumiderma/lm-squat.sock";
    const std::string serviceHome = home / "service";
    fs::create_directories(serviceHome);
    RunSetup serviceSetup = withRuntime(runtime);
    serviceSetup.program = std::string(LUMIDERMA_PROGRAM_FOLDER) + "/LumidermaService";
    const pid_t service = cltest::startProgram({}, cwd, serviceHome, serviceSetup);
    ASSERT_GT(service, 0);
    struct Ending {
        pid_t pid;
        ~Ending() {
            kill(pid, SIGCONT);
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } ending{service};
    // Listening once a connection to its socket is taken.
    for (int tries = 0;; ++tries) {
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        const bool taken = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (taken)
            break;
        ASSERT_LT(tries, 3000) << "the service never listened";
        usleep(10000);
    }
    ASSERT_EQ(kill(service, SIGSTOP), 0);

    std::ofstream(cwd + "/no_values.lmpreset")
        << "<lumiderma_preset><skin_tone>1</skin_tone></lumiderma_preset>";
    std::ofstream(cwd + "/in/damaged.jpg", std::ios::binary)
        << std::string("\xFF\xD8\xFF\xE0", 4) << "damaged";
    struct Refusal {
        std::vector<std::string> args;
        int code;
        const char* reason;
    };
    const Refusal refusals[] = {
        {{"/f", "in/small.tif", "/p", "no_values.lmpreset", "/o", "out/r.jpg"}, 3, "has no <filter_param>"},
        // The output's folder would be a file.
        {{"/f", "in/small.tif", "/p", "all_on.lmpreset", "/o", "all_on.lmpreset/r.jpg"},
         6,
         "cannot be created"},
        {{"/f", "in/damaged.jpg", "/p", "all_on.lmpreset", "/o", "out/r.jpg"}, 4, "the photo"},
    };
    for (int n = 0; n < 20; ++n) {
        const Refusal& refusal = refusals[n % 3];
        SCOPED_TRACE("run " + std::to_string(n));
        const RunResult r = run(refusal.args, withRuntime(runtime));
        EXPECT_EQ(r.code, refusal.code) << r.log;
        EXPECT_NE(r.log.find(refusal.reason), std::string::npos) << r.log;
        if (r.seconds < 2.0) {
            EXPECT_EQ(r.log.find("gave no answer"), std::string::npos) << r.log;
        }
        EXPECT_EQ(r.log.find("matches no request"), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("inference service"), std::string::npos) << r.log;
    }
    EXPECT_FALSE(fs::exists(cwd + "/out/r.jpg"));
}

// The same photo (with EXIF and XMP, which exiftool carries over), preset and options give the same bytes
// in every run: JPEG, 8-bit and 16-bit TIFF. The first runs write where hostile paths point (a link to a
// sticky folder open to all, a link to a set-user-id file open to all, an existing set-user-id file):
// each output is a regular file with the read and write bits the umask or the replaced file gives, none
// else, and what the links pointed at is untouched.
TEST_F(OutputsAndReasons, TwoRunsGiveTheSameBytesWithSafeModes) {
    const std::string photo = cwd + "/in/small.tif";
    const std::string tag =
        "exiftool -q -overwrite_original -EXIF:Make=Lumiderma -EXIF:DateTimeOriginal='2021:02:03 "
        "04:05:06' -XMP-dc:Title=Twice '" +
        photo + "'";
    ASSERT_EQ(std::system(tag.c_str()), 0);
    const mode_t mask = umask(022);
    fs::create_directories(cwd + "/sticky");
    fs::permissions(cwd + "/sticky", fs::perms::all | fs::perms::sticky_bit);
    std::ofstream(cwd + "/setid") << "keep";
    ASSERT_EQ(chmod((cwd + "/setid").c_str(), 06777), 0);
    std::ofstream(cwd + "/out/tiff16_1.tif") << "old";
    ASSERT_EQ(chmod((cwd + "/out/tiff16_1.tif").c_str(), 04777), 0);
    fs::create_symlink(cwd + "/sticky", cwd + "/out/jpeg_1.jpg");
    fs::create_symlink(cwd + "/setid", cwd + "/out/tiff8_1.tif");

    struct Output {
        const char* name;
        std::vector<std::string> options;
        unsigned firstMode; ///< the mode the first run's output must have
    };
    const Output outputs[] = {
        {"jpeg", {}, 0644},
        {"tiff8", {"/of", "tiff"}, 0644},
        {"tiff16", {"/of", "tiff", "/b16"}, 0666}, // the replaced file's read and write bits
    };
    auto path = [&](const Output& o, int n) {
        return cwd + "/out/" + o.name + "_" + std::to_string(n) + (o.options.empty() ? ".jpg" : ".tif");
    };
    // All first runs, then all second ones: the runs of one output lie seconds apart.
    for (int n = 1; n <= 2; ++n)
        for (const Output& o : outputs) {
            std::vector<std::string> args = {"/f", "in/small.tif", "/p", "all_on.lmpreset", "/o", path(o, n)};
            args.insert(args.end(), o.options.begin(), o.options.end());
            const RunResult r = run(args);
            ASSERT_EQ(r.code, 0) << o.name << "\n" << r.log;
        }
    umask(mask);
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.name);
        const std::string first = contentsOf(path(o, 1)), second = contentsOf(path(o, 2));
        EXPECT_GT(first.size(), 1000u);
        EXPECT_TRUE(first == second) << "the two runs' outputs differ";
        // The metadata went through exiftool.
        EXPECT_NE(first.find("Twice"), std::string::npos);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path(o, 1))));
        EXPECT_EQ(permissionBitsOf(path(o, 1)), o.firstMode);
        EXPECT_EQ(permissionBitsOf(path(o, 2)), 0644u);
    }
    EXPECT_EQ(permissionBitsOf(cwd + "/sticky"), 01777u);
    EXPECT_TRUE(fs::is_empty(cwd + "/sticky"));
    EXPECT_EQ(permissionBitsOf(cwd + "/setid"), 06777u);
    EXPECT_EQ(contentsOf(cwd + "/setid"), "keep");
}

} // namespace
