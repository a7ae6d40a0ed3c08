#include "imagefile/HeifReader.h"

#include <lcms2.h>
#include <libheif/heif.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "exiftool/ExifTool.h"
#include "foundation/dispatch/XDispatch.h"
#include "foundation/log/XLog.h"
#include "image/operators/XImageOperatorScaling.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/HeifBoxes.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageFileBands.h"
#include "imagefile/ImageInfoReading.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/WicDecoding.h"
#include "imagefile/codec/codec_pvt.h"

namespace ImageFile {

namespace {

/// Owns one libheif object and releases it with its own function.
template <typename T, void (*Release)(T*)> class HeifAutoPtr {
public:
    HeifAutoPtr() = default;
    HeifAutoPtr(const HeifAutoPtr&) = delete;
    HeifAutoPtr& operator=(const HeifAutoPtr&) = delete;
    virtual ~HeifAutoPtr() {
        if (_p)
            Release(_p);
    }
    T* get() const { return _p; }
    T** out() { return &_p; }

private:
    T* _p = nullptr;
};

void releaseHandle(heif_image_handle* h) {
    heif_image_handle_release(h);
}
void releaseImage(heif_image* i) {
    heif_image_release(i);
}
void releaseNclx(heif_color_profile_nclx* n) {
    heif_nclx_color_profile_free(n);
}
void releaseContext(heif_context* c) {
    heif_context_free(c);
}
void releaseOptions(heif_decoding_options* o) {
    heif_decoding_options_free(o);
}

using HeifImageHandle = HeifAutoPtr<heif_image_handle, releaseHandle>;
using HeifImage = HeifAutoPtr<heif_image, releaseImage>;
using HeifNCLXProfile = HeifAutoPtr<heif_color_profile_nclx, releaseNclx>;

/// A context of our own per read.
struct HeifContext {
    heif_context* ctx = heif_context_alloc();
    ~HeifContext() {
        if (ctx)
            releaseContext(ctx);
    }
};

/// The code of a libheif failure: its security limits (sizes, counts) say the file asks too much.
int32_t heifErrorCode(const heif_error& err) {
    if (err.code == heif_error_Ok)
        return kSuccess;
    logMessage(XLogLevel::error, "", "HEIF: %s", err.message ? err.message : "");
    return err.code == heif_error_Memory_allocation_error ||
                   err.subcode == heif_suberror_Security_limit_exceeded
               ? kOutOfMemory
               : kDecodeFailed;
}

/// Reads the file into `bytes` (which must outlive the context) and the context from them, after the
/// item boxes show that the primary image is what it states and in proportion to the file (within
/// `maxPixels` as well); then the primary image's handle.
int32_t openPrimary(HeifContext& context, const XString& path, FileBytes& bytes, uint64_t maxPixels,
                    HeifImageHandle& primary) {
    if (!context.ctx)
        return kDecodeFailed;
    if (int32_t c = ReadFileBytes(path, bytes))
        return c;
    if (int32_t c = checkHeifItem(bytes.data(), bytes.size(), 0, maxPixels))
        return c;
    heif_error err =
        heif_context_read_from_memory_without_copy(context.ctx, bytes.data(), bytes.size(), nullptr);
    if (err.code != heif_error_Ok)
        return heifErrorCode(err);
    err = heif_context_get_primary_image_handle(context.ctx, primary.out());
    if (err.code != heif_error_Ok || !primary.get())
        return kDecodeFailed;
    return kSuccess;
}

/// The handle's image decoded into R,G,B planes of one depth, of the size the handle states.
int32_t decodeRgb(heif_image_handle* handle, HeifImage& decoded, int& width, int& height, int& bits) {
    if (!handle)
        return kBadArgument;
    width = heif_image_handle_get_width(handle);
    height = heif_image_handle_get_height(handle);
    const int luma = heif_image_handle_get_luma_bits_per_pixel(handle);
    if (width <= 0 || height <= 0 || luma <= 0)
        return kDecodeFailed;
    if (luma != 8 && luma != 10 && luma != 12)
        return kUnsupported;
    HeifAutoPtr<heif_decoding_options, releaseOptions> options;
    *options.out() = heif_decoding_options_alloc();
    heif_error err =
        heif_decode_image(handle, decoded.out(), heif_colorspace_RGB, heif_chroma_444, options.get());
    if (err.code != heif_error_Ok)
        return heifErrorCode(err);
    if (!decoded.get())
        return kDecodeFailed;
    if (heif_image_get_colorspace(decoded.get()) != heif_colorspace_RGB ||
        heif_image_get_chroma_format(decoded.get()) != heif_chroma_444)
        return kUnsupported;
    bits = heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_R);
    if (bits > 16 || bits < 1)
        return kUnsupported;
    // The planes are sized by the coded image, the handle by the file's `ispe` box: a file whose box
    // disagrees with what was decoded is refused rather than copied past the planes' ends.
    for (heif_channel channel : {heif_channel_R, heif_channel_G, heif_channel_B})
        if (heif_image_get_width(decoded.get(), channel) != width ||
            heif_image_get_height(decoded.get(), channel) != height ||
            heif_image_get_bits_per_pixel_range(decoded.get(), channel) != bits)
            return kDecodeFailed;
    return kSuccess;
}

/// Copies `width` x `height` pixels of the decoded planes (of `bits` bits) into the image at (x0, y0) as
/// B,G,R samples of the image's depth.
int32_t copyPlanes(const heif_image* decoded, int bits, XImage& image, int64_t x0, int64_t y0, int width,
                   int height, bool inBands = true) {
    int strideR = 0, strideG = 0, strideB = 0;
    const uint8_t* planeB = heif_image_get_plane_readonly(decoded, heif_channel_B, &strideB);
    const uint8_t* planeG = heif_image_get_plane_readonly(decoded, heif_channel_G, &strideG);
    const uint8_t* planeR = heif_image_get_plane_readonly(decoded, heif_channel_R, &strideR);
    if (!planeB || !planeG || !planeR)
        return kDecodeFailed;
    // Each plane is addressed by its own stride: libheif reports one per plane and does not promise
    // that they agree.
    // Rows in bands of the band runner, or all on the caller's thread (a caller that is a task itself).
    auto rows = [&](const char* name, const std::function<void(int64_t, int64_t, uint64_t)>& body) {
        if (inBands)
            return detail::runRowBands(name, width, height, body);
        body(0, height, 0);
        return true;
    };
    if (image.bytesPerChannel() == 1) {
        bool ok = rows("heif decoding(8bit)", [&](int64_t r0, int64_t r1, uint64_t) {
            for (int64_t y = r0; y < r1; ++y) {
                const uint8_t *b = planeB + y * strideB, *g = planeG + y * strideG, *r = planeR + y * strideR;
                uint8_t* out = image.pixelAddress(x0, y0 + y);
                for (int x = 0; x < width; ++x, out += 3) {
                    out[0] = b[x];
                    out[1] = g[x];
                    out[2] = r[x];
                }
            }
        });
        return ok ? kSuccess : kDecodeFailed;
    }
    uint16_t (*expand)(uint16_t) = bits == 10 ? heifExpand10 : (bits == 12 ? heifExpand12 : nullptr);
    const int shift = 16 - bits;
    bool ok = rows("heif decoding(10/12bit)", [&](int64_t r0, int64_t r1, uint64_t) {
        for (int64_t y = r0; y < r1; ++y) {
            const uint16_t* b = reinterpret_cast<const uint16_t*>(planeB + y * strideB);
            const uint16_t* g = reinterpret_cast<const uint16_t*>(planeG + y * strideG);
            const uint16_t* r = reinterpret_cast<const uint16_t*>(planeR + y * strideR);
            uint16_t* out = reinterpret_cast<uint16_t*>(image.pixelAddress(x0, y0 + y));
            for (int x = 0; x < width; ++x, out += 3) {
                if (expand) {
                    out[0] = expand(b[x]);
                    out[1] = expand(g[x]);
                    out[2] = expand(r[x]);
                } else {
                    out[0] = static_cast<uint16_t>(b[x] << shift);
                    out[1] = static_cast<uint16_t>(g[x] << shift);
                    out[2] = static_cast<uint16_t>(r[x] << shift);
                }
            }
        }
    });
    return ok ? kSuccess : kDecodeFailed;
}

int32_t decodeHandle(heif_image_handle* handle, XImage& image) {
    HeifImage decoded;
    int width = 0, height = 0, bits = 0;
    if (int32_t c = decodeRgb(handle, decoded, width, height, bits))
        return c;
    if (!allocateImage(image, width, height, 3, bits < 9 ? 1 : 2))
        return kOutOfMemory;
    return copyPlanes(decoded.get(), bits, image, 0, 0, width, height);
}

/// One tile of a grid decoded as an image of its own (its HEIF file): its planes, which must be of the
/// grid's tile size.
int32_t decodeGridTile(const HeifGrid& grid, const std::vector<uint8_t>& file, HeifImage& decoded,
                       int& bits) {
    HeifContext context;
    HeifImageHandle handle;
    if (!context.ctx)
        return kDecodeFailed;
    if (int32_t c = heifErrorCode(
            heif_context_read_from_memory_without_copy(context.ctx, file.data(), file.size(), nullptr)))
        return c;
    if (heif_context_get_primary_image_handle(context.ctx, handle.out()).code != heif_error_Ok)
        return kDecodeFailed;
    int width = 0, height = 0;
    if (int32_t c = decodeRgb(handle.get(), decoded, width, height, bits))
        return c;
    if (uint32_t(width) != grid.tileWidth || uint32_t(height) != grid.tileHeight)
        return kDecodeFailed;
    return kSuccess;
}

/// A grid that lists a tile more than once, put together here: each tile is decoded once (as an image of
/// its own) and copied into every cell that lists it, where libheif would decode it for every cell. The
/// first tile sets the depth; the others are decoded side by side on the dispatch queues, as libheif
/// decodes a grid's tiles (one after another, 4,096 tiles of 64 x 64 took twice the time).
int32_t decodeRepeatingGrid(const HeifGrid& grid, XImage& image) {
    // The tiles' files and the cells of each (the tasks only read them).
    std::vector<const std::vector<uint8_t>*> tiles;
    std::map<uint32_t, size_t> placeOf;
    for (const auto& [item, file] : grid.tileFiles) {
        placeOf[item] = tiles.size();
        tiles.push_back(&file);
    }
    if (tiles.empty() || grid.columns == 0)
        return kDecodeFailed;
    std::vector<std::vector<size_t>> cellsOf(tiles.size());
    for (size_t cell = 0; cell < grid.tiles.size(); ++cell) {
        const auto at = placeOf.find(grid.tiles[cell]);
        if (at == placeOf.end())
            return kDecodeFailed;
        cellsOf[at->second].push_back(cell);
    }
    int gridBits = 0;
    // Decodes tile i and copies it into its cells; the first one allocates the image.
    auto place = [&](size_t i, bool inBands) -> int32_t {
        HeifImage decoded;
        int bits = 0;
        if (int32_t c = decodeGridTile(grid, *tiles[i], decoded, bits))
            return c;
        if (i == 0) {
            gridBits = bits;
            if (!allocateImage(image, grid.width, grid.height, 3, bits < 9 ? 1 : 2))
                return kOutOfMemory;
        } else if (bits != gridBits) {
            return kDecodeFailed;
        }
        const int width = int(grid.tileWidth), height = int(grid.tileHeight);
        for (size_t cell : cellsOf[i]) {
            const int64_t x0 = int64_t(cell % grid.columns) * width,
                          y0 = int64_t(cell / grid.columns) * height;
            if (x0 >= grid.width || y0 >= grid.height)
                return kDecodeFailed;
            const int w = int(std::min<int64_t>(width, grid.width - x0)),
                      h = int(std::min<int64_t>(height, grid.height - y0));
            if (int32_t c = copyPlanes(decoded.get(), bits, image, x0, y0, w, h, inBands))
                return c;
        }
        return kSuccess;
    };
    if (int32_t c = place(0, true))
        return c;
    if (tiles.size() == 1)
        return kSuccess;
    // The cells of different tiles do not overlap: the tasks write apart. The first failure is kept.
    std::atomic<int32_t> failure{kSuccess};
    XDispatchTask task(XDispatchTaskKind::compute, "heif grid tiles", tiles.size() - 1);
    task.setBody(XDispatchTask::IndexBody([&](uint64_t i) {
        if (failure.load() != kSuccess)
            return;
        int32_t expected = kSuccess;
        if (const int32_t c = place(size_t(i) + 1, false))
            failure.compare_exchange_strong(expected, c);
    }));
    bool ran = false;
    try {
        ran = dispatchSyncCurrentQoS(std::move(task));
    } catch (const std::exception& e) {
        logMessage(XLogLevel::error, "", "heif grid tiles: dispatch refused: %s", e.what());
        return kDecodeFailed;
    }
    if (failure.load() != kSuccess)
        return failure.load();
    return ran ? kSuccess : kDecodeFailed;
}

/// The primary image of the file's bytes decoded: a grid that lists a tile more than once by its tiles,
/// any other through libheif.
int32_t decodePrimary(heif_image_handle* primary, const uint8_t* data, size_t size, XImage& image) {
    HeifGrid grid;
    if (data && readRepeatingHeifGrid(data, size, grid)) {
        const int32_t c = decodeRepeatingGrid(grid, image);
        if (c != kSuccess)
            clearImage(image);
        return c;
    }
    return decodeHandle(primary, image);
}

/// PQ and HLG light levels brought into 0..1 by the display tone curve of HDR content.
double hdrToneMap(double nits) {
    float v = static_cast<float>(nits / 100.0);
    float t = v * (2.51f * v + 0.03f) / (v * (2.43f * v + 0.59f) + 0.14f);
    return std::min(1.0, static_cast<double>(t));
}

XColorSpace tabulatedSpace(const float chroma[8], int transfer, const std::string& description) {
    std::vector<float> table(2048);
    for (int i = 0; i < 2048; ++i) {
        double y = 0;
        nclxTransferValue(transfer, i / 2047.0, y);
        table[i] = static_cast<float>(y);
    }
    cmsToneCurve* curve = cmsBuildTabulatedToneCurveFloat(nullptr, 2048, table.data());
    if (!curve)
        return XColorSpace();
    cmsCIExyY white{chroma[6], chroma[7], 1.0};
    cmsCIExyYTRIPLE primaries{
        {chroma[0], chroma[1], 1.0}, {chroma[2], chroma[3], 1.0}, {chroma[4], chroma[5], 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (!profile)
        return XColorSpace();
    if (cmsMLU* mlu = cmsMLUalloc(nullptr, 1)) {
        cmsMLUsetASCII(mlu, "en", "US", description.c_str());
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
        cmsMLUfree(mlu);
    }
    return XColorSpace::make(profile);
}

int32_t readColorProfile(heif_image_handle* handle, XColorSpace& space, int32_t& hdr) {
    space = XColorSpace();
    hdr = 0;
    if (!handle)
        return kBadArgument;
    heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_nclx) {
        HeifNCLXProfile nclx;
        heif_error err = heif_image_handle_get_nclx_color_profile(handle, nclx.out());
        if (err.code != heif_error_Ok || !nclx.get())
            return kSuccess;
        const heif_color_profile_nclx* n = nclx.get();
        const float chroma[8] = {n->color_primary_red_x,   n->color_primary_red_y,  n->color_primary_green_x,
                                 n->color_primary_green_y, n->color_primary_blue_x, n->color_primary_blue_y,
                                 n->color_primary_white_x, n->color_primary_white_y};
        return nclxColorSpace(n->color_primaries, n->transfer_characteristics, n->full_range_flag != 0,
                              chroma, space, hdr);
    }
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        if (size == 0)
            return kUnsupported;
        std::vector<uint8_t> bytes(size);
        if (heif_image_handle_get_raw_color_profile(handle, bytes.data()).code != heif_error_Ok)
            return kDecodeFailed;
        space = XColorSpace::fromICCData(bytes.data(), bytes.size());
    }
    return kSuccess;
}

int32_t readFileInfo(IMAGE_FILE_DATA& record, const XString& path, heif_image_handle* primary) {
    record.reset();
    if (path.length() == 0 || !primary)
        return kBadArgument;
    XColorSpace space;
    int32_t hdr = 0;
    if (int32_t c = readColorProfile(primary, space, hdr))
        return c;
    const int width = heif_image_handle_get_width(primary), height = heif_image_handle_get_height(primary);
    const int luma = heif_image_handle_get_luma_bits_per_pixel(primary);
    const int32_t read = ReadImageFileInfo(record, path);
    if (read == kSuccess) {
        if (!space.isEmpty())
            record.colorSpace = space;
        record.isHdr = hdr;
        return kSuccess;
    }
    // The file's Exif or XMP item could not be read here: the tags come through a one-pixel TIFF into which
    // exiftool copies them.
    logMessage(XLogLevel::warning, "", "HEIF %s: %s; its tags go through exiftool", path.utf8(),
               ResultCodeText(read));
    XString tiff;
    if (!makeUniqueFileName(tiff, GetTempFolder(), u".tif"))
        return kInternalFailure;
    struct Remove {
        XString& p;
        ~Remove() { removeFileAndClear(p); }
    } remove{tiff};
    XImage pixel;
    const bool deep = luma > 8;
    if (!allocateImage(pixel, 1, 1, 3, deep ? 2 : 1))
        return kOutOfMemory;
    std::memset(pixel.pixels(), 0, deep ? 6 : 3);
    SAVE_OPTIONS options;
    options.containerFormat = GUID_ContainerFormatTiff;
    options.use16Bit = deep;
    options.quality = 98;
    options.tiffCompression = 1;
    options.resolution = 96;
    options.resolutionUnit = 7;
    options.embedThumbnail = false;
    options.colorSpace = space.isEmpty() ? XColorSpace::builtIn(0) : space;
    if (SaveImageFile(pixel, METADATA{}, options, tiff, XString()) != kSuccess)
        return kInternalFailure;
    if (!ExifToolCopyTags(path.view(), tiff.view(), kUprightTiffTagCopy))
        return kFrameInfoFailed;
    if (int32_t c = ReadImageFileInfo(record, tiff))
        return c;
    uint64_t fileTime = 0;
    if (!getFileWriteTime(fileTime, path))
        return kNotAccessible;
    record.fileTime = fileTime;
    record.filePath = path;
    record.containerFormat = GUID_ContainerFormatHeif;
    record.width = width;
    record.height = height;
    record.isHdr = hdr;
    return kSuccess;
}

} // namespace

