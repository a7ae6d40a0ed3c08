// Settings, module start, file-kind rules and the file and text helpers.
#include <sys/stat.h>
#include <tinyxml.h>

#include "imagefile/ImageFileTypes.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
// The returned element belongs to doc, so the caller must keep doc alive while using it. That is
// why the document is passed in and not created here.
TiXmlElement* parse(TiXmlDocument& doc, const char* xml) {
    doc.Parse(xml);
    return doc.RootElement();
}
} // namespace

// Reads settings over the built-in defaults and checks what is merged, refused or left alone. In a
// camera entry -1 means that no value is set.
TEST(IFConfigsTest, DefaultsAndReading) {
    IFConfigs c;
    EXPECT_EQ(c.demosaic, 11);
    EXPECT_EQ(c.cameras.at("Canon EOS 7D").whiteLevel, 12277);
    EXPECT_EQ(c.cameras.at("Canon EOS 7D").demosaic, -1);
    EXPECT_EQ(c.cameras.at("Fujifilm S5000").whiteLevel, -1);
    EXPECT_EQ(c.cameras.at("Fujifilm S5000").demosaic, 3);
    EXPECT_EQ(c.cameras.size(), 12u);
    EXPECT_STREQ(c.sectionName(), "IFConfigs");

    TiXmlDocument doc;
    // The white levels test both ends of the accepted range: 254 and 70000 are refused, 255 and
    // 65535 are taken. A refused value does not discard the camera; its entry is still made with
    // -1.
    c.readXml(parse(doc,
                    "<appConfigs><IFConfigs><demosaic>amaze</demosaic><cameras>"
                    "<camera model=\"Canon EOS 7D\" demosaic=\"AHD\"/>"
                    "<camera model=\"A\" whiteLevel=\"254\"/><camera model=\"B\" whiteLevel=\"255\"/>"
                    "<camera model=\"C\" whiteLevel=\"65535\"/><camera model=\"D\" whiteLevel=\"70000\"/>"
                    "<camera model=\"E\" whiteLevel=\"x\" demosaic=\"ap-ahd\"/>"
                    "<camera whiteLevel=\"300\"/><camera model=\"\" whiteLevel=\"300\"/>"
                    "</cameras></IFConfigs></appConfigs>"));
    EXPECT_EQ(c.demosaic, 11); // unknown name leaves the default
    // The XML gives only a demosaic for this model, so the default white level must survive:
    // reading merges into an entry and does not replace it.
    EXPECT_EQ(c.cameras.at("Canon EOS 7D").whiteLevel, 12277);
    EXPECT_EQ(c.cameras.at("Canon EOS 7D").demosaic, 3);
    EXPECT_EQ(c.cameras.at("A").whiteLevel, -1);
    EXPECT_EQ(c.cameras.at("B").whiteLevel, 255);
    EXPECT_EQ(c.cameras.at("C").whiteLevel, 65535);
    EXPECT_EQ(c.cameras.at("D").whiteLevel, -1);
    EXPECT_EQ(c.cameras.at("E").whiteLevel, -1);
    EXPECT_EQ(c.cameras.at("E").demosaic, 12);
    EXPECT_EQ(c.cameras.count(""), 0u);
    // The five new entries are A to E. "Canon EOS 7D" was among the twelve already, and the two
    // cameras with a missing or empty model add nothing.
    EXPECT_EQ(c.cameras.size(), 12u + 5);

    TiXmlDocument doc2;
    // Here the section is itself the root element, whereas above it was a child of appConfigs;
    // readXml has to find it in both places.
    c.readXml(parse(doc2, "<IFConfigs><demosaic>VNG</demosaic></IFConfigs>"));
    EXPECT_EQ(c.demosaic, 1);
    IFConfigs d;
    TiXmlDocument doc3;
    d.readXml(parse(doc3, "<appConfigs><Other/></appConfigs>"));
    // Neither a document without the section nor a null element may change the defaults.
    d.readXml(nullptr);
    EXPECT_EQ(d.demosaic, 11);
    EXPECT_EQ(d.cameras.size(), 12u);
    // Setting a white level for an unknown model creates its entry, with the demosaic left unset.
    d.setWhiteLevel("New Cam", 4000);
    EXPECT_EQ(d.cameras.at("New Cam").whiteLevel, 4000);
    EXPECT_EQ(d.cameras.at("New Cam").demosaic, -1);
}

