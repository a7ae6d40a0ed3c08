// System helpers: folder listing with filters and recursion, folder creation, the read-only
// attribute, number and label texts, the version text and the pixel-layout mapping.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "controls/system/SystemHelpers.h"
#include "controls/tests/controls_test_support.h"
#include "foundation/text/XString.h"

using namespace PECTRL;

using ctrltest::u16;

namespace {} // namespace

// Each case compares the whole vector, so the order of the listing is checked as well as its
// content. The order is that of the UTF-16 code units: "Zazir.JPG" comes before "a.png" because
// 'Z' (0x5A) is below 'a' (0x61).
TEST(ListFolderFiles, FiltersHiddenEntriesAndRecursion) {
    ctrltest::ScratchFolder root;
    for (const char* f : {"Zazir.JPG", "b.jpg", "a.png", "noext", ".hidden.jpg", "sub/c.jpg",
                          "sub/deeper/d.JPEG", ".secret/e.jpg", "sub/f.txt"})
        ctrltest::writeFile(root / f, "x");
    std::filesystem::create_directory_symlink(root / "sub", root / "loop"); // never followed
    std::filesystem::create_symlink(root / "b.jpg", root / "link.jpg");     // a link to a file is a file
    // The folder is passed without a trailing slash, yet the results must carry one between the
    // folder and the relative name.
    const std::u16string base = u16(root.path()) + u"/";
    struct Case {
        std::vector<std::u16string> filters;
        bool recursive;
        std::vector<std::u16string> expected;
    };
    // A filter ignores letter case (".jpg" takes "Zazir.JPG") and an empty filter list lets every
    // visible file through, even "noext". Names starting with a dot are left out, and so is what
    // lies below such a folder: ".secret/e.jpg" is missing from the recursive case although it
    // matches. Had "loop" been entered, "loop/c.jpg" would show up there too.
    const Case cases[] = {
        {{u".jpg"}, false, {u"Zazir.JPG", u"b.jpg", u"link.jpg"}},
        {{}, false, {u"Zazir.JPG", u"a.png", u"b.jpg", u"link.jpg", u"noext"}},
        {{u".jpg", u".jpeg"},
         true,
         {u"Zazir.JPG", u"b.jpg", u"link.jpg", u"sub/c.jpg", u"sub/deeper/d.JPEG"}},
        {{u".tif"}, true, {}},
    };
    for (const Case& k : cases) {
        // The stale entry shows that the vector is replaced, not appended to, even when nothing
        // matches, as with ".tif".
        std::vector<std::u16string> out = {u"stale"};
        const size_t n = ListFolderFiles(u16(root.path()).c_str(), k.filters, out, k.recursive);
        std::vector<std::u16string> expected;
        for (const auto& e : k.expected)
            expected.push_back(base + e);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(n, out.size());
    }
    std::vector<std::u16string> out = {u"stale"};
    EXPECT_EQ(ListFolderFiles(u16(root / "absent").c_str(), {}, out, 1), 0u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ListFolderFiles(nullptr, {}, out, 1), 0u);
    EXPECT_EQ(ListFolderFiles((base + u"b.jpg").c_str(), {}, out, 1), 0u) << "a file is not a folder";
}

TEST(CreateFolderTree, MakesEveryMissingLevel) {
    ctrltest::ScratchFolder root;
    // The trailing slash must not count as one more, nameless level.
    const std::u16string deep = u16(root / "a/b/c") + u"/";
    EXPECT_TRUE(CreateFolderTree(deep.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root / "a/b/c"));
    EXPECT_TRUE(CreateFolderTree(deep.c_str())) << "an existing folder";
    EXPECT_FALSE(CreateFolderTree(u""));
    EXPECT_FALSE(CreateFolderTree(nullptr));
    ctrltest::writeFile(root / "file", "x");
    EXPECT_FALSE(CreateFolderTree(u16(root / "file/below").c_str())) << "a file blocks the way";
    // Unlike CreateFolderTree, this takes the path of a file: the last part is left alone and only
    // the folders above it are made.
    EXPECT_TRUE(EnsureFolderExists(u16(root / "out/2024/photo.jpg").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root / "out/2024"));
    EXPECT_FALSE(std::filesystem::exists(root / "out/2024/photo.jpg"));
}

