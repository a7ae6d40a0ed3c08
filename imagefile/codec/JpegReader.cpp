#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "foundation/log/XLog.h"
#include "image/operators/XImageBands.h"
#include "imagefile/codec/JpegBands.h"
#include "imagefile/codec/TiffStructure.h"
#include "imagefile/codec/codec_pvt.h"
#include "imagefile/codec/jpeg_pvt.h"

namespace ImageFile::Codec {

namespace jpeg_pvt {
namespace {
[[noreturn]] void onError(j_common_ptr info) {
    auto* m = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, m->message);
    longjmp(m->jump, 1);
}
void onMessage(j_common_ptr info, int level) {
    auto* m = reinterpret_cast<ErrorManager*>(info->err);
    if (level >= 0)
        return;
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF) {
        // The bytes ran out. Where data was missing the decoder says so itself (it ran out of bits, or met
        // the end where a restart marker belongs), and that warning is told as this one; the reader decides
        // what else it means.
        m->truncated = true;
        (*info->err->format_message)(info, m->endMessage);
    } else if (isCorruptDataWarning(code) && info->is_decompressor &&
               reinterpret_cast<j_decompress_ptr>(info)->input_scan_number == 0) {
        // Before the first scan: junk between header segments, which the library skips.
        if (!m->aroundMessage[0])
            (*info->err->format_message)(info, m->aroundMessage);
    } else if (!m->corrupt && isCorruptDataWarning(code)) {
        m->corrupt = true;
        if (m->truncated)
            strcpy(m->corruptMessage, m->endMessage);
        else
            (*info->err->format_message)(info, m->corruptMessage);
        if (m->stopAtCorrupt) {
            strcpy(m->message, m->corruptMessage);
            longjmp(m->jump, 1);
        }
    }
    // Cap the warnings a hostile file can make us count and format.
    if (++m->warnings > 1000) {
        strcpy(m->message, "too many warnings");
        longjmp(m->jump, 1);
    }
}

/// Bytes a window of the memory source holds: below the 512 bytes a block that libjpeg-turbo's Huffman
/// decoder wants in the buffer before it takes its path that does not warn.
constexpr size_t kSourceWindow = 256;

struct MemorySource {
    jpeg_source_mgr pub;
    const uint8_t* data;
    size_t size;
    size_t next; ///< where the next window starts
    bool ranOut;
};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
    auto* s = reinterpret_cast<MemorySource*>(info->src);
    if (s->next >= s->size) {
        // As a file source does: the file ends early; an end marker lets the library finish with grey.
        static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
        WARNMS(info, JWRN_JPEG_EOF);
        s->ranOut = true;
        s->pub.next_input_byte = kEnd;
        s->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    const size_t count = std::min(kSourceWindow, s->size - s->next);
    s->pub.next_input_byte = s->data + s->next;
    s->pub.bytes_in_buffer = count;
    s->next += count;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    auto* s = reinterpret_cast<MemorySource*>(info->src);
    if (count <= 0)
        return;
    if (size_t(count) <= s->pub.bytes_in_buffer) {
        s->pub.next_input_byte += count;
        s->pub.bytes_in_buffer -= size_t(count);
        return;
    }
    if (s->ranOut)
        return;
    const size_t at = s->next - s->pub.bytes_in_buffer;
    s->next = size_t(count) > s->size - at ? s->size : at + size_t(count);
    s->pub.bytes_in_buffer = 0;
    if (s->next >= s->size && size_t(count) > s->size - at)
        fillInput(info); // skipped past the end: the warning of a file cut short
}
} // namespace

void setMemorySource(jpeg_decompress_struct* info, const uint8_t* data, size_t size) {
    // In the decoder's own pool, as libjpeg's sources are: the source lives as long as the decoder.
    if (!info->src)
        info->src = static_cast<jpeg_source_mgr*>((*info->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(MemorySource)));
    auto* s = reinterpret_cast<MemorySource*>(info->src);
    s->pub.init_source = initSource;
    s->pub.fill_input_buffer = fillInput;
    s->pub.skip_input_data = skipInput;
    s->pub.resync_to_restart = jpeg_resync_to_restart;
    s->pub.term_source = termSource;
    s->pub.next_input_byte = nullptr;
    s->pub.bytes_in_buffer = 0;
    s->data = data;
    s->size = size;
    s->next = 0;
    s->ranOut = false;
}

size_t sourceOffset(const jpeg_decompress_struct& info) {
    const auto* s = reinterpret_cast<const MemorySource*>(info.src);
    return s->ranOut ? s->size : s->next - s->pub.bytes_in_buffer;
}

