/*
 * This code carries one photo from opening through editing and rendering to saving. Opening
 * analyses the new photo into local objects and replaces the current document only when that
 * succeeded; the refine masks, automatic values, history and default preset are then set up in
 * that order. Edits change the current parameter record, and the history row they add is stamped
 * with a shared copy of the refine masks, so undo and snapshots can bring the masks back. Renders
 * work on a copy of the record taken under its lock, using full-size masks or masks scaled to the
 * view. Saving renders the photo again at full size and converts the result to the file's colour
 * space.
 */
#include "app/document/LumidermaDocument.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "app/document/RefineMode.h"
#include "controls/dialogs/ImageFileDialogs.h"
#include "controls/text/UiText.h"
#include "editor/panels/SkinMaskPanel.h"
#include "editor/windows/NaviPanel.h"
#include "foundation/log/XLog.h"
#include "foundation/log/XStepTimings.h"
#include "foundation/system/XPathText.h"
#include "foundation/text/XFormat.h"
#include "foundation/text/XStringConversion.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/ImageSaving.h"
#include "predictions/PredictResult.h"
#include "retouch/analysis/BodyMasks.h"
#include "retouch/darkcircle/DarkCircleReduction.h"
#include "retouch/mask/MaskHelpers.h"
#include "retouch/preset/Preset.h"
#include "retouch/skin/SkinColorMask.h"
#include "windowsystem/window/WinApi.h"

