// The transform of a photo's space into the working space made ahead of the retouch (while the photo
// loads) converts as the one the conversion makes for itself, also when made beside a conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include "image/colour/XColorSpace.h"
#include "image/model/XImage.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "pipeline/PhotoRetouch.h"

namespace {

XImage makePhoto() {
    XImage photo({97, 61}, XPixelFormats::BGR8);
    for (int64_t y = 0; y < photo.height(); ++y) {
        uint8_t* row = photo.pixelAddress(0, y);
        for (int64_t i = 0; i < photo.width() * 3; ++i)
            row[i] = static_cast<uint8_t>((i * 37 + y * 11) % 256);
    }
    return photo;
}

XImage toWorking(const XImageInfo& photo, const XColorSpace& space) {
    XImage working(photo.size(), XPixelFormats::BGR16);
    EXPECT_TRUE(convertImage(photo, space, working, XColorSpace::workingSpace()));
    return working;
}

bool sameSamples(const XImageInfo& a, const XImageInfo& b) {
    for (int64_t y = 0; y < a.height(); ++y)
        if (std::memcmp(a.pixelAddress(0, y), b.pixelAddress(0, y), static_cast<size_t>(a.width()) * 6) != 0)
            return false;
    return true;
}

TEST(WorkingConversion, MadeAheadConvertsAsTheConversionAlone) {
    const XImage photo = makePhoto();
    // Made ahead for the default (an empty space is sRGB) while another space's conversion runs.
    std::future<void> ahead = std::async(std::launch::async, [] { prepareWorkingConversion(XColorSpace()); });
    const XImage adobe = toWorking(photo, XColorSpace::builtIn(1));
    ahead.get();
    const XImage srgb = toWorking(photo, XColorSpace::builtIn(0));
    // Made ahead again (nothing is made twice), and the conversions give the same samples as before.
    prepareWorkingConversion(XColorSpace::builtIn(0));
    prepareWorkingConversion(XColorSpace::builtIn(1));
    EXPECT_TRUE(sameSamples(toWorking(photo, XColorSpace::builtIn(0)), srgb));
    EXPECT_TRUE(sameSamples(toWorking(photo, XColorSpace::builtIn(1)), adobe));
    EXPECT_FALSE(sameSamples(adobe, srgb));
}

} // namespace
