/*
 * Implements a scene object that owns a list of mesh objects and a skeleton, and loads, saves,
 * measures, ray-tests and draws them. Model files go through a reader chosen by file name, which
 * fills the mesh; a structure change then drops the measured extents and resolved materials, and
 * these are rebuilt on demand. Pose edits stay pending in the skeleton until drawing, measuring or
 * ray casting applies them. The two material libraries are linked, not owned, and each link is
 * registered so that the library's destruction clears it.
 */
#include "Scene/BaseMesh.h"

#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <utility>

#include "Platform/Errors.h"
#include "Platform/FileStream.h"
#include "Platform/MaterialLibrary.h"
#include "Scene/MeshDrawing.h"
#include "Skeleton/Skeleton.h"
#include "Scene/VectorFile.h"

namespace {

// Closes the scene's update bracket however the guarded work ends.
class TUpdateBracket {
public:
  explicit TUpdateBracket(TScene* scene) : scene_(scene) {
    // A null scene is accepted and makes both ends do nothing.
    if (scene_ != nullptr) scene_->BeginUpdate();
  }
  ~TUpdateBracket() {
    if (scene_ != nullptr) scene_->EndUpdate();
  }
  // A copy would call EndUpdate a second time for one BeginUpdate.
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
  TScene* scene_;
};

// Runs an action when the scope ends, however it ends.
template <class F>
class TOnExit {
public:
  explicit TOnExit(F action) : action_(std::move(action)) {}
  // The actions used below capture locals by reference, so a guard has to be declared after
  // everything its action touches.
  ~TOnExit() { action_(); }
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;

private:
  F action_;
};

// Distinct keys for the two library links, so one library may serve as both.
const void* LightmapKey(const TGLBaseMesh* mesh) { return reinterpret_cast<const char*>(mesh) + 1; }

}  // namespace

TGLBaseMesh::TGLBaseMesh()
    : meshObjectList_(std::make_unique<TMeshObjectList>(this)), meshSkeleton_(std::make_unique<TSkeleton>(this)) {
  IncludeStyle(osChangesColorsOrWinding);
}

TGLBaseMesh::~TGLBaseMesh() {
  Destroying();
  connectivityCache_.reset();
  // Needs the mesh object list, so it runs before the list is freed.
  ForgetMaterials();
  // The registered callbacks capture this mesh. Left in place, they would let a library that lives
  // longer call into a freed object.
  if (materialLibrary_ != nullptr) materialLibrary_->RemoveFreeNotification(this);
  if (lightmapLibrary_ != nullptr) lightmapLibrary_->RemoveFreeNotification(LightmapKey(this));
  meshSkeleton_.reset();
  meshObjectList_.reset();
}

void TGLBaseMesh::ApplyPoseToMeshObjects(bool normalizeNormals) {
  for (int i = 0; i < meshObjectList_->Count(); ++i) meshObjectList_->Items(i)->ApplyBonesToMesh(normalizeNormals);
}

// --- Properties ---------------------------------------------------------------------------------

void TGLBaseMesh::SetMaterialLibrary(TGLMaterialLibrary* library) {
  if (library == materialLibrary_) return;
  ForgetMaterials();
  if (materialLibrary_ != nullptr) {
    // ReleaseGLResources reads materialLibrary_, so it has to run while the old library is still
    // linked.
    ReleaseGLResources();
    materialLibrary_->RemoveFreeNotification(this);
  }
  materialLibrary_ = library;
  // A library destroyed while linked is unlinked first, so no reference to it outlives it.
  if (library != nullptr) library->AddFreeNotification(this, [this] { SetMaterialLibrary(nullptr); });
  NotifyStructureChange();
}

