#include "imagefile/LosslessJpegWalk.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace ImageFile::detail {

namespace {

/// Segments a stream may have before its scan; writers make a handful, and the decoder stops at this many.
constexpr unsigned kMaxSegments = 1024;

std::string text(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0) {
    char line[160];
    std::snprintf(line, sizeof line, format, a, b, c);
    return line;
}

/// Whether a table's codes fit the code space (no length holds more codes than are left for it) and its
/// symbols are difference classes 0-16; `why` when not.
bool usableTable(const LosslessJpegTable& t, unsigned id, std::string& why) {
    uint32_t code = 0;
    for (unsigned length = 1; length <= 16; ++length) {
        code = (code + t.counts[length]);
        if (code > (1u << length)) {
            why = text("its Huffman table %u holds more codes of %u bits than there are", id, length);
            return false;
        }
        code <<= 1;
    }
    for (uint32_t i = 0; i < t.symbolCount; ++i)
        if (t.symbols[i] > 16) {
            why = text("its Huffman table %u codes a difference of class %u", id, t.symbols[i]);
            return false;
        }
    return true;
}

/// A table ready to decode: codes of up to kFastBits bits looked up at once, longer ones by length.
class Decoder {
public:
    static constexpr unsigned kFastBits = 9;

    explicit Decoder(const LosslessJpegTable& t) : _symbols(t.symbols) {
        uint32_t code = 0, index = 0;
        for (unsigned length = 1; length <= 16; ++length) {
            _offset[length] = int32_t(index) - int32_t(code);
            for (unsigned i = 0; i < t.counts[length]; ++i, ++code, ++index)
                if (length <= kFastBits)
                    for (uint32_t fill = 0; fill < (1u << (kFastBits - length)); ++fill)
                        _fast[(code << (kFastBits - length)) | fill] =
                            uint16_t(length << 8 | t.symbols[index]);
            _last[length] = t.counts[length] ? int32_t(code) - 1 : -1;
            code <<= 1;
        }
    }

    /// The code at the top of `peek` (16 bits): its length in bits and its symbol; length 0 when the table
    /// holds no such code.
    unsigned decode(uint32_t peek, unsigned& symbol) const {
        if (const uint16_t entry = _fast[peek >> (16 - kFastBits)]) {
            symbol = entry & 0xFF;
            return entry >> 8;
        }
        for (unsigned length = kFastBits + 1; length <= 16; ++length) {
            const int32_t code = int32_t(peek >> (16 - length));
            if (code <= _last[length]) {
                symbol = _symbols[code + _offset[length]];
                return length;
            }
        }
        return 0;
    }

private:
    const uint8_t* _symbols;
    uint16_t _fast[1u << kFastBits] = {}; ///< length << 8 | symbol; 0: a longer code or none
    int32_t _last[17] = {};               ///< the last code of each length; -1: none
    int32_t _offset[17] = {};             ///< symbol index minus code, for each length
};

/// The scan's bits: bytes stuffed after 0xFF taken out, stopping where a marker or the end comes.
class Bits {
public:
    Bits(LosslessJpegBytes& stream, uint64_t start) : _stream(stream), _at(start), _end(stream.size()) {}

    /// At least `wanted` (up to 57) bits held, or every bit before the marker or the end.
    void fill(int wanted) {
        while (_count < wanted && !_stopped) {
            // Two bytes in view: a 0xFF is data only with a 0 after it.
            if (_at + 2 > _viewEnd && _viewEnd < _end && !look())
                break;
            if (_at >= _viewEnd) {
                _stopped = true;
                break;
            }
            const uint8_t b = _view[_at - _viewStart];
            if (b == 0xFF) {
                if (_at + 1 >= _viewEnd || _view[_at + 1 - _viewStart] != 0x00) {
                    _stopped = true; // a marker (or a last lone 0xFF): the coded data ends before it
                    break;
                }
                _at += 2;
            } else {
                ++_at;
            }
            _held |= uint64_t(b) << (56 - _count);
            _count += 8;
        }
    }
    uint32_t peek16() const { return uint32_t(_held >> 48); }
    int count() const { return _count; }
    void skip(int bits) {
        _held <<= bits;
        _count -= bits;
    }
    /// Whether the bits ended where the data ends (else at a marker).
    bool atEnd() const { return _at + 1 >= _end; }
    uint64_t position() const { return _at; }

