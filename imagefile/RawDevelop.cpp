#include "imagefile/RawDevelop.h"

#include <fcntl.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exiftool/ExifTool.h"
#include "foundation/log/XLog.h"
#include "image/model/XPixelFormat.h"
#include "imagefile/DngColour.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageFileBands.h"
#include "imagefile/ImageFileTypes.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/RawPieces.h"
#include "imagefile/ToneMap.h"
#include "imagefile/raw_pvt.h"

namespace ImageFile {

namespace {

std::atomic<uint64_t> gDemosaicRuns{0};

bool fileExists(const XString& path) {
    return path.length() && access(path.utf8(), F_OK) == 0;
}

} // namespace

/// LibRaw that keeps the data errors its decoders find (a sample beyond the bits the file states, a code
/// that decodes to nothing, data that ends early) instead of printing them: the photo they describe is
/// damaged, and the caller refuses it with its own message.
///
/// LibRaw gives its decoder a buffer from malloc, and a decoder that stops early says nothing of it (the
/// lossless JPEG decoder of a DNG whose data holds no JPEG stream writes nothing at all): what it leaves
/// is whatever the memory held, another photo's pixels perhaps. A file opened here is read through a
/// stream that clears that buffer before the decoder runs, and a camera file whose decoder wrote nothing
/// is refused as damaged.
class QuietLibRaw : public LibRaw {
public:
    QuietLibRaw() : LibRaw(0) { set_dataerror_handler(&QuietLibRaw::dataError, this); }
    ~QuietLibRaw() override = default;

    /// LibRaw's open_file (the same choice of stream by the file's size), through the clearing stream.
    int openFile(const char* path);
    /// Checks the strips or tiles the decoder will read (a DNG opened with openFile; once), and has LibRaw
    /// read every strip of a picture of several lossless JPEG strips: LIBRAW_SUCCESS, LIBRAW_DATA_ERROR
    /// (damaged data) or LIBRAW_FILE_UNSUPPORTED (a layout its decoder reads wrong).
    int checkData();
    /// LibRaw's unpack after checkData, the decoder's buffer cleared before it runs (for a file opened
    /// with openFile); a decoder that wrote nothing counts as damaged data.
    int unpack();

    /// Whether a decoder of this instance has met damaged data.
    bool dataDamaged() const { return _dataErrors > 0; }

private:
    template <class Base> class ClearingStream;

    static void dataError(void* self, const char* file, int offset) {
        QuietLibRaw* raw = static_cast<QuietLibRaw*>(self);
        if (raw->_dataErrors++ == 0) {
            if (offset < 0)
                logMessage(XLogLevel::warning, "", "%s: the RAW data ends early", file ? file : "");
            else
                logMessage(XLogLevel::warning, "", "%s: the RAW data is damaged at byte %d", file ? file : "",
                           offset);
        }
    }

    /// Clears the buffer unpack allocated for the decoder, once, at the seek to the data that comes
    /// just before the decoder runs (the stream calls it for every seek while unpack runs).
    void beforeDecoder(INT64 offset, int whence);
    /// Whether the decoded data is zero throughout (nothing written into the cleared buffer).
    bool decodedNothing() const;

