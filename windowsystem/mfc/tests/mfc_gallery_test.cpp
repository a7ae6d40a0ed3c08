// The gallery's dialog of every standard control against its golden pictures at 100 % and 150 %.
#include <gtest/gtest.h>

#include "windowsystem/draw/tests/golden_test_util.h"
#include "windowsystem/mfc/gallery/Gallery.h"

// Draws the page once per scale and checks size before pixels: 420 units are 420 pixels wide at
// 100 % and 630 at 150 %.
TEST(Gallery, EveryStandardControlMatchesItsGoldenPictures) {
    AfxRegisterControlClasses();
    for (const int percent : {100, 150}) {
        SCOPED_TRACE(percent);
        gallery::StandardControlsPage page(percent / 100.0);
        const gallery::Snapshot shot = gallery::snapshot(page.window());
        // An empty picture ends the whole test here, before its data pointer is handed to the
        // comparison.
        ASSERT_FALSE(shot.pixels.empty());
        EXPECT_EQ(shot.width, 420 * percent / 100);
        EXPECT_TRUE(golden::matches(LUMIDERMA_MFC_GOLDEN, "standard_controls_" + std::to_string(percent),
                                    shot.pixels.data(), shot.stride, shot.width, shot.height));
    }
}
