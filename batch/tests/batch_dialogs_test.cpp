// The batch windows off-screen: the file list's items, order and texts; the batch dialog's rules under the
// product's feature mask; the resize dialog's number fields; the overwrite dialog's size; the output-format
// dialog's bit-depth and quality rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "batch/dialog/BatchFileFormatDlg.h"
#include "batch/dialog/BatchOverwriteOptionDlg.h"
#include "batch/dialog/ResizeDlg.h"
#include "batch/product/BatchDlg.h"
#include "batch/tests/batch_test_support.h"
#include "controls/dialogs/PresetsManageDlg.h"
#include "controls/dialogs/TextInputDlg.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "controls/window/WindowFitting.h"
#include "foundation/text/XString.h"
#include "foundation/text/XStringConversion.h"
#include "metadataui/MetadataEditDlg.h"
#include "windowsystem/mfc/gallery/Gallery.h"

using namespace PECTRL;
namespace fs = std::filesystem;

namespace {

std::u16string u16(const fs::path& p) {
    return utf8ToUTF16(p.string());
}

// Sends the dialog the WM_COMMAND that a click on the button would cause. The button itself takes
// no part, so a hidden or disabled one is not noticed here; an id without a control sends a null
// handle.
void clickButton(CDialog& dialog, UINT id) {
    CWnd* control = dialog.GetDlgItem(int(id));
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(control ? control->m_hWnd : nullptr));
}

/// Whether a rectangle lies whole inside an area.
bool inside(const CRect& r, const CRect& area) {
    // IntersectRect gives false for an empty intersection, so an empty rectangle is never inside.
    // Otherwise the common part equals r exactly when no edge of r sticks out of the area.
    CRect both;
    return both.IntersectRect(r, area) && both == r;
}

// Gives an empty text when no row is selected, since GetLBText needs a valid row.
CString comboText(CComboBox& combo) {
    CString text;
    if (combo.GetCurSel() >= 0)
        combo.GetLBText(combo.GetCurSel(), text);
    return text;
}

// Gives each test a folder whose "in" part holds three photos, the program's texts, and feature
// mask 7, which hides the mode choice, the edit section and the metadata section. A test that
// needs one of those sections lowers the mask before it creates the dialog.
struct BatchWindows : ::testing::Test {
    batchtest::BatchFolder folder;
    void SetUp() override {
        LoadLanguageFiles(u16(fs::path(LUMIDERMA_PROGRAM_FOLDER) / "dict").c_str());
        setBatchFeatureMask(7);
        for (const char* name : {"tulips.jpg", "blossoms.jpg", "grace_hopper.jpg"})
            fs::copy_file(fs::path(LUMIDERMA_SOURCE_FOLDER) / "testdata" / name, folder.path / "in" / name);
    }
    void TearDown() override {
        // The answer functions capture local variables of a test by reference, so none may stay
        // installed once the test has ended.
        AfxSetDialogAutoAnswer({});
        setBatchFeatureMask(7);
    }
    // Only builds the path; the file need not exist, which the missing.jpg case uses.
    std::u16string in(const char* name) const { return u16(folder.path / "in" / name); }
};

