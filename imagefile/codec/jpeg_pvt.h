#pragma once
// Private to the JPEG reader and writer (and the TIFF reader's check of JPEG
// strips): the error manager that turns libjpeg's fatal errors into a jump
// back to the codec boundary, the source every decode reads from, the strips
// both work in apart, and the writer's encode with a chosen strip height (for
// tests).

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <vector>

// jpeglib.h first: jerror.h lists the arithmetic decoder's messages only where its configuration says so.
#include <jpeglib.h>

#include <jerror.h>

#include "foundation/dispatch/XDispatch.h"
#include "imagefile/codec/Codec.h"

namespace ImageFile::Codec::jpeg_pvt {

/// Scans a JPEG stream is read with at most. Cameras and encoders write about 10; each scan of a
/// progressive file walks the coefficients of its components once, so a file of thousands of scans of
/// a few bytes each costs minutes.
constexpr int kMaxScans = 256;
/// The coefficient blocks all scans of a stream (or of a TIFF's strips together) may walk, in passes over
/// every block of the picture: a progressive photo takes about 5 to 6, one scan per coefficient 64. A
/// scan that carries next to nothing costs about 18 ns a block, so this bounds the work to about one
/// decode of the picture at any size.
constexpr uint64_t kMaxScanPasses = 64;

/// libjpeg error manager whose fatal errors jump back to the caller, and which counts warnings and keeps
/// the first that says the data is corrupt; with the progress monitor of createDecompress it holds the
/// stream to the limits on scans above.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    int warnings = 0;
    bool truncated = false;     ///< the bytes ran out before an end marker (damage where data was missing)
    bool corrupt = false;       ///< a warning of damaged or missing data (the library went on with grey)
    bool stopAtCorrupt = false; ///< the first such warning ends the decode as an error does
    bool overLimit = false;     ///< the stream was stopped at a limit on its scans (message says which)
    char message[JMSG_LENGTH_MAX] = {};
    char corruptMessage[JMSG_LENGTH_MAX] = {};
    char endMessage[JMSG_LENGTH_MAX] = {}; ///< the warning of bytes that ran out
    /// The first warning of damage around the picture's data, before its first scan (junk between header
    /// segments): libjpeg skips it, and the picture is whole.
    char aroundMessage[JMSG_LENGTH_MAX] = {};
    jpeg_progress_mgr progress{};
    uint64_t maxScanBlocks = 0; ///< 0: kMaxScanPasses times the blocks of the first frame met
    uint64_t scanBlocks = 0;    ///< the blocks the scans met so far walk (over every stream of the manager)
    int scan = 0;               ///< the scan of the current stream last counted
};

/// Whether libjpeg's warning `code` says the data is damaged or cut short: the library then fills what
/// it could not decode with grey or skips to the next marker, and the picture is not the file's.
bool isCorruptDataWarning(int code);
/// The same for the text of a warning that reached us formatted (libtiff passes libjpeg's on so).
bool isCorruptDataText(const char* text);
/// Whether the text is libjpeg's warning of bytes that ran out before the end marker.
bool isEndOfDataText(const char* text);

/// The kind of JPEG that libjpeg's fatal error `code` (with its first parameter) says the stream is, where
/// it is one the library does not decode (lossless, hierarchical, JPEG-LS, samples of other than 8
/// bits): an intact file of a kind that is not supported, not damage. Null for every other error.
const char* unsupportedKind(int code, int parameter);
/// The same for the text of such an error that reached us formatted (libtiff passes libjpeg's on so).
const char* unsupportedKindOfText(const char* text);

/// Installs the manager in the codec object; the caller must setjmp(manager.jump) before use.
void installErrorManager(jpeg_common_struct* info, ErrorManager& manager);
/// Creates the decoder (after installErrorManager) with the memory limit every decode has and the
/// progress monitor that stops a stream at kMaxScans scans or when its scans would walk more blocks than
/// the manager allows: before the first scan's data is decoded when the scans ahead in the source say
/// so, else at the scan that crosses the limit.
void createDecompress(jpeg_decompress_struct* info, ErrorManager& manager);

