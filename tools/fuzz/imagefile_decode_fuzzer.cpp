// Fuzz target over every decoder of the image-file layer's decoder table (JPEG, PNG, TIFF, BMP,
// WebP, HEIF, PPM): each input goes through the signature test, the header reader, the full and
// reduced decodes, the embedded thumbnail and the copy into the system's image, and through the
// TIFF-structure reader and the walk of a camera file's lossless JPEG stream on their own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imagefile/LosslessJpegWalk.h"
#include "imagefile/WicDecoding.h"
#include "imagefile/codec/Codec.h"
#include "imagefile/codec/TiffStructure.h"

using namespace ImageFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Codec::TiffStructure structure;
    Codec::parseTiffStructure(data, size, structure);
    {
        detail::LosslessJpegMemory stream(data, size);
        detail::LosslessJpegHeader header;
        std::string why;
        if (detail::readLosslessJpegHeader(stream, header, why) == detail::LosslessJpegVerdict::whole)
            detail::walkLosslessJpegScan(stream, header, size % 2 ? 16 : 0, why);
    }
    for (const XGUID& container : Codec::decoderContainers()) {
        for (unsigned denominator : {1u, 8u}) {
            std::unique_ptr<Codec::Decoder> decoder = Codec::makeDecoder(container);
            if (!decoder->sniff(data, size) || decoder->open(data, size) != kSuccess)
                break;
            Codec::Frame frame;
            if (decoder->decode(frame, denominator == 1, denominator) == kSuccess) {
                XImage image;
                if (CopyFrameToImage(frame, image, 1) == kSuccess)
                    ApplyExifOrientation(image, decoder->info().orientation);
            }
            Codec::Frame thumbnail;
            if (decoder->decodeThumbnail(thumbnail) == kSuccess) {
                XImage image;
                CopyFrameToImage(thumbnail, image, 0);
            }
            IMAGE_FILE_DATA record;
            record.containerFormat = container;
            ReadFrameInfo(record, decoder->info());
        }
    }
    return 0;
}