TEST_F(BatchWindows, FileListKeepsEachPhotoOnceInTheChosenOrder) {
    // Declared before the dialog, so that it is destroyed after it.
    const gallery::SimulatedMonitors monitors{96};
    // An empty BATCH_PAGE_APP means no adjustment presets, no editor record and no photo query:
    // the effect list holds just its current-settings row, and the page falls back to its own
    // default settings.
    CBatchDlg dialog(nullptr, BATCH_PAGE_APP{});
    ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG_RESIZABLE, nullptr));
    CFileThumbList& list = dialog.FileList();
    std::u16string upper = in("tulips.jpg");
    // "tulips.jpg" has ten characters, so exactly the file name is replaced by its capitals. Of
    // the five paths passed below, this duplicate and the missing file drop out, which leaves
    // three.
    upper.replace(upper.size() - 10, 10, u"TULIPS.JPG");
    EXPECT_EQ(list.AddFiles(
                  {in("tulips.jpg"), in("blossoms.jpg"), upper, in("missing.jpg"), in("grace_hopper.jpg")}),
              3)
        << "a path differing only in case is the same photo; a missing file is not listed";
    EXPECT_EQ(list.GetAnchorIndex(), 0);
    EXPECT_FALSE(dialog.StartButton().IsWindowEnabled()) << "no output folder yet";

    // Key 1 orders by name; the second argument is 1 for ascending and 0 for descending.
    list.SetSort(1, 1);
    // The names are copied while the items are locked, so the returned list stays valid after
    // UnlockItems and through later sorting.
    auto names = [&] {
        std::vector<std::u16string> out;
        for (const THUMB_ITEM* item : list.LockItems())
            out.push_back(item->name);
        list.UnlockItems();
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"blossoms.jpg", u"grace_hopper.jpg", u"tulips.jpg"}));
    list.SetSort(1, 0);
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"tulips.jpg", u"grace_hopper.jpg", u"blossoms.jpg"}))
        << "only the direction changed: the order is reversed";
    EXPECT_EQ(list.GetFocusIndex(), 0);

    // Removing the selected middle photo leaves the focus on the next one, as the only selection.
    list.SelectOnly(1);
    list.RemoveSelected();
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetSelectedCount(), 1);
    // Three photos less the removed one leave two, and the photo that took over the focus is the
    // one counted as selected.
    CString status;
    dialog.StatusLine().GetWindowText(status);
    EXPECT_EQ(status.str(), u"2 photos, 1 selected");
    dialog.DestroyWindow();
}

TEST(BatchFileList, NaturalNameOrderAndTexts) {
    THUMB_ITEM a, b;
    a.name = u"IMG_2.jpg";
    b.name = u"img_10.jpg";
    // The adding order runs against the name order: a has the lower number in its name but was
    // added later. The sign of each result therefore shows which of the two decided.
    a.sequence = 1;
    b.sequence = 0;
    EXPECT_EQ(CFileThumbList::CompareItems(a, b, 1), -1) << "digits compare as numbers, case ignored";
    EXPECT_EQ(CFileThumbList::CompareItems(a, b, 0), 1) << "no key: the adding order";
    a.file.capturedUtc = b.file.capturedUtc = 5;
    EXPECT_EQ(CFileThumbList::CompareItems(a, b, 2), 1) << "equal instants keep the adding order";
    struct Case {
        uint64_t bytes;
        const char16_t* text;
    };
    // The values sit at the unit limits: 1023 is still bytes and 1024 is the first KB. 12902400 /
    // 1048576 is 12.3046875, shown with one decimal as 12.3MB, and 3 << 40 is exactly 3 TB.
    for (const Case c : {Case{1023, u"1023B"}, Case{1024, u"1KB"}, Case{12902400, u"12.3MB"},
                         Case{uint64_t(3) << 40, u"3.0TB"}})
        EXPECT_EQ(CFileThumbList::FormatFileSize(c.bytes), c.text) << c.bytes;
}

