/*
 * Keeps the faces of a mesh as index lists into the owner mesh's vertices, normals and texture
 * coordinates, and flattens triangles, strips, fans and quads into plain triangles.
 * AppendTriangles finds the mesh through the owning TFaceGroups, checks indices, then expands each
 * requested attribute in the same corner order, so entry n of each output belongs to the same
 * corner. A group joins its TFaceGroups on construction and leaves it on destruction. When filed,
 * each class writes its parent's data first, then its own version number and fields, and reading
 * must follow the same order.
 */
#include "Mesh/FaceGroup.h"

#include <algorithm>

#include "Mesh/MeshObject.h"
#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"

TOLVAY_REGISTER_CLASS(TFGVertexIndexList);
TOLVAY_REGISTER_CLASS(TFGVertexNormalTexIndexList);
TOLVAY_REGISTER_CLASS(TFGVertexColourNormalTexIndexList);
TOLVAY_REGISTER_CLASS(TFGIndexTexCoordList);
TOLVAY_REGISTER_CLASS(TFaceGroups);

namespace {

// Number of leading indices that ExpandToTriangles reads for the primitive.
int ExpandedIndexCount(TFaceGroupPrimitive primitive, int count) {
  // Corners left over from an incomplete triangle or quad are not counted, and so not checked
  // either: 8 indices give 6 for triangles, 10 give 8 for quads.
  if (count < 3) return 0;
  switch (primitive) {
    case fgpTriangles:
    case fgpTrianglesAlt: return count / 3 * 3;
    case fgpTriangleStrip:
    case fgpTriangleFan: return count;
    case fgpQuads: return count / 4 * 4;
  }
  TOLVAY_ASSERT(false);
  return 0;
}

// What ExpandToTriangles would read must lie inside the source (an empty source reads nothing).
void CheckExpansion(TFaceGroupPrimitive primitive, const TAffineVectorList& source, const TAffineVectorList* out,
                    const TIntegerList& indices) {
  if (out == nullptr || source.Count() == 0) return;
  CheckIndices(indices, ExpandedIndexCount(primitive, indices.Count()), source.Count());
}

}  // namespace

// Throws EListError with the offending index itself when one of the first `used` entries is
// outside 0 to limit - 1. The entries are read from raw storage, so `used` must not exceed the
// list's count.
void CheckIndices(const TIntegerList& indices, int used, int limit) {
  const int32_t* index = indices.List();
  for (int k = 0; k < used; ++k) {
    if (index[k] < 0 || index[k] >= limit) throw EListError(index[k]);
  }
}

// Fails the assertion for a group that has left its TFaceGroups, or whose TFaceGroups has no mesh.
TMeshObject& RequireOwner(const TFaceGroup& group) {
  TMeshObject* owner = group.OwnerMeshObject();
  TOLVAY_ASSERT(owner != nullptr);
  return *owner;
}

// Matches the number of triangles the expansion yields: 5 indices make 3 triangles as a strip or
// fan but 1 as separate triangles, and 8 make 4 as quads. The max keeps strips and fans of 0 or 1
// index from counting negative.
int PrimitiveTriangleCount(TFaceGroupPrimitive primitive, int indexCount) {
  switch (primitive) {
    case fgpTriangles:
    case fgpTrianglesAlt: return indexCount / 3;
    case fgpTriangleStrip:
    case fgpTriangleFan: return std::max(indexCount - 2, 0);
    case fgpQuads: return 2 * (indexCount / 4);
  }
  TOLVAY_ASSERT(false);
  return 0;
}

// Each odd triangle is written backwards, because a strip alternates its winding: corners 0 1 2 3
// give 0 1 2 and 3 2 1. The order must stay that of the strip case in ExpandToTriangles, or
// texture coordinates would no longer match their vertices.
void AppendStripAsTriangles(const TAffineVectorList& strip, TAffineVectorList& out) {
  for (int i = 0; i + 2 < strip.Count(); ++i) {
    if (i % 2 == 0) {
      out.Add(strip[i]);
      out.Add(strip[i + 1]);
      out.Add(strip[i + 2]);
    } else {
      out.Add(strip[i + 2]);
      out.Add(strip[i + 1]);
      out.Add(strip[i]);
    }
  }
}