// Init is called three times in a row, so each call must also replace what the one before it
// stored.
TEST(ModuleStart, TempFolderMustExistAndBeWritable) {
    ScratchFolder dir;
    IFConfigs settings;
    std::u16string folder(XString::fromUTF8(dir.path).view());
    Init("Product", folder.c_str(), &settings, false);
    EXPECT_EQ(GetTempFolder().utf8(), dir.path);
    // The same address comes back, so the module keeps the pointer and not a copy. The settings
    // object has to outlive its use, and here it lives until after Uninit.
    EXPECT_EQ(GetConfigs(), &settings);
    EXPECT_EQ(GetProductText(), "Product");
    // A missing folder leaves the temp folder empty instead of keeping the one from the first
    // call, and a null product gives an empty text.
    Init(nullptr, u"/no/such/folder", &settings, false);
    EXPECT_EQ(GetTempFolder().length(), 0u);
    EXPECT_TRUE(GetProductText().empty());
    std::string longName(120, 'p');
    // Text that is too long is dropped whole, not cut: 120 characters of product name give an
    // empty string.
    Init(longName.c_str(), std::u16string(300, u'a').c_str(), nullptr, false);
    EXPECT_TRUE(GetProductText().empty());
    EXPECT_EQ(GetTempFolder().length(), 0u);
    Uninit();
}

TEST(FileKinds, ExtensionsAndContainers) {
    std::u16string ext;
    // The return value is the length of the extension without its dot, and the text comes back in
    // lower case.
    EXPECT_EQ(getFileExtension(u"/a/b.JPG", ext), 3u);
    EXPECT_EQ(ext, u"jpg");
    // The only dot is in the folder name, so it does not count. ext still holds "jpg" from the
    // call before, which shows that it is cleared when nothing is found.
    EXPECT_EQ(getFileExtension(u"/a.b/c", ext), 0u);
    EXPECT_TRUE(ext.empty());
    EXPECT_EQ(getFileExtension(u"noext", ext), 0u);
    EXPECT_EQ(containerFormatFromExtension(u"JPEG"), GUID_ContainerFormatJpeg);
    EXPECT_EQ(containerFormatFromExtension(u"dib"), GUID_ContainerFormatBmp);
    EXPECT_EQ(containerFormatFromExtension(u"hif"), GUID_ContainerFormatHeif);
    EXPECT_EQ(containerFormatFromExtension(u"tiff"), GUID_ContainerFormatTiff);
    // An unknown extension maps to GUID_NULL, which isSupportedContainerFormat refuses below, so
    // the two calls can be chained without a separate check.
    EXPECT_EQ(containerFormatFromExtension(u"txt"), GUID_NULL);
    EXPECT_EQ(containerFormatFromExtension(u""), GUID_NULL);
    EXPECT_TRUE(isSupportedContainerFormat(GUID_ContainerFormatWebp));
    EXPECT_FALSE(isSupportedContainerFormat(PPM_CONTAINER_ID));
    EXPECT_FALSE(isSupportedContainerFormat(GUID_NULL));
    EXPECT_EQ(compareNoCase(u"abc", u"ABC"), 0);
    // The result is exactly -1, 0 or 1, and a text that is a prefix of the other sorts first.
    EXPECT_EQ(compareNoCase(u"abc", u"abd"), -1);
    EXPECT_EQ(compareNoCase(u"", u"a"), -1);
    EXPECT_EQ(compareNoCase(u"b", u""), 1);
    EXPECT_TRUE(isRawFileName(u"zazir.NEF"));
    EXPECT_TRUE(isRawFileName(u"x.cr3"));
    EXPECT_FALSE(isRawFileName(u"x.jpg"));
    ScratchFolder dir;
    // The content decides here: both files are named .ppm, but the one-byte file is too short to
    // hold the signature.
    writeAll(dir.file("a.ppm"), {'P', '6', '\n'});
    writeAll(dir.file("b.ppm"), {'P'});
    EXPECT_TRUE(isPpmFile(dir.xfile("a.ppm")));
    EXPECT_FALSE(isPpmFile(dir.xfile("b.ppm")));
    EXPECT_FALSE(isPpmFile(dir.xfile("none.ppm")));
}