    int _dataErrors = 0;
    bool _ownStream = false; ///< the file was opened with openFile
    int _checked = -1;       ///< checkData's result; -1: not yet checked
    bool _armed = false;     ///< unpack runs and the buffer has not been cleared yet
};

/// A LibRaw file stream that tells its QuietLibRaw of every seek.
template <class Base> class QuietLibRaw::ClearingStream final : public Base {
public:
    ClearingStream(const char* path, QuietLibRaw& owner) : Base(path), _owner(owner) {}
    int seek(INT64 offset, int whence) override {
        _owner.beforeDecoder(offset, whence);
        return Base::seek(offset, whence);
    }

private:
    QuietLibRaw& _owner;
};

int QuietLibRaw::openFile(const char* path) {
    struct stat st {};
    if (!path || stat(path, &st) != 0)
        return LIBRAW_IO_ERROR;
    std::unique_ptr<LibRaw_abstract_datastream> stream;
    try {
        if (st.st_size > LIBRAW_USE_STREAMS_DATASTREAM_MAXSIZE)
            stream = std::make_unique<ClearingStream<LibRaw_bigfile_datastream>>(path, *this);
        else
            stream = std::make_unique<ClearingStream<LibRaw_file_datastream>>(path, *this);
    } catch (const std::bad_alloc&) {
        return LIBRAW_UNSUFFICIENT_MEMORY;
    }
    if (!stream->valid())
        return LIBRAW_IO_ERROR;
    const int rc = open_datastream(stream.get());
    if (rc != LIBRAW_SUCCESS)
        return rc;
    // LibRaw deletes the stream on recycle, as it does the one open_file makes.
    libraw_internal_data.internal_data.input_internal = 1;
    stream.release();
    _ownStream = true;
    return rc;
}

int QuietLibRaw::checkData() {
    if (_checked >= 0)
        return _checked;
    _checked = LIBRAW_SUCCESS;
    if (!_ownStream || !imgdata.idata.dng_version)
        return _checked;
    // LibRaw's decoder of lossless JPEG stops without a word at a piece that lies beyond the file's end or
    // does not give its samples (a stream cut short, garbled codes, a frame of fewer rows), takes the
    // codes its tables do not hold for nothing, and lays out some layouts' rows wrong: a DNG's pieces are
    // checked before any is decoded.
    unpacker_data_t& u = libraw_internal_data.unpacker_data;
    detail::RawReading reading;
    reading.dataOffset = uint64_t(u.data_offset);
    reading.rawWidth = imgdata.sizes.raw_width;
    reading.rawHeight = imgdata.sizes.raw_height;
    reading.mosaic = imgdata.idata.filters != 0;
    reading.samplesPerPixel = u.tiff_samples;
    reading.tileWidth = u.tile_width;
    reading.tileLength = u.tile_length;
    reading.dngVersion = imgdata.idata.dng_version;
    LibRaw_abstract_datastream* input = libraw_internal_data.internal_data.input;
    const char* name = input ? input->fname() : nullptr;
    detail::RawStripsAsTiles strips;
    switch (detail::checkRawPieces(name, name, reading, strips)) {
    case detail::RawPiecesVerdict::damaged:
        ++_dataErrors;
        return _checked = LIBRAW_DATA_ERROR;
    case detail::RawPiecesVerdict::notSupported:
        return _checked = LIBRAW_FILE_UNSUPPORTED;
    case detail::RawPiecesVerdict::whole:
        break;
    }
    if (strips.rows) {
        // Its decoder reads tiles from a table of offsets and the first strip alone otherwise.
        u.tile_width = imgdata.sizes.raw_width;
        u.tile_length = strips.rows;
        u.data_offset = INT64(strips.offsets);
    }
    return _checked;
}

int QuietLibRaw::unpack() {
    if (const int rc = checkData())
        return rc;
    _armed = _ownStream;
    const int rc = LibRaw::unpack();
    const bool cleared = _ownStream && !_armed;
    _armed = false;
    if (rc == LIBRAW_SUCCESS && cleared && decodedNothing()) {
        ++_dataErrors;
        LibRaw_abstract_datastream* input = libraw_internal_data.internal_data.input;
        const char* name = input ? input->fname() : nullptr;
        logMessage(XLogLevel::warning, "", "%s: the RAW data holds no picture (its decoder wrote nothing)",
                   name ? name : "");
    }
    return rc;
}

void QuietLibRaw::beforeDecoder(INT64 offset, int whence) {
    if (!_armed || whence != SEEK_SET || offset != libraw_internal_data.unpacker_data.data_offset)
        return;
    _armed = false;
    // The decoder's buffer is malloc's (LibRaw's own allocator hands on malloc's block); an image LibRaw
    // allocates for the older decoders comes from calloc, already zero.
    if (void* buffer = imgdata.rawdata.raw_alloc)
        std::memset(buffer, 0, malloc_usable_size(buffer));
}

bool QuietLibRaw::decodedNothing() const {
    const void* buffer = imgdata.rawdata.raw_alloc ? imgdata.rawdata.raw_alloc : imgdata.image;
    if (!buffer)
        return false;
    const size_t bytes = malloc_usable_size(const_cast<void*>(buffer));
    const auto* b = static_cast<const unsigned char*>(buffer);
    return std::all_of(b, b + bytes, [](unsigned char c) { return c == 0; });
}

/// LibRaw with our Bayer interpolation installed and the white balance taken back out after
/// development. One per development, never shared between threads.
class LibRawEx : public QuietLibRaw {
public:
    LibRawEx() { callbacks.interpolate_bayer_cb = &LibRawEx::amazeBayerCallback; }
    ~LibRawEx() override = default;

