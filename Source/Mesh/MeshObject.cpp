/*
 * Turns mesh objects' vertex data into triangle lists, extents and archive records, and lets morph
 * targets replace or blend that data. Calls on a TMeshObjectList go to its items in list order; a
 * mesh object then works on its own vertices or, with mdmFaceGroups, hands over to its face
 * groups. Items and lists point at each other: an item's destructor takes it out of its list
 * unless ItemReleased has cut the link. In the archive the mesh classes write their base's part
 * first, then a version number and their own fields, and reading must keep that order.
 */
#include "Mesh/MeshObject.h"

#include <algorithm>
#include <limits>

#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"

TOLVAY_REGISTER_CLASS(TBaseMeshObject);
TOLVAY_REGISTER_CLASS(TMeshObject);
TOLVAY_REGISTER_CLASS(TMorphableMeshObject);
TOLVAY_REGISTER_CLASS(TMeshMorphTarget);
TOLVAY_REGISTER_CLASS(TMeshMorphTargetList);
TOLVAY_REGISTER_CLASS(TMeshObjectList);

namespace {

void AppendList(TAffineVectorList& target, const TAffineVectorList& source) {
  for (int i = 0; i < source.Count(); ++i) target.Add(source[i]);
}

}  // namespace

// ---- TBaseMeshObject

void TBaseMeshObject::AccumulateVertexSum(TAffine3f& sum, int& count) const {
  // Both arguments are added to, not overwritten, so one pair can run over several mesh objects:
  // with 4 and then 6 vertices count grows by 10, and sum / count is the mean over all 10.
  sum = VectorAdd(sum, vertexList_.Sum());
  count += vertexList_.Count();
}

void TBaseMeshObject::ClearContent() {
  normalList_ = TAffineVectorList();
  vertexList_ = TAffineVectorList();
}

void TBaseMeshObject::OffsetVertices(const TAffine3f& delta) { vertexList_.Translate(delta); }

std::unique_ptr<TAffineVectorList> TBaseMeshObject::CollectTriangles(TAffineVectorList* texCoords,
                                                                     TAffineVectorList* normals) const {
  (void)texCoords;
  auto result = std::make_unique<TAffineVectorList>();
  // With a count such as 7 the result stays empty and normals keeps what it held. Zero vertices
  // pass the test, and normals then receives a copy of NormalList.
  if (vertexList_.Count() % 3 == 0) {
    result->Assign(vertexList_);
    if (normals != nullptr) normals->Assign(normalList_);
  }
  return result;
}

void TBaseMeshObject::WriteToFiler(TArchiveWriter& writer) const {
  TPersistentObject::WriteToFiler(writer);
  writer.WriteInteger(1);
  writer.WriteString(meshName_);
  vertexList_.WriteToFiler(writer);
  normalList_.WriteToFiler(writer);
  writer.WriteBoolean(isVisible_);
}

void TBaseMeshObject::ReadFromFiler(TArchiveReader& reader) {
  TPersistentObject::ReadFromFiler(reader);
  int version = ReadVersion(reader, 0, 1);
  meshName_ = reader.ReadString();
  vertexList_.ReadFromFiler(reader);
  normalList_.ReadFromFiler(reader);
  // Version 0 records carry no flag, so the object becomes visible whatever its state was before
  // reading.
  isVisible_ = version >= 1 ? reader.ReadBoolean() : true;
}

// ---- TMeshObject

TMeshObject::TMeshObject() = default;

// The back link is set here, so the destructor can take the object out of the list again.
TMeshObject::TMeshObject(TMeshObjectList& list) : ownerList_(&list) { list.Add(this); }

TMeshObject::~TMeshObject() {
  if (ownerList_ != nullptr) ownerList_->Remove(this);
}

void TMeshObject::ClearContent() {
  TBaseMeshObject::ClearContent();
  faceGroupList_.Clear();
  colorList_ = TVectorList();
  texCoordList_ = TAffineVectorList();
  lightmapCoordList_ = TTexPointList();
}

