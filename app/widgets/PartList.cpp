#include "PartList.h"

#include "BoneList.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skeleton/SkeletonJoint.h"

TPartList::TPartList(QWidget& panel) : QListWidget(&panel) {
  setObjectName(QStringLiteral("PartList"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideMiddle);
}

void TPartList::Fill(const TSkeleton& skeleton) {
  clear();
  const auto add = [this](const QString& text, const QString& tip) {
    auto* item = new QListWidgetItem(text, this);
    item->setToolTip(tip);
  };
  if (!skeleton.Joints.empty()) {
    for (const TSkeletonJoint& joint : skeleton.Joints) {
      const QString name = QString::fromStdString(joint.Name);
      const QString type = QString::fromLatin1(JointTypeName(joint.Type));
      add(name, QStringLiteral("%1 (%2)").arg(name, type));
    }
    return;
  }
  for (const TSkeletonBone* bone : BonesDepthFirst(skeleton)) {
    const QString name = QString::fromStdString(bone->Name);
    add(name, QStringLiteral("bone %1: %2").arg(bone->Id).arg(name));
  }
}
