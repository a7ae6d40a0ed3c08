// The gallery pages of the batch windows: the product's batch dialog holding photos of testdata/ with
// their thumbnails (also with the basic-edit and metadata sections), the overwrite-option dialog, the resize
// dialog and the output-format dialog.
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "batch/dialog/BatchFileFormatDlg.h"
#include "batch/dialog/BatchOverwriteOptionDlg.h"
#include "batch/dialog/ResizeDlg.h"
#include "batch/product/BatchDlg.h"
#include "batch/records/BatchRecords.h"
#include <filesystem>

#include "foundation/text/XString.h"
#include "foundation/text/XStringConversion.h"
#include "imagefile/IFConfigs.h"
#include "windowsystem/mfc/gallery/Gallery.h"

using namespace PECTRL;

namespace batch_pages {

/// Shows a modeless dialog made at the scale, lets `ready` run, and takes its snapshot.
template <class Dialog, class Make, class Ready>
gallery::Snapshot shoot(double scale, Make make, Ready ready) {
    // Declared before the dialog, so the simulated monitors are in place while the dialog is
    // created, shown and captured, and are destroyed only after the dialog object.
    const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
    std::unique_ptr<Dialog> dialog = make();
    // `make` gives a null pointer when the window could not be created; the page then yields an
    // empty snapshot and `ready` never runs.
    if (!dialog)
        return gallery::Snapshot{};
    dialog->ShowWindow(SW_SHOWNOACTIVATE);
    // Runs after the window is shown, so it can pump messages for a live window. The snapshot
    // follows directly and captures whatever state this leaves.
    ready(*dialog);
    gallery::Snapshot shot = gallery::snapshot(dialog->m_hWnd);
    // The window is destroyed explicitly while its C++ object still exists; the unique pointer
    // frees the object on return.
    dialog->DestroyWindow();
    return shot;
}

/// Runs the thread's messages and hands finished thumbnails over until every visible cell has one (at
/// most a few seconds).
void waitForThumbnails(CFileThumbList& list) {
    // A steady clock keeps the 20 second limit independent of changes to the system time. When the
    // limit passes, the function simply returns and reports nothing, so the caller carries on with
    // the thumbnails that arrived.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        MSG msg;
        // Takes messages without blocking. Painting and timers of the dialog run only through this
        // loop, because the gallery calls the page on the same thread.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        // Collects finished jobs directly, so the wait does not depend on the list's own timer
        // having fired.
        list.TakeOverResults();
        // The records are fetched anew in each round, since the messages above may have changed
        // the layout. With no visible cells this stays true and the wait ends in the first round.
        bool all = true;
        for (const ITEM_DISPINFO& r : list.GetDisplayRecords())
            all = all && list.HasThumbnail(r.index);
        if (all)
            break;
        // Leaves the worker thread time to finish jobs instead of spinning on the queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Sample paths handed to the overwrite dialog as its list; nothing here opens them.
const std::vector<std::u16string> kConflicts = {u"/home/ana/Pictures/Retouched/astronaut.jpg",
                                                u"/home/ana/Pictures/Retouched/blossoms.jpg",
                                                u"/home/ana/Pictures/Retouched/grace_hopper.jpg"};

// Only describes the pages: each lambda makes its dialog when it is called with a scale. The loop
// variables are captured by value because the lambdas outlive the loops.
std::vector<gallery::PageKind> BatchPages() {
    std::vector<gallery::PageKind> pages;
    // The product's dialog, and the same with the rotate/flip and resize and the metadata sections (the
    // product's retouch group stands in the mode group's place).
    for (const auto& [name, features] :
         {std::pair<const char*, int>{"batch_dialog", 7}, {"batch_dialog_edit_sections", 1}})
        pages.push_back(
            {name, true, [features](double scale) {
                 // Set before the dialog is constructed, and put back after the snapshot because
                 // the setting is not held by the dialog.
                 setBatchFeatureMask(features);
                 const gallery::Snapshot shot = shoot<CBatchDlg>(
                     scale,
                     [] {
                         auto dialog = std::make_unique<CBatchDlg>(nullptr, BATCH_PAGE_APP{});
                         // The parameters are filled before Create, so they are already there when
                         // the window is built.
                         dialog->Params().output.folder = u"/home/ana/Pictures/Retouched";
                         // For a source name "astronaut" captured on 7 May 2024 this pattern gives
                         // "astronaut_20240507".
                         dialog->Params().output.namePattern = u"*_$Y$M$D";
                         dialog->Params().thumbnailSize = 1;
                         // The empty pointer is written with its full type because both returns of
                         // the lambda must deduce the same type.
                         if (!dialog->Create(IDD_BASE_DIALOG_RESIZABLE, nullptr))
                             return std::unique_ptr<CBatchDlg>();
                         return dialog;
                     },
                     [](CBatchDlg& dialog) {
                         // The file layer reads the photos' information with a temporary
                         // folder of its own.
                         const std::filesystem::path temp =
                             std::filesystem::temp_directory_path() /
                             ("lm-gallery-batch-" + std::to_string(::getpid()));
                         // The process id in the name keeps galleries running at the same time out
                         // of each other's folder.
                         std::filesystem::create_directories(temp);
                         // Must come before AddFiles, which needs the file layer to read the
                         // photos.
                         ImageFile::Init(nullptr, utf8ToUTF16(temp.string()).c_str(), nullptr, true);
                         const std::u16string data = utf8ToUTF16(LUMIDERMA_TEST_DATA);
                         dialog.FileList().AddFiles({data + u"/astronaut.png", data + u"/blossoms.jpg",
                                                     data + u"/grace_hopper.jpg", data + u"/tulips.jpg"});
                         // Index 1 is the second item in display order, so the picture shows one
                         // selected cell among unselected ones.
                         dialog.FileList().SelectOnly(1);
                         // The wait stands before Uninit because the list's worker loads the
                         // photos on its own thread. The folder goes last, after the file layer
                         // has been shut down.
                         waitForThumbnails(dialog.FileList());
                         ImageFile::Uninit();
                         std::error_code ec;
                         // The overload with an error code does not throw, so a folder that cannot
                         // be deleted does not lose the page.
                         std::filesystem::remove_all(temp, ec);
                     });
                 // Without this, pages drawn after the one with mask 1 would inherit its mask.
                 setBatchFeatureMask(7);
                 return shot;
             }});
    pages.push_back({"batch_overwrite_option_dialog", true, [](double scale) {
                         return shoot<CBatchOverwriteOptionDlg>(
                             scale,
                             [] {
                                 auto dialog =
                                     std::make_unique<CBatchOverwriteOptionDlg>(kConflicts, nullptr);
                                 if (!dialog->Create(IDD_BASE_DIALOG, nullptr))
                                     return std::unique_ptr<CBatchOverwriteOptionDlg>();
                                 return dialog;
                             },
                             [](CBatchOverwriteOptionDlg&) {});
                     }});
    for (const int mode : {0, 1, 3})
        pages.push_back({"batch_resize_dialog_mode" + std::to_string(mode), true, [mode](double scale) {
                             return shoot<CResizeDlg>(
                                 scale,
                                 [mode] {
                                     BATCH_RESIZE_SETTINGS settings;
                                     settings.mode = mode;
                                     // Mode 3 gets 12 as its first value where the other modes get
                                     // 1920; the second value is 1080 throughout, and only mode 0
                                     // switches the resolution setting on.
                                     settings.value1 = mode == 3 ? 12 : 1920;
                                     settings.value2 = 1080;
                                     settings.setResolution = mode == 0;
                                     auto dialog = std::make_unique<CResizeDlg>(true, settings, nullptr);
                                     if (!dialog->Create(IDD_BASE_DIALOG, nullptr))
                                         return std::unique_ptr<CResizeDlg>();
                                     return dialog;
                                 },
                                 [](CResizeDlg&) {});
                         }});
    // The page name ends in the numeric format code, so TIFF with code 2 becomes
    // "batch_format_dialog_2"; changing a code would rename its page.
    for (const int type : {BATCH_FORMAT_JPEG, BATCH_FORMAT_TIFF, BATCH_FORMAT_PNG})
        pages.push_back({"batch_format_dialog_" + std::to_string(type), true, [type](double scale) {
                             return shoot<CBatchFileFormatDlg>(
                                 scale,
                                 [type] {
                                     BATCH_OUTPUT_FORMAT format;
                                     format.fileType = type;
                                     format.quality = 92;
                                     format.removeMetadata = 8;
                                     auto dialog =
                                         std::make_unique<CBatchFileFormatDlg>(format, false, nullptr);
                                     if (!dialog->Create(IDD_BASE_DIALOG, nullptr))
                                         return std::unique_ptr<CBatchFileFormatDlg>();
                                     return dialog;
                                 },
                                 [](CBatchFileFormatDlg&) {});
                         }});
    return pages;
}

// Registers the page function during static initialisation. It stands below kConflicts, which is
// therefore constructed first.
const gallery::PageListRegistration registration(BatchPages);

} // namespace batch_pages
