// The base mesh: the object that carries a model. It owns its mesh objects and its skeleton and
// links (without owning) the material library whose materials its face groups name.
#pragma once

#include <memory>

#include "MeshObject.h"

class TGLMaterialLibrary;
class TSkeleton;

class TGLBaseMesh {
public:
  TGLBaseMesh();
  // Forgets the materials, then frees the skeleton and the mesh objects.
  virtual ~TGLBaseMesh();
  TGLBaseMesh(const TGLBaseMesh&) = delete;
  TGLBaseMesh& operator=(const TGLBaseMesh&) = delete;

  // The mesh objects; the list's OwnerMesh is this object. Lives as long as the mesh.
  TMeshObjectList& MeshObjectList() { return *meshObjectList_; }
  const TMeshObjectList& MeshObjectList() const { return *meshObjectList_; }
  // Short form of MeshObjectList.
  TMeshObjectList& MeshObjects() { return *meshObjectList_; }
  const TMeshObjectList& MeshObjects() const { return *meshObjectList_; }
  // The skeleton; its OwnerMesh is this object. Lives as long as the mesh.
  TSkeleton& MeshSkeleton() { return *meshSkeleton_; }
  const TSkeleton& MeshSkeleton() const { return *meshSkeleton_; }

  // Library whose materials the face groups name; not owned. Changing it forgets the resolved
  // material references.
  TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
  void SetMaterialLibrary(TGLMaterialLibrary* library);

  // True while the face groups' ResolvedMaterial references are current.
  bool MaterialsResolved() const { return materialsResolved_; }
  // Every face group looks its MaterialLabel up in MaterialLibrary (none without a library).
  void ResolveMaterials();
  // Drops every face group's material reference (only when resolved).
  void ForgetMaterials();

private:
  TGLMaterialLibrary* materialLibrary_ = nullptr;
  bool materialsResolved_ = false;
  std::unique_ptr<TMeshObjectList> meshObjectList_;
  std::unique_ptr<TSkeleton> meshSkeleton_;
};