// The optional outputs are treated differently by mode: mdmTriangles replaces their content, while
// the strip and face group modes append to it. Callers that gather several mesh objects must allow
// for both, as TMeshObjectList::CollectTriangles does with its temporaries.
std::unique_ptr<TAffineVectorList> TMeshObject::CollectTriangles(TAffineVectorList* texCoords,
                                                                 TAffineVectorList* normals) const {
  switch (drawMode_) {
    case mdmTriangles: {
      auto result = TBaseMeshObject::CollectTriangles(nullptr, nullptr);
      if (texCoords != nullptr) texCoords->Assign(texCoordList_);
      if (normals != nullptr) normals->Assign(NormalList());
      return result;
    }
    case mdmTriangleStrip: {
      auto result = std::make_unique<TAffineVectorList>();
      // Positions, texture coordinates and normals go through the same expansion, so corner k
      // means the same strip vertex in each output. 5 vertices give 3 triangles, hence 9 corners;
      // an empty attribute list adds nothing.
      AppendStripAsTriangles(VertexList(), *result);
      if (texCoords != nullptr) AppendStripAsTriangles(texCoordList_, *texCoords);
      if (normals != nullptr) AppendStripAsTriangles(NormalList(), *normals);
      return result;
    }
    case mdmFaceGroups: {
      auto result = std::make_unique<TAffineVectorList>();
      // The groups only read the mesh object; AppendTriangles is not const on the groups' side.
      const_cast<TFaceGroups&>(faceGroupList_).AppendTriangles(result.get(), texCoords, normals);
      return result;
    }
  }
  TOLVAY_ASSERT(false);
  return nullptr;
}

int TMeshObject::CountTriangles() const {
  switch (drawMode_) {
    case mdmTriangles: return VertexList().Count() / 3;
    // The first two vertices form no triangle by themselves; max keeps 0 or 1 vertices from giving
    // a negative count.
    case mdmTriangleStrip: return std::max(VertexList().Count() - 2, 0);
    case mdmFaceGroups: {
      int sum = 0;
      for (int i = 0; i < faceGroupList_.Count(); ++i) sum += faceGroupList_.Items(i)->CountTriangles();
      return sum;
    }
  }
  TOLVAY_ASSERT(false);
  return 0;
}

void TMeshObject::ComputeExtents(TAffine3f& min, TAffine3f& max) const {
  // Starting from infinities lets the first vertex set both bounds. Without vertices min stays
  // above max, which ContainsPoint and the list's ComputeExtents rely on. A NaN coordinate fails
  // the comparisons in std::min and std::max and leaves the bounds as they are.
  constexpr float inf = std::numeric_limits<float>::infinity();
  min = {inf, inf, inf};
  max = {-inf, -inf, -inf};
  const TAffineVectorList& vertices = VertexList();
  for (int i = 0; i < vertices.Count(); ++i) {
    for (int k = 0; k < 3; ++k) {
      min[k] = std::min(min[k], vertices[i][k]);
      max[k] = std::max(max[k], vertices[i][k]);
    }
  }
}

bool TMeshObject::ContainsPoint(const TAffine3f& p) const {
  TAffine3f min, max;
  ComputeExtents(min, max);
  for (int k = 0; k < 3; ++k) {
    // Written as a negated "inside" test so that a NaN coordinate counts as outside. A mesh object
    // without vertices contains no point, since +infinity <= p[k] <= -infinity cannot hold.
    if (!(min[k] <= p[k] && p[k] <= max[k])) return false;
  }
  return true;
}

void TMeshObject::RefreshGroups() {
  for (int i = 0; i < faceGroupList_.Count(); ++i) faceGroupList_.Items(i)->RefreshGroup();
}

