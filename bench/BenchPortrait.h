#pragma once
// The 24 MP portraits of the plain benchmark programs: a bundled test portrait enlarged into a
// 6000 x 4000 JPEG (made on the first run into the benchmark's work folder, never committed).
#include <algorithm>
#include <cstdint>
#include <string>

#include "image/model/CImageDataInfo.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/ImageSaving.h"

/// A bundled test photo as loaded (8-bit B,G,R) and its file record; false when it is not such a photo.
inline bool loadBenchPhoto(const std::string& source, CImageDataInfo& photo,
                           ImageFile::IMAGE_FILE_DATA& record) {
    XImage loaded;
    return ImageFile::LoadImageFile(record, loaded, XString::fromUTF8(source), 1) == 0 &&
           photo.setImage(loaded) && photo.channelCount() == 3 && photo.bytesPerChannel() == 1;
}

/// A 6000 x 4000 portrait: a test portrait enlarged to the frame's height, placed `shift` pixels from
/// the left of a frame filled with its corner colour.
inline bool makeBenchPortrait(const std::string& source, const std::string& target, int shift) {
    ImageFile::IMAGE_FILE_DATA record;
    CImageDataInfo small;
    if (!loadBenchPhoto(source, small, record))
        return false;
    const int32_t height = 4000;
    const int32_t width = int32_t(int64_t(small.width()) * height / small.height());
    CImageDataInfo face;
    CImageDataInfo frame(6000, 4000, 3, 1);
    if (!small.resizeTo(face, width, height, 6) || !frame.hasImage())
        return false;
    const uint8_t* corner = small.image().pixelAddress(2, 2);
    for (int64_t y = 0; y < 4000; ++y) {
        uint8_t* row = frame.image().pixelAddress(0, y);
        for (int64_t x = 0; x < 6000; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = corner[c];
    }
    face.copyRect(frame, std::min(shift, 6000 - width), 0, 0, 0, width, height);
    ImageFile::SAVE_OPTIONS options;
    options.quality = 92;
    return ImageFile::SaveImageFile(frame, record.metadata, options, XString::fromUTF8(target), XString()) ==
           0;
}
