// The removal bits on save: which IFD0/EXIF tags, GPS and IPTC datasets reach the saved JPEG or TIFF, and the
// length-unit table behind the resolution.
#include <algorithm>

#include "imagefile/ImageSaving.h"
#include "imagefile/IptcRecords.h"
#include "imagefile/WicDecoding.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
// Adds nothing to ImageFileTest; the subclass only gives the tests their own suite name.
class SavingFilter : public ImageFileTest {};

// Fills a BGR8 image, three bytes a pixel, with a gradient. The largest values are 15 * 9 = 135,
// 11 * 13 = 143 and 15 + 11 = 26, so none of the casts to a byte wraps.
XImage smallPicture() {
    XImage img(__XSizeI{16, 12}, XPixelFormats::BGR8);
    for (int64_t y = 0; y < 12; ++y)
        for (int64_t x = 0; x < 16; ++x) {
            uint8_t* p = img.pixelAddress(x, y);
            p[0] = uint8_t(x * 9), p[1] = uint8_t(y * 13), p[2] = uint8_t(x + y);
        }
    return img;
}

// Only record 2 counts: a dataset with the same number in another record is no match.
bool hasDataset(const std::vector<IptcDataset>& ds, uint8_t number) {
    return std::any_of(ds.begin(), ds.end(),
                       [number](const IptcDataset& d) { return d.record == 2 && d.number == number; });
}
} // namespace

// Saves one tagged source under every row's removal bits, reads the copy back and compares what is
// left with the row. The bits add up: 14 is 2 + 4 + 8, so its row combines the losses of the three
// single ones.
TEST_F(SavingFilter, RemovalBitsDecideWhatReachesTheSavedFile) {
    METADATA source;
    source.ifd = MetaItemMap{{271, MetaItem::makeAscii("Zcam")},
                             {272, MetaItem::makeAscii("Z1")},
                             {306, MetaItem::makeAscii("2020:01:01 10:00:00")},
                             {270, MetaItem::makeAscii("desc")},
                             {315, MetaItem::makeAscii("Ann")},
                             {33432, MetaItem::makeAscii("(c) Ann")}};
    source.exif = MetaItemMap{{33434, MetaItem::makeRational(1, 250)}, // exposure time
                              {36880, MetaItem::makeAscii("+01:00")},  // offset time
                              {37386, MetaItem::makeRational(50, 1)},  // focal length
                              {37510, MetaItem::makeAscii("note")},    // user comment: kept
                              {41729, MetaItem::makeShort(1)},         // scene type
                              {41987, MetaItem::makeShort(0)},         // white balance
                              {42032, MetaItem::makeAscii("Bob")},     // camera owner
                              {42036, MetaItem::makeAscii("lens")}};
    source.gps = MetaItemMap{{1, MetaItem::makeAscii("N")}};
    source.iptc = BuildIptcBlock({{2, 25, "sea"},       // Keywords: always kept
                                  {2, 55, "20200101"},  // Date Created (2)
                                  {2, 80, "Ann"},       // By-line (4)
                                  {2, 116, "(c)"},      // Copyright Notice (4)
                                  {2, 90, "Oslo"},      // City (8)
                                  {2, 92, "Harbour"},   // Sub-location (8)
                                  {2, 101, "Norway"}}); // Country (8)

    // Mixes tags of both blocks. 42032 is left out because two different bits remove it, and 270
    // and 37510 because every row keeps them; each is checked on its own below.
    const uint16_t kCamera[] = {271, 272, 306, 33434, 36880, 37386, 41729, 41987, 42036};
    struct Row {
        int32_t bits;
        // True means the group is still there after the save, the opposite sense of iptcGone,
        // which lists what must be missing.
        bool camera, creator, gps;
        std::vector<uint8_t> iptcGone;
    } rows[] = {{0, true, true, true, {}},
                {2, false, true, true, {55}},
                {4, true, false, true, {80, 116}},
                {8, true, true, false, {90, 92, 101}},
                {14, false, false, false, {55, 80, 116, 90, 92, 101}}};
    const XImage img = smallPicture();
    for (const char* name : {"f.jpg", "f.tif"})
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(r.bits));
            SAVE_OPTIONS o;
            o.containerFormat = name[3] == 'j' ? GUID_ContainerFormatJpeg : GUID_ContainerFormatTiff;
            o.removeFlags = r.bits;
            o.embedThumbnail = false;
            ASSERT_EQ(SaveImageFile(img, source, o, dir.xfile(name), XString()), kSuccess);
            IMAGE_FILE_DATA rec;
            XImage back;
            ASSERT_EQ(LoadWicImage(rec, back, dir.xfile(name), 1), kSuccess);
            const METADATA& m = rec.metadata;
            // Both blocks are dereferenced below. They must exist even for bits 14, since 270
            // keeps the first and 37510 the second from being empty.
            ASSERT_TRUE(m.ifd && m.exif);
            for (uint16_t tag : kCamera) {
                // Either block will do, so this does not check which one a tag was saved in.
                bool there = m.ifd->count(tag) || m.exif->count(tag);
                EXPECT_EQ(there, r.camera) << "tag " << tag;
            }
            // Kept only when neither bit 2 nor bit 4 is set: there for 0 and 8, gone for 2, 4 and
            // 14.
            EXPECT_EQ(m.exif->count(42032) == 1, r.camera && r.creator)
                << "the owner's name goes with either";
            EXPECT_EQ(m.ifd->count(315) == 1, r.creator);
            EXPECT_EQ(m.ifd->count(33432) == 1, r.creator);
            EXPECT_EQ(m.ifd->count(270), 1u);
            EXPECT_EQ(m.exif->count(37510), 1u) << "the user comment is not camera data";
            EXPECT_EQ(m.gps.has_value(), r.gps);
            // With bits 14 six of the seven datasets go, but Keywords stays, so the block has to
            // be there in every row.
            ASSERT_TRUE(m.iptc) << "IPTC goes dataset by dataset, never whole";
            auto ds = ParseIptcBlock(m.iptc->data(), m.iptc->size());
            EXPECT_TRUE(hasDataset(ds, 25));
            for (uint8_t n : {55, 80, 116, 90, 92, 101}) {
                bool gone = std::find(r.iptcGone.begin(), r.iptcGone.end(), n) != r.iptcGone.end();
                // Checked both ways: a dataset outside the row's list must survive, so removing
                // too much fails as well. The cast to int makes the message print a number instead
                // of a character.
                EXPECT_EQ(hasDataset(ds, n), !gone) << "dataset 2:" << int(n);
            }
        }
}