namespace {

// The static render callbacks receive no document, so they find it through this pointer. It is
// atomic because it may be read on a thread other than the one that sets it.
std::atomic<CLumidermaDocument*> g_currentDocument{nullptr};

/// The file name of a path (after its last separator).
std::u16string documentFileName(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

/// Why a photo did not open. A photo beyond the pixel limit is said to be so, with its size and the
/// limit, rather than as a lack of memory (the loader gives both the same code).
std::u16string openFailureMessage(const std::u16string& path, int code) {
    // The file is examined again for this one code; other codes go straight to the general
    // message.
    if (code == ImageFile::kOutOfMemory) {
        ImageFile::IMAGE_FILE_DATA info;
        const uint64_t limit = ImageFile::GetMaxPixels();
        if (ImageFile::ReadImageInfo(info, XString(path)) == 0) {
            // The product is formed in 64 bits: 50000 by 50000 gives 2,500,000,000 pixels, which a
            // signed 32-bit integer cannot hold. Negative sizes count as 0 and so cannot turn into
            // huge unsigned values.
            const uint64_t pixels = uint64_t(std::max(info.width, 0)) * uint64_t(std::max(info.height, 0));
            if (pixels > limit)
                return formatWString(XLocale::currentLocale(),
                                     LangText(u"IDS_MSG_PHOTO_OVER_PIXEL_LIMIT").c_str(), info.width,
                                     info.height, double(pixels) / 1e6, double(limit) / 1e6);
        }
    }
    return PECTRL::ImageErrorToMessage(code, 1);
}

/// The folder of a path (before its last separator); empty for a bare name.
std::u16string documentFolderOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

/// The name up to its last dot (the whole name without one).
std::u16string documentBaseName(const std::u16string& name) {
    // The last dot counts, so "a.b.jpg" becomes "a.b".
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

/// The open road's extension test: the file name's extension from its last dot, lower-cased, must occur
/// in the patterns of every supported format (a substring test).
bool hasOpenableExtension(const std::u16string& path) {
    // Looking at the file name alone keeps a dot in a folder name from counting: "/a.b/photo" has
    // no extension and is refused.
    const std::u16string name = documentFileName(path);
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos)
        return false;
    std::u16string extension = name.substr(dot);
    // The lower-casing covers the letters A to Z, so ".JPG" is looked up as ".jpg" while other
    // characters stay as they are.
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    std::u16string patterns;
    PECTRL::GetFileFormatPatterns(patterns, 255);
    return patterns.find(extension) != std::u16string::npos;
}

/// A working image the document can take: a size, samples, 1, 3 or 4 channels and rows long enough.
bool isTakeableImage(const CImageDataInfo& image) {
    // The stride may exceed the packed row but not fall short of it: 100 pixels of 3 channels with
    // 2 bytes each need at least 600 bytes.
    const uint32_t channels = image.channelCount();
    return image.hasImage() && image.width() > 0 && image.height() > 0 && image.bytesPerChannel() != 0 &&
           (channels == 1 || channels == 3 || channels == 4) &&
           image.stride() >= image.width() * static_cast<int64_t>(channels * image.bytesPerChannel());
}

bool isUsableRegion(const CSelectedRegion& region) {
    return region.mask().isUsable();
}

/// The region scaled by the factor (method 5); empty when the source is unusable or scaling fails.
void scaleRegionInto(const CSelectedRegion& source, CSelectedRegion& destination, double scale) {
    // The destination is emptied first, so source and destination must be different objects. Every
    // failure leaves an empty region, which isUsableRegion rejects, and RenderView then renders as
    // if there were no selection.
    destination = CSelectedRegion();
    if (isUsableRegion(source) && !CSelectedRegion::ScaleUniform(source, destination, scale, 5))
        destination = CSelectedRegion();
}

/// The create-preset dialog's choice pre-set from a record's options, with the sections given.
PRESET_DIALOG_CHOICE presetChoiceOf(const LumidermaParam& param, int panels) {
    PRESET_DIALOG_CHOICE choice;
    choice.panels = panels;
    choice.autoSkinColor = param.skinMask.auto_;
    choice.excludeFeatures = param.skinMask.exclude_features;
    choice.restrictToBody = param.skinMask.restrict_to_body;
    choice.autoPortraitSize = param.skinDetails.auto_portrait_size;
    choice.useSkinMask = param.skinTone.use_mask;
    return choice;
}

/// The dialog's five options written back into a record.
void applyPresetChoice(LumidermaParam& param, const PRESET_DIALOG_CHOICE& choice) {
    // No lock is taken here, so the record has to belong to the caller alone, like the local
    // copies in CreatePresetFile and UpdatePresetFile.
    param.skinMask.auto_ = choice.autoSkinColor;
    param.skinMask.exclude_features = choice.excludeFeatures;
    param.skinMask.restrict_to_body = choice.restrictToBody;
    param.skinDetails.auto_portrait_size = choice.autoPortraitSize;
    param.skinTone.use_mask = choice.useSkinMask;
}

/// A copy of a record that another thread may write, taken under its lock.
LumidermaParam lockedCopy(LumidermaParam& record) {
    // The lock lasts just for the copy, so a long render does not hold up edits and still sees one
    // consistent state. The mutex is not recursive: a caller that already holds the record's lock
    // must not call this.
    std::lock_guard<std::mutex> hold(record.mutex);
    return LumidermaParam(record);
}

} // namespace

/// The masks of one render brought to its scale.
struct CLumidermaDocument::ScaledMasks {
    // RenderView keeps one of these as a local and points into it, so the masks live until its
    // applySkinFilter call has returned.
    XImageMask body;
    RefineMasks refine;
    CSelectedRegion selection;
    std::vector<XImageMask> features;
    std::vector<DarkCircleInfo> darkCircles;
};

// A null host is replaced by the member m_noHost, which is why the other methods call m_host
// without testing it. The work thread may stay null; Open and Write then fail.
CLumidermaDocument::CLumidermaDocument(IDocumentHost* host, CWorkThread* workThread)
    : m_host(host ? host : &m_noHost), m_workThread(workThread), m_session(m_host),
      m_refineMode(std::make_unique<CRefineMode>(*this)) {
    if (m_workThread)
        m_workThread->SetOwner(this);
    // Whenever the session loads a state, the refine masks follow through this handler, so undo
    // and snapshots need no mask code of their own.
    m_session.SetStateLoadedHandler([this] { FollowRefineState(); });
}

CLumidermaDocument::~CLumidermaDocument() {
    CLumidermaDocument* self = this;
    // The pointer is cleared just when it still names this document. If another document became
    // current before this one is destroyed, that one stays current.
    g_currentDocument.compare_exchange_strong(self, nullptr);
    if (m_workThread)
        m_workThread->SetOwner(nullptr);
}

CLumidermaDocument* CLumidermaDocument::Current() {
    return g_currentDocument.load();
}

void CLumidermaDocument::SetCurrent(CLumidermaDocument* document) {
    g_currentDocument = document;
}

// The title and the toolbar are updated on the first change alone; later calls return at once.
// Callers that add history rows therefore refresh the toolbar themselves.
void CLumidermaDocument::MarkModified() {
    if (m_modified)
        return;
    m_modified = true;
    m_host->SetTitle(m_displayName, true);
    m_host->RefreshToolbar();
}

// There is no early return here, unlike in MarkModified: SaveAs changes the display name first and
// relies on this call to put it in the title.
void CLumidermaDocument::SetNotModified() {
    m_modified = false;
    m_host->SetTitle(m_displayName, false);
    m_host->RefreshToolbar();
}

void CLumidermaDocument::LoadParams(const LumidermaParam& params) {
    // The assignment holds the current record's lock while it copies.
    Params() = params;
}

// ---- opening and closing ----

bool CLumidermaDocument::Open(const std::u16string& requested, bool keepBrowser) {
    std::u16string path = requested;
    // An empty request asks the user for a path, and that path skips the extension test, which
    // applies to paths passed in.
    if (path.empty()) {
        if (!m_host->ChooseOpenPath(lastOpenFolder, path) || path.empty())
            return false;
    } else if (!hasOpenableExtension(path)) {
        m_host->ShowMessage(LangText(u"IDS_MSG_FILE_FORMAT_NOT_SUPPORT"), kPresetsMbIconInformation);
        return false;
    }
    // The question about unsaved changes comes before the load, and answering it may save the open
    // photo. A refusal leaves everything as it was.
    if (!m_workThread || !MayDiscard())
        return false;
    // The folder is remembered before the load, so the next dialog starts there even if this photo
    // fails to open.
    lastOpenFolder = documentFolderOf(path);

    // The photo is read and analysed beside the open document, which is replaced only once that worked.
    ImageFile::IMAGE_FILE_DATA record;
    CImageDataInfo working, display;
    PHOTO_ANALYSIS analysis;
    // While the photo loads no command acts. What the user pressed before the photo is shown, during the
    // load or queued before it began, was meant for the photo before or for none: those presses are
    // dropped once the photo is shown, or before its failure is said (the keys would answer the box).
    m_opening = true;
    // The results go into locals, so a failed or cancelled load leaves the open document
    // untouched. CreateSnapshot also reads m_opening and refuses while it is set.
    const int code = m_workThread->AnalyzeImage(path, record, working, analysis, &display);
    m_opening = false;
    if (code == kAnalyzeCancelled) // the editor ends, or its window went: nobody is told
        return false;
    if (code != 0) {
        DiscardPendingPresses();
        m_host->ShowMessage(openFailureMessage(path, code), kPresetsMbIconError);
        // With an older photo still open the window keeps showing it; the empty state is for a
        // failure with nothing open.
        if (!HasImage())
            m_host->ShowEmptyState(true);
        return false;
    }
    // Close has to come before the moves below: it clears m_record, the analysis and the images,
    // and would wipe the new photo's data if it ran after them.
    Close();
    m_record = std::move(record);
    m_working = working;
    m_shownCopy = display;
    m_analysis = std::move(analysis);

    m_host->AddRecentFile(path);
    m_displayName = documentFileName(path);
    m_title = documentBaseName(m_displayName);
    // The photo list follows once the photo's first frame is up: that frame shows nothing of it.
    const bool taken = TakeWorkingImage();
    m_host->BrowsePhoto(lastOpenFolder, path, keepBrowser);
    if (!taken)
        Close();
    DiscardPendingPresses();
    return taken;
}

// A hint that a photo may be opened next. Unlike Open it shows no message for an unsupported
// extension and does not touch the open document.
void CLumidermaDocument::OpenAhead(const std::u16string& path) {
    if (m_workThread && !path.empty() && hasOpenableExtension(path))
        m_workThread->AnalyzeAhead(path);
}

bool CLumidermaDocument::TakeWorkingImage() {
    if (!isTakeableImage(m_working))
        return false;
    m_id.generate();
    RenderInputsChanged();
    const int64_t width = m_working.width(), height = m_working.height();
    // The key is made from the file name and the pixel size, and Close later stores the masks
    // under the same key.
    m_cacheKey = makeRefineMaskKey(m_displayName, width, height);
    m_refine = RefineMasks();
    if (m_poolFolder.empty() || !loadRefineMasks(m_poolFolder, m_cacheKey, m_refine)) {
        // A failed load may have left something in the masks, so they are emptied before blank
        // ones of the photo's size are made. The erase mask is created just when the add mask
        // succeeded.
        m_refine = RefineMasks();
        if (m_refine.add.Create(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), 0))
            m_refine.erase.Create(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), 0);
    }
    // The masks now match what the pool holds. Close writes them back only if this counter has
    // moved since.
    m_refineChanges = 0;
    if (sessionMode != 0) {
        // In a Photoshop session the host's image is analysed here, in the working space.
        predictPhotoPersons(m_analysis.prediction, m_working.image(), XColorSpace::workingSpace());
        buildPhotoMasks(m_analysis, m_working.image(), true, true);
    }
    // Without a body mask the region stays empty, and BodyMaskRegion then returns null.
    m_bodyRegion = m_analysis.bodyMask.isEmpty() ? CSelectedRegion()
                                                 : CSelectedRegion::FromMask(m_analysis.bodyMask, true);
    m_host->ShowEmptyState(false);
    // This needs the prediction, which a session has just produced above, and it sets m_auto,
    // which the default preset below reads.
    ApplyAutoValues();
    m_session.OnImageOpened();
    // A constant copy of the masks is shared by the history rows. FollowRefineState compares these
    // pointers, so the stamp on the first row has to be this same object.
    m_refineState = std::make_shared<const RefineMasks>(m_refine);
    StampRefineState();
    // The default preset comes after the session's opening and the stamp, so its own row, if it
    // adds one, follows the photo's initial state.
    if (m_presets && !m_presets->defaultPresetId.isNullID())
        ApplyPreset(m_presets->defaultPresetId);
    // The window's copy the open made beside its analysis, else one made now.
    if (m_shownCopy.hasImage() && m_shownCopy.width() == m_working.width() &&
        m_shownCopy.height() == m_working.height())
        m_display = m_shownCopy;
    else
        m_display.copyFrom(m_working);
    m_shownCopy.reset();
    m_host->ShowImages(&m_display, &m_working);
    logStartStep("document shown");
    // The first frame is rendered now, from the copies the window prepared meanwhile, before the panels
    // follow: the deferred re-render would wait behind the window's paints and input.
    m_host->Rerender();
    m_host->NotifyRightPanel();
    m_host->RefreshHistoryPanel();
    MarkModified();
    m_host->RefreshToolbar();
    m_host->RebuildAccelerators();
    return true;
}

