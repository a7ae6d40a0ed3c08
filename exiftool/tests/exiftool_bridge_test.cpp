// The exiftool bridge against the real exiftool: request form, answers,
// restarts, time-outs, late answers, keep-alive, the argument file's safety and an abrupt end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "exiftool/ExifTool.h"
#include "exiftool/tests/exiftool_test_support.h"
#include "foundation/text/XString.h"
#include "platform/process/AbruptEnd.h"
#include "platform/process/ChildProcess.h"

using namespace ImageFile;
using exiftool_test::ScratchFolder;

namespace {
std::u16string u16(const std::string& s) {
    return utf8ToUTF16(s);
}

// A request that holds exiftool for a while: the condition is Perl, evaluated once for the file.
std::vector<std::string> slowRequest(const std::string& file, double seconds) {
    return {"-if", "select(undef,undef,undef," + std::to_string(seconds) + ");1", "-S", "-FileName", file};
}

// A request that keeps exiftool working, silent, for about a second of processor time (exiftool reads
// "$name" in a condition as a tag, so the loop counts without a variable): a slow answer on a loaded
// machine, however long the machine takes to give it the time.
std::vector<std::string> workingRequest(const std::string& file) {
    return {"-if", "for (1 .. 40000000) {} 1", "-S", "-FileName", file};
}

} // namespace

TEST(ExifToolRequest, ArgumentLinesAndEscapedForms) {
    struct Case {
        std::string argument;
        std::string line;
    } cases[] = {
        {"-S", "-S"},
        {"/photos/a b.jpg", "/photos/a b.jpg"},
        {"-Artist=Ann", "-Artist=Ann"},
        {"a\nb", "#[CSTR]a\\nb"},
        {"x\r\n-y", "#[CSTR]x\\r\\n-y"},
        {"back\\slash\nz", "#[CSTR]back\\\\slash\\nz"},
        {"#comment", "#[CSTR]#comment"},
        {"  lead", "#[CSTR]  lead"},
        {"trail ", "#[CSTR]trail "},
        {"-Artist= Ann", "#[CSTR]-Artist= Ann"},
        {"tab\tin", "#[CSTR]tab\\tin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExifTool::encodeArgument(c.argument), c.line) << c.argument;

    std::string text;
    std::vector<std::string> args{"-S", "-j", "/p/a.jpg"};
    ASSERT_TRUE(ExifTool::buildRequest(text, args.size(), args.data()));
    EXPECT_EQ(text, "-charset\nfilename=UTF8\n-S\n-j\n/p/a.jpg\n");
    std::vector<std::string> withEmpty{"-S", "", "/p/a.jpg"};
    EXPECT_FALSE(ExifTool::buildRequest(text, withEmpty.size(), withEmpty.data()));
    EXPECT_FALSE(ExifTool::buildRequest(text, 0, args.data()));
    EXPECT_EQ(ExifToolPathArgument(u"-rf.jpg"), "./-rf.jpg");
    EXPECT_EQ(ExifToolPathArgument(u"/abs/-x.jpg"), "/abs/-x.jpg");
}

// One process-wide bridge serves the calls of this suite.
class ExifToolShared : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Scratch folders come and go; the shared bridge keeps its file in the system's folder.
        ExifToolOptions o;
        o.folder = "/tmp";
        // Generous waits: a loaded test machine can take seconds to start exiftool's writer.
        o.answerTimeoutMs = o.startTimeoutMs = 60000;
        SetExifToolOptions(o);
        ASSERT_TRUE(InitExifTool());
    }
    ScratchFolder scratch;
};