TEST(FileHelpers, UniqueNames) {
    ScratchFolder dir;
    XString out = u"untouched";
    ASSERT_TRUE(makeUniqueFileName(out, XString::fromUTF8(dir.path), u".tmp"));
    std::string name = out.utf8();
    ASSERT_EQ(name.rfind(dir.path + "/", 0), 0u);
    // The 5 is the slash plus the four characters of ".tmp". With a path of 6 characters and a
    // name of 14, 14 - 6 - 5 leaves a 3-digit number.
    std::string number = name.substr(dir.path.size() + 1, name.size() - dir.path.size() - 5);
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_LE(std::stoi(number), 32767);
    // A folder that already ends in a slash must not get a second one, and a null extension is
    // accepted.
    ASSERT_TRUE(makeUniqueFileName(out, XString::fromUTF8(dir.path + "/"), nullptr));
    EXPECT_EQ(std::string(out.utf8()).find("//"), std::string::npos);
    // On failure the output argument keeps its old value, so a caller has to look at the return
    // value and not at the name.
    XString kept = u"kept";
    EXPECT_FALSE(makeUniqueFileName(kept, u"/no/such/folder", u".tmp"));
    EXPECT_TRUE(kept == XString(u"kept"));
}

TEST(FileHelpers, ChunkedCopy) {
    ScratchFolder dir;
    // 40 MiB: three chunks (16, 16, 8).
    std::vector<uint8_t> data(40u << 20);
    // Marks the first byte of each 4 KiB block with the low eight bits of the block number, so
    // neighbouring blocks differ without filling all 40 MiB.
    for (size_t i = 0; i < data.size(); i += 4096)
        data[i] = static_cast<uint8_t>(i >> 12);
    writeAll(dir.file("src"), data);
    ASSERT_TRUE(copyFileChunked(dir.xfile("src"), dir.xfile("dst"), 0));
    EXPECT_EQ(readAll(dir.file("dst")), data);
    writeAll(dir.file("other"), {1, 2, 3});
    // With 0 as the last argument an existing target makes the copy fail and stays untouched.
    EXPECT_FALSE(copyFileChunked(dir.xfile("src"), dir.xfile("other"), 0));
    EXPECT_EQ(readAll(dir.file("other")), (std::vector<uint8_t>{1, 2, 3}));
    // With 1 the target is replaced. It held 40 MiB before, so a size of 3 shows that the old
    // remainder is cut off.
    EXPECT_TRUE(copyFileChunked(dir.xfile("other"), dir.xfile("dst"), 1));
    EXPECT_EQ(readAll(dir.file("dst")).size(), 3u);
    writeAll(dir.file("empty"), {});
    // An empty source has no chunk to copy, yet the call must succeed and still empty the target.
    EXPECT_TRUE(copyFileChunked(dir.xfile("empty"), dir.xfile("dst"), 1));
    EXPECT_TRUE(readAll(dir.file("dst")).empty());
    EXPECT_FALSE(copyFileChunked(dir.xfile("missing"), dir.xfile("dst2"), 1));
}