bool CLumidermaDocument::MayDiscard() {
    // A photo only opened carries the retouch of its preset but no work of the user's.
    // In a Photoshop session the host's OK and Cancel decide.
    if (!HasImage() || !m_modified || !m_session.IsModified() || sessionMode != 0)
        return true;
    const std::u16string text = formatWString(
        XLocale::currentLocale(), LangText(u"IDS_MSG_SAVE_CHANGES").c_str(), m_displayName.c_str());
    switch (m_host->ShowMessage(text, kPresetsMbYesNoCancel | kPresetsMbIconWarning)) {
    case kPresetsIdYes:
        Save();
        // Save returns nothing, so its outcome is read from the flag. If the user declines the
        // overwrite or the write fails, the flag is still set and the photo is kept.
        return !m_modified;
    case kPresetsIdNo:
        return true;
    // Cancel, like any other answer, stops the action that asked.
    default:
        return false;
    }
}

// Tools, refine mode and the shown images are dealt with even when no photo is open; the rest is
// skipped then. In a session the host's working images stay, and modes 2 and 3 also keep the body,
// feature and dark-circle masks and the refine masks.
void CLumidermaDocument::Close() {
    m_host->RemoveColorPickerTools();
    m_refineMode->Leave(false);
    // The masks are written while the key, the counter and the masks still hold this photo's
    // values; all of them may be cleared further down.
    if (m_refineChanges != 0 && !m_poolFolder.empty() && !m_cacheKey.empty())
        saveRefineMasks(m_poolFolder, m_cacheKey, m_refine);
    // The render threads stop reading the document before anything of it goes.
    m_host->ClearImages();
    if (!HasImage())
        return;
    m_session.CloseImage();
    m_id = UniqueID();
    m_bodyRegion = CSelectedRegion();
    m_cacheKey.clear();
    m_refineChanges = 0;
    m_refineState.reset();
    m_shownCopy.reset();
    if (sessionMode == 0) {
        m_host->BrowsePhoto(std::u16string(), std::u16string(), false);
        m_working.reset();
        m_display.reset();
        m_rendered.reset();
    }
    if (sessionMode != 2 && sessionMode != 3) {
        m_analysis.bodyMask = XImageMask();
        m_analysis.featureMasks.clear();
        m_analysis.darkCircles.clear();
        m_refine = RefineMasks();
    }
    m_displayName.clear();
    m_title.clear();
    m_record.reset();
    m_writtenRemoveFlags = 0;
    m_writtenRemoveAll = false;
    m_savedOver = false;
    m_analysis.prediction = Sibyls::PREDICTED_PERSONS_DATA();
    ClearPreview();
    m_host->RebuildAccelerators();
    m_modified = false;
    m_host->SetTitle(std::u16string(), false);
    m_host->RefreshToolbar();
    m_host->NotifyRightPanel();
}

void CLumidermaDocument::ClearPreview() {
    m_renderCache.clear();
    RenderInputsChanged();
    m_previewBody = XImageMask();
    m_previewFeatures.clear();
    m_previewDarkCircles.clear();
    m_previewRefine = RefineMasks();
    m_previewSelection = CSelectedRegion();
    // RenderView uses the prepared masks only when the view's scale is below 1 and equals this
    // value. With 1.0 no reduced view can match, so the emptied masks are not picked up.
    m_previewScale = 1.0;
}

// ---- saving ----

