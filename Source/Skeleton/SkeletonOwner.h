// The holder of a skeleton and of the meshes it deforms (the base mesh), as the skeleton and the
// skinned mesh objects see it: they know it by this interface alone, not by its class.
#pragma once

class TSkeleton;

class TSkeletonOwner {
public:
  // The skeleton the owner's meshes are bound to.
  virtual TSkeleton& MeshSkeleton() = 0;
  // Whether the owner holds any mesh object; posing computes nothing without one.
  virtual bool HasMeshesToPose() const = 0;
  // Brings every mesh that follows the bones to the bones' absolute matrices, in the owner's
  // order; normals are normalised when asked.
  virtual void ApplyPoseToMeshObjects(bool normalizeNormals) = 0;

protected:
  ~TSkeletonOwner() = default;
};