void TGLBaseMesh::SetLightmapLibrary(TGLMaterialLibrary* library) {
  if (library == lightmapLibrary_) return;
  if (lightmapLibrary_ != nullptr) {
    // As above, the old link must still be in place. This call destroys the handles of both
    // libraries, not just the lightmaps.
    ReleaseGLResources();
    lightmapLibrary_->RemoveFreeNotification(LightmapKey(this));
  }
  lightmapLibrary_ = library;
  if (library != nullptr) library->AddFreeNotification(LightmapKey(this), [this] { SetLightmapLibrary(nullptr); });
  NotifyStructureChange();
}

void TGLBaseMesh::SetNormalsOrientation(TMeshNormalsOrientation orientation) {
  if (orientation == normalsOrientation_) return;
  // No vertex is changed. RenderSelf flips the front face, IntersectRay negates the hit normal,
  // and ConfigureReader hands the value to readers and writers.
  normalsOrientation_ = orientation;
  NotifyStructureChange();
}

void TGLBaseMesh::SetUseMeshMaterials(bool use) {
  if (use == useMeshMaterials_) return;
  if (!use) ForgetMaterials();
  useMeshMaterials_ = use;
  NotifyStructureChange();
}

void TGLBaseMesh::SetOverlaySkeleton(bool overlay) {
  if (overlay == overlaySkeleton_) return;
  overlaySkeleton_ = overlay;
  // Geometry and materials are unaffected, so the cached extents and the resolved materials are
  // kept.
  NotifyChanged();
}

// --- Materials ----------------------------------------------------------------------------------

void TGLBaseMesh::ResolveMaterials() {
  // Drops earlier results first, so resolving again does not build on references from a previous
  // library.
  ForgetMaterials();
  meshObjectList_->ResolveMaterials(materialLibrary_);
  materialsResolved_ = true;
}

void TGLBaseMesh::ForgetMaterials() {
  // The flag makes repeated calls harmless, which lets setters, loading and NotifyStructureChange
  // all call this without checking.
  if (!materialsResolved_) return;
  meshObjectList_->ForgetMaterials();
  materialsResolved_ = false;
}

// --- Geometry -----------------------------------------------------------------------------------

void TGLBaseMesh::ComputeExtents(TAffine3f& min, TAffine3f& max) const {
  meshSkeleton_->ApplyPendingPose();  // the vertices of the pose as edited so far
  constexpr float inf = std::numeric_limits<float>::infinity();
  // The box starts inside out so that the first object replaces both corners. Objects spanning x 1
  // to 3 and -2 to 0 give -2 to 3; a mesh with no objects leaves min at +infinity and max at
  // -infinity.
  min = {inf, inf, inf};
  max = {-inf, -inf, -inf};
  for (int i = 0; i < meshObjectList_->Count(); ++i) {
    TAffine3f objectMin, objectMax;
    meshObjectList_->Items(i)->ComputeExtents(objectMin, objectMax);
    for (int k = 0; k < 3; ++k) {
      if (objectMin[k] < min[k]) min[k] = objectMin[k];
      if (objectMax[k] > max[k]) max[k] = objectMax[k];
    }
  }
}

TAffine3f TGLBaseMesh::ComputeBarycenter() const {
  meshSkeleton_->ApplyPendingPose();
  TAffine3f sum;
  int count = 0;
  // The sum and count run across all objects, so the division gives the mean over vertices, not
  // the mean of the objects' centers.
  for (int i = 0; i < meshObjectList_->Count(); ++i) meshObjectList_->Items(i)->AccumulateVertexSum(sum, count);
  if (count < 1) return {};
  return VectorScale(sum, 1.0f / static_cast<float>(count));
}

TVector4f TGLBaseMesh::UnscaledHalfExtents() {
  // A negative x marks the cache as stale, which no real extent can be, since the values are
  // absolute.
  if (halfExtentsCache_.x < 0) {
    meshSkeleton_->ApplyPendingPose();
    TAffine3f min, max;
    meshObjectList_->ComputeExtents(min, max);
    // The extents are measured from the local origin, not from the middle of the box: x from -3 to
    // 1 gives 3, not 2.
    halfExtentsCache_ = {std::max(std::fabs(min.x), std::fabs(max.x)), std::max(std::fabs(min.y), std::fabs(max.y)),
                         std::max(std::fabs(min.z), std::fabs(max.z)), 0};
  }
  return halfExtentsCache_;
}

