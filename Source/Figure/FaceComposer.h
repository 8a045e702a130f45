// The figure's face picture, painted from bitmap layers in the current directory and handed to
// the texture of the material "tolvay102.bmp".
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Bitmap.h"

class TGLMaterialLibrary;

// The material whose texture shows the face; also the base face layer's file name.
inline constexpr char FaceMaterialName[] = "tolvay102.bmp";

// Draws layer onto surface with its top-left corner at (x, y), unscaled and clipped at the
// surface's edges. Colour key: the layer's pixels whose red, green and blue equal those of its
// bottom-left pixel are skipped; the others replace the surface's pixel (alpha, where the surface
// has one, taken from the layer). 64-bit positions so any offset is safe.
void DrawColorKeyed(TBitmap& surface, const TBitmap& layer, std::int64_t x, std::int64_t y);

// Three work pictures, as the hidden 256 x 256 image controls of the window:
// Image1 holds the face being built and keeps it from one composition to the next (white at the
// first drawing); Image2 and Image3 receive the layer files.
class TFaceComposer {
public:
  static constexpr int cFaceSize = 256;

  // Paints the face, from bottom to top: what Image1 held (white at first), the eye background
  // "tolvay102yd.bmp" at (24, 120), the pupils "tolvay102yz.bmp" at (24 + shiftX, 120 + shiftY),
  // the base face "tolvay102.bmp" at (0, 0) with the overlay "tolvay102ym.bmp" painted into it at
  // (24, 120), the mouth "tolvay102z<mouth>.bmp" at (32, 170) and the eyes "tolvay102y<eye>.bmp"
  // at (24, 120); every layer colour-keyed. Then replaces the picture of the texture of the
  // library's material "tolvay102.bmp" by a copy of Image1 and marks it changed.
  //
  // Eye or mouth outside 1..5: nothing at all happens. A layer file that cannot be opened raises
  // EFOpenError "Cannot open file "<name>". <reason>" (EInvalidGraphic for content that is not a
  // bitmap) and stops there: Image1 keeps what was painted so far, the texture keeps its picture.
  // Without a library or without that material the picture is built but handed to nothing.
  // Returns whether the texture received the new picture.
  bool ComposeFace(std::int32_t eye, std::int32_t mouth, std::int32_t shiftX, std::int32_t shiftY,
                   TGLMaterialLibrary* library);

  // The face picture: empty until the first drawing, then cFaceSize x cFaceSize RGB.
  const TBitmap& Image1() const { return image1_; }
  // The last layers loaded (Image2 with the overlay painted in after a full composition).
  const TBitmap& Image2() const { return image2_; }
  const TBitmap& Image3() const { return image3_; }

  // The layer file names for a mouth or eye number ("tolvay102z3.bmp", "tolvay102y5.bmp").
  static std::string MouthFileName(std::int32_t mouth);
  static std::string EyeFileName(std::int32_t eye);

private:
  // Image1's drawing surface: a white picture of the control's size on first use.
  TBitmap& Surface();

  TBitmap image1_;
  TBitmap image2_;
  TBitmap image3_;
};
