#include "imagefile/ImageLoading.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "exiftool/ExifTool.h"
#include "foundation/dispatch/XDispatch.h"
#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "image/model/XPixelFormat.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/HeifReader.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageInfoReading.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/PpmReader.h"
#include "imagefile/RawDevelop.h"
#include "imagefile/ToneMap.h"
#include "imagefile/WebpReader.h"
#include "imagefile/WicDecoding.h"

namespace ImageFile {

namespace {

void requireTempFolder() {
    if (!HasUsableTempFolder())
        throw "no temp folder";
}

/// Reset, kind, access and file time: what every RAW loader checks first.
int32_t rawPrologue(IMAGE_FILE_DATA& record, XImage& image, const XString& path) {
    record.reset();
    clearImage(image);
    if (path.length() == 0)
        return kBadArgument;
    if (!isRawFileName(path))
        return kUnsupported;
    if (access(path.utf8(), F_OK) != 0 || access(path.utf8(), R_OK) != 0)
        return kNotAccessible;
    if (!getFileWriteTime(record.fileTime, path))
        return kNotAccessible;
    return kSuccess;
}

/// Deletes the temporary file on every path.
struct TempPath {
    XString path;
    ~TempPath() {
        if (path.length())
            removeFileAndClear(path);
    }
};

/// Only regular files are read: a FIFO, device or folder given as a photo would block or mislead every
/// reader after it. The test itself never waits.
int32_t refuseNonRegular(IMAGE_FILE_DATA& record, XImage* image, const XString& path) {
    std::string reason;
    if (path.isNull() || path.length() == 0 || isRegularFile(path, &reason))
        return kSuccess; // an empty path is the loaders' own argument error
    record.reset();
    if (image)
        clearImage(*image);
    if (reason != "does not exist")
        logMessage(XLogLevel::warning, "", "%s %s: not read", path.utf8(), reason.c_str());
    return kNotAccessible;
}

/// What each kind of file is loaded with. Camera RAW files are known by their name and developed
/// from the file (LibRaw, a temporary TIFF and the tag copy); the other kinds by their content.
struct Loaders {
    int32_t (*full)(IMAGE_FILE_DATA&, XImage&, const XString&, int32_t channelOrder);
    int32_t (*linear)(IMAGE_FILE_DATA&, XImage&, const XString&, int32_t channelOrder);
    int32_t (*scaled)(IMAGE_FILE_DATA&, XImage&, const XString&, int32_t channelOrder, const int64_t box[2]);
    int32_t (*info)(IMAGE_FILE_DATA&, const XString&);
};

int32_t loadRawFull(IMAGE_FILE_DATA& r, XImage& i, const XString& p, int32_t) {
    return LoadRawToneMapped(r, i, p);
}
int32_t loadRawLinear(IMAGE_FILE_DATA& r, XImage& i, const XString& p, int32_t) {
    return LoadRawLinear(r, i, p);
}
int32_t loadWebp(IMAGE_FILE_DATA& r, XImage& i, const XString& p, int32_t order) {
    return LoadWebpImage(r, i, p, order, nullptr);
}
int32_t loadWebpScaled(IMAGE_FILE_DATA& r, XImage& i, const XString& p, int32_t order, const int64_t box[2]) {
    return LoadWebpImage(r, i, p, order, box);
}

constexpr Loaders kRaw{loadRawFull, loadRawLinear, LoadRawPreview, ReadImageFileInfo};
constexpr Loaders kHeif{LoadHeifImage, LoadHeifImage, LoadHeifImageScaled, ReadHeifInfo};
constexpr Loaders kWebp{loadWebp, loadWebp, loadWebpScaled, ReadWebpInfo};
constexpr Loaders kPpm{LoadPpmImage, LoadPpmImage, LoadPpmImageScaled, ReadImageFileInfo};
constexpr Loaders kCodec{LoadWicImage, LoadWicImage, LoadWicImageScaled, ReadImageFileInfo};

const Loaders& loadersFor(const XString& path) {
    if (isRawFileName(path))
        return kRaw;
    if (isHeifFile(path))
        return kHeif;
    if (isWebpFile(path))
        return kWebp;
    if (startsWithP6(path))
        return kPpm;
    return kCodec;
}

/// The checks every entry point makes before it reads: a path, and a regular file.
int32_t refuse(IMAGE_FILE_DATA& record, XImage* image, const XString& path) {
    if (path.isNull() || path.length() == 0) {
        record.reset();
        if (image)
            clearImage(*image);
        return kBadArgument;
    }
    return refuseNonRegular(record, image, path);
}

} // namespace

namespace {

/// The record the loaders read from a developed RAW file's TIFF, without its pixels: a one-pixel 16-bit
/// R,G,B TIFF receives the camera's tags through exiftool (the development's own tag copy) and is read
/// back. Only the size differs from the full TIFF's record; the caller sets it.
int32_t readRawTagRecord(IMAGE_FILE_DATA& record, const XString& rawPath) {
    TempPath tiff;
    if (!makeUniqueFileName(tiff.path, GetTempFolder(), u".tif"))
        return kUnsupported;
    XImage pixel(__XSizeI{1, 1}, makePixelFormat(2, 3, true));
    if (pixel.isEmpty())
        return kOutOfMemory;
    std::memset(pixel.pixels(), 0, 6);
    if (SaveImageAsTiff(pixel, tiff.path) < 0)
        return kUnsupported;
    // The pixels are upright and no longer camera-sized: those tags would misdescribe them. A copy that
    // fails refuses the load, as the information reading does: never a photo without its tags.
    if (!ExifToolCopyTags(rawPath.view(), tiff.path.view(), kUprightTiffTagCopy))
        return RawFileIsDamaged(rawPath) ? kDecodeFailed : kFrameInfoFailed;
    XImage unused;
    return LoadWicImage(record, unused, tiff.path, 0);
}

/// The camera's tags and its preview: they depend on the file alone, so they are read while the pixels
/// develop. Each part runs once, on whichever thread claims it first: a pool worker (waiting work beside
/// the development's bands) or the loading thread after the development, so a pool with no thread to
/// spare never holds the load up. Shared with the queued task, which may start after the load ended.
struct RawSideReads {
    XString path;
    std::atomic<bool> claimed[2] = {false, false};
    std::mutex lock;
    std::condition_variable finished;
    int done = 0; ///< bit i: part i has ended
    IMAGE_FILE_DATA tagRecord, previewRecord;
    XImage preview;
    int32_t tagCode = kUnsupported, previewCode = kUnsupported;
    double seconds[2] = {0, 0};