    /// Divides the normalised white-balance multipliers (times the largest) back out of the
    /// developed image, so the data stays linear and balance-free.
    void undoPreMul();

    /// Hands LibRaw the buffer of its four-sample image before the development (LibRaw clears and reuses
    /// an image it already has), asking the system for huge pages for it: in small pages its first touch
    /// alone is tens of thousands of page faults.
    void prepareImage();

private:
    static void amazeBayerCallback(void* context);
};

void LibRawEx::prepareImage() {
    const libraw_image_sizes_t& s = imgdata.sizes;
    if (imgdata.image || imgdata.params.half_size || s.width == 0 || s.height == 0 || s.iwidth != s.width ||
        s.iheight != s.height)
        return;
    const size_t bytes = size_t(s.iwidth) * s.iheight * sizeof(*imgdata.image);
    void* block = malloc(bytes);
    if (!block)
        return;
    constexpr uintptr_t kHuge = uintptr_t{1} << 21;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    imgdata.image = static_cast<ushort(*)[4]>(block);
}

void LibRawEx::amazeBayerCallback(void* context) {
    LibRawEx* raw = static_cast<LibRawEx*>(context);
    ++gDemosaicRuns;
    RawStepTimer timer(&RawLoadSteps::demosaic);
    // Without a work area the demosaic cannot run; LibRaw's own interpolation keeps the image usable.
    if (!amaze_demosaic_RT(raw->imgdata))
        raw->lin_interpolate();
}

void LibRawEx::undoPreMul() {
    undoPreMulSamples(imgdata.image, imgdata.sizes.iwidth, imgdata.sizes.iheight, imgdata.idata.colors,
                      imgdata.color.pre_mul);
}

bool undoPreMulSamples(uint16_t (*image)[4], int width, int height, int colors, const float preMul[4]) {
    colors = std::clamp(colors, 0, 4);
    if (colors <= 0 || !image || width <= 0 || height <= 0)
        return false;
    float m = 0;
    for (int c = 0; c < colors; ++c) {
        if (static_cast<double>(preMul[c]) <= 1e-9)
            return false;
        m = std::max(m, preMul[c]);
    }
    float factor[4] = {1, 1, 1, 1};
    for (int c = 0; c < colors; ++c)
        factor[c] = m / preMul[c];
    const int64_t w = width;
    return detail::runRowBands("raw decoding undo premul", w, height, [&](int64_t r0, int64_t r1, uint64_t) {
        for (int64_t i = r0 * w; i < r1 * w; ++i)
            for (int c = 0; c < colors; ++c) {
                double v = detail::roundHalfAway(image[i][c] * static_cast<double>(factor[c]));
                image[i][c] = static_cast<uint16_t>(std::min(65535.0, v));
            }
    });
}

namespace {

/// The result code of a LibRaw failure: its data and input errors (a file cut short, data it could not
/// decode) say the photo is damaged, its memory and size limits that it asks too much.
int32_t rawFailureCode(int rc) {
    switch (rc) {
    case LIBRAW_DATA_ERROR:
    case LIBRAW_IO_ERROR:
        return kDecodeFailed;
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_TOO_BIG:
    case LIBRAW_MEMPOOL_OVERFLOW:
        return kOutOfMemory;
    default:
        return kUnsupported;
    }
}

/// A DNG's colour data as LibRaw keeps it (a matrix or balance of zeros is one the file does not hold),
/// and the as-shot white chromaticity, which LibRaw does not keep, read from the file at `path`.
bool dngColourData(const libraw_data_t& d, const char* path, DngColourData& out) {
    const int n = d.idata.colors;
    if (!d.idata.dng_version || (n != 3 && n != 4))
        return false;
    auto given = [](const float* v, size_t count) {
        return std::any_of(v, v + count, [](float x) { return x != 0; });
    };
    DngColourData data;
    data.colors = n;
    for (int k = 0; k < 2; ++k) {
        const libraw_dng_color_t& from = d.color.dng_color[k];
        DngCalibration& to = data.set[k];
        to.illuminant = from.illuminant;
        to.hasColorMatrix = given(&from.colormatrix[0][0], size_t(n) * 3);
        to.hasCalibration = given(&from.calibration[0][0], 16);
        to.hasForwardMatrix = given(&from.forwardmatrix[0][0], 12);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 3; ++j) {
                to.colorMatrix[i][j] = from.colormatrix[i][j];
                to.forwardMatrix[j][i] = from.forwardmatrix[j][i];
            }
            for (int j = 0; j < 4; ++j)
                to.calibration[i][j] = from.calibration[i][j];
        }
    }
    const libraw_dng_levels_t& levels = d.color.dng_levels;
    data.hasAnalogBalance = given(levels.analogbalance, size_t(n));
    data.hasNeutral = given(levels.asshotneutral, size_t(n));
    for (int i = 0; i < 4; ++i) {
        data.analogBalance[i] = levels.analogbalance[i];
        data.asShotNeutral[i] = levels.asshotneutral[i];
    }
    data.hasWhiteXY = !data.hasNeutral && path && detail::readAsShotWhiteXY(path, data.asShotWhiteXY);
    out = data;
    return true;
}