void TMeshObject::WriteToFiler(TArchiveWriter& writer) const {
  TBaseMeshObject::WriteToFiler(writer);
  // The version follows from the content: without lightmap coordinates the list is left out
  // altogether and version 0 tells the reader not to expect it.
  const bool withLightmaps = lightmapCoordList_.Count() > 0;
  writer.WriteInteger(withLightmaps ? 1 : 0);
  texCoordList_.WriteToFiler(writer);
  if (withLightmaps) lightmapCoordList_.WriteToFiler(writer);
  colorList_.WriteToFiler(writer);
  faceGroupList_.WriteToFiler(writer);
  writer.WriteInteger(drawMode_);
  writer.WriteInteger(1);  // byte size of the option set
  uint8_t options = renderOptions_.Bits();
  writer.WriteBytes(&options, 1);
}

void TMeshObject::ReadFromFiler(TArchiveReader& reader) {
  TBaseMeshObject::ReadFromFiler(reader);
  int version = ReadVersion(reader, 0, 1);
  texCoordList_.ReadFromFiler(reader);
  if (version == 1) {
    lightmapCoordList_.ReadFromFiler(reader);
  } else {
    // Reading into an object that already has content must not leave its old lightmap coordinates
    // beside the new vertices.
    lightmapCoordList_.Clear();
  }
  colorList_.ReadFromFiler(reader);
  faceGroupList_.ReadFromFiler(reader);
  int drawMode = reader.ReadInteger();
  // A value outside the table would be cut to a byte and read as another mode.
  TOLVAY_ASSERT(drawMode >= mdmTriangles && drawMode <= mdmFaceGroups);
  drawMode_ = static_cast<TMeshDrawMode>(drawMode);
  int optionSetSize = reader.ReadInteger();
  // Just one byte is read below; with another size the rest of the archive would be read from the
  // wrong position.
  TOLVAY_ASSERT(optionSetSize == 1);
  uint8_t options = 0;
  reader.ReadBytes(&options, 1);
  renderOptions_ = TMeshRenderOptions::FromBits(options);
}

// ---- TMeshMorphTarget and its list

TMeshMorphTarget::TMeshMorphTarget(TMeshMorphTargetList& list) : ownerTargetList_(&list) { list.Add(this); }

TMeshMorphTarget::~TMeshMorphTarget() {
  if (ownerTargetList_ != nullptr) ownerTargetList_->Remove(this);
}

void TMeshMorphTarget::WriteToFiler(TArchiveWriter& writer) const {
  TBaseMeshObject::WriteToFiler(writer);
  // No fields follow, but the number must be written because ReadFromFiler reads one back.
  writer.WriteInteger(0);
}

void TMeshMorphTarget::ReadFromFiler(TArchiveReader& reader) {
  TBaseMeshObject::ReadFromFiler(reader);
  ReadVersion(reader, 0, 0);
}

// Clearing has to happen in this destructor: once it has finished, virtual calls no longer reach
// this class's ItemReleased.
TMeshMorphTargetList::~TMeshMorphTargetList() { Clear(); }

void TMeshMorphTargetList::AdoptItem(TPersistentObject* item) {
  auto* target = dynamic_cast<TMeshMorphTarget*>(item);
  // A null item ends here too, since dynamic_cast returns null for it.
  if (target == nullptr) throw EInvalidCast();
  target->SetOwnerTargetList(this);
}

void TMeshMorphTargetList::ItemReleased(TPersistentObject* item) {
  // With the link cut, the target's destructor skips its Remove call on this list. The cast is
  // unchecked, so the list must hold nothing but morph targets.
  static_cast<TMeshMorphTarget*>(item)->SetOwnerTargetList(nullptr);
}

// ---- TMorphableMeshObject

TMorphableMeshObject::TMorphableMeshObject() = default;

TMorphableMeshObject::TMorphableMeshObject(TMeshObjectList& list) : TMeshObject(list) {}

void TMorphableMeshObject::ClearContent() {
  TMeshObject::ClearContent();
  morphTargetList_.Clear();
}

void TMorphableMeshObject::OffsetVertices(const TAffine3f& delta) {
  TMeshObject::OffsetVertices(delta);
  // The targets move along with the mesh; otherwise the next ApplyMorphTarget would put the
  // vertices back at their old place.
  for (int i = 0; i < morphTargetList_.Count(); ++i) morphTargetList_.Items(i)->OffsetVertices(delta);
}