TEST_F(BatchWindows, ProductDialogHidesItsSectionsAndFollowsTheCustomRule) {
    const gallery::SimulatedMonitors monitors{96};
    CBatchDlg dialog(nullptr, BATCH_PAGE_APP{});
    dialog.LoadBatchPresets(u16(folder.path));
    // The pattern must be set before CreatePresetFile, which stores the dialog's parameters as
    // they are at that moment. The preset exists before the window does, so the list filled at
    // creation already has it at row 1, below <Custom>.
    dialog.LMParams().output.namePattern = u"IMG_###";
    ASSERT_EQ(dialog.PresetsManager().CreatePresetFile(u"Three digits", nullptr), 1);
    ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG_RESIZABLE, nullptr));
    // Bits 1, 2 and 4 of the mask are all set, and each of these controls belongs to a section
    // that one of them removes.
    for (UINT id :
         {IDC_BATCH_MODE_CONVERT, IDC_BATCH_ROTATE_FLIP, IDC_BATCH_RESIZE_OPTIONS, IDC_BATCH_METADATA})
        EXPECT_FALSE(dialog.ControlOfId(id)->GetStyle() & WS_VISIBLE) << id;
    EXPECT_EQ(dialog.Params().mode, BATCH_MODE_EDIT);
    EXPECT_TRUE(dialog.EffectList().GetStyle() & WS_VISIBLE);

    // SetCurSel sends no notification, so the message that a user's choice would cause is sent by
    // hand. The same pair of steps is used for the other lists.
    dialog.PresetList().SetCurSel(1);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_PRESET, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(dialog.PresetList().m_hWnd));
    EXPECT_EQ(dialog.PresetList().GetCurSel(), 1) << "applying a preset keeps it selected";
    CString example;
    dialog.ExampleEdit().GetWindowText(example);
    // The three # signs become a counter of three digits that starts at 1, followed by the
    // extension of the output format.
    EXPECT_EQ(example.str(), u"IMG_001.jpg");
    // A preset-held setting typed by the user selects <Custom>; the thumbnail size does not.
    dialog.ThumbSizeList().SetCurSel(2);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_THUMB_SIZE, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(dialog.ThumbSizeList().m_hWnd));
    EXPECT_EQ(dialog.PresetList().GetCurSel(), 1);
    // Setting the text of an edit control makes it send EN_CHANGE to its parent, so the dialog
    // reacts as it does to typing and no message has to be sent here.
    dialog.FolderEdit().SetWindowText(u16(folder.path / "out").c_str());
    EXPECT_EQ(dialog.PresetList().GetCurSel(), 0);
    EXPECT_EQ(dialog.Params().output.folder, u16(folder.path / "out"));

    // The minimum height counts the remaining groups only; the dialog is never below it.
    CRect window;
    dialog.GetWindowRect(&window);
    EXPECT_GE(window.Height(), dialog.MinimumTrackSize().cy);
    EXPECT_GT(dialog.MinimumTrackSize().cy, 0);
    dialog.DestroyWindow();
}

// With the rotate/flip and resize and the metadata sections the groups need more than the default height:
// the least height counts every group the dialog shows, although it lays itself out before it is shown, so
// the dialog opens tall enough and no group box covers another.
TEST_F(BatchWindows, WithTheEditSectionsNoGroupCoversAnother) {
    // Mask 1 removes the mode choice only, so the rotate/flip and resize section and the metadata
    // section are both shown.
    setBatchFeatureMask(1);
    for (const UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(testing::Message() << dpi << " DPI");
        const gallery::SimulatedMonitors monitors{dpi};
        CBatchDlg dialog(nullptr, BATCH_PAGE_APP{});
        ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG_RESIZABLE, nullptr));
        std::vector<CRect> groups;
        int heights = 0;
        // Walks the dialog's direct children and keeps the rectangles of the visible group boxes,
        // in screen coordinates.
        for (HWND h = ::GetWindow(dialog.m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
            const auto style = static_cast<DWORD>(::GetWindowLongPtr(h, GWL_STYLE));
            // BS_GROUPBOX is one value of the type field and not a bit of its own, so the whole
            // field is masked out and compared. Testing it with a plain AND would also match other
            // button types.
            if (!(style & WS_VISIBLE) || (style & BS_TYPEMASK) != BS_GROUPBOX)
                continue;
            CRect r;
            ::GetWindowRect(h, &r);
            // Comparing with the groups found earlier covers each pair once. Boxes that merely
            // touch do not intersect, so groups may share an edge.
            for (const CRect& other : groups)
                EXPECT_FALSE(CRect().IntersectRect(r, other)) << "a group box covers another";
            groups.push_back(r);
            heights += r.Height();
        }
        // preset, retouch, format, file name, rotate/flip and resize, metadata, folder, overwrite, options
        EXPECT_EQ(groups.size(), 9u);
        // The least height has to be more than all the group heights added together; a minimum
        // that counted too few groups would fall short of that.
        EXPECT_GT(dialog.MinimumTrackSize().cy, heights);
        CRect window;
        dialog.GetWindowRect(&window);
        EXPECT_GE(window.Height(), dialog.MinimumTrackSize().cy);
        dialog.DestroyWindow();
    }
}