// ---- TFaceGroup

TFaceGroup::TFaceGroup(TFaceGroups& groups) : ownerGroups_(&groups) { groups.Add(this); }

TFaceGroup::~TFaceGroup() {
  // The owner is null once ItemReleased has run for this group, and then there is no list to
  // leave.
  if (ownerGroups_ != nullptr) ownerGroups_->Remove(this);
}

TMeshObject* TFaceGroup::OwnerMeshObject() const {
  return ownerGroups_ != nullptr ? ownerGroups_->OwnerMeshObject() : nullptr;
}

// The base holds no indices, so a kind of group that does not override this adds nothing.
void TFaceGroup::AppendTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                                 TAffineVectorList* normals) {
  (void)vertices, (void)texCoords, (void)normals;
}

void TFaceGroup::ResolveMaterial(TGLMaterialLibrary* library) {
  // Assigned in every case, so an empty label or a null library also clears a material resolved
  // earlier.
  resolvedMaterial_ = !materialLabel_.empty() && library != nullptr ? library->FindMaterial(materialLabel_) : nullptr;
}

void TFaceGroup::WriteToFiler(TArchiveWriter& writer) const {
  TPersistentObject::WriteToFiler(writer);
  // The version tells whether a slot follows the label: slot 3 writes 1, the label, 3, while a
  // negative slot writes 0 and the label only.
  bool withSlot = lightmapSlot_ >= 0;
  writer.WriteInteger(withSlot ? 1 : 0);
  writer.WriteString(materialLabel_);
  if (withSlot) writer.WriteInteger(lightmapSlot_);
}

void TFaceGroup::ReadFromFiler(TArchiveReader& reader) {
  TPersistentObject::ReadFromFiler(reader);
  int version = ReadVersion(reader, 0, 1);
  // Only the label is filed, so the material has to be resolved again after reading.
  materialLabel_ = reader.ReadString();
  lightmapSlot_ = version == 1 ? reader.ReadInteger() : -1;
}

// ---- TFGVertexIndexList

void TFGVertexIndexList::ExpandToTriangles(const TAffineVectorList& source, TAffineVectorList* out,
                                           const TIntegerList& indices) const {
  if (out == nullptr || indices.Count() < 3) return;
  const int c = indices.Count();
  const int used = ExpandedIndexCount(primitive_, c);
  // Checked here as well as in AppendTriangles, so the lambda below never reads outside the
  // source, whoever calls.
  CheckExpansion(primitive_, source, out, indices);
  // An attribute the mesh lacks still yields one zero vector per corner, which keeps the outputs
  // equally long: a strip of 4 indices adds 6 zeros.
  const bool zeros = source.Count() == 0;
  auto s = [&](int k) { return zeros ? TAffine3f{} : source[indices[k]]; };
  switch (primitive_) {
    case fgpTriangles:
    case fgpTrianglesAlt:
      for (int k = 0; k < used; ++k) out->Add(s(k));
      break;
    case fgpTriangleStrip:
      for (int k = 0; k + 2 < c; ++k) {
        // Odd triangles are reversed to keep one winding: indices 5 6 7 8 give 5 6 7 and 8 7 6.
        if (k % 2 == 0) {
          out->Add(s(k));
          out->Add(s(k + 1));
          out->Add(s(k + 2));
        } else {
          out->Add(s(k + 2));
          out->Add(s(k + 1));
          out->Add(s(k));
        }
      }
      break;
    case fgpTriangleFan:
      // All triangles share the first corner: 4 corners give 0 1 2 and 0 2 3.
      for (int k = 2; k < c; ++k) {
        out->Add(s(0));
        out->Add(s(k - 1));
        out->Add(s(k));
      }
      break;
    case fgpQuads:
      // Each quad is cut along the diagonal from its first to its third corner, giving 0 1 2 and 0
      // 2 3; an incomplete last quad is dropped.
      for (int k = 0; k + 3 < c; k += 4) {
        out->Add(s(k));
        out->Add(s(k + 1));
        out->Add(s(k + 2));
        out->Add(s(k));
        out->Add(s(k + 2));
        out->Add(s(k + 3));
      }
      break;
  }
}

