// Mesh objects: vertex attributes plus the way primitives are formed from them (the vertices
// three at a time, one strip, or face groups that index them), geometric queries, morph targets
// and the owning lists that hold them. Their drawing with OpenGL 1.x is Scene/MeshDrawing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "Mesh/FaceGroup.h"
#include "Platform/PersistentClasses.h"
#include "Platform/VectorLists.h"

class TSkeletonOwner;
class TGLMaterialLibrary;
class TMeshMorphTargetList;
class TMeshObjectList;

// Stored in one byte.
enum TMeshDrawMode : uint8_t {
  mdmTriangles = 0,      // every three consecutive vertices form a triangle
  mdmTriangleStrip = 1,  // the vertices form one strip
  mdmFaceGroups = 2,     // the face groups index the vertices
};

enum TMeshRenderOption : uint8_t {
  mroGroupByMaterial = 0,  // each material applied once per drawing, groups ordered by material
};

// Set of TMeshRenderOption, one bit per value; archived as one raw byte.
class TMeshRenderOptions {
public:
  constexpr TMeshRenderOptions() = default;
  constexpr TMeshRenderOptions(std::initializer_list<TMeshRenderOption> options) {
    for (TMeshRenderOption option : options) Include(option);
  }
  static constexpr TMeshRenderOptions FromBits(uint8_t bits) {
    TMeshRenderOptions options;
    options.bits_ = bits;
    return options;
  }

  constexpr bool Contains(TMeshRenderOption option) const { return (bits_ >> option) & 1u; }
  constexpr void Include(TMeshRenderOption option) { bits_ = static_cast<uint8_t>(bits_ | (1u << option)); }
  constexpr void Exclude(TMeshRenderOption option) { bits_ = static_cast<uint8_t>(bits_ & ~(1u << option)); }
  constexpr uint8_t Bits() const { return bits_; }
  constexpr bool operator==(const TMeshRenderOptions&) const = default;

private:
  uint8_t bits_ = 0;
};

// What the drawing keeps of a mesh object during one drawing: the arrays are declared to
// OpenGL, 2D texturing is on for texture unit 1, the lightmap slot bound there (-1 for none),
// and the arrays are locked (glLockArraysEXT).
struct TMeshDrawState {
  bool ArraysBound = false;
  bool LightmapUnitOn = false;
  int CurrentLightmapIndex = -1;
  bool ArraysLocked = false;
};

// Positions and normals with a name; the plain mesh used for bind-space copies and morph targets.
class TBaseMeshObject : public TPersistentObject {
  TOLVAY_PERSISTENT_CLASS(TBaseMeshObject)

public:
  TBaseMeshObject() = default;

  const std::string& MeshName() const { return meshName_; }
  void SetMeshName(std::string name) { meshName_ = std::move(name); }
  // Vertex positions in model space.
  TAffineVectorList& VertexList() { return vertexList_; }
  const TAffineVectorList& VertexList() const { return vertexList_; }
  // Vertex normals, index-aligned with VertexList when present.
  TAffineVectorList& NormalList() { return normalList_; }
  const TAffineVectorList& NormalList() const { return normalList_; }
  // Invisible mesh objects are neither prepared nor drawn. True on creation.
  bool IsVisible() const { return isVisible_; }
  void SetIsVisible(bool visible) { isVisible_ = visible; }

  // Adds the sum of the vertex positions to sum and their number to count.
  virtual void AccumulateVertexSum(TAffine3f& sum, int& count) const;
  // Empties the vertex and normal lists, releasing their storage.
  virtual void ClearContent();
  // Adds delta to every vertex position.
  virtual void OffsetVertices(const TAffine3f& delta);
  // A new list of triangle corners, three per triangle: a copy of the vertices when their count
  // is a multiple of 3 (normals then receive a copy of NormalList); texCoords is not touched.
  virtual std::unique_ptr<TAffineVectorList> CollectTriangles(TAffineVectorList* texCoords,
                                                              TAffineVectorList* normals) const;

  void AssignVertices(const TAffineVectorList& list) {
    vertexList_.Assign(list);
    VerticesReplaced();
  }
  void AssignNormals(const TAffineVectorList& list) {
    normalList_.Assign(list);
    VerticesReplaced();
  }

