// The document road with the real models: a portrait opened and analysed on the work thread, a change of
// the skin details seen by the render callback on the skin and not on the background, undo and redo, and
// the photo saved as a 16-bit TIFF in a chosen colour space, read back and measured; the navigator's
// overview with and without the skin-mask overlay; the errors of a missing photo, a broken one, an
// unsupported name and a failing analysis, which keep the open document.
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/document/tests/document_test_support.h"
#include "bench/quality/PortraitQuality.h"
#include "editor/history/History.h"
#include "editor/panels/AdjustmentRoad.h"
#include "editor/windows/NaviPanel.h"
#include "foundation/text/XDictionary.h"
#include "foundation/text/XFormat.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/ImageLoading.h"
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/WinApi.h"

namespace {

using doctest::DocumentFixture;

/// The slider of the skin-details panel that writes the smoothing amount.
const SliderBinding* smoothAmountSlider() {
    for (const SliderBinding& binding : SlidersOfSection(LumidermaParam::kSkinDetails)) {
        LumidermaParam probe;
        binding.write(probe, 77);
        if (probe.skinDetails.smooth_amount == 77)
            return &binding;
    }
    return nullptr;
}

/// Mean absolute difference of the 16-bit samples of two images of one size over a rectangle.
double meanDifference(const CImageDataInfo& a, const CImageDataInfo& b, const __XRectI& rect) {
    double sum = 0;
    int64_t count = 0;
    for (int64_t y = rect.y; y < rect.y + rect.height; ++y) {
        const auto* ra = reinterpret_cast<const uint16_t*>(a.image().pixels() + a.stride() * y);
        const auto* rb = reinterpret_cast<const uint16_t*>(b.image().pixels() + b.stride() * y);
        for (int64_t x = rect.x * 3; x < (rect.x + rect.width) * 3; ++x, ++count)
            sum += std::abs(static_cast<double>(ra[x]) - rb[x]);
    }
    return count ? sum / static_cast<double>(count) : 0;
}

/// The full-size render of the current record through the main render callback.
CImageDataInfo renderWhole(const CImageDataInfo& working) {
    CImageDataInfo out(working.width(), working.height(), 3, 2);
    EXPECT_EQ(CLumidermaDocument::MainRenderCallback(nullptr, &out, &working, 1.0, 0, 0, &working), 1);
    return out;
}

/// An 8-bit sRGB copy of an image in a colour space (the quality figures' input).
XImage toSrgb8(const XImageInfo& image, const XColorSpace& space) {
    XImage out({image.width(), image.height()}, XPixelFormats::BGR8);
    EXPECT_TRUE(convertImage(image, space, out, XColorSpace::builtIn(0)));
    return out;
}

/// A predictor standing in for models that cannot be used: it fails with the code.
void failingPredictor(Sibyls::PREDICTED_PERSONS_DATA&, const XImageInfo&, const XColorSpace&) {
    throw 7;
}

} // namespace