bool TGLBaseMesh::IntersectRay(const TVector4f& rayStart, const TVector4f& rayVector, TVector4f* hitPoint,
                               TVector4f* hitNormal) {
  meshSkeleton_->ApplyPendingPose();
  // The list frees itself however the walk ends.
  const std::unique_ptr<TAffineVectorList> triangles = meshObjectList_->CollectTriangles(nullptr, nullptr);
  // With w = 1 the start point takes the object's translation; the direction below has w = 0 and
  // so is not shifted.
  const TVector4f localStart = ToLocalSpace({rayStart.x, rayStart.y, rayStart.z, 1});
  const TVector4f localVector = ToLocalSpace({rayVector.x, rayVector.y, rayVector.z, 0});
  float best = -1;
  TVector4f bestPoint, bestNormal;
  // Each three consecutive entries form one triangle.
  for (int k = 0; k + 2 < triangles->Count(); k += 3) {
    TVector4f point, normal;
    if (!RayCastTriangleIntersect(localStart, localVector, (*triangles)[k], (*triangles)[k + 1], (*triangles)[k + 2],
                                  &point, &normal))
      continue;
    const TAffine3f offset{point.x - localStart.x, point.y - localStart.y, point.z - localStart.z};
    // The squared local distance is enough to rank hits, because all of them lie on the same ray.
    // On a tie the earlier triangle is kept.
    const float d = VectorDotProduct(offset, offset);
    if (best < 0 || d < best) {
      best = d;
      bestPoint = point;
      bestNormal = normal;
    }
  }
  // On a miss, neither output is written.
  if (best < 0) return false;
  if (hitPoint != nullptr) *hitPoint = ToAbsoluteSpace(bestPoint);
  if (hitNormal != nullptr) {
    // A normal follows the inverse transpose of the object's matrix (with a scale or a shear
    // the plain matrix would tilt and shrink it), then is made unit length again.
    const TMatrix44f inverse = InvAbsoluteMatrix();
    // Indexing the inverse as m[c][0..2] applies its transpose. For an object stretched by 2 along
    // x, the normal (1, 1, 0) becomes (0.5, 1, 0) before normalizing.
    TAffine3f n;
    for (int c = 0; c < 3; ++c)
      n[c] = bestNormal.x * inverse.m[c][0] + bestNormal.y * inverse.m[c][1] + bestNormal.z * inverse.m[c][2];
    n = VectorNormalize(n);
    if (normalsOrientation_ == mnoInvert) n = {-n.x, -n.y, -n.z};
    *hitNormal = {n.x, n.y, n.z, 0};
  }
  return true;
}

std::unique_ptr<TGLSilhouette> TGLBaseMesh::SilhouetteOf(const TGLSilhouetteParameters& parameters) {
  auto silhouette = std::make_unique<TGLSilhouette>();
  if (connectivityCache_ != nullptr) {
    connectivityCache_->CreateSilhouette(parameters, *silhouette);
  } else {
    // The triangle list is a temporary that is freed at the end of this statement, so the
    // connectivity can read it only while being constructed.
    const TConnectivity connectivity(*meshObjectList_->CollectTriangles(nullptr, nullptr));
    connectivity.CreateSilhouette(parameters, *silhouette);
  }
  return silhouette;
}

// --- Scene object -------------------------------------------------------------------------------

void TGLBaseMesh::NotifyStructureChange() {
  // Makes the next UnscaledHalfExtents call measure again.
  halfExtentsCache_.x = -1;
  ForgetMaterials();
  meshObjectList_->RefreshGroups();
  // The inherited notification comes last, when the mesh's own stale state has already been
  // dropped.
  TSceneObject::NotifyStructureChange();
}