void CLumidermaDocument::Save() {
    if (!HasImage())
        return;
    // Refine mode ends before the render below, which reads m_refine.
    m_refineMode->Leave(true);
    const ImageFile::XGUID& container = m_record.containerFormat;
    // A raw photo, or one in another container format, cannot be written back to its own file, so
    // the request goes on to SaveAs.
    const bool writable = !m_record.isRaw && (container == ImageFile::GUID_ContainerFormatJpeg ||
                                              container == ImageFile::GUID_ContainerFormatTiff ||
                                              container == ImageFile::GUID_ContainerFormatPng ||
                                              container == ImageFile::GUID_ContainerFormatBmp);
    if (!writable) {
        SaveAs();
        return;
    }
    SAVE_OPTIONS_EX options;
    options.containerFormat = container;
    const uint32_t bits = ImageFile::Codec::layoutBits(m_record.pixelFormat);
    // The bits are those of a whole pixel: 16 is taken as one 16-bit channel and 48 or more as
    // several, while 24 and 32 give an 8-bit file.
    options.use16Bit = bits == 16 || bits >= 48;
    options.tiffCompression = m_record.tiffCompression;
    options.resolution = m_record.dpi;
    options.resolutionUnit = m_record.resolutionUnit;
    options.colorSpace = m_record.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : m_record.colorSpace;
    options.width = static_cast<int32_t>(m_working.width());
    options.height = static_cast<int32_t>(m_working.height());
    // Metadata removed by an earlier save is removed again here, so that overwriting the file does
    // not bring it back.
    options.removeFlags = m_writtenRemoveFlags;
    options.removeAllMetadata = m_writtenRemoveAll;
    const std::u16string path(m_record.filePath.view());
    std::error_code error;
    // The question is asked at most until the first successful save of this photo, or until the
    // user turns it off. The error_code form of exists reports a failed check as false instead of
    // throwing.
    if (!m_savedOver && !dontAskOverwrite && std::filesystem::exists(pathFromText(path), error)) {
        const std::u16string text = formatWString(XLocale::currentLocale(), u"%s\n\"%s\"",
                                                  LangText(u"IDS_MSG_OVERWRITE_FILE").c_str(), path.c_str());
        if (!m_host->AskOverwrite(text, dontAskOverwrite))
            return;
    }
    // A failed write leaves the document modified, which MayDiscard relies on.
    if (Write(path, options)) {
        m_savedOver = true;
        SetNotModified();
    }
}

void CLumidermaDocument::SaveAs() {
    if (!HasImage())
        return;
    m_refineMode->Leave(true);
    // The dialog works on a copy, so cancelling it leaves the remembered options alone. On first
    // use the format is still null and the photo's own format is proposed.
    SAVE_OPTIONS_EX options = saveOptions;
    if (options.containerFormat == ImageFile::GUID_NULL)
        options.containerFormat = m_record.containerFormat;
    // The size a previous photo was saved at means nothing for this one.
    options.width = static_cast<int32_t>(m_working.width());
    options.height = static_cast<int32_t>(m_working.height());
    // The loop ends when the options dialog is cancelled or a write was tried. Cancelling the file
    // dialog leads back to the options with the entries kept.
    for (;;) {
        const int button = m_host->RunSaveOptionsDialog(options, static_cast<int32_t>(m_working.width()),
                                                        static_cast<int32_t>(m_working.height()),
                                                        m_record.dpi, m_record.resolutionUnit);
        if (button != kSaveButton && button != kSaveCopyButton)
            return;
        // The options are remembered before a path is chosen, so backing out of the file dialog
        // does not lose them.
        saveOptions = options;
        const std::u16string name =
            proposedSaveFileName(options.prefix, documentBaseName(m_displayName), options.suffix);
        // Translates the format index into the file dialog's filter index: format 2 gives filter
        // 3, format 3 gives filter 5. A negative index, for a format without an entry, gives
        // filter 0.
        static constexpr int kFilterOfFormat[4] = {0, 1, 3, 5};
        const int format = saveFormatIndex(options.containerFormat);
        // Until something was saved in this run, the photo's own folder.
        const std::u16string folder = lastSaveFolder.empty()
                                          ? documentFolderOf(std::u16string(m_record.filePath.view()))
                                          : lastSaveFolder;
        const int filter = format < 0 ? 0 : kFilterOfFormat[format];
        std::u16string path;
        if (!m_host->ChooseSavePath(filter, name, folder, path) || path.empty())
            continue; // back to the options
        // The name says the format the file holds, whatever was typed.
        path = PECTRL::SavePathForFormat(path, filter);
        SAVE_OPTIONS_EX written = options;
        // The colour space is replaced in a separate copy, so saveOptions still holds the user's
        // choice for the next save in another format.
        if (options.containerFormat == ImageFile::GUID_ContainerFormatBmp)
            written.colorSpace = XColorSpace::builtIn(0);
        const bool ok = Write(path, written);
        lastSaveFolder = documentFolderOf(path);
        // After a plain save the document becomes the written file: its record, name and modified
        // flag follow. A saved copy leaves all of these alone, so a later Save still goes to the
        // earlier file.
        if (ok && button == kSaveButton) {
            m_record.containerFormat = written.containerFormat;
            // Save derives the bit depth from this layout, so a 16-bit file is recorded with 48
            // bits and an 8-bit one with 24, and the next Save keeps the depth.
            m_record.pixelFormat = written.use16Bit ? ImageFile::Codec::PixelLayout::rgb48
                                                    : ImageFile::Codec::PixelLayout::bgr24;
            m_record.isRaw = 0;
            m_record.tiffCompression = written.tiffCompression;
            m_record.dpi = written.resolution;
            m_record.resolutionUnit = written.resolutionUnit;
            m_record.colorSpace = written.colorSpace;
            // The path has to be set before TakeWrittenMetadata, which reads the written file
            // through it.
            m_record.filePath = XString(path);
            TakeWrittenMetadata(written);
            m_displayName = documentFileName(path);
            m_savedOver = true;
            SetNotModified();
            m_host->BrowsePhoto(lastSaveFolder, path, true);
        }
        m_title = documentBaseName(documentFileName(path));
        return;
    }
}

void CLumidermaDocument::TakeWrittenMetadata(const SAVE_OPTIONS_EX& written) {
    const bool takesMetadata = written.containerFormat == ImageFile::GUID_ContainerFormatJpeg ||
                               written.containerFormat == ImageFile::GUID_ContainerFormatTiff;
    // A removal counts for JPEG and TIFF alone. Saving a PNG with removeAllMetadata set gives
    // false here, so both remembered settings are cleared and the record keeps its metadata for a
    // later save.
    const bool removed = takesMetadata && (written.removeAllMetadata || written.removeFlags != 0);
    m_writtenRemoveFlags = removed ? written.removeFlags : 0;
    m_writtenRemoveAll = removed && written.removeAllMetadata;
    if (!removed)
        return;
    // What the removal left is what the file holds, read as an open of it would read it: its tags, its
    // XMP and its cleared maker notes, which the tag transfer of a later save takes from it.
    ImageFile::IMAGE_FILE_DATA file;
    if (ImageFile::ReadImageInfo(file, m_record.filePath) == 0) {
        m_record.metadata = std::move(file.metadata);
    } else if (written.removeAllMetadata) {
        // The written file could not be read back, so the same removal is carried out on the
        // metadata in memory: everything goes here, the flagged items in the branch below.
        m_record.metadata.clear();
    } else {
        // The items left over are collected in a second object because the record's metadata is
        // still being read as the source.
        ImageFile::METADATA kept;
        ImageFile::WriteMetadataItems(written.removeFlags, m_record.metadata, kept);
        m_record.metadata = std::move(kept);
    }
}