TEST_F(DocumentFixture, PortraitOpensAdjustsUndoesAndSavesAsSixteenBitTiff) {
    AppService::Client::shared().connect();
    const std::u16string input = photo("astronaut.png");
    ASSERT_TRUE(document->Open(input));
    ASSERT_TRUE(document->HasImage());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(document->IsModified()) << "a document starts modified";
    EXPECT_TRUE(host.titleModified);
    EXPECT_EQ(document->DisplayName(), u"astronaut.png");
    EXPECT_EQ(document->Title(), u"astronaut");
    const CImageDataInfo& working = document->WorkingImage();
    ASSERT_EQ(working.width(), 512);
    EXPECT_EQ(working.bytesPerChannel(), 2u);
    EXPECT_EQ(host.shownSource, &working);
    // The analysis: a face with its features, a body, the automatic values from the face.
    const PHOTO_ANALYSIS& analysis = document->Analysis();
    ASSERT_FALSE(analysis.prediction.persons.empty());
    EXPECT_FALSE(analysis.bodyMask.isEmpty());
    EXPECT_FALSE(analysis.featureMasks.empty());
    EXPECT_EQ(document->Session().History().GetCount(), 1u);
    // Empty refine masks of the photo's size after a cache miss.
    EXPECT_EQ(document->Refine().add.rect().width, 512);

    // Before any change the render is the photo.
    const CImageDataInfo before = renderWhole(working);
    const __XRectI whole{0, 0, 512, 512};
    EXPECT_LT(meanDifference(before, working, whole), 1.0);

    // The skin details amount through the adjustment road, as the panel's slider drives it.
    const SliderBinding* slider = smoothAmountSlider();
    ASSERT_NE(slider, nullptr);
    CAdjustmentRoad road(LumidermaParam::kSkinDetails, &document->Params(), document.get());
    road.Begin(slider->id);
    road.SetSliderPos(slider->id, 80);
    road.Change(slider->id);
    road.End(slider->id);
    EXPECT_EQ(document->Params().skinDetails.smooth_amount, 80);
    EXPECT_EQ(document->Session().History().GetCount(), 2u);

    const CImageDataInfo after = renderWhole(working);
    const Sibyls::PredictResult& face = analysis.prediction.persons[0].detection;
    const __XRectI faceBox{static_cast<int64_t>(face->x * 512 + face->width * 128),
                           static_cast<int64_t>(face->y * 512 + face->height * 256),
                           static_cast<int64_t>(face->width * 256), static_cast<int64_t>(face->height * 128)};
    const __XRectI corner{0, 0, 48, 48};
    EXPECT_GT(meanDifference(after, working, faceBox), 20.0) << "the skin is retouched";
    EXPECT_LT(meanDifference(after, working, corner), 1.0) << "the background is not";

    // Undo brings the opening record back, redo the change; the render follows.
    EXPECT_TRUE(document->GoToHistory(-1));
    EXPECT_EQ(document->Params().skinDetails.smooth_amount, 0);
    EXPECT_LT(meanDifference(renderWhole(working), working, whole), 1.0);
    EXPECT_FALSE(document->GoToHistory(-1)) << "nothing before the opening record";
    EXPECT_TRUE(document->GoToHistory(-2));
    EXPECT_EQ(document->Params().skinDetails.smooth_amount, 80);
    EXPECT_FALSE(document->GoToHistory(-2)) << "nothing after the newest record";
    EXPECT_LT(meanDifference(renderWhole(working), after, whole), 0.5);

    // Save as: a 16-bit TIFF in Adobe RGB through the save options, under a new name.
    host.saveDialog = [](SAVE_OPTIONS_EX& options, int32_t width, int32_t height) {
        EXPECT_EQ(options.width, width);
        EXPECT_EQ(options.height, height);
        options.containerFormat = ImageFile::GUID_ContainerFormatTiff;
        options.use16Bit = true;
        options.colorSpace = XColorSpace::builtIn(1);
        options.suffix = u"smooth";
        return static_cast<int>(kSaveButton);
    };
    const std::u16string saved = path("astronaut-smooth.tif");
    host.savePaths = {saved};
    document->SaveAs();
    ASSERT_TRUE(host.messages.empty()) << utf16ToUTF8(host.messages.front());
    ASSERT_EQ(host.proposedNames.size(), 1u);
    EXPECT_EQ(host.proposedNames[0], u"astronaut-smooth");
    EXPECT_EQ(host.filterIndexes[0], 1) << "the TIFF filter";
    EXPECT_FALSE(document->IsModified());
    EXPECT_TRUE(document->IsSavedOver());
    EXPECT_EQ(document->DisplayName(), u"astronaut-smooth.tif");
    EXPECT_EQ(std::u16string(document->FileRecord().filePath.view()), saved);

    ImageFile::IMAGE_FILE_DATA record;
    XImage written;
    ASSERT_EQ(ImageFile::LoadImageFile(record, written, XString(saved), 1), 0);
    EXPECT_EQ(ImageFile::Codec::layoutBits(record.pixelFormat), 48u);
    EXPECT_EQ(std::u16string(record.colorSpace.description().view()),
              std::u16string(XColorSpace::builtIn(1).description().view()))
        << "the chosen colour space is embedded";
    ImageFile::IMAGE_FILE_DATA inputRecord;
    XImage original;
    ASSERT_EQ(ImageFile::LoadImageFile(inputRecord, original, XString(input), 1), 0);
    const XImage in8 = toSrgb8(original, inputRecord.colorSpace);
    const XImage out8 = toSrgb8(written, record.colorSpace);
    quality::PortraitRegions regions;
    std::string why;
    ASSERT_TRUE(quality::findPortraitRegions(in8, XColorSpace::builtIn(0), regions, why)) << why;
    const quality::QualityFigures figures = quality::measureQuality(in8, out8, regions);
    EXPECT_LT(figures.fineRatio, 0.8) << "the skin is smoother";
    EXPECT_GE(figures.psnrFeatures, 38.0) << "eyes, brows and lips stay";
    EXPECT_GE(figures.psnrBackground, 44.0) << "the background stays";
}