/// XYZ (D65) to linear sRGB: the camera space LibRaw takes for a camera it has no matrix for.
constexpr double kXyzToSrgb[9] = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                  0.0415560, 0.0556434,  -0.2040259, 1.0572252};

/// The record from LibRaw's data; `path` names the camera file (null for a bare mosaic).
void fillRawInfo(const libraw_data_t& d, RAW_INFO& info, const char* path) {
    info.rawWidth = d.sizes.raw_width;
    info.rawHeight = d.sizes.raw_height;
    info.width = d.sizes.iwidth;
    info.height = d.sizes.iheight;
    info.previewWidth = d.thumbnail.twidth;
    info.previewHeight = d.thumbnail.theight;
    const libraw_colordata_t& c = d.rawdata.color;
    const float* mul = c.cam_mul[0] > 0 ? c.cam_mul : c.pre_mul;
    for (int i = 0; i < 4; ++i)
        info.whiteBalance[i] = mul[i] > 0 ? mul[i] : 1.0;
    // LibRaw keeps a DNG's own colour data apart and leaves its camera matrix zero: the DNG's colour is
    // derived from that data as the format defines it. A DNG without any is taken as LibRaw develops
    // it, its camera values as LibRaw's colour matrix makes them (linear sRGB when it has none).
    DngColourData dngData;
    DngCameraColour dng;
    if (dngColourData(d, path, dngData) && dngCameraColour(dngData, dng)) {
        std::copy(std::begin(dng.cameraToXyz), std::end(dng.cameraToXyz), info.cameraToXyz);
        if (!dngData.hasNeutral)
            for (int i = 0; i < 4; ++i)
                info.whiteBalance[i] = dng.multipliers[i] > 0 ? dng.multipliers[i] : 1.0;
    } else if (std::fabs(c.cam_xyz[0][0]) > 1e-9) {
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                info.cameraToXyz[r * 3 + k] = c.cam_xyz[r][k];
    } else if (d.idata.dng_version && (d.idata.colors == 3 || d.idata.colors == 4)) {
        const uint64_t n = uint64_t(d.idata.colors);
        ColorMatrix rgbCam = ColorMatrix::make(3, n, nullptr);
        for (uint64_t i = 0; i < 3; ++i)
            for (uint64_t k = 0; k < n; ++k)
                rgbCam.at(i, k) = d.color.rgb_cam[i][k];
        const ColorMatrix fromXyz = rgbCam.invert().multiply(ColorMatrix::make(3, 3, kXyzToSrgb));
        double rows[12] = {};
        for (uint64_t r = 0; r < fromXyz.rows && r < 4; ++r)
            for (uint64_t k = 0; k < 3; ++k)
                rows[r * 3 + k] = fromXyz.at(r, k);
        // LibRaw's own matrix from colour data it could not use may be no mapping at all.
        if (!isUsableCameraMatrix(rows, d.idata.colors))
            std::copy(kXyzToSrgb, kXyzToSrgb + 9, rows);
        std::copy(std::begin(rows), std::end(rows), info.cameraToXyz);
    }
    if (std::fabs(info.cameraToXyz[0]) + std::fabs(info.cameraToXyz[1]) + std::fabs(info.cameraToXyz[2]) <=
        1e-9) {
        static const double kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::memcpy(info.cameraToXyz, kIdentity, sizeof kIdentity);
    }
    info.captureTime = static_cast<int64_t>(d.other.timestamp);
    info.spare = 0;
    if (d.sizes.flip > 3) {
        std::swap(info.rawWidth, info.rawHeight);
        std::swap(info.width, info.height);
        std::swap(info.previewWidth, info.previewHeight);
    }
}