// Copies a sparse file of 2 GiB and more (slow: it writes that much). Run by hand with
// --gtest_also_run_disabled_tests.
TEST(FileHelpers, DISABLED_CopyOfTwoGibibytesAndMore) {
    ScratchFolder dir;
    // The cast comes before the shift because 2 << 30 does not fit a 32-bit int. The size,
    // 2147495993, lies just above the largest signed 32-bit value, so a length kept in an int
    // would show.
    const off_t size = (off_t(2) << 30) + 12345;
    {
        FILE* f = fopen(dir.file("big").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // ftruncate extends the file without writing data, so only the copy costs the time.
        ASSERT_EQ(ftruncate(fileno(f), size), 0);
        fclose(f);
    }
    ASSERT_TRUE(copyFileChunked(dir.xfile("big"), dir.xfile("copy"), 0));
    struct stat st {};
    ASSERT_EQ(stat(dir.file("copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
}

TEST(FileHelpers, TreeDeletionNeverFollowsLinks) {
    // Two separate folders are used so that the links in tree lead out of it, and any deletion
    // through a link shows up as a loss in outside.
    ScratchFolder outside, tree;
    writeAll(outside.file("keep.txt"), {1});
    mkdir(tree.file("sub").c_str(), 0700);
    mkdir(tree.file("sub/deeper").c_str(), 0700);
    writeAll(tree.file("sub/deeper/f"), {1});
    writeAll(tree.file("f"), {1});
    ASSERT_EQ(symlink(outside.path.c_str(), tree.file("sub/link").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("keep.txt").c_str(), tree.file("filelink").c_str()), 0);
    // With false the content goes but the folder itself stays, as the two access checks confirm;
    // the last call of the test passes true and the folder goes too.
    EXPECT_TRUE(deleteDirectoryTree(XString::fromUTF8(tree.path), false));
    EXPECT_EQ(access(tree.path.c_str(), F_OK), 0);
    EXPECT_NE(access(tree.file("sub").c_str(), F_OK), 0);
    EXPECT_EQ(readAll(outside.file("keep.txt")).size(), 1u); // the link's target survives
    // A link to a folder given as the path is not a folder: nothing is done.
    ASSERT_EQ(symlink(outside.path.c_str(), tree.file("top").c_str()), 0);
    // The return value is not checked here or for the plain file below; what counts is that
    // nothing was deleted, even with true.
    deleteDirectoryTree(tree.xfile("top"), true);
    EXPECT_EQ(readAll(outside.file("keep.txt")).size(), 1u);
    deleteDirectoryTree(outside.xfile("keep.txt"), true); // a file: nothing done
    EXPECT_EQ(access(outside.file("keep.txt").c_str(), F_OK), 0);
    EXPECT_TRUE(deleteDirectoryTree(XString::fromUTF8(tree.path), true));
    EXPECT_NE(access(tree.path.c_str(), F_OK), 0);
}

TEST(FileHelpers, TimesImagesAndRemoval) {
    ScratchFolder dir;
    writeAll(dir.file("t"), {1});
    uint64_t t = 0;
    ASSERT_TRUE(getFileWriteTime(t, dir.xfile("t")));
    EXPECT_GT(t, 116444736000000000ull);
    EXPECT_FALSE(getFileWriteTime(t, dir.xfile("none")));
    XString p = dir.xfile("t");
    removeFileAndClear(p);
    // The call clears p as well as deleting the file, so the path for the next check is built
    // again from dir.
    EXPECT_EQ(p.length(), 0u);
    EXPECT_NE(access(dir.file("t").c_str(), F_OK), 0);
    XImage img;
    // The arguments after width and height are 3 channels and 2 bytes per channel, hence BGR16. A
    // width of 0 is refused below.
    ASSERT_TRUE(allocateImage(img, 5, 4, 3, 2));
    EXPECT_EQ(img.pixelFormat(), XPixelFormats::BGR16);
    EXPECT_FALSE(allocateImage(img, 0, 4, 3, 1));
    clearImage(img);
    EXPECT_TRUE(img.isEmpty());
    XUID id = makeUniqueIDFromGuid(GUID_ContainerFormatJpeg);
    ASSERT_FALSE(id.isNull());
    EXPECT_EQ(id.bytes()[0], 0xaa); // d1 0x19e4a5aa stored least significant byte first
    EXPECT_EQ(id.bytes()[15], 0x57);
}

TEST(TextHelpers, ReplaceAndSplit) {
    std::string s = "aaa";
    // The search goes on after the inserted text. Otherwise replacing "a" with "aa" would find its
    // own output again and never end.
    EXPECT_EQ(replaceAllString(s, "a", "aa"), 3);
    EXPECT_EQ(s, "aaaaaa");
    std::string abc = "abc";
    EXPECT_EQ(replaceAllString(abc, "x", "y"), 0);
    // An empty search text would match at each position, so it counts as no match.
    EXPECT_EQ(replaceAllString(abc, "", "y"), 0);
    EXPECT_EQ(replaceAllString(abc, "abcd", "y"), 0);
    std::u16string w = u"a-b-c";
    EXPECT_EQ(replaceAllWString(w, u"-", u"--"), 2);
    EXPECT_EQ(w, u"a--b--c");
    std::vector<std::string> list{"old"};
    // The list is cleared first, so "old" is gone, and empty pieces are skipped: "a,,b," gives
    // only "a" and "b".
    EXPECT_EQ(splitToList(list, "a,,b,", ","), 2);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(splitToList(list, ",a", ","), 1);
    EXPECT_EQ(splitToList(list, "ab", ","), 1);
    EXPECT_EQ(list[0], "ab");
    // An empty text still clears the list, so no pieces of an earlier split remain.
    EXPECT_EQ(splitToList(list, "", ","), 0);
    EXPECT_TRUE(list.empty());
    std::vector<std::u16string> wl;
    // The separator is matched as a whole. The four colons are two separators with an empty piece
    // between them, which is skipped, leaving x, y and z.
    EXPECT_EQ(splitWString(wl, u"x::y::::z", u"::"), 3);
}
