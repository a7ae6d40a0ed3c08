// The save's metadata transfer when exiftool is slow: a process that works, however slowly, is waited for
// and the copy keeps every fact; one that hangs fails the save, and the target stays as it was.
#include <filesystem>
#include <fstream>

#include "external_tools.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/WicDecoding.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
// The facts the transfer carries (the comment into a JPEG only).
const char* const kTransferredFacts[][3] = {
    {"XMP-dc", "Title", "Dawn"},
    {"XMP-dc", "Creator", "Ann DC"},
    {"XMP-xmp", "Rating", "3"},
    {"XMP-iptcExt", "PersonInImage", "Pia Person"},
    {"XMP-photoshop", "Headline", "Sea"},
    {"Photoshop", "CopyrightFlag", "True"},
    {"File", "Comment", "A JPEG comment"},
};

class SavingStarvedExifTool : public ImageFileTest {
protected:
    void SetUp() override {
        ImageFileTest::SetUp();
        const std::string path = dir.file("source.jpg");
        ASSERT_TRUE(writeJpeg(path, 32, 24, 3, std::vector<uint8_t>(32 * 24 * 3, 90)));
        std::vector<std::string> args{"-overwrite_original"};
        for (const auto& f : kTransferredFacts)
            args.push_back(std::string("-") + f[0] + ":" + f[1] + "=" + f[2]);
        args.push_back(path);
        std::string answer;
        ASSERT_TRUE(ExifToolRun(args, &answer)) << answer;
        XImage image;
        ASSERT_EQ(LoadWicImage(source, image, XString::fromUTF8(path), 1), kSuccess);
    }
    // A stand-in for exiftool in the test's folder.
    std::string standIn(const std::string& name, const char* prelude) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(exiftool_test::writeStandIn(path, prelude));
        return path;
    }
    int32_t save(bool tiff, const std::string& target) {
        SAVE_OPTIONS o;
        o.containerFormat = tiff ? GUID_ContainerFormatTiff : GUID_ContainerFormatJpeg;
        return SaveImageFile(makePicture(40, 30, false), source.metadata, o, XString::fromUTF8(target),
                             source.filePath);
    }
    Listing list(const std::string& path) {
        exiftool.use("");
        std::string answer;
        EXPECT_TRUE(ExifToolRun({"-a", "-G1", "-s", path}, &answer)) << answer;
        return parseListing(answer);
    }
    static std::string bytesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ExifToolScope exiftool;
    IMAGE_FILE_DATA source;
};
} // namespace

TEST_F(SavingStarvedExifTool, ASlowButWorkingExifToolIsWaitedForAndEveryFactComesOver) {
    // Each start keeps Perl busy for 1.5 s of processor time, five times the silent window.
    const std::string slow = standIn("slow-exiftool", exiftool_test::kSlowStart);
    for (bool tiff : {false, true}) {
        SCOPED_TRACE(tiff ? "TIFF" : "JPEG");
        const std::string target = dir.file(tiff ? "saved.tif" : "saved.jpg");
        exiftool.use(slow);
        ASSERT_EQ(save(tiff, target), kSuccess);
        const Listing saved = list(target);
        for (const auto& f : kTransferredFacts) {
            if (tiff && std::string(f[0]) == "File")
                continue;
            const std::string tag = std::string(f[0]) + ":" + f[1];
            EXPECT_EQ(saved.count(tag) ? saved.at(tag) : "(missing)", f[2]) << tag;
        }
    }
}

TEST_F(SavingStarvedExifTool, AHangingExifToolFailsTheSaveAndTheTargetStaysAsItWas) {
    const struct {
        const char* name;
        const char* prelude;
    } hangs[] = {
        {"hangs-at-start", exiftool_test::kStartHangs},
        // Starts and reads, but every write hangs: the tag copy into the new file never ends.
        {"hangs-on-writes", exiftool_test::kWritesHang},
    };
    for (const auto& hang : hangs)
        for (bool tiff : {false, true}) {
            SCOPED_TRACE(std::string(hang.name) + (tiff ? ", TIFF" : ", JPEG"));
            const std::string existing = dir.file(tiff ? "existing.tif" : "existing.jpg");
            const std::string fresh = dir.file(tiff ? "fresh.tif" : "fresh.jpg");
            std::ofstream(existing) << "the photo saved before";
            exiftool.use(standIn(hang.name, hang.prelude));
            EXPECT_EQ(save(tiff, existing), kMetadataFailed);
            EXPECT_EQ(save(tiff, fresh), kMetadataFailed);
            EXPECT_EQ(bytesOf(existing), "the photo saved before");
            EXPECT_FALSE(std::filesystem::exists(fresh));
        }
    // Nothing else is left in the folder: no temporary file of the save, no leftover of exiftool's.
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "source.jpg" || name.rfind("hangs-", 0) == 0 || name.rfind("existing.", 0) == 0 ||
                    e.is_directory())
            << name;
    }
}