TEST_F(ExifToolShared, ReadTagsGivesOneObjectAndCopyTagsCopies) {
    std::string src = scratch.file("src.jpg"), dst = scratch.file("dst.jpg");
    ASSERT_TRUE(exiftool_test::writeMinimalJpeg(src));
    ASSERT_TRUE(exiftool_test::writeMinimalJpeg(dst));
    ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-Make=Zcam", "-Model=Z 1", "-XMP-dc:Subject=sea",
                             "-XMP-dc:Subject+=sky", src},
                            nullptr));
    std::string answer;
    ASSERT_TRUE(ExifToolReadTags(u16(src), {"Make", "", "Model", "XMP-dc:Subject"}, answer));
    EXPECT_EQ(answer.front(), '{');
    EXPECT_EQ(answer.back(), '}');
    EXPECT_NE(answer.find("\"Make\": \"Zcam\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"Subject\": \"sea, sky\""), std::string::npos) << answer;

    EXPECT_FALSE(ExifToolReadTags(u16(scratch.file("missing.jpg")), {"Make"}, answer));
    EXPECT_FALSE(ExifToolReadTags(u16(src), {"", ""}, answer));

    ASSERT_TRUE(ExifToolCopyTags(u16(src), u16(dst), {"-Make"}));
    ASSERT_TRUE(ExifToolReadTags(u16(dst), {"Make", "Model"}, answer));
    EXPECT_NE(answer.find("Zcam"), std::string::npos);
    EXPECT_EQ(answer.find("Z 1"), std::string::npos) << "only the named tag is copied";
    EXPECT_FALSE(std::filesystem::exists(dst + "_original"));

    // No tag arguments: everything ("-all").
    std::string all = scratch.file("all.jpg");
    ASSERT_TRUE(exiftool_test::writeMinimalJpeg(all));
    ASSERT_TRUE(ExifToolCopyTags(u16(src), u16(all), {}));
    ASSERT_TRUE(ExifToolReadTags(u16(all), {"Model"}, answer));
    EXPECT_NE(answer.find("Z 1"), std::string::npos);
}

// A list is read whole, however long: exiftool would stop at its 1,000th item.
TEST_F(ExifToolShared, ReadTagsGivesAListOfMoreThanAThousandItemsWhole) {
    const std::string src = scratch.file("keywords.jpg");
    ASSERT_TRUE(exiftool_test::writeMinimalJpeg(src));
    std::string keywords;
    for (int i = 0; i < 1200; ++i)
        keywords += (i ? ", kw" : "kw") + std::to_string(10000 + i);
    ASSERT_TRUE(
        ExifToolRun({"-overwrite_original", "-sep", ", ", "-XMP-dc:Subject=" + keywords, src}, nullptr));
    std::string answer;
    ASSERT_TRUE(ExifToolReadTags(u16(src), {"XMP-dc:Subject"}, answer));
    EXPECT_EQ(answer.find("Extracted only"), std::string::npos);
    EXPECT_NE(answer.find("\"Subject\": \"" + keywords + "\""), std::string::npos)
        << std::count(answer.begin(), answer.end(), ',') + 1 << " items";
}

// exiftool reads the file of "-tagsFromFile" as a file-name format ("%d", "%f", "%e" stand for parts of
// the target's name, and so do "%.d" of "100%.dng" and "%201234.d"): every source name reaches it as
// that name all the same. The plain file arguments are never read that way.
TEST_F(ExifToolShared, APercentInAFileNameIsNoFormatCode) {
    const char* names[] = {"100%.dng.jpg", "IMG%201234.dng.jpg", "%f.jpg", "%d%e.jpg",
                           "%%.jpg",       "a%-3.1f%c.jpg",      "50%",    "plain.jpg",
                           "-lead.jpg",    "space d.jpg"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ExifToolFormatPathArgument(u16(name)).find_first_of('%') == std::string::npos,
                  std::string(name).find('%') == std::string::npos);
        const std::string src = scratch.file(name), dst = scratch.file(std::string("to ") + name);
        ASSERT_TRUE(exiftool_test::writeMinimalJpeg(src));
        ASSERT_TRUE(exiftool_test::writeMinimalJpeg(dst));
        std::string answer;
        ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-Make=Zcam", "-XMP-dc:Subject=sea", src}, &answer));
        ASSERT_TRUE(ExifToolCopyTags(u16(src), u16(dst), {"-Make", "-XMP:all"}));
        ASSERT_TRUE(ExifToolReadTags(u16(dst), {"Make", "XMP-dc:Subject"}, answer));
        EXPECT_NE(answer.find("\"Make\": \"Zcam\""), std::string::npos) << answer;
        EXPECT_NE(answer.find("\"Subject\": \"sea\""), std::string::npos) << answer;
    }
}

