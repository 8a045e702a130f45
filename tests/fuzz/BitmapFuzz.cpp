// libFuzzer target for picture decoding: the bytes as any picture (PNG, JPEG, BMP, TGA) as model
// textures are read, whose size must be what the header alone gives; then as a bitmap as the
// face composer uses it, drawn colour-keyed onto a face-sized surface at offsets taken from the
// input (clipped at every edge). Any bytes must end in EInvalidGraphic or a picture; an accepted
// bitmap must encode and decode back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

#include "Figure/FaceComposer.h"
#include "Platform/Bitmap.h"
#include "Platform/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const TBitmap picture = DecodePicture(std::span(data, size));
    if (PictureSize(std::span(data, size)) != std::make_pair(picture.Width(), picture.Height())) std::abort();
    if (picture.Width() > cMaxPictureSide || picture.Height() > cMaxPictureSide) std::abort();
  } catch (const EInvalidGraphic&) {}

  TBitmap layer;
  try {
    layer = TBitmap::LoadFromMemory(std::span(data, size));
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  if (layer.Empty()) return 0;
  if (layer.Pixels().size() != static_cast<std::size_t>(layer.Width()) * layer.Height() * layer.BytesPerPixel())
    std::abort();

  // The last 16 bytes of the input pick the drawing position (any 64-bit offset is allowed).
  std::int64_t x = 0, y = 0;
  if (size >= 16) {
    std::memcpy(&x, data + size - 16, 8);
    std::memcpy(&y, data + size - 8, 8);
  }
  const std::int64_t near[][2] = {
      {0, 0}, {24, 120}, {-static_cast<std::int64_t>(layer.Width()) + 1, 255}, {x % 512, y % 512}, {x, y}};
  // The surfaces are made once and drawn over by every input: what they show does not matter
  // here, only that drawing stays inside them; refilling them would cost more than the rest.
  static TBitmap surfaces[] = {
      TBitmap(TFaceComposer::cFaceSize, TFaceComposer::cFaceSize, TPixelFormat::RGB8, {255, 255, 255, 255}),
      TBitmap(TFaceComposer::cFaceSize, TFaceComposer::cFaceSize, TPixelFormat::RGBA8, {255, 255, 255, 255})};
  for (TBitmap& surface : surfaces)
    for (const auto& at : near) DrawColorKeyed(surface, layer, at[0], at[1]);

  const TBitmap again = TBitmap::LoadFromMemory(layer.SaveToMemory());
  if (!(again == layer)) std::abort();
  return 0;
}
