#include "batch/worker/BatchWorker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "appbase/saveoptions/SaveOptionsEx.h"
#include "batch/naming/OutputNaming.h"
#include "controls/system/SystemHelpers.h"
#include "controls/text/UiText.h"
#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "foundation/text/XFormat.h"
#include "foundation/text/XStringConversion.h"
#include "foundation/thread/XThread.h"
#include "image/model/XImageDataProvider.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/ToneMap.h"
#include "metadata/display/MetadataDisplay.h"
#include "metadata/mods/MetadataModsWriter.h"
#include "pipeline/PhotoRetouch.h"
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
    ImageFile::ReplacementFile temp(u".lumiderma-copy", XString(target));
    if (temp.path().length() == 0)
        return errno ? errno : EIO;
    if (!copyFileChunked(XString(source), temp.path(), 1) || temp.replaceTarget() != 0)
        return errno ? errno : EIO;
    return 0;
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

/// Photos worked on at once when the run does not say otherwise: one after the other. The retouch of one
/// photo already keeps six to seven of eight cores busy, so three photos in flight (the next one loading
/// and the last one saving while one is processed) gave about 1.06 times the photos a minute for well
/// over three times the memory; a run asks for more with BATCH_RUN::photosInFlight.
constexpr size_t kPhotosInFlight = 1;

/// The progress dialog as one photo of the pass sees it. Several photos are worked on at once, but the
/// dialog and its error list follow one photo after the other in the order of the run: the calls of the
/// photo at the head of the pass go straight through, those of a photo behind it are kept until it
/// heads the pass.
class PhotoProgress {
public:
    explicit PhotoProgress(IBatchProgress& dialog) : _dialog(dialog) {}

    void beginTask(int index, int count, int steps, const std::u16string& text) {
        pass(Call(Kind::task, uint64_t(index), uint64_t(count), uint64_t(steps), text));
    }
    void beginItem(int index, int count, const std::u16string& text) {
        pass(Call(Kind::item, uint64_t(index), uint64_t(count), 0, text));
    }
    void step() { pass(Call(Kind::step)); }
    void itemProgress(uint64_t done, uint64_t total) { pass(Call(Kind::progress, done, total)); }
    /// The step and progress callbacks of the processor and the metadata writer: they reach the dialog
    /// published for the run (batchStepCallback, batchProgressCallback).
    void publishedStep() { pass(Call(Kind::publishedStep)); }
    void publishedProgress(uint64_t done, uint64_t total) {
        pass(Call(Kind::publishedProgress, done, total));
    }

    /// The photo heads the pass: the calls kept so far go through, and every later one at once.
    void goLive() {
        std::lock_guard<std::mutex> hold(_lock);
        for (const Call& call : _kept)
            send(call);
        _kept.clear();
        _live = true;
    }

private:
    enum class Kind { task, item, step, progress, publishedStep, publishedProgress };
    struct Call {
        explicit Call(Kind k, uint64_t first = 0, uint64_t second = 0, uint64_t third = 0,
                      std::u16string words = std::u16string())
            : kind(k), a(first), b(second), c(third), text(std::move(words)) {}
        Kind kind;
        uint64_t a, b, c;
        std::u16string text;
    };

    void pass(Call call) {
        std::lock_guard<std::mutex> hold(_lock);
        if (_live) {
            send(call);
            return;
        }
        // Of the progress inside one step only the last value is worth showing later.
        const bool progress = call.kind == Kind::progress || call.kind == Kind::publishedProgress;
        if (progress && !_kept.empty() && _kept.back().kind == call.kind)
            _kept.back() = std::move(call);
        else
            _kept.push_back(std::move(call));
    }

    void send(const Call& call) {
        switch (call.kind) {
        case Kind::task:
            _dialog.BeginTask(int(call.a), int(call.b), int(call.c), call.text);
            break;
        case Kind::item:
            _dialog.BeginItem(int(call.a), int(call.b), call.text);
            break;
        case Kind::step:
            _dialog.StepTask();
            break;
        case Kind::progress:
            _dialog.SetItemProgress(call.a, call.b);
            break;
        case Kind::publishedStep:
            batchStepCallback();
            break;
        case Kind::publishedProgress:
            batchProgressCallback(call.a, call.b);
            break;
        }
    }

