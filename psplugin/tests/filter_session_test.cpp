// Filter runs through the host stand-in with the editor's stand-in at the other end: the retouch of
// the portrait in 8 and 16 bits through a selection, the record of the run and its silent repeat,
// the host's cancel, the editor's results, and what travels in the blocks.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "bench/quality/PortraitQuality.h"
#include "plugin_test_support.h"
#include "retouch/param/LumidermaParam.h"
#include "windowsystem/window/WinApi.h"

using namespace pshost;
using pstest::PluginFixture;

namespace {

/// The layer as an 8-bit blue-green-red image (16-bit host samples scaled down).
XImage layerImage(const Document& d, const Layer& layer) {
    XImage image({d.width, d.height}, XPixelFormats::BGR8);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = d.sample(layer, x, y, c);
                image.pixelAddress(x, y)[2 - c] =
                    uint8_t(d.depth == 16 ? (std::min<uint32_t>(v, 32768) * 255 + 16384) / 32768 : v);
            }
    return image;
}

/// The face of the portrait and a selection around it.
quality::PortraitRegions selectFace(Document& d) {
    quality::PortraitRegions regions;
    std::string message;
    const XImage photo = layerImage(d, d.layers[0]);
    EXPECT_TRUE(quality::findPortraitRegions(photo, XColorSpace::builtIn(0), regions, message)) << message;
    if (regions.faces.empty())
        return regions;
    const __XRectI f = regions.faces[0];
    const int grow = int(f.width / 3);
    pstest::selectEllipse(d, std::max(0, int(f.x) - grow), std::max(0, int(f.y) - grow),
                          std::min(d.width, int(f.x + f.width) + grow),
                          std::min(d.height, int(f.y + f.height) + grow));
    return regions;
}

/// What a retouch through the selection did: pixels changed where nothing was selected, and the
/// figures on the skin inside the fully selected part.
struct Change {
    int64_t changedOutside = 0;
    int64_t changedInside = 0;
    quality::QualityFigures figures;
};

Change measure(const Document& before, const Layer& beforeLayer, const Document& after,
               const Layer& afterLayer, quality::PortraitRegions regions) {
    Change c;
    const int planes = before.planesOf(beforeLayer);
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x) {
            bool differs = false;
            for (int p = 0; p < planes; ++p)
                differs = differs || before.sample(beforeLayer, x, y, p) != after.sample(afterLayer, x, y, p);
            const uint8_t coverage = before.selection[size_t(y) * before.width + x];
            if (coverage == 0)
                c.changedOutside += differs;
            else
                c.changedInside += differs;
            if (coverage != 255)
                regions.skin[size_t(y) * before.width + x] = 0;
        }
    c.figures =
        quality::measureQuality(layerImage(before, beforeLayer), layerImage(after, afterLayer), regions);
    return c;
}

std::string parameterText(const Descriptor& d) {
    const Value* v = d.find(fourCC("lmP0"));
    return v ? std::string(v->data.begin(), v->data.end()) : std::string();
}

} // namespace