void TGLBaseMesh::ReleaseGLResources() {
  // The handles belong to the library, so other meshes linked to the same one are affected too.
  if (materialLibrary_ != nullptr) materialLibrary_->DestroyHandles();
  if (lightmapLibrary_ != nullptr) lightmapLibrary_->DestroyHandles();
  TSceneObject::ReleaseGLResources();
}

void TGLBaseMesh::RenderObject(TRenderContextInfo& rc, bool renderSelf, bool renderChildren) {
  {
    // Decided once, so that the release always matches the reservation. The block ends before the
    // children are drawn, and they find unit 1 free again.
    const bool reserve = lightmapLibrary_ != nullptr;
    if (reserve) rc.TexCoordRouter.ReserveUnit(1);
    const TOnExit release{[&] {
      if (reserve) rc.TexCoordRouter.ReleaseUnit(1);
    }};
    if (renderSelf) RenderSelf(rc);
  }
  if (renderChildren && Count() > 0) RenderChildren(rc);
}

void TGLBaseMesh::RenderSelf(TRenderContextInfo& rc) {
  // Pose edits since the last frame (motor commands) are skinned once, here.
  meshSkeleton_->ApplyPendingPose();
  TOLVAY_ASSERT(normalsOrientation_ == mnoDefault || normalsOrientation_ == mnoInvert);
  const bool invert = normalsOrientation_ == mnoInvert;
  // InvertFrontFace is a toggle: the guard's second call restores the winding, including on the
  // early return and on an exception.
  if (invert) rc.StateCache.InvertFrontFace();
  const TOnExit restoreWinding{[&] {
    if (invert) rc.StateCache.InvertFrontFace();
  }};

  // While merging into another list, the geometry itself has to be issued, even if this mesh has a
  // list of its own.
  const bool direct = HasStyle(osDrawDirectly) || rc.MergingIntoList;
  // A pass without materials needs only the shape, so it neither resolves nor prepares nor applies
  // any.
  if (rc.SkipMaterials) {
    if (direct)
      DrawGeometry(rc);
    else
      CallList(rc);
    return;
  }
  if (useMeshMaterials_ && materialLibrary_ != nullptr) {
    rc.ActiveMaterialLibrary = materialLibrary_;
    // Materials are resolved at the first draw that needs them, then reused until ForgetMaterials
    // clears the flag.
    if (!materialsResolved_) ResolveMaterials();
  } else {
    rc.ActiveMaterialLibrary = nullptr;
  }
  const TOnExit clearLibrary{[&] { rc.ActiveMaterialLibrary = nullptr; }};
  rc.ActiveLightmapLibrary = lightmapLibrary_;
  // Resources are prepared before a list is recorded: when merging, or when the mesh uses its own
  // list and has none yet. Once that list exists, this is skipped.
  if (rc.MergingIntoList || (!HasListHandle() && !HasStyle(osDrawDirectly))) PrepareDrawResources(rc);
  Material.Apply(rc);
  // The geometry is drawn at least once, and again for as long as Unapply asks for another pass.
  do {
    if (direct)
      DrawGeometry(rc);
    else
      CallList(rc);
  } while (Material.Unapply(rc));
}

void TGLBaseMesh::PrepareDrawResources(TRenderContextInfo& rc) {
  TMeshDrawing().PrepareForDrawing(*meshObjectList_, rc);
  if (lightmapLibrary_ != nullptr)
    for (const auto& material : lightmapLibrary_->Materials) material->PrepareMaterial();
}

void TGLBaseMesh::DrawGeometry(TRenderContextInfo& rc) { TMeshDrawing().Draw(*meshObjectList_, rc); }