/// The white level of step 6: the camera table first, else 97 % of a full-range maximum.
void applyCameraSettings(LibRawEx& raw) {
    libraw_data_t& d = raw.imgdata;
    IFConfigs* configs = GetConfigs();
    d.params.user_qual = configs ? configs->demosaic : 11;
    d.params.highlight = 1;
    d.params.use_camera_wb = 1;
    d.params.gamm[0] = 1.0;
    d.params.gamm[1] = 1.0;
    d.params.no_auto_bright = 1;
    d.params.output_bps = 16;
    d.params.output_tiff = 1;
    d.params.output_color = 0;

    std::string camera = std::string(d.idata.make) + " " + d.idata.model;
    const double black = d.rawdata.color.black;
    const unsigned maximum = d.rawdata.color.maximum;
    auto entry = configs ? configs->cameras.find(camera) : decltype(configs->cameras.end()){};
    if (configs && entry != configs->cameras.end()) {
        if (entry->second.whiteLevel - black > 0)
            d.params.user_sat = static_cast<int>(entry->second.whiteLevel - black);
        if (entry->second.demosaic >= 0)
            d.params.user_qual = entry->second.demosaic;
    } else if (maximum == 1023 || maximum == 4095 || maximum == 16383 || maximum == 65535) {
        d.params.user_sat = static_cast<int>(detail::roundHalfAway(maximum * 0.97 - black));
    }
}

/// Steps after unpacking: settings, development, the balance taken out, the upright image copied.
bool developUnpacked(LibRawEx& raw, XImage& image, RAW_INFO& info, const char* path) {
    applyCameraSettings(raw);
    raw.prepareImage();
    {
        const double demosaicBefore = rawLoadSteps().demosaic;
        RawStepTimer timer(&RawLoadSteps::develop);
        const int rc = raw.dcraw_process();
        // The demosaic inside is a step of its own.
        rawLoadSteps().develop -= rawLoadSteps().demosaic - demosaicBefore;
        if (rc != LIBRAW_SUCCESS || raw.dataDamaged())
            return false;
    }
    RawStepTimer timer(&RawLoadSteps::copy);
    raw.undoPreMul();
    int width = 0, height = 0, colors = 0, bps = 0;
    raw.get_mem_image_format(&width, &height, &colors, &bps);
    if (width <= 0 || height <= 0 || (colors != 3 && colors != 1) || (bps != 8 && bps != 16))
        return false;
    XImage out({width, height}, makePixelFormat(bps / 8, colors, true));
    if (out.isEmpty())
        return false;
    if (raw.copy_mem_image(out.pixels(), static_cast<int>(out.stride()), 0) != LIBRAW_SUCCESS)
        return false;
    fillRawInfo(raw.imgdata, info, path);
    image = out;
    return true;
}

/// Recycles and deletes the instance on every path.
struct RawHolder {
    std::unique_ptr<LibRawEx> ex;
    std::unique_ptr<QuietLibRaw> plain;
    ~RawHolder() {
        if (ex)
            ex->recycle();
        if (plain)
            plain->recycle();
    }
};

} // namespace

