#pragma once
// The batch worker: one pass over the records of a run, on the worker thread of the multi-task progress
// dialog. For every photo it settles an existing output, makes the output folder, converts, copies or
// edits the photo (edits through the batch processor, with rotation, flip and resize), saves it and
// applies the metadata modifications; progress and each failed photo go to the progress dialog, which
// offers Retry (another pass over the photos not yet handled) and Stop. A few photos are worked on at
// once (the next ones load while one is processed and the one before saves), but outputs are written and
// results reported one photo after the other, in the order of the records.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "batch/params/BatchParams.h"
#include "batch/records/BatchRecords.h"
#include "image/colour/XColorSpace.h"
#include "image/model/CImageDataInfo.h"
#include "imagefile/ImageFileData.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/ToneCurve.h"

namespace PECTRL {

/// The worker's side of the multi-task progress dialog. Calls come from the worker thread and the threads
/// of the photos it works on, one photo's calls at a time; the dialog serialises them under its own lock.
class IBatchProgress {
public:
    virtual ~IBatchProgress() = default;
    /// True once the user pressed Stop.
    virtual bool IsCancelled() = 0;
    /// A task: index (1-based) of count, so many steps, the text (the photo's path).
    virtual void BeginTask(int index, int count, int steps, const std::u16string& text) = 0;
    /// One more step of the task done.
    virtual void StepTask() = 0;
    /// Progress inside the current step (total 0 counts as 1).
    virtual void SetItemProgress(uint64_t done, uint64_t total) = 0;
    /// A task of one step whose item progress is index of count.
    virtual void BeginItem(int index, int count, const std::u16string& text) = 0;
    /// One line of the error list.
    virtual void AddError(const std::u16string& text) = 0;
};

/// The progress dialog of the run under way (null between runs): the step and progress callbacks the
/// worker hands to the processor, the resize and the metadata writer report through it.
void setCurrentBatchProgress(IBatchProgress* progress);
IBatchProgress* currentBatchProgress();
/// The step callback: StepTask on the current progress dialog.
void batchStepCallback();
/// The progress callback: SetItemProgress on the current progress dialog.
void batchProgressCallback(uint64_t done, uint64_t total);

using BatchStepCallback = std::function<void()>;
using BatchProgressCallback = std::function<void(uint64_t done, uint64_t total)>;

/// The per-photo processor of the edit mode.
class IBatchEditProcessor {
public:
    virtual ~IBatchEditProcessor() = default;
    /// Processes the loaded photo into the output format (16 bits when `use16Bit` is 1) and colour space
    /// (an empty handle: the photo's own); it advances the progress through `step` itself.
    virtual bool Process(CImageDataInfo& document, const ImageFile::IMAGE_FILE_DATA& record, int use16Bit,
                         const XColorSpace& outputSpace, const BatchStepCallback& step,
                         const BatchProgressCallback& progress) = 0;
    /// The same for a photo loaded linear and tone-mapped.
    virtual bool ProcessToneMapped(CImageDataInfo& document, const ImageFile::IMAGE_FILE_DATA& record,
                                   ImageFile::ToneMapParams& tone, int use16Bit,
                                   const XColorSpace& outputSpace, const BatchStepCallback& step,
                                   const BatchProgressCallback& progress) = 0;
    /// A step after the resize, before the save.
    virtual bool AfterResize(CImageDataInfo& document, const ImageFile::IMAGE_FILE_DATA& record,
                             const std::u16string& outputPath, const XColorSpace& outputSpace,
                             const BatchStepCallback& step, const BatchProgressCallback& progress) = 0;
    /// Progress steps Process takes for a photo of that size.
    virtual int GetStepCount(int64_t width, int64_t height) = 0;
    virtual int GetExtraStepCount(int64_t width, int64_t height) = 0;
    /// Whether processing would change anything.
    virtual bool HasWork() = 0;
    /// False refuses the photo (it counts as handled, nothing is written).
    virtual bool Prepare(CImageDataInfo& document, const ImageFile::IMAGE_FILE_DATA& record) = 0;
    /// Whether the photo is to be loaded linear and tone-mapped (ProcessToneMapped).
    virtual bool WantsToneMappedLoad() = 0;
    /// The metadata modifications of the run (null when metadata editing is off).
    virtual void SetMetadataModifications(const ImageFile::MetadataModifications* mods) = 0;
    /// Whether Process may run for several photos at once, each on a thread of its own (the worker then
    /// loads and saves other photos while one is processed); false unless the processor says so.
    virtual bool AllowsConcurrentPhotos() { return false; }
    /// The memory, in bytes, that processing a photo of that size takes at most (0: nothing to speak of).
    virtual uint64_t GetMemoryNeeded(int64_t, int64_t) { return 0; }
};

/// Texts ordered by CompareNames (ordinal, ignoring case).
struct BatchNameLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
};