namespace {
uint64_t blocksOf(const jpeg_component_info& c) {
    return uint64_t(c.width_in_blocks) * c.height_in_blocks;
}

/// The scans ahead of `at` in the bytes, found as libjpeg finds its markers (a 0xFF followed by neither
/// 0, a fill byte nor a restart marker; a segment with a length skipped whole): how many, and how many
/// blocks of the frame's components they walk.
void scansAhead(const jpeg_decompress_struct& c, const uint8_t* data, size_t size, size_t at, uint64_t& scans,
                uint64_t& blocks) {
    for (const uint8_t* p;
         at + 1 < size && (p = static_cast<const uint8_t*>(memchr(data + at, 0xFF, size - at)));) {
        at = size_t(p - data);
        while (at + 1 < size && data[at + 1] == 0xFF)
            ++at;
        if (at + 1 >= size)
            break;
        const uint8_t marker = data[at + 1];
        if (marker == JPEG_EOI)
            break;
        if (marker == 0 || marker == 0x01 || (marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7) ||
            at + 4 > size) {
            at += 2;
            continue;
        }
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (marker == 0xDA && length >= 3 && at + 2 + length <= size) { // SOS: its components
            ++scans;
            for (size_t i = 0, n = data[at + 4]; i < n && at + 6 + 2 * i <= at + 2 + length; ++i)
                for (int k = 0; k < c.num_components; ++k)
                    if (c.comp_info[k].component_id == data[at + 5 + 2 * i])
                        blocks += blocksOf(c.comp_info[k]);
        }
        at += 2 + std::max<size_t>(length, 2);
    }
}

[[noreturn]] void stopAtLimit(ErrorManager& m) {
    m.overLimit = true;
    longjmp(m.jump, 1);
}

/// Counts each scan as the library starts it, and at a stream's first the scans ahead in its bytes.
void onProgress(j_common_ptr common) {
    auto* m = reinterpret_cast<ErrorManager*>(common->err);
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (!common->is_decompressor || info->input_scan_number == m->scan || info->comps_in_scan <= 0)
        return;
    uint64_t scanBlocks = 0;
    for (int i = 0; i < info->comps_in_scan; ++i)
        scanBlocks += blocksOf(*info->cur_comp_info[i]);
    if (m->scan == 0) {
        uint64_t frameBlocks = 0;
        for (int i = 0; i < info->num_components; ++i)
            frameBlocks += blocksOf(info->comp_info[i]);
        if (m->maxScanBlocks == 0)
            m->maxScanBlocks = kMaxScanPasses * std::max<uint64_t>(1, frameBlocks);
        // Before a byte of scan data is decoded (and a block of the coefficient buffer touched).
        uint64_t scans = 1, blocks = scanBlocks;
        if (info->src && info->src->fill_input_buffer == fillInput) {
            const auto* s = reinterpret_cast<const MemorySource*>(info->src);
            scansAhead(*info, s->data, s->size, sourceOffset(*info), scans, blocks);
        }
        if (scans > uint64_t(kMaxScans)) {
            snprintf(m->message, sizeof m->message, "%llu scans, beyond the %d a photo is read with",
                     static_cast<unsigned long long>(scans), kMaxScans);
            stopAtLimit(*m);
        }
        if (m->scanBlocks + blocks > m->maxScanBlocks) {
            snprintf(
                m->message, sizeof m->message,
                "%llu scans that walk the picture's blocks %.0f times, beyond the %llu a photo is read with",
                static_cast<unsigned long long>(scans),
                double(m->scanBlocks + blocks) * double(kMaxScanPasses) / double(m->maxScanBlocks),
                static_cast<unsigned long long>(kMaxScanPasses));
            stopAtLimit(*m);
        }
    }
    m->scan = info->input_scan_number;
    m->scanBlocks += scanBlocks;
    // The scans as libjpeg meets them, should the bytes ahead have said less.
    if (m->scan > kMaxScans || m->scanBlocks > m->maxScanBlocks) {
        snprintf(m->message, sizeof m->message,
                 "scan %d walks the picture's blocks beyond the limits (%d scans, %llu passes)", m->scan,
                 kMaxScans, static_cast<unsigned long long>(kMaxScanPasses));
        stopAtLimit(*m);
    }
}
} // namespace

void createDecompress(jpeg_decompress_struct* info, ErrorManager& manager) {
    jpeg_create_decompress(info);
    // libjpeg may allocate large coefficient buffers for progressive files; keep it in proportion.
    info->mem->max_memory_to_use = 512L << 20;
    manager.progress.progress_monitor = onProgress;
    manager.scan = 0;
    info->progress = &manager.progress;
}

bool coefficientsComplete(const jpeg_decompress_struct& c) {
    if (!c.coef_bits)
        return false;
    for (int i = 0; i < c.num_components; ++i)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (c.coef_bits[i][k] != 0)
                return false;
    return true;
}

void skipSegment(j_decompress_ptr info, size_t& offset, size_t& length) {
    auto* s = reinterpret_cast<MemorySource*>(info->src);
    size_t total = 0;
    for (int i = 0; i < 2; ++i) {
        if (s->pub.bytes_in_buffer == 0)
            fillInput(info);
        total = total << 8 | *s->pub.next_input_byte++;
        --s->pub.bytes_in_buffer;
    }
    offset = sourceOffset(*info);
    length = total < 2 ? 0 : std::min(total - 2, s->size - offset);
    if (total > 2)
        skipInput(info, long(total - 2));
}

bool wholeWithoutEnd(const jpeg_decompress_struct& c) {
    return !c.arith_code &&
           (c.progressive_mode ? coefficientsComplete(c) : c.comps_in_scan == c.num_components);
}

