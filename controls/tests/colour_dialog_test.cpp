// The colour dialog: the conversions and their rounding rules, opening for a
// colour button (fields, hidden opacity, the open flag, 1061), each kind of
// change bringing the others up to date with 1062 to the main window and the
// button, the presets (a right click stores the current colour for the next
// dialog), OK and Cancel, and the layout at 100 % and 150 %.
#include <gtest/gtest.h>

#include "controls/colour/ColorDlg.h"
#include "controls/tests/report_host.h"
#include "controls/text/UiText.h"
#include "windowsystem/mfc/AfxThread.h"

using namespace PECTRL;
using namespace PECTRL::ColorSelection;
using ctrltest::ReportHost;
using ctrltest::SimulatedMonitors;

namespace {

/// A main window that records the colour messages it gets.
class MainWindow : public ReportHost {
public:
    // Each message becomes text such as "number:FF336699", in the format msg() builds, so whole
    // sequences compare as string lists. The cast keeps the low 32 bits of wParam, so a colour
    // with its top bit set reads the same even if it was sign-extended to 64 bits.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message >= WMP_COLOR_DIALOG_OPEN && message <= WMP_COLOR_CANCELLED) {
            char text[32];
            std::snprintf(text, sizeof text, "%u:%08X", message, static_cast<unsigned>(wParam));
            colours.push_back(text);
        }
        return ReportHost::WindowProc(message, wParam, lParam);
    }
    std::vector<std::string> colours;
};

std::string msg(UINT message, uint32_t colour) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%08X", message, colour);
    return text;
}

struct Scene {
    // Members are destroyed in reverse order: the button first, then the main window, then the
    // application. The destructor's body runs before all of them.
    CWinApp app{u"LmColourDialogTest"};
    MainWindow main;
    CColorButton button{1, 1};
    Scene() {
        EXPECT_TRUE(main.Make(200, 100));
        app.m_pMainWnd = &main;
        EXPECT_TRUE(button.Create(CRect(10, 10, 70, 34), &main, 77, XColorSpace()));
    }
    // An open dialog is cancelled while the main window and the button still exist, because
    // cancelling sends the starting colour to both. The application's pointer is cleared next,
    // before the window it points to is destroyed.
    ~Scene() {
        if (CColorDlg* open = OpenColorDialog())
            open->OnCancel();
        app.m_pMainWnd = nullptr;
    }
    // Returns null when the dialog refuses to open. The log is cleared after the button has its
    // colour and before the dialog is shown, so it holds only what opening causes. The pump then
    // runs the messages still waiting, and the result is the dialog the library itself reports as
    // open.
    CColorDlg* open(uint32_t colour, BOOL opacity) {
        const int c = static_cast<int>(colour);
        button.SetColor(&c);
        main.colours.clear();
        if (!PECTRL::ShowColorDialogFor(&c, opacity, &button))
            return nullptr;
        ctrltest::pumpTranslated();
        return OpenColorDialog();
    }
    // Needs an open dialog, as the pointer is used without a check; the tests assert the result of
    // open() first.
    int field(UINT id) { return OpenColorDialog()->Field(id).GetValue(); }
};

} // namespace

class ColourDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The static initialiser runs once per process, so the language files are loaded for the
        // first test only and shared by the rest.
        static const bool loaded = [] {
            LoadLanguageFiles(u"" LUMIDERMA_PROGRAM_FOLDER "/dict");
            return true;
        }();
        (void)loaded;
        ReleaseAllRenderContexts();
    }
    void TearDown() override { ReleaseAllRenderContexts(); }
    // Built before SetUp and destroyed after TearDown, so the render contexts are released on both
    // occasions while the simulated monitors are in place.
    SimulatedMonitors monitors{96, 144};
};

