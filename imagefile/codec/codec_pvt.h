#pragma once
// Private to the codec layer: the entry points of the format files for the layer's own decoder
// table, the decoder over formats whose libraries decode whole images from memory, and the
// helpers the readers and writers share.

#include <memory>
#include <string>

#include "imagefile/codec/Codec.h"

namespace ImageFile::Codec {
std::unique_ptr<Decoder> makeJpegDecoder();
std::unique_ptr<Decoder> makePngDecoder();
std::unique_ptr<Decoder> makeTiffDecoder();
std::unique_ptr<Decoder> makeBmpDecoder();
std::unique_ptr<Decoder> makeWebpDecoder();
std::unique_ptr<Decoder> makeHeifDecoder();
std::unique_ptr<Decoder> makePpmDecoder();

/// A decoder for a format whose library decodes the whole picture from memory at once (WebP, HEIF,
/// PPM): open checks the signature and reads the facts with `probe`, decode runs `decodeBytes`,
/// which gives 3 channels of 8 or 16 bits in B,G,R (preferBGR) or R,G,B order, reduced by the
/// denominator where the format can.
class WholeImageDecoder : public Decoder {
public:
    using Sniff = bool (*)(const uint8_t* data, size_t size);
    using Probe = int32_t (*)(const uint8_t* data, size_t size, FrameInfo& info);
    using DecodeBytes = int32_t (*)(const uint8_t* data, size_t size, bool preferBGR,
                                    unsigned scaleDenominator, XImage& image);
    WholeImageDecoder(const XGUID& container, Sniff sniff, Probe probe, DecodeBytes decodeBytes)
        : _container(container), _sniff(sniff), _probe(probe), _decodeBytes(decodeBytes) {}
    XGUID container() const override { return _container; }
    bool sniff(const uint8_t* data, size_t size) const override { return data && _sniff(data, size); }
    int32_t open(const uint8_t* data, size_t size) override;
    int32_t decode(Frame& frame, bool preferBGR, unsigned scaleDenominator) override;

private:
    XGUID _container;
    Sniff _sniff;
    Probe _probe;
    DecodeBytes _decodeBytes;
};

/// The orientation, EXIF colour space and resolution stated by a TIFF structure (an EXIF block or a
/// TIFF file), into the frame facts.
void readExifFacts(const TiffStructure& structure, FrameInfo& info);
int32_t writeJpeg(const XImageInfo& image, const EncodeOptions& options, const std::string& path);
int32_t writePng(const XImageInfo& image, const EncodeOptions& options, const std::string& path);
int32_t writeTiff(const XImageInfo& image, const EncodeOptions& options, const std::string& path);
int32_t writeBmp(const XImageInfo& image, const EncodeOptions& options, const std::string& path);

/// Copies a B,G,R row of 8 or 16-bit samples into an 8-bit row (high bytes), swapping to R,G,B when asked;
/// with 4 channels the fourth (alpha) follows each pixel's colours.
void packRow8(const uint8_t* source, uint32_t bytesPerSample, uint8_t* destination, uint32_t width,
              bool toRGB, uint32_t channels = 3);
/// Copies a 16-bit B,G,R(,A) row into an R,G,B(,A) row.
void swapRow16(const uint16_t* source, uint16_t* destination, uint32_t width, uint32_t channels = 3);
} // namespace ImageFile::Codec