bool isCorruptDataWarning(int code) {
    switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

bool isCorruptDataText(const char* text) {
    // The texts of the warnings above.
    static const char* const kStarts[] = {"Corrupt JPEG data", "Premature end of JPEG file",
                                          "Inconsistent progression sequence", "Invalid SOS parameters"};
    for (const char* start : kStarts)
        if (text && strncmp(text, start, strlen(start)) == 0)
            return true;
    return false;
}

const char* unsupportedKind(int code, int parameter) {
    if (code == JERR_BAD_PRECISION)
        return "samples of other than 8 bits";
    // Markers the library does not know that only these kinds have: DHP and EXP before the frames of a
    // hierarchical stream, SOF55 and LSE of JPEG-LS.
    if (code == JERR_UNKNOWN_MARKER && (parameter == 0xDE || parameter == 0xDF))
        return "hierarchical";
    if (code == JERR_UNKNOWN_MARKER && (parameter == 0xF7 || parameter == 0xF8))
        return "JPEG-LS";
    if (code != JERR_SOF_UNSUPPORTED)
        return nullptr;
    switch (parameter) {
    case 0xC3:
        return "lossless";
    case 0xCB:
        return "lossless, arithmetic-coded";
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xCD:
    case 0xCE:
    case 0xCF:
        return "hierarchical";
    default:
        return "a process of its own";
    }
}

const char* unsupportedKindOfText(const char* text) {
    if (!text)
        return nullptr;
    // Read back with the library's own formats (a number in decimal or in hexadecimal).
    jpeg_error_mgr library{};
    jpeg_std_error(&library);
    int precision = 0;
    if (sscanf(text, library.jpeg_message_table[JERR_BAD_PRECISION], &precision) == 1)
        return unsupportedKind(JERR_BAD_PRECISION, precision);
    for (const int code : {JERR_SOF_UNSUPPORTED, JERR_UNKNOWN_MARKER}) {
        unsigned marker = 0;
        if (sscanf(text, library.jpeg_message_table[code], &marker) == 1)
            return unsupportedKind(code, static_cast<int>(marker));
    }
    return nullptr;
}

bool isEndOfDataText(const char* text) {
    static const char kStart[] = "Premature end of JPEG file";
    return text && strncmp(text, kStart, sizeof kStart - 1) == 0;
}

void installErrorManager(jpeg_common_struct* info, ErrorManager& manager) {
    info->err = jpeg_std_error(&manager.pub);
    manager.pub.error_exit = onError;
    manager.pub.emit_message = onMessage;
}

std::vector<XSplitRange> splitMcuRows(uint64_t width, uint64_t mcuHeight, uint64_t mcuRows,
                                      uint64_t minimumRows) {
    constexpr uint64_t kStripPixels = uint64_t(1) << 18;
    const uint64_t rowPixels = std::max<uint64_t>(1, width * mcuHeight);
    return splitRange(mcuRows, std::max((kStripPixels + rowPixels - 1) / rowPixels, minimumRows), 1);
}

size_t renumberRestarts(uint8_t* data, size_t size, unsigned first) {
    size_t count = 0;
    for (uint8_t *p = data, *end = data + size;
         (p = static_cast<uint8_t*>(memchr(p, 0xFF, size_t(end - p))));) {
        if (++p == end)
            break;
        if (*p >= JPEG_RST0 && *p <= JPEG_RST0 + 7)
            *p = static_cast<uint8_t>(JPEG_RST0 + ((first + count++) & 7));
    }
    return count;
}

void cmykToRow(const uint8_t* src, uint8_t* dst, uint32_t width, bool inverted, bool bgr) {
    for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3) {
        unsigned c = src[0], m = src[1], y = src[2], k = src[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        uint8_t r = static_cast<uint8_t>((c * k + 127) / 255), g = static_cast<uint8_t>((m * k + 127) / 255),
                b = static_cast<uint8_t>((y * k + 127) / 255);
        dst[0] = bgr ? b : r;
        dst[1] = g;
        dst[2] = bgr ? r : b;
    }
}

double skipShare(uint64_t scanBytes, uint64_t blocks) {
    // Nanoseconds: the entropy decoding takes about 9 a byte of scan data and 11 a block; the inverse
    // transform, upsampling and colour conversion about 47 a block more.
    const double entropy = 9.0 * double(scanBytes) + 11.0 * double(blocks);
    const double whole = entropy + 47.0 * double(blocks);
    return whole > 0 ? entropy / whole : 0.0;
}

std::vector<uint64_t> bandStarts(uint64_t height, uint64_t rowAlignment, double skipShare, unsigned bands) {
    const uint64_t align = std::max<uint64_t>(1, rowAlignment);
    const uint64_t units = (height + align - 1) / align;
    const double r = std::clamp(skipShare, 0.0, 0.95);
    const unsigned n = static_cast<unsigned>(std::clamp<uint64_t>(bands, 1, std::max<uint64_t>(1, units)));
    // Band i starts at s_i and decodes rows at cost 1 each after skipping s_i rows at cost r each; all
    // end at the same time T when s_{i+1} = s_i (1 - r) + T, and the last ends at the image's end.
    const double t = r < 1e-6 ? double(units) / n : double(units) * r / (1.0 - std::pow(1.0 - r, n));
    std::vector<uint64_t> starts{0};
    double s = 0;
    for (unsigned i = 1; i < n; ++i) {
        s = s * (1.0 - r) + t;
        const auto unit = static_cast<uint64_t>(std::llround(s));
        if (unit > starts.back() / align && unit < units)
            starts.push_back(unit * align);
    }
    return starts;
}
} // namespace jpeg_pvt

