// The removal filters of the saved copy and the exiftool transfer list.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "imagefile/ImageSaving.h"
#include "imagefile/IptcRecords.h"
#include "imagefile/MetadataFilter.h"

using namespace ImageFile;

// Each row gives a tag number, a mask of removal bits and whether the tag may be written. The rows
// show two layers: 259, 273 and 37500 are refused even with a mask of 0, while others fall only to
// a certain bit. For example 315 is refused under 4 but written under 2. A tag can answer to more
// than one bit, as 42032 does: 2 and 4 each remove it, 8 does not.
TEST(WriteBack, TagFilterTable) {
    struct Case {
        uint16_t tag;
        int32_t bits;
        bool written;
    } cases[] = {
        {256, 0, true},    {257, 14, true},   {270, 14, true},   {274, 14, true},   {282, 14, true},
        {305, 14, true},   {37510, 2, true},  {259, 0, false},   {273, 0, false},   {296, 0, false},
        {700, 0, false},   {34675, 0, false}, {37500, 0, false}, {41728, 0, false}, {100, 0, false},
        {20500, 0, false}, {271, 0, true},    {271, 2, false},   {272, 2, false},   {306, 2, false},
        {33434, 2, false}, {34855, 2, false}, {36867, 2, false}, {37386, 2, false}, {42036, 2, false},
        {42032, 8, true},  {42032, 2, false}, {315, 4, false},   {33432, 4, false}, {315, 2, true},
        {42032, 4, false}, {40093, 4, false}, {40093, 10, true}, {65000, 4, false}, {65001, 2, false},
        {65001, 4, true},  {50735, 2, false}, {34735, 8, false}, {33922, 8, false}, {33922, 4, true},
        {33432, 8, true},  {41985, 2, false}, {42016, 2, false}, {41730, 2, false}, {36880, 2, false},
    };
    // The failure message prints tag and mask because one loop runs the whole table; without them
    // a failing row could not be told from the others.
    for (const Case& c : cases)
        EXPECT_EQ(IsExifTagWritable(c.tag, c.bits), c.written) << c.tag << " bits " << c.bits;
}

// Checks the item filter by name first, then the same mask rules through WriteMetadataItems on a
// full set of metadata.
TEST(WriteBack, IptcFilterAndFilteredCopy) {
    // A removal bit acts on its own kind only: "Date Created" falls to 2 and survives 4. The two
    // names after it fall to 4, the four place names to 8.
    EXPECT_FALSE(IsIptcItemWritable("Date Created", 2));
    EXPECT_TRUE(IsIptcItemWritable("Date Created", 4));
    EXPECT_FALSE(IsIptcItemWritable("By-line", 4));
    EXPECT_FALSE(IsIptcItemWritable("Contact", 4));
    EXPECT_FALSE(IsIptcItemWritable("Sub-location", 8));
    EXPECT_FALSE(IsIptcItemWritable("Country/Primary Location Name", 8));
    EXPECT_FALSE(IsIptcItemWritable("Province/State", 8));
    EXPECT_FALSE(IsIptcItemWritable("City", 8));
    // 14 is 2 | 4 | 8, so an item that survives it is touched by none of the three bits.
    EXPECT_TRUE(IsIptcItemWritable("Keywords", 14));

    // The source mixes entries that the mask 8 | 2 removes with entries it keeps. 271 goes because
    // of bit 2, while 315 stays because bit 4 is not set.
    METADATA source;
    source.ifd = MetaItemMap{{271, MetaItem::makeAscii("Zcam")},
                             {270, MetaItem::makeAscii("desc")},
                             {274, MetaItem::makeShort(6)},
                             {315, MetaItem::makeAscii("Ann")}};
    // Both entries have to go for the map to end up empty: 33434 falls to bit 2, and 37500 is
    // refused under any mask in the table above, even 0.
    source.exif = MetaItemMap{{33434, MetaItem::makeRational(1, 250)}, {37500, MetaItem::makeAscii("mn")}};
    source.gps = MetaItemMap{{1, MetaItem::makeAscii("N")}};
    // The records alternate between kept and dropped, so the parsed result also shows that the
    // survivors keep their source order.
    source.iptc = BuildIptcBlock({{2, 25, "sea"}, {2, 90, "Oslo"}, {2, 80, "Ann"}, {2, 95, "Viken"}});
    source.xmp = "<x/>";

    METADATA copy;
    WriteMetadataItems(8 | 2, source, copy);
    // The maps and the IPTC block can be absent, so presence is asserted before they are
    // dereferenced; an EXPECT would let the test run on into an empty value.
    ASSERT_TRUE(copy.ifd);
    EXPECT_EQ(copy.ifd->count(271), 0u);
    EXPECT_EQ(copy.ifd->count(270), 1u);
    EXPECT_EQ(copy.ifd->count(274), 1u);
    EXPECT_EQ(copy.ifd->count(315), 1u);
    EXPECT_FALSE(copy.exif) << "an EXIF map left empty is dropped";
    EXPECT_FALSE(copy.gps);
    ASSERT_TRUE(copy.iptc);
    // The block is parsed again rather than compared as bytes. Of the four records, "Oslo" and
    // "Viken" fall to bit 8, and "Ann" stays because bit 4 is not set.
    auto kept = ParseIptcBlock(copy.iptc->data(), copy.iptc->size());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].value, "sea");
    EXPECT_EQ(kept[1].value, "Ann");
    // The XMP text is carried over whole in spite of the mask. Its fields are held back elsewhere,
    // by the exclusions that buildTagCopyArguments puts in the exiftool argument list.
    EXPECT_EQ(copy.xmp, source.xmp);
}

