// The preset dialogs and the About box: the manage dialog's buttons by selection, the default toggle
// and the hidden buttons; the presets panel's menu texts and apply button; the create-preset dialog's
// click rule; the About box's lines and size; every gallery page of them has pixels at both scales.
#include <gtest/gtest.h>

#include "controls/dialogs/AboutDlg.h"
#include "controls/dialogs/CreatePresetDlg.h"
#include "controls/dialogs/PresetsManageDlg.h"
#include "controls/dpi/DpiMetrics.h"
#include "controls/gallery/ControlGallery.h"
#include "controls/gallery/PresetDialogPages.h"
#include "controls/panels/FixedPresetPanel.h"
#include "controls/tests/controls_test_support.h"

using namespace PECTRL;

namespace {

// The 96-DPI monitor is a member, so it is in place before SetUp runs and stays until the test
// body has ended and its dialogs are gone.
class PresetDialogs : public ::testing::Test {
protected:
    void SetUp() override { ctrltest::loadProgramTexts(); }
    const gallery::SimulatedMonitors monitors{96};
};

// Leaves exactly `rows` selected: every row is cleared first, so an empty list means no selection.
// The selection mark ends on the last row given, for {0, 2} on row 2.
void select(CPresetsManageDlg& d, std::initializer_list<int> rows) {
    for (int row = 0; row < d.List().GetItemCount(); ++row)
        d.List().SetItemState(row, 0, LVIS_SELECTED);
    for (int row : rows) {
        d.List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        d.List().SetSelectionMark(row);
    }
    // The change is announced to the dialog directly, and SendMessage returns only after it is
    // handled, so callers can check the buttons straight away. Only a bare NMHDR is passed,
    // without the item fields of a list view's own notification, so a handler that starts to read
    // those needs a fuller structure here.
    NMHDR header{d.List().m_hWnd, CPresetsManageDlg::IDC_LIST, LVN_ITEMCHANGED};
    d.SendMessage(WM_NOTIFY, CPresetsManageDlg::IDC_LIST, reinterpret_cast<LPARAM>(&header));
}

TEST_F(PresetDialogs, ManageDialogButtonsFollowTheSelection) {
    using D = CPresetsManageDlg;
    // The flags are the expected enabled states. Rename, default and apply need exactly one
    // selected preset, while delete and export need at least one; the rows {0, 2} also show that
    // the selected rows need not be adjacent. Import and Close are checked in the loop, as they
    // stay enabled in every case.
    struct Case {
        const char* name;
        std::vector<std::u16string> presets;
        std::initializer_list<int> rows;
        bool rename, remove, byDefault, apply, exportIt;
    } cases[] = {
        {"no presets", {}, {}, false, false, false, false, false},
        {"none selected", {u"A", u"B"}, {}, false, false, false, false, false},
        {"one selected", {u"A", u"B"}, {1}, true, true, true, true, true},
        {"two selected", {u"A", u"B", u"C"}, {0, 2}, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        ctrlgallery::SamplePresetsManager manager(c.presets, true);
        D dialog(&manager, nullptr);
        ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG, nullptr));
        select(dialog, c.rows);
        EXPECT_EQ(dialog.Button(D::IDC_RENAME).IsWindowEnabled() != 0, c.rename) << c.name;
        EXPECT_EQ(dialog.Button(D::IDC_DELETE).IsWindowEnabled() != 0, c.remove) << c.name;
        EXPECT_EQ(dialog.Button(D::IDC_DEFAULT).IsWindowEnabled() != 0, c.byDefault) << c.name;
        EXPECT_EQ(dialog.Button(D::IDC_APPLY).IsWindowEnabled() != 0, c.apply) << c.name;
        EXPECT_EQ(dialog.Button(D::IDC_EXPORT).IsWindowEnabled() != 0, c.exportIt) << c.name;
        EXPECT_TRUE(dialog.Button(D::IDC_IMPORT).IsWindowEnabled()) << c.name;
        EXPECT_TRUE(dialog.CloseButton().IsWindowEnabled()) << c.name;
        dialog.DestroyWindow();
    }
}

