// The base mesh: the scene object that carries a model. It owns its mesh objects and its
// skeleton, links (without owning) the material library whose materials its face groups name,
// draws its mesh objects, answers the scene's geometric questions, and loads, adds and saves
// models through the registry of mesh file formats.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "Scene/ImportContext.h"
#include "Mesh/MeshObject.h"
#include "Scene/MeshNormalsOrientation.h"
#include "Skeleton/SkeletonOwner.h"
#include "Platform/Scene.h"
#include "Platform/Silhouette.h"

class TGLMaterialLibrary;
class TSkeleton;
class TVectorFile;

enum TMeshAutoCentering : std::uint8_t { macCenterX = 0, macCenterY = 1, macCenterZ = 2, macUseBarycenter = 3 };

// Set of TMeshAutoCentering, one bit per value.
class TMeshAutoCenterings {
public:
  constexpr TMeshAutoCenterings() = default;
  constexpr TMeshAutoCenterings(std::initializer_list<TMeshAutoCentering> values) {
    for (TMeshAutoCentering value : values) Include(value);
  }
  constexpr bool Contains(TMeshAutoCentering value) const { return (bits_ >> value) & 1u; }
  constexpr void Include(TMeshAutoCentering value) { bits_ = static_cast<std::uint8_t>(bits_ | (1u << value)); }
  constexpr void Exclude(TMeshAutoCentering value) { bits_ = static_cast<std::uint8_t>(bits_ & ~(1u << value)); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint8_t Bits() const { return bits_; }
  constexpr bool operator==(const TMeshAutoCenterings&) const = default;

private:
  std::uint8_t bits_ = 0;
};

class TGLBaseMesh : public TSceneObject, public TSkeletonOwner {
public:
  // Sets ChangesColorsOrWinding; UseMeshMaterials True; half-extents cache invalid.
  TGLBaseMesh();
  // Forgets the materials, then frees the skeleton and the mesh objects.
  ~TGLBaseMesh() override;

  // The mesh objects; the list's OwnerMesh is this object. Lives as long as the mesh.
  TMeshObjectList& MeshObjectList() { return *meshObjectList_; }
  const TMeshObjectList& MeshObjectList() const { return *meshObjectList_; }
  // Short form of MeshObjectList.
  TMeshObjectList& MeshObjects() { return *meshObjectList_; }
  const TMeshObjectList& MeshObjects() const { return *meshObjectList_; }
  // The skeleton; its OwnerMesh is this object. Lives as long as the mesh.
  TSkeleton& MeshSkeleton() override { return *meshSkeleton_; }
  const TSkeleton& MeshSkeleton() const { return *meshSkeleton_; }
  // What the skeleton asks of its owner: whether there is a mesh object, and every mesh object
  // brought to the bones in list order (those that do not follow the bones stay).
  bool HasMeshesToPose() const override { return meshObjectList_->Count() > 0; }
  void ApplyPoseToMeshObjects(bool normalizeNormals) override;

  // --- Properties ----------------------------------------------------------------------------
  // Library whose materials the face groups name; not owned. A library destroyed while linked
  // is unlinked first. Changing it forgets the resolved materials and releases the old
  // library's OpenGL resources (the context must be current when one was set).
  TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
  void SetMaterialLibrary(TGLMaterialLibrary* library);
  // Library whose materials' textures serve as lightmaps; not owned.
  TGLMaterialLibrary* LightmapLibrary() const { return lightmapLibrary_; }
  void SetLightmapLibrary(TGLMaterialLibrary* library);
  TMeshNormalsOrientation NormalsOrientation() const { return normalsOrientation_; }
  void SetNormalsOrientation(TMeshNormalsOrientation orientation);
  // The face groups' materials are used while drawing; default True.
  bool UseMeshMaterials() const { return useMeshMaterials_; }
  void SetUseMeshMaterials(bool use);
  // Draw the bones over the mesh (the actor does); default False. Changing it asks for a redraw.
  bool OverlaySkeleton() const { return overlaySkeleton_; }
  void SetOverlaySkeleton(bool overlay);
  // Read by model readers: a missing texture picture is not an error. Default False.
  bool TolerateMissingTextures = false;
  // What the readers of a load or add are given: the folder of relative names, package paths,
  // the warning sink, the limits. Default: the working directory, standard error.
  TImportContext Import;
  // How ApplyAutoCentering moves a freshly loaded model; default empty.
  TMeshAutoCenterings AutoCentering;

  // --- Materials -----------------------------------------------------------------------------
  // True while the face groups' ResolvedMaterial references are current.
  bool MaterialsResolved() const { return materialsResolved_; }
  // Every face group looks its MaterialLabel up in MaterialLibrary (none without a library).
  void ResolveMaterials();
  // Drops every face group's material reference (only when resolved).
  void ForgetMaterials();