TEST_F(DocumentFixture, BadPhotosAndFailedAnalysesKeepTheOpenDocument) {
    // A document to keep: a small photo analysed without persons.
    thread.SetPersonPredictor(
        [](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&, const XColorSpace&) { data.clear(); });
    ASSERT_TRUE(document->Open(photo("tulips.jpg")));
    EXPECT_TRUE(document->Analysis().prediction.persons.empty());
    EXPECT_TRUE(document->Analysis().featureMasks.empty());
    document->Params().skinDetails.smooth_amount = 40;
    document->OnParamChanged(7, u"40");
    const UniqueID kept = document->Id();
    ASSERT_EQ(document->Session().History().GetCount(), 2u);

    std::ofstream(folder / "broken.jpg") << "\xFF\xD8\xFF\xE0 this is no photo";
    std::ofstream(folder / "notes.txt") << "text";
    struct Case {
        std::u16string path;
        const char* what;
    };
    const Case cases[] = {
        {path("missing.jpg"), "a photo that does not exist"},
        {path("broken.jpg"), "a broken photo"},
        {path("notes.txt"), "an unsupported extension"},
        {path("noextension"), "no extension"},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        EXPECT_FALSE(document->Open(c.path)) << c.what;
        ASSERT_EQ(host.messages.size(), 1u) << c.what;
        EXPECT_FALSE(host.messages[0].empty()) << c.what;
        EXPECT_TRUE(document->Id() == kept) << c.what << ": the open document stays";
        EXPECT_EQ(document->Params().skinDetails.smooth_amount, 40) << c.what;
        EXPECT_EQ(document->Session().History().GetCount(), 2u) << c.what;
    }
    // Models that cannot be used: the analysis fails with their code, the document stays.
    thread.SetPersonPredictor(&failingPredictor);
    host.messages.clear();
    EXPECT_FALSE(document->Open(photo("grace_hopper.jpg")));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(document->Id() == kept);
    EXPECT_EQ(document->DisplayName(), u"tulips.jpg");
    EXPECT_TRUE(document->WorkingImage().isUsable());
    EXPECT_TRUE(host.emptyStates.empty() || !host.emptyStates.back());

    // Without an open document a failed open leaves the window empty.
    document->Close();
    EXPECT_FALSE(document->HasImage());
    host.emptyStates.clear();
    EXPECT_FALSE(document->Open(path("broken.jpg")));
    ASSERT_FALSE(host.emptyStates.empty());
    EXPECT_TRUE(host.emptyStates.back());

    // A photo over the pixel limit is said to be so, with its size and the limit, not as a lack of memory.
    {
        localization::dictionary::shared().loadBytes("\"IDS_MSG_PHOTO_OVER_PIXEL_LIMIT\"=\"The photo has %d "
                                                     "x %d pixels (%.1f megapixels), more than the "
                                                     "limit of %.0f megapixels.\";\n");
        ImageFile::IFConfigs small;
        small.maxPixels = 1000000;
        const std::u16string temp = utf8ToUTF16((folder / "temp").string());
        ImageFile::Init(nullptr, temp.c_str(), &small, false);
        host.messages.clear();
        EXPECT_FALSE(document->Open(photo("grace_hopper_large.jpg")));
        ImageFile::Init(nullptr, temp.c_str(), nullptr, false);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(utf16ToUTF8(host.messages[0]),
                  "The photo has 1536 x 1800 pixels (2.8 megapixels), more than the limit of 1 megapixels.");
    }
}

