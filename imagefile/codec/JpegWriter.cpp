#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "image/operators/XImageBands.h"
#include "imagefile/codec/codec_pvt.h"
#include "imagefile/codec/jpeg_pvt.h"

namespace ImageFile::Codec {

namespace {
/// A libjpeg destination into a byte vector that doubles as it fills.
struct VectorDestination : jpeg_destination_mgr {
    std::vector<uint8_t> bytes;

    VectorDestination() : jpeg_destination_mgr{} {
        init_destination = [](j_compress_ptr c) { of(c).grow(c, 0); };
        empty_output_buffer = [](j_compress_ptr c) -> boolean {
            VectorDestination& d = of(c);
            d.grow(c, d.bytes.size());
            return TRUE;
        };
        term_destination = [](j_compress_ptr c) {
            VectorDestination& d = of(c);
            d.bytes.resize(d.size());
            d.free_in_buffer = 0;
        };
    }
    /// Bytes written so far.
    size_t size() const { return bytes.size() - free_in_buffer; }

private:
    static VectorDestination& of(j_compress_ptr c) { return *static_cast<VectorDestination*>(c->dest); }
    void grow(j_compress_ptr c, size_t used) {
        bool failed = false;
        try {
            bytes.resize(std::max<size_t>(size_t(1) << 16, bytes.size() * 2));
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        // The jump leaves from here, outside the handler.
        if (failed)
            ERREXIT(c, JERR_OUT_OF_MEMORY);
        next_output_byte = bytes.data() + used;
        free_in_buffer = bytes.size() - used;
    }
};

// Everything a jump out of libjpeg could otherwise skip lives here, outside the jump's frame.
struct JpegWriteState {
    jpeg_compress_struct cinfo{};
    jpeg_pvt::ErrorManager err;
    bool created = false;
    std::vector<uint8_t> row;
    std::vector<uint8_t> marker;
    VectorDestination memory;
    ~JpegWriteState() {
        if (created)
            jpeg_destroy_compress(&cinfo);
    }
};

/// Creates the compressor writing into the state's memory; false when libjpeg fails.
bool createCompressor(JpegWriteState& s) {
    jpeg_pvt::installErrorManager(reinterpret_cast<j_common_ptr>(&s.cinfo), s.err);
    if (setjmp(s.err.jump))
        return false;
    jpeg_create_compress(&s.cinfo);
    s.created = true;
    s.cinfo.dest = &s.memory;
    return true;
}

void buildIptcResource(const std::vector<uint8_t>& iptc, std::vector<uint8_t>& out) {
    static const char kSig[] = "Photoshop 3.0";
    out.assign(kSig, kSig + 14);
    const uint8_t head[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
    out.insert(out.end(), head, head + sizeof head);
    uint32_t n = static_cast<uint32_t>(iptc.size());
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), iptc.begin(), iptc.end());
    if (n & 1)
        out.push_back(0);
}

/// The size, colour model, quality and resolution of an encode of `height` rows; the same for the whole
/// image and for each of its strips, so that every strip is quantised and coded with the same tables.
void configure(jpeg_compress_struct& c, const XImageInfo& image, int64_t height,
               const EncodeOptions& options) {
    c.image_width = static_cast<JDIMENSION>(image.width());
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    int q = options.quality;
    // Out-of-range qualities: 0 counts as 1, anything above 100 (or negative) as 100.
    if (q == 0)
        q = 1;
    if (q < 0 || q > 100)
        q = 100;
    jpeg_set_quality(&c, q, TRUE);
    // The standard Huffman tables: strips coded apart share them.
    c.optimize_coding = FALSE;
    if (options.dpi > 0) {
        bool cm = options.resolutionUnit == 3;
        double v = cm ? options.dpi / 2.54 : options.dpi;
        c.density_unit = cm ? 2 : 1;
        c.X_density = c.Y_density = static_cast<UINT16>(std::clamp(std::lround(v), 1L, 65535L));
    }
}

/// The EXIF, ICC and IPTC blocks, after jpeg_start_compress.
int32_t writeMarkers(JpegWriteState& s, const EncodeOptions& options) {
    if (!options.exifBlock.empty()) {
        s.marker.assign({'E', 'x', 'i', 'f', 0, 0});
        s.marker.insert(s.marker.end(), options.exifBlock.begin(), options.exifBlock.end());
        if (s.marker.size() > 65533) {
            logMessage(XLogLevel::error, "", "EXIF block of %zu bytes does not fit", s.marker.size());
            return kMetadataFailed;
        }
        jpeg_write_marker(&s.cinfo, jpeg_pvt::kAPP1, s.marker.data(), static_cast<unsigned>(s.marker.size()));
    }
    if (!options.icc.empty())
        jpeg_write_icc_profile(&s.cinfo, options.icc.data(), static_cast<unsigned>(options.icc.size()));
    if (!options.iptc.empty()) {
        buildIptcResource(options.iptc, s.marker);
        if (s.marker.size() <= 65533)
            jpeg_write_marker(&s.cinfo, jpeg_pvt::kAPP13, s.marker.data(),
                              static_cast<unsigned>(s.marker.size()));
    }
    return kSuccess;
}

/// Feeds rows first..end-1 of the image to the compressor; with `prepare`, each MCU row's rows are made
/// ready just before they are fed (they are still in the cache when the compressor reads them). False
/// when a preparation fails.
bool writeRows(JpegWriteState& s, const XImageInfo& image, int64_t first, int64_t end,
               const std::function<bool(int64_t, int64_t)>* prepare = nullptr) {
    const bool wide = image.bytesPerChannel() == 2;
    if (wide)
        s.row.resize(size_t(image.width()) * 3);
    const int64_t mcuHeight = int64_t(DCTSIZE) * std::max(1, s.cinfo.max_v_samp_factor);
    for (int64_t y = first; y < end; ++y) {
        if (prepare && (y - first) % mcuHeight == 0 && !(*prepare)(y, std::min(y + mcuHeight, end)))
            return false;
        uint8_t* src = image.pixelAddress(0, y);
        // A 16-bit image is written as 8 bits: baseline JPEG has no deeper samples.
        if (wide)
            packRow8(src, 2, s.row.data(), static_cast<uint32_t>(image.width()), false);
        JSAMPROW rp = wide ? s.row.data() : src;
        jpeg_write_scanlines(&s.cinfo, &rp, 1);
    }
    return true;
}

/// The whole image in one piece.
int32_t compressWhole(JpegWriteState& s, const XImageInfo& image, const EncodeOptions& options) {
    if (setjmp(s.err.jump)) {
        logMessage(XLogLevel::error, "", "JPEG writer: %s", s.err.message);
        return kWriteFailed;
    }
    configure(s.cinfo, image, image.height(), options);
    jpeg_start_compress(&s.cinfo, TRUE);
    if (int32_t code = writeMarkers(s, options))
        return code;
    writeRows(s, image, 0, image.height());
    jpeg_finish_compress(&s.cinfo);
    return kSuccess;
}

/// The file's header up to its scan header, announcing a restart marker after every MCU row.
int32_t compressHeader(JpegWriteState& s, const XImageInfo& image, const EncodeOptions& options) {
    if (setjmp(s.err.jump)) {
        logMessage(XLogLevel::error, "", "JPEG writer: %s", s.err.message);
        return kWriteFailed;
    }
    configure(s.cinfo, image, image.height(), options);
    s.cinfo.restart_in_rows = 1;
    jpeg_start_compress(&s.cinfo, TRUE);
    if (int32_t code = writeMarkers(s, options))
        return code;
    // The first call writes the frame and scan headers; with no rows nothing of the scan follows.
    jpeg_write_scanlines(&s.cinfo, nullptr, 0);
    jpeg_abort_compress(&s.cinfo);
    return kSuccess;
}

/// Rows first..end-1 as a file of their own with a restart marker after every MCU row: its scan data is
/// the restart intervals of those rows, the markers numbered from 0.
int32_t compressStrip(JpegWriteState& s, const XImageInfo& image, const EncodeOptions& options, int64_t first,
                      int64_t end) {
    if (setjmp(s.err.jump)) {
        logMessage(XLogLevel::error, "", "JPEG writer: %s", s.err.message);
        return kWriteFailed;
    }
    configure(s.cinfo, image, end - first, options);
    s.cinfo.write_JFIF_header = FALSE;
    s.cinfo.restart_in_rows = 1;
    jpeg_start_compress(&s.cinfo, TRUE);
    if (!writeRows(s, image, first, end, options.prepareRows ? &options.prepareRows : nullptr))
        return kWriteFailed;
    jpeg_finish_compress(&s.cinfo);
    return kSuccess;
}

/// Where the scan data of a file this writer made starts (after the start-of-scan segment); 0 when the
/// markers do not lead to one.
size_t scanDataStart(const std::vector<uint8_t>& b, size_t size) {
    if (size < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return 0;
    size_t p = 2;
    while (p + 4 <= size && b[p] == 0xFF) {
        const uint8_t marker = b[p + 1];
        const size_t length = size_t(b[p + 2]) << 8 | b[p + 3];
        if (length < 2 || p + 2 + length > size)
            return 0;
        p += 2 + length;
        if (marker == 0xDA)
            return p;
    }
    return 0;
}

/// The strips of the parallel encode: rows per strip, a whole number of MCU rows (0: the image goes in
/// one piece), and the MCU's height.
struct StripPlan {
    int64_t rows = 0;
    int64_t mcuHeight = 0;
};

/// The strips of whole MCU rows for the configured compressor: `requested` MCU rows each when given
/// (kOnePiece: none), else those of jpeg_pvt::splitMcuRows, and none when that makes one.
int32_t planStrips(JpegWriteState& s, const XImageInfo& image, const EncodeOptions& options,
                   uint32_t requested, StripPlan& plan) {
    if (setjmp(s.err.jump)) {
        logMessage(XLogLevel::error, "", "JPEG writer: %s", s.err.message);
        return kWriteFailed;
    }
    configure(s.cinfo, image, image.height(), options);
    int maxV = 1;
    for (int i = 0; i < s.cinfo.num_components; ++i)
        maxV = std::max(maxV, s.cinfo.comp_info[i].v_samp_factor);
    plan = StripPlan{0, int64_t(DCTSIZE) * maxV};
    const uint64_t mcuRows = (s.cinfo.image_height + plan.mcuHeight - 1) / uint64_t(plan.mcuHeight);
    uint64_t rows = requested;
    if (rows == 0) {
        const std::vector<XSplitRange> strips =
            jpeg_pvt::splitMcuRows(s.cinfo.image_width, uint64_t(plan.mcuHeight), mcuRows);
        rows = strips.size() < 2 ? 0 : strips.front().length;
    } else if (rows == jpeg_pvt::kOnePiece) {
        rows = 0;
    }
    plan.rows = static_cast<int64_t>(std::min(rows, mcuRows)) * plan.mcuHeight;
    return kSuccess;
}

/// Receives the file's bytes in order; false when they cannot be kept.
using ByteSink = std::function<bool(const uint8_t*, size_t)>;

/// The image in one piece into the sink.
int32_t encodeWhole(JpegWriteState& s, const XImageInfo& image, const EncodeOptions& options,
                    const ByteSink& sink) {
    if (int32_t code = compressWhole(s, image, options))
        return code;
    return sink(s.memory.bytes.data(), s.memory.bytes.size()) ? kSuccess : kWriteFailed;
}

/// Encodes the image into the sink: in one piece, or (large images, or `requestedRows` MCU rows per
/// strip) in horizontal strips of whole MCU rows, each encoded on its own on the band runner with the
/// same tables and joined into one baseline file with a restart marker after every MCU row. A restart
/// interval starts its DC predictions afresh and ends on a byte boundary, so the joined file is the
/// file of one encode with those markers, byte for byte, and decodes to the samples of the one piece
/// without them. (A marker per row, not per strip, lets a reader decode pieces of the file apart with
/// an MCU row of overlap: enough for the chroma rows that 4:2:0 upsampling reads across a cut.)
int32_t encodeJpeg(const XImageInfo& image, const EncodeOptions& options, uint32_t requestedRows,
                   const ByteSink& sink) {
    static_assert(kMaxJpegDimension == JPEG_MAX_DIMENSION);
    // Not a write failure: no JPEG of this size can be made.
    if (uint64_t(image.width()) > kMaxJpegDimension || uint64_t(image.height()) > kMaxJpegDimension) {
        logMessage(XLogLevel::error, "", "JPEG writer: %lld x %lld is beyond %u pixels a side",
                   static_cast<long long>(image.width()), static_cast<long long>(image.height()),
                   kMaxJpegDimension);
        return kBadArgument;
    }
    JpegWriteState header;
    if (!createCompressor(header))
        return kWriteFailed;
    StripPlan plan;
    if (int32_t code = planStrips(header, image, options, requestedRows, plan))
        return code;
    // The options of the header: completed once every row is ready when they need the whole image.
    EncodeOptions completed;
    const EncodeOptions* headerOptions = &options;
    auto completeHeader = [&]() -> int32_t {
        if (!options.completeHeader)
            return kSuccess;
        completed = options;
        headerOptions = &completed;
        return options.completeHeader(completed);
    };
    // The image in one piece: every row made ready first.
    auto encodeOnePiece = [&](JpegWriteState& s) -> int32_t {
        if (options.prepareRows && !options.prepareRows(0, image.height()))
            return kWriteFailed;
        if (int32_t code = completeHeader())
            return code;
        return encodeWhole(s, image, *headerOptions, sink);
    };
    if (plan.rows == 0)
        return encodeOnePiece(header);

    std::vector<__XRectI> bands;
    for (int64_t y = 0; y < image.height(); y += plan.rows)
        bands.push_back({0, y, image.width(), std::min(plan.rows, image.height() - y)});
    // Each strip's file, and where its scan data starts.
    std::vector<std::vector<uint8_t>> strips(bands.size());
    std::vector<size_t> starts(bands.size(), 0);
    const bool ran = image_detail::runBands("JPEG strips", bands, [&](uint64_t i, const __XRectI& band) {
        JpegWriteState s;
        if (!createCompressor(s) || compressStrip(s, image, options, band.y, band.bottom()) != kSuccess)
            return false;
        std::vector<uint8_t>& b = s.memory.bytes;
        starts[i] = scanDataStart(b, b.size());
        if (starts[i] == 0 || b.size() < starts[i] + 2 || b[b.size() - 2] != 0xFF || b.back() != JPEG_EOI) {
            logMessage(XLogLevel::error, "",
                       "JPEG writer: a strip does not end its scan data with the end marker");
            return false;
        }
        // The strip's intervals follow those of the strips above; its last one ends with the marker that
        // the join puts in place of the strip's end marker.
        const uint64_t above = uint64_t(band.y / plan.mcuHeight);
        const uint64_t mcuRows = uint64_t((band.height + plan.mcuHeight - 1) / plan.mcuHeight);
        if (jpeg_pvt::renumberRestarts(b.data() + starts[i], b.size() - 2 - starts[i], unsigned(above & 7)) !=
            mcuRows - 1) {
            logMessage(XLogLevel::error, "",
                       "JPEG writer: a strip does not hold a restart marker per MCU row");
            return false;
        }
        strips[i] = std::move(b);
        return true;
    });
    if (!ran) {
        // A strip that failed, or strips the runner would not take (asked from inside a band of its own
        // queue): the encode in one piece, which meets a fault of the image or of the memory in turn.
        strips.clear();
        JpegWriteState whole;
        if (!createCompressor(whole))
            return kWriteFailed;
        return encodeOnePiece(whole);
    }

    // The header comes after the strips: what it carries may need every row (the thumbnail).
    if (int32_t code = completeHeader())
        return code;
    if (int32_t code = compressHeader(header, image, *headerOptions))
        return code;
    const size_t headerSize = header.memory.size();
    if (scanDataStart(header.memory.bytes, headerSize) != headerSize) {
        logMessage(XLogLevel::error, "", "JPEG writer: the header does not end with the scan header");
        return kWriteFailed;
    }

    if (!sink(header.memory.bytes.data(), headerSize))
        return kWriteFailed;
    for (size_t i = 0; i < strips.size(); ++i) {
        const std::vector<uint8_t>& b = strips[i];
        // Restart markers count 0 to 7 and again; the last strip ends the file.
        const uint64_t rowsSoFar = uint64_t(bands[i].bottom() / plan.mcuHeight);
        const uint8_t marker[2] = {
            0xFF, static_cast<uint8_t>(i + 1 < strips.size() ? JPEG_RST0 + ((rowsSoFar - 1) & 7) : JPEG_EOI)};
        if (!sink(b.data() + starts[i], b.size() - 2 - starts[i]) || !sink(marker, 2))
            return kWriteFailed;
        std::vector<uint8_t>().swap(strips[i]);
    }
    return kSuccess;
}
} // namespace

namespace jpeg_pvt {
int32_t encodeInStrips(const XImageInfo& image, const EncodeOptions& options, uint32_t stripMcuRows,
                       std::vector<uint8_t>& out) {
    out.clear();
    return encodeJpeg(image, options, stripMcuRows, [&out](const uint8_t* data, size_t size) {
        out.insert(out.end(), data, data + size);
        return true;
    });
}
} // namespace jpeg_pvt

int32_t writeJpeg(const XImageInfo& image, const EncodeOptions& options, const std::string& path) {
    XFILE file = openXFILE(XString::fromUTF8(path), "wb");
    if (!file)
        return kNotAccessible;
    const int32_t code = encodeJpeg(image, options, 0, [&file](const uint8_t* data, size_t size) {
        return fwrite(data, 1, size, file.get()) == size;
    });
    if (code)
        return code;
    if (fflush(file.get()) != 0 || ferror(file.get()))
        return kWriteFailed;
    return kSuccess;
}

int32_t encodeJpegToMemory(const XImageInfo& image, const EncodeOptions& options, std::vector<uint8_t>& out) {
    return jpeg_pvt::encodeInStrips(image, options, 0, out);
}

} // namespace ImageFile::Codec
