#include "imagefile/RawPieces.h"

#include <fcntl.h>
#include <libraw/libraw_version.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/log/XLog.h"
#include "image/operators/XImageBands.h"
#include "imagefile/LosslessJpegWalk.h"

namespace ImageFile::detail {

namespace {

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    char text[400];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

/// The verdict, said in a log line "<file>: <what>".
RawPiecesVerdict said(RawPiecesVerdict verdict, const char* name, const std::string& what) {
    logMessage(XLogLevel::warning, "", "%s: %s", name, what.c_str());
    return verdict;
}

/// Whether LibRaw's lossless JPEG decoder puts the samples of a stream of a piece `pieceWidth` pixels wide
/// where the stream says they go: row after row of the piece, its components in turn. Its decoder takes a
/// JPEG row as the row's samples times the components for a mosaic and as one pixel of all its samples a
/// column otherwise; takes a stream whose components times its row make the picture's width as
/// holding that many picture rows in each of its rows; gives each component the table of its place, not
/// the one its scan names; restarts its prediction only where rows begin, predicting the first row of an
/// interval as it predicts the others; and neither shifts samples back nor reads sub-sampled components.
/// `why` says what it reads otherwise.
bool libRawReadsAsWritten(const LosslessJpegHeader& h, const RawReading& r, std::string& why) {
    if (!h.unitSampling || !h.scanInFrameOrder || h.pointTransform) {
        why = !h.unitSampling    ? "components sampled other than once a pixel"
              : h.pointTransform ? "samples shifted by a point transform"
                                 : "a scan that does not code every component in order";
        return false;
    }
    if (h.restartInterval && (h.restartInterval % h.width || h.predictor != 1)) {
        why = "restart intervals that begin inside rows or rows predicted from above";
        return false;
    }
    for (uint32_t c = 0; c < h.components; ++c) {
        int table = int(c);
        while (table >= 0 && !h.tables[table].defined)
            --table;
        if (table != h.scanTable[c]) {
            why = "Huffman tables named otherwise than by their components' places";
            return false;
        }
    }
    uint64_t wide = h.width;
    if (r.mosaic)
        wide *= h.components;
    if (r.mosaic && r.samplesPerPixel == 2)
        wide /= 2;
    if (r.samplesPerPixel == 1 && h.components > 1 && h.components * wide == r.rawWidth) {
        why = "streams of several components as many across as they have components";
        return false;
    }
    if (wide * r.samplesPerPixel != uint64_t(h.width) * h.components) {
        why = "JPEG rows of other samples than the rows it fills";
        return false;
    }
    return true;
}

/// A piece of a file as a lossless JPEG stream, read through pread a window at a time.
class PieceBytes final : public LosslessJpegBytes {
public:
    /// The piece of `size` bytes at `offset`, read into the `window` of `capacity` bytes (at least the
    /// piece's size or 65,540).
    PieceBytes(int fd, uint64_t offset, uint64_t size, uint8_t* window, size_t capacity)
        : _fd(fd), _offset(offset), _size(size), _window(window), _capacity(capacity) {}
    uint64_t size() const override { return _size; }
    const uint8_t* view(uint64_t at, size_t wanted, size_t& got) override {
        got = 0;
        if (at >= _size)
            return nullptr;
        const uint64_t end = std::min<uint64_t>(_size, at + wanted);
        if (at < _start || end > _start + _held) {
            const size_t n = size_t(std::min<uint64_t>(_size - at, _capacity));
            if (pread(_fd, _window, n, off_t(_offset + at)) != ssize_t(n))
                return nullptr;
            _start = at;
            _held = n;
        }
        got = size_t(_start + _held - at);
        return _window + (at - _start);
    }

private:
    int _fd;
    uint64_t _offset, _size;
    uint8_t* _window;
    size_t _capacity;
    uint64_t _start = 0;
    size_t _held = 0;
};

/// The strips or tiles of a TIFF-structured camera file read through pread, every read bounded by the
/// file: where the directory whose image data starts at a given offset keeps its pieces and how they
/// are laid out, whether each lies inside the file, and whether each stream of lossless JPEG gives the
/// samples of its piece.
class RawPieces {
public:
    explicit RawPieces(const char* path) : _fd(path ? open(path, O_RDONLY | O_CLOEXEC) : -1) {
        struct stat st {};
        if (_fd >= 0 && fstat(_fd, &st) == 0)
            _size = uint64_t(st.st_size);
        uint8_t order[2] = {};
        _motorola = read(0, order, 2) && order[0] == 'M';
    }
    ~RawPieces() {
        if (_fd >= 0)
            close(_fd);
    }
    RawPieces(const RawPieces&) = delete;
    RawPieces& operator=(const RawPieces&) = delete;