bool CLumidermaDocument::Write(const std::u16string& path, const SAVE_OPTIONS_EX& options) {
    // A close waits while the save renders and writes.
    struct Writing {
        // The destructor clears the flag on every way out, early returns and exceptions included,
        // so a waiting close is not blocked for good.
        bool& flag;
        explicit Writing(bool& f) : flag(f) { flag = true; }
        ~Writing() { flag = false; }
    } writing(m_writing);
    // A save that cannot finish says so in the log too: a close that waited for it ends without it.
    const auto notWritten = [this, &path](int32_t code) {
        const std::u16string message = PECTRL::ImageErrorToMessage(code, 0);
        logMessage(XLogLevel::error, "", "%s was not written: %s", utf16ToUTF8(path).c_str(),
                   utf16ToUTF8(message).c_str());
        m_host->ShowMessage(message, kPresetsMbIconError);
        return false;
    };
    // The render result is expected in m_rendered. It is dropped on failure so that a half-made
    // image does not stay in memory.
    if (!m_workThread || !m_workThread->ApplyFilter(options) || !m_rendered.isUsable()) {
        m_rendered.reset();
        return notWritten(-1);
    }
    m_host->ShowWaitCursor(true);
    CImageDataInfo output;
    // The output takes the rendered size, which may differ from the photo's when another size was
    // asked for, with 16 or 8 bits for each channel.
    if (!output.allocate({m_rendered.width(), m_rendered.height()},
                         options.use16Bit ? XPixelFormats::BGR16 : XPixelFormats::BGR8, false)) {
        m_rendered.reset();
        m_host->ShowWaitCursor(false);
        return notWritten(9);
    }
    const XColorSpace& space = options.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : options.colorSpace;
    const bool converted =
        convertImage(m_rendered.image(), XColorSpace::workingSpace(), output.image(), space);
    // The render is released before the file is encoded, so that two full-size images are not held
    // during the write.
    m_rendered.reset();
    int32_t code = -1;
    if (converted) {
        // An exception from the encoder becomes an ordinary failure code; otherwise it would skip
        // the lines below and leave the wait cursor on.
        try {
            code = ImageFile::SaveImageFile(output, m_record.metadata, options, XString(path),
                                            m_record.filePath);
        } catch (...) {
            code = -1;
        }
    }
    output.reset();
    m_host->ShowWaitCursor(false);
    if (code != 0)
        return notWritten(code);
    return true;
}

int CLumidermaDocument::StartRenderProgress() {
    // At least one stage is reported, so the progress display does not get an empty range when no
    // adjustment is on.
    return std::max(1, countRenderStages(lockedCopy(Params())));
}

bool CLumidermaDocument::ApplyFilter(int32_t width, int32_t height, __XProgressObj& progress) {
    // One copy serves the whole render, so a change made meanwhile does not mix two states in one
    // file.
    const LumidermaParam param = lockedCopy(Params());
    m_rendered.reset();
    const bool selected = isUsableRegion(m_selection);
    if (selected) {
        // Through a selection the render writes only where it reaches; the rest stays the photo.
        m_rendered.copyFrom(m_working);
        if (!m_rendered.isUsable())
            return false;
    } else if (!allocateImageLike(m_rendered, {m_working.width(), m_working.height()}, m_working)) {
        m_rendered.reset();
        return false;
    }
    SkinRenderContext context;
    context.maskColor = maskColor;
    uint64_t stage = 0;
    // The two callbacks split the work: this one moves to the next stage, the other fills the
    // current one.
    const RenderProgressStep step = [&progress, &stage] { progress.SetPosition(++stage); };
    const RenderProgress inside = [&progress](uint64_t done, uint64_t total) {
        const uint64_t all = std::max<uint64_t>(total, 1);
        // Maps the work done to 0 to 0xFFFF: 1 of 4 gives 65535 / 4 = 16383. The total is raised
        // to at least 1 to avoid dividing by zero, and done is capped at it, so the bar does not
        // pass its end.
        progress.SetStepProgress(static_cast<uint32_t>(std::min(done, all) * 0xFFFF / all), 0xFFFF);
    };
    // The image is rendered at full scale from its corner. The false stands where RenderView
    // passes showMask, so the mask display does not get into the saved photo.
    if (!applySkinFilter(context, m_rendered, m_working, 1.0, 0, 0, param, m_auto, false, m_analysis.bodyMask,
                         selected ? &m_selection : nullptr, m_refine, m_analysis.featureMasks,
                         m_analysis.darkCircles, step, inside)) {
        m_rendered.reset();
        return false;
    }
    // In a session the result keeps the photo's size whatever was asked; otherwise a different
    // size is made below, and one under 1 pixel fails.
    if (sessionMode != 0 || (width == m_working.width() && height == m_working.height()))
        return true;
    CImageDataInfo resized;
    if (width < 1 || height < 1 || !m_rendered.resizeTo(resized, width, height, 6)) {
        m_rendered.reset();
        return false;
    }
    m_rendered = resized;
    return true;
}

// ---- history, snapshots, adjustments ----

void CLumidermaDocument::AddHistoryRecord(int operation, const char16_t* text) {
    m_session.AddHistoryRecord(operation, text);
    MarkModified();
    m_host->RefreshToolbar(); // Undo and Redo follow the new row
}

void CLumidermaDocument::OnParamChanged(int operation, const char16_t* text) {
    // The session has to add its row first, because StampRefineState writes to the row selected at
    // that moment.
    m_session.OnParamChanged(operation, text);
    StampRefineState();
    // These two operations replace values from outside the panels, so the panels have to read the
    // record again and the image is rendered here.
    if (operation == OP_RESET_ALL || operation == OP_APPLY_PRESET) {
        m_host->NotifyRightPanel();
        m_host->Rerender();
    }
    MarkModified();
    m_host->RefreshToolbar(); // Undo and Redo follow the new row
}