    IBatchProgress& _dialog;
    std::mutex _lock;
    bool _live = false;
    std::vector<Call> _kept;
};

/// One photo of a pass, from the moment the worker takes it up until it is reported.
struct PhotoSlot {
    PhotoSlot(size_t i, IBatchProgress& dialog) : index(i), progress(dialog) {}
    size_t index;
    PhotoState p;
    PhotoProgress progress;
    bool metadata = false;
    bool working = false;  ///< loads, converts, copies or edits the photo on a thread of its own
    uint64_t reserved = 0; ///< memory set aside for it while it works
    std::u16string claim;  ///< the output names it may settle on (outputClaim); empty: none
    std::thread thread;
    bool runHere = false;       ///< no thread could be started: the worker's thread works it once it is head
    bool handledBefore = false; ///< handled by an earlier pass: it only fills its task
    // Under the pass's lock:
    bool head = false;     ///< first of the photos in flight: it may write, its progress shows
    bool dropped = false;  ///< Stop came before it headed the pass: it writes nothing, is not reported
    bool finished = false; ///< its work has ended
    bool awaiting = false; ///< its work up to the writing is done; it waits to head the pass
};

/// The output names a photo may settle on, as one text: the output folder (by its identity when it
/// exists, so that two names of one folder meet), the output name without the numbers "(k)" at its end
/// and the extension. Two photos of one claim are never in flight together: the second settles its
/// existing output (skip, rename to "name(k)") only once the first has written or failed.
std::u16string outputClaim(const BATCH_OUTPUT_ITEM& out) {
    std::u16string name = out.name;
    while (name.size() > 2 && name.back() == u')') {
        const size_t open = name.find_last_of(u'(');
        if (open == std::u16string::npos || open + 2 >= name.size() ||
            !std::all_of(name.begin() + std::ptrdiff_t(open) + 1, name.end() - 1,
                         [](char16_t c) { return c >= u'0' && c <= u'9'; }))
            break;
        name.erase(open);
    }
    struct stat st {};
    const std::u16string folder =
        stat(utf16ToUTF8(out.folder).c_str(), &st) == 0
            ? utf8ToUTF16(std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino))
            : out.folder;
    return folder + u"/" + name + out.extension;
}

/// The worker of one pass. Photos are taken up in the order of the run, settled (existing output,
/// output folder) one after the other, and then worked on at once, up to a limit and as far as the
/// memory allows: while one photo is processed the next ones load and the one before saves. Only the
/// photo at the head of the pass writes its output, so outputs are written, progress shown and results
/// reported in the order of the run, as if the photos were handled one after the other.
class WorkerPass {
public:
    WorkerPass(BATCH_RUN& run, IBatchProgress& progress)
        : _run(run), _progress(progress), _params(*run.params), _qos(getThreadQoS()) {
        _tone.fromWorkingSpace = 0;
        for (const BATCH_INPUT_ITEM& in : run.inputs)
            if (auto id = fileIdentity(batchInputPath(in)))
                _inputs.insert(*id);
    }

    void run() {
        // Image buffers freed by one photo serve the next; they go back to the system when the pass ends,
        // however it ends.
        const image_buffer_pool::ScopedBatchKeeping keeping(keptLimit());
        try {
            pass();
        } catch (...) {
            // Nothing leaves the pass while a photo's thread still works on the run's records.
            dropAll();
            throw;
        }
    }

private:
    void pass() {
        // A pass takes up every photo that failed before (a retry): only its own failures count.
        _run.failed = 0;
        const size_t limit = photosAtOnce();
        size_t next = 0;
        bool stopped = false;
        while (true) {
            while (!stopped && next < _run.inputs.size()) {
                if (_progress.IsCancelled()) {
                    stopped = true;
                    break;
                }
                if (!canTakeUp(next, limit))
                    break;
                takeUp(next++);
            }
            if (_flight.empty())
                break;
            // The head is reported once it has finished; a photo behind it that finishes first, or
            // only waits to write, may make room for the next one.
            PhotoSlot& head = *_flight.front();
            {
                std::unique_lock<std::mutex> hold(_lock);
                const uint64_t roomBefore = _roomMade;
                _changed.wait(hold, [&] {
                    return head.finished ||
                           (!stopped && next < _run.inputs.size() && _roomMade != roomBefore);
                });
                if (!head.finished)
                    continue;
            }
            if (head.thread.joinable())
                head.thread.join();
            if (!head.handledBefore)
                report(head.p, _run.inputs[head.index], _run.outputs[head.index]);
            _flight.pop_front();
            if (_flight.empty())
                continue;
            // Stop ends the pass before the next photo: those in flight behind the head are dropped
            // before they write anything.
            if (_progress.IsCancelled()) {
                dropAll();
                break;
            }
            makeHead(*_flight.front());
        }
    }

