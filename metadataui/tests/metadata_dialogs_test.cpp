// The metadata dialogs: the capture date and time dialog's settings round trip (OK writes, Cancel keeps),
// its check-box rules and zone list; the edit dialog's fields into a list and presets into the fields;
// the item choice of a new preset; and every gallery page of the dialogs has pixels at both scales.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "controls/text/UiText.h"
#include "metadata/mods/MetadataModsHistory.h"
#include "metadataui/MetadataEditDlg.h"
#include "windowsystem/mfc/gallery/Gallery.h"

using namespace PECTRL;
using ImageFile::CapTimeModify;

namespace {

// Runs real modal dialogs without a user: run() installs an automatic answer, DoModal calls it,
// and the test's own function works the controls before naming the closing button. The simulated
// 96 DPI monitor is a member, so it exists before a test body creates its dialog.
class MetadataDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // A static local is initialised once per process, so the language files are loaded for the
        // first test and the later ones reuse them.
        static const bool loaded = [] {
            LoadLanguageFiles(u"" LUMIDERMA_PROGRAM_FOLDER "/dict");
            return true;
        }();
        (void)loaded;
    }
    // The installed answer refers to locals of run() and the test body, so it must not stay in
    // place for a later dialog.
    void TearDown() override { AfxSetDialogAutoAnswer({}); }
    /// Runs the dialog modally; `act` runs while it is up and gives the button that ends it.
    template <typename Dialog> INT_PTR run(Dialog& dialog, std::function<int(Dialog&)> act) {
        AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
            // Another dialog that opens meanwhile is cancelled, so `act` is not called for it and
            // the run does not wait for input.
            if (&d != &dialog)
                return IDCANCEL;
            // Messages still queued from opening the dialog are handled first, so `act` sees the
            // controls in their settled state.
            PumpWaitingMessages();
            return act(dialog);
        });
        return dialog.DoModal();
    }
    const gallery::SimulatedMonitors monitors{96};
};

// SetCheck changes the box without notifying the parent, so the BN_CLICKED command is sent by
// hand. The state is set first because the handler may read it, and SendMessage returns after the
// handler has run, so callers can check the effect at once.
void click(CDialog& dialog, CButton& box, bool check) {
    box.SetCheck(check ? BST_CHECKED : BST_UNCHECKED);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(box.GetDlgCtrlID(), BN_CLICKED),
                       reinterpret_cast<LPARAM>(box.m_hWnd));
}

// The fixed date and time, 2023-05-06 07:08:09, differ from the 2024 original used below, so a
// stored value that is wrongly shown while its part is off would be noticed.
CapTimeModify settings(uint32_t flags, uint8_t mode, int shift, int zone) {
    CapTimeModify s;
    s.flags = flags;
    s.timeMode = mode;
    s.shiftMinutes = shift;
    s.zoneMinutes = zone;
    s.st.year = 2023;
    s.st.month = 5;
    s.st.day = 6;
    s.st.hour = 7;
    s.st.minute = 8;
    s.st.second = 9;
    return s;
}