bool isHeifFile(const XString& path) {
    if (path.length() == 0)
        return false;
    FILE* f = std::fopen(path.utf8(), "rb");
    if (!f)
        return false;
    uint8_t head[12];
    bool ok = std::fread(head, 1, 12, f) == 12;
    std::fclose(f);
    if (!ok)
        return false;
    heif_filetype_result r = heif_check_filetype(head, 12);
    return r == heif_filetype_yes_supported || r == heif_filetype_maybe;
}

int32_t LoadHeifImage(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t) {
    record.reset();
    clearImage(image);
    if (path.length() == 0)
        return kBadArgument;
    FileBytes bytes;
    HeifContext context;
    HeifImageHandle primary;
    if (int32_t c = openPrimary(context, path, bytes, GetMaxPixels(), primary))
        return c;
    if (int32_t c = decodePrimary(primary.get(), bytes.data(), bytes.size(), image))
        return c;
    return readFileInfo(record, path, primary.get());
}

int32_t LoadHeifImageScaled(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t,
                            const int64_t maxSize[2]) {
    record.reset();
    clearImage(image);
    if (path.length() == 0)
        return kBadArgument;
    FileBytes bytes;
    HeifContext context;
    HeifImageHandle primary;
    // The primary image is decoded when there is no thumbnail: it is within the limits too.
    if (int32_t c = openPrimary(context, path, bytes, GetMaxPixels(), primary))
        return c;
    XImage decoded;
    HeifImageHandle thumb;
    int count = heif_image_handle_get_number_of_thumbnails(primary.get());
    if (count > 0) {
        std::vector<heif_item_id> ids(static_cast<size_t>(count));
        int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), ids.data(), count);
        for (int i = 0; i < listed; ++i)
            if (checkHeifItem(bytes.data(), bytes.size(), ids[i], GetMaxPixels()) == kSuccess &&
                heif_image_handle_get_thumbnail(primary.get(), ids[i], thumb.out()).code == heif_error_Ok &&
                thumb.get())
                break;
    }
    if (int32_t c = thumb.get() ? decodeHandle(thumb.get(), decoded)
                                : decodePrimary(primary.get(), bytes.data(), bytes.size(), decoded))
        return c;
    const int64_t maxW = maxSize ? maxSize[0] : decoded.width(),
                  maxH = maxSize ? maxSize[1] : decoded.height();
    int64_t w, h;
    detail::fitSize(decoded.width(), decoded.height(), std::max<int64_t>(maxW, 1), std::max<int64_t>(maxH, 1),
                    w, h);
    if (w != decoded.width() || h != decoded.height()) {
        XImage scaled(__XSizeI{w, h}, decoded.pixelFormat());
        if (scaled.isEmpty())
            return kOutOfMemory;
        if (!decoded.scaleTo(scaled, scalingMethodForQuality(5)))
            return kDecodeFailed;
        decoded = std::move(scaled);
    }
    if (decoded.pixelFormat() != XPixelFormats::BGR8) {
        XImage narrow(decoded.size(), XPixelFormats::BGR8);
        if (narrow.isEmpty())
            return kOutOfMemory;
        if (!decoded.convertTo(narrow))
            return kDecodeFailed;
        decoded = std::move(narrow);
    }
    if (int32_t c = readFileInfo(record, path, primary.get()))
        return c;
    record.width = static_cast<int32_t>(decoded.width());
    record.height = static_cast<int32_t>(decoded.height());
    image = std::move(decoded);
    return kSuccess;
}

