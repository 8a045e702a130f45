// Face groups: index lists that form the primitives of a mesh object, each drawn with the
// library material it names (the drawing is Scene/MeshDrawing), and the owning list of a mesh
// object's groups.
//
// Indices are never trusted: a face group whose indices reach beyond the mesh object's lists
// is rejected with the list index error ("List index out of bounds (%d)", the offending index)
// before anything of it is drawn or appended.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/PersistentClasses.h"
#include "Platform/VectorLists.h"

class TFaceGroups;
class TGLLibMaterial;
class TGLMaterialLibrary;
class TMeshObject;

// How a TFGVertexIndexList forms primitives (stored in one byte). fgpTrianglesAlt behaves
// exactly like fgpTriangles everywhere.
enum TFaceGroupPrimitive : uint8_t {
  fgpTriangles = 0,
  fgpTriangleStrip = 1,
  fgpTrianglesAlt = 2,
  fgpTriangleFan = 3,
  fgpQuads = 4,
};

// Triangles that n indices form with the primitive: n div 3, max(n - 2, 0) or 2 × (n div 4).
// Raises the assertion error for a value outside the enumeration.
int PrimitiveTriangleCount(TFaceGroupPrimitive primitive, int indexCount);

// Strip to triangle list: appends (s[i], s[i+1], s[i+2]) for even i and (s[i+2], s[i+1], s[i])
// for odd i, i from 0 to count - 3.
void AppendStripAsTriangles(const TAffineVectorList& strip, TAffineVectorList& out);

// Rejects the first of the first `used` indices that lies outside a list of `limit` items with
// the list index error.
void CheckIndices(const TIntegerList& indices, int used, int limit);

// Abstract base of the face group kinds. A group lives in its mesh object's FaceGroupList.
class TFaceGroup : public TPersistentObject {
  TOLVAY_PERSISTENT_CLASS(TFaceGroup)

public:
  TFaceGroup() = default;
  // CreateInGroups: the new group appends itself to groups, which owns it from then on.
  explicit TFaceGroup(TFaceGroups& groups);
  // Takes the group out of its OwnerGroups first, when it still has one.
  ~TFaceGroup() override;

  // The list that holds the group, or none. Set by the list; cleared before the list frees it.
  TFaceGroups* OwnerGroups() const { return ownerGroups_; }
  void SetOwnerGroups(TFaceGroups* groups) { ownerGroups_ = groups; }
  // The mesh object of OwnerGroups, or none.
  TMeshObject* OwnerMeshObject() const;

  // Name of the library material the group is drawn with; empty for none.
  const std::string& MaterialLabel() const { return materialLabel_; }
  void SetMaterialLabel(std::string label) { materialLabel_ = std::move(label); }
  // Cache filled by ResolveMaterial; not owned, valid until ForgetMaterial.
  TGLLibMaterial* ResolvedMaterial() const { return resolvedMaterial_; }
  // Index of the group's lightmap in the lightmap library; -1 for none.
  int LightmapSlot() const { return lightmapSlot_; }
  void SetLightmapSlot(int slot) { lightmapSlot_ = slot; }
  // Number of the last material-grouped drawing that drew the group.
  int DrawnInPass() const { return drawnInPass_; }
  void SetDrawnInPass(int pass) { drawnInPass_ = pass; }

  // Appends the group's triangle corners (three per triangle) and, when the lists are given,
  // the matching texture coordinates and normals. Nothing in the base.
  virtual void AppendTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords, TAffineVectorList* normals);
  virtual int CountTriangles() const = 0;
  virtual void ReverseWinding() {}
  virtual void RefreshGroup() {}

  // ResolvedMaterial ← library's FindMaterial(MaterialLabel) when both are present, else none.
  void ResolveMaterial(TGLMaterialLibrary* library);
  void ForgetMaterial() { resolvedMaterial_ = nullptr; }

  // Version 0 when LightmapSlot is negative, else 1; MaterialLabel; in version 1 LightmapSlot.
  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;

private:
  TFaceGroups* ownerGroups_ = nullptr;
  std::string materialLabel_;
  TGLLibMaterial* resolvedMaterial_ = nullptr;
  int lightmapSlot_ = -1;
  int drawnInPass_ = 0;
};

// Corners given by vertex indices; drawn with one glDrawElements over the mesh's arrays.
class TFGVertexIndexList : public TFaceGroup {
  TOLVAY_PERSISTENT_CLASS(TFGVertexIndexList)

public:
  TFGVertexIndexList() = default;
  explicit TFGVertexIndexList(TFaceGroups& groups) : TFaceGroup(groups) {}

