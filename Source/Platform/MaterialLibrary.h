// Materials and the library of named materials that meshes refer to by name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/RenderContext.h"
#include "Platform/Texture.h"

class TGLMaterialLibrary;

enum TBlendingMode : std::uint8_t {
  bmOpaque,        // no blending
  bmTransparency,  // source alpha over the destination; fully transparent fragments are dropped
  bmAdditive       // source colour times alpha added to the destination
};

// Face culling while the material is applied: the viewer's setting, always, or never.
enum TFaceCulling : std::uint8_t { fcBufferDefault, fcCull, fcNoCull };

// Colours for lighting, blending, culling and an optional texture.
class TGLMaterial {
public:
  // Applied to front and back faces.
  TGLMaterialColors FrontProperties;
  TBlendingMode BlendingMode = bmOpaque;
  TFaceCulling FaceCulling = fcBufferDefault;

  // The texture, created (disabled, empty) on first access.
  TGLTexture& Texture();
  bool HasTexture() const { return texture_ != nullptr; }

  // Sets the material's state through the render context's state cache.
  void Apply(TRenderContextInfo& rc);
  // Switches blending and texturing off again; false: no further pass is needed.
  bool Unapply(TRenderContextInfo& rc);
  void DestroyHandles();

private:
  std::unique_ptr<TGLTexture> texture_;
};

// A named material of a library. ApplyMaterial and UnapplyMaterial are virtual so material
// kinds can draw in several passes: the caller draws, then calls UnapplyMaterial, and draws
// again while it returns true.
class TGLLibMaterial {
public:
  explicit TGLLibMaterial(std::string name) : Name(std::move(name)) {}
  virtual ~TGLLibMaterial() = default;
  TGLLibMaterial(const TGLLibMaterial&) = delete;
  TGLLibMaterial& operator=(const TGLLibMaterial&) = delete;

  std::string Name;
  TGLMaterial Material;

  // The library holding the material (null while it is in none) and its index there.
  TGLMaterialLibrary* Library() const { return library_; }
  int Index() const { return index_; }

  // Builds the OpenGL resources before drawing; the context must be current.
  virtual void PrepareMaterial();
  virtual void ApplyMaterial(TRenderContextInfo& rc);
  // True while another drawing pass is needed.
  virtual bool UnapplyMaterial(TRenderContextInfo& rc);
  void DestroyHandles() { Material.DestroyHandles(); }

private:
  friend class TGLLibMaterials;
  TGLMaterialLibrary* library_ = nullptr;
  int index_ = -1;
};

// The library's owned materials, in the order they were added.
class TGLLibMaterials {
public:
  explicit TGLLibMaterials(TGLMaterialLibrary& library) : library_(library) {}

  int Count() const { return static_cast<int>(items_.size()); }
  // Range-checked: an index outside the list raises "List index out of bounds (%d)".
  TGLLibMaterial& operator[](int index) const;
  // Appends a material and returns it.
  TGLLibMaterial& Add(std::unique_ptr<TGLLibMaterial> material);
  TGLLibMaterial& Add(std::string name) { return Add(std::make_unique<TGLLibMaterial>(std::move(name))); }
  // The first material whose name equals the given one exactly (letter case included), or null.
  TGLLibMaterial* FindMaterial(std::string_view name) const;

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  TGLMaterialLibrary& library_;
  std::vector<std::unique_ptr<TGLLibMaterial>> items_;
};

class TGLMaterialLibrary {
public:
  TGLMaterialLibrary() = default;
  // Tells every registered client that the library goes away, then frees the materials.
  ~TGLMaterialLibrary();
  TGLMaterialLibrary(const TGLMaterialLibrary&) = delete;
  TGLMaterialLibrary& operator=(const TGLMaterialLibrary&) = delete;

  TGLLibMaterials Materials{*this};

  TGLLibMaterial* FindMaterial(std::string_view name) const { return Materials.FindMaterial(name); }

  // Appends a material called name whose texture is enabled, filters miLinearMipmapLinear and
  // maLinear, mode tmModulate, with a persistent image; then, when fileName is not empty, loads
  // the picture from that file. A file that cannot be opened raises ETexture
  // "Could not open file: %s" with the material already appended.
  TGLLibMaterial& CreateTextureMaterial(std::string name, const std::string& fileName);

  // PrepareMaterial on every material.
  void PrepareMaterials();
  // Releases every material's OpenGL resources; the context must be current.
  void DestroyHandles();

  // Calls onFree when the library is destroyed, until RemoveFreeNotification(client).
  void AddFreeNotification(const void* client, std::function<void()> onFree);
  void RemoveFreeNotification(const void* client);

private:
  std::vector<std::pair<const void*, std::function<void()>>> freeNotifications_;
};
