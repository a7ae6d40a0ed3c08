// The gallery pages of the save options dialog: a JPEG record at its own size, and a TIFF record whose
// output was made smaller (Save disabled, Save as copy the default).
#include <memory>

#include "app/savedialog/SaveOptionsDlgEx.h"
#include "windowsystem/mfc/gallery/Gallery.h"

using namespace PECTRL;

namespace save_pages {

gallery::Snapshot shootSaveOptions(double scale, bool tiffResized) {
    const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
    CSaveOptionsDlgEx dialog(nullptr);
    SAVE_OPTIONS_EX options;
    options.width = 6000;
    options.height = 4000;
    options.resolution = 300;
    options.prefix = u"retouched";
    options.removeFlags = 8;
    if (tiffResized)
        options.containerFormat = ImageFile::GUID_ContainerFormatTiff;
    dialog.SetOptions(options);
    if (!dialog.Create(IDD_BASE_DIALOG, nullptr))
        return gallery::Snapshot{};
    if (tiffResized)
        dialog.Control(IDC_SAVE_WIDTH).SetWindowText(u"3000");
    dialog.ShowWindow(SW_SHOWNOACTIVATE);
    gallery::Snapshot shot = gallery::snapshot(dialog.m_hWnd);
    dialog.DestroyWindow();
    return shot;
}

std::vector<gallery::PageKind> SavePages() {
    return {{"save_options_dialog_jpeg", true, [](double scale) { return shootSaveOptions(scale, false); }},
            {"save_options_dialog_tiff_resized", true,
             [](double scale) { return shootSaveOptions(scale, true); }}};
}

const gallery::PageListRegistration registration(SavePages);

} // namespace save_pages