    /// The most photos in flight: one when the processor cannot take several at once (or loads
    /// tone-mapped, whose parameters the pass shares) and in the rename mode, whose copies gain nothing.
    size_t photosAtOnce() const {
        if (_params.mode == BATCH_MODE_RENAME)
            return 1;
        IBatchEditProcessor* processor = _run.processor;
        if (_params.mode == BATCH_MODE_EDIT && processor && processor->HasWork() &&
            (!processor->AllowsConcurrentPhotos() || processor->WantsToneMappedLoad()))
            return 1;
        return _run.photosInFlight > 0 ? size_t(_run.photosInFlight) : kPhotosInFlight;
    }

    /// The most image memory kept between photos: one 16-bit working image (6 bytes a pixel) of the
    /// largest photo for each photo in flight, which serves the next photo's largest buffers (more kept
    /// pages sit idle through a retouch's busiest steps, beside what it has in use); within the pool's
    /// own limit, which also holds when the sizes are not known.
    uint64_t keptLimit() const {
        constexpr uint64_t kBytesPerPixel = 6;
        const uint64_t limit = image_buffer_pool::kMaximumKeptBytes;
        uint64_t largest = 0;
        for (const BATCH_INPUT_ITEM& in : _run.inputs)
            largest = std::max(largest, uint64_t(std::max(in.width, 0)) * uint64_t(std::max(in.height, 0)));
        const uint64_t photos = photosAtOnce();
        if (largest == 0 || largest > limit / kBytesPerPixel / photos)
            return limit;
        return largest * kBytesPerPixel * photos;
    }

    /// The memory a photo takes while it is worked on: its loaded and converted images (at most 8 bytes
    /// a pixel each) and what the processor says its processing takes.
    uint64_t photoMemory(const BATCH_INPUT_ITEM& in) const {
        const uint64_t width = uint64_t(std::max(in.width, 0)), height = uint64_t(std::max(in.height, 0));
        uint64_t bytes = width * height * 16;
        IBatchEditProcessor* processor = _run.processor;
        if (_params.mode == BATCH_MODE_EDIT && processor && processor->HasWork())
            bytes += processor->GetMemoryNeeded(int64_t(width), int64_t(height));
        return bytes;
    }

    /// Whether photo i can be taken up now. A photo alone is always taken up (the processor's own
    /// checks decide as they would one photo at a time); beside others only under the limit, when no
    /// photo in flight may write the names it may settle on, and when the memory set aside for the
    /// others and its own fit into the memory available. Photos that only wait to write count for
    /// their memory but not against the limit (their cores are free), up to as many again.
    bool canTakeUp(size_t i, size_t limit) {
        if (_run.inputs[i].status == 1)
            return true;
        size_t working = 0, awaiting = 0;
        uint64_t reserved = 0;
        {
            std::lock_guard<std::mutex> hold(_lock);
            for (const auto& slot : _flight) {
                if (slot->runHere)
                    return false;
                if (slot->working && !slot->finished) {
                    ++(slot->awaiting ? awaiting : working);
                    reserved += slot->reserved;
                }
            }
        }
        if (working + awaiting == 0)
            return true;
        if (working >= limit || awaiting >= limit)
            return false;
        const std::u16string claim = outputClaim(_run.outputs[i]);
        for (const auto& slot : _flight)
            if (!slot->claim.empty() && CAdjustmentPresets::CompareNames(slot->claim, claim) == 0)
                return false;
        const uint64_t needed = photoMemory(_run.inputs[i]);
        const uint64_t available = availableMemory();
        return reserved <= available && needed <= available - reserved;
    }

