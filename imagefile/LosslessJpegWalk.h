#pragma once
// Private to the image-file layer: a bounded walk of one lossless JPEG stream (the strip or tile of a
// camera's raw data) that reads its segments and then every Huffman code of its scan, without
// reconstructing a sample. It tells whether the stream gives every sample it states before its data
// ends or a marker comes; what the samples are is the decoder's business.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ImageFile::detail {

/// One Huffman table of a stream as its segment defines it: the number of codes of each length 1-16 and
/// their symbols in code order.
struct LosslessJpegTable {
    bool defined = false;
    uint8_t counts[17] = {}; ///< counts[n]: codes of n bits
    uint8_t symbols[256] = {};
    uint32_t symbolCount = 0;
};

/// What the segments of a lossless JPEG stream state up to its first scan.
struct LosslessJpegHeader {
    uint8_t frameType = 0; ///< the frame marker's second byte; 0xC3 for lossless Huffman coding
    uint32_t precision = 0, height = 0, width = 0, components = 0;
    bool unitSampling = true;      ///< every component sampled 1 x 1
    uint32_t restartInterval = 0;  ///< in pixels; 0: none
    uint32_t predictor = 0;        ///< 1-7
    uint32_t pointTransform = 0;   ///< the bits the samples are shifted by
    bool scanInFrameOrder = false; ///< the scan codes every frame component, in the frame's order
    uint8_t scanTable[4] = {};     ///< the table each component of the scan is coded with
    LosslessJpegTable tables[4];   ///< the tables of class 0 defined before the scan
    size_t dataStart = 0;          ///< where the scan's coded data begins
};

/// What a walk finds of a stream.
enum class LosslessJpegVerdict {
    whole,        ///< it gives what it states
    damaged,      ///< it breaks the format, or its data ends before its last sample
    notSupported, ///< a kind of JPEG other than lossless Huffman coding (the decoder takes none)
};

/// The bytes of a stream, handed to the walk a window at a time (a file's piece need not be read whole).
class LosslessJpegBytes {
public:
    virtual ~LosslessJpegBytes() = default;
    /// The stream's length in bytes.
    virtual uint64_t size() const = 0;
    /// The bytes from `at` on: at least `wanted` of them (up to 65,540), fewer only where the stream ends;
    /// their count in `got` (0 beyond the end, or when they cannot be read). Valid until the next call.
    virtual const uint8_t* view(uint64_t at, size_t wanted, size_t& got) = 0;
};

/// A stream in memory.
class LosslessJpegMemory final : public LosslessJpegBytes {
public:
    LosslessJpegMemory(const uint8_t* data, size_t size) : _data(data), _size(data ? size : 0) {}
    uint64_t size() const override { return _size; }
    const uint8_t* view(uint64_t at, size_t, size_t& got) override {
        got = at < _size ? size_t(_size - at) : 0;
        return got ? _data + at : nullptr;
    }

private:
    const uint8_t* _data;
    size_t _size;
};

/// Reads the segments of the stream up to its first scan: damaged when they do not lead from a start
/// marker through a frame header to a scan whose components and tables the frame and the segments hold
/// (`why` says which is wrong); not supported for a frame of another kind than lossless Huffman coding
/// (only the segments around it are read then).
LosslessJpegVerdict readLosslessJpegHeader(LosslessJpegBytes& stream, LosslessJpegHeader& header,
                                           std::string& why);

/// Decodes every Huffman code of the scan of a stream whose header `readLosslessJpegHeader` read whole
/// (from `header.dataStart`): whole when the codes give every sample of every component, restart markers
/// in their order where an interval ends, before the data ends or another marker comes; damaged, and
/// `why`, when the data ends or a marker comes first or a code is one the tables do not hold. Class 16
/// codes take `class16Bits` more bits (0 as the format says; 16 in the first DNG files' streams). One
/// pass over the bytes the samples need; no allocation.
LosslessJpegVerdict walkLosslessJpegScan(LosslessJpegBytes& stream, const LosslessJpegHeader& header,
                                         unsigned class16Bits, std::string& why);

} // namespace ImageFile::detail
