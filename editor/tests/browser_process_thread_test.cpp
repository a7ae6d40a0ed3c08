// The editor's work thread: turning a folder's photos by 90 degrees, the names it could not turn,
// and a job that has no thread to run on.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "editor/browser/ImageProcessThread.h"
#include "editor/tests/browser_test_support.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageLoading.h"

using namespace PECTRL;
using edtest::PhotoFolder;

namespace {

// Gives -1 when the file's info can't be read, so a damaged or missing file fails a width check
// instead of passing as some size.
int64_t widthOf(const std::filesystem::path& path) {
    ImageFile::IMAGE_FILE_DATA record;
    return ImageFile::ReadImageInfo(record, XString(path.u16string())) == 0 ? record.width : -1;
}

} // namespace

TEST(ImageProcessThread, TurnsTheFilesAndNamesTheOnesItCouldNot) {
    PhotoFolder folder, temp;
    ImageFile::Init("Lumiderma test", temp.u16().c_str(), nullptr,
                    false); // re-encoding needs its temp folder
    // The sides differ so that a quarter turn shows in the width alone: 40 x 20 becomes 20 x 40.
    edtest::writeBmp(folder.path / "one.bmp", 40, 20);
    folder.touch("two.bmp"); // not a picture
    edtest::writeBmp(folder.path / "three.bmp", 40, 20);
    CImageProcessThread thread;
    ASSERT_TRUE(thread.CreateThread());
    int waits = 0;
    thread.SetProgressWaiter([&](const std::shared_ptr<__XProgressObj>& progress) {
        ++waits;
        while (!progress->done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The total counts the files asked for, including two.bmp, which can't be turned.
        EXPECT_EQ(progress->total.load(), 3u);
    });
    // Starts with a stale entry, so the empty check below proves that the call clears the list
    // even when it has no files to turn.
    std::vector<const std::u16string*> failed{nullptr};
    EXPECT_EQ(thread.RotateFiles(folder.u16(), {}, 1, failed), 0);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(waits, 0) << "an empty list posts nothing and waits for nothing";

    const std::vector<std::u16string> files{u"one.bmp", u"two.bmp", u"three.bmp"};
    EXPECT_EQ(thread.RotateFiles(folder.u16(), files, 1, failed), 1);
    EXPECT_EQ(waits, 1);
    ASSERT_EQ(failed.size(), 1u);
    // Compares addresses, not text, so `files` has to outlive the use of `failed`.
    EXPECT_EQ(failed[0], &files[1]) << "the name points into the caller's list";
    EXPECT_EQ(widthOf(folder.path / "one.bmp"), 20) << "turned";
    EXPECT_EQ(widthOf(folder.path / "three.bmp"), 20) << "turned although the one before failed";

    thread.Stop();
    EXPECT_FALSE(thread.HasThread());
    EXPECT_EQ(thread.RotateFiles(folder.u16(), files, 0, failed), 3) << "no thread: nothing turned, no wait";
    EXPECT_EQ(waits, 1);
    // A second turn would have brought the width back to 40.
    EXPECT_EQ(widthOf(folder.path / "one.bmp"), 20);
    // Comes before the end of the scope, where `temp` removes the folder that was given to Init.
    ImageFile::Uninit();
}