// Each case opens the dialog with `start`, lets `act` work the controls, ends with `button` and
// compares the settings left behind. In flags, 1 is the date, 2 the time part and 4 the zone; mode
// tells whether the time part is a shift (0) or a replaced time (1).
TEST_F(MetadataDialogs, CaptureTimeSettingsRoundTrip) {
    struct Case {
        const char* name;
        CapTimeModify start;
        std::function<void(CDateTimeModifyDlg&)> act;
        int button;
        uint32_t flags;
        uint8_t mode;
        int shift, zone;
        const char16_t* corrected; ///< the corrected time shown before the dialog ended
    } cases[] = {
        {"no flags: all unchecked, original shown", CapTimeModify(), [](CDateTimeModifyDlg&) {}, IDOK, 0, 0,
         0, 0, u"2024-05-06 14:30:00+02:00"},
        {"shift opened", settings(2, 0, -90, 0), [](CDateTimeModifyDlg&) {}, IDOK, 2, 0, -90, 0,
         u"2024-05-06 13:00:00+02:00"},
        {"checking Time unchecks the shift", settings(2, 0, -90, 0),
         [](CDateTimeModifyDlg& d) {
             // Time and shift share flag 2, so checking one must uncheck the other: the flags stay
             // 2 and the mode goes from 0 to 1. The shift of -90 is kept though unused. As no
             // replaced time was set at the start, the result is the original 14:30, not the
             // 07:08:09 in st.
             click(d, d.CheckBox(1), true);
             EXPECT_EQ(d.CheckBox(2).GetCheck(), BST_UNCHECKED);
             EXPECT_FALSE(d.SignList().IsWindowEnabled());
             EXPECT_FALSE(d.Picker(2).IsWindowEnabled());
             EXPECT_TRUE(d.Picker(1).IsWindowEnabled());
         },
         IDOK, 2, 1, -90, 0, u"2024-05-06 14:30:00+02:00"},
        {"date and zone (unset values come from the original)", settings(0, 0, 0, 540),
         [](CDateTimeModifyDlg& d) {
             // The start holds zone 540 with its flag off, so checking the box must take +02:00,
             // 120 minutes, from the original instead. Date and zone give flags 1 + 4 = 5.
             click(d, d.CheckBox(0), true);
             click(d, d.CheckBox(3), true);
         },
         IDOK, 5, 0, 0, 120, u"2024-05-06 14:30:00+02:00"},
        {"sign to plus", settings(2, 0, -90, 0),
         [](CDateTimeModifyDlg& d) {
             // Entry 0 is plus. The amount stays and the sign turns, so -90 becomes 90 and 14:30
             // becomes 16:00. SetCurSel sends no CBN_SELCHANGE, hence the message by hand.
             d.SignList().SetCurSel(0);
             d.SendMessage(WM_COMMAND, MAKEWPARAM(1007, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(d.SignList().m_hWnd));
         },
         IDOK, 2, 0, 90, 0, u"2024-05-06 16:00:00+02:00"},
        {"cancel keeps the settings", settings(2, 0, 45, 0),
         [](CDateTimeModifyDlg& d) {
             // Both clicks change the controls, yet flags 2 and shift 45 must survive, because the
             // settings are written on OK.
             click(d, d.CheckBox(3), true);
             click(d, d.CheckBox(2), false);
         },
         IDCANCEL, 2, 0, 45, 0, nullptr},
    };
    for (const Case& c : cases) {
        CDateTimeModifyDlg dialog(nullptr);
        dialog.m_strTitleArg = u"Capture time";
        // A failed parse ends the test here, since the expected texts all build on this original
        // time.
        ASSERT_TRUE(ImageFile::ParseDateTime(dialog.m_originalTime, "2024-05-06 14:30:00+02:00"));
        dialog.m_settings = c.start;
        CString corrected;
        EXPECT_EQ(run<CDateTimeModifyDlg>(dialog,
                                          [&](CDateTimeModifyDlg& d) {
                                              c.act(d);
                                              // The text is read while the dialog is still up,
                                              // after `act` and before the button ends the run.
                                              corrected = d.CorrectedText();
                                              return c.button;
                                          }),
                  c.button)
            << c.name;
        EXPECT_EQ(dialog.m_settings.flags, c.flags) << c.name;
        // Mode and zone mean something only while their flag is set, so they are compared under
        // it. The shift is compared in every case, which covers the one kept behind a replaced
        // time.
        if (c.flags & 2) {
            EXPECT_EQ(dialog.m_settings.timeMode, c.mode) << c.name;
        }
        EXPECT_EQ(dialog.m_settings.shiftMinutes, c.shift) << c.name;
        if (c.flags & 4) {
            EXPECT_EQ(dialog.m_settings.zoneMinutes, c.zone) << c.name;
        }
        if (c.corrected) {
            EXPECT_EQ(corrected, c.corrected) << c.name;
        }
    }
}

// Minutes without an entry of their own go to the nearest one: 352 is 7 away from 345 and stays at
// index 23, while 353 is nearer to 360 and gives 24. Values below the first entry, such as -1000,
// give index 0.
TEST_F(MetadataDialogs, ZoneListEntries) {
    const std::pair<int, int> cases[] = {{-690, 0},  {900, 37}, {0, 14},   {345, 23},
                                         {-1000, 0}, {350, 23}, {352, 23}, {353, 24}};
    for (const auto& [minutes, index] : cases)
        EXPECT_EQ(ZoneListIndex(minutes), index) << minutes;
}

// The dialog keeps a pointer to the manager. Members are destroyed in reverse order, so the
// manager must stay declared before the dialog.
struct EditRun {
    CMetadataEditPresetsManager manager;
    std::unique_ptr<CMetadataEditDlg> dialog = std::make_unique<CMetadataEditDlg>(nullptr, &manager);
};

TEST_F(MetadataDialogs, EditFieldsBecomeTheList) {
    // A field carries its state as text: the keep hint means the item is off, the delete hint or
    // an empty field means delete, and other text is a value. The test therefore needs the same
    // language strings as the dialog.
    const CString keep = GetLangString(u"IDS_FIELD_HINT_ORIGINAL"),
                  remove = GetLangString(u"IDS_FIELD_HINT_DELETE");
    EditRun r;
    CMetadataEditDlg& d = *r.dialog;
    d.m_list.text(3)->enabled = 1;
    d.m_list.text(3)->setText(u"Old title");
    d.m_list.capTime()->enabled = 1;
    d.m_list.capTime()->settings = settings(2, 0, -90, 0);
    ImageFile::MetadataModifications got;
    bool fieldsAtStart = false;
    EXPECT_EQ(run<CMetadataEditDlg>(d,
                                    [&](CMetadataEditDlg& dlg) {
                                        // Row 0 has an enabled shift and so does not show the keep
                                        // hint; row 1 is off and does.
                                        fieldsAtStart =
                                            dlg.Field(3).GetWindowText() == CString(u"Old title") &&
                                            dlg.ShowsKeepHint(1) && !dlg.ShowsKeepHint(0);
                                        dlg.Field(1).SetWindowText(u"");           // emptied: delete
                                        dlg.Field(10).SetWindowText(u" b, A, a "); // keywords, normalised
                                        dlg.Field(5).SetWindowText(remove);        // the delete hint: delete
                                        dlg.Field(3).SetWindowText(keep);          // back to keep: off
                                        // Setting the text moves no focus, so the kill-focus
                                        // command that normalises the field is sent by hand; 1004
                                        // + 10 is the field of row 10. The keywords are trimmed
                                        // and sorted, and A and a merge into one.
                                        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1004 + 10, EN_KILLFOCUS),
                                                        reinterpret_cast<LPARAM>(dlg.Field(10).m_hWnd));
                                        EXPECT_EQ(dlg.Field(10).GetWindowText(), CString(u"a, b"));
                                        EXPECT_TRUE(dlg.LabelMarked(1));
                                        return IDOK;
                                    }),
              IDOK);
    EXPECT_TRUE(fieldsAtStart);
    const ImageFile::MetadataModifications& list = d.m_list;
    // The capture time was not touched in the dialog, so its shift must come back from OK
    // unchanged.
    EXPECT_TRUE(list.capTime()->isApplicable());
    EXPECT_EQ(list.capTime()->settings.shiftMinutes, -90);
    EXPECT_TRUE(list.text(1)->enabled && list.text(1)->deleteTag);
    EXPECT_TRUE(list.text(5)->enabled && list.text(5)->deleteTag);
    EXPECT_FALSE(list.text(3)->enabled);
    EXPECT_EQ(list.text(10)->value->text, u"a, b");
    for (int i : {2, 4, 6, 7, 8, 9, 11})
        EXPECT_FALSE(list.item(i)->enabled) << i;
    // OK also records the value in the history, in its normalised form and at the front.
    EXPECT_EQ(ImageFile::GetMetadataModsHistory().values(10).front(), u"a, b");
}