TEST(ClearReadOnlyHidden, GivesTheOwnerWriteAccessBack) {
    ctrltest::ScratchFolder root;
    ctrltest::writeFile(root / "locked.jpg", "x");
    ::chmod((root / "locked.jpg").c_str(), 0444);
    ClearReadOnlyHidden(u16(root / "locked.jpg").c_str());
    struct stat st;
    ASSERT_EQ(::stat((root / "locked.jpg").c_str(), &st), 0);
    // Only the owner's write bit is added, 0444 | 0200 = 0644, while group and others stay
    // read-only. The mask 0777 removes the file-type bits that stat also puts into st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ClearReadOnlyHidden(u16(root / "absent").c_str()); // nothing to do, no failure
}

TEST(FormatDecimal, TrailingZerosDropped) {
    struct Case {
        double value;
        int decimals;
        const char16_t* expected;
    };
    // The number is rounded to the given decimals first and its trailing zeros go afterwards:
    // 0.004 with 2 decimals becomes "0.00" and then "0". Zeros before the decimal point must stay,
    // so 100 does not shrink to "1". A tie goes to the even digit (2.5 gives "2"), and negative
    // decimals give six places with the zeros kept.
    const Case cases[] = {
        {10.05, 2, u"10.05"}, {3.0, 1, u"3"},         {7, 0, u"7"},     {2.5, 2, u"2.5"}, {2.0, 2, u"2"},
        {-0.25, 3, u"-0.25"}, {1.5, -1, u"1.500000"}, {100, 2, u"100"}, {0.004, 2, u"0"}, {2.5, 0, u"2"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(FormatDecimal(k.value, k.decimals), k.expected) << k.value << " " << k.decimals;
    EXPECT_EQ(makeEllipsisLabel(u"Save as"), u"Save as\u2026");
    EXPECT_EQ(makeEllipsisLabel(nullptr), u"\u2026");
}

TEST(SystemTexts, VersionTextNamesTheKernel) {
    const std::u16string text = GetWindowsVersionText();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(text.rfind(u"Linux(", 0), 0u);
    EXPECT_EQ(text.back(), u')');
    EXPECT_EQ(GetWindowsVersionText(), GetWindowsVersionText()) << "read once";
}

TEST(PixelFormatFromWicGuid, LayoutsAndTheirWords) {
    using L = ImageFile::Codec::PixelLayout;
    struct Case {
        L layout;
        uint32_t word;
    };
    // Straight and premultiplied alpha share a word (bgra32 and pbgra32), so the layout cannot be
    // recovered from the word alone. Layouts without a word of their own, such as indexed8, give
    // 0.
    const Case cases[] = {
        {L::gray8, 0x00080108},
        {L::gray16, 0x00080110},
        {L::grayFloat32, 0x00080120},
        {L::bgr24, 0x01240308},
        {L::rgb24, 0x04210308},
        {L::bgr32, 0x01240408},
        {L::bgra32, 0x81240408},
        {L::pbgra32, 0x81240408},
        {L::rgba32, 0x84210408},
        {L::prgba32, 0x84210408},
        {L::bgr48, 0x01240310},
        {L::rgb48, 0x04210310},
        {L::bgra64, 0x81240410},
        {L::pbgra64, 0x81240410},
        {L::rgba64, 0x84210410},
        {L::prgba64, 0x84210410},
        {L::rgbFloat96, 0x04210320},
        {L::rgbaFloat128, 0x84210420},
        {L::prgbaFloat128, 0x84210420},
        {L::indexed8, 0},
        {L::blackWhite, 0},
        {L::unknown, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PixelFormatFromWicGuid(k.layout), k.word) << ImageFile::Codec::layoutName(k.layout);
}