// An empty argument list means that no exiftool run is wanted. The cases first go through the
// reasons for an empty list, then check the order of a full one.
TEST(WriteBack, TransferList) {
    auto transfer = [](const METADATA& m, int32_t bits, bool removeAll, const char16_t* source,
                       XGUID container = GUID_ContainerFormatJpeg) {
        SAVE_OPTIONS o;
        o.containerFormat = container;
        o.removeFlags = bits;
        o.removeAllMetadata = removeAll;
        return buildTagCopyArguments(m, o, XString(source), XString(u"/b.jpg"), {40, 30});
    };
    METADATA none;
    EXPECT_TRUE(transfer(none, 0, false, u"/a.jpg").empty()) << "no XMP and no maker note: no request";
    METADATA m;
    m.exif = MetaItemMap{{37500, MetaItem::makeAscii("mn")}};
    // The maker note is the only thing to carry here and bit 2 removes it, so nothing is left to
    // ask for.
    EXPECT_TRUE(transfer(m, 2, false, u"/a.jpg").empty());
    // With no XMP in the source the list has no XMP argument. Make and Model travel together with
    // the maker note, and the target path comes last.
    std::vector<std::string> expected{
        "-overwrite_original", "-n",          "-tagsFromFile",   "/a.jpg", "-EXIF:Make",
        "-EXIF:Model",         "-MakerNotes", "--photoshop:all", "/b.jpg"};
    EXPECT_EQ(transfer(m, 0, false, u"/a.jpg"), expected);
    EXPECT_EQ(transfer(m, 0, false, u"/a.jpg", GUID_ContainerFormatTiff), expected);
    EXPECT_TRUE(transfer(m, 0, false, u"/a.jpg", GUID_ContainerFormatPng).empty()) << "JPEG and TIFF only";
    EXPECT_TRUE(transfer(m, 0, false, u"").empty()) << "no source";
    m.xmp = "<x/>";
    // By now m holds both XMP and a maker note, so the empty result comes from removeAllMetadata
    // alone.
    EXPECT_TRUE(transfer(m, 0, true, u"/a.jpg").empty());
    auto all = transfer(m, 14, false, u"-a.jpg");
    const std::vector<std::string> exclusions = TagCopyExclusions(14);
    // The sum is four leading arguments, the XMP copy, the photoshop exclusion, the exclusion list
    // and the target. It is an ASSERT because the fixed indexes below rely on this layout.
    ASSERT_EQ(all.size(), 4u + 1 + 1 + exclusions.size() + 1) << "bit 2 also drops the maker note";
    EXPECT_EQ(all[1], "-n") << "values go over as stored, not through their display form";
    EXPECT_EQ(all[3], "./-a.jpg") << "a path beginning with - must not read as an option";
    EXPECT_EQ(all[4], "-XMP:all>all:all") << "each XMP tag stays in its own namespace";
    EXPECT_EQ(all[5], "--photoshop:all");
    // Index 6 is the first argument after the six fixed ones, and end() - 1 leaves out the target
    // path, so the range is exactly the exclusions.
    EXPECT_EQ(std::vector<std::string>(all.begin() + 6, all.end() - 1), exclusions);
    EXPECT_EQ(all[6], "--XMP-photoshop:DateCreated");
    EXPECT_EQ(all.back(), "/b.jpg");

    // The creator and location exclusions keep their first fields in their order, kind by kind.
    auto position = [](const std::vector<std::string>& list, const char* tag) {
        // A tag that is not in the list gives the list's size, not -1. The checks on presence and
        // absence below therefore compare with twelve.size().
        return std::find(list.begin(), list.end(), tag) - list.begin();
    };
    // 12 is 4 | 8: the creator and location kinds without the kind of bit 2.
    const std::vector<std::string> twelve = TagCopyExclusions(12);
    const char* const creator[] = {"--XMP-dc:Creator",
                                   "--XMP-photoshop:AuthorsPosition",
                                   "--XMP-photoshop:Credit",
                                   "--XMP-dc:Rights",
                                   "--XMP-photoshop:CaptionWriter",
                                   "--XMP-iptcCore:Creator*",
                                   "--XMP-xmpRights:UsageTerms",
                                   "--XMP-xmpRights:WebStatement"};
    const char* const location[] = {"--XMP-photoshop:Country", "--XMP-iptcCore:CountryCode",
                                    "--XMP-photoshop:State", "--XMP-photoshop:City",
                                    "--XMP-iptcCore:Location"};
    // The creator fields must stand at 0, 1, 2 and so on, which also fixes that this kind opens
    // the list when bit 2 is not set.
    for (size_t i = 0; i < std::size(creator); ++i)
        EXPECT_EQ(position(twelve, creator[i]), ptrdiff_t(i)) << creator[i];
    // The location fields are measured from the first of them, not from the end of the creator
    // array, so further creator exclusions may stand between the two groups.
    const ptrdiff_t firstLocation = position(twelve, location[0]);
    for (size_t i = 0; i < std::size(location); ++i)
        EXPECT_EQ(position(twelve, location[i]), firstLocation + ptrdiff_t(i)) << location[i];
    EXPECT_LT(firstLocation, ptrdiff_t(twelve.size()));
    EXPECT_EQ(position(twelve, "--XMP-photoshop:DateCreated"), ptrdiff_t(twelve.size()))
        << "bit 2 is not asked for";
}