// A write is done when exiftool wrote the file, or left it as it was because the source held nothing it
// could copy; an error or an answer without a count is a failure.
TEST(ExifToolAnswer, AWriteIsDoneWhenUpdatedOrUnchanged) {
    EXPECT_TRUE(ExifToolWriteDone("    1 image files updated"));
    EXPECT_TRUE(ExifToolWriteDone("    0 image files updated\n    1 image files unchanged"));
    EXPECT_TRUE(ExifToolWriteDone("Warning: No writable tags set from a.dng\n    0 image files updated\n"
                                  "    1 image files unchanged"));
    EXPECT_FALSE(ExifToolWriteDone("Error: Not a valid JPG - b.jpg\n    0 image files updated\n"
                                   "    1 files weren't updated due to errors"));
    EXPECT_FALSE(ExifToolWriteDone("File 'a.jpg' does not exist for -tagsFromFile option"));
    EXPECT_FALSE(ExifToolWriteDone(""));
}

// A request with an empty argument fails before it is sent, the caller's answer untouched; an answer of
// exiftool's that begins with an error fails, and the caller gets it: it says what failed (a write that
// did not fit on the disk is told from a file exiftool cannot write).
TEST_F(ExifToolShared, AnErrorAnswerAndAnEmptyArgumentFail) {
    std::string answer = "untouched";
    EXPECT_FALSE(ExifToolRun({"-S", "", "-ver"}, &answer));
    EXPECT_EQ(answer, "untouched");
    // exiftool reports a missing file on its error stream, which the bridge gathers with the output.
    EXPECT_FALSE(ExifToolRun({"-overwrite_original", "-Make=x", scratch.file("nothing.jpg")}, &answer));
    EXPECT_EQ(answer.rfind("Error: File not found - ", 0), 0u) << answer;
    EXPECT_FALSE(ExifToolWriteFailed(answer));
    EXPECT_TRUE(ExifToolWriteFailed("Error: Error writing output file - a.tif\n    0 image files updated\n"
                                    "    1 files weren't updated due to errors"));
    EXPECT_TRUE(ExifToolRun({"-ver"}, &answer));
    EXPECT_FALSE(answer.empty());
}

TEST_F(ExifToolShared, ALineBreakInAFileNameCannotInjectAnOption) {
    // If the name reached exiftool as three lines, "-Artist=Injected" would be an option and the
    // real file would not be written at all.
    std::string evil = scratch.file("pic\n-Artist=Injected\nb.jpg");
    ASSERT_TRUE(exiftool_test::writeMinimalJpeg(evil));
    std::string answer;
    ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-Copyright=ok", evil}, &answer)) << answer;
    ASSERT_TRUE(ExifToolReadTags(u16(evil), {"Copyright", "Artist"}, answer));
    EXPECT_NE(answer.find("\"Copyright\": \"ok\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find("\"Artist\""), std::string::npos) << answer;
    // A value holding a line break stays one value.
    ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-Artist=one\n-Copyright=two", evil}, &answer));
    ASSERT_TRUE(ExifToolReadTags(u16(evil), {"Copyright", "Artist"}, answer));
    EXPECT_NE(answer.find("\"Copyright\": \"ok\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"Artist\": \"one\\n-Copyright=two\""), std::string::npos) << answer;
}

// Bridges of their own with short waits, for the failure paths.
class ExifToolPrivate : public ::testing::Test {
protected:
    ScratchFolder scratch;
    std::string file1, file2;
    void SetUp() override {
        file1 = scratch.file("one.jpg");
        file2 = scratch.file("two.jpg");
        ASSERT_TRUE(exiftool_test::writeMinimalJpeg(file1));
        ASSERT_TRUE(exiftool_test::writeMinimalJpeg(file2));
    }
    ExifToolOptions options() {
        ExifToolOptions o;
        o.folder = scratch.path.string();
        o.answerTimeoutMs = o.startTimeoutMs = 60000;
        return o;
    }
    static bool run(ExifTool& tool, const std::vector<std::string>& args, std::string* answer = nullptr) {
        return tool.execute(args.size(), args.data(), answer);
    }
};