/// Makes libjpeg read `size` bytes at `data` (which outlive the decode) as it reads a file: in windows
/// of a few hundred bytes, and with the warning of a file cut short when it asks for more than there
/// is. libjpeg-turbo's Huffman decoder takes a path of its own while many bytes are in the window, and
/// that path turns a bad code into a zero without a word; windows too small for it keep every decode
/// (in one piece, in pieces, in bands, of a TIFF's strips) on the path that warns, so they all see the
/// same damage.
void setMemorySource(jpeg_decompress_struct* info, const uint8_t* data, size_t size);
/// How many bytes of the data libjpeg has taken from the source (the data's size once it ran out).
size_t sourceOffset(const jpeg_decompress_struct& info);

/// Every coefficient of every component of a progressive stream arrived, to its last bit.
bool coefficientsComplete(const jpeg_decompress_struct& info);
/// Whether a stream whose bytes ran out (no end marker) after all its rows were decoded is whole: one
/// Huffman-coded scan of every component, or progressive scans that brought every coefficient. The
/// Huffman decoder warns where it runs out of bits and the restart logic where a marker is missing, so
/// the picture's data was all there; the arithmetic decoder and the later scans of a sequential file
/// would have gone on with nothing and not said so.
bool wholeWithoutEnd(const jpeg_decompress_struct& info);

/// Reads the length of the segment whose marker libjpeg just read (from the source above) and skips
/// its bytes; where they are in the source's data: `offset` and `length` (cut at the data's end).
void skipSegment(j_decompress_ptr info, size_t& offset, size_t& length);

/// Markers the reader keeps: APP1 (EXIF, XMP), APP2 (ICC), APP13 (IPTC).
constexpr int kAPP1 = JPEG_APP0 + 1;
constexpr int kAPP2 = JPEG_APP0 + 2;
constexpr int kAPP13 = JPEG_APP0 + 13;

/// The strips of MCU rows that the writer encodes and the reader decodes apart: about as many as the
/// band runner cuts, none of fewer than 256 Ki pixels (a strip's own set-up would eat the gain) or
/// fewer than `minimumRows` rows. One range when the image is too small to cut.
std::vector<XSplitRange> splitMcuRows(uint64_t width, uint64_t mcuHeight, uint64_t mcuRows,
                                      uint64_t minimumRows = 1);

/// Numbers the restart markers of scan data from `first` on (mod 8); the count of markers met.
size_t renumberRestarts(uint8_t* data, size_t size, unsigned first);

/// The JPEG reader's full-size decode in pieces of `pieceMcuRows` MCU rows (0: its own choice) on the
/// band runner: each piece a file of its own made of the header and the piece's restart intervals (with
/// one MCU row more above and below where the chroma upsampling reads across the cut), so the frame
/// gets the samples of the decode in one piece. kUnsupported when the file is none to cut (no restart
/// markers at the starts of MCU rows, or markers out of turn; progressive, arithmetic-coded, CMYK or
/// more than one scan) or when a piece met an error or warning: the decode in one piece then serves.
int32_t decodeInPieces(const uint8_t* data, size_t size, bool preferBGR, uint32_t pieceMcuRows, Frame& frame);

/// The share of a band's decode that skipping its rows costs (the entropy decoding, against the inverse
/// transform, upsampling and colour conversion as well): from the scan's bytes and blocks, as measured
/// with libjpeg-turbo's SIMD paths.
double skipShare(uint64_t scanBytes, uint64_t blocks);

/// The first rows of `bands` bands of rows of an image of `height` rows (ascending, the first 0, each a
/// multiple of `rowAlignment`, the whole iMCU rows), chosen so that all bands take about as long when
/// skipping a row costs `skipShare` of decoding it: later bands are shorter, as they skip more. Fewer
/// starts when the image has fewer aligned rows than bands.
std::vector<uint64_t> bandStarts(uint64_t height, uint64_t rowAlignment, double skipShare, unsigned bands);

