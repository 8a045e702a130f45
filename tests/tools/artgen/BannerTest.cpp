// The banner shown over the viewport, whose exactly black pixels the viewer leaves out.
#include <gtest/gtest.h>

#include <algorithm>

#include "ArtworkFiles.h"

TEST(Banner, IsOpaqueArtOnSeeThroughBlack) {
  const TBitmap banner = LoadAsset("banner.bmp");
  ASSERT_EQ(banner.Width(), 378);
  ASSERT_EQ(banner.Height(), 128);
  int drawn = 0;
  for (int y = 0; y < banner.Height(); ++y)
    for (int x = 0; x < banner.Width(); ++x) {
      const TColor32 p = banner.Pixel(x, y);
      const int brightest = std::max({p.r, p.g, p.b});
      if (brightest == 0) continue;
      ++drawn;
      // A nearly black pixel would show as a dark speck over the scene: art is clearly visible.
      ASSERT_GE(brightest, 16) << x << ", " << y;
      // The edge rows and columns stay see-through, so nothing is cut off at the sprite's border.
      ASSERT_TRUE(x > 0 && y > 0 && x < banner.Width() - 1 && y < banner.Height() - 1) << x << ", " << y;
    }
  EXPECT_GT(drawn, banner.Width() * banner.Height() / 10);
  EXPECT_LT(drawn, banner.Width() * banner.Height() / 2);
}