    RawPiecesVerdict check(const char* name, const RawReading& reading, RawStripsAsTiles& strips);
    bool asShotWhiteXY(double xy[2]) const;

private:
    struct Entry {
        uint32_t type = 0, count = 0;
        uint64_t values = 0; ///< where the values are
    };
    struct Directory {
        Entry offsets, counts;
        uint32_t compression = 1;
        bool tiled = false;
        uint32_t width = 0, length = 0, bitsPerSample = 0, samples = 1, planar = 1;
        uint32_t rowsPerStrip = 0xFFFFFFFF, tileWidth = 0, tileLength = 0;
    };

    bool read(uint64_t at, void* to, size_t n) const {
        return _fd >= 0 && at <= _size && n <= _size - at && pread(_fd, to, n, off_t(at)) == ssize_t(n);
    }
    /// The number of `bytes` (2 or 4) at `b` in the file's byte order.
    uint32_t decoded(const uint8_t* b, size_t bytes) const {
        uint32_t value = 0;
        for (size_t k = 0; k < bytes; ++k)
            value |= uint32_t(b[k]) << (8 * (_motorola ? bytes - 1 - k : k));
        return value;
    }
    bool number(uint64_t at, size_t bytes, uint32_t& value) const {
        uint8_t b[4] = {};
        if (!read(at, b, bytes))
            return false;
        value = decoded(b, bytes);
        return true;
    }
    /// The `i`th value of a SHORT or LONG entry.
    bool element(const Entry& e, uint32_t i, uint32_t& value) const {
        const size_t bytes = e.type == 3 ? 2 : 4;
        return (e.type == 3 || e.type == 4) && i < e.count &&
               number(e.values + uint64_t(i) * bytes, bytes, value);
    }
    /// Every value of a SHORT or LONG entry, read at once; false when they are not all inside the file.
    bool elements(const Entry& e, std::vector<uint32_t>& values) const {
        const size_t bytes = e.type == 3 ? 2 : 4;
        if ((e.type != 3 && e.type != 4) || uint64_t(e.count) * bytes > _size)
            return false;
        std::vector<uint8_t> raw(size_t(e.count) * bytes);
        if (!read(e.values, raw.data(), raw.size()))
            return false;
        values.resize(e.count);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = decoded(raw.data() + i * bytes, bytes);
        return true;
    }
    RawPiecesVerdict checkDirectory(const Directory& d, const char* name, const RawReading& reading,
                                    RawStripsAsTiles& strips);
    RawPiecesVerdict checkLossless(const Directory& d, const std::vector<uint32_t>& offsets,
                                   const std::vector<uint32_t>& counts, const char* name,
                                   const RawReading& reading, RawStripsAsTiles& strips);

