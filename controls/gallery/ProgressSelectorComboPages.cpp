// Gallery pages of the progress dialogs, the colour strip selector, the menu and folder combo boxes,
// the text input dialog and the image error box.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "controls/combos/FolderComboBox.h"
#include "controls/dialogs/ImageFileDialogs.h"
#include "controls/dialogs/MultiTaskProgressDlg.h"
#include "controls/dialogs/TextInputDlg.h"
#include "controls/gallery/ControlGallery.h"
#include "controls/progress/ProgressWnd.h"
#include "controls/selectors/ColorSelCtrl.h"
#include "controls/text/UiText.h"
#include "image/model/XImage.h"
#include "image/model/XPixelFormat.h"
#include "windowsystem/mfc/gallery/Gallery.h"

namespace progress_selector_combo_pages {

using namespace PECTRL;

/// Pumps messages until `done()` holds, for at most five seconds.
void pumpFor(const std::function<bool()>& done) {
    // The deadline is tested inside the predicate, so a condition that never holds cannot hang the
    // gallery. The caller is not told which of the two ended the wait and goes on either way.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    PumpMessagesUntil([&] { return done() || std::chrono::steady_clock::now() >= until; });
}

/// A skin lightness strip: a gradient from dark to light skin with two handles over it.
class SkinStrip : public CColorSelCtrl {
public:
    // The gradient is built on the first draw only and kept as the renderer's source; later draws
    // just rescale it to the current image area.
    void DrawStrip(draw::DeviceContext* dc) override {
        if (!StripRenderer().GetSource()) {
            // One row is enough because the renderer stretches it over the area's height.
            XImage strip(__XSizeI{256, 1}, XPixelFormats::BGRA8);
            for (int x = 0; x < 256; ++x) {
                uint8_t* p = strip.pixels() + 4 * x;
                // t runs from 0 at the left to 1 at the right. At x = 128 it is about 0.502, which
                // gives blue 125, green 135 and red 160 after truncation. The largest results are
                // 210, 220 and 240, so no channel overflows its byte.
                const double t = x / 255.0;
                p[0] = static_cast<uint8_t>(40 + 170 * t); // blue
                p[1] = static_cast<uint8_t>(50 + 170 * t); // green
                p[2] = static_cast<uint8_t>(80 + 160 * t); // red
                p[3] = 255;
            }
            StripRenderer().SetSource(strip);
        }
        const RECT area = GetImageArea();
        StripRenderer().ScaleToSize(static_cast<float>(area.right - area.left),
                                    static_cast<float>(area.bottom - area.top));
        // Without an output image nothing is drawn.
        if (draw::Ref<draw::Image> out = StripRenderer().GetOutput()) {
            const draw::PointF at{static_cast<float>(area.left), static_cast<float>(area.top)};
            dc->drawImage(*out, &at);
        }
    }
    void DrawOverlay(draw::DeviceContext* dc, draw::SolidColorBrush* brush, float scale,
                     const THEME_COLORS*) override {
        const RECT area = GetImageArea();
        // The handles sit at fixed fractions of the area's width: in an area 200 wide they are
        // centred 60 and 144 from its left edge. Each is 6 units wide and 1 unit short of the top
        // and bottom, multiplied by the scale.
        for (double at : {0.3, 0.72}) {
            const float x = static_cast<float>(area.left + (area.right - area.left) * at);
            dc->drawRectangle({x - 3 * scale, static_cast<float>(area.top) + scale, x + 3 * scale,
                               static_cast<float>(area.bottom) - scale},
                              *brush, 1.5f * scale);
        }
    }
};

/// A worker that processes five files, fails on the second and then waits to be stopped.
UINT waitingWorker(void* context) {
    auto* ctx = static_cast<CMultiTaskProgressDlg::WORKER_CONTEXT*>(context);
    CMultiTaskProgressDlg* dialog = ctx->dialog;
    dialog->BeginTask(1, 5, 4, u"/photos/beach_01.jpg");
    dialog->BeginTask(2, 5, 4, u"/photos/studio_02.jpg");
    dialog->AddError(u"studio_02.jpg: The file format was not recognised.");
    dialog->BeginTask(3, 5, 4, u"/photos/portrait_03.jpg");
    // The page waits for exactly the state these calls produce: one error in the list and the step
    // bar at 2400, which fits two whole steps and 40 of 100 at 1000 units a step. Changing the
    // calls means changing that wait too.
    dialog->StepTask();
    dialog->StepTask();
    dialog->SetItemProgress(40, 100);
    // Staying in this loop keeps the run unfinished while the page takes its picture; the worker
    // returns only after the dialog has been cancelled.
    while (!dialog->IsCancelled())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

gallery::Snapshot shootProgressDialog() {
    const ctrlgallery::DisplayAtDpi display(96); // the modal pages are shot at 100 %
    gallery::Snapshot shot;
    // The handler has to be in place before Run, since it is what shoots the dialog and then
    // answers it. Any dialog of another type is cancelled at once and leaves the shot untouched.
    AfxSetDialogAutoAnswer([&shot](CDialog& d) -> std::optional<int> {
        auto* dialog = dynamic_cast<CMultiTaskProgressDlg*>(&d);
        if (!dialog)
            return IDCANCEL;
        // The worker reports from its own run, so the picture waits until both its error and its
        // progress have reached the controls.
        pumpFor([dialog] {
            return dialog->ErrorList().GetItemCount() == 1 && dialog->StepBar().GetPos() == 2400;
        });
        shot = gallery::snapshot(dialog->m_hWnd);
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); // Stop
        // The worker uses the dialog through a plain pointer, so closing waits for it to end after
        // the stop command.
        pumpFor([dialog] { return !dialog->IsWorkerRunning(); });
        return IDCANCEL; // Close
    });
    CMultiTaskProgressDlg dialog(1, 1, 1, nullptr);
    dialog.Run(u"Retouching photos", waitingWorker, nullptr);
    // The handler holds a reference to the local shot and must not outlive this function.
    AfxSetDialogAutoAnswer({});
    return shot;
}

gallery::Snapshot shootProgressWindow(double scale) {
    ctrlgallery::ControlPage page(scale, 420, 120, 19);
    ctrlgallery::HostWindow& host = page.host();
    CProgressWnd bar(&host);
    auto progress = std::make_shared<__XProgressObj>(5);
    progress->SetPosition(2);
    progress->SetStepProgress(1, 2);
    // As the busy loop places it: 20 pixels high, centred, inset 15 pixels left and right.
    CRect r = host.box(15, 50, 390, 20);
    // The box is in the host's client coordinates, while Show is given screen coordinates. The
    // insets fill the 420 by 120 page: 15 + 390 + 15 across and 50 + 20 + 50 down.
    host.ClientToScreen(&r);
    bar.Show(progress, &r);
    return gallery::snapshot(bar.m_hWnd);
}

gallery::Snapshot shootColorStrip(double scale) {
    ctrlgallery::ControlPage page(scale, 240, 46, 19);
    SkinStrip& strip = page.make<SkinStrip>();
    strip.SetMarkerContrast(90);
    strip.Create(page.host().box(8, 8, 224, 30), &page.host(), 1001);
    return gallery::snapshot(page.window());
}

/// `top` pasted over `base` at (x, y) (negative offsets allowed), on a canvas grown to hold both.
gallery::Snapshot compose(const gallery::Snapshot& base, const gallery::Snapshot& top, int x, int y) {
    // The canvas origin moves left or up only for negative offsets. With a base 420 wide and a top
    // 200 wide at x = -30, left is -30 and the width is max(420, 170) + 30 = 450; the base is then
    // pasted at 30 and the top at 0.
    const int left = std::min(0, x), topEdge = std::min(0, y);
    gallery::Snapshot out;
    out.width = std::max(base.width, x + top.width) - left;
    out.height = std::max(base.height, y + top.height) - topEdge;
    out.stride = out.width * 4;
    // Pixels that neither picture covers stay zero, which is transparent black.
    out.pixels.assign(static_cast<size_t>(out.stride) * static_cast<size_t>(out.height), 0);
    // Copies row by row because the strides differ, overwriting without blending. It does not
    // clip: the offsets must be non-negative and the picture must fit, which the canvas size above
    // ensures.
    const auto paste = [&out](const gallery::Snapshot& s, int ox, int oy) {
        for (int row = 0; row < s.height; ++row)
            std::copy_n(s.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(s.stride),
                        static_cast<size_t>(s.width) * 4,
                        out.pixels.data() + static_cast<size_t>(oy + row) * static_cast<size_t>(out.stride) +
                            static_cast<size_t>(ox) * 4);
    };
    paste(base, -left, -topEdge);
    paste(top, x - left, y - topEdge);
    return out;
}

/// The folder combo box with a history of three folders, its menu open below it.
gallery::Snapshot shootFolderComboOpen(double scale) {
    const gallery::SampleFolder folder;
    const std::filesystem::path root(folder.path);
    std::filesystem::create_directory(root / "Weddings");
    std::filesystem::create_directory(root / "Studio & Portraits");
    ctrlgallery::ControlPage page(scale, 420, 40, 19);
    ctrlgallery::HostWindow& host = page.host();
    CFolderComboBox& combo = page.make<CFolderComboBox>();
    combo.Create(host.box(10, 10, 400, 20), &host, 1004);
    // The path strings are temporaries that last until the end of this statement, so the pointers
    // are good for this call only.
    combo.SetFirstValidFolder({(root / "Weddings").u16string().c_str(),
                               (root / "Studio & Portraits").u16string().c_str(),
                               (root / "Originals").u16string().c_str(), u"<COMPUTER>"});
    // Taken before the click, so it shows the combo box without its menu.
    const gallery::Snapshot base = gallery::snapshot(host.m_hWnd);

    // A window class name can be registered only once per process, so the result is kept for later
    // calls at other scales.
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = gallery::menuShooterProc;
        wc.lpszClassName = u"LmGalleryComboShooter";
        return RegisterClass(&wc) != 0;
    }();
    gallery::Snapshot menu;
    if (!registered)
        return menu;
    HWND shooter =
        CreateWindowEx(0, u"LmGalleryComboShooter", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr);
    // Posted before the click because the SendMessage below does not come back while the menu is
    // up. The message is already queued when the menu's loop starts, and the window procedure
    // receives the address of the snapshot to fill.
    PostMessage(shooter, WM_APP, 0, reinterpret_cast<LPARAM>(&menu)); // handled inside the menu loop
    combo.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    DestroyWindow(shooter);
    // If no menu was shot, the page falls back to the closed combo box.
    if (menu.pixels.empty())
        return base;
    // Both rectangles are in screen coordinates, so their differences give the menu's place
    // relative to the host picture. If the combo box ends 410 pixels into the host and the menu is
    // 430 wide, x is -20 and compose widens the canvas to the left.
    CRect hostRect, comboRect;
    host.GetWindowRect(&hostRect);
    combo.GetWindowRect(&comboRect);
    // The menu's right edge sits at the combo box's right edge, its top at the combo box's bottom.
    return compose(base, menu, comboRect.right - hostRect.left - menu.width, comboRect.bottom - hostRect.top);
}

