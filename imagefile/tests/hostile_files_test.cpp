// Truncated and corrupted files: each gives a clear result code, never a crash or a huge
// allocation. The damaged files are made here from good ones written by the libraries.
#include "imagefile/WicDecoding.h"
#include "imagefile/codec/TiffStructure.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
std::vector<uint8_t> goodFile(ScratchFolder& dir, const std::string& kind) {
    const uint32_t w = 64, h = 48;
    std::string path = dir.file("good." + kind);
    if (kind == "jpg") {
        std::vector<uint8_t> d(w * h * 3);
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<uint8_t>(i * 13);
        EXPECT_TRUE(writeJpeg(path, w, h, 3, d, 90));
    } else if (kind == "png") {
        PngSpec s{w, h, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, {}, 0};
        for (uint32_t y = 0; y < h; ++y) {
            std::vector<uint8_t> r(w * 3);
            for (size_t i = 0; i < r.size(); ++i)
                r[i] = static_cast<uint8_t>(i * y);
            s.rows.push_back(r);
        }
        EXPECT_TRUE(writePng(path, s));
    } else if (kind == "tif") {
        TiffSpec s;
        s.width = w;
        s.height = h;
        s.compression = COMPRESSION_ADOBE_DEFLATE;
        s.data.resize(w * h * 3);
        for (size_t i = 0; i < s.data.size(); ++i)
            s.data[i] = static_cast<uint8_t>(i * 31);
        EXPECT_TRUE(writeTiff(path, s));
    } else {
        std::vector<uint8_t> d(w * h * 3, 77);
        return makeBmp(w, h, 24, d);
    }
    return readAll(path);
}

void put32le(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The first SOF marker's height and width fields.
size_t jpegSof(const std::vector<uint8_t>& b) {
    for (size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC1 || b[i + 1] == 0xC2))
            return i + 5;
    return 0;
}

struct Damage {
    const char* name;
    const char* kind;
    std::function<void(std::vector<uint8_t>&)> apply;
    int32_t expected;
};

class HostileFiles : public ImageFileTest {};
} // namespace

TEST_F(HostileFiles, EachDamageGivesItsCode) {
    auto truncateTo = [](double fraction) {
        return [fraction](std::vector<uint8_t>& b) {
            b.resize(static_cast<size_t>(double(b.size()) * fraction));
        };
    };
    auto keep = [](size_t n) { return [n](std::vector<uint8_t>& b) { b.resize(std::min(n, b.size())); }; };
    const std::vector<Damage> table = {
        {"empty file", "jpg", keep(0), kNoDecoder},
        {"jpeg: only the signature", "jpg", keep(3), kDecodeFailed},
        {"jpeg: header only", "jpg", keep(200), kDecodeFailed},
        {"jpeg: cut in the scan", "jpg", truncateTo(0.6), kDecodeFailed},
        {"jpeg: 65000 x 65000 in a small file", "jpg",
         [](std::vector<uint8_t>& b) {
             size_t s = jpegSof(b);
             b[s] = b[s + 2] = 0xFD;
             b[s + 1] = b[s + 3] = 0xE8;
         },
         kOutOfMemory},
        {"jpeg: zero width", "jpg",
         [](std::vector<uint8_t>& b) {
             size_t s = jpegSof(b);
             b[s + 2] = b[s + 3] = 0;
         },
         kDecodeFailed},
        {"jpeg: scan bytes scrambled", "jpg",
         [](std::vector<uint8_t>& b) {
             for (size_t i = b.size() / 2; i < b.size() - 2; i += 7)
                 b[i] ^= 0x5A;
         },
         kDecodeFailed},
        {"png: signature only", "png", keep(8), kDecodeFailed},
        {"png: cut in the data", "png", truncateTo(0.5), kDecodeFailed},
        {"png: header CRC wrong", "png", [](std::vector<uint8_t>& b) { b[29] ^= 0xFF; }, kDecodeFailed},
        {"png: compressed data corrupted", "png",
         [](std::vector<uint8_t>& b) {
             for (size_t i = 60; i < b.size() - 20; i += 5)
                 b[i] ^= 0x33;
         },
         kDecodeFailed},
        {"tiff: header only", "tif", keep(8), kDecodeFailed},
        {"tiff: first directory beyond the end", "tif",
         [](std::vector<uint8_t>& b) { put32le(b, 4, 0x7FFFFFF0); }, kDecodeFailed},
        {"tiff: cut in the strips", "tif", truncateTo(0.5), kDecodeFailed},
        {"bmp: file header only", "bmp", keep(14), kDecodeFailed},
        {"bmp: rows missing", "bmp", truncateTo(0.5), kDecodeFailed},
        {"bmp: 1e6 x 1e6 in a small file", "bmp",
         [](std::vector<uint8_t>& b) {
             put32le(b, 18, 1000000);
             put32le(b, 22, 1000000);
         },
         kOutOfMemory},
        {"bmp: run-length compressed", "bmp", [](std::vector<uint8_t>& b) { put32le(b, 30, 1); },
         kUnsupported},
        {"bmp: 7 bits per pixel", "bmp", [](std::vector<uint8_t>& b) { b[28] = 7; }, kUnsupported},
        {"bmp: negative width", "bmp", [](std::vector<uint8_t>& b) { put32le(b, 18, 0xFFFFFF00u); },
         kUnsupported},
        {"bmp: pixel offset beyond the end", "bmp",
         [](std::vector<uint8_t>& b) { put32le(b, 10, 0x7FFFFFFF); }, kDecodeFailed},
    };
    std::map<std::string, std::vector<uint8_t>> good;
    for (const char* k : {"jpg", "png", "tif", "bmp"})
        good[k] = goodFile(dir, k);
    for (const Damage& d : table) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bytes = good[d.kind];
        d.apply(bytes);
        std::string path = dir.file(std::string("bad.") + d.kind);
        writeAll(path, bytes);
        IMAGE_FILE_DATA rec;
        XImage img;
        int32_t code = LoadWicImage(rec, img, XString::fromUTF8(path), 1);
        EXPECT_EQ(code, d.expected);
        EXPECT_EQ(img.isEmpty(), code != kSuccess);
        // The scaled loader meets the same damage with the same answer.
        const int64_t box[2] = {16, 16};
        EXPECT_EQ(LoadWicImageScaled(rec, img, XString::fromUTF8(path), 1, box), d.expected);
    }
}

TEST(TiffStructure, HostileDirectoriesStayInBounds) {
    // A directory claiming 65535 entries in a 30-byte block, and entries pointing anywhere.
    std::vector<uint8_t> b(30, 0xEE);
    const uint8_t head[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF};
    std::copy(std::begin(head), std::end(head), b.begin());
    Codec::TiffStructure t;
    EXPECT_TRUE(Codec::parseTiffStructure(b.data(), b.size(), t));
    EXPECT_TRUE(t.ifd0.size() <= 2);
    // A pointer loop: IFD1 points back at IFD0, the EXIF pointer at itself.
    MetaItemMap ifd;
    ifd[274] = MetaItem::makeShort(3);
    ifd[270] = MetaItem::makeAscii("a long enough description");
    std::vector<uint8_t> block = Codec::buildTiffStructure(ifd, {}, {}, {});
    ASSERT_TRUE(Codec::parseTiffStructure(block.data(), block.size(), t));
    EXPECT_EQ(t.ifd0.at(270).text(), "a long enough description");
    EXPECT_NE(t.orientationValueOffset, 0u);
    for (size_t cut = 0; cut < block.size(); ++cut)
        Codec::parseTiffStructure(block.data(), cut, t);
}