    /// The end of a restart interval: the padding of its last byte dropped, then the marker RST`number`;
    /// false when the data ends or another marker comes instead.
    bool restart(unsigned number) {
        _held = 0;
        _count = 0;
        // Bytes the interval's codes did not need are passed over, as the decoder passes over them, and
        // fill bytes before the marker.
        for (;;) {
            if (_at + 2 > _viewEnd && _viewEnd < _end && !look())
                return false;
            if (_at + 1 >= _viewEnd)
                return false;
            const uint8_t b = _view[_at - _viewStart], next = _view[_at + 1 - _viewStart];
            if (b == 0xFF && next != 0x00 && next != 0xFF)
                break;
            _at += b == 0xFF && next == 0x00 ? 2 : 1;
        }
        if (_view[_at + 1 - _viewStart] != 0xD0 + number)
            return false;
        _at += 2;
        _stopped = false;
        return true;
    }

private:
    /// A new view from the current byte on; false when nothing more can be read.
    bool look() {
        size_t got = 0;
        _view = _stream.view(_at, kWindow, got);
        _viewStart = _at;
        _viewEnd = _view ? _at + got : _at;
        return _view != nullptr;
    }

    static constexpr size_t kWindow = 65536;
    LosslessJpegBytes& _stream;
    uint64_t _at, _end;
    const uint8_t* _view = nullptr;
    uint64_t _viewStart = 0, _viewEnd = 0; ///< the bytes in view
    uint64_t _held = 0;                    ///< the bits held, first at the top
    int _count = 0;
    bool _stopped = false;
};

} // namespace

LosslessJpegVerdict readLosslessJpegHeader(LosslessJpegBytes& stream, LosslessJpegHeader& h,
                                           std::string& why) {
    h = LosslessJpegHeader{};
    const auto damaged = [&why](std::string reason) {
        why = std::move(reason);
        return LosslessJpegVerdict::damaged;
    };
    const uint64_t size = stream.size();
    size_t got = 0;
    const uint8_t* start = stream.view(0, 2, got);
    if (got < 2 || start[0] != 0xFF || start[1] != 0xD8)
        return damaged("it does not start with a JPEG start marker");
    bool frame = false;
    uint8_t ids[256] = {};
    uint64_t pos = 2;
    for (unsigned segments = 0;; ++segments) {
        if (segments == kMaxSegments)
            return damaged(text("it has more than %u segments before its scan", kMaxSegments));
        const uint8_t* m = pos + 4 <= size ? stream.view(pos, 4, got) : nullptr;
        if (!m || got < 4 || m[0] != 0xFF)
            return damaged(text("its segments do not lead to a scan (byte %u)", unsigned(pos)));
        const uint8_t marker = m[1];
        const size_t length = size_t(m[2]) << 8 | m[3];
        if (marker == 0x00 || marker == 0x01 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD9))
            return damaged(text("a marker 0xFF%02X stands among its segments", marker));
        if (length < 2 || pos + 2 + length > size)
            return damaged(text("its segment 0xFF%02X ends beyond the stream", marker));
        const size_t n = length - 2;
        const uint8_t* s = stream.view(pos + 4, n, got);
        if (n && (!s || got < n))
            return damaged(text("its segment 0xFF%02X cannot be read", marker));
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (frame)
                return damaged("it has a second frame header");
            frame = true;
            h.frameType = marker;
            if (n < 6 || n != 6 + 3 * size_t(s[5]))
                return damaged("its frame header has the wrong length");
            h.precision = s[0];
            h.height = uint32_t(s[1]) << 8 | s[2];
            h.width = uint32_t(s[3]) << 8 | s[4];
            h.components = s[5];
            for (uint32_t c = 0; c < h.components; ++c) {
                const uint8_t id = s[6 + 3 * c], sampling = s[7 + 3 * c];
                if (ids[id])
                    return damaged(text("its frame lists component %u twice", id));
                ids[id] = uint8_t(c + 1);
                if ((sampling >> 4) == 0 || (sampling & 15) == 0)
                    return damaged(text("its component %u is sampled 0 times", id));
                h.unitSampling = h.unitSampling && sampling == 0x11;
            }
        } else if (marker == 0xC4) {
            for (size_t k = 0; k < n;) {
                const unsigned kind = s[k] >> 4, id = s[k] & 15;
                if (kind > 1 || id > 3 || k + 17 > n)
                    return damaged(
                        text("its Huffman table segment holds a table of class %u, number %u", kind, id));
                uint32_t total = 0;
                for (unsigned length = 1; length <= 16; ++length)
                    total += s[k + length];
                if (total > 256 || k + 17 + total > n)
                    return damaged(text("its Huffman table %u holds more codes than its segment", id));
                if (kind == 0) {
                    LosslessJpegTable& t = h.tables[id];
                    t.defined = true;
                    t.symbolCount = total;
                    for (unsigned length = 1; length <= 16; ++length)
                        t.counts[length] = s[k + length];
                    for (uint32_t i = 0; i < total; ++i)
                        t.symbols[i] = s[k + 17 + i];
                }
                k += 17 + total;
            }
        } else if (marker == 0xDD) {
            if (n != 2)
                return damaged("its restart interval segment has the wrong length");
            h.restartInterval = uint32_t(s[0]) << 8 | s[1];
        } else if (marker == 0xDA) {
            if (!frame)
                return damaged("its scan comes before a frame header");
            const uint32_t count = n ? s[0] : 0;
            if (count == 0 || count > 4 || n != 4 + 2 * size_t(count))
                return damaged("its scan header has the wrong length");
            h.dataStart = pos + 2 + length;
            // Another kind of frame: its tables and scan are read by other rules.
            if (h.frameType != 0xC3)
                return LosslessJpegVerdict::notSupported;
            if (h.precision < 2 || h.precision > 16)
                return damaged(text("its samples have %u bits", h.precision));
            if (h.width == 0 || h.height == 0 || h.components == 0)
                return damaged(text("its frame states %u x %u pixels of %u components", h.width, h.height,
                                    h.components));
            bool inOrder = count == h.components;
            uint8_t seen[256] = {};
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t id = s[1 + 2 * i], table = s[2 + 2 * i] >> 4;
                if (!ids[id] || seen[id]++)
                    return damaged(
                        text("its scan codes component %u, which its frame does not list once", id));
                inOrder = inOrder && ids[id] == i + 1;
                if (table > 3 || !h.tables[table].defined)
                    return damaged(text("it has no Huffman table %u for component %u", table, id));
                if (!usableTable(h.tables[table], table, why))
                    return LosslessJpegVerdict::damaged;
                h.scanTable[i] = table;
            }
            h.scanInFrameOrder = inOrder;
            h.predictor = s[1 + 2 * count];
            h.pointTransform = s[3 + 2 * count] & 15;
            if (h.predictor < 1 || h.predictor > 7)
                return damaged(text("its scan states predictor %u", h.predictor));
            if ((s[3 + 2 * count] >> 4) != 0 || h.pointTransform >= h.precision)
                return damaged("its scan states a successive approximation");
            return LosslessJpegVerdict::whole;
        }
        pos += 2 + length;
    }
}