TEST_F(ExifToolPrivate, TimeOutKillsAndTheNextRequestRestartsWithTheNumbersRunningOn) {
    ExifTool tool(options());
    ASSERT_TRUE(tool.setup());
    std::string answer;
    ASSERT_TRUE(run(tool, {"-S", "-FileName", file1}, &answer));
    EXPECT_EQ(answer, "FileName: one.jpg");
    const pid_t first = tool.processId();
    ASSERT_GT(first, 0);
    EXPECT_EQ(tool.nextSequence(), 1u);

    tool.setAnswerTimeout(700);
    EXPECT_FALSE(run(tool, slowRequest(file1, 3.0), &answer)); // request 1 times out; the process is ended
    tool.setAnswerTimeout(60000);
    EXPECT_EQ(tool.processId(), 0);
    EXPECT_NE(kill(first, 0), 0) << "the timed-out process is gone";

    ASSERT_TRUE(run(tool, {"-S", "-FileName", file2}, &answer));
    EXPECT_EQ(answer, "FileName: two.jpg");
    EXPECT_NE(tool.processId(), 0);
    EXPECT_NE(tool.processId(), first);
    const std::string args = exiftool_test::readText(tool.argumentFilePath());
    EXPECT_EQ(args.rfind("-ver\n-execute\n", 0), 0u) << "a new process starts a new file";
    EXPECT_NE(args.find("-execute2\n"), std::string::npos) << args;
    EXPECT_EQ(args.find("-execute0\n"), std::string::npos) << args;
    EXPECT_EQ(tool.nextSequence(), 3u);
}

TEST_F(ExifToolPrivate, ALateAnswerIsNotGivenToTheNextRequest) {
    ExifTool tool(options());
    ASSERT_TRUE(tool.setup());
    std::string answer;
    ASSERT_TRUE(run(tool, {"-ver"}, &answer)); // the process is up
    // The first caller gives up after 1 s; its answer comes at about 3 s, while the second caller waits.
    tool.setCallerTimeout(1000);
    EXPECT_FALSE(run(tool, slowRequest(file1, 3.0), &answer));
    tool.setCallerTimeout(20000);
    ASSERT_TRUE(run(tool, {"-S", "-FileName", file2}, &answer));
    EXPECT_EQ(answer, "FileName: two.jpg");
    ASSERT_TRUE(run(tool, {"-S", "-FileName", file1}, &answer));
    EXPECT_EQ(answer, "FileName: one.jpg");
}

// The waits count from the process's last sign of life: a start and an answer that keep the process busy
// without a word for many times the silent windows are waited for; a request whose process hangs
// (sleeps, without output or processor time) is asked once more of a new process.
TEST_F(ExifToolPrivate, AWorkingProcessIsWaitedForAndAHangingOneIsReplacedOnce) {
    {
        ExifToolOptions o = options();
        o.program = scratch.file("slow-start");
        ASSERT_TRUE(exiftool_test::writeStandIn(o.program, exiftool_test::kSlowStart));
        o.startTimeoutMs = o.answerTimeoutMs = 300;
        o.callerTimeoutMs = 2000;
        ExifTool tool(o);
        ASSERT_TRUE(tool.setup());
        std::string answer;
        ASSERT_TRUE(run(tool, {"-S", "-FileName", file1}, &answer)) << "a start that works is waited for";
        EXPECT_EQ(answer, "FileName: one.jpg");
        ASSERT_TRUE(run(tool, workingRequest(file2), &answer)) << "an answer that works is waited for";
        EXPECT_EQ(answer, "FileName: two.jpg");
    }

    ExifToolOptions o = options();
    o.answerTimeoutMs = 700;
    ExifTool tool(o);
    ASSERT_TRUE(tool.setup());
    std::string answer;
    ASSERT_TRUE(run(tool, {"-ver"}, &answer));
    const pid_t first = tool.processId();
    // The first try finds the mark, takes it away and hangs; the second, of a new process, answers.
    const std::string mark = scratch.file("mark");
    std::fclose(std::fopen(mark.c_str(), "w"));
    const std::vector<std::string> hangsOnce = {
        "-if", "unlink(q{" + mark + "}) ? select(undef,undef,undef,600) : 1; 1", "-S", "-FileName", file1};
    ASSERT_TRUE(run(tool, hangsOnce, &answer));
    EXPECT_EQ(answer, "FileName: one.jpg");
    EXPECT_NE(tool.processId(), first);
    EXPECT_NE(kill(first, 0), 0) << "the hanging process is gone";
    // One that hangs every time fails after its second try; the process that hung goes with it.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run(tool, slowRequest(file1, 600), &answer));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));
    EXPECT_EQ(tool.processId(), 0);
    ASSERT_TRUE(run(tool, {"-S", "-FileName", file2}, &answer));
    EXPECT_EQ(answer, "FileName: two.jpg");

    // A process that hangs at its start fails the request the same way, and is ended.
    ExifToolOptions stuck = options();
    stuck.program = scratch.file("stuck-start");
    ASSERT_TRUE(exiftool_test::writeStandIn(stuck.program, exiftool_test::kStartHangs));
    stuck.startTimeoutMs = 500;
    ExifTool never(stuck);
    ASSERT_TRUE(never.setup());
    EXPECT_FALSE(run(never, {"-ver"}, &answer));
    EXPECT_EQ(never.processId(), 0);
}