namespace {

/// The scan data of a file cut at its restart markers: where each interval's bytes start and end.
struct RestartIntervals {
    std::vector<size_t> starts, ends;
};

/// The intervals of the scan data from `offset` on; false unless its restart markers count 0..7 in turn
/// and an end marker follows the last interval (any other marker: a scan this reader does not cut).
bool findIntervals(const uint8_t* data, size_t size, size_t offset, RestartIntervals& out) {
    out.starts.assign(1, offset);
    out.ends.clear();
    for (const uint8_t *p = data + offset, *end = data + size;
         (p = static_cast<const uint8_t*>(memchr(p, 0xFF, size_t(end - p))));) {
        if (p + 1 == end)
            return false;
        const uint8_t m = p[1];
        if (m == 0xFF) { // a fill byte before a marker
            ++p;
            continue;
        }
        if (m == 0x00) { // a stuffed 0xFF of the data
            p += 2;
            continue;
        }
        if (m == JPEG_EOI) {
            out.ends.push_back(size_t(p - data));
            return true;
        }
        if (m != JPEG_RST0 + (out.ends.size() & 7))
            return false;
        out.ends.push_back(size_t(p - data));
        p += 2;
        out.starts.push_back(size_t(p - data));
    }
    return false;
}

/// The segments of the bytes before the scan data that a piece's decode reads (all but the application
/// blocks other than JFIF's and Adobe's, which decide the colour model, and the comments), and where
/// the frame header's height is in them; false when the segments do not lead to the scan data.
bool pieceHeader(const uint8_t* data, size_t scanStart, std::vector<uint8_t>& header, size_t& heightAt) {
    header.assign(data, data + 2);
    heightAt = 0;
    size_t p = 2;
    while (p + 4 <= scanStart) {
        if (data[p] != 0xFF)
            return false;
        if (data[p + 1] == 0xFF) { // a fill byte
            ++p;
            continue;
        }
        const uint8_t marker = data[p + 1];
        const size_t length = size_t(data[p + 2]) << 8 | data[p + 3];
        if (length < 2 || p + 2 + length > scanStart)
            return false;
        if ((marker == 0xC0 || marker == 0xC1) && length >= 7) // SOF0, SOF1
            heightAt = header.size() + 5;
        const bool application =
            marker >= JPEG_APP0 + 1 && marker <= JPEG_APP0 + 15 && marker != JPEG_APP0 + 14;
        if (!application && marker != JPEG_COM)
            header.insert(header.end(), data + p, data + p + 2 + length);
        p += 2 + length;
        if (marker == 0xDA) // SOS
            return p == scanStart && heightAt != 0;
    }
    return false;
}

/// One piece of a decode in pieces: the MCU rows it delivers and the MCU rows it decodes for them
/// (one more above and below where the chroma upsampling reads across the cut).
struct Piece {
    uint64_t first = 0, end = 0;
    uint64_t decodeFirst = 0, decodeEnd = 0;
};

// Everything a jump out of libjpeg could otherwise skip lives here, outside the jump's frame.
struct PieceState {
    jpeg_decompress_struct cinfo{};
    jpeg_pvt::ErrorManager err;
    bool created = false;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> scratch;
    size_t band = 0; ///< the band a decode in bands is at
    ~PieceState() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

/// Ends a decode: one that read every row reads on to the end marker, so that data left over after the
/// last block (damage libjpeg warns of) is seen; one that stopped early is abandoned.
void finishOrAbort(jpeg_decompress_struct& cinfo) {
    if (cinfo.output_scanline >= cinfo.output_height)
        jpeg_finish_decompress(&cinfo);
    else
        jpeg_abort_decompress(&cinfo);
}

/// Decodes the stream of one piece (the file's header with the piece's height, then its intervals) and
/// keeps its output rows keepFirst..keepEnd-1 as frame rows from `firstRow` on; false on an error, a
/// warning or a colour model other than the file's.
bool decodePiece(PieceState& s, J_COLOR_SPACE model, J_COLOR_SPACE space, Frame& frame, uint64_t firstRow,
                 uint64_t keepFirst, uint64_t keepEnd) {
    jpeg_pvt::installErrorManager(reinterpret_cast<j_common_ptr>(&s.cinfo), s.err);
    if (setjmp(s.err.jump))
        return false;
    jpeg_pvt::createDecompress(&s.cinfo, s.err);
    s.created = true;
    jpeg_pvt::setMemorySource(&s.cinfo, s.stream.data(), s.stream.size());
    if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK || s.cinfo.jpeg_color_space != model)
        return false;
    s.cinfo.out_color_space = space;
    jpeg_start_decompress(&s.cinfo);
    s.scratch.resize(frame.stride);
    while (s.cinfo.output_scanline < keepEnd) {
        const uint64_t y = s.cinfo.output_scanline;
        JSAMPROW row = y >= keepFirst ? frame.row(static_cast<uint32_t>(firstRow + y)) : s.scratch.data();
        if (jpeg_read_scanlines(&s.cinfo, &row, 1) != 1)
            return false;
    }
    finishOrAbort(s.cinfo);
    return s.err.warnings == 0 && !s.err.truncated;
}

/// Reads the header of a file for a decode in pieces; false on an error.
bool readHeader(PieceState& s, const uint8_t* data, size_t size) {
    jpeg_pvt::installErrorManager(reinterpret_cast<j_common_ptr>(&s.cinfo), s.err);
    if (setjmp(s.err.jump))
        return false;
    jpeg_pvt::createDecompress(&s.cinfo, s.err);
    s.created = true;
    jpeg_pvt::setMemorySource(&s.cinfo, data, size);
    return jpeg_read_header(&s.cinfo, TRUE) == JPEG_HEADER_OK;
}

/// One sequential Huffman-coded scan of every component, 8 bits a sample: what a decode in pieces or in
/// bands can cut.
bool isOneSequentialScan(const jpeg_decompress_struct& c) {
    return !c.progressive_mode && !c.arith_code && c.data_precision == 8 &&
           c.comps_in_scan == c.num_components;
}

} // namespace

namespace jpeg_pvt {
int32_t decodeInPieces(const uint8_t* data, size_t size, bool preferBGR, uint32_t pieceMcuRows,
                       Frame& frame) {
    PieceState file;
    if (!readHeader(file, data, size))
        return kUnsupported;
    const jpeg_decompress_struct& c = file.cinfo;
    const int components = c.num_components;
    const bool gray = components == 1;
    if (c.restart_interval == 0 || !isOneSequentialScan(c) ||
        !(gray || (components == 3 && (c.jpeg_color_space == JCS_YCbCr || c.jpeg_color_space == JCS_RGB))))
        return kUnsupported;
    // A scan of one component has MCUs of one block; one of all three, of the largest sampling factors.
    const uint64_t width = c.image_width, height = c.image_height;
    const uint64_t mcuWidth = gray ? DCTSIZE : uint64_t(DCTSIZE) * uint64_t(c.max_h_samp_factor);
    const uint64_t mcuHeight = gray ? DCTSIZE : uint64_t(DCTSIZE) * uint64_t(c.max_v_samp_factor);
    const uint64_t perRow = (width + mcuWidth - 1) / mcuWidth, mcuRows = (height + mcuHeight - 1) / mcuHeight;
    // Chroma of fewer rows than the luma is upsampled from the chroma rows above and below.
    bool context = false;
    for (int i = 0; i < components; ++i)
        context = context || c.comp_info[i].v_samp_factor != c.max_v_samp_factor;
    const uint64_t interval = c.restart_interval;
    const size_t scanStart = sourceOffset(c);
    RestartIntervals intervals;
    if (!findIntervals(data, size, scanStart, intervals) ||
        intervals.ends.size() != (perRow * mcuRows + interval - 1) / interval)
        return kUnsupported;
    std::vector<uint8_t> header;
    size_t heightAt = 0;
    if (!pieceHeader(data, scanStart, header, heightAt))
        return kUnsupported;

    // Pieces start and end at MCU rows where an interval starts.
    auto isCut = [&](uint64_t row) { return row >= mcuRows || row * perRow % interval == 0; };
    std::vector<XSplitRange> ranges;
    // Pieces that read a row more above and below are made of 16 rows at least, so the overlap costs
    // an eighth of the work at most.
    if (pieceMcuRows == 0)
        ranges = splitMcuRows(width, mcuHeight, mcuRows, context ? 16 : 1);
    else
        for (uint64_t r = 0; r < mcuRows; r += pieceMcuRows)
            ranges.push_back({r, std::min<uint64_t>(pieceMcuRows, mcuRows - r)});
    std::vector<Piece> pieces;
    uint64_t decoded = 0;
    for (const XSplitRange& range : ranges) {
        Piece p;
        p.first = pieces.empty() ? 0 : pieces.back().end;
        p.end = range.start + range.length;
        while (!isCut(p.end))
            ++p.end;
        if (p.end <= p.first)
            continue;
        p.decodeFirst = p.first;
        p.decodeEnd = p.end;
        if (context && p.first > 0)
            for (p.decodeFirst = p.first - 1; !isCut(p.decodeFirst);)
                --p.decodeFirst;
        if (context && p.end < mcuRows)
            for (p.decodeEnd = p.end + 1; !isCut(p.decodeEnd);)
                ++p.decodeEnd;
        decoded += p.decodeEnd - p.decodeFirst;
        pieces.push_back(p);
    }
    // Markers too far apart make the overlap cost more than the pieces gain.
    if (pieces.size() < 2 || (pieceMcuRows == 0 && decoded * 2 > mcuRows * 3))
        return kUnsupported;

    const J_COLOR_SPACE space = gray ? JCS_GRAYSCALE : preferBGR ? JCS_EXT_BGR : JCS_EXT_RGB;
    if (!frame.allocate(c.image_width, c.image_height,
                        gray        ? PixelLayout::gray8
                        : preferBGR ? PixelLayout::bgr24
                                    : PixelLayout::rgb24))
        return kOutOfMemory;
    std::vector<__XRectI> bands;
    for (const Piece& p : pieces)
        bands.push_back({0, int64_t(p.first * mcuHeight), int64_t(width),
                         int64_t(std::min(p.end * mcuHeight, height) - p.first * mcuHeight)});
    const bool ok = image_detail::runBands("JPEG pieces", bands, [&](uint64_t i, const __XRectI&) {
        const Piece& p = pieces[i];
        const uint64_t top = p.decodeFirst * mcuHeight, bottom = std::min(p.decodeEnd * mcuHeight, height);
        const size_t i0 = p.decodeFirst * perRow / interval;
        const size_t i1 = p.decodeEnd >= mcuRows ? intervals.ends.size() : p.decodeEnd * perRow / interval;
        // The piece's own file: the header with the piece's height, its intervals with their markers
        // numbered from 0, the end marker.
        PieceState s;
        s.stream.reserve(header.size() + intervals.ends[i1 - 1] - intervals.starts[i0] + 2);
        s.stream = header;
        s.stream[heightAt] = static_cast<uint8_t>((bottom - top) >> 8);
        s.stream[heightAt + 1] = static_cast<uint8_t>(bottom - top);
        s.stream.insert(s.stream.end(), data + intervals.starts[i0], data + intervals.ends[i1 - 1]);
        if (renumberRestarts(s.stream.data() + header.size(), s.stream.size() - header.size(), 0) !=
            i1 - i0 - 1)
            return false;
        s.stream.push_back(0xFF);
        s.stream.push_back(JPEG_EOI);
        return decodePiece(s, c.jpeg_color_space, space, frame, top, p.first * mcuHeight - top,
                           std::min(p.end * mcuHeight, height) - top);
    });
    return ok ? kSuccess : kUnsupported;
}
} // namespace jpeg_pvt

