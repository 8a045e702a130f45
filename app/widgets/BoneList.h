#pragma once
// The bones by number and name among the inspection controls: choosing one puts its number in
// the bone index, which shows its angles; the index's own arrows and typing still work.

#include <QComboBox>

#include <vector>

class TGLBaseMesh;
class TSkeleton;
class TSkeletonBone;
class TSpinEdit;

// The skeleton's bones depth first, each before its children, in list order.
std::vector<const TSkeletonBone*> BonesDepthFirst(const TSkeleton& skeleton);

class TBoneList : public QComboBox {
public:
  // Above the index in `panel`, listing the bones of the model's skeleton (the one it holds
  // at each refill: a load gives the model another).
  TBoneList(QWidget& panel, TSpinEdit& index, const TGLBaseMesh& model);
  // Lists the skeleton's bones again (after a model was loaded): "ID NAME", depth first.
  void Refill();

private:
  TSpinEdit& FIndex;
  const TGLBaseMesh& FModel;
};