// Takes a row index, or -1 for one step back and -2 for one step forward. With 5 rows and row 2
// selected, -1 goes to row 1 and -2 to row 3; at row 4 a step forward is refused because 4 + 1
// reaches the count. False means that nothing moved.
bool CLumidermaDocument::GoToHistory(int64_t index) {
    CHistory& history = m_session.History();
    const uint64_t count = history.GetCount();
    const int64_t at = history.GetSelection();
    if (count < 2)
        return false;
    uint64_t target;
    if (index == -1) {
        if (at < 1)
            return false;
        target = static_cast<uint64_t>(at - 1);
    } else if (index == -2) {
        if (at < 0 || static_cast<uint64_t>(at) + 1 >= count)
            return false;
        target = static_cast<uint64_t>(at + 1);
    } else {
        if (index < 0 || static_cast<uint64_t>(index) >= count || index == at)
            return false;
        target = static_cast<uint64_t>(index);
    }
    // Preparation running for the old state is stopped before the record and masks change under
    // it.
    m_host->CancelPreparation();
    if (!m_session.GoToHistory(target)) // the masks follow through FollowRefineState
        return false;
    // The colour pickers belong to the skin-mask section; if the restored state has that section
    // off, they are taken away.
    if (!(lockedCopy(Params()).sectionFlags & LumidermaParam::kSkinMask))
        RemoveColorPickerTools();
    m_host->NotifyRightPanel();
    m_host->RefreshToolbar();
    MarkModified();
    return true;
}

void CLumidermaDocument::RefineMasksApplied() {
    RenderInputsChanged();
    // The new shared copy has to exist before OnParamChanged, which stamps it on the row it adds.
    // Earlier rows keep the older copy, so undo can return to it.
    m_refineState = std::make_shared<const RefineMasks>(m_refine);
    OnParamChanged(OP_REFINE_MASKS, nullptr);
}

void CLumidermaDocument::StampRefineState() {
    CHistory& history = m_session.History();
    const int64_t at = history.GetSelection();
    // Without a selected row there is nothing to stamp.
    if (CHistoryRecord* record = at >= 0 ? history.GetAt(static_cast<uint64_t>(at)) : nullptr)
        record->refine = m_refineState;
}

void CLumidermaDocument::FollowRefineState() {
    const int64_t at = m_session.History().GetSelection();
    const std::shared_ptr<const RefineMasks> refine =
        at >= 0 ? m_session.RefineStateOf(static_cast<uint64_t>(at)) : nullptr;
    // The comparison is by pointer: rows that share one copy need no mask work, so ordinary undo
    // steps stay cheap. A row without a stamp leaves the current masks in place.
    if (!refine || refine == m_refineState)
        return;
    // The state crossed an applied refine or is a snapshot: its masks come back.
    m_refineState = refine;
    m_refine = *refine;
    RenderInputsChanged();
    // The masks prepared for a reduced view came from the old state, so they are scaled again at
    // the same scale before the view is rendered.
    if (m_previewScale < 1) {
        scaleRegionInto(m_refine.add, m_previewRefine.add, m_previewScale);
        scaleRegionInto(m_refine.erase, m_previewRefine.erase, m_previewScale);
    }
    // Counts as a change so that Close stores the masks that came back.
    ++m_refineChanges;
    m_host->Rerender();
    RefreshNavigator(nullptr);
}

bool CLumidermaDocument::ApplySnapshot(uint64_t index) {
    if (!m_session.ApplySnapshot(index))
        return false;
    m_host->NotifyRightPanel();
    m_host->RefreshToolbar();
    MarkModified();
    return true;
}

bool CLumidermaDocument::CreateSnapshot() {
    // A snapshot is of a photo: none without one, none of a photo being replaced.
    if (!HasImage() || m_opening)
        return false;
    return m_session.CreateSnapshot();
}

bool CLumidermaDocument::RemoveSnapshot(uint64_t index) {
    return m_session.DeleteSnapshot(index);
}

void CLumidermaDocument::ResetAdjustments() {
    LumidermaParam& params = Params();
    // After the reset the record holds the defaults, so the two flags read below are the default
    // ones, not the user's last choice.
    params.reset();
    bool autoColor, autoPortrait;
    {
        // The lock covers just the two reads and is released before the record is passed on.
        std::lock_guard<std::mutex> hold(params.mutex);
        autoColor = params.skinMask.auto_;
        autoPortrait = params.skinDetails.auto_portrait_size;
    }
    applyAutoSkinValues(params, m_auto, autoColor, autoPortrait);
    OnParamChanged(OP_RESET_ALL, nullptr);
}

// Estimates the values from this photo and writes them to the live record, guided by the two
// automatic flags. The prediction and the working image must be in place. m_auto is kept because
// reset, presets and rendering use it later.
void CLumidermaDocument::ApplyAutoValues() {
    m_host->ShowWaitCursor(true);
    m_auto = estimatePhotoAutoValues(m_analysis.prediction, m_working.image());
    const LumidermaParam current = lockedCopy(Params());
    applyAutoSkinValues(Params(), m_auto, current.skinMask.auto_, current.skinDetails.auto_portrait_size);
    m_host->ShowWaitCursor(false);
}

// ---- presets ----

bool CLumidermaDocument::ApplyPreset(const UniqueID& id) {
    // A null id means no preset, which counts as success.
    if (id.isNullID())
        return true;
    // The store holds presets of a more general type; one that is not a CPreset gives null here
    // and the call returns false.
    const CPreset* preset = m_presets ? dynamic_cast<const CPreset*>(m_presets->FindPreset(id)) : nullptr;
    return preset && ApplyPreset(*preset);
}

bool CLumidermaDocument::ApplyPreset(const CPreset& preset) {
    // The preset is worked into a private copy and loaded in one step, so a render running
    // meanwhile does not see half of it.
    LumidermaParam result = lockedCopy(Params());
    {
        // Locking changes the mutex, which is why the constness of the preset is cast away here;
        // the preset's values are only read.
        std::lock_guard<std::mutex> hold(const_cast<std::mutex&>(preset.param.mutex));
        const LumidermaParam carried(preset.param);
        copyPresetSections(result, preset.panels & LumidermaParam::kAllSections, carried);
    }
    // Automatic skin colour is worked out for this photo, since the stored values may come from
    // another one. The portrait size below is handled the same way, and each is touched just when
    // the preset carries its section.
    if ((preset.panels & LumidermaParam::kSkinMask) && result.skinMask.auto_)
        applyAutoSkinValues(result, m_auto, true, false);
    if ((preset.panels & LumidermaParam::kSkinDetails) && result.skinDetails.auto_portrait_size)
        applyAutoSkinValues(result, m_auto, false, true);
    // A preset that changes nothing succeeds without adding a history row or marking the photo
    // modified.
    if (result.equals(lockedCopy(Params())))
        return true;
    LoadParams(result);
    if (m_session.History().GetCount() > 0)
        OnParamChanged(OP_APPLY_PRESET, preset.name.c_str());
    return true;
}

