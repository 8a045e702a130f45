#include "Figure/FaceComposer.h"

#include <algorithm>

#include "Platform/MaterialLibrary.h"

namespace {

// Where each layer goes on the face.
constexpr std::int64_t cEyeX = 24, cEyeY = 120;
constexpr std::int64_t cMouthX = 32, cMouthY = 170;

}  // namespace

void DrawColorKeyed(TBitmap& surface, const TBitmap& layer, std::int64_t x, std::int64_t y) {
  if (layer.Empty() || surface.Empty()) return;
  // Placed wholly beside the surface: nothing to draw. Past this test x and y lie within the
  // sizes, so the arithmetic below cannot overflow whatever the offsets were.
  if (x >= surface.Width() || y >= surface.Height() || x <= -static_cast<std::int64_t>(layer.Width()) ||
      y <= -static_cast<std::int64_t>(layer.Height()))
    return;
  // The part of the layer that lands on the surface.
  const std::int64_t left = std::max<std::int64_t>(0, -x);
  const std::int64_t top = std::max<std::int64_t>(0, -y);
  const std::int64_t right = std::min<std::int64_t>(layer.Width(), surface.Width() - x);
  const std::int64_t bottom = std::min<std::int64_t>(layer.Height(), surface.Height() - y);
  if (left >= right || top >= bottom) return;

  const TColor32 key = layer.BottomLeftPixel();
  const int from = layer.BytesPerPixel();
  const int to = surface.BytesPerPixel();
  for (std::int64_t row = top; row < bottom; ++row) {
    const std::uint8_t* source = layer.Row(static_cast<int>(row)) + left * from;
    std::uint8_t* target = surface.Row(static_cast<int>(row + y)) + (left + x) * to;
    for (std::int64_t column = left; column < right; ++column, source += from, target += to) {
      if (source[0] == key.r && source[1] == key.g && source[2] == key.b) continue;
      target[0] = source[0];
      target[1] = source[1];
      target[2] = source[2];
      if (to == 4) target[3] = from == 4 ? source[3] : 255;
    }
  }
}

std::string TFaceComposer::MouthFileName(std::int32_t mouth) { return "tolvay102z" + std::to_string(mouth) + ".bmp"; }

std::string TFaceComposer::EyeFileName(std::int32_t eye) { return "tolvay102y" + std::to_string(eye) + ".bmp"; }

TBitmap& TFaceComposer::Surface() {
  if (image1_.Empty()) image1_ = TBitmap(cFaceSize, cFaceSize, TPixelFormat::RGB8, {255, 255, 255, 255});
  return image1_;
}

bool TFaceComposer::ComposeFace(std::int32_t eye, std::int32_t mouth, std::int32_t shiftX, std::int32_t shiftY,
                                TGLMaterialLibrary* library) {
  if (eye < 1 || eye > 5 || mouth < 1 || mouth > 5) return false;

  // A failed load raises before the work picture it was meant for is replaced.
  image2_ = TBitmap::LoadFromFile("tolvay102yd.bmp");
  DrawColorKeyed(Surface(), image2_, cEyeX, cEyeY);
  image2_ = TBitmap::LoadFromFile("tolvay102yz.bmp");
  DrawColorKeyed(Surface(), image2_, cEyeX + shiftX, cEyeY + shiftY);

  // The overlay is painted into the base face, whose own key (taken when it is drawn) then lets
  // the eye background and the pupils show through.
  image3_ = TBitmap::LoadFromFile("tolvay102ym.bmp");
  image2_ = TBitmap::LoadFromFile(FaceMaterialName);
  DrawColorKeyed(image2_, image3_, cEyeX, cEyeY);
  DrawColorKeyed(Surface(), image2_, 0, 0);

  image2_ = TBitmap::LoadFromFile(MouthFileName(mouth));
  DrawColorKeyed(Surface(), image2_, cMouthX, cMouthY);
  image2_ = TBitmap::LoadFromFile(EyeFileName(eye));
  DrawColorKeyed(Surface(), image2_, cEyeX, cEyeY);

  TGLLibMaterial* material = library != nullptr ? library->FindMaterial(FaceMaterialName) : nullptr;
  if (material == nullptr) return false;
  TGLPersistentImage& image = material->Material.Texture().Image();
  image.Picture() = image1_;
  image.NotifyChange();
  return true;
}