// The editor's stand-in retouches an 8-bit RGB layer through a feathered selection with the engine:
// smoother skin inside, every pixel outside as it was; the run is recorded and repeats silently.
TEST_F(PluginFixture, EightBitLayerRetouchedThroughSelectionAndRepeatedSilently) {
    host->document = pstest::portraitDocument(8);
    const quality::PortraitRegions regions = selectFace(host->document);
    ASSERT_FALSE(regions.faces.empty());
    ::setenv("LUMIDERMA_STANDIN_RETOUCH", "engine", 1);
    ::setenv("LUMIDERMA_STANDIN_PRESET", pstest::kAllOnPreset.c_str(), 1);
    const Document before = host->document;

    FilterRun run;
    run.dialog = true;
    ASSERT_EQ(host->runFilter(run), 0);
    const std::string report = lastReport();
    EXPECT_NE(report.find("mode=2"), std::string::npos) << report;
    EXPECT_NE(report.find("doc=portrait.psd layer=Background"), std::string::npos) << report;
    EXPECT_NE(report.find("channels=3 bytes=1"), std::string::npos) << report;
    EXPECT_EQ(report.find("paramin"), std::string::npos) << report; // nothing supplied to a dialog run
    const Change c = measure(before, before.layers[0], host->document, host->document.layers[0], regions);
    std::printf("8-bit: changed inside %lld, fine %.3f, medium %.3f\n", (long long)c.changedInside,
                c.figures.fineRatio, c.figures.mediumRatio);
    EXPECT_EQ(c.changedOutside, 0);
    EXPECT_GT(c.changedInside, 1000);
    EXPECT_LT(c.figures.fineRatio, 0.8);
    EXPECT_FALSE(host->progress.empty());
    for (const Progress& p : host->progress)
        EXPECT_TRUE(p.done >= 0 && p.done <= p.total) << p.done << "/" << p.total;

    // The record: the parameters the user ended with (the preset's), also behind "repeat filter".
    const std::string text = parameterText(host->recordedDescriptor);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\0');
    LumidermaParam recorded;
    ASSERT_TRUE(recorded.fromXmlText(text));
    EXPECT_EQ(recorded.skinDetails.smooth_amount, 100);
    const std::vector<uint8_t> handle = handleBytes(host->lastParameters);
    EXPECT_EQ(std::string(handle.begin(), handle.end()), text);

    // Repeat filter and the recorded action: silent runs with the recorded parameters.
    ::unsetenv("LUMIDERMA_STANDIN_PRESET");
    FilterRun repeat;
    repeat.lastFilter = true;
    ASSERT_EQ(host->runFilter(repeat), 0);
    EXPECT_NE(lastReport().find("mode=3"), std::string::npos) << lastReport();
    EXPECT_NE(lastReport().find("paramin=1"), std::string::npos) << lastReport();
    const Descriptor action = host->lastDescriptor;
    FilterRun replay;
    replay.descriptor = &action;
    ASSERT_EQ(host->runFilter(replay), 0);
    EXPECT_NE(lastReport().find("mode=3"), std::string::npos) << lastReport();
    EXPECT_NE(lastReport().find("optin=000 task=0"), std::string::npos) << lastReport();
    for (const auto& [selector, result] : host->selectorCalls)
        EXPECT_EQ(result, 0) << selector;
    EXPECT_TRUE(IsWindowEnabled(host->window));
}