TEST_F(PresetDialogs, DefaultTogglesAndHiddenButtonsShortenTheDialog) {
    using D = CPresetsManageDlg;
    ctrlgallery::SamplePresetsManager manager({u"Natural", u"Soft"}, true); // "Soft" is the default
    D dialog(&manager, nullptr);
    ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG, nullptr));
    EXPECT_EQ(dialog.List().GetItemText(1, 0), CString(u"*"));
    select(dialog, {0});
    const UniqueID natural = manager.presets->FindByName(u"Natural");
    // Row 0 stays selected, so both passes click the button for the same preset. The first makes
    // "Natural" the default and moves the star from row 1 to row 0; the second takes the default
    // away again, leaving an empty id and no star in either row.
    for (const bool second : {false, true}) {
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(D::IDC_DEFAULT, BN_CLICKED), 0);
        EXPECT_EQ(manager.defaultPresetId, second ? UniqueID() : natural);
        EXPECT_EQ(dialog.List().GetItemText(0, 0), CString(second ? u"" : u"*"));
        EXPECT_EQ(dialog.List().GetItemText(1, 0), CString(u""));
    }
    // Measured before the window is destroyed, as the size is needed for the comparison with the
    // shorter dialog.
    CRect full;
    dialog.GetClientRect(&full);
    dialog.DestroyWindow();

    ctrlgallery::SamplePresetsManager metadata({u"Natural"}, false);
    D shorter(&metadata, nullptr);
    // Set before Create, so that the dialog is already built without the apply button when its
    // client size is read.
    shorter.m_bShowApply = 0;
    ASSERT_TRUE(shorter.Create(IDD_BASE_DIALOG, nullptr));
    EXPECT_FALSE(shorter.Button(D::IDC_DEFAULT).IsWindowVisible());
    EXPECT_FALSE(shorter.Button(D::IDC_APPLY).IsWindowVisible());
    CRect small;
    shorter.GetClientRect(&small);
    const DPI_METRICS* m = GetDpiMetrics(96, 96);
    // Two buttons are hidden, yet the height falls by just one gap and one button height, so
    // together they account for a single row.
    EXPECT_EQ(full.Height() - small.Height(),
              m->Size(DPI_SIZE_GAP) + m->Size(DPI_SIZE_COMBO_HEIGHT)); // one row
    shorter.DestroyWindow();
}

TEST_F(PresetDialogs, PanelMenuAndApplyButton) {
    ctrlgallery::ensureIconCache();
    // The ampersand in the first name is there to be doubled: in a menu text a single one would
    // mark an access key instead of being shown. The default gets "* " in front and the others two
    // spaces, so both prefixes have the same length.
    ctrlgallery::SamplePresetsManager manager({u"Warm & bright", u"Natural"}, true);
    // Display order: "Natural" first; the second listed preset ("Natural") is the default.
    EXPECT_EQ(CFixedPresetPanel::MenuTexts(manager),
              (std::vector<std::u16string>{u"* Natural", u"  Warm && bright"}));
    // The page hosts the panel and `empty` supplies its presets, so both are declared before the
    // panel and outlive it.
    ctrlgallery::ControlPage page(1.0, 300, 60);
    ctrlgallery::SamplePresetsManager empty({}, true);
    CFixedPresetPanel panel(&empty);
    ASSERT_TRUE(panel.Create(0, 0, 300, &page.host(), 100));
    CRect r;
    panel.GetClientRect(&r);
    const DPI_METRICS* m = GetDpiMetrics(96, 96);
    EXPECT_EQ(r.Height(), 2 * m->Size(DPI_SIZE_MARGIN) + m->Size(DPI_SIZE_COMBO_HEIGHT));
    EXPECT_FALSE(panel.ApplyButton().IsWindowEnabled());
    // The preset goes straight into the manager's map, so the test itself asks the panel to work
    // out the button state again. Reading the id next to std::move is fine in either order,
    // because std::move is only a cast and the preset stays where it is.
    auto preset = std::make_unique<ctrlgallery::SamplePreset>();
    empty.presets->map.emplace(preset->id, std::move(preset));
    panel.UpdateApplyButton();
    EXPECT_TRUE(panel.ApplyButton().IsWindowEnabled());
    panel.DestroyWindow();
}