gallery::Snapshot shootMenuCombo(double scale) {
    ctrlgallery::ControlPage page(scale, 220, 36, 19);
    CMenuComboBox& combo = page.make<CMenuComboBox>();
    combo.Create(page.host().box(10, 8, 200, 20), &page.host(), 1000);
    for (const char16_t* s : {u"sRGB", u"Adobe RGB", u"Working space"})
        combo.AddString(s, 0, 0);
    combo.AddString(u"Custom profile…", 1, 0);
    return gallery::snapshot(page.window());
}

gallery::Snapshot shootTextInput() {
    const ctrlgallery::DisplayAtDpi display(96); // the modal pages are shot at 100 %
    return gallery::shootModal([] {
        CTextInputDlg dialog(nullptr);
        // DoModal returns only after the dialog has closed, so the fields are filled in before it.
        dialog.m_strTitle = u"Snapshot name";
        dialog.m_strInitialText = u"Soft skin, warm tone";
        dialog.m_nTextLimit = 50;
        dialog.m_strForbiddenChars = kFileNameForbiddenChars;
        dialog.DoModal();
    });
}

gallery::Snapshot shootImageError() {
    const ctrlgallery::DisplayAtDpi display(96); // the modal pages are shot at 100 %
    gallery::Snapshot shot;
    // There is no type check here: whichever dialog ShowImageError opens is shot, and a second one
    // would replace the first picture.
    AfxSetDialogAutoAnswer([&shot](CDialog& dialog) -> std::optional<int> {
        shot = gallery::snapshot(dialog.m_hWnd);
        return IDOK; // the box's only button
    });
    ShowImageError(3, 1);
    AfxSetDialogAutoAnswer({});
    return shot;
}

// The second value is false for exactly those pages that ignore the scale they are given and shoot
// at 96 DPI. The texts are loaded before the list is handed out, so before a page can be run from
// it.
std::vector<gallery::PageKind> pages() {
    ctrlgallery::loadProgramTexts();
    return {
        {"multi_task_progress", false, [](double) { return shootProgressDialog(); }},
        {"progress_window", true, shootProgressWindow},
        {"color_strip", true, shootColorStrip},
        {"folder_combo_open", true, shootFolderComboOpen},
        {"menu_combo", true, shootMenuCombo},
        {"text_input", false, [](double) { return shootTextInput(); }},
        {"image_error", false, [](double) { return shootImageError(); }},
    };
}

const gallery::PageListRegistration registration(pages);

} // namespace progress_selector_combo_pages
