#include <gtest/gtest.h>

#include "imagefile/ImageFileTypes.h"

using namespace ImageFile;

TEST(FileKinds, RawNames) {
    EXPECT_TRUE(isRawFileName(u"/p/zazir.NEF"));
    EXPECT_TRUE(isRawFileName(u"/p/zazir.nef"));
    EXPECT_FALSE(isRawFileName(u"/p/zazir.ne"));
    EXPECT_FALSE(isRawFileName(u"/p/zazir"));
    EXPECT_FALSE(isRawFileName(u"/p/dir.raw/zazir"));
    EXPECT_FALSE(isRawFileName(XString()));
}