// On a 1920 x 1080 screen at every text size the dialog stays inside the work area; a left column higher
// than the client area gives its Start row and options to the right area, scrolls where it is still too
// high (with the edit sections), and scrolled to its end it shows Start, Cancel and Help whole.
TEST_F(BatchWindows, FitsTheWorkAreaAndEveryButtonCanBeReached) {
    struct Case {
        int features;
        UINT dpi;
        bool scrolls;
    };
    // Mask 7 hides the edit sections and mask 1 shows them. 192 DPI is twice 96, so a screen 1080
    // pixels high has the room of 540 there; with the edit sections this is the one case expected
    // to scroll.
    const Case cases[] = {{7, 96, false},  {1, 96, false},  {7, 144, false},
                          {1, 144, false}, {7, 192, false}, {1, 192, true}};
    // This is a reference to a setting that outlives the test, so it is put back after the loop.
    gallery::fixedScreenPixels() = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "features " << c.features << " at " << c.dpi << " DPI");
        setBatchFeatureMask(c.features);
        const gallery::SimulatedMonitors monitors{c.dpi};
        CBatchDlg dialog(nullptr, BATCH_PAGE_APP{});
        ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG_RESIZABLE, nullptr));
        CRect window, client;
        dialog.GetWindowRect(&window);
        EXPECT_TRUE(inside(window, CRect(0, 0, 1920, 1080))) << "inside the work area";
        CNoArrowScrollBar& bar = dialog.ColumnScrollBar();
        EXPECT_EQ((bar.GetStyle() & WS_VISIBLE) != 0, c.scrolls);
        if (c.scrolls) {
            bar.SetPos(bar.GetRange());
            gallery::snapshot(dialog.m_hWnd);
        }
        // GetClientRect gives a rectangle that starts at 0, 0, whereas GetWindowRect below works
        // in screen coordinates. Without the conversion the two could not be compared.
        dialog.GetClientRect(&client);
        dialog.ClientToScreen(&client);
        // The ids come from different types, and the casts give the list the single element type
        // it needs.
        for (UINT id : {UINT(IDC_BATCH_START), UINT(IDCANCEL), UINT(IDC_BATCH_HELP)}) {
            CRect r;
            dialog.ControlOfId(id)->GetWindowRect(&r);
            EXPECT_TRUE(inside(r, client)) << id << " shows whole";
        }
        dialog.DestroyWindow();
    }
    gallery::fixedScreenPixels() = false;
}