// On a 1920 x 1080 screen at 100 %, 150 % and 200 % the dialog stays inside the work area with OK and Cancel
// whole (at 200 % its fields of several lines give up lines).
TEST_F(MetadataDialogs, EditDialogFitsTheWorkArea) {
    // The screen keeps its 1920 x 1080 pixels whatever the DPI, so 200 % leaves half the room in
    // each direction. The switch is global and is put back at the end for later tests.
    gallery::fixedScreenPixels() = true;
    for (const UINT dpi : {96u, 144u, 192u}) {
        SCOPED_TRACE(testing::Message() << dpi << " DPI");
        const gallery::SimulatedMonitors screen{dpi};
        EditRun r;
        CRect window, client, ok, cancel;
        run<CMetadataEditDlg>(*r.dialog, [&](CMetadataEditDlg& dlg) {
            dlg.GetWindowRect(&window);
            dlg.GetClientRect(&client);
            // GetWindowRect gives screen coordinates, so the client area is converted to match
            // before the comparison.
            dlg.ClientToScreen(&client);
            dlg.GetDlgItem(IDOK)->GetWindowRect(&ok);
            dlg.GetDlgItem(IDCANCEL)->GetWindowRect(&cancel);
            return IDCANCEL;
        });
        // A rectangle lies inside the area when cutting it to the area changes nothing: one
        // reaching down to 1100 would be cut at 1080 and fail. An empty intersection fails as
        // well.
        const auto inside = [](const CRect& a, const CRect& area) {
            CRect both;
            return both.IntersectRect(a, area) && both == a;
        };
        EXPECT_TRUE(inside(window, CRect(0, 0, 1920, 1080))) << window.Height() << " high";
        EXPECT_TRUE(inside(ok, client));
        EXPECT_TRUE(inside(cancel, client));
    }
    gallery::fixedScreenPixels() = false;
}

