#include "FigureSkeleton.h"

#include <charconv>
#include <cstring>

#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"

namespace artgen {

const std::vector<TSkeletonEntry>& FigureSkeletonTable() {
  static const std::vector<TSkeletonEntry> table = {
      {0, "human02", -1, {"0.000000", "0.000000", "0.000000"}, {"0.000000", "-0.000000", "0.000000"}},
      {1, "root", -1, {"0.000000", "0.000000", "0.000000"}, {"0.000000", "-0.000000", "0.000000"}},
      {2, "down_body", 1, {"0.000000", "0.000000", "0.000000"}, {"1.570796", "1.570796", "0.000000"}},
      {3, "lf_bk_root", 2, {"15.000000", "0.000005", "-0.000003"}, {"0.000000", "-0.000000", "1.570796"}},
      {4, "lf_bk_root_hp", 3, {"50.000000", "0.000005", "0.000000"}, {"0.000000", "-0.000000", "-1.570797"}},
      {5, "lf_bk_up_leg", 4, {"5.000001", "-0.000008", "-0.000002"}, {"0.000000", "-0.000000", "0.000000"}},
      {6, "lf_bk_down_leg", 5, {"54.999996", "-0.000021", "-0.000004"}, {"0.000000", "-0.000000", "0.000000"}},
      {7, "lf_bk_leg_tt", 6, {"85.000000", "0.000014", "0.000008"}, {"-1.570795", "-0.000000", "1.570796"}},
      {8, "rt_bk_root", 2, {"15.000000", "0.000005", "-0.000003"}, {"0.000000", "-0.000001", "-1.570796"}},
      {9, "rt_bk_root_hp", 8, {"50.000000", "0.000004", "0.000000"}, {"0.000001", "-0.000000", "1.570796"}},
      {10, "rt_bk_up_leg", 9, {"5.000004", "-0.000001", "-0.000010"}, {"0.000000", "-0.000000", "0.000000"}},
      {11, "rt_bk_down_leg", 10, {"55.000004", "-0.000005", "0.000021"}, {"0.000000", "-0.000000", "0.000000"}},
      {12, "rt_bk_leg_tt", 11, {"84.999992", "0.000006", "0.000008"}, {"-1.570797", "-0.000000", "1.570796"}},
      {13, "up_body_root", 1, {"0.000000", "0.000000", "0.000000"}, {"-0.000003", "-0.000000", "0.000000"}},
      {14, "up_body", 13, {"0.000000", "0.000000", "0.000000"}, {"1.570796", "-1.570796", "0.000000"}},
      {15, "lf_fr_root", 14, {"62.500000", "-0.000202", "-0.000270"}, {"0.000000", "-0.000000", "-1.570797"}},
      {16, "lf_fr_up_leg", 15, {"79.999596", "-0.000129", "0.000443"}, {"0.000000", "-0.000000", "0.000002"}},
      {17, "lf_fr_down_leg", 16, {"59.999992", "-0.000001", "0.000000"}, {"0.000000", "-0.000000", "0.000000"}},
      {18, "lf_fr_leg_tt", 17, {"49.999992", "-0.000002", "0.000000"}, {"-1.570797", "-0.000000", "0.000000"}},
      {19, "rt_fr_root", 14, {"62.500000", "-0.000202", "-0.000270"}, {"0.000000", "0.000002", "1.570796"}},
      {20, "rt_fr_up_leg", 19, {"80.000420", "-0.000150", "0.000488"}, {"0.000000", "-0.000000", "0.000001"}},
      {21, "rt_fr_down_leg", 20, {"59.999992", "0.000460", "-0.000006"}, {"0.000001", "-0.000000", "0.000000"}},
      {22, "rt_fr_leg_tt", 21, {"49.999977", "-0.000103", "-0.000036"}, {"-1.570796", "-0.000000", "3.141592"}},
      {23, "neck_root", 14, {"62.500000", "-0.000202", "-0.000270"}, {"0.000000", "-0.000001", "-0.000001"}},
      {24, "neck_down", 23, {"19.000000", "0.000000", "0.000000"}, {"0.000000", "-0.000000", "0.000000"}},
      {25, "neck_up_head", 24, {"27.000000", "0.000000", "0.000000"}, {"0.000000", "-0.000000", "0.000000"}},
      {26, "neck_tt", 25, {"100.000000", "0.000000", "0.000000"}, {"-1.570796", "-0.000000", "-1.570797"}},
  };
  return table;
}

float TableValue(const char* text) {
  // Locale-independent; keeps the sign of "-0.000000"; rounded to single like the reader's.
  double value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return static_cast<float>(value);
}

std::vector<TMatrix44f> FigureBindMatrices() {
  // The skeleton as the model reader builds it: bones in node-list order, one frame; its
  // absolute matrices are the bind pose of the skinned mesh.
  TSkeleton skeleton;
  for (const TSkeletonEntry& e : FigureSkeletonTable()) {
    TSkeletonBoneList* parent = e.Parent < 0 ? static_cast<TSkeletonBoneList*>(&skeleton.RootBoneList())
                                             : skeleton.RootBoneList().FindBoneById(e.Parent);
    auto* bone = new TSkeletonBone(parent);  // owned by its parent list
    bone->Id = e.Id;
    bone->Name = e.Name;
  }
  auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());  // owned by the frame list
  for (const TSkeletonEntry& e : FigureSkeletonTable()) {
    frame->BonePositions.Add(TableValue(e.Position[0]), TableValue(e.Position[1]), TableValue(e.Position[2]));
    frame->BoneRotations.Add(TableValue(e.Rotation[0]), TableValue(e.Rotation[1]), TableValue(e.Rotation[2]));
  }
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  std::vector<TMatrix44f> absolute;
  for (const TSkeletonEntry& e : FigureSkeletonTable()) absolute.push_back(skeleton.FindBoneById(e.Id)->AbsoluteMatrix);
  return absolute;
}

}  // namespace artgen