  // --- Geometry ------------------------------------------------------------------------------
  // Per axis smallest and largest vertex over every mesh object, visible or not; the
  // infinities (+inf for min, -inf for max) without mesh objects.
  void ComputeExtents(TAffine3f& min, TAffine3f& max) const;
  // Mean of all vertex positions; the zero vector without vertices.
  TAffine3f ComputeBarycenter() const;
  // Cached per structure change: per axis the larger of |min| and |max| of the mesh objects'
  // extents (from the local origin), (x, y, z, 0).
  TVector4f UnscaledHalfExtents() override;
  // The raw cache; a negative first component means invalid.
  const TVector4f& HalfExtentsCache() const { return halfExtentsCache_; }
  // Nearest hit of the ray (scene space) on any triangle of any mesh object, visible or not.
  // Outputs untouched on a miss.
  bool IntersectRay(const TVector4f& rayStart, const TVector4f& rayVector, TVector4f* hitPoint,
                    TVector4f* hitNormal) override;

  // The silhouette seen as the parameters (in object space) say, from the kept connectivity or
  // from one built for this call out of every mesh object's triangles.
  std::unique_ptr<TGLSilhouette> SilhouetteOf(const TGLSilhouetteParameters& parameters);
  // Connectivity kept between silhouette requests; none by default. Whoever keeps one replaces
  // it when the geometry changes.
  TConnectivity* ConnectivityCache() const { return connectivityCache_.get(); }
  void SetConnectivityCache(std::unique_ptr<TConnectivity> connectivity) {
    connectivityCache_ = std::move(connectivity);
  }

  // --- Scene object --------------------------------------------------------------------------
  // Forgets the cached half-extents and the materials, refreshes the face groups, then the
  // scene object's own notification.
  void NotifyStructureChange() override;
  // Both libraries release their OpenGL resources, then the object's own.
  void ReleaseGLResources() override;
  // Per-frame entry: winding, active libraries, lazy material resolution, the object's own
  // material around the geometry, lightmap unit reservation, children.
  void RenderObject(TRenderContextInfo& rc, bool renderSelf, bool renderChildren) override;
  // The visible mesh objects draw.
  void DrawGeometry(TRenderContextInfo& rc) override;
  // Copies the properties, then the skeleton and the mesh objects, then the scene object's part.
  // A source that is not a base mesh only gives the scene object's part.
  void Assign(const TGLBaseSceneObject& source) override;

  // --- Models --------------------------------------------------------------------------------
  // Empty fileName: nothing at all. Load replaces the mesh objects and the skeleton with what
  // the reader chosen by the name's extension reads; Add adds to them; Save writes them in the
  // format of the name's extension. The stream variants use the stream from its current
  // position and leave it open; the file variants open the file through the file-stream
  // service ("File not found: "<name>"" before anything changes).
  virtual void LoadModelFile(const std::string& fileName);
  virtual void LoadModelStream(const std::string& fileName, std::istream& stream);
  virtual void SaveModelFile(const std::string& fileName);
  virtual void SaveModelStream(const std::string& fileName, std::ostream& stream);
  virtual void AddModelFile(const std::string& fileName);
  virtual void AddModelStream(const std::string& fileName, std::istream& stream);

  // Takes over the source's mesh objects and skeleton, which were read into it, without copying
  // them; the source gets this mesh's old ones (freed with it). The materials are forgotten on
  // both sides; the libraries stay as they are. Then AfterModelLoaded.
  virtual void TakeModelFrom(TGLBaseMesh& source);

  // Copies NormalsOrientation into the reader.
  virtual void ConfigureReader(TVectorFile& reader);
  // Runs after every successful load or add: NotifyStructureChange.
  virtual void AfterModelLoaded();
  // Asks the mesh objects to prepare their materials (and the lightmap materials) before
  // drawing.
  virtual void PrepareDrawResources(TRenderContextInfo& rc);
  // Moves the mesh objects as AutoCentering asks (barycenter, or the extents' centre per axis).
  virtual void ApplyAutoCentering();

private:
  // RenderObject's own part: winding, libraries, materials, geometry.
  void RenderSelf(TRenderContextInfo& rc);
  // Runs the reader on the stream inside the scene's update bracket (when in a scene).
  void ReadWithReader(TVectorFile& reader, std::istream& stream);

  TMeshNormalsOrientation normalsOrientation_ = mnoDefault;
  TGLMaterialLibrary* materialLibrary_ = nullptr;
  TGLMaterialLibrary* lightmapLibrary_ = nullptr;
  TVector4f halfExtentsCache_{-1, 0, 0, 0};
  bool useMeshMaterials_ = true;
  bool overlaySkeleton_ = false;
  bool materialsResolved_ = false;
  std::unique_ptr<TConnectivity> connectivityCache_;
  std::unique_ptr<TMeshObjectList> meshObjectList_;
  std::unique_ptr<TSkeleton> meshSkeleton_;
};