int32_t ReadHeifInfo(IMAGE_FILE_DATA& record, const XString& path) {
    record.reset();
    if (path.length() == 0)
        return kBadArgument;
    FileBytes bytes;
    HeifContext context;
    HeifImageHandle primary;
    // The size is the caller's to judge against the pixel limit; the file must still be what it states.
    if (int32_t c = openPrimary(context, path, bytes, UINT64_MAX, primary))
        return c;
    return readFileInfo(record, path, primary.get());
}

int32_t decodeHeifBytes(const uint8_t* data, size_t size, XImage& image) {
    clearImage(image);
    HeifContext context;
    if (!context.ctx || !data)
        return kDecodeFailed;
    if (int32_t c = checkHeifItem(data, size, 0, GetMaxPixels()))
        return c;
    if (int32_t c =
            heifErrorCode(heif_context_read_from_memory_without_copy(context.ctx, data, size, nullptr)))
        return c;
    HeifImageHandle primary;
    if (heif_context_get_primary_image_handle(context.ctx, primary.out()).code != heif_error_Ok)
        return kDecodeFailed;
    return decodePrimary(primary.get(), data, size, image);
}

const char* nclxPrimariesDescription(int primaries) {
    switch (primaries) {
    case 1:
        return "ITU-R BT.709-5";
    case 4:
        return "ITU-R BT.470-6 System-M";
    case 5:
        return "ITU-R BT.470-6 System-B-G";
    case 6:
        return "ITU-R BT.601-6";
    case 7:
        return "SMPTE 240M";
    case 8:
        return "Generic Film";
    case 9:
        return "ITU-R BT.2020-2/2100-0";
    case 10:
        return "SMPTE ST 428-1";
    case 11:
        return "SMPTE RP 431-2";
    case 12:
        return "SMPTE EG 432-1";
    case 22:
        return "EBU Tech.3213-E";
    default:
        return nullptr;
    }
}