    /// Takes photo i up: a photo handled before fills its task, one whose name or folder fails is
    /// reported as it is, the others have their existing output settled and are worked on.
    void takeUp(size_t i) {
        _flight.push_back(std::make_unique<PhotoSlot>(i, _progress));
        PhotoSlot& slot = *_flight.back();
        BATCH_INPUT_ITEM& in = _run.inputs[i];
        const BATCH_OUTPUT_ITEM& out = _run.outputs[i];
        PhotoState& p = slot.p;
        p.sourcePath = batchInputPath(in);
        p.outputPath = batchOutputPath(out);
        const bool first = _flight.size() == 1;
        if (in.status == 1) {
            slot.handledBefore = true;
            slot.progress.beginTask(int(i) + 1, int(_run.inputs.size()), 1, p.sourcePath);
            slot.progress.itemProgress(1, 1);
        } else {
            slot.metadata = metadataCondition(out);
            slot.claim = outputClaim(out);
            if (!isSafeOutputFileName(out.name + out.extension)) {
                // A name the tokens could not make (forbidden characters in the source name): nothing is
                // written under another name or in another place.
                p.fail(std::u16string(GetLangString(u"IDS_BATCHDLG_ILLEGAL_OUTPUT_NAME")), p.sourcePath);
            } else {
                settleExistingOutput(p, out);
                if (!p.skipped && !EnsureFolderExists(p.outputPath.c_str()))
                    p.fail(std::u16string(GetLangString(u"Failed to create output directory")), out.folder);
            }
            slot.working = !p.skipped && p.error.empty();
        }
        if (!slot.working) {
            slot.claim.clear();
            slot.finished = true;
        } else {
            slot.reserved = photoMemory(in);
            try {
                slot.thread = std::thread([this, &slot] {
                    setThreadQoS(_qos);
                    work(slot);
                });
            } catch (const std::system_error&) {
                slot.runHere = true;
            }
        }
        if (first)
            makeHead(slot);
    }

    void makeHead(PhotoSlot& slot) {
        slot.progress.goLive();
        {
            std::lock_guard<std::mutex> hold(_lock);
            slot.head = true;
        }
        _changed.notify_all();
        if (slot.runHere) {
            slot.runHere = false;
            work(slot);
        }
    }

    /// Drops every photo in flight and waits for their threads.
    void dropAll() {
        {
            std::lock_guard<std::mutex> hold(_lock);
            for (const auto& slot : _flight)
                slot->dropped = true;
        }
        _changed.notify_all();
        for (const auto& slot : _flight)
            if (slot->thread.joinable())
                slot->thread.join();
        _flight.clear();
    }

    /// Waits until the photo heads the pass and may write; false when it was dropped instead. A photo
    /// that has to wait makes room for the next one meanwhile.
    bool awaitTurn(PhotoSlot& slot) {
        std::unique_lock<std::mutex> hold(_lock);
        if (!slot.head && !slot.dropped) {
            slot.awaiting = true;
            ++_roomMade;
            _changed.notify_all();
        }
        _changed.wait(hold, [&slot] { return slot.head || slot.dropped; });
        return !slot.dropped;
    }

    bool dropped(PhotoSlot& slot) {
        std::lock_guard<std::mutex> hold(_lock);
        return slot.dropped;
    }