void TFGVertexIndexList::AppendTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                                         TAffineVectorList* normals) {
  const TMeshObject& owner = RequireOwner(*this);
  // Every index is checked before anything is appended.
  CheckExpansion(primitive_, owner.VertexList(), vertices, vertexIndexList_);
  CheckExpansion(primitive_, owner.TexCoordList(), texCoords, vertexIndexList_);
  CheckExpansion(primitive_, owner.NormalList(), normals, vertexIndexList_);
  ExpandToTriangles(owner.VertexList(), vertices, vertexIndexList_);
  ExpandToTriangles(owner.TexCoordList(), texCoords, vertexIndexList_);
  ExpandToTriangles(owner.NormalList(), normals, vertexIndexList_);
}

int TFGVertexIndexList::CountTriangles() const { return PrimitiveTriangleCount(primitive_, vertexIndexList_.Count()); }

void TFGVertexIndexList::ReverseWinding() {
  std::reverse(vertexIndexList_.List(), vertexIndexList_.List() + vertexIndexList_.Count());
}

void TFGVertexIndexList::WriteToFiler(TArchiveWriter& writer) const {
  TFaceGroup::WriteToFiler(writer);
  // The version of this class's own part, separate from the one the base has just written.
  writer.WriteInteger(0);
  vertexIndexList_.WriteToFiler(writer);
  writer.WriteInteger(primitive_);
}

void TFGVertexIndexList::ReadFromFiler(TArchiveReader& reader) {
  TFaceGroup::ReadFromFiler(reader);
  ReadVersion(reader, 0, 0);
  vertexIndexList_.ReadFromFiler(reader);
  int primitive = reader.ReadInteger();
  // A value outside the table would be cut to a byte and read as another primitive.
  TOLVAY_ASSERT(primitive >= fgpTriangles && primitive <= fgpQuads);
  primitive_ = static_cast<TFaceGroupPrimitive>(primitive);
}

// ---- TFGVertexNormalTexIndexList

void TFGVertexNormalTexIndexList::AddCorner(int vertexIndex, int normalIndex, int texCoordIndex) {
  // The three lists grow together, so position k in each describes the same corner;
  // AppendTriangles relies on that.
  VertexIndexList().Add(vertexIndex);
  normalIndexList_.Add(normalIndex);
  texCoordIndexList_.Add(texCoordIndex);
}

void TFGVertexColourNormalTexIndexList::WriteToFiler(TArchiveWriter& writer) const {
  TFGVertexNormalTexIndexList::WriteToFiler(writer);
  // This class adds no data of its own, but the version must still be read back, or whatever
  // follows in the archive would be read one value too early.
  writer.WriteInteger(0);
}

void TFGVertexColourNormalTexIndexList::ReadFromFiler(TArchiveReader& reader) {
  TFGVertexNormalTexIndexList::ReadFromFiler(reader);
  ReadVersion(reader, 0, 0);
}

void TFGVertexNormalTexIndexList::AppendTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                                                  TAffineVectorList* normals) {
  const TMeshObject& owner = RequireOwner(*this);
  // As in drawing, an empty index list means the vertex indices serve for that attribute, so
  // the outputs stay aligned with the corners.
  const TIntegerList& vertexIndices = VertexIndexList();
  const TIntegerList& normalIndices = normalIndexList_.Count() > 0 ? normalIndexList_ : vertexIndices;
  const TIntegerList& texIndices = texCoordIndexList_.Count() > 0 ? texCoordIndexList_ : vertexIndices;
  // Each attribute is checked against its own list and limit: a corner may use vertex 4, normal 1
  // and texture coordinate 7.
  CheckExpansion(Primitive(), owner.VertexList(), vertices, vertexIndices);
  CheckExpansion(Primitive(), owner.TexCoordList(), texCoords, texIndices);
  CheckExpansion(Primitive(), owner.NormalList(), normals, normalIndices);
  ExpandToTriangles(owner.VertexList(), vertices, vertexIndices);
  ExpandToTriangles(owner.TexCoordList(), texCoords, texIndices);
  ExpandToTriangles(owner.NormalList(), normals, normalIndices);
}