TEST(WriteBack, TransferCarriesCommentRightsAndTheSavedColourSpace) {
    METADATA m;
    m.commentOrRights = true;
    // m is captured by reference, so each call sees the values that commentOrRights and xmp have
    // at that moment. The later steps change m and reuse the lambda.
    auto transfer = [&m](int32_t bits, XGUID container, const XColorSpace& space = XColorSpace()) {
        SAVE_OPTIONS o;
        o.containerFormat = container;
        o.removeFlags = bits;
        o.colorSpace = space;
        return buildTagCopyArguments(m, o, XString(u"/a.jpg"), XString(u"/b.jpg"), {40, 30});
    };
    const std::vector<std::string> jpeg{"-overwrite_original",
                                        "-n",
                                        "-tagsFromFile",
                                        "/a.jpg",
                                        "--photoshop:all",
                                        "-Photoshop:CopyrightFlag",
                                        "-Photoshop:URL",
                                        "-File:Comment",
                                        "/b.jpg"};
    EXPECT_EQ(transfer(0, GUID_ContainerFormatJpeg), jpeg)
        << "a comment or the rights alone ask for the copy";
    std::vector<std::string> tiff = jpeg;
    // Index 7 is "-File:Comment". Changing the order of the list above would make this remove
    // another argument.
    tiff.erase(tiff.begin() + 7);
    EXPECT_EQ(transfer(0, GUID_ContainerFormatTiff), tiff) << "a TIFF has no comment segment";
    // Bit 4 takes the rights fields out but leaves the comment, so a request is still made.
    const std::vector<std::string> creatorGone = transfer(4, GUID_ContainerFormatJpeg);
    EXPECT_EQ(std::count(creatorGone.begin(), creatorGone.end(), "-Photoshop:CopyrightFlag"), 0);
    EXPECT_EQ(std::count(creatorGone.begin(), creatorGone.end(), "-File:Comment"), 1);

    m.commentOrRights = false;
    // Both colour fields are present in the source XMP, which is what makes the list end with
    // replacements for them.
    m.xmp = "<rdf:Description exif:ColorSpace='1' photoshop:ICCProfile='sRGB IEC61966-2.1'/>";
    // Index 0 must yield the value 1, and indexes 1 and 3 must yield 65535. The profile name
    // follows the profile passed in, not the sRGB name in the source.
    for (size_t space : {0u, 1u, 3u}) {
        const XColorSpace& profile = XColorSpace::builtIn(space);
        const std::vector<std::string> a = transfer(0, GUID_ContainerFormatJpeg, profile);
        // The last five arguments are two pairs and the target path. In each pair the source's
        // field is first kept out of the copy and then assigned, so the old value cannot describe
        // the newly saved pixels.
        const std::vector<std::string> tail(a.end() - 5, a.end());
        EXPECT_EQ(tail, (std::vector<std::string>{
                            "--XMP-exif:ColorSpace",
                            space ? "-XMP-exif:ColorSpace#=65535" : "-XMP-exif:ColorSpace#=1",
                            "--XMP-photoshop:ICCProfileName",
                            "-XMP-photoshop:ICCProfileName=" + profile.descriptionText(), "/b.jpg"}))
            << space;
    }
    m.xmp = "<rdf:Description dc:title='x'/>";
    // Seven is the fixed frame: four leading arguments, the XMP copy, the photoshop exclusion and
    // the target.
    EXPECT_EQ(transfer(0, GUID_ContainerFormatJpeg, XColorSpace::builtIn(1)).size(), 7u)
        << "no colour field the source does not have";
}