TEST(SavingRules, LengthUnitTable) {
    // Dots per unit A as dots per unit B: times the number of A-units in one B-unit.
    const double kMetres[] = {1e-9, 1e-6, 1e-3, 1e-2, 1.0, 1e3, 9.461e15, 0.0254, 0.3048, 0.9144, 1609.344};
    // The unit code is the index into kMetres; 7 is the inch, 0.0254 m.
    for (int32_t a = 0; a <= 10; ++a) {
        SCOPED_TRACE(a);
        // Compares the quotient with 1, as the results run from about 2.5e7 (code 0) down to
        // 2.7e-18 (code 6), where a fixed absolute tolerance would accept even zero.
        EXPECT_NEAR(convertLengthUnit(1.0, a, 7) / (0.0254 / kMetres[a]), 1.0, 1e-12);
        EXPECT_DOUBLE_EQ(convertLengthUnit(3.5, a, a), 3.5);
        // With 11 as the target the answer is 1.0 whatever the value: the 42 is not passed
        // through.
        EXPECT_EQ(convertLengthUnit(42.0, a, 11), 1.0);
    }
    EXPECT_NEAR(convertLengthUnit(100.0, 3, 7), 254.0, 1e-9); // 100 dots/cm = 254 dpi
    EXPECT_NEAR(convertLengthUnit(254.0, 7, 3), 100.0, 1e-9);
    EXPECT_NEAR(convertLengthUnit(1.0, 4, 5), 1000.0, 1e-9);  // code 4 is the metre, 5 the kilometre
    EXPECT_NEAR(convertLengthUnit(1.0, 5, 6), 9.461e12, 1e3); // 6 is the light-year
    // 2 * 0.01 / 1.0 = 0.02, with 99 as the source unit.
    EXPECT_NEAR(convertLengthUnit(2.0, 99, 3), 0.02, 1e-15);  // an unknown unit counts as metres
}