namespace {

thread_local bool tJpegBands = false;

/// Pixels a band decodes at least: below, its decoder's set-up and its skip eat what it saves.
constexpr uint64_t kBandPixels = uint64_t(2) << 20;
/// More bands than this cost CPU (every band decodes the entropy-coded data up to its rows) for next to
/// no time: the last band's skip through nearly all of it bounds them all. At 24 MP a fourth band saved
/// about 3 ms of 65 for 0.06 CPU-s more.
constexpr unsigned kMaxBands = 3;

/// The bands of a decode in bands: band i is rows starts[i]..starts[i+1]-1 (the last one to the end), each
/// decoded by the first decoder that takes it.
struct BandPlan {
    std::vector<uint64_t> starts;
    uint64_t height = 0;
    std::unique_ptr<std::atomic<bool>[]> taken;

    BandPlan(std::vector<uint64_t> s, uint64_t h)
        : starts(std::move(s)), height(h), taken(new std::atomic<bool>[starts.size()]) {
        for (size_t i = 0; i < starts.size(); ++i)
            taken[i] = false;
    }
    uint64_t end(size_t band) const { return band + 1 < starts.size() ? starts[band + 1] : height; }
    /// True for the one caller that takes the band.
    bool take(size_t band) { return !taken[band].exchange(true); }
};

/// Decodes band `band` of the file into the frame after skipping the rows above, then the bands after
/// it for as long as no other decoder has taken them (their rows cost it no skip: when there are fewer
/// cores free than bands, the decode costs no more than in one piece); false on an error or a warning.
bool decodeBands(PieceState& s, const uint8_t* data, size_t size, J_COLOR_SPACE space, bool preferBGR,
                 Frame& frame, BandPlan& plan, size_t band, bool goOn) {
    s.band = band;
    jpeg_pvt::installErrorManager(reinterpret_cast<j_common_ptr>(&s.cinfo), s.err);
    if (setjmp(s.err.jump))
        return false;
    jpeg_pvt::createDecompress(&s.cinfo, s.err);
    s.created = true;
    jpeg_pvt::setMemorySource(&s.cinfo, data, size);
    if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    s.cinfo.out_color_space = space;
    jpeg_start_decompress(&s.cinfo);
    if (s.cinfo.output_width != frame.width || s.cinfo.output_height != frame.height)
        return false;
    const uint64_t first = plan.starts[s.band];
    if (first > 0 && jpeg_skip_scanlines(&s.cinfo, static_cast<JDIMENSION>(first)) != first)
        return false;
    const bool cmyk = space == JCS_CMYK;
    s.scratch.assign(cmyk ? size_t(frame.width) * 4 : 0, 0);
    for (;;) {
        while (s.cinfo.output_scanline < plan.end(s.band)) {
            uint8_t* dst = frame.row(s.cinfo.output_scanline);
            JSAMPROW row = cmyk ? s.scratch.data() : dst;
            if (jpeg_read_scanlines(&s.cinfo, &row, 1) != 1)
                return false;
            if (cmyk)
                jpeg_pvt::cmykToRow(s.scratch.data(), dst, frame.width, s.cinfo.saw_Adobe_marker, preferBGR);
        }
        if (!goOn || s.band + 1 >= plan.starts.size() || !plan.take(s.band + 1))
            break;
        ++s.band;
    }
    finishOrAbort(s.cinfo);
    return s.err.warnings == 0 && !s.err.truncated;
}

} // namespace

