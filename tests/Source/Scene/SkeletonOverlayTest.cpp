#include <gtest/gtest.h>

#include "Platform/RenderContext.h"
#include "Scene/SkeletonOverlay.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "support/OffscreenGL.h"

namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Bones placed by pure translations, so each origin lands on a chosen pixel centre.
TSkeletonBone& AddBone(TSkeleton& skeleton, TSkeletonBoneList& parent, int id, TAffine3f offset) {
  auto* bone = new TSkeletonBone(&parent);
  bone->Id = id;
  TSkeletonFrame& frame = *skeleton.PoseFrames()[0];
  frame.BonePositions.SetCount(id + 1);
  frame.BoneRotations.SetCount(id + 1);
  frame.BonePositions[id] = offset;
  return *bone;
}

}  // namespace

TEST(SkeletonOverlay, PointsAtOriginsLinesToParentsStateRestored) {
  TOffscreenGL gl(64, 64);
  gl.SetPixelProjection();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  TSkeleton skeleton;
  new TSkeletonFrame(&skeleton.PoseFrames());
  TSkeletonBone& parent = AddBone(skeleton, skeleton.RootBoneList(), 0, {10.5f, 10.5f, 0});
  TSkeletonBone& child = AddBone(skeleton, parent, 1, {40, 0, 0});  // at (50.5, 10.5)
  TSkeletonBone& loner = AddBone(skeleton, skeleton.RootBoneList(), 2, {50.5f, 50.5f, 0});
  child.DisplayColor = 0xFF00FF00u;  // opaque green
  loner.DisplayColor = 0x000000FFu;  // red with alpha 0
  skeleton.RootBoneList().UpdateAbsoluteMatrices();

  glEnable(GL_LIGHTING);
  glEnable(GL_COLOR_MATERIAL);
  TRenderContextInfo rci;
  DrawOverlay(skeleton.RootBoneList(), rci);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
  GLfloat pointSize = 0;
  glGetFloatv(GL_POINT_SIZE, &pointSize);
  EXPECT_EQ(pointSize, 1.0f);

  // The parent's white point is five pixels wide; the child's line starts at its centre.
  EXPECT_EQ(gl.Pixel(10, 12), (Pixel{255, 255, 255, 255})) << PixelText(gl.Pixel(10, 12));
  EXPECT_EQ(gl.Pixel(8, 8), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(gl.Pixel(50, 10), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(gl.Pixel(30, 10), (Pixel{0, 255, 0, 255})) << "the line takes the child's colour";
  EXPECT_EQ(gl.Pixel(50, 50), (Pixel{255, 0, 0, 0}));
  // A bone whose parent is the root list draws no line.
  EXPECT_EQ(gl.Pixel(30, 30), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(gl.Pixel(50, 30), (Pixel{0, 0, 0, 255}));
}
