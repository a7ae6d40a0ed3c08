// Compares two renders of the same photo, channel by channel, in the 16-bit range: how far the new
// output stands from a reference at the 99th, 99.9th percentile and at most, in units of 1/255. Used to
// check that a faster path changes no picture more than the eye can tell:
//   pixel_drift reference.tif new.tif [limitP999 limitMax]
// Exit 0 when both figures are within the limits (default 1 and 2), 1 when not, 2 on an unreadable file.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "image/colour/XColorSpace.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/ImageLoading.h"

namespace {

/// The photo's pixels as 16-bit blue, green, red, in its own colour space (no conversion between the
/// two files: both come from the same program with the same output profile).
XImage load16(const char* path, XColorSpace& space) {
    ImageFile::IMAGE_FILE_DATA record;
    XImage image;
    if (ImageFile::LoadImageFile(record, image, XString::fromUTF8(path), 1) != 0 || image.isEmpty())
        return {};
    space = record.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : record.colorSpace;
    XImage out({image.width(), image.height()}, XPixelFormats::BGR16);
    if (out.isEmpty() || !convertImage(image, space, out, space))
        return {};
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: pixel_drift reference.tif new.tif [limitP999 limitMax]\n");
        return 2;
    }
    const double limitP999 = argc == 5 ? std::atof(argv[3]) : 1.0;
    const double limitMax = argc == 5 ? std::atof(argv[4]) : 2.0;
    XColorSpace refSpace, newSpace;
    const XImage ref = load16(argv[1], refSpace), out = load16(argv[2], newSpace);
    if (ref.isEmpty() || out.isEmpty()) {
        std::fprintf(stderr, "cannot read %s\n", ref.isEmpty() ? argv[1] : argv[2]);
        return 2;
    }
    if (ref.size() != out.size()) {
        std::fprintf(stderr, "sizes differ: %lldx%lld and %lldx%lld\n", static_cast<long long>(ref.width()),
                     static_cast<long long>(ref.height()), static_cast<long long>(out.width()),
                     static_cast<long long>(out.height()));
        return 1;
    }
    // A histogram of absolute differences in 16-bit steps.
    std::array<uint64_t, 65536> counts{};
    for (int64_t y = 0; y < ref.height(); ++y) {
        const auto* a = reinterpret_cast<const uint16_t*>(ref.pixelAddress(0, y));
        const auto* b = reinterpret_cast<const uint16_t*>(out.pixelAddress(0, y));
        for (int64_t i = 0; i < 3 * ref.width(); ++i)
            ++counts[static_cast<size_t>(std::abs(int(a[i]) - int(b[i])))];
    }
    const uint64_t total = static_cast<uint64_t>(3 * ref.width() * ref.height());
    auto percentile = [&](double p) {
        const uint64_t rank = static_cast<uint64_t>(p * static_cast<double>(total - 1));
        uint64_t seen = 0;
        for (size_t d = 0; d < counts.size(); ++d) {
            seen += counts[d];
            if (seen > rank)
                return static_cast<double>(d) / 257.0;
        }
        return 65535.0 / 257.0;
    };
    double worst = 0;
    for (size_t d = counts.size(); d-- > 0;)
        if (counts[d]) {
            worst = static_cast<double>(d) / 257.0;
            break;
        }
    uint64_t changed = total - counts[0];
    const double p99 = percentile(0.99), p999 = percentile(0.999);
    const bool within = p999 <= limitP999 && worst <= limitMax;
    const std::string name = std::filesystem::path(argv[2]).filename().string();
    std::printf("%s: p99 %.3f  p99.9 %.3f  max %.3f (1/255)  changed %.2f %% of channels  %s\n", name.c_str(),
                p99, p999, worst, 100.0 * static_cast<double>(changed) / static_cast<double>(total),
                within ? "within" : "OUTSIDE");
    return within ? 0 : 1;
}