TEST_F(MetadataDialogs, PresetsFillOnlyTheirItemsAndKeepTheSelection) {
    EditRun r;
    auto preset = std::make_unique<CMetadataEditPreset>();
    preset->SetName(u"Studio");
    preset->mods.text(1)->enabled = 1;
    preset->mods.text(1)->setText(u"Ann Lee");
    preset->mods.text(3)->enabled = 1;
    preset->mods.text(3)->deleteTag = 1;
    // This item has a text but is not enabled, so applying the preset must leave row 4 at its keep
    // hint.
    preset->mods.text(4)->setText(u"not switched on");
    const UniqueID id = preset->id;
    r.manager.presets->map.emplace(id, std::move(preset));
    CMetadataEditDlg& d = *r.dialog;
    d.m_list.text(6)->enabled = 1;
    d.m_list.text(6)->setText(u"Portugal");
    EXPECT_EQ(run<CMetadataEditDlg>(d,
                                    [&](CMetadataEditDlg& dlg) {
                                        // Entry 0 is the custom entry and entry 1 the preset just
                                        // added.
                                        EXPECT_EQ(dlg.PresetCombo().GetCount(), 2);
                                        dlg.PresetCombo().SetCurSel(1);
                                        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1000, CBN_SELCHANGE),
                                                        reinterpret_cast<LPARAM>(dlg.PresetCombo().m_hWnd));
                                        // Filling the fields raises the same change notifications
                                        // as typing, which would select the custom entry; the
                                        // manager's applying state holds that back.
                                        EXPECT_EQ(dlg.PresetCombo().GetCurSel(), 1); // applying keeps it
                                        EXPECT_EQ(dlg.Field(1).GetWindowText(), CString(u"Ann Lee"));
                                        EXPECT_TRUE(dlg.ShowsDeleteHint(3));
                                        EXPECT_TRUE(dlg.ShowsKeepHint(4));
                                        // Row 6 is not part of the preset, so the value from the
                                        // caller's list stays.
                                        EXPECT_EQ(dlg.Field(6).GetWindowText(), CString(u"Portugal"));
                                        EXPECT_FALSE(r.manager.ApplyPreset(UniqueID())); // no preset: false
                                        // A reset of one row goes back to the custom entry.
                                        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1028 + 6, BN_CLICKED), 0);
                                        EXPECT_EQ(dlg.PresetCombo().GetCurSel(), 0);
                                        EXPECT_TRUE(dlg.ShowsKeepHint(6));
                                        return IDCANCEL;
                                    }),
              IDCANCEL);
    // The dialog object still lives in `r`; its window is gone, so the detaching must not wait for
    // the destructor.
    EXPECT_EQ(r.manager.Target(), nullptr); // detached when the dialog went
}

TEST_F(MetadataDialogs, PresetItemChoice) {
    ImageFile::MetadataModifications list;
    list.text(3)->enabled = 1;
    list.text(3)->setText(u"Title only");
    CMetaPresetCreateDlg dialog(list, nullptr);
    EXPECT_EQ(run<CMetaPresetCreateDlg>(dialog,
                                        [](CMetaPresetCreateDlg& d) {
                                            // Row 1 is off in the list and cannot be chosen. Row 3
                                            // is on and starts ticked, so OK is available.
                                            EXPECT_FALSE(d.Check(1).IsWindowEnabled());
                                            EXPECT_TRUE(d.Check(3).IsWindowEnabled());
                                            EXPECT_TRUE(d.OkButton().IsWindowEnabled());
                                            // Unticking the last chosen item disables OK, as a
                                            // preset without items makes no sense. Command 1013,
                                            // check all, then ticks row 3 again but must pass over
                                            // the disabled row 1.
                                            click(d, d.Check(3), false);
                                            EXPECT_FALSE(d.OkButton().IsWindowEnabled());
                                            d.SendMessage(WM_COMMAND, MAKEWPARAM(1013, BN_CLICKED), 0);
                                            EXPECT_TRUE(d.OkButton().IsWindowEnabled());
                                            EXPECT_EQ(d.Check(1).GetCheck(), BST_UNCHECKED);
                                            return IDOK;
                                        }),
              IDOK);
    // The dialog holds the list by reference, so the ticks are found here without reading anything
    // back.
    EXPECT_TRUE(list.text(3)->isApplicable());
    EXPECT_FALSE(list.text(1)->enabled);
}

TEST_F(MetadataDialogs, GalleryPagesHavePixels) {
    int seen = 0;
    for (const gallery::PageKind& kind : gallery::galleryPages()) {
        if (kind.name != "capture_time" && kind.name != "metadata_edit" &&
            kind.name != "metadata_preset_create")
            continue;
        ++seen;
        for (const double scale : {1.0, 1.5}) {
            const gallery::Snapshot shot = kind.shoot(scale);
            EXPECT_FALSE(shot.pixels.empty()) << kind.name << " " << scale;
        }
    }
    // Without this count the test would pass even if none of the three pages were registered.
    EXPECT_EQ(seen, 3);
}

} // namespace