int32_t DevelopRawImage(const XString& rawPath, XImage& image, RAW_INFO& info,
                        const std::function<void()>& opened) {
    if (rawPath.length() == 0 || !fileExists(rawPath))
        return kNotAccessible;
    XImage developed;
    RAW_INFO filled;
    try {
        RawHolder holder;
        holder.ex = std::make_unique<LibRawEx>();
        LibRawEx& raw = *holder.ex;
        int rc = LIBRAW_SUCCESS;
        bool headerRead = false;
        {
            RawStepTimer timer(&RawLoadSteps::unpack);
            rc = raw.openFile(rawPath.utf8());
            headerRead = rc == LIBRAW_SUCCESS;
            // Damaged data is refused before anything is begun beside the development.
            if (headerRead)
                rc = raw.checkData();
            if (rc == LIBRAW_SUCCESS && opened)
                opened();
            if (rc == LIBRAW_SUCCESS)
                rc = raw.unpack();
        }
        if (rc != LIBRAW_SUCCESS) {
            logMessage(XLogLevel::warning, "", "RAW development: %s", libraw_strerror(rc));
            // A header LibRaw cannot take is not yet a damaged camera file: a file of another kind ends
            // there too.
            const int32_t code = rawFailureCode(rc);
            return headerRead || code == kOutOfMemory ? code : kUnsupported;
        }
        // The decoder goes on past damaged data (and fills what it could not read): such a photo is
        // refused as the other readers refuse theirs.
        if (raw.dataDamaged())
            return kDecodeFailed;
        if (!developUnpacked(raw, developed, filled, rawPath.utf8()))
            return raw.dataDamaged() ? kDecodeFailed : kUnsupported;
    } catch (const std::bad_alloc&) {
        logMessage(XLogLevel::error, "", "RAW development: out of memory");
        return kOutOfMemory;
    } catch (const std::exception& e) {
        logMessage(XLogLevel::error, "", "RAW development failed: %s", e.what());
        return kUnsupported;
    } catch (...) {
        logMessage(XLogLevel::error, "", "RAW development failed");
        return kUnsupported;
    }
    if (developed.channelCount() != 3)
        return kUnsupported;
    image = std::move(developed);
    info = filled;
    return kSuccess;
}

int32_t CheckRawData(const XString& rawPath) {
    if (rawPath.length() == 0 || !fileExists(rawPath))
        return kNotAccessible;
    try {
        RawHolder holder;
        holder.plain = std::make_unique<QuietLibRaw>();
        if (holder.plain->openFile(rawPath.utf8()) != LIBRAW_SUCCESS)
            return kSuccess; // nothing LibRaw reads: its development says why
        const int rc = holder.plain->checkData();
        return rc == LIBRAW_SUCCESS ? kSuccess : rawFailureCode(rc);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kSuccess;
    }
}

bool DevelopRawFile(XString& outPath, const XString& rawPath, const XString& tempFolder, RAW_INFO& info) {
    if (rawPath.length() == 0 || tempFolder.length() == 0)
        return false;
    info = RAW_INFO{};
    if (!fileExists(rawPath))
        return false;
    XString tiff;
    if (!makeUniqueFileName(tiff, tempFolder, u".tif"))
        return false;
    XImage image;
    if (DevelopRawImage(rawPath, image, info) != kSuccess)
        return false;
    if (SaveImageAsTiff(image, tiff) < 0)
        return false;
    if (!fileExists(tiff))
        return false;
    // The pixels are already upright and no longer camera-sized: those tags would misdescribe them.
    ExifToolCopyTags(rawPath.view(), tiff.view(), kUprightTiffTagCopy);
    outPath = tiff;
    return true;
}