bool nclxTransferValue(int transfer, double x, double& linear) {
    switch (transfer) {
    case 4:
        linear = std::pow(x, 2.2);
        return true;
    case 5:
        linear = std::pow(x, 2.8);
        return true;
    case 8:
        linear = x;
        return true;
    case 7:
        linear = x >= 0.0912590035263277 ? std::pow((x + 0.1115) / 1.1115, 1.0 / 0.45) : x / 4.0;
        return true;
    case 9:
        linear = std::pow(10.0, (x - 1.0) * 2.0);
        return true;
    case 10:
        linear = std::pow(10.0, (x - 1.0) * 2.5);
        return true;
    case 13:
        linear = x >= 0.0404499074826902 ? std::pow((x + 0.055) / 1.055, 2.4) : x / 12.92;
        return true;
    case 17:
        linear = std::min(1.0, std::pow(x, 2.6) * 52.37 / 48.0);
        return true;
    case 16: {
        const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
        double p = std::pow(x, 1.0 / m2);
        double nits = 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
        linear = hdrToneMap(nits);
        return true;
    }
    case 18: {
        double e = x < 0.5 ? x * x / 3.0 : (std::exp((x - 0.55991073) / 0.17883277) + 0.28466892) / 12.0;
        linear = hdrToneMap(1000.0 * std::pow(e, 1.2));
        return true;
    }
    case 1:
    case 6:
    case 12:
    case 14:
    case 15:
        linear = x >= 0.0812428582986352 ? std::pow((x + 0.09929682680944) / 1.09929682680944, 1.0 / 0.45)
                                         : x / 4.5;
        return true;
    default:
        return false;
    }
}