LosslessJpegVerdict walkLosslessJpegScan(LosslessJpegBytes& stream, const LosslessJpegHeader& h,
                                         unsigned class16Bits, std::string& why) {
    const uint32_t count = h.scanInFrameOrder ? h.components : 0;
    if (h.frameType != 0xC3 || count == 0 || count > 4 || h.dataStart > stream.size()) {
        why = "its header was not read whole";
        return LosslessJpegVerdict::damaged;
    }
    // One decoder per table the scan uses (most streams use one for every component).
    std::optional<Decoder> byTable[4];
    const Decoder* decoders[4] = {};
    for (uint32_t c = 0; c < count; ++c) {
        const uint8_t t = h.scanTable[c];
        if (!byTable[t])
            byTable[t].emplace(h.tables[t]);
        decoders[c] = &*byTable[t];
    }
    Bits bits(stream, h.dataStart);
    const uint64_t pixels = uint64_t(h.width) * h.height;
    const uint64_t interval = h.restartInterval ? h.restartInterval : pixels;
    unsigned restarts = 0;
    for (uint64_t first = 0; first < pixels; first += interval) {
        if (first && !bits.restart(restarts++ % 8)) {
            why = text("restart marker %u is missing after pixel %u of %u", (restarts - 1) % 8,
                       unsigned(first), unsigned(pixels));
            return LosslessJpegVerdict::damaged;
        }
        for (uint64_t pixel = first, last = std::min(pixels, first + interval); pixel < last; ++pixel)
            for (uint32_t c = 0; c < count; ++c) {
                bits.fill(32);
                unsigned symbol = 0;
                const unsigned length = decoders[c]->decode(bits.peek16(), symbol);
                const int needed = int(length) + int(symbol == 16 ? class16Bits : symbol);
                if (length != 0 && needed <= bits.count()) {
                    bits.skip(needed);
                    continue;
                }
                if (length == 0 && bits.count() >= 16)
                    why = text("the code at byte %u (pixel %u of %u) is not one its tables hold",
                               unsigned(bits.position()), unsigned(pixel), unsigned(pixels));
                else
                    why = text(bits.atEnd() ? "its data ends at pixel %u of %u"
                                            : "a marker comes at pixel %u of %u",
                               unsigned(pixel), unsigned(pixels));
                return LosslessJpegVerdict::damaged;
            }
    }
    return LosslessJpegVerdict::whole;
}

} // namespace ImageFile::detail