// Returns 1 when the preset was added, 0 when the dialog was cancelled and -1 when there is no
// store or it refused the preset. The dialog's options go into a copy, so the photo's own settings
// stay as they are.
int CLumidermaDocument::CreatePresetFile(const std::u16string& name, UniqueID* outId) {
    LumidermaParam copy = lockedCopy(Params());
    PRESET_DIALOG_CHOICE choice = presetChoiceOf(copy, copy.sectionFlags & LumidermaParam::kAllSections);
    if (!m_host->RunCreatePresetDialog(0, choice))
        return 0;
    applyPresetChoice(copy, choice);
    if (!m_presets)
        return -1;
    auto preset = std::make_unique<CPreset>(name, choice.panels, copy);
    // The id is copied now because the preset's ownership is handed over below, after which the
    // object may no longer be reached from here.
    const UniqueID id = preset->id;
    std::unique_ptr<CAdjustmentPreset> added(preset.release());
    if (!m_presets->AddPreset(added))
        return -1;
    if (outId)
        *outId = id;
    return 1;
}

// The preset takes the photo's current settings along with the dialog's choice. Cancelling leaves
// it untouched, because nothing is written to it before the dialog returns.
bool CLumidermaDocument::UpdatePresetFile(CPreset& preset) {
    LumidermaParam copy = lockedCopy(Params());
    PRESET_DIALOG_CHOICE choice = presetChoiceOf(copy, preset.panels);
    if (!m_host->RunCreatePresetDialog(1, choice))
        return false;
    applyPresetChoice(copy, choice);
    preset.panels = choice.panels;
    preset.param = copy; // under the preset's lock
    return true;
}

// ---- rendering ----

void CLumidermaDocument::BuildScaledMasks(ScaledMasks& masks, double scale, int64_t width,
                                          int64_t height) const {
    // The body and feature masks are made anew from the prediction at the target size, while the
    // refine masks, the selection and the dark circles are scaled down from full size.
    masks.body = createBodyMask(m_analysis.prediction, width, height, scale, scale);
    scaleRegionInto(m_refine.add, masks.refine.add, scale);
    scaleRegionInto(m_refine.erase, masks.refine.erase, scale);
    scaleRegionInto(m_selection, masks.selection, scale);
    createFeatureMasks(masks.features, m_analysis.prediction, width, height, scale, scale);
    masks.darkCircles.clear();
    for (const DarkCircleInfo& info : m_analysis.darkCircles)
        masks.darkCircles.push_back(scaleMaskUniform(info, scale));
}

bool CLumidermaDocument::RenderView(CImageDataInfo& destination, const CImageDataInfo& source, double scale,
                                    int32_t x, int32_t y, bool wholePass) {
    if (!HasImage() || !source.isUsable() || !destination.isUsable())
        return false;
    const LumidermaParam param = lockedCopy(Params());
    SkinRenderContext context;
    context.maskColor = maskColor;
    // The cache is shared between renders, and the stamp goes with it to tell which inputs a
    // cached result belongs to. Code that changes masks calls RenderInputsChanged for this reason.
    context.cache = &m_renderCache;
    context.cacheStamp = m_renderStamp;
    // The pointers start at the full-size masks, which serve any scale of 1 or more, and are
    // redirected below for reduced views without copying a mask.
    const XImageMask* body = &m_analysis.bodyMask;
    const RefineMasks* refine = &m_refine;
    const CSelectedRegion* selection = &m_selection;
    const std::vector<XImageMask>* features = &m_analysis.featureMasks;
    const std::vector<DarkCircleInfo>* darkCircles = &m_analysis.darkCircles;
    ScaledMasks scaled;
    if (scale < 1) {
        // If 0.5 was prepared, a part of the view at 0.5 uses the prepared masks; one at 0.25, or
        // a whole pass at any reduced scale, builds its own for this call.
        if (wholePass || m_previewScale != scale) {
            // The whole reduced image in one pass (or a scale not prepared): the masks are brought to it now.
            BuildScaledMasks(scaled, scale, source.width(), source.height());
            body = &scaled.body;
            refine = &scaled.refine;
            selection = &scaled.selection;
            features = &scaled.features;
            darkCircles = &scaled.darkCircles;
        } else {
            body = &m_previewBody;
            refine = &m_previewRefine;
            selection = &m_previewSelection;
            features = &m_previewFeatures;
            darkCircles = &m_previewDarkCircles;
        }
    }
    // A null selection means that the whole image is rendered, so an unusable region is passed as
    // null.
    return applySkinFilter(context, destination, source, scale, x, y, param, m_auto, showMask, *body,
                           isUsableRegion(*selection) ? selection : nullptr, *refine, *features, *darkCircles,
                           RenderProgressStep(), RenderProgress());
}

void CLumidermaDocument::PrepareScale(double scale, int64_t width, int64_t height) {
    // At full scale or above the original masks are used directly, so there is nothing to prepare.
    if (scale >= 1 || !HasImage())
        return;
    scaleRegionInto(m_selection, m_previewSelection, scale);
    m_previewBody = createBodyMask(m_analysis.prediction, width, height, scale, scale);
    // While the refine brush is on, the masks being painted belong to the refine mode, so it
    // prepares them instead of the stored m_refine.
    if (m_refineMode->IsOn()) {
        m_refineMode->PrepareScale(scale);
    } else {
        scaleRegionInto(m_refine.add, m_previewRefine.add, scale);
        scaleRegionInto(m_refine.erase, m_previewRefine.erase, scale);
    }
    m_previewFeatures.clear();
    for (const XImageMask& mask : m_analysis.featureMasks)
        m_previewFeatures.push_back(scaleMask(mask, {scale, scale}, {0, 0}, XIO_SCALING_BILINEAR_AREA));
    m_previewDarkCircles.clear();
    for (const DarkCircleInfo& info : m_analysis.darkCircles)
        m_previewDarkCircles.push_back(scaleMaskUniform(info, scale));
    // Set after the masks are filled, because RenderView takes this value as the sign that they
    // fit the scale.
    m_previewScale = scale;
    RenderInputsChanged();
}

