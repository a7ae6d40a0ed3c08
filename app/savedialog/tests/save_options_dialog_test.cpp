// The save options dialog off-screen: what it makes of the record it is handed, the size arithmetic with
// keep aspect ratio and the physical units, the Save / Save as copy rule, the example name, and the
// metadata boxes.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/savedialog/SaveOptionsDlgEx.h"
#include "controls/text/UiText.h"
#include "foundation/text/XString.h"
#include "foundation/text/XStringConversion.h"
#include "windowsystem/mfc/gallery/Gallery.h"

using namespace PECTRL;

namespace {

// Drives a dialog created without being shown, changing controls and sending notifications as a
// user's input would. monitors is declared before dialog, so it is constructed first and destroyed
// last.
struct SaveDialog : ::testing::Test {
    gallery::SimulatedMonitors monitors{96};
    CSaveOptionsDlgEx dialog{nullptr};
    void SetUp() override {
        LoadLanguageFiles(
            utf8ToUTF16((std::filesystem::path(LUMIDERMA_PROGRAM_FOLDER) / "dict").string()).c_str());
    }
    void TearDown() override {
        if (dialog.m_hWnd)
            dialog.DestroyWindow();
    }
    // The record goes in before Create, because OnInitDialog runs inside Create and fills the
    // controls from it. A failed ASSERT_TRUE leaves just this helper, not the test that called it.
    void open(SAVE_OPTIONS_EX options) {
        dialog.SetOptions(options);
        ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG, nullptr));
    }
    std::u16string text(UINT id) { return dialog.Control(id).GetWindowText().str(); }
    void type(UINT id, const char16_t* value) { dialog.Control(id).SetWindowText(value); }
    // SetCheck sends no notification to the parent, so the toggle is followed by the BN_CLICKED
    // command that a real click would send.
    void click(UINT id) {
        auto& box = static_cast<CButton&>(dialog.Control(id));
        box.SetCheck(box.GetCheck() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box.m_hWnd));
    }
    // SetCurSel does not notify the parent either, so CBN_SELCHANGE is sent by hand. The index
    // must be a row of the list, since -1 would clear the selection.
    void select(UINT id, int index) {
        auto& list = static_cast<CComboBox&>(dialog.Control(id));
        list.SetCurSel(index);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list.m_hWnd));
    }
};

TEST_F(SaveDialog, OutOfRangeRecordIsBroughtIntoRange) {
    SAVE_OPTIONS_EX options;
    options.quality = 0;
    options.tiffCompression = 5;
    options.containerFormat = ImageFile::GUID_ContainerFormatPng;
    open(options);
    // Quality 0 lies below the range and is shown as 1, its lower end.
    EXPECT_EQ(text(IDC_SAVE_QUALITY), u"1");
    EXPECT_EQ(static_cast<CComboBox&>(dialog.Control(IDC_SAVE_COMPRESSION)).GetCurSel(), 2) << "ZIP";
    EXPECT_TRUE(dialog.Control(IDC_SAVE_QUALITY_SLIDER).GetStyle() & WS_VISIBLE)
        << "PNG shows the quality row";
    EXPECT_FALSE(dialog.Control(IDC_SAVE_QUALITY_SLIDER).IsWindowEnabled()) << "disabled";
    EXPECT_FALSE(dialog.Options().colorSpace.isEmpty()) << "a colour space is always chosen";
}

TEST_F(SaveDialog, RommRgbIsShownByItsStandardName) {
    SAVE_OPTIONS_EX options;
    options.use16Bit = true; // 16 bits start in built-in 3
    open(options);
    EXPECT_EQ(text(IDC_SAVE_COLORSPACE), u"ROMM RGB");
    auto& list = static_cast<CComboBox&>(dialog.Control(IDC_SAVE_COLORSPACE));
    // The list must not hold this second name, or the same space could be picked under two names.
    EXPECT_EQ(list.FindStringExact(-1, u"ProZazir RGB"), CB_ERR);
    select(IDC_SAVE_COLORSPACE, list.FindStringExact(-1, u"sRGB IEC61966-2.1"));
    EXPECT_EQ(dialog.Options().colorSpace.descriptionText(), "sRGB IEC61966-2.1");
    // Going to sRGB and back proves that the choice is stored through the selection handler and is
    // not just left over from the start.
    select(IDC_SAVE_COLORSPACE, list.FindStringExact(-1, u"ROMM RGB"));
    // The file's profile carries the same name.
    EXPECT_TRUE(dialog.Options().colorSpace.isEqual(XColorSpace::builtIn(3)));
    EXPECT_EQ(dialog.Options().colorSpace.descriptionText(), "ROMM RGB");
}