void TMorphableMeshObject::ApplyMorphTarget(int index) {
  // Index 0 is accepted without targets and changes nothing, so a mesh object that has none can
  // still be asked for its first one.
  if (index == 0 && morphTargetList_.Count() == 0) return;
  // The unsigned comparison also catches negative indices: -1 becomes 4294967295 with a 32-bit
  // int, which is never below the count.
  TOLVAY_ASSERT(static_cast<unsigned>(index) < static_cast<unsigned>(morphTargetList_.Count()));
  const TMeshMorphTarget& target = *morphTargetList_.Items(index);
  // An empty list in the target means it does not supply that attribute; a target with positions
  // alone leaves the current normals in place.
  if (target.VertexList().Count() > 0) VertexList().Assign(target.VertexList());
  if (target.NormalList().Count() > 0) NormalList().Assign(target.NormalList());
  // Runs after both lists are in place, so an override sees the new positions together with the
  // new normals.
  VerticesReplaced();
}

void TMorphableMeshObject::BlendMorphTargets(int index1, int index2, float t) {
  const auto count = static_cast<unsigned>(morphTargetList_.Count());
  // Checked before the shortcuts, so both indices must be valid even when t selects just one
  // target. Unlike in ApplyMorphTarget, index 0 without targets fails here.
  TOLVAY_ASSERT(static_cast<unsigned>(index1) < count && static_cast<unsigned>(index2) < count);
  // At exactly 0 or 1 a single target is copied without interpolation or normalising, and
  // ApplyMorphTarget calls VerticesReplaced itself. t is not clamped: values outside 0 to 1 go on
  // to Lerp.
  if (t == 0) {
    ApplyMorphTarget(index1);
    return;
  }
  if (t == 1) {
    ApplyMorphTarget(index2);
    return;
  }
  const TMeshMorphTarget& a = *morphTargetList_.Items(index1);
  const TMeshMorphTarget& b = *morphTargetList_.Items(index2);
  if (a.VertexList().Count() > 0) VertexList().Lerp(a.VertexList(), b.VertexList(), t);
  if (a.NormalList().Count() > 0) {
    NormalList().Lerp(a.NormalList(), b.NormalList(), t);
    // Interpolated unit normals get shorter: halfway between (1,0,0) and (0,1,0) lies (0.5,0.5,0),
    // of length about 0.71.
    NormalList().Normalize();
  }
  VerticesReplaced();
}

void TMorphableMeshObject::WriteToFiler(TArchiveWriter& writer) const {
  TMeshObject::WriteToFiler(writer);
  writer.WriteInteger(0);
  morphTargetList_.WriteToFiler(writer);
}

void TMorphableMeshObject::ReadFromFiler(TArchiveReader& reader) {
  TMeshObject::ReadFromFiler(reader);
  ReadVersion(reader, 0, 0);
  morphTargetList_.ReadFromFiler(reader);
}

// ---- TMeshObjectList

TMeshObjectList::~TMeshObjectList() { ClearContent(); }

void TMeshObjectList::ClearContent() {
  // Has to come before Clear, while the mesh objects and their face groups still exist.
  ForgetMaterials();
  Clear();
}

void TMeshObjectList::RefreshGroups() {
  for (int i = 0; i < Count(); ++i) Items(i)->RefreshGroups();
}

void TMeshObjectList::ResolveMaterials(TGLMaterialLibrary* library) {
  for (int i = 0; i < Count(); ++i) Items(i)->ResolveMaterials(library);
}

void TMeshObjectList::ForgetMaterials() {
  for (int i = 0; i < Count(); ++i) Items(i)->ForgetMaterials();
}