// On a 1280 x 800 screen at 144 DPI, with a window manager's title bar taken from the work area (53 pixels)
// or none, the options and the Start row show whole as the dialog opens (the column's foot would lie below
// the screen), and every other control of the dialog shows whole at some position of the column's scroll bar.
TEST_F(BatchWindows, OnASmallScreenEveryControlCanBeReached) {
    struct Case {
        int features;
        LONG titleBar;
    };
    const Case cases[] = {{7, 53}, {1, 53}, {7, 0}, {1, 0}};
    // Both masks run with and without the title bar. With it, 800 - 53 = 747 pixels of height are
    // left, which at 144 DPI is as much room as 498 pixels at 96 DPI.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "features " << c.features << ", title bar " << c.titleBar);
        setBatchFeatureMask(c.features);
        DisplayMonitor small;
        small.name = u"SMALL";
        small.rect = RECT{0, 0, 1280, 800};
        small.work = small.rect;
        // The title bar is described as the upper frame, while the work area stays the whole
        // screen. The window's own rectangle must therefore start at or below titleBar.
        small.frame = RECT{0, c.titleBar, 0, 0};
        small.dpi = 144;
        small.primary = true;
        SetDisplayMonitors({small});
        CBatchDlg dialog(nullptr, BATCH_PAGE_APP{});
        ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG_RESIZABLE, nullptr));
        CRect window, client;
        dialog.GetWindowRect(&window);
        EXPECT_TRUE(inside(window, CRect(0, c.titleBar, 1280, 800))) << "inside the work area";
        dialog.GetClientRect(&client);
        dialog.ClientToScreen(&client);
        CNoArrowScrollBar& bar = dialog.ColumnScrollBar();
        const bool scrolls = (bar.GetStyle() & WS_VISIBLE) != 0;
        gallery::snapshot(dialog.m_hWnd);
        // These five are checked before the scroll bar is moved, because they have to be in view
        // from the start.
        for (UINT id : {UINT(IDC_BATCH_SHOW_FOLDER), UINT(IDC_BATCH_REMOVE_PROCESSED), UINT(IDC_BATCH_START),
                        UINT(IDCANCEL), UINT(IDC_BATCH_HELP)}) {
            CRect r;
            dialog.ControlOfId(id)->GetWindowRect(&r);
            EXPECT_TRUE(inside(r, client)) << id << " shows whole as the dialog opens";
        }
        std::map<HWND, bool> reached;
        // Moves by half a page, so neighbouring views overlap and a control up to half a page high
        // is whole in at least one of them. With a page of 600 and a range of 1100 the positions
        // are 0, 300 and 600. The minimum of 1 keeps the loop moving when the page is tiny.
        for (int pos = 0;; pos += std::max(1, bar.GetPage() / 2)) {
            if (scrolls)
                bar.SetPos(pos);
            gallery::snapshot(dialog.m_hWnd);
            for (HWND h = ::GetWindow(dialog.m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
                // The scroll bar itself is left out, as are hidden controls.
                if (h == bar.m_hWnd || !(::GetWindowLongPtr(h, GWL_STYLE) & WS_VISIBLE))
                    continue;
                CRect r;
                ::GetWindowRect(h, &r);
                // A handle seen for the first time starts as false; once a control was whole at
                // some position, its entry stays true.
                reached[h] = reached[h] || inside(r, client);
            }
            // A dialog without a scroll bar is looked at once. Otherwise the loop ends when the
            // visible page reaches the end of the range.
            if (!scrolls || bar.GetPos() + bar.GetPage() >= bar.GetRange())
                break;
        }
        for (const auto& [h, whole] : reached)
            EXPECT_TRUE(whole) << ::GetDlgCtrlID(h) << " never shows whole";
        dialog.DestroyWindow();
    }
    SetDisplayMonitors({});
    setBatchFeatureMask(7);
}

// Each box of the effect group shows its whole text inside the group, beside no other box, at both scales.
TEST_F(BatchWindows, EffectGroupShowsEveryBoxWhole) {
    for (const UINT dpi : {96u, 144u}) {
        const gallery::SimulatedMonitors monitors{dpi};
        CBatchDlg dialog(nullptr, BATCH_PAGE_APP{});
        ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG_RESIZABLE, nullptr));
        CRect group;
        dialog.EffectGroup().GetWindowRect(&group);
        std::vector<CRect> placed;
        // The four ids follow one another, so the loop meets each box of the group.
        for (UINT id = IDC_BATCH_AUTO_SKIN_COLOR; id <= IDC_BATCH_AUTO_PORTRAIT_SIZE; ++id) {
            CWnd* box = dialog.ControlOfId(id);
            CRect r;
            box->GetWindowRect(&r);
            // A box needs its text plus a square for the check mark, for which the layout allows
            // one row height, and the row height is the box's own height. A box the layout had to
            // cut to the group's width would fail here.
            EXPECT_GE(r.Width(), CalcTextWidth(box, nullptr, nullptr, 0) + r.Height()) << id << " at " << dpi;
            // This variable hides the helper function of the same name within the loop; an
            // intersection equal to r means that the box does not leave the group.
            CRect inside;
            inside.IntersectRect(r, group);
            EXPECT_EQ(inside, r) << id << " at " << dpi << ": inside the group";
            for (const CRect& other : placed) {
                CRect both;
                EXPECT_FALSE(both.IntersectRect(r, other)) << id << " at " << dpi;
            }
            placed.push_back(r);
        }
        dialog.DestroyWindow();
    }
}