  TIntegerList& VertexIndexList() { return vertexIndexList_; }
  const TIntegerList& VertexIndexList() const { return vertexIndexList_; }
  TFaceGroupPrimitive Primitive() const { return primitive_; }
  void SetPrimitive(TFaceGroupPrimitive primitive) { primitive_ = primitive; }

  void AddVertexIndex(int index) { vertexIndexList_.Add(index); }

  void AppendTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords, TAffineVectorList* normals) override;
  int CountTriangles() const override;
  // Reverses VertexIndexList in place.
  void ReverseWinding() override;

  // Appends the triangle corners source[indices[k]] that Primitive forms from indices to out;
  // zero vectors instead when source is empty, so that attribute lists stay aligned. Nothing
  // when out is none or there are fewer than 3 indices.
  void ExpandToTriangles(const TAffineVectorList& source, TAffineVectorList* out, const TIntegerList& indices) const;

  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;

private:
  TIntegerList vertexIndexList_;
  TFaceGroupPrimitive primitive_ = fgpTriangles;
};

// Corners with separate vertex, normal and texture-coordinate indices; drawn in immediate mode.
// An empty normal or texture index list means the vertex index serves for that attribute; with
// both empty the group draws from the mesh's arrays as a TFGVertexIndexList does.
class TFGVertexNormalTexIndexList : public TFGVertexIndexList {
  TOLVAY_PERSISTENT_CLASS(TFGVertexNormalTexIndexList)

public:
  TFGVertexNormalTexIndexList() = default;
  explicit TFGVertexNormalTexIndexList(TFaceGroups& groups) : TFGVertexIndexList(groups) {}

  TIntegerList& NormalIndexList() { return normalIndexList_; }
  const TIntegerList& NormalIndexList() const { return normalIndexList_; }
  TIntegerList& TexCoordIndexList() { return texCoordIndexList_; }
  const TIntegerList& TexCoordIndexList() const { return texCoordIndexList_; }

  // Appends one corner to the three index lists.
  void AddCorner(int vertexIndex, int normalIndex, int texCoordIndex);

  void AppendTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords, TAffineVectorList* normals) override;

  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;

private:
  TIntegerList normalIndexList_;
  TIntegerList texCoordIndexList_;
};

// The same corners, each also with its vertex's colour when the mesh object has a colour per
// vertex (models whose files carry vertex colours; the mesh object turns colour material on).
class TFGVertexColourNormalTexIndexList : public TFGVertexNormalTexIndexList {
  TOLVAY_PERSISTENT_CLASS(TFGVertexColourNormalTexIndexList)

public:
  TFGVertexColourNormalTexIndexList() = default;
  explicit TFGVertexColourNormalTexIndexList(TFaceGroups& groups) : TFGVertexNormalTexIndexList(groups) {}

  // Version 0: nothing beyond its base's part.
  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;
};

// Corners given by vertex indices, each with its own texture coordinate; immediate mode.
class TFGIndexTexCoordList : public TFGVertexIndexList {
  TOLVAY_PERSISTENT_CLASS(TFGIndexTexCoordList)

public:
  TFGIndexTexCoordList() = default;
  explicit TFGIndexTexCoordList(TFaceGroups& groups) : TFGVertexIndexList(groups) {}

  // One texture coordinate per corner (x, y are s, t).
  TAffineVectorList& CornerTexCoords() { return cornerTexCoords_; }
  const TAffineVectorList& CornerTexCoords() const { return cornerTexCoords_; }

  void AppendTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords, TAffineVectorList* normals) override;

  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;

private:
  TAffineVectorList cornerTexCoords_;
};

// The group's mesh object; the assertion error when the group has none.
TMeshObject& RequireOwner(const TFaceGroup& group);

// The face groups of one mesh object, drawn in list order. Owns its groups.
class TFaceGroups : public TPersistentObjectList {
  TOLVAY_PERSISTENT_CLASS(TFaceGroups)

public:
  TFaceGroups() = default;
  explicit TFaceGroups(TMeshObject* owner) : ownerMeshObject_(owner) {}
  ~TFaceGroups() override;

  TMeshObject* OwnerMeshObject() const { return ownerMeshObject_; }
  // Index not checked; callers stay below Count().
  TFaceGroup* Items(int index) const { return static_cast<TFaceGroup*>(Get(index)); }

  void ResolveMaterials(TGLMaterialLibrary* library);
  void ForgetMaterials();
  void AppendTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords, TAffineVectorList* normals);

protected:
  // Archive items must be face groups ("Invalid class typecast" otherwise); each is linked back.
  void AdoptItem(TPersistentObject* item) override;
  void ItemReleased(TPersistentObject* item) override;

private:
  TMeshObject* ownerMeshObject_ = nullptr;
};