// A 16-bit RGB layer with the helper present: the user's output option is recorded with the
// parameters, and the helper's replay puts the retouch on a duplicated layer.
TEST_F(PluginFixture, SixteenBitLayerRecordsOptionsAndIsRetouchedOnADuplicate) {
    std::string error;
    ASSERT_TRUE(host->loadHelper(pstest::kHelperFile, error)) << error;
    ASSERT_EQ(host->callHelper(pi::kSPInterfaceCaller, pi::kSPStartupSelector), 0);
    host->document = pstest::portraitDocument(16);
    const quality::PortraitRegions regions = selectFace(host->document);
    ASSERT_FALSE(regions.faces.empty());
    ::setenv("LUMIDERMA_STANDIN_RETOUCH", "engine", 1);
    ::setenv("LUMIDERMA_STANDIN_PRESET", pstest::kAllOnPreset.c_str(), 1);
    ::setenv("LUMIDERMA_STANDIN_OPTIONS", "DupL", 1);
    const Document before = host->document;

    FilterRun run;
    run.dialog = true;
    ASSERT_EQ(host->runFilter(run), 0);
    const std::vector<std::string> lines = reports();
    ASSERT_EQ(lines.size(), 2u); // the windowed run, then the helper's silent one
    EXPECT_NE(lines[0].find("mode=2"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("bytes=2"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("helper=1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("mode=3"), std::string::npos) << lines[1];

    EXPECT_EQ(host->recordedDescriptor.keys(), (std::vector<std::string>{"lmP0", "DupL"}));
    EXPECT_EQ(host->lastDescriptor.keys(), std::vector<std::string>{"lmP0"}); // the helper's work

    ASSERT_EQ(host->document.layers.size(), 2u);
    EXPECT_EQ(host->document.layers[0].pixels, before.layers[0].pixels); // the source layer as it was
    EXPECT_EQ(host->document.layers[1].name, "Lumiderma");
    const Change c = measure(before, before.layers[0], host->document, host->document.layers[1], regions);
    std::printf("16-bit: changed inside %lld, fine %.3f, medium %.3f\n", (long long)c.changedInside,
                c.figures.fineRatio, c.figures.mediumRatio);
    EXPECT_EQ(c.changedOutside, 0);
    EXPECT_LT(c.figures.fineRatio, 0.8);
    EXPECT_EQ(host->callHelper(pi::kSPInterfaceCaller, pi::kSPShutdownSelector), 0);
}

// The user cancels in the host while the editor works: one cancel message reaches the editor, the run
// ends cancelled, and the layer stays as it was.
TEST_F(PluginFixture, CancelInTheHostReachesTheEditorOnce) {
    host->document = pstest::flatDocument(40, 30, false, 8, {10, 100, 200});
    const Document before = host->document;
    host->settings.cancelAfterProgress = 3;
    ::setenv("LUMIDERMA_STANDIN_ANSWER", "wait-cancel", 1);
    FilterRun run;
    run.dialog = true;
    EXPECT_EQ(host->runFilter(run), pi::userCanceledErr);
    EXPECT_NE(lastReport().find("cancels=1 result=65408"), std::string::npos) << lastReport();
    EXPECT_EQ(host->document.layers[0].pixels, before.layers[0].pixels);
    EXPECT_GE(host->progress.size(), 3u);
}

// What the editor answers becomes the run's result; a result that is no success leaves the layer.
TEST_F(PluginFixture, EditorResultsBecomeTheRunsResult) {
    struct Case {
        const char* answer;
        int16_t result;
    } cases[] = {
        {"apply", 0},        {"cancel", pi::userCanceledErr}, {"fail=108", 108}, {"fail=109", 109},
        {"crash", 100},      // ended by a signal before it gave a result
        {"bad-header", 107}, // an output block that no longer fits the host's buffer
    };
    for (const Case& c : cases) {
        host->document = pstest::flatDocument(16, 12, false, 8, {10, 100, 200});
        const Document before = host->document;
        ::setenv("LUMIDERMA_STANDIN_ANSWER", c.answer, 1);
        FilterRun run;
        run.dialog = true;
        EXPECT_EQ(host->runFilter(run), c.result) << c.answer;
        EXPECT_EQ(host->document.layers[0].pixels == before.layers[0].pixels, c.result != 0) << c.answer;
        EXPECT_TRUE(pstest::leftoverBlocks().empty()) << c.answer;
    }
}

// What travels: samples blue first, names, profile, transparency and selection blocks, for 16-bit
// coordinates and for the big-document record, with padded rows.
TEST_F(PluginFixture, BlocksCarryTheDocument) {
    enum : unsigned {
        kAlpha = 1,
        kRectangle = 2,
        kMask = 4,
        kBig = 8,
        kProfile = 16,
        kNoProfiles = 32,
        kUnnamed = 64
    };
    struct Case {
        const char* what;
        unsigned setup;
        int32_t padding;
        std::vector<const char*> expected;
        const char* absent;
    } cases[] = {
        {"plain", 0, 0, {"first=200,100,10", "doc=portrait.psd", "profile=0"}, "selectionblock"},
        {"transparency",
         kAlpha,
         3,
         {"transparency=1", "first=200,100,10", "layer=Background"},
         "selectionblock"},
        {"rectangle",
         kRectangle | kBig | kProfile | kUnnamed,
         0,
         {"selectionblock=4,2,8,6,0", "doc= layer="},
         "profile=0"},
        {"feathered",
         kMask | kBig | kProfile | kNoProfiles,
         5,
         {"selectionblock=4,2,8,6,13", "profile=0"},
         "transparency"},
    };
    for (const Case& c : cases) {
        Document d = pstest::flatDocument(20, 10, false, 8, {10, 100, 200, 255}, c.setup & kAlpha);
        if (c.setup & kUnnamed)
            d.name.clear();
        if (c.setup & kRectangle) {
            d.rectangularSelection = true;
            d.selectionBounds = {2, 4, 8, 12};
        }
        if (c.setup & kMask)
            pstest::selectEllipse(d, 4, 2, 12, 8);
        if (c.setup & kProfile)
            d.iccProfile = XColorSpace::builtIn(0).iccData();
        host->document = d;
        host->settings.bigDocument = c.setup & kBig;
        host->settings.rowPadding = c.padding;
        host->settings.canUseICCProfiles = !(c.setup & kNoProfiles);
        FilterRun run;
        run.dialog = true;
        ASSERT_EQ(host->runFilter(run), 0) << c.what;
        const std::string report = lastReport();
        for (const char* e : c.expected)
            EXPECT_NE(report.find(e), std::string::npos) << c.what << ": " << e << " in " << report;
        EXPECT_EQ(report.find(c.absent), std::string::npos) << c.what << ": " << report;
        EXPECT_EQ(host->record().bigDocumentData != nullptr &&
                      host->record().bigDocumentData->PluginUsing32BitCoordinates,
                  bool(c.setup & kBig))
            << c.what;
    }
}

// The About selector starts the editor's About mode; a filter run of the same plug-in object after it
// is a filter run again.
TEST_F(PluginFixture, AboutThenAFilterRun) {
    host->document = pstest::flatDocument(8, 8, true, 16, {1000});
    EXPECT_EQ(host->about(), 0);
    EXPECT_NE(lastReport().find("mode=1"), std::string::npos) << lastReport();
    FilterRun run;
    run.dialog = true;
    EXPECT_EQ(host->runFilter(run), 0);
    EXPECT_NE(lastReport().find("mode=2"), std::string::npos) << lastReport();
    EXPECT_NE(lastReport().find("channels=1 bytes=2"), std::string::npos) << lastReport();
}

// A recorded action's descriptor decides how the run goes: parameters that do not read (or a play that
// asks for the dialog) open the editor's window, the options and the task type are taken all the same.
TEST_F(PluginFixture, RecordedDescriptorsDecideTheRun) {
    const std::string good = LumidermaParam().toXmlText();
    std::string versionZero = good;
    const size_t at = versionZero.find("<version>");
    ASSERT_NE(at, std::string::npos);
    versionZero.replace(at, versionZero.find("</version>") - at, "<version>0");
    auto data = [](const std::string& text) {
        Value v;
        v.type = fourCC("tdta");
        v.data.assign(text.begin(), text.end());
        v.data.push_back(0);
        return v;
    };
    auto integer = [](uint32_t type, int32_t n) {
        Value v;
        v.type = type;
        v.integer = n;
        return v;
    };
    struct Case {
        const char* what;
        std::function<void(Descriptor&)> fill;
        int16_t playInfo;
        std::vector<const char*> expected;
        std::vector<std::string> recorded;
    } cases[] = {
        {"parameters and no options",
         [&](Descriptor& d) { d.put(fourCC("lmP0"), data(good)); },
         pi::plugInDialogDontDisplay,
         {"mode=3", "paramin=1", "optin=000 task=0"},
         {"lmP0"}},
        {"a task type other than 1 counts as 0",
         [&](Descriptor& d) {
             d.put(fourCC("lmP0"), data(good));
             d.put(fourCC("SmtF"), integer(fourCC("bool"), 1));
             d.put(fourCC("TkTy"), integer(fourCC("long"), 2));
         },
         pi::plugInDialogDontDisplay,
         {"mode=3", "optin=010 task=0"},
         {"lmP0", "SmtF"}},
        {"task type 1 reaches the editor",
         [&](Descriptor& d) {
             d.put(fourCC("lmP0"), data(good));
             d.put(fourCC("TkTy"), integer(fourCC("long"), 1));
         },
         pi::plugInDialogDontDisplay,
         {"mode=3", "task=1"},
         {"lmP0"}},
        {"parameters of version 0 open the window",
         [&](Descriptor& d) { d.put(fourCC("lmP0"), data(versionZero)); },
         pi::plugInDialogDontDisplay,
         {"mode=2"},
         {"lmP0"}},
        {"no parameters: the window, with the recorded option",
         [&](Descriptor& d) { d.put(fourCC("DupL"), integer(fourCC("bool"), 1)); },
         pi::plugInDialogDontDisplay,
         {"mode=2"},
         {"lmP0", "DupL"}},
        {"a play asking for the dialog",
         [&](Descriptor& d) { d.put(fourCC("lmP0"), data(good)); },
         pi::plugInDialogDisplay,
         {"mode=2", "paramin=1"},
         {"lmP0"}},
    };
    ::setenv("LUMIDERMA_STANDIN_RETOUCH", "invert", 1);
    for (const Case& c : cases) {
        host->document = pstest::flatDocument(12, 8, false, 8, {10, 100, 200});
        Descriptor action;
        c.fill(action);
        FilterRun run;
        run.descriptor = &action;
        run.playInfo = c.playInfo;
        ASSERT_EQ(host->runFilter(run), 0) << c.what;
        const std::string report = lastReport();
        for (const char* e : c.expected)
            EXPECT_NE(report.find(e), std::string::npos) << c.what << ": " << e << " in " << report;
        EXPECT_EQ(host->recordedDescriptor.keys(), c.recorded) << c.what;
    }
}

// The editor program itself (not the stand-in) takes a silent run: it reads the record the last
// session left in its parameter file, renders the host's layer with the engine through the
// selection without a window, hands it back and ends with success. Then a dialog run, closed.
TEST_F(PluginFixture, TheEditorProgramTakesSilentAndDialogRuns) {
    std::filesystem::remove(programFolder + "/Lumiderma");
    std::filesystem::create_symlink(LUMIDERMA_PROGRAM_FOLDER "/Lumiderma", programFolder + "/Lumiderma");
    std::ifstream presetFile(pstest::kAllOnPreset);
    const std::string preset((std::istreambuf_iterator<char>(presetFile)), std::istreambuf_iterator<char>());
    const size_t from = preset.find("<filter_param>");
    const size_t to = preset.find("</filter_param>");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
    const std::string record = preset.substr(from, to + std::strlen("</filter_param>") - from);
    LumidermaParam expected;
    ASSERT_TRUE(expected.fromXmlText(record));
    std::ofstream(dataFolder + "/filter_param.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                                    << record;

    host->document = pstest::portraitDocument(8);
    const quality::PortraitRegions regions = selectFace(host->document);
    ASSERT_FALSE(regions.faces.empty());
    const Document before = host->document;
    ASSERT_EQ(host->runFilter(FilterRun{}), 0);
    const Change c = measure(before, before.layers[0], host->document, host->document.layers[0], regions);
    std::printf("editor program, silent: changed inside %lld, fine %.3f\n", (long long)c.changedInside,
                c.figures.fineRatio);
    EXPECT_EQ(c.changedOutside, 0);
    EXPECT_GT(c.changedInside, 1000);
    EXPECT_LT(c.figures.fineRatio, 0.8);
    EXPECT_TRUE(IsWindowEnabled(host->window));

    // A dialog run: the editor makes its window with the layer as the document; closing the window
    // (as its close box does) cancels: the host hears a cancel and the layer stays as it was.
    const Document silent = host->document;
    std::atomic<bool> done{false};
    std::thread user([&done] {
        for (int i = 0; i < 1200 && !done; ++i) {
            // The window exists once the editor took the layer; the close waits for its loop.
            if (const HWND editor = FindWindow(u"Lumiderma", nullptr)) {
                PostMessage(editor, WM_CLOSE, 0, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    FilterRun dialog;
    dialog.dialog = true;
    const int16_t result = host->runFilter(dialog);
    done = true;
    user.join();
    EXPECT_EQ(result, -128);
    EXPECT_EQ(host->document.layers[0].pixels, silent.layers[0].pixels);
    EXPECT_TRUE(IsWindowEnabled(host->window));
}
