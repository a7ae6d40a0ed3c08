/*
 * Reads still WebP pictures through libwebp, either from a path with a filled record or from bytes
 * in memory behind the `Decoder` interface. Both routes end in `decodeWebpBytes`, which checks the
 * headers, allocates the image and lets libwebp write straight into it. Headers pass
 * `readFeatures` first and `checkFeatures` second, since the second relies on the fields the first
 * fills. No state is kept between calls, so each entry point parses the headers afresh. Results
 * are codes, with `kSuccess` as zero, hence the `if (int32_t c = ...) return c` pattern.
 */
#include "imagefile/WebpReader.h"

#include "imagefile/IFConfigs.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/log/XLog.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/ImageFileBands.h"
#include "imagefile/codec/codec_pvt.h"

namespace ImageFile {

namespace {

// Equals 2^14 - 1. At this limit a row of three-byte pixels is 49149 bytes and the whole picture
// 805208067, which still fits a 32-bit int.
constexpr int kMaxWebpSide = 16383;

/// The file's size; false when the query fails (a file that opened can still fail it, e.g. when it
/// vanishes or is not a regular file): the callers turn that into a result, never an exception.
bool fileSize(const XString& path, uint64_t& size) {
    std::error_code ec;
    uintmax_t n = std::filesystem::file_size(std::filesystem::path(path.utf8()), ec);
    // `size` is written only on success, so a caller's initial value survives a failed query.
    if (ec)
        return false;
    size = static_cast<uint64_t>(n);
    return true;
}

/// The features of a picture that begins with a WebP file's signature: 0, or the result of headers
/// libwebp does not take. Whatever follows the signature is meant to be WebP, so headers that are cut
/// short or contradict each other (a frame of another size than the canvas, a chunk larger than the
/// file's RIFF size) are damage, not another kind of file.
int32_t readFeatures(const uint8_t* data, size_t size, WebPBitstreamFeatures& features) {
    const VP8StatusCode status = WebPGetFeatures(data, size, &features);
    switch (status) {
    case VP8_STATUS_OK:
        return kSuccess;
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        logMessage(XLogLevel::error, "", "WebP header: a feature libwebp does not read (not supported)");
        return kUnsupported;
    case VP8_STATUS_OUT_OF_MEMORY:
        return kOutOfMemory;
    // Takes in every other status, truncated data and invalid parameters included, so an empty
    // buffer also ends as `kDecodeFailed`.
    default:
        logMessage(XLogLevel::error, "", "WebP header: %s",
                   status == VP8_STATUS_NOT_ENOUGH_DATA ? "cut short" : "sizes or chunks that do not agree");
        return kDecodeFailed;
    }
}

/// Whether a still picture of the features may be decoded from a file of `fileBytes`: 0, 4 for an
/// animation or a side outside 1..16383, 9 for a size out of proportion to the file (the rule of every
/// reader: the decoded bytes beyond the free allocation at most kMaxExpansion times the file's).
int32_t checkFeatures(const WebPBitstreamFeatures& features, uint64_t fileBytes) {
    const int width = features.width, height = features.height;
    if (features.has_animation) {
        logMessage(XLogLevel::error, "", "WebP: an animation (not supported: only still pictures are read)");
        return kUnsupported;
    }
    // Has to come before the casts below: a negative side turned into `uint64_t` would become a
    // huge number.
    if (width < 1 || height < 1 || width > kMaxWebpSide || height > kMaxWebpSide)
        return kUnsupported;
    // 24 is the bits per pixel of the decoded picture: 1000 x 1000 pixels count as 3000000 bytes
    // to be weighed against `fileBytes`.
    if (int32_t c = Codec::checkFrameSize(uint64_t(width), uint64_t(height), 24, fileBytes)) {
        logMessage(XLogLevel::error, "",
                   "WebP of %d x %d pixels in %llu bytes, out of proportion to the file", width, height,
                   static_cast<unsigned long long>(fileBytes));
        return c;
    }
    return kSuccess;
}

} // namespace

// Decides from the file size and the first few bytes, without calling libwebp. A file that cannot
// be opened or measured is simply not WebP. Each test is chained on `ok`, so a failed one skips
// the later reads but still reaches the single `fclose`.
bool isWebpFile(const XString& path) {
    if (path.length() == 0)
        return false;
    FILE* f = std::fopen(path.utf8(), "rb");
    if (!f)
        return false;
    uint64_t size = 0;
    bool ok = fileSize(path, size) && size > 11;
    uint8_t head[8];
    ok = ok && std::fread(head, 1, 8, f) == 8 && std::memcmp(head, "RIFF", 4) == 0;
    if (ok) {
        // The RIFF length is little-endian: bytes 24 01 00 00 (hex) give 292, so the file must
        // hold at least 300 bytes. The sum is done in 64 bits because a length of 4294967294 plus
        // 8 would wrap in 32.
        uint64_t s =
            uint64_t(head[4]) | uint64_t(head[5]) << 8 | uint64_t(head[6]) << 16 | uint64_t(head[7]) << 24;
        uint8_t tag[4];
        if (s % 2 == 0) {
            ok = size >= s + 8 && std::fread(tag, 1, 4, f) == 4;
        } else {
            ok = size >= s + 9 && std::fseek(f, 1, SEEK_CUR) == 0 && std::fread(tag, 1, 4, f) == 4;
        }
        ok = ok && std::memcmp(tag, "WEBP", 4) == 0;
    }
    std::fclose(f);
    return ok;
}

// Decodes a complete file held in memory. `channelOrder` 1 gives B,G,R and any other value R,G,B;
// a null `maxSize` keeps the full size, otherwise it points to a width and a height. `profile` may
// be null when the caller does not want the ICC data.
int32_t decodeWebpBytes(const uint8_t* data, size_t size, XImage& image, int32_t channelOrder,
                        const int64_t* maxSize, XColorSpace* profile) {
    clearImage(image);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return kInternalFailure;
    if (int32_t c = readFeatures(data, size, config.input))
        return c;
    const int width = config.input.width, height = config.input.height;
    if (int32_t c = checkFeatures(config.input, size))
        return c;
    // The limit applies to the stored size, so a large picture is refused even when `maxSize`
    // would shrink it.
    if (uint64_t(width) * uint64_t(height) > GetMaxPixels())
        return kOutOfMemory;
    config.options.use_threads = 1;
    // Both modes have three bytes per pixel, matching the three channels allocated below; alpha is
    // not delivered.
    config.output.colorspace = channelOrder == 1 ? MODE_BGR : MODE_RGB;
    int64_t outW = width, outH = height;
    if (maxSize) {
        detail::fitSize(width, height, maxSize[0], maxSize[1], outW, outH);
        if (outW != width || outH != height) {
            // Scaling happens inside libwebp during decoding, so no full-size buffer is needed
            // here. The image must be allocated with `outW` and `outH`, not the stored size.
            config.options.use_scaling = 1;
            config.options.scaled_width = static_cast<int>(outW);
            config.options.scaled_height = static_cast<int>(outH);
        }
    }
    if (!allocateImage(image, static_cast<int32_t>(outW), static_cast<int32_t>(outH), 3, 1))
        return kOutOfMemory;
    // Makes libwebp write into the image's own memory. The image keeps ownership:
    // `WebPFreeDecBuffer` leaves external memory alone, so calling it is right after success and
    // failure alike.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels();
    config.output.u.RGBA.stride = static_cast<int>(std::llabs(image.stride()));
    // Counts whole rows, padding included: a stride of 300 and 50 rows give 15000 bytes. libwebp
    // refuses to decode if this is too small for the stride and height.
    config.output.u.RGBA.size = static_cast<size_t>(std::llabs(image.stride())) * static_cast<size_t>(outH);
    VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return kDecodeFailed;
    if (profile) {
        *profile = XColorSpace();
        WebPData whole{data, size};
        // The demuxer refers to `data` without copying it. If it cannot be created, or there is no
        // ICCP chunk, the decode still succeeds and `profile` stays empty.
        if (WebPDemuxer* demux = WebPDemux(&whole)) {
            WebPChunkIterator chunk;
            if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) &&
                WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
                *profile = XColorSpace::fromICCData(chunk.chunk.bytes, chunk.chunk.size);
                // Released only after a successful `WebPDemuxGetChunk`, and before the demuxer the
                // chunk belongs to is deleted.
                WebPDemuxReleaseChunkIterator(&chunk);
            }
            WebPDemuxDelete(demux);
        }
    }
    return kSuccess;
}

