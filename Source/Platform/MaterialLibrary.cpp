#include "Platform/MaterialLibrary.h"

#include <algorithm>

#include "Platform/Errors.h"

TGLTexture& TGLMaterial::Texture() {
  if (!texture_) texture_ = std::make_unique<TGLTexture>();
  return *texture_;
}

void TGLMaterial::Apply(TRenderContextInfo& rc) {
  TGLStateCache& states = rc.GLStates;
  states.SetMaterialColors(GL_FRONT_AND_BACK, FrontProperties);

  switch (BlendingMode) {
    case bmOpaque:
      states.Disable(stBlend);
      states.Disable(stAlphaTest);
      break;
    case bmTransparency:
    case bmAdditive:
      states.Enable(stBlend);
      glBlendFunc(GL_SRC_ALPHA, BlendingMode == bmAdditive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
      states.Enable(stAlphaTest);
      glAlphaFunc(GL_GREATER, 0);
      break;
  }

  switch (FaceCulling) {
    case fcBufferDefault: states.SetEnabled(stCullFace, rc.BufferFaceCulling); break;
    case fcCull: states.Enable(stCullFace); break;
    case fcNoCull: states.Disable(stCullFace); break;
  }

  if (texture_)
    texture_->Apply(rc);
  else
    states.Disable(stTexture2D);
}

bool TGLMaterial::Unapply(TRenderContextInfo& rc) {
  if (BlendingMode != bmOpaque) {
    rc.GLStates.Disable(stBlend);
    rc.GLStates.Disable(stAlphaTest);
  }
  if (texture_) texture_->Unapply(rc);
  return false;
}

void TGLMaterial::DestroyHandles() {
  if (texture_) texture_->DestroyHandles();
}

void TGLLibMaterial::PrepareMaterial() {
  if (Material.HasTexture() && !Material.Texture().Disabled()) Material.Texture().PrepareHandle();
}

void TGLLibMaterial::ApplyMaterial(TRenderContextInfo& rc) { Material.Apply(rc); }

bool TGLLibMaterial::UnapplyMaterial(TRenderContextInfo& rc) { return Material.Unapply(rc); }

TGLLibMaterial& TGLLibMaterials::operator[](int index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return *items_[static_cast<std::size_t>(index)];
}

TGLLibMaterial& TGLLibMaterials::Add(std::unique_ptr<TGLLibMaterial> material) {
  material->library_ = &library_;
  material->index_ = Count();
  items_.push_back(std::move(material));
  return *items_.back();
}

TGLLibMaterial* TGLLibMaterials::FindMaterial(std::string_view name) const {
  for (const auto& material : items_)
    if (material->Name == name) return material.get();
  return nullptr;
}

TGLMaterialLibrary::~TGLMaterialLibrary() {
  // Clients may unregister while being told; work on a copy.
  const auto notifications = freeNotifications_;
  for (const auto& [client, onFree] : notifications) onFree();
}

TGLLibMaterial& TGLMaterialLibrary::CreateTextureMaterial(std::string name, const std::string& fileName) {
  TGLLibMaterial& material = Materials.Add(std::move(name));
  TGLTexture& texture = material.Material.Texture();
  texture.SetMinFilter(miLinearMipmapLinear);
  texture.SetMagFilter(maLinear);
  texture.SetTextureMode(tmModulate);
  texture.SetDisabled(false);
  if (!fileName.empty()) texture.Image().LoadFromFile(fileName);
  return material;
}

void TGLMaterialLibrary::PrepareMaterials() {
  for (const auto& material : Materials) material->PrepareMaterial();
}

void TGLMaterialLibrary::DestroyHandles() {
  for (const auto& material : Materials) material->DestroyHandles();
}

void TGLMaterialLibrary::AddFreeNotification(const void* client, std::function<void()> onFree) {
  RemoveFreeNotification(client);
  freeNotifications_.emplace_back(client, std::move(onFree));
}

void TGLMaterialLibrary::RemoveFreeNotification(const void* client) {
  std::erase_if(freeNotifications_, [client](const auto& entry) { return entry.first == client; });
}
