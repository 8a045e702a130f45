// Chief header of the mesh, skeleton and actor core: everything a program needs to load, pose,
// animate and draw a model.
#pragma once

#include "Actor.h"
#include "ActorAnimation.h"
#include "BaseMesh.h"
#include "FaceGroup.h"
#include "MeshObject.h"
#include "Skeleton.h"
#include "SkeletonBone.h"
#include "SkeletonMeshObject.h"
#include "VectorFile.h"