    /// The work of one photo by the mode, on its own thread.
    void work(PhotoSlot& slot) {
        PhotoState& p = slot.p;
        try {
            p.options = ImageFile::SAVE_OPTIONS();
            p.options.quality = 98;
            switch (_params.mode) {
            case BATCH_MODE_CONVERT:
                convertMode(slot);
                break;
            case BATCH_MODE_RENAME:
                renameMode(slot);
                break;
            case BATCH_MODE_EDIT:
                editMode(slot);
                break;
            default:
                break;
            }
            if (_params.mode != BATCH_MODE_RENAME && slot.metadata && p.error.empty() && !p.refused &&
                !dropped(slot))
                writeMetadata(slot);
        } catch (...) {
            p.fail(std::u16string(GetLangString(u"IDS_MSG_UNKNOWN_ERROR")), p.sourcePath);
        }
        p.record = ImageFile::IMAGE_FILE_DATA();
        p.document.reset();
        {
            std::lock_guard<std::mutex> hold(_lock);
            slot.finished = true;
            ++_roomMade;
        }
        _changed.notify_all();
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

    void load(PhotoState& p) {
        p.error = LoadBatchImage(p.sourcePath, p.document, p.record);
        if (!p.error.empty())
            p.failedFile = p.sourcePath;
    }

    int number(const PhotoSlot& slot) const { return int(slot.index) + 1; }
    int count() const { return int(_run.inputs.size()); }

    void convertMode(PhotoSlot& slot) {
        PhotoState& p = slot.p;
        slot.progress.beginTask(number(slot), count(), 2 + (slot.metadata ? 1 : 0), p.sourcePath);
        slot.progress.step();
        load(p);
        if (!p.error.empty())
            return;
        ApplyOutputFormat(p.options, _params.output.format, p.record.dpi, p.record.resolutionUnit);
        if (!convertDocument(p.document, p.record, p.options.use16Bit, p.options.colorSpace, 0)) {
            p.fail(std::u16string(GetLangString(u"IDS_MSG_UNKNOWN_ERROR")), p.sourcePath);
            return;
        }
        slot.progress.step();
        save(slot);
    }

    void renameMode(PhotoSlot& slot) {
        PhotoState& p = slot.p;
        const BATCH_INPUT_ITEM& in = _run.inputs[slot.index];
        slot.progress.beginItem(number(slot), count(), p.sourcePath);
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
        if (slot.metadata) {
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
        if (awaitTurn(slot))
            if (const int error = copyReplacing(tempPath, p.outputPath))
                p.fail(systemErrorText(error), p.outputPath);
        std::remove(temp.utf8());
    }

    void editMode(PhotoSlot& slot) {
        PhotoState& p = slot.p;
        const int n = number(slot);
        slot.progress.beginTask(n, count(), 1, p.sourcePath);
        IBatchEditProcessor* processor = _run.processor;
        const bool hasWork = processor && processor->HasWork();
        const bool toneMapped = hasWork && processor->WantsToneMappedLoad();
        if (toneMapped) {
            p.error = LoadBatchImageToneMapped(p.sourcePath, p.document, p.record, _tone);
            if (!p.error.empty())
                p.failedFile = p.sourcePath;
        } else {
            load(p);
        }
        // A photo dropped by Stop while it loaded is not processed.
        if (dropped(slot))
            return;
        const bool loaded = p.error.empty();
        bool noWork = true;
        if (hasWork && processor->HasWork()) {
            if (!processor->Prepare(p.document, p.record)) {
                p.refused = true;
                return;
            }
            noWork = false;
        }
        const BATCH_INPUT_ITEM& in = _run.inputs[slot.index];
        const bool rotate = _params.rotateFlipOn && _params.rotation != 0;
        const bool flip = _params.rotateFlipOn && _params.flip != 0;
        const bool quarter = rotate && (_params.rotation == 1 || _params.rotation == 2);
        const int64_t expectedWidth = quarter ? in.height : in.width;
        const int64_t expectedHeight = quarter ? in.width : in.height;
        const int steps = 2 + (rotate ? 1 : 0) + (flip ? 1 : 0) +
                          (noWork ? 1
                                  : processor->GetStepCount(expectedWidth, expectedHeight) +
                                        processor->GetExtraStepCount(expectedWidth, expectedHeight)) +
                          (slot.metadata ? 1 : 0) + (_params.resizeOn ? 1 : 0);
        slot.progress.beginTask(n, count(), steps, p.sourcePath);
        slot.progress.step();
        if (!loaded)
            return;

        if (rotate) {
            slot.progress.step();
            static const XIO_FIXEDROTATE kDirections[4] = {XIO_FIXEDROTATE_CW90, XIO_FIXEDROTATE_CCW90,
                                                           XIO_FIXEDROTATE_CW90, XIO_FIXEDROTATE_180};
            CImageDataInfo turned;
            if (p.document.fixedRotate(turned, kDirections[_params.rotation & 3]))
                p.document.swap(turned);
            else
                p.fail(std::u16string(GetLangString(u"IDS_BATCHDLG_FAILED_ROTATE_IMAGE")), p.sourcePath);
        }
        if (flip && p.error.empty()) {
            slot.progress.step();
            if (!p.document.image().flip(_params.flip == 1, p.document.image()))
                p.fail(std::u16string(GetLangString(u"IDS_BATCHDLG_FAILED_FLIP_IMAGE")), p.sourcePath);
        }
        if (p.document.width() != expectedWidth || p.document.height() != expectedHeight)
            throw std::runtime_error("incorrect item size");
        ApplyOutputFormat(p.options, _params.output.format, p.record.dpi, p.record.resolutionUnit);
        const BatchStepCallback step = [&slot] { slot.progress.publishedStep(); };
        const BatchProgressCallback progress = [&slot](uint64_t done, uint64_t total) {
            slot.progress.publishedProgress(done, total);
        };
        if (p.error.empty()) {
            if (noWork) {
                slot.progress.step();
                if (!convertDocument(p.document, p.record, p.options.use16Bit, p.options.colorSpace, 3))
                    p.fail(std::u16string(GetLangString(u"IDS_MSG_UNKNOWN_ERROR")), p.sourcePath);
            } else {
                const bool done = processor->WantsToneMappedLoad()
                                      ? processor->ProcessToneMapped(p.document, p.record, _tone,
                                                                     p.options.use16Bit ? 1 : 0,
                                                                     p.options.colorSpace, step, progress)
                                      : processor->Process(p.document, p.record, p.options.use16Bit ? 1 : 0,
                                                           p.options.colorSpace, step, progress);
                if (!done)
                    p.fail(std::u16string(GetLangString(u"IDS_BATCHDLG_FAILED_PROCESS_IMAGE")), p.sourcePath);
            }
        }
        if (_params.resizeOn && p.error.empty()) {
            if (_params.resize.setResolution) {
                p.options.resolution = _params.resize.resolution;
                p.options.resolutionUnit = _params.resize.resolutionUnit;
            }
            slot.progress.step();
            const std::u16string error = ResizeBatchImage(p.document, _params.resize, p.record);
            if (!error.empty())
                p.fail(error, p.sourcePath);
        }
        if (!noWork && p.error.empty()) {
            slot.progress.step();
            if (!processor->AfterResize(p.document, p.record, p.outputPath, p.options.colorSpace, step,
                                        progress))
                p.fail(std::u16string(GetLangString(u"IDS_BATCHDLG_FAILED_PROCESS_IMAGE")), p.sourcePath);
        }
        if (p.error.empty())
            save(slot);
    }

    /// Saves the photo once it heads the pass (nothing when it is dropped).
    void save(PhotoSlot& slot) {
        PhotoState& p = slot.p;
        if (!awaitTurn(slot))
            return;
        const std::u16string error =
            SaveBatchImage(p.outputPath, p.document, p.options, p.record, p.sourcePath);
        if (!error.empty())
            p.fail(error, p.outputPath);
    }

    void writeMetadata(PhotoSlot& slot) {
        PhotoState& p = slot.p;
        slot.progress.step();
        ImageFile::METADATA_DISPLAY display;
        ImageFile::buildDisplayInfo(p.record, display, true);
        p.record.filePath = XString(p.outputPath);
        const int removal = p.options.removeAllMetadata ? 255 : p.options.removeFlags;
        const int code = ImageFile::WriteMetadataMods(
            p.record, display, _params.metadataMods, removal, true,
            [&slot](unsigned done, unsigned total) { slot.progress.publishedProgress(done, total); });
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
    const XQoS _qos; ///< the class of the pass's thread, which the photos' threads take
    ImageFile::ToneMapParams _tone;
    std::set<std::pair<dev_t, ino_t>> _inputs;
    std::deque<std::unique_ptr<PhotoSlot>> _flight; ///< the photos taken up and not yet reported, in order
    std::mutex _lock;
    std::condition_variable _changed;
    uint64_t _roomMade = 0; ///< photos whose work has ended or that wait to write, under the lock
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