int32_t LoadWebpImage(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder,
                      const int64_t* maxSize) {
    record.reset();
    clearImage(image);
    if (path.length() == 0)
        return kBadArgument;
    FILE* f = std::fopen(path.utf8(), "rb");
    if (!f)
        return kNotAccessible;
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    // Accepts up to 4294967296 bytes, and is tested before the buffer is sized from it.
    bool ok = fileSize(path, size) && size <= (uint64_t(1) << 32);
    if (ok) {
        try {
            bytes.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    // An empty file passes this step and is then turned down by `readFeatures` with
    // `kDecodeFailed`, not `kNotAccessible`.
    ok = ok && (size == 0 || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size());
    std::fclose(f);
    if (!ok)
        return kNotAccessible;
    XColorSpace profile;
    if (int32_t c = decodeWebpBytes(bytes.data(), bytes.size(), image, channelOrder, maxSize, &profile))
        return c;
    uint64_t fileTime = 0;
    if (!getFileWriteTime(fileTime, path))
        return kNotAccessible;
    // Filled only after the last step that can fail, so on an error the record stays as `reset`
    // left it.
    record.fileTime = fileTime;
    record.filePath = path;
    record.containerFormat = GUID_ContainerFormatWebp;
    record.pixelFormat = Codec::PixelLayout::bgr24;
    // Taken from the decoded image, so with `maxSize` this is the reduced size, while
    // `ReadWebpInfo` reports the stored one.
    record.width = static_cast<int32_t>(image.width());
    record.height = static_cast<int32_t>(image.height());
    record.colorSpace = profile.isEmpty() ? XColorSpace::builtIn(0) : profile;
    return kSuccess;
}

int32_t ReadWebpInfo(IMAGE_FILE_DATA& record, const XString& path) {
    record.reset();
    FILE* f = std::fopen(path.utf8(), "rb");
    if (!f)
        return kNotAccessible;
    // The header chunks come first; the size is known without the picture.
    std::vector<uint8_t> head(64 * 1024);
    // Shrinks the buffer to what was read, so that a file under 64 KiB is not parsed with trailing
    // zeros.
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    WebPBitstreamFeatures features;
    if (int32_t c = readFeatures(head.data(), head.size(), features))
        return c;
    // The proportion check needs the real file size, not the length of `head`. A 4000 x 3000
    // picture decodes to 36000000 bytes: 18 times a file of 2000000 bytes, but about 549 times the
    // 64 KiB read here.
    uint64_t size = 0;
    if (!fileSize(path, size))
        return kNotAccessible;
    if (int32_t c = checkFeatures(features, size))
        return c;
    if (!getFileWriteTime(record.fileTime, path))
        return kNotAccessible;
    record.filePath = path;
    record.containerFormat = GUID_ContainerFormatWebp;
    record.pixelFormat = Codec::PixelLayout::bgr24;
    record.width = features.width;
    record.height = features.height;
    // No ICCP chunk is looked up here; an embedded profile is picked up by `LoadWebpImage`.
    record.colorSpace = XColorSpace::builtIn(0);
    return kSuccess;
}

namespace Codec {
namespace {
// Unlike `isWebpFile`, ignores the declared RIFF length, so a truncated file is still recognised
// and its damage is reported by `probeWebp`. The size test must stay first, as it guards the reads
// up to byte 11.
bool sniffWebp(const uint8_t* data, size_t size) {
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

// `size` also serves as the file size in the proportion check, so `data` has to be the whole file
// and not just its beginning.
int32_t probeWebp(const uint8_t* data, size_t size, FrameInfo& info) {
    WebPBitstreamFeatures features;
    if (int32_t c = readFeatures(data, size, features))
        return c;
    if (int32_t c = checkFeatures(features, size))
        return c;
    info.width = static_cast<uint32_t>(features.width);
    info.height = static_cast<uint32_t>(features.height);
    info.layout = PixelLayout::bgr24;
    WebPData whole{data, size};
    if (WebPDemuxer* demux = WebPDemux(&whole)) {
        WebPChunkIterator chunk;
        if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) &&
            WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
            // Copies the profile out, because the chunk's bytes are not to be used once the
            // iterator and demuxer are gone.
            info.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        WebPDemuxDelete(demux);
    }
    return kSuccess;
}

// Turns the denominator into a box with sides of at least 1: 1000 x 3 at 8 gives 125 x 1, as 3 / 8
// rounds down to 0. `scaleDenominator` must not be 0, since the division runs even when the box
// goes unused. The profile is not requested, as `probeWebp` delivers it.
int32_t decodeWebp(const uint8_t* data, size_t size, bool preferBGR, unsigned scaleDenominator,
                   XImage& image) {
    WebPBitstreamFeatures features;
    if (int32_t c = readFeatures(data, size, features))
        return c;
    // libwebp reduces while decoding: the denominator becomes a box.
    const int64_t box[2] = {std::max<int64_t>(1, features.width / scaleDenominator),
                            std::max<int64_t>(1, features.height / scaleDenominator)};
    return decodeWebpBytes(data, size, image, preferBGR ? 1 : 0, scaleDenominator > 1 ? box : nullptr,
                           nullptr);
}
} // namespace

std::unique_ptr<Decoder> makeWebpDecoder() {
    return std::make_unique<WholeImageDecoder>(GUID_ContainerFormatWebp, sniffWebp, probeWebp, decodeWebp);
}
} // namespace Codec

} // namespace ImageFile