TEST_F(DocumentFixture, WorkThreadReportsLoadFailuresWithTheFileLayersCode) {
    ImageFile::IMAGE_FILE_DATA record;
    CImageDataInfo destination;
    PHOTO_ANALYSIS analysis;
    std::shared_ptr<__XProgressObj> seen;
    thread.SetJobWaiter([&](const std::shared_ptr<__XProgressObj>& progress, int graceMs) {
        EXPECT_EQ(graceMs, CWorkThread::kAnalyzeGraceMs);
        seen = progress;
        while (!progress->done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(thread.AnalyzeImage(path("missing.png"), record, destination, analysis), 2);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->total.load(), 4u);
    EXPECT_EQ(seen->position.load(), 3u) << "a failed load reports the step after it";
    EXPECT_FALSE(destination.hasImage());

    thread.Stop();
    EXPECT_EQ(thread.AnalyzeImage(photo("tulips.jpg"), record, destination, analysis), -1)
        << "no thread: no job";
}

// The window's copy of the working image is made by the open job beside the prediction: the same pixels in
// a buffer of its own (the render writes into it, never into the working copy); a failed job leaves none,
// and the document shows the job's copy rather than making another.
TEST_F(DocumentFixture, TheOpenJobMakesTheWindowsCopyBesideTheAnalysis) {
    thread.SetPersonPredictor(
        [](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&, const XColorSpace&) { data.clear(); });
    const auto sameRows = [](const CImageDataInfo& a, const CImageDataInfo& b) {
        if (a.width() != b.width() || a.height() != b.height() ||
            a.image().pixelFormat() != b.image().pixelFormat())
            return false;
        const size_t row = size_t(a.width()) * pixelFormatBytesPerPixel(a.image().pixelFormat());
        for (int64_t y = 0; y < a.height(); ++y)
            if (std::memcmp(a.image().pixels() + y * a.stride(), b.image().pixels() + y * b.stride(), row) !=
                0)
                return false;
        return true;
    };
    ImageFile::IMAGE_FILE_DATA record;
    CImageDataInfo destination, display;
    PHOTO_ANALYSIS analysis;
    ASSERT_EQ(thread.AnalyzeImage(photo("tulips.jpg"), record, destination, analysis, &display), 0);
    ASSERT_TRUE(destination.hasImage());
    ASSERT_TRUE(display.hasImage());
    EXPECT_NE(display.image().pixels(), destination.image().pixels());
    EXPECT_TRUE(sameRows(display, destination));

    EXPECT_EQ(thread.AnalyzeImage(path("missing.png"), record, destination, analysis, &display), 2);
    EXPECT_FALSE(display.hasImage()) << "a failed job leaves no copy to show";

    ASSERT_TRUE(document->Open(photo("tulips.jpg")));
    ASSERT_TRUE(host.shownDisplay && host.shownSource);
    EXPECT_NE(host.shownDisplay->image().pixels(), host.shownSource->image().pixels());
    EXPECT_TRUE(sameRows(*host.shownDisplay, *host.shownSource));
}

// The editor's start reads and analyses the photo of its command line while the window is made: the open
// of that photo takes the job's results (or its failure) rather than doing it again; an open of another
// photo waits for the job, drops it and opens its own; a name the open refuses starts nothing.
TEST_F(DocumentFixture, AnOpenStartedAheadHandsItsWorkToTheOpenOfThatPhoto) {
    int predictions = 0;
    thread.SetPersonPredictor(
        [&](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&, const XColorSpace&) {
            ++predictions;
            data.clear();
        });
    const std::u16string tulips = photo("tulips.jpg"), astronaut = photo("astronaut.png");

    document->OpenAhead(tulips);
    ASSERT_TRUE(document->Open(tulips));
    EXPECT_EQ(predictions, 1) << "the open took the job started ahead";
    ASSERT_TRUE(host.shownDisplay && host.shownSource);
    EXPECT_NE(host.shownDisplay->image().pixels(), host.shownSource->image().pixels());
    const int64_t tulipsWidth = document->WorkingImage().width();

    document->OpenAhead(tulips);
    ASSERT_TRUE(document->Open(astronaut));
    EXPECT_EQ(predictions, 3) << "the job ahead ran, then the open analysed its own photo";
    EXPECT_NE(document->WorkingImage().width(), tulipsWidth) << "the photo asked for, not the one ahead";

    document->OpenAhead(path("notes.txt"));
    ASSERT_TRUE(document->Open(tulips));
    EXPECT_EQ(predictions, 4) << "nothing ran ahead for a name the open refuses";

    ImageFile::IMAGE_FILE_DATA record;
    CImageDataInfo destination;
    PHOTO_ANALYSIS analysis;
    thread.AnalyzeAhead(path("missing.png"));
    EXPECT_EQ(thread.AnalyzeImage(path("missing.png"), record, destination, analysis), 2)
        << "the job's failure is the open's";
    EXPECT_FALSE(destination.hasImage());
}

TEST_F(DocumentFixture, SavingOverTheSourceAsksOnceAndKeepsItsDepth) {
    thread.SetPersonPredictor(
        [](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&, const XColorSpace&) { data.clear(); });
    // A 16-bit TIFF source is written back with 16 bits, an 8-bit JPEG with 8.
    const std::u16string jpeg = photo("tulips.jpg");
    ASSERT_TRUE(document->Open(jpeg));
    host.answerOverwrite = false;
    document->Save();
    EXPECT_EQ(host.overwriteQuestions, 1);
    EXPECT_TRUE(document->IsModified()) << "No: nothing written";
    host.answerOverwrite = true;
    document->Save();
    EXPECT_EQ(host.overwriteQuestions, 2);
    EXPECT_FALSE(document->IsModified());
    document->Params().skinTone.brightness = 10;
    document->OnParamChanged(30, u"10");
    document->Save();
    EXPECT_EQ(host.overwriteQuestions, 2) << "asked once per document";
    ImageFile::IMAGE_FILE_DATA record;
    XImage image;
    ASSERT_EQ(ImageFile::LoadImageFile(record, image, XString(jpeg), 1), 0);
    EXPECT_EQ(ImageFile::Codec::layoutBits(record.pixelFormat), 24u);

    // The 16-bit TIFF: written by a save-a-copy first, then opened and saved over.
    host.saveDialog = [](SAVE_OPTIONS_EX& options, int32_t, int32_t) {
        options.containerFormat = ImageFile::GUID_ContainerFormatTiff;
        options.use16Bit = true;
        return static_cast<int>(kSaveCopyButton);
    };
    const std::u16string tiff = path("copy.tif");
    host.savePaths = {std::u16string(), tiff}; // the first save-file dialog is cancelled
    document->SaveAs();
    EXPECT_EQ(host.saveDialogs, 2) << "a cancelled file dialog returns to the options";
    ASSERT_EQ(host.proposedFolders.size(), 2u);
    EXPECT_EQ(host.proposedFolders[0], utf8ToUTF16(folder.string()))
        << "the first save-as opens in the photo's folder";
    EXPECT_EQ(host.proposedNames[0], u"tulips");
    EXPECT_EQ(std::u16string(document->FileRecord().filePath.view()), jpeg) << "a copy keeps the binding";
    EXPECT_EQ(document->DisplayName(), u"tulips.jpg");
    EXPECT_EQ(utf16ToUTF8(document->lastSaveFolder), folder.string());

    ASSERT_TRUE(document->Open(tiff));
    host.checkDontAsk = true;
    document->Save();
    EXPECT_TRUE(document->dontAskOverwrite) << "the box's check turns the question off";
    ASSERT_EQ(ImageFile::LoadImageFile(record, image, XString(tiff), 1), 0);
    EXPECT_EQ(ImageFile::Codec::layoutBits(record.pixelFormat), 48u);
    EXPECT_TRUE(host.messages.empty());
}

// A photo whose name is not UTF-8 is saved over under its own bytes: the question, the write and the
// name all keep them, and a file whose name is the name's U+FFFD spelling is left alone.
TEST_F(DocumentFixture, SavingOverAPhotoWhoseNameIsNoUtf8KeepsItsBytes) {
    thread.SetPersonPredictor(
        [](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&, const XColorSpace&) { data.clear(); });
    const std::string name = "tulips \xE9\xFF.jpg", replaced = "tulips \xEF\xBF\xBD\xEF\xBF\xBD.jpg";
    const std::u16string photoPath = photo("tulips.jpg", name);
    std::ofstream(folder / replaced) << "another file";
    auto bytesOf = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = bytesOf(folder / name);
    ASSERT_TRUE(document->Open(photoPath));
    document->Params().skinTone.brightness = 10;
    document->OnParamChanged(30, u"10");
    document->Save();
    EXPECT_EQ(host.overwriteQuestions, 1) << "the existing photo is found under its bytes";
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_NE(utf16ToUTF8(host.questions[0]).find(name), std::string::npos) << utf16ToUTF8(host.questions[0]);
    EXPECT_FALSE(document->IsModified());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_NE(bytesOf(folder / name), before) << "the photo itself is written";
    EXPECT_EQ(bytesOf(folder / replaced), "another file");
    ImageFile::IMAGE_FILE_DATA record;
    XImage image;
    EXPECT_EQ(ImageFile::LoadImageFile(record, image, XString(photoPath), 1), 0);
}

// An edited photo is not discarded without a word: opening another asks Save / Don't save / Cancel
// (Yes / No / Cancel); a photo only opened, or saved since its last change, asks nothing.
TEST_F(DocumentFixture, OpeningAnotherPhotoOverAnEditedOneAsksFirst) {
    thread.SetPersonPredictor(
        [](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&, const XColorSpace&) { data.clear(); });
    const std::u16string first = photo("tulips.jpg"), second = photo("tulips.jpg", "other.jpg");
    ASSERT_TRUE(document->Open(first));
    ASSERT_TRUE(document->Open(second)) << "an unchanged photo goes without a question";
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(document->MayDiscard());

    const auto edit = [&] {
        document->Params().skinTone.brightness += 10;
        document->OnParamChanged(30, u"10");
    };
    const auto before = std::filesystem::last_write_time(folder / "tulips.jpg");
    struct Case {
        int answer;
        bool opens;
        bool saved;
    };
    const Case cases[] = {
        {kPresetsIdCancel, false, false}, {kPresetsIdNo, true, false}, {kPresetsIdYes, true, true}};
    for (const Case& c : cases) {
        const std::u16string current = document->DisplayName();
        const int refreshes = host.toolbarRefreshes;
        edit();
        EXPECT_GT(host.toolbarRefreshes, refreshes) << "Undo on the toolbar follows every new row";
        host.messages.clear();
        host.messageAnswer = c.answer;
        EXPECT_EQ(document->Open(current == u"other.jpg" ? first : second), c.opens) << c.answer;
        ASSERT_EQ(host.messages.size(), 1u) << c.answer;
        EXPECT_EQ(host.messages[0], formatWString(XLocale::currentLocale(),
                                                  LangText(u"IDS_MSG_SAVE_CHANGES").c_str(), current.c_str()))
            << "the question names the photo";
        EXPECT_EQ(host.messageTypes[0], unsigned(kPresetsMbYesNoCancel | kPresetsMbIconWarning));
        EXPECT_EQ(document->DisplayName() != current, c.opens) << c.answer;
        if (c.opens) {
            EXPECT_EQ(document->Session().History().GetCount(), 1u)
                << "the new photo's history is its opening";
        }
        if (!c.opens) {
            EXPECT_TRUE(document->IsModified()) << "Cancel keeps the edits";
        }
    }
    EXPECT_NE(std::filesystem::last_write_time(folder / "tulips.jpg"), before)
        << "Yes saved the edited photo first";

    // Yes whose save is refused (the overwrite question answered No) keeps the photo open.
    edit();
    host.messageAnswer = kPresetsIdYes;
    host.answerOverwrite = false;
    document->dontAskOverwrite = false;
    const std::u16string current = document->DisplayName();
    EXPECT_FALSE(document->MayDiscard());
    EXPECT_EQ(document->DisplayName(), current);

    // In a Photoshop session the host's OK and Cancel decide.
    document->sessionMode = 1;
    EXPECT_TRUE(document->MayDiscard());
    document->sessionMode = 0;
}

// What the user pressed before an opened photo is shown (queued before its load began or pressed during
// it) acts on nothing: by the time the photo is shown, or its failure is said in a message box that the
// keys would answer, those presses are gone. Their releases still come; a key pressed afterwards acts.
TEST_F(DocumentFixture, PressesMadeBeforeAnOpenedPhotoIsShownAreDropped) {
    thread.SetPersonPredictor(
        [](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&, const XColorSpace&) { data.clear(); });
    std::ofstream(folder / "broken.jpg") << "\xFF\xD8\xFF\xE0 this is no photo";
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"LmDocumentKeys";
    RegisterClass(&wc);
    const HWND window =
        CreateWindowEx(0, u"LmDocumentKeys", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, 0, nullptr);
    ASSERT_TRUE(window);
    PumpWaitingMessages();
    SetFocus(window);
    // The key messages waiting for the window, taken from the queue.
    const auto waiting = [] {
        std::vector<std::string> keys;
        MSG m;
        while (PeekMessage(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
            keys.push_back((m.message == WM_KEYDOWN ? "down "
                            : m.message == WM_KEYUP ? "up "
                                                    : "other ") +
                           std::to_string(m.wParam));
        return keys;
    };
    thread.SetJobWaiter([](const std::shared_ptr<__XProgressObj>& progress, int) {
        FeedKey('N', true, U'n'); // pressed while the photo loads
        FeedKey('N', false);
        while (!progress->done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::vector<std::string> atMessage;
    host.onMessage = [&] { atMessage = waiting(); };
    struct Case {
        const char* photo;
        bool opens;
    } cases[] = {{"tulips.jpg", true}, {"broken.jpg", false}};
    for (const Case& c : cases) {
        atMessage.clear();
        FeedKey(VK_LCONTROL, true); // Ctrl+S queued before the open began
        FeedKey('S', true, U's');
        FeedKey('S', false);
        FeedKey(VK_LCONTROL, false);
        const std::u16string file = c.opens ? photo(c.photo) : utf8ToUTF16((folder / c.photo).string());
        EXPECT_EQ(document->Open(file), c.opens) << c.photo;
        const std::vector<std::string> releases = {"up 83", "up 17", "up 78"};
        if (!c.opens) {
            EXPECT_EQ(atMessage, releases) << "the failure's message box meets no press";
        } else {
            FeedKey('X', true, U'x'); // pressed once the photo is shown
            FeedKey('X', false);
            std::vector<std::string> expected = releases;
            expected.insert(expected.end(), {"down 88", "up 88"});
            EXPECT_EQ(waiting(), expected) << c.photo;
        }
        PumpWaitingMessages();
    }
    DestroyWindow(window);
}

// The navigator's overview: the plain image until a colour picker is attached; then the skin mask over
// it in the mask colour (the face's skin shows, the background turns black); plain again once the
// pickers come off, and with the skin-mask section switched off.
TEST_F(DocumentFixture, NavigatorOverviewShowsTheSkinMaskWhilePicking) {
    AppService::Client::shared().connect();
    ASSERT_TRUE(document->Open(photo("astronaut.png")));
    const CImageDataInfo& working = document->WorkingImage();
    const __XRectI whole{0, 0, working.width(), working.height()};
    auto overview = [&working] {
        CImageDataInfo out(working.width(), working.height(), 3, 2);
        CLumidermaDocument::NavigatorCallback(nullptr, &out, &working, 1.0, 0, 0, &working);
        return out;
    };
    // Black pixels of an overview that the photo does not have there.
    auto blackened = [&working](const CImageDataInfo& shown) {
        int64_t count = 0;
        for (int64_t y = 0; y < working.height(); ++y) {
            const auto* s = reinterpret_cast<const uint16_t*>(shown.image().pixels() + shown.stride() * y);
            const auto* w =
                reinterpret_cast<const uint16_t*>(working.image().pixels() + working.stride() * y);
            for (int64_t x = 0; x < working.width(); ++x)
                count += s[3 * x] == 0 && s[3 * x + 1] == 0 && s[3 * x + 2] == 0 &&
                         (w[3 * x] | w[3 * x + 1] | w[3 * x + 2]) != 0;
        }
        return count;
    };
    EXPECT_LT(meanDifference(overview(), working, whole), 0.5) << "no navigator panel: the plain image";

    CLumidermaNaviPanel navigator(nullptr);
    navigator.SetSkinMaskParam(document->Params().skinMask);
    EXPECT_LT(meanDifference(overview(), working, whole), 0.5) << "not picking: the plain image";
    document->AddPickerTools();
    const CImageDataInfo masked = overview();
    const int64_t black = blackened(masked);
    EXPECT_GT(black, whole.width * whole.height / 4) << "the background is covered";
    // The face's centre is skin: it shows (nearly) as it is.
    quality::PortraitRegions regions;
    std::string message;
    ASSERT_TRUE(quality::findPortraitRegions(toSrgb8(working.image(), XColorSpace::workingSpace()),
                                             XColorSpace::builtIn(0), regions, message))
        << message;
    ASSERT_FALSE(regions.faces.empty());
    const __XRectI face = regions.faces[0];
    const __XRectI centre{face.x + face.width * 3 / 8, face.y + face.height / 2, face.width / 4,
                          face.height / 8};
    EXPECT_LT(meanDifference(masked, working, centre), 1500.0)
        << "the feathered mask lets through ~all of it";

    document->Params().sectionFlags &= ~LumidermaParam::kSkinMask;
    EXPECT_LT(meanDifference(overview(), working, whole), 0.5) << "the skin-mask section is off";
    document->Params().sectionFlags |= LumidermaParam::kSkinMask;
    document->RemoveColorPickerTools();
    EXPECT_LT(meanDifference(overview(), working, whole), 0.5) << "the pickers came off";
}