TEST_F(ColourDialogs, ConversionsRoundAsTheFieldsShowThem) {
    // The ends are kept for exact values: 0.4 % shows as 1, not 0, and 99.6 % as 99, not 100.
    // Channels follow the same rule: 0.999 * 255 = 254.7 gives 254 and 0.001 * 255 = 0.26 gives 1,
    // while 127.5 in the middle rounds up to 128.
    EXPECT_EQ(FractionPercent(0.004), 1);
    EXPECT_EQ(FractionPercent(0.996), 99);
    EXPECT_EQ(FractionPercent(1.0), 100);
    EXPECT_EQ(FractionPercent(0.0), 0);
    EXPECT_EQ(ChannelByte(0.999), 254);
    EXPECT_EQ(ChannelByte(0.001), 1);
    EXPECT_EQ(ChannelByte(1.0), 255);
    EXPECT_EQ(ChannelByte(0.5), 128);
    double h, s, v;
    // The maximum is 153 and the minimum 51, a spread of 102. Value is 153 / 255 = 0.6, saturation
    // 102 / 153 = 2/3, and with blue largest the hue is 60 * (4 + (51 - 102) / 102) = 210.
    RgbToHsv(51, 102, 153, &h, &s, &v);
    EXPECT_DOUBLE_EQ(h, 210.0);
    EXPECT_NEAR(s, 2.0 / 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(v, 0.6);
    // With red largest the hue is 60 * (0 - 51) / 255 = -12, which wraps to 348.
    RgbToHsv(255, 0, 51, &h, &s, &v);
    EXPECT_DOUBLE_EQ(h, 348.0) << "a negative hue wraps";
    // Grey has a spread of 0, which the hue formula would divide by; hue and saturation are
    // defined as 0 instead.
    RgbToHsv(90, 90, 90, &h, &s, &v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
}

TEST_F(ColourDialogs, OpeningShowsTheColourInEveryField) {
    Scene scene;
    CColorDlg* dialog = scene.open(0xFF336699, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(IsColorDialogOpen(), 1);
    EXPECT_EQ(scene.field(IDC_COLOR_R), 51);
    EXPECT_EQ(scene.field(IDC_COLOR_G), 102);
    EXPECT_EQ(scene.field(IDC_COLOR_B), 153);
    EXPECT_EQ(scene.field(IDC_COLOR_H), 210);
    EXPECT_EQ(scene.field(IDC_COLOR_S), 67);
    EXPECT_EQ(scene.field(IDC_COLOR_V), 60);
    EXPECT_EQ(dialog->Field(IDC_COLOR_H).GetWindowText(), u"210");
    double h, s, v;
    dialog->Selector().GetHSV(&h, &s, &v);
    EXPECT_DOUBLE_EQ(h, 210.0);
    EXPECT_EQ(dialog->Swatch().GetColor(), static_cast<int>(0xFF336699u)) << "the starting colour";
    EXPECT_EQ(dialog->Swatch().GetSecondColor(), static_cast<int>(0xFF336699u)) << "and the current one";
    EXPECT_FALSE(dialog->OpacitySlider().IsWindowVisible());
    EXPECT_FALSE(dialog->Field(IDC_COLOR_OPACITY).IsWindowVisible());
    EXPECT_FALSE(dialog->OpacityLabel().IsWindowVisible() || dialog->OpacityUnit().IsWindowVisible());
    // The order matters: the current colour is announced before the open message, whose wParam is
    // 0.
    EXPECT_EQ(scene.main.colours,
              (std::vector<std::string>{msg(WMP_COLOR_CURRENT, 0xFF336699), msg(WMP_COLOR_DIALOG_OPEN, 0)}));
    const int black = 0;
    // The colour and the button are both valid here, so the refusal can only come from the dialog
    // that is already open.
    EXPECT_FALSE(PECTRL::ShowColorDialogFor(&black, 0, &scene.button)) << "one dialog at a time";
    EXPECT_FALSE(PECTRL::ShowColorDialogFor(nullptr, 0, nullptr));
}

// Each kind of change with what it sets and what the main window hears.
TEST_F(ColourDialogs, EachChangeUpdatesTheOthersAndGoesLive) {
    Scene scene;
    CColorDlg* dialog = scene.open(0x80336699, 1);
    ASSERT_NE(dialog, nullptr);
    // Alpha 0x80 is 128, and 128 / 255 = 50.2 %, shown as 50.
    EXPECT_EQ(dialog->OpacitySlider().GetPos(), 50);
    EXPECT_EQ(scene.field(IDC_COLOR_OPACITY), 50);
    scene.main.colours.clear();

    // The R field: hue, saturation and value follow, the selector too.
    dialog->Field(IDC_COLOR_R).SetWindowText(u"255");
    EXPECT_EQ(static_cast<uint32_t>(dialog->GetCurrentColor()), 0x80FF6699u);
    EXPECT_EQ(scene.field(IDC_COLOR_H), 340);
    EXPECT_EQ(scene.field(IDC_COLOR_S), 60);
    EXPECT_EQ(scene.field(IDC_COLOR_V), 100);
    double h, s, v;
    dialog->Selector().GetHSV(&h, &s, &v);
    EXPECT_NEAR(h, 340, 1e-9);

    // The H field: R, G, B follow.
    dialog->Field(IDC_COLOR_H).SetWindowText(u"120");
    EXPECT_EQ(static_cast<uint32_t>(dialog->GetCurrentColor()), 0x8066FF66u);
    EXPECT_EQ(scene.field(IDC_COLOR_G), 255);

    // The opacity field alone: the slider and the alpha, nothing else.
    dialog->Field(IDC_COLOR_OPACITY).SetWindowText(u"100");
    EXPECT_EQ(dialog->OpacitySlider().GetPos(), 100);
    EXPECT_EQ(static_cast<uint32_t>(dialog->GetCurrentColor()), 0xFF66FF66u);
    EXPECT_EQ(scene.field(IDC_COLOR_H), 120);

    // The selector: hue, saturation and value fields and R, G, B.
    CRect wheel(dialog->Selector().WheelRect());
    // The point is one pixel inside the top middle of the wheel, where the hue is 0 and the
    // saturation almost full. The exact red depends on that pixel, so the check below asks for at
    // least 250.
    CPoint top(wheel.left + wheel.Width() / 2, wheel.top + 1);
    dialog->Selector().ClientToScreen(&top);
    ctrltest::press(top.x, top.y);
    ctrltest::release(top.x, top.y);
    EXPECT_EQ(scene.field(IDC_COLOR_H), 0);
    EXPECT_GE(scene.field(IDC_COLOR_R), 250);
    EXPECT_EQ(dialog->Swatch().GetSecondColor(), dialog->GetCurrentColor());

    // A preset click.
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(1009, BN_CLICKED),
                        reinterpret_cast<LPARAM>(dialog->Preset(1009).m_hWnd));
    EXPECT_EQ(static_cast<uint32_t>(dialog->GetCurrentColor()), 0xFF00FF00u);
    EXPECT_EQ(scene.field(IDC_COLOR_H), 120);
    EXPECT_EQ(scene.field(IDC_COLOR_OPACITY), 100);

    // One message per edit: the fields the dialog refreshes in response must not report changes of
    // their own, or extra entries would appear among these three.
    const std::vector<std::string> expected = {
        msg(WMP_COLOR_CURRENT, 0x80FF6699),
        msg(WMP_COLOR_CURRENT, 0x8066FF66),
        msg(WMP_COLOR_CURRENT, 0xFF66FF66),
    };
    // The wheel's press and release may send more than one message, so the total is left open:
    // three edits, at least one from the wheel and one from the preset. The check also guards the
    // begin() + 3 below.
    ASSERT_GE(scene.main.colours.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(scene.main.colours.begin(), scene.main.colours.begin() + 3), expected);
    EXPECT_EQ(scene.main.colours.back(), msg(WMP_COLOR_CURRENT, 0xFF00FF00));
    EXPECT_EQ(static_cast<uint32_t>(scene.button.GetColor()), 0xFF00FF00u) << "the button follows live";

    // Cancel: the starting colour goes back to both.
    scene.main.colours.clear();
    // Cancelling closes the dialog at once, so the pointer must not be used afterwards. The single
    // message carries the starting colour with its original alpha of 0x80.
    dialog->OnCancel();
    EXPECT_EQ(IsColorDialogOpen(), 0);
    EXPECT_EQ(OpenColorDialog(), nullptr);
    EXPECT_EQ(scene.main.colours, (std::vector<std::string>{msg(WMP_COLOR_CANCELLED, 0x80336699)}));
    EXPECT_EQ(static_cast<uint32_t>(scene.button.GetColor()), 0x80336699u);
}

TEST_F(ColourDialogs, ARightClickStoresThePresetForTheNextDialogAndOkConfirms) {
    Scene scene;
    CColorDlg* dialog = scene.open(0xFFFF0000, 0);
    ASSERT_NE(dialog, nullptr);
    CRect preset;
    dialog->Preset(1007).GetWindowRect(&preset);
    // The right click is fed as real input, so it needs the preset's screen position, and the
    // pointer is moved there first.
    FeedMouseMove(preset.CenterPoint());
    FeedMouseButton(MouseButton::right, true, preset.CenterPoint());
    FeedMouseButton(MouseButton::right, false, preset.CenterPoint());
    ctrltest::pumpTranslated();
    // Button 1007 is backed by entry 3 of the table.
    EXPECT_EQ(static_cast<uint32_t>(PresetTable()[3]), 0xFFFF0000u);
    scene.main.colours.clear();
    dialog->OnOK();
    EXPECT_EQ(scene.main.colours, (std::vector<std::string>{msg(WMP_COLOR_CONFIRMED, 0xFFFF0000)}));

    dialog = scene.open(0xFF000000, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(dialog->Preset(1007).GetColor()), 0xFFFF0000u);
    // The table outlives the dialogs, so entry 3 is overwritten here to keep the stored red from
    // reaching later tests.
    PresetTable()[3] = static_cast<int>(0xFFFF8000u);
}

TEST_F(ColourDialogs, TheLayoutFollowsTheMetrics) {
    for (const UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        // Replaces the fixture's two monitors by a single one, so the dialog can only open at the
        // DPI under test; the metrics check below confirms it.
        SimulatedMonitors only{dpi};
        Scene scene;
        ctrltest::pumpTranslated();
        CColorDlg* dialog = scene.open(0xFF336699, 1);
        ASSERT_NE(dialog, nullptr);
        DPI_METRICS* m = dialog->GetDpiContext()->metrics;
        ASSERT_EQ(m->xDpi, dpi);
        const int g = m->Size(DPI_SIZE_TEXT_PADDING), d = m->Size(DPI_SIZE_COMBO_HEIGHT),
                  bw = m->Size(DPI_SIZE_14);
        const SIZE sel = CHSVSelCtrl::CalcSize(m);
        // The selector's content starts o pixels inside its window. Placing the window at d - o
        // therefore puts the content at d, and the V field ends level with the content's bottom, o
        // above the window's.
        const int o = CHSVSelCtrl::CalcCanvasOffset(m);
        CRect client, r;
        dialog->GetClientRect(&client);
        // From the top: the selector's lower edge at (d - o) + sel.cy, a gap, the bottom row of
        // height d, and the margin g.
        EXPECT_EQ(client.Height(), (d - o) + sel.cy + m->Size(DPI_SIZE_GAP) + d + g);
        auto within = [&](CWnd& w) {
            w.GetWindowRect(&r);
            dialog->ScreenToClient(&r);
            return r;
        };
        EXPECT_EQ(within(dialog->Selector()).TopLeft(), CPoint(g, d - o));
        EXPECT_EQ(within(dialog->CancelButton()), CRect(client.right - g - bw, (d - o) + sel.cy + m->Size(5),
                                                        client.right - g, (d - o) + sel.cy + m->Size(5) + d));
        // Cancel ends at the margin g and is bw wide; OK ends another g to its left.
        EXPECT_EQ(within(dialog->OkButton()).right, client.right - g - bw - g);
        const CRect swatch = within(dialog->Swatch());
        const CRect white = within(dialog->Preset(1001)), black = within(dialog->Preset(1003));
        // Margin, selector, margin: the right-hand column starts at 2 * g + sel.cx.
        EXPECT_EQ(swatch.left, 2 * g + sel.cx);
        EXPECT_EQ(swatch.bottom, white.top - g);
        EXPECT_EQ(black.bottom + g, within(dialog->Field(IDC_COLOR_H)).top);
        EXPECT_EQ(within(dialog->Field(IDC_COLOR_V)).bottom, (d - o) + sel.cy - o);
        // Adding 1 lets the slider touch the field but not overlap it.
        EXPECT_LT(within(dialog->OpacitySlider()).right, within(dialog->Field(IDC_COLOR_OPACITY)).left + 1);
        EXPECT_TRUE(dialog->OpacitySlider().IsWindowVisible());
    }
}