// The manage button runs the presets manage dialog over the batch presets (no Apply, no Default); the list
// is filled again afterwards and keeps the preset that was selected, unless it was deleted there.
TEST_F(BatchWindows, ManageButtonRunsTheManageDialogAndKeepsTheSelection) {
    using M = CPresetsManageDlg;
    const gallery::SimulatedMonitors monitors{96};
    struct Case {
        const char* name;
        UINT button;
        const char16_t* selectedAfter; ///< null: entry 0
        std::vector<const char*> filesAfter;
    } cases[] = {
        {"rename", M::IDC_RENAME, u"Web large", {"Print.lmbat", "Web large.lmbat"}},
        {"delete", M::IDC_DELETE, nullptr, {"Print.lmbat"}},
    };
    for (const Case& c : cases) {
        // Each case has a folder of its own, so the presets left by one case do not appear in the
        // next.
        const fs::path presets = folder.path / c.name / "BatchPresets";
        fs::create_directories(presets);
        CBatchDlg dialog(nullptr, BATCH_PAGE_APP{});
        dialog.LoadBatchPresets(u16(presets));
        for (const char16_t* name : {u"Web", u"Print"})
            ASSERT_EQ(dialog.PresetsManager().CreatePresetFile(name, nullptr), 1);
        ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG_RESIZABLE, nullptr));
        CComboBox& list = dialog.PresetList();
        // The row is looked up by its text because the rows are not in the order of creation:
        // "Web" is made first but is listed after "Print".
        list.SetCurSel(list.FindStringExact(0, u"Web"));
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_PRESET, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(list.m_hWnd));
        ASSERT_EQ(comboText(list), CString(u"Web"));

        std::vector<std::u16string> rows;
        int questions = 0, manageRuns = 0;
        // Answers whichever dialog opens: yes to a question, a new name to the text input, and the
        // manage dialog's steps in the last part. The click in that part can open another dialog,
        // which calls this function again while the outer call is still running, so the counters
        // are shared by reference.
        AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
            if (dynamic_cast<CMessageBox*>(&d)) {
                ++questions;
                return IDYES;
            }
            if (auto* input = dynamic_cast<CTextInputDlg*>(&d)) {
                input->Edit().SetWindowText(u"Web large");
                return IDOK;
            }
            auto* manage = dynamic_cast<M*>(&d);
            if (!manage)
                return IDCANCEL;
            ++manageRuns;
            // Handles the messages still waiting before the buttons and rows are read.
            PumpWaitingMessages();
            EXPECT_FALSE(manage->Button(M::IDC_APPLY).GetStyle() & WS_VISIBLE) << c.name;
            EXPECT_FALSE(manage->Button(M::IDC_DEFAULT).GetStyle() & WS_VISIBLE) << c.name;
            CListCtrl& rowsList = manage->List();
            for (int row = 0; row < rowsList.GetItemCount(); ++row)
                rows.push_back(rowsList.GetItemText(row, 1).str());
            // The selected batch preset's row is chosen, as the user would.
            const int web = int(std::find(rows.begin(), rows.end(), u"Web") - rows.begin());
            rowsList.SetItemState(web, LVIS_SELECTED, LVIS_SELECTED);
            rowsList.SetSelectionMark(web);
            // Tells the dialog about the new selection by sending the list's notification by hand.
            // The row is chosen first, so the dialog finds it when it handles the message.
            NMHDR header{rowsList.m_hWnd, M::IDC_LIST, LVN_ITEMCHANGED};
            manage->SendMessage(WM_NOTIFY, M::IDC_LIST, reinterpret_cast<LPARAM>(&header));
            clickButton(*manage, c.button);
            // Closes the manage dialog; the renaming or deleting has been done by the click before
            // it.
            return IDCANCEL;
        });
        clickButton(dialog, IDC_BATCH_PRESET_MANAGE);
        AfxSetDialogAutoAnswer({});

        EXPECT_EQ(manageRuns, 1) << c.name;
        // The rows were read before the button was clicked, so both cases expect the same two
        // names.
        EXPECT_EQ(rows, (std::vector<std::u16string>{u"Print", u"Web"})) << c.name << ": the batch presets";
        // Deleting asks for confirmation once, whereas renaming asks nothing.
        EXPECT_EQ(questions, c.button == M::IDC_DELETE ? 1 : 0) << c.name;
        if (c.selectedAfter)
            EXPECT_EQ(comboText(list), CString(c.selectedAfter)) << c.name;
        else
            EXPECT_EQ(list.GetCurSel(), 0) << c.name << ": the deleted preset falls back to entry 0";
        // One row more than there are files, for entry 0: three rows after renaming and two after
        // deleting.
        EXPECT_EQ(list.GetCount(), int(c.filesAfter.size()) + 1) << c.name;
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(presets))
            files.push_back(entry.path().filename().string());
        // A directory is read in no particular order, so the names are sorted before they are
        // compared.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, std::vector<std::string>(c.filesAfter.begin(), c.filesAfter.end())) << c.name;
        dialog.DestroyWindow();
    }
}