TEST_F(ExifToolPrivate, KeepAliveAProcessEndedFromOutsideAndTheSizeLimit) {
    ExifToolOptions o = options();
    o.keepAliveMs = 200;
    o.argumentFileLimit = 700;
    ExifTool tool(o);
    ASSERT_TRUE(tool.setup());
    std::string answer;
    ASSERT_TRUE(run(tool, {"-S", "-FileName", file1}, &answer));
    // Idle for more than two keep-alive periods; a loaded machine may run the keeper late, so give it
    // a while before calling a missing keep-alive a fault.
    std::string args;
    size_t keepAlives = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    while (true) {
        args = exiftool_test::readText(tool.argumentFilePath());
        keepAlives = 0;
        for (size_t p = 0; (p = args.find("-ver\n-execute\n", p)) != std::string::npos; ++p)
            ++keepAlives;
        if (keepAlives >= 2 || std::chrono::steady_clock::now() > giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(keepAlives, 2u) << args;

    const pid_t pid = tool.processId();
    ASSERT_GT(pid, 0);
    // Once the process has ended, the next request starts a new one, also when the reader of the old
    // one's output has not come to its end yet.
    kill(pid, SIGKILL);
    for (int i = 0; i < 500 && !childprocess::hasEnded(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(run(tool, {"-S", "-FileName", file2}, &answer));
    EXPECT_EQ(answer, "FileName: two.jpg");
    EXPECT_NE(tool.processId(), pid);

    // Past the limit the file is started afresh; every request is still answered.
    std::string firstFile = tool.argumentFilePath();
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(run(tool, {"-S", "-FileName", i % 2 ? file1 : file2}, &answer)) << i;
        EXPECT_EQ(answer, i % 2 ? "FileName: one.jpg" : "FileName: two.jpg");
        struct stat st {};
        ASSERT_EQ(stat(tool.argumentFilePath().c_str(), &st), 0);
        EXPECT_LE(static_cast<uint64_t>(st.st_size), o.argumentFileLimit);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_NE(tool.argumentFilePath(), firstFile);
    EXPECT_FALSE(std::filesystem::exists(firstFile)) << "a replaced argument file is deleted";
}

TEST_F(ExifToolPrivate, TheArgumentFolderMustBeOursAlone) {
    const std::string name = "lumiderma-exiftool-" + std::to_string(getuid());
    {
        ScratchFolder other;
        ASSERT_EQ(symlink(scratch.path.c_str(), (other.path / name).c_str()), 0);
        ExifToolOptions o;
        o.folder = other.path.string();
        ExifTool tool(o);
        EXPECT_FALSE(tool.setup()) << "a planted link is not followed";
    }
    {
        ScratchFolder other;
        ASSERT_EQ(mkdir((other.path / name).c_str(), 0755), 0);
        ExifToolOptions o;
        o.folder = other.path.string();
        ExifTool tool(o);
        EXPECT_FALSE(tool.setup()) << "a folder others can enter is refused";
    }
    ExifToolOptions missing;
    missing.program = scratch.file("no-exiftool");
    ExifTool absent(missing);
    EXPECT_FALSE(absent.setup());
}

TEST_F(ExifToolShared, CallersOnManyThreadsEachGetTheirOwnAnswer) {
    // A fresh global bridge, created by whichever caller comes first.
    UninitExifTool();
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(scratch.file("t" + std::to_string(i) + ".jpg"));
        ASSERT_TRUE(exiftool_test::writeMinimalJpeg(files.back()));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 3; ++k) {
                std::string answer;
                if (!ExifToolRun({"-S", "-FileName", files[t]}, &answer) ||
                    answer != "FileName: t" + std::to_string(t) + ".jpg")
                    ++wrong;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// An abrupt end of the program while exiftool writes a file: the end stops the process first, then
// removes the "<file>_exiftool_tmp" it had written and its argument file; the file stays as it was. The
// end is once per process: the writing program is this test program run as the child test below.
TEST(ExifToolAbruptEnd, TheProcessIsEndedAndWhatItLeftIsRemoved) {
    ScratchFolder scratch;
    const std::string photo = scratch.file("photo.jpg");
    ASSERT_TRUE(exiftool_test::writeMinimalJpeg(photo));
    const std::string before = exiftool_test::readText(photo);
    ::setenv("LM_ABRUPT_END_FOLDER", scratch.path.c_str(), 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    childprocess::StartOptions child;
    child.arguments = {self, "--gtest_filter=ExifToolAbruptEndChild.WritesAndEndsAtOnce"};
    const pid_t pid = childprocess::start(child);
    ::unsetenv("LM_ABRUPT_END_FOLDER");
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_TRUE(childprocess::waitFor(pid, -1, &status));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child did not see exiftool write";

    const pid_t exiftool = std::atoi(exiftool_test::readText(scratch.file("exiftool.pid")).c_str());
    ASSERT_GT(exiftool, 0);
    const std::string stat = exiftool_test::readText("/proc/" + std::to_string(exiftool) + "/stat");
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << "exiftool still runs: " << stat;
    EXPECT_FALSE(std::filesystem::exists(photo + "_exiftool_tmp"));
    EXPECT_EQ(exiftool_test::readText(photo), before);
    const std::string arguments = scratch.file("lumiderma-exiftool-" + std::to_string(getuid()));
    for (const auto& e : std::filesystem::directory_iterator(arguments))
        ADD_FAILURE() << "left in the argument folder: " << e.path().filename();
}

TEST(ExifToolAbruptEndChild, WritesAndEndsAtOnce) {
    const char* folder = std::getenv("LM_ABRUPT_END_FOLDER");
    if (!folder)
        GTEST_SKIP() << "run by ExifToolAbruptEnd";
    const std::string base = folder;
    ExifToolOptions o;
    o.folder = base;
    o.program = base + "/hangs-after-write";
    o.answerTimeoutMs = o.startTimeoutMs = o.callerTimeoutMs = 600000;
    if (!exiftool_test::writeStandIn(o.program, exiftool_test::kHangsAfterWrite))
        ::_exit(10);
    // Held by the thread that writes, which the end leaves waiting.
    auto* tool = new ExifTool(o);
    if (!tool->setup())
        ::_exit(11);
    const std::string photo = base + "/photo.jpg";
    std::thread([tool, photo] {
        const std::vector<std::string> args = {"-overwrite_original", "-XMP-dc:Title=Dawn", photo};
        tool->execute(args.size(), args.data(), nullptr);
    }).detach();
    // Until exiftool has written its file beside the photo (it then waits for good); a stand-in that
    // never gets there fails the test instead of holding it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!std::filesystem::exists(photo + "_exiftool_tmp"))
        if (std::chrono::steady_clock::now() > giveUp)
            ::_exit(12);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (FILE* f = std::fopen((base + "/exiftool.pid").c_str(), "w")) {
        std::fprintf(f, "%d", static_cast<int>(tool->processId()));
        std::fclose(f);
    }
    abruptend::settle();
    ::_exit(0);
}