TEST_F(SaveDialog, KeepAspectRatioAndTheSaveRule) {
    SAVE_OPTIONS_EX options;
    options.width = 4000;
    options.height = 3000;
    open(options);
    EXPECT_TRUE(dialog.Control(IDC_SAVE_SAVE).IsWindowEnabled());
    type(IDC_SAVE_WIDTH, u"2000");
    // 2000 * 3000 / 4000 = 1500, so the height follows the width in the source's ratio.
    EXPECT_EQ(text(IDC_SAVE_HEIGHT), u"1500");
    EXPECT_EQ(dialog.Options().height, 1500);
    EXPECT_FALSE(dialog.Control(IDC_SAVE_SAVE).IsWindowEnabled()) << "a resized output is a copy";
    click(IDC_SAVE_KEEP_ASPECT); // off
    click(IDC_SAVE_KEEP_ASPECT); // on again: the source size comes back
    EXPECT_EQ(text(IDC_SAVE_WIDTH), u"4000");
    EXPECT_EQ(text(IDC_SAVE_HEIGHT), u"3000");
    EXPECT_TRUE(dialog.Control(IDC_SAVE_SAVE).IsWindowEnabled());
    type(IDC_SAVE_WIDTH, u"0");
    EXPECT_EQ(dialog.Options().width, 4000) << "zero is ignored";
}

TEST_F(SaveDialog, PhysicalUnitsAndResolution) {
    SAVE_OPTIONS_EX options;
    options.width = 4000;
    options.height = 3000;
    options.resolution = 96;
    open(options);
    select(IDC_SAVE_SIZE_UNIT, 2); // centimetres
    // 4000 pixels at 96 per inch are 41.667 inches, and times 2.54 that is 105.833 cm.
    EXPECT_EQ(text(IDC_SAVE_WIDTH), u"105.833");
    type(IDC_SAVE_RESOLUTION, u"300");
    type(IDC_SAVE_WIDTH, u"10");
    // 10 cm / 2.54 * 300 = 1181.1, rounded to 1181 whole pixels.
    EXPECT_EQ(dialog.Options().width, 1181);
}

TEST_F(SaveDialog, ExampleAndMetadataBoxes) {
    SAVE_OPTIONS_EX options;
    // Flag 2 is the one that ticks the camera box, as the check further down shows.
    options.removeFlags = 2;
    open(options);
    // With an empty prefix and suffix no hyphen appears; each part brings its own hyphen once it
    // is filled.
    EXPECT_EQ(dialog.ExampleText().str(), u"[file name].jpg");
    type(IDC_SAVE_PREFIX, u"a");
    type(IDC_SAVE_SUFFIX, u"b");
    EXPECT_EQ(dialog.ExampleText().str(), u"a-[file name]-b.jpg");
    click(IDC_SAVE_REMOVE_ALL);
    EXPECT_FALSE(dialog.Control(IDC_SAVE_REMOVE_CAMERA).IsWindowEnabled());
    EXPECT_EQ(static_cast<CButton&>(dialog.Control(IDC_SAVE_REMOVE_CAMERA)).GetCheck(), BST_CHECKED)
        << "the single boxes keep their ticks";
    click(IDC_SAVE_REMOVE_ALL);
    EXPECT_TRUE(dialog.Control(IDC_SAVE_REMOVE_CAMERA).IsWindowEnabled());
    // Ticking and unticking the box for all groups leaves the single choice as it was, so the
    // flags are 2 again.
    EXPECT_EQ(dialog.Options().removeFlags, 2);
}

} // namespace