// The metadata button opens the metadata edit dialog on the batch's twelve items; OK takes the dialog's
// list back (and selects <Custom>), Cancel changes nothing.
TEST_F(BatchWindows, EditMetadataButtonEditsTheBatchModifications) {
    setBatchFeatureMask(0); // a product that shows the metadata section
    const gallery::SimulatedMonitors monitors{96};
    CBatchDlg dialog(nullptr, BATCH_PAGE_APP{});
    dialog.LoadBatchPresets(u16(folder.path));
    CLMBatchParams& p = dialog.LMParams();
    p.metadataOn = true;
    // Item 3 is the title and item 4, used further down, the headline. The title is set before the
    // preset is created, so the preset carries it too.
    p.metadataMods.text(3)->enabled = 1;
    p.metadataMods.text(3)->setText(u"Studio title");
    ASSERT_EQ(dialog.PresetsManager().CreatePresetFile(u"Titled", nullptr), 1);
    ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG_RESIZABLE, nullptr));
    ASSERT_TRUE(dialog.ControlOfId(IDC_BATCH_EDIT_METADATA)->GetStyle() & WS_VISIBLE);
    ASSERT_TRUE(dialog.ControlOfId(IDC_BATCH_EDIT_METADATA)->IsWindowEnabled());
    // A stored preset is selected first, because only then can a later change to row 0 show that
    // an edit selected <Custom>.
    dialog.PresetList().SetCurSel(1);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_PRESET, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(dialog.PresetList().m_hWnd));

    // Cancel has to come first: it leaves the title in place, so the OK run still opens with
    // "Studio title". After OK the title is marked for deletion, and the same check would no
    // longer hold.
    for (const int answer : {IDCANCEL, IDOK}) {
        std::u16string shownTitle;
        int runs = 0;
        AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
            auto* edit = dynamic_cast<CMetadataEditDlg*>(&d);
            if (!edit)
                return IDCANCEL;
            ++runs;
            PumpWaitingMessages();
            CString text;
            // The title is read before the fields are overwritten, so it shows what the dialog was
            // opened with.
            edit->Field(3).GetWindowText(text);
            shownTitle = text.str();
            edit->Field(4).SetWindowText(u"Batch headline");
            edit->Field(3).SetWindowText(u"");
            return answer;
        });
        clickButton(dialog, IDC_BATCH_EDIT_METADATA);
        AfxSetDialogAutoAnswer({});
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(shownTitle, u"Studio title") << "the dialog shows the batch's items";
        const ImageFile::MetadataModifications& mods = dialog.Params().metadataMods;
        if (answer == IDCANCEL) {
            EXPECT_FALSE(mods.text(4)->enabled) << "Cancel changes nothing";
            EXPECT_EQ(mods.text(3)->value->text, u"Studio title");
            EXPECT_EQ(dialog.PresetList().GetCurSel(), 1);
        } else {
            EXPECT_TRUE(mods.text(4)->isApplicable());
            EXPECT_EQ(mods.text(4)->value->text, u"Batch headline");
            EXPECT_EQ(mods.text(3)->enabled, 1);
            EXPECT_EQ(mods.text(3)->deleteTag, 1) << "an emptied field deletes the title";
            EXPECT_EQ(dialog.PresetList().GetCurSel(), 0) << "an edited setting selects <Custom>";
        }
    }
    dialog.DestroyWindow();
}