void TFGVertexNormalTexIndexList::WriteToFiler(TArchiveWriter& writer) const {
  TFGVertexIndexList::WriteToFiler(writer);
  writer.WriteInteger(0);
  normalIndexList_.WriteToFiler(writer);
  texCoordIndexList_.WriteToFiler(writer);
}

void TFGVertexNormalTexIndexList::ReadFromFiler(TArchiveReader& reader) {
  TFGVertexIndexList::ReadFromFiler(reader);
  ReadVersion(reader, 0, 0);
  normalIndexList_.ReadFromFiler(reader);
  texCoordIndexList_.ReadFromFiler(reader);
}

// ---- TFGIndexTexCoordList

void TFGIndexTexCoordList::AppendTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                                           TAffineVectorList* normals) {
  const TMeshObject& owner = RequireOwner(*this);
  // Quads are refused only when texture coordinates are wanted, and before anything is appended to
  // the outputs.
  if (texCoords != nullptr) TOLVAY_ASSERT(Primitive() != fgpQuads);
  CheckExpansion(Primitive(), owner.VertexList(), vertices, VertexIndexList());
  CheckExpansion(Primitive(), owner.NormalList(), normals, VertexIndexList());
  ExpandToTriangles(owner.VertexList(), vertices, VertexIndexList());
  ExpandToTriangles(owner.NormalList(), normals, VertexIndexList());
  if (texCoords == nullptr) return;
  // These are stored per corner and taken by position, not through the vertex indices: entry k
  // belongs to the k-th index. They line up with the vertices only while both lists have the same
  // length.
  const TAffineVectorList& c = cornerTexCoords_;
  switch (Primitive()) {
    case fgpTriangleStrip: AppendStripAsTriangles(c, *texCoords); break;
    case fgpTriangleFan:
      // Repeats the corner order of the fan case in ExpandToTriangles; the two must change
      // together.
      for (int k = 2; k < c.Count(); ++k) {
        texCoords->Add(c[0]);
        texCoords->Add(c[k - 1]);
        texCoords->Add(c[k]);
      }
      break;
    case fgpTriangles:
    case fgpTrianglesAlt:
      // Rounds down to whole triangles, so 7 entries add 6.
      for (int k = 0; k < c.Count() / 3 * 3; ++k) texCoords->Add(c[k]);
      break;
    default: TOLVAY_ASSERT(false);
  }
}

void TFGIndexTexCoordList::WriteToFiler(TArchiveWriter& writer) const {
  TFGVertexIndexList::WriteToFiler(writer);
  writer.WriteInteger(0);
  cornerTexCoords_.WriteToFiler(writer);
}

void TFGIndexTexCoordList::ReadFromFiler(TArchiveReader& reader) {
  TFGVertexIndexList::ReadFromFiler(reader);
  ReadVersion(reader, 0, 0);
  cornerTexCoords_.ReadFromFiler(reader);
}

// ---- TFaceGroups

TFaceGroups::~TFaceGroups() { Clear(); }

void TFaceGroups::ResolveMaterials(TGLMaterialLibrary* library) {
  for (int i = 0; i < Count(); ++i) Items(i)->ResolveMaterial(library);
}

void TFaceGroups::ForgetMaterials() {
  for (int i = 0; i < Count(); ++i) Items(i)->ForgetMaterial();
}

void TFaceGroups::AppendTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                                  TAffineVectorList* normals) {
  // Each group checks only its own indices, so when one throws, the triangles of the groups before
  // it are already in the outputs.
  for (int i = 0; i < Count(); ++i) Items(i)->AppendTriangles(vertices, texCoords, normals);
}

void TFaceGroups::AdoptItem(TPersistentObject* item) {
  auto* group = dynamic_cast<TFaceGroup*>(item);
  // Only face groups may enter the list; the casts elsewhere depend on it.
  if (group == nullptr) throw EInvalidCast();
  group->SetOwnerGroups(this);
}

// Without the owner, the group's destructor no longer calls Remove on a list it has left, and
// OwnerMeshObject gives null.
void TFaceGroups::ItemReleased(TPersistentObject* item) { static_cast<TFaceGroup*>(item)->SetOwnerGroups(nullptr); }