ScopedJpegBands::ScopedJpegBands(bool on) : _previous(tJpegBands) {
    tJpegBands = on;
}

ScopedJpegBands::~ScopedJpegBands() {
    tJpegBands = _previous;
}

namespace jpeg_pvt {
int32_t decodeInBands(const uint8_t* data, size_t size, bool preferBGR, const BandChoice& choice,
                      Frame& frame) {
    PieceState file;
    if (!readHeader(file, data, size))
        return kUnsupported;
    const jpeg_decompress_struct& c = file.cinfo;
    const int components = c.num_components;
    if (!isOneSequentialScan(c))
        return kUnsupported;
    const uint64_t width = c.image_width, height = c.image_height;
    unsigned bands = choice.bands;
    if (bands == 0) {
        const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
        bands = static_cast<unsigned>(std::min<uint64_t>({kMaxBands, cores, width * height / kBandPixels}));
    }
    // One scan of all components: its MCUs are as high as the largest vertical sampling factor says.
    const uint64_t mcuHeight = uint64_t(DCTSIZE) * uint64_t(c.max_v_samp_factor);
    uint64_t blocks = 0;
    for (int i = 0; i < components; ++i)
        blocks += uint64_t(c.comp_info[i].width_in_blocks) * c.comp_info[i].height_in_blocks;
    const size_t scanStart = sourceOffset(c);
    BandPlan plan(bandStarts(height, mcuHeight,
                             choice.share < 0 ? skipShare(size - scanStart, blocks) : choice.share,
                             std::max(1u, bands)),
                  height);
    if (plan.starts.size() < 2)
        return kUnsupported;

    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    const J_COLOR_SPACE space = components == 1 ? JCS_GRAYSCALE
                                : cmyk          ? JCS_CMYK
                                : preferBGR     ? JCS_EXT_BGR
                                                : JCS_EXT_RGB;
    if (!frame.allocate(c.image_width, c.image_height,
                        components == 1 ? PixelLayout::gray8
                        : preferBGR     ? PixelLayout::bgr24
                                        : PixelLayout::rgb24))
        return kOutOfMemory;
    std::vector<__XRectI> rects;
    for (size_t i = 0; i < plan.starts.size(); ++i)
        rects.push_back({0, int64_t(plan.starts[i]), int64_t(width), int64_t(plan.end(i) - plan.starts[i])});
    // A band that fails says so here, not to the runner: the decode in one piece then meets the fault
    // again and reports it as its own.
    std::atomic<bool> failed{false};
    const bool ran = image_detail::runBands("JPEG bands", rects, [&](uint64_t i, const __XRectI&) {
        if (!plan.take(i))
            return true; // decoded on by the decoder of a band above
        PieceState s;
        if (!decodeBands(s, data, size, space, preferBGR, frame, plan, i, choice.goOn))
            failed = true;
        return true;
    });
    return ran && !failed ? kSuccess : kUnsupported;
}

SegmentCheck::SegmentCheck() {
    installErrorManager(reinterpret_cast<j_common_ptr>(&_cinfo), _err);
    _err.stopAtCorrupt = true;
    if (setjmp(_err.jump))
        return;
    createDecompress(&_cinfo, _err);
    _created = true;
}

SegmentCheck::~SegmentCheck() {
    if (_created)
        jpeg_destroy_decompress(&_cinfo);
}

bool SegmentCheck::readTables(const uint8_t* tables, size_t size) {
    if (!_created)
        return false;
    if (setjmp(_err.jump)) {
        jpeg_abort_decompress(&_cinfo);
        return false;
    }
    setMemorySource(&_cinfo, tables, size);
    return jpeg_read_header(&_cinfo, FALSE) == JPEG_HEADER_TABLES_ONLY;
}

bool SegmentCheck::damaged(const uint8_t* data, size_t size, uint32_t maxWidth, uint32_t maxHeight) {
    if (!_created)
        return false;
    _err.warnings = 0;
    _err.corrupt = false;
    _err.truncated = false;
    _err.scan = 0;
    if (setjmp(_err.jump)) {
        jpeg_abort_decompress(&_cinfo);
        return _err.corrupt || _err.overLimit;
    }
    setMemorySource(&_cinfo, data, size);
    if (jpeg_read_header(&_cinfo, TRUE) != JPEG_HEADER_OK || _cinfo.image_width > maxWidth ||
        _cinfo.image_height > maxHeight) {
        jpeg_abort_decompress(&_cinfo);
        return false;
    }
    // The samples as they are stored (libtiff reads them so where it converts no colours): only the
    // entropy-coded data matters here, and the skip decodes that alone up to the last row.
    _cinfo.jpeg_color_space = JCS_UNKNOWN;
    _cinfo.out_color_space = JCS_UNKNOWN;
    jpeg_start_decompress(&_cinfo);
    if (_cinfo.output_height > 1)
        jpeg_skip_scanlines(&_cinfo, _cinfo.output_height - 1);
    _row.resize(size_t(_cinfo.output_width) * size_t(_cinfo.output_components));
    JSAMPROW row = _row.data();
    jpeg_read_scanlines(&_cinfo, &row, 1);
    // Like libtiff, read what the rows need and no further: a strip that ends without its end marker
    // after whole data is no damage.
    if (_err.truncated && !_err.corrupt && !wholeWithoutEnd(_cinfo)) {
        _err.corrupt = true;
        strcpy(_err.corruptMessage, _err.endMessage);
    }
    jpeg_abort_decompress(&_cinfo);
    return _err.corrupt;
}

bool SegmentCheck::repeat(uint64_t scanBlocks) {
    _err.scanBlocks += scanBlocks;
    if (_err.scanBlocks <= _err.maxScanBlocks || _err.maxScanBlocks == 0)
        return true;
    _err.overLimit = true;
    snprintf(_err.message, sizeof _err.message,
             "strips whose scans walk the picture's blocks more than the %llu times a photo is read with",
             static_cast<unsigned long long>(kMaxScanPasses));
    return false;
}
} // namespace jpeg_pvt