bool DevelopBayerMosaic(const uint16_t* samples, int width, int height, uint8_t pattern, int bits,
                        unsigned blackLevel, XImage& image, RAW_INFO& info) {
    if (!samples || width < 2 || height < 2 || width > 65535 || height > 65535 || bits < 8 || bits > 16)
        return false;
    try {
        std::vector<unsigned char> bytes(size_t(width) * height * 2);
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            bytes[2 * i] = static_cast<unsigned char>(samples[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<unsigned char>(samples[i] >> 8);
        }
        RawHolder holder;
        holder.ex = std::make_unique<LibRawEx>();
        LibRawEx& raw = *holder.ex;
        int rc = raw.open_bayer(bytes.data(), static_cast<unsigned>(bytes.size()), static_cast<ushort>(width),
                                static_cast<ushort>(height), 0, 0, 0, 0, 0, pattern,
                                static_cast<unsigned>(16 - bits), 0, blackLevel);
        if (rc == LIBRAW_SUCCESS)
            rc = raw.unpack();
        if (rc != LIBRAW_SUCCESS)
            return false;
        info = RAW_INFO{};
        return developUnpacked(raw, image, info, nullptr);
    } catch (...) {
        return false;
    }
}

bool ExtractRawPreview(XString& outPath, const XString& rawPath, const XString& tempFolder) {
    if (rawPath.length() == 0 || tempFolder.length() == 0 || !fileExists(rawPath))
        return false;
    XString target;
    try {
        RawHolder holder;
        holder.plain = std::make_unique<QuietLibRaw>();
        QuietLibRaw& raw = *holder.plain;
        if (raw.openFile(rawPath.utf8()) != LIBRAW_SUCCESS)
            return false;
        bool written = false;
        if (raw.unpack_thumb() == LIBRAW_SUCCESS) {
            bool jpeg = raw.imgdata.thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG;
            if (!makeUniqueFileName(target, tempFolder, jpeg ? u".jpg" : u".ppm"))
                return false;
            written = raw.dcraw_thumb_writer(target.utf8()) == LIBRAW_SUCCESS;
            if (written && jpeg) {
                // A camera set to Adobe RGB says so in EXIF (or by the DCF index "R03" under an
                // uncalibrated colour space); carry that into the JPEG so its loader picks it up.
                std::string answer;
                if (ExifToolReadTags(rawPath.view(), {"ColorSpace", "InteropIndex"}, answer) &&
                    isAdobeRgbAnswer(answer))
                    ExifToolCopyTags(rawPath.view(), target.view(), {"-ColorSpace", "-InteropIndex"});
            }
            if (!written)
                removeFileAndClear(target);
        }
        if (!written) {
            if (!makeUniqueFileName(target, tempFolder, u".tif"))
                return false;
            raw.imgdata.params.half_size = 1;
            raw.imgdata.params.use_camera_wb = 1;
            raw.imgdata.params.highlight = 0;
            raw.imgdata.params.output_color = 2;
            raw.imgdata.params.output_tiff = 1;
            if (raw.unpack() != LIBRAW_SUCCESS || raw.dataDamaged() ||
                raw.dcraw_process() != LIBRAW_SUCCESS ||
                raw.dcraw_ppm_tiff_writer(target.utf8()) != LIBRAW_SUCCESS) {
                removeFileAndClear(target);
                return false;
            }
        }
    } catch (...) {
        if (target.length())
            removeFileAndClear(target);
        return false;
    }
    if (!fileExists(target))
        return false;
    outPath = target;
    return true;
}

bool ReadRawInfo(const XString& rawPath, RAW_INFO& info) {
    if (rawPath.length() == 0)
        return false;
    try {
        RawHolder holder;
        holder.plain = std::make_unique<QuietLibRaw>();
        if (holder.plain->open_file(rawPath.utf8()) != LIBRAW_SUCCESS)
            return false;
        fillRawInfo(holder.plain->imgdata, info, rawPath.utf8());
        return true;
    } catch (...) {
        return false;
    }
}

uint64_t RawDemosaicRuns() {
    return gDemosaicRuns.load();
}

RawLoadSteps& rawLoadSteps() {
    thread_local RawLoadSteps steps;
    return steps;
}

namespace {
int64_t rawStepNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

RawStepTimer::RawStepTimer(double RawLoadSteps::*step) : step_(step), start_(rawStepNow()) {}

RawStepTimer::~RawStepTimer() {
    rawLoadSteps().*step_ += double(rawStepNow() - start_) * 1e-9;
}

bool RawFileIsDamaged(const XString& rawPath) {
    const std::string file = ExifToolPathArgument(rawPath.view());
    if (file.empty() || access(file.c_str(), R_OK) != 0)
        return false;
    // Every warning, one a line ("Warning: Bad IFD0 directory"); a bad first entry makes exiftool drop
    // the whole directory, which only its check says.
    std::string answer;
    if (!ExifToolRun({"-a", "-S", "-validate", "-Warning", file}, &answer))
        return false;
    for (size_t at = answer.find("Warning: Bad "); at != std::string::npos;
         at = answer.find("Warning: Bad ", at + 1)) {
        if (at == 0 || answer[at - 1] == '\n') {
            const size_t end = answer.find('\n', at);
            logMessage(XLogLevel::warning, "", "%s: %s", file.c_str(),
                       answer.substr(at + 9, end == std::string::npos ? end : end - at - 9).c_str());
            return true;
        }
    }
    return false;
}

bool isAdobeRgbAnswer(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsObject())
        return false;
    if (!doc.HasMember("ColorSpace") || !doc["ColorSpace"].IsString())
        return false;
    const std::string space = doc["ColorSpace"].GetString();
    if (space == "Adobe RGB")
        return true;
    if (space != "Uncalibrated")
        return false;
    if (!doc.HasMember("InteropIndex") || !doc["InteropIndex"].IsString())
        return false;
    const std::string index = doc["InteropIndex"].GetString();
    return index.compare(0, 3, "R03") == 0;
}

} // namespace ImageFile