void TMeshObjectList::ComputeExtents(TAffine3f& min, TAffine3f& max) const {
  // A mesh object without vertices reports +infinity and -infinity, which do not change these
  // finite starting values. If no item has vertices, min stays at 1e30 and max at -1e30, so
  // callers can recognise the empty case by min > max.
  min = {1e30f, 1e30f, 1e30f};
  max = {-1e30f, -1e30f, -1e30f};
  for (int i = 0; i < Count(); ++i) {
    TAffine3f objectMin, objectMax;
    Items(i)->ComputeExtents(objectMin, objectMax);
    for (int k = 0; k < 3; ++k) {
      min[k] = std::min(min[k], objectMin[k]);
      max[k] = std::max(max[k], objectMax[k]);
    }
  }
}

void TMeshObjectList::OffsetVertices(const TAffine3f& delta) {
  for (int i = 0; i < Count(); ++i) Items(i)->OffsetVertices(delta);
}

std::unique_ptr<TAffineVectorList> TMeshObjectList::CollectTriangles(TAffineVectorList* texCoords,
                                                                     TAffineVectorList* normals) const {
  auto result = std::make_unique<TAffineVectorList>();
  // Mesh objects may replace what they are given: each writes into temporaries first.
  TAffineVectorList objectTexCoords, objectNormals;
  for (int i = 0; i < Count(); ++i) {
    auto triangles = Items(i)->CollectTriangles(texCoords != nullptr ? &objectTexCoords : nullptr,
                                                normals != nullptr ? &objectNormals : nullptr);
    AppendList(*result, *triangles);
    if (texCoords != nullptr) AppendList(*texCoords, objectTexCoords);
    if (normals != nullptr) AppendList(*normals, objectNormals);
    // Needed for the modes that append: without it the next mesh object's output would follow this
    // one's corners, and these would be added to the result twice.
    objectTexCoords.Clear();
    objectNormals.Clear();
  }
  return result;
}

// Mesh objects of other kinds are passed over. An index too high for one morphable object fails
// there, after the earlier ones have already changed; indices below CommonMorphTargetCount fit
// them all.
void TMeshObjectList::ApplyMorphTarget(int index) {
  for (int i = 0; i < Count(); ++i) {
    if (auto* morphable = dynamic_cast<TMorphableMeshObject*>(Items(i))) morphable->ApplyMorphTarget(index);
  }
}

void TMeshObjectList::BlendMorphTargets(int index1, int index2, float t) {
  for (int i = 0; i < Count(); ++i) {
    if (auto* morphable = dynamic_cast<TMorphableMeshObject*>(Items(i)))
      morphable->BlendMorphTargets(index1, index2, t);
  }
}

int TMeshObjectList::CommonMorphTargetCount() const {
  // -1 stands for "no morphable object seen yet", which keeps it apart from a real count of 0.
  // Counts of 4 and 2 give 2; a count of 0 holds the result at 0; with no morphable object the
  // final max turns -1 into 0.
  int result = -1;
  for (int i = 0; i < Count(); ++i) {
    if (const auto* morphable = dynamic_cast<const TMorphableMeshObject*>(Items(i))) {
      int count = morphable->MorphTargetList().Count();
      result = result < 0 ? count : std::min(result, count);
    }
  }
  return std::max(result, 0);
}

void TMeshObjectList::ReadFromFiler(TArchiveReader& reader) {
  ForgetMaterials();
  TPersistentObjectList::ReadFromFiler(reader);
  // Runs as a second pass, when the whole list has been read, so PrepareBindSpace finds each
  // object's lists complete.
  for (int i = 0; i < Count(); ++i) Items(i)->PrepareBindSpace();
}

void TMeshObjectList::AdoptItem(TPersistentObject* item) {
  auto* meshObject = dynamic_cast<TMeshObject*>(item);
  if (meshObject == nullptr) throw EInvalidCast();
  meshObject->SetOwnerList(this);
}

// Once the owner is cleared, the mesh object's destructor no longer calls Remove on this list.
void TMeshObjectList::ItemReleased(TPersistentObject* item) { static_cast<TMeshObject*>(item)->SetOwnerList(nullptr); }
