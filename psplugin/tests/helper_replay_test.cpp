// The automation helper in the host stand-in: start and shut-down, its presence mutex, the notifier
// on the filter's event and the replay of the filter with the output options in one history state.

#include <gtest/gtest.h>

#include "foundation/ipc/XIPCMutex.h"
#include "plugin_test_support.h"
#include "psexchange/PSSession.h"

using namespace pshost;
using pstest::PluginFixture;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> stepEvents(const HistoryState& state) {
    std::vector<std::string> events;
    for (const PlayedStep& step : state.steps)
        events.push_back(step.event);
    return events;
}

} // namespace

class HelperFixture : public PluginFixture {
protected:
    std::string filterEvent;
    void SetUp() override {
        PluginFixture::SetUp();
        std::string error;
        ASSERT_TRUE(host->loadHelper(pstest::kHelperFile, error)) << error;
        filterEvent = stringIdOf(host->filterEvent);
    }
    void TearDown() override {
        if (host)
            host->callHelper(pi::kSPInterfaceCaller, pi::kSPShutdownSelector);
        PluginFixture::TearDown();
    }
};

// All three options: the plain run is undone and one state named after the product holds the copy and
// its name, the placed layer, the filter, the mask layer with its reveal-all mask, the mask run and the
// return to the composite. The layers come out as the steps made them.
TEST_F(HelperFixture, ReplaysAllOptionsInOneHistoryState) {
    ASSERT_EQ(host->callHelper(pi::kSPInterfaceCaller, pi::kSPStartupSelector), 0);
    EXPECT_TRUE(XIPCMutex::isHeld(NS_PSFILTER::helperMutexName(uint32_t(::getpid()))));
    // Skin-coloured on the left, blue on the right: the output mask tells them apart.
    Document d = pstest::flatDocument(24, 16, false, 8, {180, 120, 100});
    for (int y = 0; y < d.height; ++y)
        for (int x = d.width / 2; x < d.width; ++x) {
            uint8_t* p = d.layers[0].pixels.data() + (size_t(y) * d.width + x) * 3;
            p[0] = 30;
            p[1] = 60;
            p[2] = 200;
        }
    pstest::selectEllipse(d, 2, 2, 22, 14);
    host->document = d;
    ::setenv("LUMIDERMA_STANDIN_OPTIONS", "DupL,SmtF,OutM", 1);

    FilterRun run;
    run.dialog = true;
    ASSERT_EQ(host->runFilter(run), 0);

    ASSERT_EQ(host->history.size(), 1u);
    const HistoryState& state = host->history[0];
    EXPECT_EQ(state.name, "Lumiderma");
    EXPECT_EQ(stepEvents(state), (std::vector<std::string>{"CpTL", "setd", "newPlacedLayer", filterEvent,
                                                           "Mk  ", "Mk  ", filterEvent, "slct"}));
    for (const PlayedStep& step : state.steps)
        EXPECT_EQ(step.result, 0) << step.event;
    EXPECT_EQ(host->played.front().event, "undo"); // the plain run went first
    // The filter steps carry only the parameters; the mask run asks for the mask task.
    EXPECT_EQ(state.steps[3].descriptor.keys(), std::vector<std::string>{"lmP0"});
    EXPECT_EQ(state.steps[6].descriptor.keys(), (std::vector<std::string>{"lmP0", "TkTy"}));
    EXPECT_EQ(state.steps[6].descriptor.find(fourCC("TkTy"))->integer, 1);
    EXPECT_EQ(host->lastDescriptor.keys(), std::vector<std::string>{"lmP0"});

    const Document& after = host->document;
    ASSERT_EQ(after.layers.size(), 3u);
    EXPECT_EQ(after.layers[0].pixels, d.layers[0].pixels);
    EXPECT_EQ(after.layers[1].name, "Lumiderma");
    EXPECT_TRUE(after.layers[1].placed);
    EXPECT_TRUE(after.layers[1].smartFilter);
    EXPECT_NE(after.layers[1].pixels, d.layers[0].pixels);
    EXPECT_EQ(after.layers[2].name, "Lumiderma Mask");
    ASSERT_TRUE(after.layers[2].hasMask);
    EXPECT_FALSE(after.targetMask);
    // The editor's runs: the windowed one (mask file written), the silent filter, the silent mask task.
    const std::vector<std::string> lines = reports();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("mode=2"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("mode=3"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("task=0"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("channels=1"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("task=1"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("result=0"), std::string::npos) << lines[2];
    EXPECT_FALSE(fs::exists(dataFolder + "/filter_mask.dat")); // taken by the mask task
    // The mask is no longer the reveal-all one it was made as: the skin mask went into it.
    bool all = true;
    for (uint8_t v : after.layers[2].mask)
        all = all && v == 255;
    EXPECT_FALSE(all);
    EXPECT_EQ(liveActionObjects(), 0u);
}

// One option at a time: the steps of that option and the filter, nothing else.
TEST_F(HelperFixture, EachOptionAlone) {
    ASSERT_EQ(host->callHelper(pi::kSPInterfaceCaller, pi::kSPStartupSelector), 0);
    struct Case {
        const char* options;
        std::vector<std::string> events;
        size_t layers;
    } cases[] = {
        {"", {filterEvent}, 1},
        {"DupL", {"CpTL", "setd", filterEvent}, 2},
        {"SmtF", {"newPlacedLayer", filterEvent}, 1},
    };
    for (const Case& c : cases) {
        host->history.clear();
        host->played.clear();
        host->document = pstest::flatDocument(12, 8, false, 8, {180, 120, 100});
        ::setenv("LUMIDERMA_STANDIN_OPTIONS", c.options, 1);
        FilterRun run;
        run.dialog = true;
        ASSERT_EQ(host->runFilter(run), 0) << c.options;
        ASSERT_EQ(host->history.size(), 1u) << c.options;
        // Without options the plain run stands (its own state); with one it was undone and replayed.
        EXPECT_EQ(stepEvents(host->history[0]), c.events) << c.options;
        EXPECT_EQ(host->document.layers.size(), c.layers) << c.options;
        EXPECT_EQ(host->lastDescriptor.keys(), std::vector<std::string>{"lmP0"}) << c.options;
    }
}

// The host's version and suites decide what the helper does; shut-down removes the notifier.
TEST_F(HelperFixture, StartupRulesAndShutdown) {
    struct Case {
        const char* what;
        int32_t version;
        bool propertySuite;
        SPErr result;
        bool listening;
    } cases[] = {
        {"version 18", 0x00120000, true, 0, true},
        {"version 17", 0x00110000, true, 0, false},
        {"no property suite", 0x00160000, false, SPErr(fourCC("intr")), false},
    };
    for (const Case& c : cases) {
        host->notifiers.clear();
        host->settings.version = c.version;
        host->settings.propertySuite = c.propertySuite;
        EXPECT_EQ(host->callHelper(pi::kSPInterfaceCaller, pi::kSPStartupSelector), c.result) << c.what;
        EXPECT_EQ(host->notifiers.count(host->filterEvent), c.listening ? 1u : 0u) << c.what;
        EXPECT_EQ(host->callHelper(pi::kSPInterfaceCaller, pi::kSPShutdownSelector), c.result) << c.what;
        EXPECT_EQ(host->notifiers.count(host->filterEvent), 0u) << c.what;
    }
    host->settings = HostSettings();
    EXPECT_EQ(host->callHelper(pi::kPSPhotoshopCaller, pi::kPSDoItSelector), 0);
    EXPECT_EQ(host->callHelper(pi::kSPInterfaceCaller, pi::kSPAboutSelector), 0);
    EXPECT_EQ(host->callHelper("Other Caller", "Other"), 0);
    EXPECT_EQ(host->notifiers.count(host->filterEvent), 0u); // the menu item and About start nothing
}