int32_t nclxColorSpace(int primaries, int transfer, bool fullRange, const float chromaticities[8],
                       XColorSpace& space, int32_t& hdr) {
    space = XColorSpace();
    hdr = 0;
    if (!fullRange)
        return kUnsupported;
    const char* name = nclxPrimariesDescription(primaries);
    double probe = 0;
    if (!name || !nclxTransferValue(transfer, 0.5, probe))
        return kUnsupported;
    std::string description = name;
    if (transfer == 8)
        description += " Linear";
    if (transfer == 16)
        description += " PQ";
    if (transfer == 18)
        description += " HLG";
    if (transfer == 16 || transfer == 18)
        hdr = 1;
    const double white[2] = {chromaticities[6], chromaticities[7]},
                 red[2] = {chromaticities[0], chromaticities[1]},
                 green[2] = {chromaticities[2], chromaticities[3]},
                 blue[2] = {chromaticities[4], chromaticities[5]};
    if (transfer == 4 || transfer == 5 || transfer == 8) {
        double gamma = transfer == 4 ? 2.2 : (transfer == 5 ? 2.8 : 1.0);
        space = XColorSpace::createRGB(white, red, green, blue, gamma, description.c_str(), nullptr);
    } else {
        space = tabulatedSpace(chromaticities, transfer, description);
    }
    if (space.isEmpty())
        logMessage(XLogLevel::warning, "", "HEIF colour profile could not be built");
    return kSuccess;
}