TEST(ResizeDialogFields, NormalisingClampsByUnit) {
    struct Case {
        const char16_t* typed;
        int32_t unit;
        const char16_t* shown;
    };
    // A minus sign is dropped, while zero, letters and an empty text give an empty field. A
    // positive number outside the range moves to the nearest limit: 70000 pixels become 65000, and
    // 0.0001 cm becomes 0.001. The decimals follow the unit, so 1 inch is shown as 1.000 and 50
    // percent as 50.0.
    for (const Case c :
         {Case{u"-12", 0, u"12"}, Case{u"0", 0, u""}, Case{u"70000", 0, u"65000"}, Case{u"1", 1, u"1.000"},
          Case{u" 50 ", 3, u"50.0"}, Case{u"abc", 0, u""}, Case{u"", 0, u""}, Case{u"0.0001", 2, u"0.001"}}) {
        double minimum = 0, maximum = 0;
        resizeValueRange(c.unit, minimum, maximum);
        EXPECT_EQ(CResizeDlg::NormalizeField(c.typed, minimum, maximum, resizeValueDecimals(c.unit)), c.shown)
            << utf16ToUTF8(std::u16string(c.typed));
    }
    EXPECT_EQ(CResizeDlg::FormatField(0, 0), u"") << "0 or less shows an empty field";
}

TEST(BatchSmallDialogs, OverwriteDialogSizeAndFormatDialogRules) {
    LoadLanguageFiles(u16(fs::path(LUMIDERMA_PROGRAM_FOLDER) / "dict").c_str());
    const gallery::SimulatedMonitors monitors{96};
    const std::vector<std::u16string> paths = {u"/out/a.jpg", u"/out/b.jpg"};
    CBatchOverwriteOptionDlg ask(paths, nullptr);
    ASSERT_TRUE(ask.Create(IDD_BASE_DIALOG, nullptr));
    CRect client, list;
    ask.GetClientRect(&client);
    ask.List().GetWindowRect(&list);
    // At 96 DPI the list's 500 pixels leave 16 of the client width for the margins.
    EXPECT_EQ(client.Width(), 516);
    EXPECT_EQ(list.Width(), 500);
    EXPECT_EQ(list.Height(), 240);
    EXPECT_EQ(ask.List().GetItemCount(), 2);
    ask.SendMessage(WM_COMMAND, IDC_OVERWRITE_SKIP, 0);
    // The answer is read after the button was handled; skipping is result 3.
    EXPECT_EQ(ask.Result(), 3);

    BATCH_OUTPUT_FORMAT jpeg;
    // Starts from a pair that JPEG does not offer, so the false read after OK shows that the
    // dialog changed the stored value.
    jpeg.use16Bit = true;
    CBatchFileFormatDlg format(jpeg, false, nullptr);
    ASSERT_TRUE(format.Create(IDD_BASE_DIALOG, nullptr));
    EXPECT_FALSE(format.BitDepthList().IsWindowEnabled()) << "JPEG has no 16-bit choice";
    EXPECT_EQ(format.BitDepthList().GetCurSel(), 1);
    // The lowest quality is 1: the slider moves there as the text changes, and OK stores the same
    // 1.
    format.QualityEdit().SetWindowText(u"0");
    EXPECT_EQ(format.QualitySlider().GetPos(), 1) << "a typed 0 moves the slider to 1";
    format.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(format.Format().use16Bit) << "OK stores 8 bits for JPEG";
    EXPECT_EQ(format.Format().quality, 1);
    EXPECT_FALSE(format.Format().colorSpace.isEmpty()) << "the colour space is resolved at opening";
    // OK may already have destroyed the window, in which case the handle is null and there is
    // nothing left to destroy.
    if (format.m_hWnd)
        format.DestroyWindow();
    if (ask.m_hWnd)
        ask.DestroyWindow();
}

} // namespace
