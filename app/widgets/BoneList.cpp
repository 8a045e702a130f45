#include "BoneList.h"

#include <vector>

#include "Scene/BaseMesh.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "SpinEdit.h"

TBoneList::TBoneList(QWidget& panel, TSpinEdit& index, const TGLBaseMesh& model)
    : QComboBox(&panel), FIndex(index), FModel(model) {
  setObjectName(QStringLiteral("BoneList"));
  setGeometry(8, 104, 92, 23);
  setToolTip(QStringLiteral("Bones by number and name"));
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int item) {
    if (item >= 0) FIndex.setValue(itemData(item).toInt());
  });
  Refill();
}

std::vector<const TSkeletonBone*> BonesDepthFirst(const TSkeleton& skeleton) {
  std::vector<const TSkeletonBone*> bones;
  std::vector<const TSkeletonBoneList*> stack{&skeleton.RootBoneList()};
  while (!stack.empty()) {
    const TSkeletonBoneList* list = stack.back();
    stack.pop_back();
    for (int i = list->Count() - 1; i >= 0; --i) stack.push_back(list->Items(i));
    if (const auto* bone = dynamic_cast<const TSkeletonBone*>(list)) bones.push_back(bone);
  }
  return bones;
}

void TBoneList::Refill() {
  clear();
  for (const TSkeletonBone* bone : BonesDepthFirst(FModel.MeshSkeleton())) {
    const QString name = QString::fromStdString(bone->Name);
    addItem(QStringLiteral("%1 %2").arg(bone->Id).arg(name), bone->Id);
    setItemData(count() - 1, name, Qt::ToolTipRole);
  }
}