  // Version 1: MeshName, VertexList, NormalList, IsVisible. Version 0 lacks IsVisible.
  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;

protected:
  // Runs after this class replaced positions or normals wholesale (assignment, morph targets),
  // for kinds that keep something built from them.
  virtual void VerticesReplaced() {}

private:
  std::string meshName_;
  TAffineVectorList vertexList_;
  TAffineVectorList normalList_;
  bool isVisible_ = true;
};

// A mesh object of a base mesh: vertex attributes, face groups, draw mode.
class TMeshObject : public TBaseMeshObject {
  TOLVAY_PERSISTENT_CLASS(TMeshObject)

public:
  TMeshObject();
  // CreateInList: the new mesh object appends itself to list, which owns it from then on.
  explicit TMeshObject(TMeshObjectList& list);
  // Takes the mesh object out of its OwnerList first, when it still has one.
  ~TMeshObject() override;

  // The list that holds the mesh object, or none. Set by the list; cleared before it frees it.
  TMeshObjectList* OwnerList() const { return ownerList_; }
  void SetOwnerList(TMeshObjectList* list) { ownerList_ = list; }

  // Texture coordinates: x and y are s and t; z is carried but not drawn.
  TAffineVectorList& TexCoordList() { return texCoordList_; }
  const TAffineVectorList& TexCoordList() const { return texCoordList_; }
  TTexPointList& LightmapCoordList() { return lightmapCoordList_; }
  const TTexPointList& LightmapCoordList() const { return lightmapCoordList_; }
  // Per-vertex colours RGBA.
  TVectorList& ColorList() { return colorList_; }
  const TVectorList& ColorList() const { return colorList_; }
  // Drawn in list order.
  TFaceGroups& FaceGroupList() { return faceGroupList_; }
  const TFaceGroups& FaceGroupList() const { return faceGroupList_; }
  TMeshDrawMode DrawMode() const { return drawMode_; }
  void SetDrawMode(TMeshDrawMode mode) { drawMode_ = mode; }
  TMeshRenderOptions RenderOptions() const { return renderOptions_; }
  void SetRenderOptions(TMeshRenderOptions options) { renderOptions_ = options; }

  // Drawing state, meaningful during one drawing.
  TMeshDrawState& DrawState() { return drawState_; }
  bool ArraysBound() const { return drawState_.ArraysBound; }
  bool LightmapUnitOn() const { return drawState_.LightmapUnitOn; }
  int CurrentLightmapIndex() const { return drawState_.CurrentLightmapIndex; }
  void SetCurrentLightmapIndex(int index) { drawState_.CurrentLightmapIndex = index; }

  // True when p lies inside the extents, bounds included.
  virtual bool ContainsPoint(const TAffine3f& p) const;
  virtual int CountTriangles() const;
  // Per-axis smallest and largest vertex coordinate; +infinity / -infinity without vertices.
  virtual void ComputeExtents(TAffine3f& min, TAffine3f& max) const;
  virtual void RefreshGroups();
  // Builds what following the bones needs once the lists are read; nothing for a mesh object
  // that does not follow them.
  virtual void PrepareBindSpace() {}
  // Moves the vertices (and normals, normalised when asked) to the skeleton's current absolute
  // bone matrices; a mesh object that does not follow the bones stays as it is.
  virtual void ApplyBonesToMesh(bool /*normalizeNormals*/) {}

  void ClearContent() override;
  std::unique_ptr<TAffineVectorList> CollectTriangles(TAffineVectorList* texCoords,
                                                      TAffineVectorList* normals) const override;

  void ResolveMaterials(TGLMaterialLibrary* library) { faceGroupList_.ResolveMaterials(library); }
  void ForgetMaterials() { faceGroupList_.ForgetMaterials(); }

  // Version 0 without lightmap coordinates, 1 with them.
  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;

private:
  TMeshObjectList* ownerList_ = nullptr;
  TAffineVectorList texCoordList_;
  TTexPointList lightmapCoordList_;
  TVectorList colorList_;
  TFaceGroups faceGroupList_{this};
  TMeshDrawMode drawMode_ = mdmTriangles;
  TMeshRenderOptions renderOptions_;
  TMeshDrawState drawState_;
};

// A plain mesh held by a morphable mesh object; its lists replace or blend into the owner's.
class TMeshMorphTarget : public TBaseMeshObject {
  TOLVAY_PERSISTENT_CLASS(TMeshMorphTarget)

public:
  TMeshMorphTarget() = default;
  // The new target appends itself to list, which owns it from then on.
  explicit TMeshMorphTarget(TMeshMorphTargetList& list);
  // Takes the target out of its OwnerTargetList first, when it still has one.
  ~TMeshMorphTarget() override;