namespace Codec {
namespace {
bool sniffHeif(const uint8_t* data, size_t size) {
    if (size < 12)
        return false;
    const heif_filetype_result r = heif_check_filetype(data, 12);
    return r == heif_filetype_yes_supported || r == heif_filetype_maybe;
}

/// The bytes of one metadata item of the handle; false when libheif cannot hand them over.
bool metadataItem(heif_image_handle* handle, heif_item_id id, std::vector<uint8_t>& bytes) {
    bytes.resize(heif_image_handle_get_metadata_size(handle, id));
    return !bytes.empty() && heif_image_handle_get_metadata(handle, id, bytes.data()).code == heif_error_Ok;
}

/// Where the TIFF structure of an Exif item starts: after the four-byte offset field, at the offset it
/// gives; writers that put the "Exif" marker there, or that leave the offset field out, are taken as well.
/// The item's size when none is found.
size_t exifTiffStart(const std::vector<uint8_t>& item) {
    auto tiffAt = [&](size_t at) {
        return at <= item.size() && item.size() - at >= 8 &&
               (std::memcmp(item.data() + at, "II*\0", 4) == 0 ||
                std::memcmp(item.data() + at, "MM\0*", 4) == 0);
    };
    auto markerAt = [&](size_t at) {
        return at <= item.size() && item.size() - at >= 6 &&
               std::memcmp(item.data() + at, "Exif\0\0", 6) == 0;
    };
    std::vector<size_t> starts = {0};
    if (item.size() >= 4) {
        const uint64_t offset =
            uint64_t(item[0]) << 24 | uint64_t(item[1]) << 16 | uint64_t(item[2]) << 8 | item[3];
        starts.insert(starts.begin(), size_t(std::min<uint64_t>(4 + offset, item.size())));
    }
    for (size_t at : starts) {
        if (tiffAt(at))
            return at;
        if (markerAt(at) && tiffAt(at + 6))
            return at + 6;
    }
    return item.size();
}

/// The primary image's Exif item (its first directory, EXIF and GPS directories) and XMP packet into the
/// facts. The orientation and the EXIF colour space stay unread: libheif turns the pixels by the file's own
/// transforms, and the colour profile (else sRGB) says what they are. False when the file holds an Exif or
/// XMP item that cannot be read.
bool readHeifMetadata(heif_image_handle* primary, FrameInfo& info) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(primary, nullptr);
    if (count <= 0)
        return true;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    ids.resize(static_cast<size_t>(
        std::max(0, heif_image_handle_get_list_of_metadata_block_IDs(primary, nullptr, ids.data(), count))));
    bool exifRead = false, xmpRead = false;
    std::vector<uint8_t> item;
    for (heif_item_id id : ids) {
        const char* type = heif_image_handle_get_metadata_type(primary, id);
        const char* content = heif_image_handle_get_metadata_content_type(primary, id);
        if (!exifRead && type && std::strcmp(type, "Exif") == 0) {
            TiffStructure t;
            size_t start = 0;
            if (!metadataItem(primary, id, item) || (start = exifTiffStart(item)) == item.size() ||
                !parseTiffStructure(item.data() + start, item.size() - start, t))
                return false;
            readExifFacts(t, info);
            info.ifd0 = std::move(t.ifd0);
            info.exif = std::move(t.exif);
            info.gps = std::move(t.gps);
            exifRead = true;
        } else if (!xmpRead && type && std::strcmp(type, "mime") == 0 && content &&
                   std::strcmp(content, "application/rdf+xml") == 0) {
            if (!metadataItem(primary, id, item))
                return false;
            info.xmp.assign(item.begin(), item.end());
            xmpRead = true;
        }
    }
    info.orientation = 1;
    info.exifColorSpace = 0;
    return true;
}

int32_t probeHeif(const uint8_t* data, size_t size, FrameInfo& info) {
    HeifContext context;
    HeifImageHandle primary;
    if (!context.ctx)
        return kDecodeFailed;
    if (int32_t c = checkHeifItem(data, size, 0, UINT64_MAX))
        return c;
    if (int32_t c =
            heifErrorCode(heif_context_read_from_memory_without_copy(context.ctx, data, size, nullptr)))
        return c;
    if (heif_context_get_primary_image_handle(context.ctx, primary.out()).code != heif_error_Ok ||
        !primary.get())
        return kDecodeFailed;
    const int width = heif_image_handle_get_width(primary.get()),
              height = heif_image_handle_get_height(primary.get());
    const int luma = heif_image_handle_get_luma_bits_per_pixel(primary.get());
    if (width <= 0 || height <= 0 || luma <= 0)
        return kDecodeFailed;
    info.width = static_cast<uint32_t>(width);
    info.height = static_cast<uint32_t>(height);
    info.layout = luma > 8 ? PixelLayout::bgr48 : PixelLayout::bgr24;
    info.frameCount =
        static_cast<uint32_t>(std::max(1, heif_context_get_number_of_top_level_images(context.ctx)));
    // An item whose tags cannot be read here leaves them to exiftool (the information reader's other road).
    return readHeifMetadata(primary.get(), info) ? kSuccess : kFrameInfoFailed;
}

int32_t decodeHeif(const uint8_t* data, size_t size, bool preferBGR, unsigned, XImage& image) {
    if (int32_t c = decodeHeifBytes(data, size, image))
        return c;
    if (!preferBGR) {
        // The decoder writes B,G,R; the caller asked for R,G,B.
        const bool wide = image.bytesPerChannel() == 2;
        for (int64_t y = 0; y < image.height(); ++y) {
            uint8_t* row = image.pixelAddress(0, y);
            for (int64_t x = 0; x < image.width(); ++x) {
                if (wide) {
                    auto* p = reinterpret_cast<uint16_t*>(row) + 3 * x;
                    std::swap(p[0], p[2]);
                } else {
                    std::swap(row[3 * x], row[3 * x + 2]);
                }
            }
        }
    }
    return kSuccess;
}
} // namespace

std::unique_ptr<Decoder> makeHeifDecoder() {
    return std::make_unique<WholeImageDecoder>(GUID_ContainerFormatHeif, sniffHeif, probeHeif, decodeHeif);
}
} // namespace Codec

} // namespace ImageFile
