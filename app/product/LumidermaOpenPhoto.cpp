// Opening a photo the one-photo way: the file is loaded and retouched with the current record on a
// worker while the user interface waits (the busy progress after its grace time), and the frame shows
// the photo as loaded beside the retouched one.
#include <algorithm>
#include <thread>

#include "app/product/LumidermaApp.h"
#include "app/product/LumidermaPhotoFrame.h"
#include "controls/dialogs/ImageFileDialogs.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "foundation/log/XLog.h"
#include "image/model/XImage.h"
#include "imagefile/ImageLoading.h"
#include "retouch/pipeline/PhotoRetouch.h"

using namespace PECTRL;

namespace {

/// The photo as the windows show it: 8-bit B, G, R.
std::unique_ptr<CImageDataInfo> displayCopy(const CImageDataInfo& image) {
    // The pixels go into a new image of the source's size. A failed allocation or conversion gives
    // null, which Open treats as an error for the loaded photo but replaces for the retouched one.
    auto out = std::make_unique<CImageDataInfo>();
    if (!out->allocate({image.width(), image.height()}, XPixelFormats::BGR8, false) ||
        !const_cast<CImageDataInfo&>(image).image().convertTo(out->image()))
        return nullptr;
    return out;
}

/// The extension from the last dot, lower-cased, occurs in the patterns of every supported format.
bool isSupportedPhotoName(const std::u16string& path) {
    // A dot in a folder name is not an extension: in "/a.b/photo" the last dot, at 2, lies before
    // the last slash, at 4, so the name is refused. "photo." is refused as well, since nothing
    // follows its dot.
    const size_t slash = path.find_last_of(u'/');
    const size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash) ||
        dot + 1 == path.size())
        return false;
    std::u16string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    });
    std::u16string patterns;
    GetFileFormatPatterns(patterns, 255);
    return patterns.find(extension) != std::u16string::npos;
}

} // namespace

// A cancelled dialog or an unsupported name returns before Close, so the current document stays. A
// load that fails later leaves no document, because the old one is already closed by then.
bool CLumidermaApp::Open(const std::u16string* path, bool) {
    std::u16string chosen;
    if (path) {
        chosen = *path;
    } else {
        CString picked;
        if (!ShowOpenImageDialog(picked, 255, m_ui.lastOpenPath.c_str()))
            return false;
        chosen = picked.str();
    }
    if (!isSupportedPhotoName(chosen)) {
        ShowMessageBox(GetLangString(u"IDS_MSG_FILE_FORMAT_NOT_SUPPORT"), MB_OK | MB_ICONINFORMATION,
                       nullptr);
        return false;
    }
    Close();
    // "/x/a.png" stores "/x"; for "/a.png" the slash is at 0 and the earlier folder is kept.
    if (const size_t slash = chosen.find_last_of(u'/'); slash != std::u16string::npos && slash > 0)
        m_ui.lastOpenPath = chosen.substr(0, slash);

    int32_t code = 0;
    bool retouched = false;
    // The worker writes these locals by reference, and this thread reads them only after the join,
    // so they need no lock.
    std::unique_ptr<CImageDataInfo> before, after;
    ImageFile::IMAGE_FILE_DATA record;
    BeginProgress(4);
    std::thread worker([&] {
        SetProgressPos(1);
        XImage loaded;
        code = ImageFile::LoadImageFile(record, loaded, XString(chosen), 1);
        CImageDataInfo source;
        if (code == 0 && !source.setImage(loaded))
            code = 5;
        if (code == 0) {
            before = displayCopy(source);
            SetProgressPos(2);
            PHOTO_RETOUCH_OPTIONS options;
            options.autoSkinColor = true;
            options.autoPortraitSize = true;
            CImageDataInfo output;
            // The retouch gets a local copy of the record, not m_params itself.
            LumidermaParam param = m_params;
            retouched = retouchPhoto(output, source, record.colorSpace, param, options);
            SetProgressPos(3);
            if (retouched)
                after = displayCopy(output);
        }
        // The steps above test code instead of returning early, so a failed load ends the progress
        // too.
        EndProgress();
    });
    WaitForProgress(kOpenGraceMs);
    worker.join();
    // When the load succeeded but the display copy did not, code is still 0 and 5 is reported in
    // its place.
    if (code != 0 || !before) {
        ShowImageError(code != 0 ? code : 5, 1);
        return false;
    }
    // Either the retouch or its display copy failed. The frame owns two separate images and
    // refuses a null one, so the loaded photo is duplicated.
    if (!after) {
        logMessage(XLogLevel::error, "", "the retouch of %s failed; the photo is shown as it is",
                   XString(chosen).utf8());
        after = std::make_unique<CImageDataInfo>();
        after->copyFrom(*before);
    }
    AddToRecentFileList(chosen.c_str());
    m_documentFile = record;
    m_documentPath = chosen;
    const size_t slash = chosen.find_last_of(u'/');
    m_documentDisplayName = slash == std::u16string::npos ? chosen : chosen.substr(slash + 1);
    const size_t dot = m_documentDisplayName.find_last_of(u'.');
    // Only the last extension is dropped: "a.b.jpg" gets the title "a.b".
    m_documentTitle =
        dot == std::u16string::npos ? m_documentDisplayName : m_documentDisplayName.substr(0, dot);
    m_docId.generate();
    if (m_pPhotoFrame)
        m_pPhotoFrame->ShowPhoto(std::move(before), std::move(after));
    // A newly taken document starts marked modified.
    UpdateTitle(m_documentPath, true);
    RebuildAccelerators();
    return true;
}

// Resets the document fields that Open fills, but leaves m_ui.lastOpenPath for the next open
// dialog.
void CLumidermaApp::Close() {
    if (m_pPhotoFrame)
        m_pPhotoFrame->ClearPhoto();
    m_documentPath.clear();
    m_documentDisplayName.clear();
    m_documentTitle.clear();
    m_documentFile = ImageFile::IMAGE_FILE_DATA();
    m_docId = UniqueID();
    UpdateTitle(std::u16string(), false);
    RebuildAccelerators();
}