// FindKindsLeft sorts listed tags of the requested kinds by whether they still hold a value, and
// builds the arguments that clear them.
TEST(WriteBack, MakerNoteFieldsThatStillHoldSomething) {
    const std::vector<ListedTag> listing = ParseTagListing(
        R"({"SourceFile": "a.jpg", "MakerNotes:Canon:TimeZoneCity": "n/a", "MakerNotes:Canon:OwnerName": "",
            "MakerNotes:Pentax:HometownCity": "Los Angeles", "MakerNotes:Casio:HometownCity": "  ",
            "MakerNotes:Nikon:Location": "Harbour", "MakerNotes:Canon:FirmwareVersion": "1.0"})");
    ASSERT_EQ(listing.size(), 6u);
    // With 12 the six entries part as follows: two hold real text, "n/a" is reported in setToNone,
    // the empty and the blank value are passed over, and SourceFile and FirmwareVersion belong to
    // neither kind.
    KindsLeft left = FindKindsLeft(listing, 12);
    EXPECT_EQ(left.makerNoteFields, (std::vector<std::string>{"Pentax:HometownCity", "Nikon:Location"}));
    EXPECT_EQ(left.setToNone, std::vector<std::string>{"Canon:TimeZoneCity n/a"});
    // The clearing argument drops the maker's name: "Pentax:HometownCity" is reported, but
    // "-MakerNotes:HometownCity=" is written.
    EXPECT_EQ(left.clearing, (std::vector<std::string>{"-MakerNotes:HometownCity=", "-MakerNotes:Location="}))
        << "a field emptied or holding its value of nothing is not written again";
    EXPECT_TRUE(left.otherFields.empty());
    EXPECT_TRUE(
        FindKindsLeft(ParseTagListing(R"({"MakerNotes:Canon:TimeZoneCity": "n/a"})"), 4).setToNone.empty())
        << "the value that holds nothing counts only for its own kind";
    // A field of a fixed place is set to its value that holds nothing, not deleted.
    left = FindKindsLeft(ParseTagListing(R"({"MakerNotes:Canon:TimeZoneCity": "Denver"})"), 8);
    EXPECT_EQ(left.clearing, std::vector<std::string>{"-MakerNotes:TimeZoneCity=n/a"});
    EXPECT_EQ(left.makerNoteFields, std::vector<std::string>{"Canon:TimeZoneCity"});
    // The fields of a structure the copy brings whole are deleted one by one.
    left = FindKindsLeft(ParseTagListing(R"({"XMP:XMP-iptcExt:ArtworkCreator": ["Art Maker", "Bo"],
        "XMP:XMP-iptcExt:ArtworkTitle": "Sea Piece"})"),
                         4);
    // A list value counts as holding something. ArtworkTitle has a value too but is not of the
    // kind of bit 4, so it is left alone.
    EXPECT_EQ(left.clearing, std::vector<std::string>{"-XMP-iptcExt:ArtworkCreator="});
    EXPECT_EQ(left.otherFields, std::vector<std::string>{"XMP-iptcExt:ArtworkCreator"});
}