TEST_F(PresetDialogs, CreatePresetClickRule) {
    CCreatePresetDlg dialog(nullptr);
    // Each bit of `panels` stands for the box of the same index, so 1 | 8 starts with boxes 0 and
    // 3 checked.
    dialog.panels = 1 | 8;
    dialog.limitToBody = 0;
    ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG, nullptr));
    EXPECT_TRUE(dialog.Box(4).IsWindowEnabled());
    EXPECT_FALSE(dialog.Box(7).IsWindowEnabled()); // details unchecked
    EXPECT_TRUE(dialog.Box(8).IsWindowEnabled());
    // SetCheck sends no click notification, so the command is sent by hand, and after the mark is
    // set because the dialog's rule reads the new state. Box i has the control id 1000 + i.
    const auto click = [&](int i, bool on) {
        dialog.Box(i).SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(1000 + i, BN_CLICKED), 0);
    };
    click(0, false);
    EXPECT_FALSE(dialog.Box(4).IsWindowEnabled());
    EXPECT_EQ(dialog.Box(4).GetCheck(), BST_CHECKED); // the marks stay
    EXPECT_TRUE(dialog.OkButton().IsWindowEnabled());
    // Box 3 was the last panel box still checked. Box 4 keeps its mark but does not count, so OK
    // goes off until box 1 is checked.
    click(3, false);
    EXPECT_FALSE(dialog.OkButton().IsWindowEnabled());
    click(1, true);
    EXPECT_TRUE(dialog.OkButton().IsWindowEnabled());
    // OnOK writes the boxes back to the fields. Starting from 9, bits 0 and 3 were cleared and bit
    // 1 was set, which leaves 2.
    dialog.OnOK();
    EXPECT_EQ(dialog.panels, 2);
    EXPECT_EQ(dialog.autoSkinColor, 1); // read from a disabled box too
    EXPECT_EQ(dialog.limitToBody, 0);
    dialog.DestroyWindow();
}

TEST_F(PresetDialogs, AboutLinesAndSize) {
    EXPECT_EQ(CAboutDlg::CopyrightYears(2026, 2026), u"2026");
    EXPECT_EQ(CAboutDlg::CopyrightYears(2019, 2026), u"2019-2026");
    ctrlgallery::ensureIconCache();
    // The second size is the first times 1.5: 409 gives 613.5, rounded up to 614, and 272 gives
    // 408.
    for (const auto& [dpi, width, height] : {std::tuple{96u, 409, 272}, std::tuple{144u, 614, 408}}) {
        // Replaces the fixture's 96-DPI monitor for this pass and has to exist before the dialog
        // is created, since the dialog takes its size from it.
        const gallery::SimulatedMonitors monitor{dpi};
        struct Links : IAboutHost {
            int home = 0, contact = 0, follow = 0;
            void OpenHomePage() override { ++home; }
            void OpenContactPage() override { ++contact; }
            void OpenFollowPage() override { ++follow; }
        } links;
        CAboutDlg dialog(&links, nullptr, u"Lumiderma Labs", u"5.8.0", 2019, nullptr);
        ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG, nullptr));
        CRect client;
        dialog.GetClientRect(&client);
        EXPECT_EQ(client.Width(), width) << dpi;
        EXPECT_EQ(client.Height(), height) << dpi;
        EXPECT_EQ(dialog.GetStyle() & WS_CAPTION, 0u);
        // Only parts of the lines are searched for, since the words around them come from the
        // loaded language texts. The year range is cut off after the dash, so the check does not
        // depend on the year in which the test runs.
        EXPECT_NE(dialog.VersionLine().find(u": 5.8.0 - 64"), std::u16string::npos);
        EXPECT_NE(dialog.CopyrightLine().find(u"\u00A92019-"), std::u16string::npos);
        EXPECT_NE(dialog.CopyrightLine().find(u" Lumiderma Labs. "), std::u16string::npos);
        // The three clicks must lead to three host calls in total.
        for (UINT id : {CAboutDlg::IDC_HOMEPAGE, CAboutDlg::IDC_CONTACT, CAboutDlg::IDC_FOLLOW})
            dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        EXPECT_EQ(links.home + links.contact + links.follow, 3);
        EXPECT_NE(dialog.m_hWnd, nullptr); // the buttons do not close the box
        dialog.DestroyWindow();
    }
}

TEST_F(PresetDialogs, GalleryPagesHavePixels) {
    int seen = 0;
    for (const gallery::PageKind& kind : gallery::galleryPages()) {
        // rfind with position 0 can match only at the very start, so this is a prefix test; the
        // other three names must match in full.
        if (kind.name.rfind("presets_", 0) != 0 && kind.name != "create_preset" &&
            kind.name != "update_preset_tone_only" && kind.name != "about")
            continue;
        ++seen;
        for (const double scale : {1.0, 1.5})
            EXPECT_FALSE(kind.shoot(scale).pixels.empty()) << kind.name << " " << scale;
    }
    // Guards against pages that drop out unnoticed: a renamed page would simply be skipped above
    // and the loop would still pass. Adding or removing a matching page means changing this
    // number.
    EXPECT_EQ(seen, 6);
}

} // namespace