    int _fd = -1;
    uint64_t _size = 0;
    bool _motorola = false;
};

RawPiecesVerdict RawPieces::checkDirectory(const Directory& d, const char* name, const RawReading& reading,
                                           RawStripsAsTiles& strips) {
    const char* kind = d.tiled ? "tile" : "strip";
    // LibRaw reads the offsets from the table itself, so a table the file does not hold whole leaves it
    // reading whatever the stream gives at the end (nothing).
    std::vector<uint32_t> offsets, counts;
    if (!elements(d.offsets, offsets) || (d.counts.count && !elements(d.counts, counts)))
        return said(RawPiecesVerdict::damaged, name,
                    formatted("the table of the RAW %ss lies beyond the file's end", kind));
    for (uint32_t i = 0; i < offsets.size(); ++i) {
        const uint32_t offset = offsets[i];
        const bool counted = i < counts.size();
        const uint32_t bytes = counted ? counts[i] : 0;
        if (offset >= _size || (counted && bytes > _size - offset))
            return said(RawPiecesVerdict::damaged, name,
                        formatted("RAW %s %u of %u lies beyond the file's end (bytes %u to %llu of %llu)",
                                  kind, i + 1, d.offsets.count, offset,
                                  static_cast<unsigned long long>(uint64_t(offset) + bytes),
                                  static_cast<unsigned long long>(_size)));
    }
#if LIBRAW_VERSION < LIBRAW_MAKE_VERSION(0, 21, 0)
    // This LibRaw reads plain samples from where the first tile starts, one picture row after another.
    if (d.compression == 1 && d.tiled && offsets.size() > 1)
        return said(RawPiecesVerdict::notSupported, name,
                    formatted("RAW samples in %zu plain tiles are not read", offsets.size()));
#endif
    if (d.compression != 7)
        return RawPiecesVerdict::whole;
    return checkLossless(d, offsets, counts, name, reading, strips);
}

RawPiecesVerdict RawPieces::checkLossless(const Directory& d, const std::vector<uint32_t>& offsets,
                                          const std::vector<uint32_t>& counts, const char* name,
                                          const RawReading& reading, RawStripsAsTiles& strips) {
    const char* kind = d.tiled ? "tile" : "strip";
    const RawPiecesVerdict damaged = RawPiecesVerdict::damaged, notSupported = RawPiecesVerdict::notSupported;
    if (d.width == 0 || d.length == 0)
        return said(damaged, name, formatted("the RAW picture is %u x %u pixels", d.width, d.length));
    if (d.planar == 2 && d.samples > 1)
        return said(notSupported, name, formatted("RAW samples in separate planes are not read"));
    // The grid of pieces the picture needs, and the size of each.
    uint32_t pieceWidth = d.width, pieceRows = std::min(d.rowsPerStrip, d.length);
    uint64_t across = 1;
    if (d.tiled) {
        if (d.tileWidth == 0 || d.tileLength == 0)
            return said(damaged, name,
                        formatted("the RAW tiles are %u x %u pixels", d.tileWidth, d.tileLength));
        pieceWidth = d.tileWidth;
        pieceRows = d.tileLength;
        across = (uint64_t(d.width) + pieceWidth - 1) / pieceWidth;
    } else if (d.rowsPerStrip == 0) {
        return said(damaged, name, formatted("the RAW strips are of 0 rows"));
    }
    const uint64_t down = (uint64_t(d.length) + pieceRows - 1) / pieceRows, needed = across * down;
    if (offsets.size() < needed || counts.size() < needed)
        return said(damaged, name,
                    formatted("the RAW picture needs %llu %ss and lists %zu with %zu byte counts",
                              static_cast<unsigned long long>(needed), kind, offsets.size(), counts.size()));
    // Two pieces in the same bytes are one picture given twice, not the file's.
    std::vector<std::pair<uint64_t, uint32_t>> starts(size_t(needed), {0, 0});
    for (uint32_t i = 0; i < needed; ++i)
        starts[i] = {offsets[i], i};
    std::sort(starts.begin(), starts.end());
    for (size_t k = 1; k < starts.size(); ++k)
        if (starts[k].first < starts[k - 1].first + counts[starts[k - 1].second])
            return said(damaged, name,
                        formatted("RAW %ss %u and %u lie in the same bytes", kind,
                                  std::min(starts[k].second, starts[k - 1].second) + 1,
                                  std::max(starts[k].second, starts[k - 1].second) + 1));

    // How LibRaw's decoder will lay the samples out: tile after tile from a table of offsets, each row
    // wrapped at the tile's width or the picture's, whichever is less; or, where it took no tile size (a
    // single tile is read so), the piece at the data's start alone, its rows a picture wide. Several
    // strips it is made to read as tiles a picture wide.
    const bool tableRead = reading.tileLength < uint32_t(INT_MAX);
    uint32_t wrap = std::min(reading.tileWidth, reading.rawWidth);
    if (!tableRead && !d.tiled && needed > 1) {
        if (d.offsets.type != 4)
            return said(notSupported, name, formatted("RAW strips listed in SHORT offsets are not read"));
        strips = RawStripsAsTiles{d.offsets.values, pieceRows};
        wrap = reading.rawWidth;
    }
    if (reading.rawWidth != d.width || reading.rawHeight != d.length ||
        (!tableRead && d.tiled && needed > 1) ||
        (tableRead && (!d.tiled || reading.tileWidth != d.tileWidth || reading.tileLength != d.tileLength)))
        return said(notSupported, name,
                    formatted("the RAW %ss are not read as the directory lays them out", kind));
    if (wrap != pieceWidth)
        return said(
            notSupported, name,
            formatted("RAW %ss of %u pixels across a picture of %u are not read", kind, pieceWidth, d.width));

    // Each piece's stream is read and walked on its own, the pieces side by side in bands; the first
    // piece found wanting is the one said, as if they were walked in turn.
    const unsigned class16Bits = reading.dngVersion && reading.dngVersion < 0x01010000 ? 16 : 0;
    const uint32_t samples = std::max<uint32_t>(d.samples, 1);
    struct Finding {
        uint64_t piece = UINT64_MAX;
        RawPiecesVerdict verdict = RawPiecesVerdict::whole;
        std::string what;
    };
    const std::vector<__XRectI> bands =
        image_detail::splitBands(__XRectI{0, 0, int64_t(pieceWidth) * pieceRows, int64_t(needed)}, true, 1);
    std::vector<Finding> findings(bands.size());
    auto walk = [&](uint64_t band, const __XRectI& r) {
        // A window of the band's largest piece, but at most 1 MB whatever a piece's byte count says.
        size_t capacity = 0;
        for (int64_t i = r.y; i < r.y + r.height; ++i)
            capacity = std::max<size_t>(capacity, std::min<size_t>(counts[size_t(i)], size_t(1) << 20));
        const std::unique_ptr<uint8_t[]> window(new uint8_t[std::max<size_t>(capacity, 1)]);
        LosslessJpegHeader header;
        std::string why;
        Finding& found = findings[band];
        for (uint64_t i = uint64_t(r.y); i < uint64_t(r.y + r.height) && found.piece == UINT64_MAX; ++i) {
            const uint32_t rows =
                d.tiled ? pieceRows : std::min<uint32_t>(pieceRows, d.length - i * pieceRows);
            PieceBytes bytes(_fd, offsets[i], counts[i], window.get(), capacity);
            const LosslessJpegVerdict read = readLosslessJpegHeader(bytes, header, why);
            found.piece = i;
            if (read == LosslessJpegVerdict::notSupported &&
                (header.frameType == 0xC0 || header.frameType == 0xC1))
                found.piece = UINT64_MAX; // the decoder's own road for these; it reads their header as before
            else if (read == LosslessJpegVerdict::notSupported)
                found = {i, notSupported,
                         formatted("RAW %s %llu holds a JPEG of another kind than lossless (0xFF%02X)", kind,
                                   static_cast<unsigned long long>(i + 1), header.frameType)};
            else if (read == LosslessJpegVerdict::damaged)
                found = {i, damaged, why};
            else if (uint64_t(header.width) * header.height * header.components !=
                     uint64_t(pieceWidth) * rows * samples)
                found = {
                    i, damaged,
                    formatted("its frame states %u x %u pixels of %u components for %u x %u pixels of %u",
                              header.width, header.height, header.components, pieceWidth, rows, samples)};
            else if (d.bitsPerSample >= 1 && d.bitsPerSample <= 16 && header.precision > d.bitsPerSample)
                found = {i, damaged,
                         formatted("it holds samples of %u bits for %u", header.precision, d.bitsPerSample)};
            else if (!libRawReadsAsWritten(header, reading, why))
                found = {i, notSupported, formatted("RAW %ss of %s are not read", kind, why.c_str())};
            else if (walkLosslessJpegScan(bytes, header, class16Bits, why) != LosslessJpegVerdict::whole)
                found = {i, damaged, why};
            else
                found.piece = UINT64_MAX;
        }
        return true;
    };
    if (!image_detail::runBands("raw lossless jpeg walk", bands, walk))
        for (uint64_t band = 0; band < bands.size(); ++band) // the pool refused the work: it is done here
            walk(band, bands[band]);
    const auto first = std::min_element(findings.begin(), findings.end(),
                                        [](const Finding& a, const Finding& b) { return a.piece < b.piece; });
    if (first == findings.end() || first->piece == UINT64_MAX)
        return RawPiecesVerdict::whole;
    if (first->verdict == notSupported)
        return said(notSupported, name, first->what);
    return said(damaged, name,
                formatted("RAW %s %llu of %llu: %s", kind, static_cast<unsigned long long>(first->piece + 1),
                          static_cast<unsigned long long>(needed), first->what.c_str()));
}

RawPiecesVerdict RawPieces::check(const char* name, const RawReading& reading, RawStripsAsTiles& strips) {
    uint32_t magic = 0, first = 0;
    if (!number(2, 2, magic) || magic != 42 || !number(4, 4, first))
        return RawPiecesVerdict::whole; // not a classic TIFF structure
    static const uint32_t kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    std::vector<uint64_t> pending = {first};
    std::unordered_set<uint64_t> visited;
    while (!pending.empty() && visited.size() < 64) {
        const uint64_t at = pending.back();
        pending.pop_back();
        uint32_t count = 0;
        if (at == 0 || !visited.insert(at).second || !number(at, 2, count))
            continue;
        Directory d;
        Entry subDirectories;
        for (uint32_t i = 0; i < std::min<uint32_t>(count, 1024); ++i) {
            const uint64_t e = at + 2 + 12 * uint64_t(i);
            uint32_t tag = 0;
            Entry entry;
            if (!number(e, 2, tag) || !number(e + 2, 2, entry.type) || !number(e + 4, 4, entry.count))
                break;
            const uint64_t bytes =
                entry.type < std::size(kTypeBytes) ? uint64_t(kTypeBytes[entry.type]) * entry.count : 0;
            uint32_t pointer = 0;
            entry.values = bytes <= 4 ? e + 8 : (number(e + 8, 4, pointer) ? pointer : 0);
            switch (tag) {
            case 256:
                element(entry, 0, d.width);
                break;
            case 257:
                element(entry, 0, d.length);
                break;
            case 258:
                element(entry, 0, d.bitsPerSample);
                break;
            case 259:
                element(entry, 0, d.compression);
                break;
            case 273:
            case 324:
                d.offsets = entry;
                d.tiled = tag == 324;
                break;
            case 277:
                element(entry, 0, d.samples);
                break;
            case 278:
                element(entry, 0, d.rowsPerStrip);
                break;
            case 279:
            case 325:
                d.counts = entry;
                break;
            case 284:
                element(entry, 0, d.planar);
                break;
            case 322:
                element(entry, 0, d.tileWidth);
                break;
            case 323:
                element(entry, 0, d.tileLength);
                break;
            case 330:
                subDirectories = entry;
                break;
            default:
                break;
            }
        }
        if (uint32_t next = 0; number(at + 2 + 12 * uint64_t(count), 4, next))
            pending.push_back(next);
        if (subDirectories.type == 13)
            subDirectories.type = 4; // IFD offsets are LONGs
        for (uint32_t i = 0, sub = 0; i < std::min<uint32_t>(subDirectories.count, 16); ++i)
            if (element(subDirectories, i, sub))
                pending.push_back(sub);
        uint32_t start = 0;
        if (d.offsets.count && (d.offsets.values == reading.dataOffset ||
                                (element(d.offsets, 0, start) && start == reading.dataOffset)))
            return checkDirectory(d, name, reading, strips);
    }
    return RawPiecesVerdict::whole;
}

bool RawPieces::asShotWhiteXY(double xy[2]) const {
    uint32_t magic = 0, first = 0, count = 0;
    if (!number(2, 2, magic) || magic != 42 || !number(4, 4, first) || !number(first, 2, count))
        return false;
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 1024); ++i) {
        const uint64_t e = first + 2 + 12 * uint64_t(i);
        uint32_t tag = 0, type = 0, n = 0, at = 0;
        if (!number(e, 2, tag) || !number(e + 2, 2, type) || !number(e + 4, 4, n))
            return false;
        if (tag != 50729)
            continue;
        if (type != 5 || n != 2 || !number(e + 8, 4, at))
            return false;
        for (int k = 0; k < 2; ++k) {
            uint32_t numerator = 0, denominator = 0;
            if (!number(at + 8 * uint64_t(k), 4, numerator) ||
                !number(at + 8 * uint64_t(k) + 4, 4, denominator) || numerator == 0 || denominator == 0)
                return false;
            xy[k] = double(numerator) / denominator;
        }
        return true;
    }
    return false;
}

} // namespace

bool readAsShotWhiteXY(const char* path, double xy[2]) {
    return RawPieces(path).asShotWhiteXY(xy);
}

RawPiecesVerdict checkRawPieces(const char* path, const char* name, const RawReading& reading,
                                RawStripsAsTiles& strips) {
    strips = RawStripsAsTiles{};
    return RawPieces(path).check(name ? name : "", reading, strips);
}

} // namespace ImageFile::detail