  TMeshMorphTargetList* OwnerTargetList() const { return ownerTargetList_; }
  void SetOwnerTargetList(TMeshMorphTargetList* list) { ownerTargetList_ = list; }

  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;

private:
  TMeshMorphTargetList* ownerTargetList_ = nullptr;
};

class TMeshMorphTargetList : public TPersistentObjectList {
  TOLVAY_PERSISTENT_CLASS(TMeshMorphTargetList)

public:
  TMeshMorphTargetList() = default;
  explicit TMeshMorphTargetList(TBaseMeshObject* owner) : ownerMeshObject_(owner) {}
  ~TMeshMorphTargetList() override;

  TBaseMeshObject* OwnerMeshObject() const { return ownerMeshObject_; }
  // Index not checked; callers stay below Count().
  TMeshMorphTarget* Items(int index) const { return static_cast<TMeshMorphTarget*>(Get(index)); }

protected:
  // Archive items must be morph targets ("Invalid class typecast" otherwise); each is linked back.
  void AdoptItem(TPersistentObject* item) override;
  void ItemReleased(TPersistentObject* item) override;

private:
  TBaseMeshObject* ownerMeshObject_ = nullptr;
};

// A mesh object with morph targets whose vertices and normals can replace or blend into its own.
class TMorphableMeshObject : public TMeshObject {
  TOLVAY_PERSISTENT_CLASS(TMorphableMeshObject)

public:
  TMorphableMeshObject();
  explicit TMorphableMeshObject(TMeshObjectList& list);

  TMeshMorphTargetList& MorphTargetList() { return morphTargetList_; }
  const TMeshMorphTargetList& MorphTargetList() const { return morphTargetList_; }

  void ClearContent() override;
  void OffsetVertices(const TAffine3f& delta) override;

  // Copies target index's vertices and normals (those it has) into this mesh object.
  void ApplyMorphTarget(int index);
  // Interpolates the two targets' vertices (and normals, then normalised) with t.
  void BlendMorphTargets(int index1, int index2, float t);

  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;

private:
  TMeshMorphTargetList morphTargetList_{this};
};

// The mesh objects of a base mesh. Owns its items; items are reached by index below Count().
class TMeshObjectList : public TPersistentObjectList {
  TOLVAY_PERSISTENT_CLASS(TMeshObjectList)

public:
  TMeshObjectList() = default;
  explicit TMeshObjectList(TSkeletonOwner* owner) : ownerMesh_(owner) {}
  // Clears the list first (ClearContent).
  ~TMeshObjectList() override;

  // The base mesh holding the list, as the skinned mesh objects see it.
  TSkeletonOwner* OwnerMesh() const { return ownerMesh_; }
  // For a base mesh that takes the list over from another.
  void SetOwnerMesh(TSkeletonOwner* owner) { ownerMesh_ = owner; }
  // Index not checked; callers stay below Count().
  TMeshObject* Items(int index) const { return static_cast<TMeshObject*>(Get(index)); }

  // ForgetMaterials, then frees every mesh object (its OwnerList cut first) and empties the list.
  void ClearContent();
  void Clean() override { ClearContent(); }
  void RefreshGroups();
  // On every mesh object, visible or not.
  void ResolveMaterials(TGLMaterialLibrary* library);
  void ForgetMaterials();

  // Starts from ±1e30 per axis and merges every mesh object's extents.
  void ComputeExtents(TAffine3f& min, TAffine3f& max) const;
  void OffsetVertices(const TAffine3f& delta);
  // Concatenation of every mesh object's triangles (and of the optional outputs), in list order.
  std::unique_ptr<TAffineVectorList> CollectTriangles(TAffineVectorList* texCoords, TAffineVectorList* normals) const;
  // On every morphable mesh object.
  void ApplyMorphTarget(int index);
  void BlendMorphTargets(int index1, int index2, float t);
  // Smallest morph-target count among the morphable mesh objects; 0 when there is none.
  int CommonMorphTargetCount() const;

  // After reading, every mesh object prepares its bind space.
  void ReadFromFiler(TArchiveReader& reader) override;

protected:
  // Archive items must be mesh objects ("Invalid class typecast" otherwise); each is linked back.
  void AdoptItem(TPersistentObject* item) override;
  void ItemReleased(TPersistentObject* item) override;

private:
  TSkeletonOwner* ownerMesh_ = nullptr;
};