// Returns 1 when it has filled the destination and 0 when it has not, for instance without a
// current document. A preview render is passed on as a whole pass, which makes RenderView build
// masks for that image.
int CLumidermaDocument::MainRenderCallback(PECTRL::CImageWnd* window, CImageDataInfo* destination,
                                           const CImageDataInfo* source, double scale, int x, int y,
                                           const CImageDataInfo*) {
    CLumidermaDocument* document = Current();
    if (!document || !destination || !source)
        return 0;
    const bool preview = window && window->IsPreviewRender();
    if (!document->RenderView(*destination, *source, scale, x, y, preview))
        return 0;
    if (!preview)
        logStartStep("first frame rendered");
    return 1;
}

void CLumidermaDocument::PrepareCallback(HWND, const int64_t* preparedSize, double scale) {
    CLumidermaDocument* document = Current();
    // The array holds the width and then the height of the reduced image.
    if (document && preparedSize)
        document->PrepareScale(scale, preparedSize[0], preparedSize[1]);
}

const CSelectedRegion* CLumidermaDocument::BodyMaskRegion() const {
    return HasImage() && m_bodyRegion.mask().isUsable() ? &m_bodyRegion : nullptr;
}

int CLumidermaDocument::NavigatorCallback(PECTRL::CImageWnd*, CImageDataInfo* destination,
                                          const CImageDataInfo* source, double, int x, int y,
                                          const CImageDataInfo*) {
    if (!destination || !source)
        return 0;
    const int32_t width = static_cast<int32_t>(destination->width());
    const int32_t height = static_cast<int32_t>(destination->height());
    // The plain overview is copied first, so every early return below still leaves a proper
    // picture without the overlay.
    source->copyRect(*destination, 0, 0, x, y, width, height);
    CLumidermaDocument* d = Current();
    CLumidermaNaviPanel* navi = CLumidermaNaviPanel::Instance();
    if (!d || !navi || !d->HasImage() || d->m_working.width() <= 0 || d->m_working.height() <= 0)
        return 0;
    const bool sectionOn = (lockedCopy(d->Params()).sectionFlags & LumidermaParam::kSkinMask) != 0;
    // While the mask display is off, dragging the colour range shows the mask in the overview.
    const bool rangeDragged = !d->showMask && CSkinMaskPanel::IsRangeDragged();
    // The overlay needs the skin-mask section on and one reason to show it: active pickers, the
    // mask preview, or a colour range being dragged.
    if (!sectionOn || !(d->m_pickersOn || CLumidermaNaviPanel::IsMaskPreviewOn() || rangeDragged))
        return 0;
    // The overlay follows the navigator's own copy of the skin-mask settings, on the overview image.
    SkinMaskParams mask;
    navi->GetSkinMaskParam(mask);
    const int64_t sw = source->width(), sh = source->height();
    // The ratio of the longer sides gives the overview's scale: a 6000 by 4000 photo shown at 300
    // by 200 gives 0.05. The masks have to be brought to that scale to fit the overview.
    const double naviScale = static_cast<double>(std::max(sw, sh)) /
                             static_cast<double>(std::max(d->m_working.width(), d->m_working.height()));
    const CSelectedRegion body = scaledRegionOf(d->m_bodyRegion, naviScale);
    CSelectedRegion region;
    if (!createSkinMaskRegion(region, *source, 0, 0, static_cast<int32_t>(sw), static_cast<int32_t>(sh), mask,
                              body.mask().isUsable() ? body.placedMask() : XImageMask()))
        return 0;
    std::vector<XImageMask> features;
    // The feature masks are built just when the settings exclude features; otherwise an empty list
    // is passed on.
    if (mask.exclude_features)
        createFeatureMasks(features, d->m_analysis.prediction, sw, sh, naviScale, naviScale);
    const XImageMask combined = refinedSkinMask({sw, sh}, __XRectI{0, 0, sw, sh}, region, std::move(features),
                                                scaledRegionOf(d->m_refine.add, naviScale),
                                                scaledRegionOf(d->m_refine.erase, naviScale));
    // The navigator may supply a region that limits the overlay; without a usable one an empty
    // mask is passed.
    const CSelectedRegion* limit = navi->GetPreviewMask(0);
    fillSkinMask(source->image(), destination->image(), __XTValue2DI{x, y}, combined, d->maskColor, true,
                 limit && limit->mask().isUsable() ? limit->placedMask() : XImageMask());
    return 0;
}

// ---- the panels' host ----

void CLumidermaDocument::RefreshNavigator(const SkinMaskParams* mask) {
    // A caller that is changing the settings passes its own; null stands for those of the current
    // record.
    m_host->RefreshNavigator(mask ? *mask : lockedCopy(Params()).skinMask);
}

void CLumidermaDocument::RemoveColorPickerTools() {
    // NavigatorCallback reads this flag, so it is cleared before the host removes the tools and
    // any redraw that follows already sees it off.
    m_pickersOn = false;
    m_host->RemoveColorPickerTools();
}

void CLumidermaDocument::AddPickerTools() {
    m_pickersOn = true;
    m_host->AddColorPickerTools();
}

void CLumidermaDocument::AutoSkinColorBox(double box[6]) {
    // The caller's array must hold six values. They come in three pairs, in the order written
    // here.
    const double values[6] = {m_auto.lcd_ll, m_auto.lcd_lh, m_auto.lcd_cl,
                              m_auto.lcd_ch, m_auto.lcd_dl, m_auto.lcd_dh};
    std::copy(values, values + 6, box);
}

void CLumidermaDocument::GetMaskDisplay(int32_t& show, int32_t& colour) {
    show = showMask ? 1 : 0;
    colour = maskColor;
}

void CLumidermaDocument::SetMaskDisplay(int32_t show, int32_t colour) {
    // Any value other than 0 turns the display on. The colour is converted without a range check,
    // so it has to be a valid SKINMASKCOLOR, such as one from GetMaskDisplay.
    showMask = show != 0;
    maskColor = static_cast<SKINMASKCOLOR>(colour);
    m_host->MaskDisplayChanged();
}

void CLumidermaDocument::ToggleMaskDisplay() {
    // The colour is passed back unchanged, so switching the display off and on keeps it. The image
    // and the navigator are both redrawn, because both depend on showMask.
    SetMaskDisplay(showMask ? 0 : 1, maskColor);
    m_host->Rerender();
    RefreshNavigator(nullptr);
}