void TGLBaseMesh::Assign(const TGLBaseSceneObject& source) {
  // A source that is not a mesh gives null, and then only the inherited part is assigned.
  const auto* mesh = dynamic_cast<const TGLBaseMesh*>(&source);
  if (mesh != nullptr && mesh != this) {
    normalsOrientation_ = mesh->normalsOrientation_;
    // The links are registered as the setters do, without releasing anything: the copy draws
    // with the same libraries.
    if (materialLibrary_ != mesh->materialLibrary_) {
      ForgetMaterials();
      if (materialLibrary_ != nullptr) materialLibrary_->RemoveFreeNotification(this);
      materialLibrary_ = mesh->materialLibrary_;
      if (materialLibrary_ != nullptr)
        materialLibrary_->AddFreeNotification(this, [this] { SetMaterialLibrary(nullptr); });
    }
    if (lightmapLibrary_ != mesh->lightmapLibrary_) {
      if (lightmapLibrary_ != nullptr) lightmapLibrary_->RemoveFreeNotification(LightmapKey(this));
      lightmapLibrary_ = mesh->lightmapLibrary_;
      if (lightmapLibrary_ != nullptr)
        lightmapLibrary_->AddFreeNotification(LightmapKey(this), [this] { SetLightmapLibrary(nullptr); });
    }
    // Can be copied as it stands because the geometry it measures is copied below.
    halfExtentsCache_ = mesh->halfExtentsCache_;
    useMeshMaterials_ = mesh->useMeshMaterials_;
    overlaySkeleton_ = mesh->overlaySkeleton_;
    TolerateMissingTextures = mesh->TolerateMissingTextures;
    AutoCentering = mesh->AutoCentering;
    // Needed also when the library stays the same, since the resolved references belong to mesh
    // objects that are about to be replaced.
    ForgetMaterials();
    // The skeleton first: skinned mesh objects bind to it while they are read.
    meshSkeleton_->Assign(*mesh->meshSkeleton_);
    meshObjectList_->Assign(*mesh->meshObjectList_);
  }
  TSceneObject::Assign(source);
}

// --- Models -------------------------------------------------------------------------------------

void TGLBaseMesh::ReadWithReader(TVectorFile& reader, std::istream& stream) {
  // Whatever the reader adds is unresolved and unmeasured, also when the read fails.
  ForgetMaterials();
  halfExtentsCache_.x = -1;
  TUpdateBracket bracket(Scene());
  reader.ReadModel(stream);
}

void TGLBaseMesh::LoadModelFile(const std::string& fileName) {
  if (fileName.empty()) return;
  // The file is opened before LoadModelStream clears anything, so an exception while opening
  // leaves the current model in place.
  const auto stream = CreateFileStream(Import.Resolve(fileName), fmOpenRead);
  LoadModelStream(fileName, *stream);
}

void TGLBaseMesh::LoadModelStream(const std::string& fileName, std::istream& stream) {
  if (fileName.empty()) return;
  // Has to come before ClearContent, while the mesh objects holding the references still exist.
  ForgetMaterials();
  meshObjectList_->ClearContent();
  meshSkeleton_->ClearSkeleton();
  const TVectorFileClass* readerClass = MeshFileFormats().FindByFileName(fileName);
  {
    const std::unique_ptr<TVectorFile> reader = readerClass->Create(this);
    reader->SourceName = fileName;
    // The name and orientation are set before reading, so that the reader has them when ReadModel
    // runs.
    ConfigureReader(*reader);
    ReadWithReader(*reader, stream);
  }
  // Centering moves vertices, so it precedes AfterModelLoaded, whose structure change discards
  // whatever was measured earlier.
  ApplyAutoCentering();
  AfterModelLoaded();
}