    void run(uint64_t part) {
        if (part > 1 || claimed[part].exchange(true))
            return;
        const auto start = std::chrono::steady_clock::now();
        try {
            if (part == 0) {
                tagCode = readRawTagRecord(tagRecord, path);
            } else {
                const int64_t box[2] = {256, 256};
                previewCode = LoadRawPreview(previewRecord, preview, path, 1, box);
            }
        } catch (...) {
            logMessage(XLogLevel::error, "", "%s: RAW %s failed", path.utf8(),
                       part == 0 ? "tags" : "preview");
        }
        seconds[part] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        {
            std::lock_guard<std::mutex> guard(lock);
            done |= 1 << part;
        }
        finished.notify_all();
    }

    /// Keeps the parts nobody has started from running and waits for those running.
    void abandon() {
        int skipped = 0;
        for (int part = 0; part < 2; ++part)
            if (!claimed[part].exchange(true))
                skipped |= 1 << part;
        std::unique_lock<std::mutex> guard(lock);
        done |= skipped;
        finished.wait(guard, [this] { return done == 3; });
    }

    /// Runs the parts nobody has started and waits for the others.
    void finish() {
        run(0);
        run(1);
        std::unique_lock<std::mutex> guard(lock);
        finished.wait(guard, [this] { return done == 3; });
    }
};

} // namespace

int32_t LoadRawLinear(IMAGE_FILE_DATA& record, XImage& image, const XString& path) {
    requireTempFolder();
    rawLoadSteps() = RawLoadSteps{};
    if (int32_t c = rawPrologue(record, image, path))
        return c;
    const uint64_t fileTime = record.fileTime;

    auto side = std::make_shared<RawSideReads>();
    side->path = path;
    // A load that fails before it needs them leaves the parts not yet started.
    struct Abandon {
        RawSideReads& side;
        ~Abandon() { side.abandon(); }
    } abandonOnEveryPath{*side};
    // They start once LibRaw has taken the file's header: a file it refuses there (a damaged or cut
    // one) is refused at once, not after a tag copy and a preview begun beside it (up to 2 CPU-s).
    auto startSideReads = [&side] {
        // A queue of their own: the preview's scaling runs bands on the global queue, which a task of
        // that queue may not wait for.
        static const XDispatchQueueRef sideQueue =
            createDispatchQueue(true, XQoS::userInitiated, "raw side reads");
        XDispatchTask sideTask(XDispatchTaskKind::lazy, "raw tags and preview", 2);
        sideTask.setBody(XDispatchTask::IndexBody([side](uint64_t part) { side->run(part); }));
        dispatchAsync(sideQueue, std::move(sideTask));
    };

    RAW_INFO info;
    XImage linear;
    if (int32_t c = DevelopRawImage(path, linear, info, startSideReads))
        return c == kUnsupported && RawFileIsDamaged(path) ? kDecodeFailed : c;
    {
        RawStepTimer timer(&RawLoadSteps::wait);
        side->finish();
    }
    rawLoadSteps().tags = side->seconds[0];
    rawLoadSteps().preview = side->seconds[1];
    if (side->tagCode != kSuccess)
        return side->tagCode;
    if (linear.bytesPerChannel() != 2)
        return kInternalFailure;
    // Like every reset of the record, the tag record's leaves the preview fields as they were.
    side->tagRecord.preview = std::move(record.preview);
    side->tagRecord.previewColorSpace = record.previewColorSpace;
    record = std::move(side->tagRecord);
    record.width = static_cast<int32_t>(linear.width());
    record.height = static_cast<int32_t>(linear.height());
    record.containerFormat = RAW_CONTAINER_ID;
    record.filePath = path;
    record.fileTime = fileTime;
    record.colorSpace = XColorSpace::workingSpace();
    record.isRaw = 1;
    std::memcpy(record.rawCapture, info.whiteBalance, sizeof info.whiteBalance);
    std::memcpy(record.rawCapture + 4, info.cameraToXyz, sizeof info.cameraToXyz);
    if (side->previewCode == kSuccess) {
        record.preview = std::move(side->preview);
        record.previewColorSpace = side->previewRecord.colorSpace;
    }
    image = std::move(linear);
    return kSuccess;
}

int32_t LoadRawToneMapped(IMAGE_FILE_DATA& record, XImage& image, const XString& path) {
    XImage linear;
    if (int32_t c = LoadRawLinear(record, linear, path)) {
        clearImage(image);
        return c;
    }
    ToneMapParams params;
    params.fromWorkingSpace = 0;
    params.exposureEV = 0;
    params.blackPoint = 0;
    params.whitePoint = 1.0f;
    XImage out;
    bool mapped = false;
    {
        RawStepTimer timer(&RawLoadSteps::toneMap);
        mapped =
            ToneMapImage(out, params, linear, 1, record.rawCapture, record.preview, record.previewColorSpace);
    }
    if (!mapped) {
        clearImage(image);
        return kUnsupported;
    }
    RawStepTimer timer(&RawLoadSteps::toneCurve);
    if (!ApplyToneCurve(out, out, params, 0, 0)) {
        clearImage(image);
        return kUnsupported;
    }
    image = std::move(out);
    return kSuccess;
}

int32_t LoadRawPreview(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder,
                       const int64_t maxSize[2]) {
    requireTempFolder();
    if (int32_t c = rawPrologue(record, image, path))
        return c;
    const int64_t box[2] = {std::max<int64_t>(maxSize ? maxSize[0] : 16, 16),
                            std::max<int64_t>(maxSize ? maxSize[1] : 16, 16)};
    TempPath temp;
    if (!ExtractRawPreview(temp.path, path, GetTempFolder()))
        return kNoDecoder;
    const uint64_t fileTime = record.fileTime;
    int32_t c = isPpmFile(temp.path) ? LoadPpmImageScaled(record, image, temp.path, channelOrder, box)
                                     : LoadWicImageScaled(record, image, temp.path, channelOrder, box);
    if (c != kSuccess)
        return c;
    record.containerFormat = RAW_CONTAINER_ID;
    record.filePath = path;
    record.fileTime = fileTime;
    record.isRaw = 1;
    return kSuccess;
}

int32_t LoadImageFile(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder) {
    if (int32_t c = refuse(record, &image, path))
        return c;
    return loadersFor(path).full(record, image, path, channelOrder);
}

int32_t LoadImageFileLinear(IMAGE_FILE_DATA& record, XImage& image, const XString& path,
                            int32_t channelOrder) {
    if (int32_t c = refuse(record, &image, path))
        return c;
    return loadersFor(path).linear(record, image, path, channelOrder);
}

int32_t LoadImageFileScaled(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder,
                            const int64_t maxSize[2]) {
    if (int32_t c = refuse(record, &image, path))
        return c;
    // A copy: the caller's box is not changed by raising it to the minimum.
    const int64_t box[2] = {std::max<int64_t>(maxSize ? maxSize[0] : 16, 16),
                            std::max<int64_t>(maxSize ? maxSize[1] : 16, 16)};
    return loadersFor(path).scaled(record, image, path, channelOrder, box);
}

int32_t ReadImageInfo(IMAGE_FILE_DATA& record, const XString& path) {
    if (path.isNull()) {
        record.reset();
        return kBadArgument;
    }
    if (int32_t c = refuseNonRegular(record, nullptr, path))
        return c;
    return loadersFor(path).info(record, path);
}

} // namespace ImageFile