namespace {

class JpegDecoder final : public Decoder {
public:
    ~JpegDecoder() override {
        if (_created)
            jpeg_destroy_decompress(&_cinfo);
    }
    XGUID container() const override { return GUID_ContainerFormatJpeg; }
    bool sniff(const uint8_t* data, size_t size) const override {
        // The start marker: libjpeg wants nothing more. Bytes between it and the next marker are junk it
        // skips with a warning, as between later header segments.
        return size >= 3 && data[0] == 0xFF && data[1] == 0xD8;
    }

    int32_t open(const uint8_t* data, size_t size) override {
        if (!sniff(data, size))
            return kNoDecoder;
        _data = data;
        _size = size;
        jpeg_pvt::installErrorManager(reinterpret_cast<j_common_ptr>(&_cinfo), _err);
        if (setjmp(_err.jump)) {
            if (const char* kind = jpeg_pvt::unsupportedKind(_err.pub.msg_code, _err.pub.msg_parm.i[0])) {
                logMessage(XLogLevel::error, "", "JPEG header: %s (%s, not supported)", _err.message, kind);
                return kUnsupported;
            }
            logMessage(XLogLevel::error, "", "JPEG header: %s", _err.message);
            // A frame wider or taller than the library decodes is a size beyond the limits, not damage.
            return _err.pub.msg_code == JERR_IMAGE_TOO_BIG ? kOutOfMemory : kDecodeFailed;
        }
        jpeg_pvt::createDecompress(&_cinfo, _err);
        _created = true;
        _cinfo.client_data = this;
        jpeg_pvt::setMemorySource(&_cinfo, data, size);
        // The segments kept are noted where they lie in the file: libjpeg's own list of saved markers
        // is walked to its end for each new one, which made many empty segments cost minutes.
        for (int marker : {jpeg_pvt::kAPP1, jpeg_pvt::kAPP2, jpeg_pvt::kAPP13})
            jpeg_set_marker_processor(&_cinfo, marker, keepSegment);
        if (jpeg_read_header(&_cinfo, TRUE) != JPEG_HEADER_OK)
            return kDecodeFailed;
        if (_err.aroundMessage[0])
            logMessage(XLogLevel::warning, "", "JPEG header: %s (bytes outside the picture's data, skipped)",
                       _err.aroundMessage);
        // Grey, colour and CMYK: libjpeg names no colours for other counts of components (two, five).
        if (_cinfo.jpeg_color_space == JCS_UNKNOWN) {
            logMessage(XLogLevel::error, "", "JPEG header: %d components (not supported)",
                       _cinfo.num_components);
            return kUnsupported;
        }
        _info.width = _cinfo.image_width;
        _info.height = _cinfo.image_height;
        _info.layout = _cinfo.num_components == 1 ? PixelLayout::gray8 : PixelLayout::bgr24;
        if (int32_t c = checkFrameSize(_info.width, _info.height, 32, size))
            return c;
        readMarkers();
        return kSuccess;
    }

    int32_t decode(Frame& frame, bool preferBGR, unsigned scaleDenominator) override {
        if (!_created)
            return kInternalFailure;
        if (setjmp(_err.jump)) {
            logMessage(XLogLevel::error, "", "JPEG data: %s", _err.message);
            jpeg_abort_decompress(&_cinfo);
            return _err.overLimit ? kUnsupported : kDecodeFailed;
        }
        bool cmyk = _cinfo.jpeg_color_space == JCS_CMYK || _cinfo.jpeg_color_space == JCS_YCCK;
        if (_cinfo.num_components == 1)
            _cinfo.out_color_space = JCS_GRAYSCALE;
        else if (cmyk)
            _cinfo.out_color_space = JCS_CMYK;
        else
            _cinfo.out_color_space = preferBGR ? JCS_EXT_BGR : JCS_EXT_RGB;
        _cinfo.scale_num = 1;
        _cinfo.scale_denom =
            (scaleDenominator == 2 || scaleDenominator == 4 || scaleDenominator == 8) ? scaleDenominator : 1;
        // A file with restart markers at the starts of MCU rows decodes in pieces on several cores; one
        // the pieces cannot take (or that shows a fault in one) is decoded in one piece below.
        if (_cinfo.scale_denom == 1 && !cmyk && _cinfo.restart_interval != 0) {
            const int32_t code = jpeg_pvt::decodeInPieces(_data, _size, preferBGR, 0, frame);
            if (code != kUnsupported)
                return code;
        }
        // A photo decoded while the cores wait, of any other kind the bands take, decodes in bands of
        // rows; a fault in one leaves the decode to one piece below, which reports it.
        if (tJpegBands && _cinfo.scale_denom == 1) {
            const int32_t code = jpeg_pvt::decodeInBands(_data, _size, preferBGR, {}, frame);
            if (code != kUnsupported)
                return code;
        }
        jpeg_start_decompress(&_cinfo);
        // A progressive file was read whole by now: one that ends (with an end marker or not) before
        // every coefficient has come in full is cut short, however complete its first scans look.
        if (_cinfo.progressive_mode && !jpeg_pvt::coefficientsComplete(_cinfo)) {
            logMessage(XLogLevel::error, "", "JPEG data ends before the last progressive scan");
            jpeg_abort_decompress(&_cinfo);
            return kDecodeFailed;
        }
        PixelLayout layout = _cinfo.num_components == 1
                                 ? PixelLayout::gray8
                                 : (preferBGR ? PixelLayout::bgr24 : PixelLayout::rgb24);
        if (!frame.allocate(_cinfo.output_width, _cinfo.output_height, layout)) {
            jpeg_abort_decompress(&_cinfo);
            return kOutOfMemory;
        }
        // A member, not a local: a jump out of the library must not skip a destructor.
        _cmykRow.assign(cmyk ? size_t(_cinfo.output_width) * 4 : 0, 0);
        // The Adobe marker means inverted CMYK samples, which is what nearly every CMYK JPEG holds.
        bool inverted = _cinfo.saw_Adobe_marker;
        while (_cinfo.output_scanline < _cinfo.output_height) {
            uint8_t* dst = frame.row(_cinfo.output_scanline);
            JSAMPROW rowPtr = cmyk ? _cmykRow.data() : dst;
            if (jpeg_read_scanlines(&_cinfo, &rowPtr, 1) != 1)
                break;
            if (cmyk)
                jpeg_pvt::cmykToRow(_cmykRow.data(), dst, _cinfo.output_width, inverted, preferBGR);
        }
        // Bytes that ran out before the end marker: data missing, unless every row came whole (the
        // decoder warns where it ran out of bits), which it does when only the end marker is missing.
        if (_cinfo.output_scanline < _cinfo.output_height ||
            (_err.truncated && !jpeg_pvt::wholeWithoutEnd(_cinfo))) {
            logMessage(XLogLevel::error, "", "JPEG data ends early");
            jpeg_abort_decompress(&_cinfo);
            return kDecodeFailed;
        }
        // The end marker is read here: data left over after the last block is found now.
        jpeg_finish_decompress(&_cinfo);
        // libjpeg decodes on past damaged data (grey blocks, rows of a resynchronised scan, skipped
        // bytes); a photo it warned about is not the file's. A thumbnail shows what it has.
        if (_err.corrupt && !_showDamaged) {
            logMessage(XLogLevel::error, "", "JPEG data: %s", _err.corruptMessage);
            return kDecodeFailed;
        }
        if (_err.truncated)
            logMessage(XLogLevel::warning, "", "JPEG data: no end marker after the picture's data");
        return kSuccess;
    }

