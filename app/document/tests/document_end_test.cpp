// The editor's end under a photo's load and analysis: the job started ahead for the command line's photo,
// or the one an open waits for when its window goes, is cancelled and waited for before anything it writes
// or reads is freed; it stops before its next step, and the open it served answers that it was cancelled
// without telling anybody. The end comes at chosen steps of the job (held there by its predictor) and at
// moments spread over a whole load and analysis with the models.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/document/tests/document_test_support.h"

namespace {

using doctest::DocumentFixture;

/// Waits (polling) until the flag is set.
void waitUntilSet(const std::atomic<bool>& flag) {
    while (!flag.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

/// A predictor held until it is let go: it says when it was entered and whether it is still running, and
/// finds nobody in the photo.
struct HeldPrediction {
    std::atomic<bool> entered{false}, letGo{false}, running{false};
    std::atomic<int> calls{0};

    CWorkThread::PersonPredictor predictor() {
        return [this](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&, const XColorSpace&) {
            running = true;
            ++calls;
            entered = true;
            waitUntilSet(letGo);
            data.clear();
            running = false;
        };
    }
};

/// An owner whose render holds the work thread until it is let go.
struct HeldRenderOwner : IWorkThreadOwner {
    std::atomic<bool> letGo{false};
    bool ApplyFilter(int32_t, int32_t, __XProgressObj&) override {
        waitUntilSet(letGo);
        return true;
    }
};

} // namespace

// The end asks at chosen steps: before the job began (the thread still busy with a render), and while the
// persons are predicted. The job stops before its next step: nothing is loaded in the first case, no mask
// is made in the second, and the open of that photo answers that it was cancelled.
TEST_F(DocumentFixture, AnEndStopsTheLoadBeforeItsNextStep) {
    HeldPrediction held;
    thread.SetPersonPredictor(held.predictor());
    const std::u16string tulips = photo("tulips.jpg");
    ImageFile::IMAGE_FILE_DATA record;
    CImageDataInfo working;
    PHOTO_ANALYSIS analysis;

    // Before the job began.
    HeldRenderOwner render;
    RENDER_REQUEST renderRequest;
    renderRequest.progress = std::make_shared<__XProgressObj>(1);
    thread.SetOwner(&render);
    ASSERT_TRUE(thread.PostThreadMessage(WMT_APPLY_FILTER, 0, reinterpret_cast<LPARAM>(&renderRequest)));
    thread.AnalyzeAhead(tulips);
    thread.CancelJobs();
    render.letGo = true;
    EXPECT_EQ(thread.AnalyzeImage(tulips, record, working, analysis), kAnalyzeCancelled);
    EXPECT_TRUE(renderRequest.progress->done.load());
    thread.SetOwner(document.get());
    EXPECT_FALSE(working.hasImage()) << "nothing was loaded";
    EXPECT_EQ(held.calls, 0);

    // While the persons are predicted.
    thread.AnalyzeAhead(tulips);
    waitUntilSet(held.entered);
    thread.CancelJobs();
    held.letGo = true;
    EXPECT_EQ(thread.AnalyzeImage(tulips, record, working, analysis), kAnalyzeCancelled);
    EXPECT_EQ(held.calls, 1);
    EXPECT_TRUE(working.hasImage()) << "the steps before the cancel were done";
    EXPECT_TRUE(analysis.bodyMask.isEmpty()) << "no mask was made after it";
    EXPECT_TRUE(analysis.featureMasks.empty());

    // Not cancelled, the same job goes to its end.
    thread.AnalyzeAhead(tulips);
    EXPECT_EQ(thread.AnalyzeImage(tulips, record, working, analysis), 0);
    EXPECT_EQ(held.calls, 2);
}

// The wait of an open or of the shut-down returns only once the job ended: the busy wait gives up when
// the main window goes (its progress window goes with it), and the job writes into what the open holds on
// its stack. The open given up so answers that it was cancelled, keeps the document as it was and says
// nothing; the shut-down's end of the jobs returns once the job ended, and the thread then stops.
TEST_F(DocumentFixture, AnOpenOrAnEndReturnsOnlyOnceTheJobEnded) {
    HeldPrediction held;
    thread.SetPersonPredictor(held.predictor());
    const std::u16string tulips = photo("tulips.jpg");

    // The window goes while the open waits: the waiter gives up with the job in its prediction.
    std::atomic<bool> gaveUp{false};
    thread.SetJobWaiter([&](const std::shared_ptr<__XProgressObj>&, int) {
        waitUntilSet(held.entered);
        gaveUp = true;
    });
    std::thread letGo([&] {
        waitUntilSet(gaveUp);
        held.letGo = true;
    });
    EXPECT_FALSE(document->Open(tulips));
    letGo.join();
    EXPECT_FALSE(held.running) << "the open returned while the job ran";
    EXPECT_TRUE(host.messages.empty()) << "a given-up open is said to nobody";
    EXPECT_FALSE(document->HasImage());
    EXPECT_FALSE(document->IsOpening());

    // The shut-down during the job started ahead.
    held.entered = false;
    held.letGo = false;
    thread.SetJobWaiter(nullptr);
    thread.AnalyzeAhead(tulips);
    waitUntilSet(held.entered);
    std::thread letGoLater([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held.letGo = true;
    });
    thread.EndJobs();
    EXPECT_FALSE(held.running) << "the end of the jobs returned while one ran";
    letGoLater.join();
    document.reset();
    thread.Stop();
    EXPECT_FALSE(thread.HasThread());
}

// The editor ends at moments spread over a whole load and analysis of a portrait (of the photo of its
// command line, started ahead, and of an open whose window goes): each time the job ends, its result is the
// whole analysis or a cancel before the masks, and the document and the thread go after it. The persons
// are found by the models, and by a stand-in that finds nobody after a wait as long as the service's answer.
// Under ThreadSanitizer the stand-in alone: the models' runtime runs threads it cannot follow (the suite's
// tests of that stage all predict with stand-ins).
TEST_F(DocumentFixture, TheEditorEndsAtAnyMomentOfALoad) {
    const std::u16string portrait = photo("grace_hopper.jpg");
    struct Road {
        const char* name;
        CWorkThread::PersonPredictor predictor; // null: the models
    };
    std::vector<Road> roads{
        {"a stand-in", [](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&, const XColorSpace&) {
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             data.clear();
         }}};
#if !defined(__SANITIZE_THREAD__)
    roads.push_back({"the models", nullptr});
    // The service is started and reached beforehand, as at the editor's start.
    AppService::Client::shared().connect();
    AppService::Client::shared().connection();
#endif
    for (const Road& road : roads) {
        // The length of a whole job.
        thread.SetPersonPredictor(road.predictor);
        const auto start = std::chrono::steady_clock::now();
        {
            ImageFile::IMAGE_FILE_DATA record;
            CImageDataInfo working;
            PHOTO_ANALYSIS analysis;
            ASSERT_EQ(thread.AnalyzeImage(portrait, record, working, analysis), 0) << road.name;
            ASSERT_EQ(analysis.bodyMask.isEmpty(), road.predictor != nullptr) << road.name;
        }
        const auto whole = std::chrono::steady_clock::now() - start;
        constexpr int kMoments = 6;
        int cancelled = 0, finished = 0;
        for (int moment = 0; moment <= kMoments; ++moment) {
            for (const bool windowGoes : {false, true}) {
                const auto at = whole * moment / kMoments;
                CWorkThread editorThread;
                ASSERT_TRUE(editorThread.CreateThread());
                editorThread.SetPersonPredictor(road.predictor);
                auto editorDocument = std::make_unique<CLumidermaDocument>(nullptr, &editorThread);
                ImageFile::IMAGE_FILE_DATA record;
                CImageDataInfo working;
                PHOTO_ANALYSIS analysis;
                int result = 0;
                if (windowGoes) {
                    // The open's busy wait gives up at the moment, when the main window goes.
                    editorThread.SetJobWaiter([at](const std::shared_ptr<__XProgressObj>& progress, int) {
                        const auto until = std::chrono::steady_clock::now() + at;
                        while (!progress->done.load() && std::chrono::steady_clock::now() < until)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    });
                    result = editorThread.AnalyzeImage(portrait, record, working, analysis);
                } else {
                    editorThread.AnalyzeAhead(portrait);
                    std::this_thread::sleep_for(at);
                    editorThread.EndJobs();
                    result = editorThread.AnalyzeImage(portrait, record, working, analysis);
                }
                const std::string where = std::string(road.name) + ", moment " + std::to_string(moment) +
                                          (windowGoes ? ", the window goes" : ", the editor ends");
                if (result == 0) {
                    ++finished;
                    EXPECT_TRUE(working.hasImage()) << where;
                    EXPECT_EQ(analysis.bodyMask.isEmpty(), road.predictor != nullptr) << where;
                } else {
                    ++cancelled;
                    EXPECT_EQ(result, kAnalyzeCancelled) << where;
                    // A job that the window's going found in its masks ends them; the open is given up all
                    // the same.
                    if (!windowGoes) {
                        EXPECT_TRUE(analysis.bodyMask.isEmpty()) << where << ": no mask after the cancel";
                    }
                }
                editorDocument.reset();
                editorThread.Stop();
                EXPECT_FALSE(editorThread.HasThread()) << where;
            }
        }
        std::printf("%s: the load cancelled %d times, ended after the whole analysis %d times\n", road.name,
                    cancelled, finished);
    }
}