/// How a decode in bands cuts the rows and runs the bands.
struct BandChoice {
    unsigned bands = 0; ///< 0: a count from the image size and the cores
    double share = -1;  ///< the skip's share of a decode the heights are chosen for (below 0: skipShare of
                        ///< the file; 0: bands of equal heights)
    bool goOn = true;   ///< a decoder that ends its band goes on into the next while no other took it
};

/// The JPEG reader's full-size decode in bands of rows on the band runner, each band a decoder of its own
/// over the whole file that skips to the band's first row. kUnsupported when the file is none to decode
/// so (progressive, arithmetic-coded, not 8-bit, more than one scan, too small to pay for its bands) or
/// when a band met an error or warning: the decode in one piece then serves, with its own error or
/// warning.
int32_t decodeInBands(const uint8_t* data, size_t size, bool preferBGR, const BandChoice& choice,
                      Frame& frame);

/// Reads the JPEG data of a TIFF's strips or tiles in turn through the source above, after the tables
/// the TIFF keeps apart, as libtiff's decoder does, and listens to every warning: libtiff hands libjpeg a
/// strip whole (the path that says nothing of a bad code) and hears only the first warning of each, so a
/// harmless one (an unknown JFIF revision) hid the damage after it.
class SegmentCheck {
public:
    SegmentCheck();
    ~SegmentCheck();
    SegmentCheck(const SegmentCheck&) = delete;
    SegmentCheck& operator=(const SegmentCheck&) = delete;
    /// False when the tables cannot be read: libtiff then refuses the strips with its own error.
    bool readTables(const uint8_t* tables, size_t size);
    /// Bounds the scans of every stream checked together to kMaxScanPasses passes over a picture of
    /// `blocks` blocks (the directory's).
    void limitScans(uint64_t blocks) { _err.maxScanBlocks = kMaxScanPasses * blocks; }
    /// Whether libjpeg warns that the data of a strip or tile is damaged or cut short, or its scans go
    /// beyond the limits (overLimit(); the warning or limit in message()). A stream larger than
    /// `maxWidth` x `maxHeight`, or one libjpeg cannot read, is left to libtiff, which refuses it with its
    /// own error. What the rows need is read and no further, as libtiff reads it: a stream that ends
    /// without its end marker after whole data is no damage.
    bool damaged(const uint8_t* data, size_t size, uint32_t maxWidth, uint32_t maxHeight);
    /// Counts once more the scans of a stream checked before (a strip listed twice): false when they go
    /// beyond the limit.
    bool repeat(uint64_t scanBlocks);
    /// The blocks the scans of the streams checked so far walk.
    uint64_t scanBlocks() const { return _err.scanBlocks; }
    bool overLimit() const { return _err.overLimit; }
    const char* message() const { return _err.overLimit ? _err.message : _err.corruptMessage; }

private:
    jpeg_decompress_struct _cinfo{};
    ErrorManager _err;
    std::vector<uint8_t> _row;
    bool _created = false;
};

/// Converts one row of CMYK samples (inverted as the Adobe marker says, or not) to R,G,B or B,G,R.
void cmykToRow(const uint8_t* src, uint8_t* dst, uint32_t width, bool inverted, bool bgr);

/// The JPEG writer's encode into memory with strips of `stripMcuRows` MCU rows, each encoded apart and
/// joined with a restart marker after every MCU row (as many rows as the image has: one strip, so the
/// markers alone). 0: the writer's own choice; kOnePiece: the encode in one piece without markers.
constexpr uint32_t kOnePiece = ~0u;
int32_t encodeInStrips(const XImageInfo& image, const EncodeOptions& options, uint32_t stripMcuRows,
                       std::vector<uint8_t>& out);

} // namespace ImageFile::Codec::jpeg_pvt