    int32_t decodeThumbnail(Frame& frame) override {
        if (!_info.hasThumbnail)
            return kUnsupported;
        JpegDecoder inner;
        inner._showDamaged = true;
        const uint8_t* thumb = _exif.data() + _thumbOffset;
        if (int32_t c = inner.open(thumb, _thumbLength))
            return c;
        return inner.decode(frame, true, 1);
    }

private:
    /// Notes where an APP1, APP2 or APP13 segment lies in the file and skips it.
    static boolean keepSegment(j_decompress_ptr info) {
        auto* self = static_cast<JpegDecoder*>(info->client_data);
        Segment segment{info->unread_marker, 0, 0};
        jpeg_pvt::skipSegment(info, segment.offset, segment.length);
        self->_segments.push_back(segment);
        return TRUE;
    }

    /// The ICC profile of the APP2 segments: its chunks numbered 1 to their count, each once, in any order.
    void readIccProfile() {
        static const char kSig[] = "ICC_PROFILE"; // and its terminating zero
        std::vector<const Segment*> chunks;
        for (const Segment& m : _segments) {
            if (m.marker != jpeg_pvt::kAPP2 || m.length < 14 || memcmp(_data + m.offset, kSig, 12) != 0)
                continue;
            const unsigned seq = _data[m.offset + 12], count = _data[m.offset + 13];
            if (count == 0 || seq == 0 || seq > count || (!chunks.empty() && chunks.size() != count))
                return;
            chunks.resize(count);
            if (chunks[seq - 1])
                return;
            chunks[seq - 1] = &m;
        }
        std::vector<uint8_t> icc;
        for (const Segment* m : chunks) {
            if (!m)
                return;
            icc.insert(icc.end(), _data + m->offset + 14, _data + m->offset + m->length);
        }
        _info.icc = std::move(icc);
    }

    void readMarkers() {
        readIccProfile();
        for (const Segment& m : _segments) {
            const uint8_t* data = _data + m.offset;
            if (m.marker == jpeg_pvt::kAPP1 && m.length > 6 && memcmp(data, "Exif\0\0", 6) == 0 &&
                _exif.empty()) {
                _exif.assign(data + 6, data + m.length);
            } else if (m.marker == jpeg_pvt::kAPP13) {
                extractIptc(data, m.length);
            }
        }
        if (_cinfo.saw_JFIF_marker && _cinfo.X_density && _cinfo.Y_density && _cinfo.density_unit) {
            double f = _cinfo.density_unit == 2 ? 2.54 : 1.0;
            _info.dpiX = _cinfo.X_density * f;
            _info.dpiY = _cinfo.Y_density * f;
            _info.resolutionUnit = _cinfo.density_unit == 2 ? 3 : 2;
        }
        TiffStructure t;
        if (!_exif.empty() && parseTiffStructure(_exif.data(), _exif.size(), t)) {
            readExifFacts(t, _info);
            if (t.thumbnailLength) {
                _thumbOffset = t.thumbnailOffset;
                _thumbLength = t.thumbnailLength;
                _info.hasThumbnail = true;
            }
            _info.tiffBlock = _exif;
            _info.ifd0 = std::move(t.ifd0);
            _info.exif = std::move(t.exif);
            _info.gps = std::move(t.gps);
        }
    }

    // IPTC-IIM records sit in the Photoshop resource 0x0404 of APP13.
    void extractIptc(const uint8_t* data, size_t length) {
        static const char kSig[] = "Photoshop 3.0";
        if (length < 14 || memcmp(data, kSig, 14) != 0)
            return;
        size_t p = 14;
        while (p + 12 <= length && memcmp(data + p, "8BIM", 4) == 0) {
            uint16_t id = static_cast<uint16_t>(data[p + 4] << 8 | data[p + 5]);
            size_t nameLen = data[p + 6];
            size_t q = p + 6 + ((nameLen + 2) & ~size_t(1));
            if (q + 4 > length)
                return;
            uint32_t size = uint32_t(data[q]) << 24 | uint32_t(data[q + 1]) << 16 |
                            uint32_t(data[q + 2]) << 8 | data[q + 3];
            q += 4;
            if (size > length - q)
                return;
            if (id == 0x0404) {
                _info.iptc.assign(data + q, data + q + size);
                return;
            }
            p = q + ((size + 1) & ~size_t(1));
        }
    }

    /// A segment kept: its marker, and where its bytes (after the length) are in the file.
    struct Segment {
        int marker;
        size_t offset, length;
    };

    jpeg_decompress_struct _cinfo{};
    jpeg_pvt::ErrorManager _err;
    std::vector<Segment> _segments;
    bool _created = false;
    bool _showDamaged = false; ///< a decode with corrupt-data warnings is kept (embedded thumbnails)
    std::vector<uint8_t> _exif;
    std::vector<uint8_t> _cmykRow;
    uint32_t _thumbOffset = 0, _thumbLength = 0;
};

} // namespace

std::unique_ptr<Decoder> makeJpegDecoder() {
    return std::make_unique<JpegDecoder>();
}

} // namespace ImageFile::Codec
