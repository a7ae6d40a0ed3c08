#include "batch/worker/BatchWorker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>

#include "app/saveoptions/SaveOptionsEx.h"
#include "batch/naming/OutputNaming.h"
#include "controls/system/SystemHelpers.h"
#include "controls/text/UiText.h"
#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "foundation/text/XFormat.h"
#include "foundation/text/XStringConversion.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/ToneMap.h"
#include "metadata/display/MetadataDisplay.h"
#include "metadata/mods/MetadataModsWriter.h"
#include "presetframework/AdjustmentPresets.h"

namespace fs = std::filesystem;

namespace PECTRL {

namespace {

std::atomic<IBatchProgress*> g_progress{nullptr};

bool exists(const std::u16string& path) {
    struct stat st {};
    return lstat(utf16ToUTF8(path).c_str(), &st) == 0;
}

/// The identity of a file (device and inode); nothing when it cannot be had.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const std::u16string& path) {
    struct stat st {};
    if (stat(utf16ToUTF8(path).c_str(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

/// The system's text of an error number (what the last failed call set).
std::u16string systemErrorText(int error) {
    return utf8ToUTF16(std::strerror(error));
}

/// Copies a file to the target through a temporary file beside it, renamed over the target only when
/// complete. 0, or the error number.
int copyReplacing(const std::u16string& source, const std::u16string& target) {
    const size_t slash = target.find_last_of(u'/');
    XString temp;
    try {
        temp = makeUniqueTempFilePath(
            u".lumiderma-copy", XString(slash == std::u16string::npos ? u"." : target.substr(0, slash)));
    } catch (const std::exception&) {
        temp = XString();
    }
    if (temp.length() == 0)
        return errno ? errno : EIO;
    const int hold = holdTempFile(temp);
    int error = 0;
    if (!copyFileChunked(XString(source), temp, 1))
        error = errno ? errno : EIO;
    else if (ImageFile::ReplaceFileWith(temp, XString(target)) != 0)
        error = errno ? errno : EIO;
    if (error)
        std::remove(temp.utf8());
    if (hold >= 0)
        close(hold);
    return error;
}

/// A photo loaded (or being loaded) ahead of its turn.
struct LoadedPhoto {
    std::u16string error;
    CImageDataInfo document;
    ImageFile::IMAGE_FILE_DATA record;
};

LoadedPhoto loadPhoto(const std::u16string& path) {
    LoadedPhoto photo;
    try {
        photo.error = LoadBatchImage(path, photo.document, photo.record);
    } catch (...) {
        photo.error = std::u16string(GetLangString(u"IDS_MSG_UNKNOWN_ERROR"));
    }
    return photo;
}

/// Converts the document into a new image of `channels` channels (the document's own when 0) at 16 or 8
/// bits from the record's colour space into `space`.
bool convertDocument(CImageDataInfo& document, const ImageFile::IMAGE_FILE_DATA& record, bool use16Bit,
                     const XColorSpace& space, uint32_t channels) {
    if (!document.hasImage())
        return false;
    CImageDataInfo converted(document.width(), document.height(),
                             channels ? channels : document.channelCount(), use16Bit ? 2 : 1);
    const XColorSpace& from = record.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : record.colorSpace;
    if (!converted.hasImage() ||
        !convertImage(document.image(), from, converted.image(), space.isEmpty() ? from : space))
        return false;
    document.swap(converted);
    return true;
}

/// Everything the worker keeps of one photo.
struct PhotoState {
    std::u16string sourcePath;
    std::u16string outputPath;
    std::u16string error;
    std::u16string failedFile;
    bool skipped = false;
    bool refused = false;
    bool keptInput = false; ///< written under a numbered name: its output was an input of the run
    ImageFile::IMAGE_FILE_DATA record;
    CImageDataInfo document;
    ImageFile::SAVE_OPTIONS options;

    void fail(std::u16string text, const std::u16string& file) {
        error = std::move(text);
        failedFile = file;
    }
};

/// The worker of one pass.
class WorkerPass {
public:
    WorkerPass(BATCH_RUN& run, IBatchProgress& progress)
        : _run(run), _progress(progress), _params(*run.params) {
        _tone.fromWorkingSpace = 0;
        for (const BATCH_INPUT_ITEM& in : run.inputs)
            if (auto id = fileIdentity(batchInputPath(in)))
                _inputs.insert(*id);
    }

    void run() {
        // A pass takes up every photo that failed before (a retry): only its own failures count.
        _run.failed = 0;
        const int count = int(_run.inputs.size());
        for (int i = 0; i < count && !_progress.IsCancelled(); ++i)
            photo(size_t(i), count);
        // A load started ahead for a photo that is not reached (Stop) is waited for here.
        if (_ahead.valid())
            _ahead.wait();
    }

private:
    void photo(size_t i, int count) {
        BATCH_INPUT_ITEM& in = _run.inputs[i];
        const BATCH_OUTPUT_ITEM& out = _run.outputs[i];
        PhotoState p;
        p.sourcePath = batchInputPath(in);
        p.outputPath = batchOutputPath(out);
        const int n = int(i) + 1;
        if (in.status == 1) {
            _progress.BeginTask(n, count, 1, p.sourcePath);
            _progress.SetItemProgress(1, 1);
            return;
        }
        const bool metadata = metadataCondition(out);

        if (!isSafeOutputFileName(out.name + out.extension)) {
            // A name the tokens could not make (forbidden characters in the source name): nothing is
            // written under another name or in another place.
            p.fail(std::u16string(GetLangString(u"IDS_BATCHDLG_ILLEGAL_OUTPUT_NAME")), p.sourcePath);
        } else {
            settleExistingOutput(p, out);
            if (!p.skipped && !EnsureFolderExists(p.outputPath.c_str()))
                p.fail(std::u16string(GetLangString(u"Failed to create output directory")), out.folder);
        }
        if (!p.skipped && p.error.empty()) {
            try {
                p.options = ImageFile::SAVE_OPTIONS();
                p.options.quality = 98;
                switch (_params.mode) {
                case BATCH_MODE_CONVERT:
                    convertMode(p, i, n, count, metadata);
                    break;
                case BATCH_MODE_RENAME:
                    renameMode(p, in, n, count, metadata);
                    break;
                case BATCH_MODE_EDIT:
                    editMode(p, i, n, count, metadata);
                    break;
                default:
                    break;
                }
                if (_params.mode != BATCH_MODE_RENAME && metadata && p.error.empty() && !p.refused)
                    writeMetadata(p);
            } catch (...) {
                p.fail(std::u16string(GetLangString(u"IDS_MSG_UNKNOWN_ERROR")), p.sourcePath);
            }
            p.record = ImageFile::IMAGE_FILE_DATA();
            p.document.reset();
        }
        report(p, in, out);
    }

    bool metadataCondition(const BATCH_OUTPUT_ITEM& out) const {
        if (!_params.metadataOn || !_params.metadataMods.isEnabled())
            return false;
        for (const std::u16string& ext : batchMetadataExtensions())
            if (ext == out.extension)
                return true;
        return false;
    }

    bool isInputOfRun(const std::u16string& path) const {
        const auto id = fileIdentity(path);
        return id && _inputs.count(*id) != 0;
    }

    void settleExistingOutput(PhotoState& p, const BATCH_OUTPUT_ITEM& out) {
        if (!exists(p.outputPath))
            return;
        const bool anInput = isInputOfRun(p.outputPath);
        if (_params.overwriteOption == BATCH_OVERWRITE_SKIP) {
            p.skipped = true;
            return;
        }
        if (_params.overwriteOption == BATCH_OVERWRITE_REPLACE && !anInput) {
            ClearReadOnlyHidden(p.outputPath.c_str());
            return;
        }
        // Rename (and ask, which the start replaced by the user's answer, so it remains only for conflicts
        // that arose during the run); an input of this run is never overwritten, whatever the option.
        p.keptInput = anInput && _params.overwriteOption == BATCH_OVERWRITE_REPLACE;
        for (int k = 1;; ++k) {
            const std::u16string candidate = formatWString(XLocale::currentLocale(), u"%s/%s(%d)%s",
                                                           out.folder, out.name, k, out.extension);
            if (!exists(candidate)) {
                p.outputPath = candidate;
                return;
            }
        }
    }

    /// The photo of index i, from the load started ahead when there is one.
    void load(PhotoState& p, size_t i) {
        if (_ahead.valid() && _aheadIndex == i) {
            LoadedPhoto photo = _ahead.get();
            p.error = std::move(photo.error);
            p.document = std::move(photo.document);
            p.record = std::move(photo.record);
        } else {
            if (_ahead.valid())
                _ahead.wait();
            _ahead = std::future<LoadedPhoto>();
            p.error = LoadBatchImage(p.sourcePath, p.document, p.record);
        }
        if (!p.error.empty())
            p.failedFile = p.sourcePath;
    }

    /// Starts loading the next pending photo after index i while this one is processed.
    void loadAhead(size_t i) {
        if (!_run.loadAhead || _ahead.valid())
            return;
        for (size_t j = i + 1; j < _run.inputs.size(); ++j) {
            if (_run.inputs[j].status == 1)
                continue;
            const BATCH_OUTPUT_ITEM& next = _run.outputs[j];
            // A photo that will be skipped for its existing output is not loaded.
            if (_params.overwriteOption == BATCH_OVERWRITE_SKIP && exists(batchOutputPath(next)))
                return;
            if (!isSafeOutputFileName(next.name + next.extension))
                return;
            _aheadIndex = j;
            _ahead = std::async(std::launch::async, loadPhoto, batchInputPath(_run.inputs[j]));
            return;
        }
    }

    void convertMode(PhotoState& p, size_t i, int n, int count, bool metadata) {
        _progress.BeginTask(n, count, 2 + (metadata ? 1 : 0), p.sourcePath);
        _progress.StepTask();
        load(p, i);
        if (!p.error.empty())
            return;
        loadAhead(i);
        ApplyOutputFormat(p.options, _params.output.format, p.record.dpi, p.record.resolutionUnit);
        if (!convertDocument(p.document, p.record, p.options.use16Bit, p.options.colorSpace, 0)) {
            p.fail(std::u16string(GetLangString(u"IDS_MSG_UNKNOWN_ERROR")), p.sourcePath);
            return;
        }
        _progress.StepTask();
        save(p);
    }

    void renameMode(PhotoState& p, const BATCH_INPUT_ITEM& in, int n, int count, bool metadata) {
        _progress.BeginItem(n, count, p.sourcePath);
        XString temp;
        if (!makeUniqueFileName(temp, ImageFile::GetTempFolder(), in.extension.c_str())) {
            p.fail(systemErrorText(errno ? errno : ENOSPC), p.sourcePath);
            return;
        }
        const std::u16string tempPath(temp.view());
        errno = 0;
        if (!copyFileChunked(XString(p.sourcePath), temp, 1)) {
            p.fail(systemErrorText(errno ? errno : EIO), p.sourcePath);
            std::remove(temp.utf8());
            return;
        }
        ClearReadOnlyHidden(tempPath.c_str());
        if (metadata) {
            ImageFile::IMAGE_FILE_DATA record;
            int code = ImageFile::ReadImageInfo(record, temp);
            if (code == 0) {
                ImageFile::METADATA_DISPLAY display;
                ImageFile::buildDisplayInfo(record, display, true);
                code = ImageFile::WriteMetadataMods(record, display, _params.metadataMods, 0, false, nullptr);
            }
            if (code != 0) {
                // The copy is left for the clean-up of the temporary folder.
                p.fail(ImageErrorToMessage(code, false), tempPath);
                return;
            }
        }
        // The copy replaces an existing output in one rename, never by deleting it first.
        if (const int error = copyReplacing(tempPath, p.outputPath))
            p.fail(systemErrorText(error), p.outputPath);
        std::remove(temp.utf8());
    }

    void editMode(PhotoState& p, size_t i, int n, int count, bool metadata) {
        _progress.BeginTask(n, count, 1, p.sourcePath);
        IBatchEditProcessor* processor = _run.processor;
        const bool hasWork = processor && processor->HasWork();
        const bool toneMapped = hasWork && processor->WantsToneMappedLoad();
        if (toneMapped) {
            p.error = LoadBatchImageToneMapped(p.sourcePath, p.document, p.record, _tone);
            if (!p.error.empty())
                p.failedFile = p.sourcePath;
        } else {
            load(p, i);
            if (p.error.empty())
                loadAhead(i);
        }
        const bool loaded = p.error.empty();
        bool noWork = true;
        if (hasWork && processor->HasWork()) {
            if (!processor->Prepare(p.document, p.record)) {
                p.refused = true;
                return;
            }
            noWork = false;
        }
        const BATCH_INPUT_ITEM& in = _run.inputs[i];
        const bool rotate = _params.rotateFlipOn && _params.rotation != 0;
        const bool flip = _params.rotateFlipOn && _params.flip != 0;
        const bool quarter = rotate && (_params.rotation == 1 || _params.rotation == 2);
        const int64_t expectedWidth = quarter ? in.height : in.width;
        const int64_t expectedHeight = quarter ? in.width : in.height;
        const int steps = 2 + (rotate ? 1 : 0) + (flip ? 1 : 0) +
                          (noWork ? 1
                                  : processor->GetStepCount(expectedWidth, expectedHeight) +
                                        processor->GetExtraStepCount(expectedWidth, expectedHeight)) +
                          (metadata ? 1 : 0) + (_params.resizeOn ? 1 : 0);
        _progress.BeginTask(n, count, steps, p.sourcePath);
        _progress.StepTask();
        if (!loaded)
            return;

        if (rotate) {
            _progress.StepTask();
            static const XIO_FIXEDROTATE kDirections[4] = {XIO_FIXEDROTATE_CW90, XIO_FIXEDROTATE_CCW90,
                                                           XIO_FIXEDROTATE_CW90, XIO_FIXEDROTATE_180};
            CImageDataInfo turned;
            if (p.document.fixedRotate(turned, kDirections[_params.rotation & 3]))
                p.document.swap(turned);
            else
                p.fail(std::u16string(GetLangString(u"IDS_BATCHDLG_FAILED_ROTATE_IMAGE")), p.sourcePath);
        }
        if (flip && p.error.empty()) {
            _progress.StepTask();
            if (!p.document.image().flip(_params.flip == 1, p.document.image()))
                p.fail(std::u16string(GetLangString(u"IDS_BATCHDLG_FAILED_FLIP_IMAGE")), p.sourcePath);
        }
        if (p.document.width() != expectedWidth || p.document.height() != expectedHeight)
            throw std::runtime_error("incorrect item size");
        ApplyOutputFormat(p.options, _params.output.format, p.record.dpi, p.record.resolutionUnit);
        if (p.error.empty()) {
            if (noWork) {
                _progress.StepTask();
                if (!convertDocument(p.document, p.record, p.options.use16Bit, p.options.colorSpace, 3))
                    p.fail(std::u16string(GetLangString(u"IDS_MSG_UNKNOWN_ERROR")), p.sourcePath);
            } else {
                const bool done =
                    processor->WantsToneMappedLoad()
                        ? processor->ProcessToneMapped(p.document, p.record, _tone,
                                                       p.options.use16Bit ? 1 : 0, p.options.colorSpace,
                                                       batchStepCallback, batchProgressCallback)
                        : processor->Process(p.document, p.record, p.options.use16Bit ? 1 : 0,
                                             p.options.colorSpace, batchStepCallback, batchProgressCallback);
                if (!done)
                    p.fail(std::u16string(GetLangString(u"IDS_BATCHDLG_FAILED_PROCESS_IMAGE")), p.sourcePath);
            }
        }
        if (_params.resizeOn && p.error.empty()) {
            if (_params.resize.setResolution) {
                p.options.resolution = _params.resize.resolution;
                p.options.resolutionUnit = _params.resize.resolutionUnit;
            }
            _progress.StepTask();
            const std::u16string error = ResizeBatchImage(p.document, _params.resize, p.record);
            if (!error.empty())
                p.fail(error, p.sourcePath);
        }
        if (!noWork && p.error.empty()) {
            _progress.StepTask();
            if (!processor->AfterResize(p.document, p.record, p.outputPath, p.options.colorSpace,
                                        batchStepCallback, batchProgressCallback))
                p.fail(std::u16string(GetLangString(u"IDS_BATCHDLG_FAILED_PROCESS_IMAGE")), p.sourcePath);
        }
        if (p.error.empty())
            save(p);
    }

    void save(PhotoState& p) {
        const std::u16string error =
            SaveBatchImage(p.outputPath, p.document, p.options, p.record, p.sourcePath);
        if (!error.empty())
            p.fail(error, p.outputPath);
    }

    void writeMetadata(PhotoState& p) {
        _progress.StepTask();
        ImageFile::METADATA_DISPLAY display;
        ImageFile::buildDisplayInfo(p.record, display, true);
        p.record.filePath = XString(p.outputPath);
        const int removal = p.options.removeAllMetadata ? 255 : p.options.removeFlags;
        const int code = ImageFile::WriteMetadataMods(
            p.record, display, _params.metadataMods, removal, true,
            [](unsigned done, unsigned total) { batchProgressCallback(done, total); });
        if (code != 0)
            p.fail(ImageErrorToMessage(code, false), p.outputPath);
    }

    void report(const PhotoState& p, BATCH_INPUT_ITEM& in, const BATCH_OUTPUT_ITEM& out) {
        if (!p.error.empty()) {
            _progress.AddError(p.failedFile + u": " + p.error);
            ++_run.failed;
            return;
        }
        in.status = 1;
        if (p.skipped) {
            ++_run.skipped;
            return;
        }
        if (p.refused) {
            _run.refusedItems[p.sourcePath] = std::make_pair(in, out);
            return;
        }
        ++_run.written;
        _run.keptInputs += p.keptInput ? 1 : 0;
        _run.writtenFolders.insert(out.folder);
        if (_params.removeProcessed && _run.processedFile)
            _run.processedFile(p.sourcePath);
    }

    BATCH_RUN& _run;
    IBatchProgress& _progress;
    const CBatchParams& _params;
    ImageFile::ToneMapParams _tone;
    std::set<std::pair<dev_t, ino_t>> _inputs;
    std::future<LoadedPhoto> _ahead;
    size_t _aheadIndex = 0;
};

} // namespace

size_t CountOutputsThatAreInputs(const std::vector<BATCH_INPUT_ITEM>& inputs,
                                 const std::vector<BATCH_OUTPUT_ITEM>& outputs) {
    std::set<std::pair<dev_t, ino_t>> ids;
    for (const BATCH_INPUT_ITEM& in : inputs)
        if (auto id = fileIdentity(batchInputPath(in)))
            ids.insert(*id);
    size_t count = 0;
    for (const BATCH_OUTPUT_ITEM& out : outputs)
        if (auto id = fileIdentity(batchOutputPath(out)); id && ids.count(*id))
            ++count;
    return count;
}

std::u16string BatchRunSummary(const BATCH_RUN& run) {
    const XLocale& locale = XLocale::currentLocale();
    std::u16string text =
        formatWString(locale, GetLangString(u"IDS_MSG_BATCH_SUMMARY"), run.written, run.skipped, run.failed);
    if (run.keptInputs > 0)
        text += u"\n" + formatWString(locale, GetLangString(u"IDS_MSG_BATCH_KEPT_INPUTS"), run.keptInputs);
    return text;
}

void setCurrentBatchProgress(IBatchProgress* progress) {
    g_progress.store(progress);
}

IBatchProgress* currentBatchProgress() {
    return g_progress.load();
}

void batchStepCallback() {
    if (IBatchProgress* progress = g_progress.load())
        progress->StepTask();
}

void batchProgressCallback(uint64_t done, uint64_t total) {
    if (IBatchProgress* progress = g_progress.load())
        progress->SetItemProgress(done, total);
}

bool BatchNameLess::operator()(const std::u16string& a, const std::u16string& b) const {
    return CAdjustmentPresets::CompareNames(a, b) < 0;
}

int RunBatchWorker(BATCH_RUN& run, IBatchProgress& progress) {
    if (!run.params || run.outputs.size() != run.inputs.size())
        return 0;
    WorkerPass(run, progress).run();
    return 0;
}

std::u16string LoadBatchImage(const std::u16string& path, CImageDataInfo& document,
                              ImageFile::IMAGE_FILE_DATA& record) {
    XImage image;
    const int code = ImageFile::LoadImageFile(record, image, XString(path), 1);
    if (code != 0)
        return ImageErrorToMessage(code, true);
    if (!document.setImage(image))
        return ImageErrorToMessage(4, true);
    return std::u16string();
}

std::u16string LoadBatchImageToneMapped(const std::u16string& path, CImageDataInfo& document,
                                        ImageFile::IMAGE_FILE_DATA& record, ImageFile::ToneMapParams& tone) {
    XImage linear;
    const int code = ImageFile::LoadImageFileLinear(record, linear, XString(path), 1);
    if (code != 0)
        return ImageErrorToMessage(code, true);
    XImage mapped;
    const bool done = record.isRaw ? ImageFile::ToneMapImage(mapped, tone, linear, 1, record.rawCapture,
                                                             record.preview, record.previewColorSpace)
                                   : ImageFile::ToneMapInWorkingSpace(mapped, tone, linear, record.colorSpace,
                                                                      record.isHdr);
    if (!done || !document.setImage(mapped))
        return ImageErrorToMessage(4, true);
    return std::u16string();
}

void ApplyOutputFormat(ImageFile::SAVE_OPTIONS& options, const BATCH_OUTPUT_FORMAT& format, double resolution,
                       int32_t resolutionUnit) {
    options.use16Bit = format.use16Bit;
    options.quality = format.quality;
    options.tiffCompression = format.compression;
    options.removeFlags = format.removeMetadata;
    options.removeAllMetadata = format.removeAllMetadata;
    options.colorSpace = format.colorSpace;
    options.resolution = resolution;
    options.resolutionUnit = resolutionUnit;
    // A format read from the settings has a name but no handle until the output-format dialog opens;
    // the name decides (a run never writes sRGB in place of the chosen space).
    if (options.colorSpace.isEmpty() && !format.colorSpaceName.empty()) {
        std::vector<XColorSpace> builtIn;
        getBuiltInColorSpaces(builtIn);
        options.colorSpace = findColorSpaceByName(builtIn, XString(format.colorSpaceName));
    }
    if (options.colorSpace.isEmpty())
        options.colorSpace = XColorSpace::builtIn(0);
    switch (format.fileType) {
    case BATCH_FORMAT_JPEG:
        options.containerFormat = ImageFile::GUID_ContainerFormatJpeg;
        options.use16Bit = false;
        break;
    case BATCH_FORMAT_TIFF:
        options.containerFormat = ImageFile::GUID_ContainerFormatTiff;
        break;
    case BATCH_FORMAT_PNG:
        options.containerFormat = ImageFile::GUID_ContainerFormatPng;
        break;
    case BATCH_FORMAT_BMP:
        options.containerFormat = ImageFile::GUID_ContainerFormatBmp;
        options.use16Bit = false;
        options.colorSpace = XColorSpace::builtIn(0);
        break;
    default:
        break;
    }
}

std::u16string ResizeBatchImage(CImageDataInfo& document, const BATCH_RESIZE_SETTINGS& settings,
                                const ImageFile::IMAGE_FILE_DATA& record) {
    int64_t width = 0, height = 0;
    ComputeResizeTarget(settings, document.width(), document.height(), record.dpi, record.resolutionUnit,
                        width, height);
    if (width == document.width() && height == document.height())
        return std::u16string();
    CImageDataInfo resized;
    // A target beyond the pixel limit of the file layer (a photo that size would not even load) is
    // refused before its memory is asked for: percent and length units reach billions of pixels.
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX ||
        uint64_t(width) * uint64_t(height) > ImageFile::GetMaxPixels() ||
        !document.resizeTo(resized, int32_t(width), int32_t(height), 6))
        return formatWString(XLocale::currentLocale(),
                             std::u16string(GetLangString(u"IDS_BATCHDLG_FAILED_RESIZE_IMAGE")).c_str(),
                             width, height);
    document.swap(resized);
    return std::u16string();
}

std::u16string SaveBatchImage(const std::u16string& outputPath, const CImageDataInfo& document,
                              const ImageFile::SAVE_OPTIONS& options,
                              const ImageFile::IMAGE_FILE_DATA& record, const std::u16string& sourcePath) {
    const int code = ImageFile::SaveImageFile(document, record.metadata, options, XString(outputPath),
                                              XString(sourcePath));
    return ImageErrorToMessage(code, false);
}

void resolveBatchOutputColorSpace(BATCH_OUTPUT_FORMAT& format) {
    if (format.colorSpace.isEmpty() && !format.colorSpaceName.empty())
        format.colorSpace = findListedColorSpace(sharedColorSpaceLists(), utf16ToUTF8(format.colorSpaceName));
}

const std::vector<std::u16string>& batchMetadataExtensions() {
    static const std::vector<std::u16string> kExtensions = {
        u".jpg", u".jpeg", u".tif", u".tiff", u".heic", u".heics", u".heif", u".heifs", u".hif", u".3fr",
        u".arw", u".cr2",  u".cr3", u".crw",  u".dcr",  u".dng",   u".erf",  u".kdc",   u".mef", u".mos",
        u".mrw", u".nef",  u".nrw", u".orf",  u".pef",  u".raf",   u".raw",  u".rw2",   u".sr2", u".srw"};
    return kExtensions;
}

} // namespace PECTRL