void TGLBaseMesh::SaveModelFile(const std::string& fileName) {
  if (fileName.empty()) return;
  // The format is checked before the file is created, so an unknown extension does not
  // truncate an existing file.
  MeshFileFormats().FindByFileName(fileName)->Create(this)->CheckWritable();
  // Unlike loading, saving uses the name as given, without Import.Resolve.
  const auto stream = CreateFileStream(fileName, fmCreate);
  SaveModelStream(fileName, *stream);
  FlushWrittenStream(*stream);
}

void TGLBaseMesh::SaveModelStream(const std::string& fileName, std::ostream& stream) {
  if (fileName.empty()) return;
  const TVectorFileClass* writerClass = MeshFileFormats().FindByFileName(fileName);
  const std::unique_ptr<TVectorFile> writer = writerClass->Create(this);
  writer->SourceName = fileName;
  ConfigureReader(*writer);
  writer->WriteModel(stream);
}

void TGLBaseMesh::AddModelFile(const std::string& fileName) {
  if (fileName.empty()) return;
  const auto stream = CreateFileStream(Import.Resolve(fileName), fmOpenRead);
  AddModelStream(fileName, *stream);
}

void TGLBaseMesh::AddModelStream(const std::string& fileName, std::istream& stream) {
  if (fileName.empty()) return;
  const TVectorFileClass* readerClass = MeshFileFormats().FindByFileName(fileName);
  {
    const std::unique_ptr<TVectorFile> reader = readerClass->Create(this);
    reader->SourceName = fileName;
    ConfigureReader(*reader);
    // Nothing is cleared beforehand, so the existing content stays. Auto centering is left out
    // because it offsets the whole list, which would also move the objects that were already
    // there.
    ReadWithReader(*reader, stream);
  }
  AfterModelLoaded();
}

void TGLBaseMesh::TakeModelFrom(TGLBaseMesh& source) {
  if (&source == this) return;
  // Both meshes forget before the swap because the resolved flag stays with the mesh while the
  // list changes hands; otherwise a flag would describe the wrong list.
  ForgetMaterials();
  source.ForgetMaterials();
  // An exchange, not a copy: the source ends up with this mesh's former objects and skeleton.
  // Libraries and other properties stay where they are.
  std::swap(meshObjectList_, source.meshObjectList_);
  std::swap(meshSkeleton_, source.meshSkeleton_);
  // The owner pointers still name the previous mesh after the swap, so all four are set again.
  meshObjectList_->SetOwnerMesh(this);
  meshSkeleton_->OwnerMesh = this;
  source.meshObjectList_->SetOwnerMesh(&source);
  source.meshSkeleton_->OwnerMesh = &source;
  // Cached connectivity describes the triangles that were just given away.
  connectivityCache_.reset();
  source.connectivityCache_.reset();
  source.NotifyStructureChange();
  AfterModelLoaded();
}

void TGLBaseMesh::ConfigureReader(TVectorFile& reader) { reader.SetNormalsOrientation(normalsOrientation_); }

void TGLBaseMesh::AfterModelLoaded() { NotifyStructureChange(); }

void TGLBaseMesh::ApplyAutoCentering() {
  // Axes that do not move get -0, the identity of floating-point addition: adding +0 would turn
  // the model's negative zeros into positive ones.
  TAffine3f offset{-0.0f, -0.0f, -0.0f};
  // The barycenter flag takes precedence, and the per-axis flags are then not looked at.
  if (AutoCentering.Contains(macUseBarycenter)) {
    const TAffine3f center = ComputeBarycenter();
    offset = {-center.x, -center.y, -center.z};
  } else {
    // Each flagged axis moves by minus the middle of its range: 2 to 6 gives an offset of -4,
    // leaving -2 to 2.
    TAffine3f min, max;
    ComputeExtents(min, max);
    const TMeshAutoCentering flags[3] = {macCenterX, macCenterY, macCenterZ};
    for (int k = 0; k < 3; ++k)
      if (AutoCentering.Contains(flags[k])) offset[k] = (min[k] + max[k]) * -0.5f;
  }
  meshObjectList_->OffsetVertices(offset);
}