/// What the worker works on: the batch dialog's run.
struct BATCH_RUN {
    const CBatchParams* params = nullptr;
    std::vector<BATCH_INPUT_ITEM> inputs;
    std::vector<BATCH_OUTPUT_ITEM> outputs;
    IBatchEditProcessor* processor = nullptr; ///< none allowed
    /// Folders something was written to, over all passes of the run.
    std::set<std::u16string, BatchNameLess> writtenFolders;
    /// Photos the processor refused, by source path.
    std::map<std::u16string, std::pair<BATCH_INPUT_ITEM, BATCH_OUTPUT_ITEM>, BatchNameLess> refusedItems;
    /// What the passes of the run did: photos written, skipped for an existing output, failed, and
    /// written under a numbered name because their output would have replaced an input of the run.
    int written = 0, skipped = 0, failed = 0, keptInputs = 0;
    /// Told of each written photo when "remove processed" is on (the dialog's message 1060).
    std::function<void(const std::u16string& sourcePath)> processedFile;
    /// The most photos worked on at once in the convert and edit modes: 0 the worker's default (one
    /// after the other: a photo's retouch already keeps the cores busy), 1 one after the other, more
    /// that many at once (fewer when the memory available is short).
    int photosInFlight = 0;
};

/// One pass over the records: every pending photo is handled; handled ones (status 1) only fill their
/// task. Photos are worked on several at once (BATCH_RUN::photosInFlight) when the processor allows it,
/// but they are settled, written, shown and reported one after the other in the order of the records.
/// Stops before the next photo once the progress dialog is cancelled: the photo under way is finished,
/// those begun behind it are dropped before they write anything. Always 0.
int RunBatchWorker(BATCH_RUN& run, IBatchProgress& progress);
/// How many existing outputs of the records are inputs of the same records (another name of the same
/// file counts): the photos an "overwrite" would destroy, which the worker writes under "name(1)" instead.
size_t CountOutputsThatAreInputs(const std::vector<BATCH_INPUT_ITEM>& inputs,
                                 const std::vector<BATCH_OUTPUT_ITEM>& outputs);
/// The end-of-run text: photos written, skipped and failed, and the inputs kept under numbered names.
std::u16string BatchRunSummary(const BATCH_RUN& run);

// The worker's helpers; each that can fail gives the error text, empty on success.

/// Loads a photo whole (load option 1).
std::u16string LoadBatchImage(const std::u16string& path, CImageDataInfo& document,
                              ImageFile::IMAGE_FILE_DATA& record);
/// Loads a photo linear, then tone-maps it (camera RAW files with their RAW fields, others in their
/// colour space).
std::u16string LoadBatchImageToneMapped(const std::u16string& path, CImageDataInfo& document,
                                        ImageFile::IMAGE_FILE_DATA& record, ImageFile::ToneMapParams& tone);
/// The output format into the save options with the source's resolution; an empty colour space becomes
/// the built-in space its name finds, else sRGB; JPEG is 8-bit, BMP 8-bit sRGB.
void ApplyOutputFormat(ImageFile::SAVE_OPTIONS& options, const BATCH_OUTPUT_FORMAT& format, double resolution,
                       int32_t resolutionUnit);
/// The start's resolution of an output format read from the settings: an empty handle takes the space
/// its name finds among the built-in and the installed spaces (UI thread: the shared lists).
void resolveBatchOutputColorSpace(BATCH_OUTPUT_FORMAT& format);
/// Resamples the photo to the resize target (Lanczos) unless it has that size already.
std::u16string ResizeBatchImage(CImageDataInfo& document, const BATCH_RESIZE_SETTINGS& settings,
                                const ImageFile::IMAGE_FILE_DATA& record);
/// Writes the photo (a temporary file beside the output, renamed over it when complete) with the
/// source's metadata as the options keep it.
std::u16string SaveBatchImage(const std::u16string& outputPath, const CImageDataInfo& document,
                              const ImageFile::SAVE_OPTIONS& options,
                              const ImageFile::IMAGE_FILE_DATA& record, const std::u16string& sourcePath);
/// The lower-case extensions whose outputs take metadata modifications (JPEG, TIFF, HEIF, camera RAW).
const std::vector<std::u16string>& batchMetadataExtensions();

} // namespace PECTRL
