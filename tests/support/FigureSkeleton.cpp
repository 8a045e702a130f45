#include "support/FigureSkeleton.h"

#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"

const std::vector<FigureBoneRow>& FigureBoneTable() {
  static const std::vector<FigureBoneRow> table = {
      {0, "human02", -1, {0, 0, 0}, {0, -0.0f, 0}},
      {1, "root", -1, {0, 0, 0}, {0, -0.0f, 0}},
      {2, "down_body", 1, {0, 0, 0}, {1.570796f, 1.570796f, 0}},
      {3, "lf_bk_root", 2, {15.000000f, 0.000005f, -0.000003f}, {0, -0.0f, 1.570796f}},
      {4, "lf_bk_root_hp", 3, {50.000000f, 0.000005f, 0}, {0, -0.0f, -1.570797f}},
      {5, "lf_bk_up_leg", 4, {5.000001f, -0.000008f, -0.000002f}, {0, -0.0f, 0}},
      {6, "lf_bk_down_leg", 5, {54.999996f, -0.000021f, -0.000004f}, {0, -0.0f, 0}},
      {7, "lf_bk_leg_tt", 6, {85.000000f, 0.000014f, 0.000008f}, {-1.570795f, -0.0f, 1.570796f}},
      {8, "rt_bk_root", 2, {15.000000f, 0.000005f, -0.000003f}, {0, -0.000001f, -1.570796f}},
      {9, "rt_bk_root_hp", 8, {50.000000f, 0.000004f, 0}, {0.000001f, -0.0f, 1.570796f}},
      {10, "rt_bk_up_leg", 9, {5.000004f, -0.000001f, -0.000010f}, {0, -0.0f, 0}},
      {11, "rt_bk_down_leg", 10, {55.000004f, -0.000005f, 0.000021f}, {0, -0.0f, 0}},
      {12, "rt_bk_leg_tt", 11, {84.999992f, 0.000006f, 0.000008f}, {-1.570797f, -0.0f, 1.570796f}},
      {13, "up_body_root", 1, {0, 0, 0}, {-0.000003f, -0.0f, 0}},
      {14, "up_body", 13, {0, 0, 0}, {1.570796f, -1.570796f, 0}},
      {15, "lf_fr_root", 14, {62.500000f, -0.000202f, -0.000270f}, {0, -0.0f, -1.570797f}},
      {16, "lf_fr_up_leg", 15, {79.999596f, -0.000129f, 0.000443f}, {0, -0.0f, 0.000002f}},
      {17, "lf_fr_down_leg", 16, {59.999992f, -0.000001f, 0}, {0, -0.0f, 0}},
      {18, "lf_fr_leg_tt", 17, {49.999992f, -0.000002f, 0}, {-1.570797f, -0.0f, 0}},
      {19, "rt_fr_root", 14, {62.500000f, -0.000202f, -0.000270f}, {0, 0.000002f, 1.570796f}},
      {20, "rt_fr_up_leg", 19, {80.000420f, -0.000150f, 0.000488f}, {0, -0.0f, 0.000001f}},
      {21, "rt_fr_down_leg", 20, {59.999992f, 0.000460f, -0.000006f}, {0.000001f, -0.0f, 0}},
      {22, "rt_fr_leg_tt", 21, {49.999977f, -0.000103f, -0.000036f}, {-1.570796f, -0.0f, 3.141592f}},
      {23, "neck_root", 14, {62.500000f, -0.000202f, -0.000270f}, {0, -0.000001f, -0.000001f}},
      {24, "neck_down", 23, {19.000000f, 0, 0}, {0, -0.0f, 0}},
      {25, "neck_up_head", 24, {27.000000f, 0, 0}, {0, -0.0f, 0}},
      {26, "neck_tt", 25, {100.000000f, 0, 0}, {-1.570796f, -0.0f, -1.570797f}},
  };
  return table;
}

void BuildFigureSkeleton(TSkeleton& skeleton) {
  for (const FigureBoneRow& row : FigureBoneTable()) {
    TSkeletonBoneList* parent = row.parent < 0 ? static_cast<TSkeletonBoneList*>(&skeleton.RootBoneList())
                                               : skeleton.RootBoneList().FindBoneById(row.parent);
    auto* bone = new TSkeletonBone(parent);
    bone->Id = row.id;
    bone->Name = row.name;
  }
  auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());
  frame->Name = "figure rest";
  int entries = skeleton.RootBoneList().CountBones();
  frame->BonePositions.SetCount(entries);
  frame->BoneRotations.SetCount(entries);
  for (const FigureBoneRow& row : FigureBoneTable()) {
    frame->BonePositions[row.id] = row.position;
    frame->BoneRotations[row.id] = row.rotation;
  }
}
