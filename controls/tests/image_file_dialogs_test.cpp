// The image file dialogs: their filters, flags, initial folders and answers through the scripted
// dialog provider, and the image error box.
#include <gtest/gtest.h>

#include "controls/dialogs/ImageFileDialogs.h"
#include "controls/tests/controls_test_support.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "windowsystem/mfc/AfxFileDialog.h"

using namespace PECTRL;
using ctrltest::ScratchFolder;

namespace {

// Runs the image dialogs without a user: the fixture installs a scripted provider, each test
// queues answers on it, calls the dialog functions, then checks the returned paths and the
// requests the provider recorded. Filter strings are checked by cutting them at '|' and ';' with
// split, which keeps empty pieces, so a closing separator shows up as an empty last element.
// Message boxes are answered by a callback that also notes what they said.
std::vector<std::u16string> split(const std::u16string& text, char16_t by) {
    std::vector<std::u16string> out;
    size_t start = 0;
    for (size_t at; (at = text.find(by, start)) != std::u16string::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
}

class ImageFileDialogs : public ::testing::Test {
protected:
    // The program texts come first because filter names and messages are looked up among them.
    void SetUp() override {
        ctrltest::loadProgramTexts();
        AfxSetFileDialogProvider(provider);
    }
    // The answer callbacks capture local variables of a test by reference, so one left installed
    // would refer to variables that are gone.
    void TearDown() override {
        AfxSetFileDialogProvider(nullptr);
        AfxSetDialogAutoAnswer({});
    }
    std::shared_ptr<ScriptedFileDialogProvider> provider = std::make_shared<ScriptedFileDialogProvider>();
    ScratchFolder folder;
};

} // namespace

TEST_F(ImageFileDialogs, TheOpenFilterListsEverythingFirstThenEachFormat) {
    // 127 sets the seven lowest bits, one for each format; with the row for everything that makes
    // the eight rows checked below.
    const std::u16string filter = BuildOpenImageFilter(127);
    std::vector<std::u16string> parts = split(filter, u'|');
    // The filter ends with '|', so the last piece is empty; it is removed so that names sit at
    // even positions and their patterns at odd ones.
    ASSERT_EQ(parts.back(), u"");
    parts.pop_back();
    ASSERT_EQ(parts.size(), 16u) << "eight rows of a name and its patterns";
    const std::u16string all = GetLangString(u"IDS_FILE_FORMAT_NAME_ALL_SUPPORT");
    EXPECT_EQ(parts[0], all + u" (" + parts[1] + u")");
    EXPECT_EQ(split(parts[1], u';').size(), 33u) << "all 33 patterns";
    EXPECT_EQ(parts[2], u"JPEG (*.jpg;*.jpeg)");
    EXPECT_EQ(parts[3], u"*.jpg;*.jpeg");
    EXPECT_EQ(parts[8], u"PNG (*.png)");

    const std::vector<std::u16string> two =
        split(BuildOpenImageFilter(IMAGE_FORMAT_PNG | IMAGE_FORMAT_JPEG), u'|');
    // Three rows (both formats, JPEG, PNG) give six pieces, and the closing '|' adds the empty
    // seventh.
    ASSERT_EQ(two.size(), 7u);
    // The call names PNG first, but a bit mask has no order: JPEG's patterns still lead.
    EXPECT_EQ(two[1], u"*.jpg;*.jpeg;*.png");
    EXPECT_EQ(two[4], u"PNG (*.png)");
    // Saving takes the number of one format, not a mask: 5 is BMP, and 7 is the first number past
    // the seven formats, so it gives no filter.
    EXPECT_EQ(BuildSaveImageFilter(5), u"BMP (*.bmp)|*.bmp|");
    EXPECT_EQ(BuildSaveImageFilter(7), u"");
}

TEST_F(ImageFileDialogs, OpenAndSaveAskTheProviderAndReturnTheAnswer) {
    ctrltest::writeFile(folder / "beach.jpg", "x");
    ctrltest::writeFile(folder / "studio.png", "x");
    const std::u16string root = folder.path().u16string();
    const std::u16string beach = (folder.path() / "beach.jpg").u16string(),
                         studio = (folder.path() / "studio.png").u16string();

    provider->answerFiles({true, {beach}, 1});
    // The old value shows that the call overwrites the path on success; the cancelled call after
    // it must empty the path.
    CString path = u"stale";
    EXPECT_TRUE(ShowOpenImageDialog(path, 127, root.c_str()));
    EXPECT_EQ(path.str(), beach);
    // Each queued answer serves one call, so this second call finds none.
    EXPECT_FALSE(ShowOpenImageDialog(path, 127, root.c_str())) << "nothing left: cancelled";
    EXPECT_TRUE(path.IsEmpty());

    provider->answerFiles({true, {beach, studio}, 1});
    std::vector<CString> paths{u"stale"};
    EXPECT_EQ(ShowOpenImagesDialog(paths, 127, (root + u"/missing").c_str()), 2);
    EXPECT_EQ(paths, (std::vector<CString>{beach, studio}));
    EXPECT_EQ(ShowOpenImagesDialog(paths, 127, nullptr), 0);
    EXPECT_TRUE(paths.empty());

    const std::u16string target = (folder.path() / "beach_retouched.tif").u16string();
    provider->answerFiles({true, {target}, 1});
    EXPECT_TRUE(ShowSaveImageDialog(path, 1, u"beach_retouched", root.c_str()));
    EXPECT_EQ(path.str(), target);
    EXPECT_FALSE(ShowSaveImageDialog(path, 9, u"x", root.c_str())) << "not a format bit";

    const std::vector<FileDialogRequest> requests = provider->fileRequests();
    // The five are two single opens, two multiple opens and one save, in call order, which the
    // indexes below rely on.
    ASSERT_EQ(requests.size(), 5u) << "the wrong format number asks nothing";
    EXPECT_FALSE(requests[0].save);
    EXPECT_EQ(requests[0].flags & ~OFN_EXPLORER, 0x821804u);
    EXPECT_EQ(requests[0].filters.size(), 8u);
    EXPECT_EQ(requests[0].initialFolder, root);
    // Differs from the single-file request above only in bit 0x200.
    EXPECT_EQ(requests[2].flags & ~OFN_EXPLORER, 0x821A04u);
    EXPECT_EQ(requests[2].initialFolder, u"") << "a folder that does not exist is not used";
    EXPECT_TRUE(requests[4].save);
    EXPECT_EQ(requests[4].flags & ~OFN_EXPLORER, 0x828806u);
    ASSERT_EQ(requests[4].filters.size(), 1u);
    EXPECT_EQ(requests[4].filters[0].second, u"*.tif;*.tiff");
    EXPECT_EQ(requests[4].fileName, u"beach_retouched");
}

// The saved file's name says the format chosen before the dialog: the format's own extensions stay, another
// image format's is replaced and any other name gets the format's added. The dialog answers with that name
// and asks before replacing the file of that name, not of the name typed.
TEST_F(ImageFileDialogs, TheSavedNameSaysTheChosenFormat) {
    // Less obvious rows: a dot in a folder name is no extension, a name that starts with its only
    // dot has none, "beach." does not get a second dot, and the unknown format 9 leaves the path
    // as it is.
    const struct {
        int format;
        const char16_t *typed, *saved;
    } cases[] = {
        {0, u"/p/beach.jpg", u"/p/beach.jpg"},   {0, u"/p/beach.JPEG", u"/p/beach.JPEG"},
        {0, u"/p/beach.tif", u"/p/beach.jpg"},   {1, u"/p/beach.jpg", u"/p/beach.tif"},
        {1, u"/p/beach.Tiff", u"/p/beach.Tiff"}, {1, u"/p/beach.webp", u"/p/beach.tif"},
        {3, u"/p/beach.nef", u"/p/beach.png"},   {5, u"/p/beach.JPG", u"/p/beach.bmp"},
        {5, u"/p/beach", u"/p/beach.bmp"},       {0, u"/p/beach.", u"/p/beach.jpg"},
        {0, u"/p/beach.v2", u"/p/beach.v2.jpg"}, {1, u"/my.photos/beach", u"/my.photos/beach.tif"},
        {0, u"/p/.tif", u"/p/.tif.jpg"},         {9, u"/p/beach.tif", u"/p/beach.tif"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavePathForFormat(c.typed, c.format), c.saved)
            << utf16ToUTF8(c.typed) << " as format " << c.format;

    // Only beach.tif exists while the dialog answers beach.jpg, so a question can come up only if
    // the name is changed to the TIFF one before the check for an existing file.
    ctrltest::writeFile(folder / "beach.tif", "x");
    const std::u16string root = folder.path().u16string();
    std::vector<std::string> questions;
    AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
        if (auto* box = dynamic_cast<CAfxMessageBox*>(&d)) {
            questions.push_back(box->text().utf8());
            return IDYES;
        }
        // Dialogs other than message boxes get no answer from here.
        return std::nullopt;
    });
    provider->answerFiles({true, {root + u"/beach.jpg"}, 1});
    CString path;
    ASSERT_TRUE(ShowSaveImageDialog(path, 1, u"beach", root.c_str()));
    EXPECT_EQ(path.str(), root + u"/beach.tif");
    ASSERT_EQ(questions.size(), 1u) << "the TIFF of that name exists";
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with these words.
    EXPECT_EQ(questions[0].rfind("beach.tif already exists", 0), 0u) << questions[0];
}

TEST_F(ImageFileDialogs, TheErrorBoxShowsTheCodesTextWithTheStopIcon) {
    ctrltest::SimulatedMonitors monitors{96};
    std::vector<CString> lines;
    const char16_t* icon = nullptr;
    int boxes = 0;
    AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
        // The cast to a reference throws if any other kind of dialog appears, which fails the
        // test.
        auto& box = dynamic_cast<CMessageBox&>(d);
        ++boxes;
        lines = box.Lines();
        icon = box.IconName();
        EXPECT_EQ(box.CheckBox().m_hWnd, nullptr) << "no don't-ask-again box";
        return IDOK;
    });
    ShowImageError(0, 1);
    EXPECT_EQ(boxes, 0) << "code 0 shows nothing";
    ShowImageError(3, 1);
    EXPECT_EQ(boxes, 1);
    // Also guards the icon check below: if no box came up, the list is empty and the test stops
    // before a string is built from a null pointer.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].str(), ImageErrorToMessage(3, 1));
    EXPECT_EQ(std::u16string(icon), u"icon_msg_error");
}
