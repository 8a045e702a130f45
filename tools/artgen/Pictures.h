// The figure's pictures: body texture, base face with its layers, and the banner.
#pragma once

#include <string>
#include <vector>

#include "Canvas.h"

namespace artgen {

// One picture file: its name in the program's folder and its finished canvas.
struct TPicture {
  std::string FileName;
  TCanvas Canvas;
};

// The colour every face layer keys out (its bottom-left pixel).
inline constexpr unsigned char cKeyR = 255, cKeyG = 0, cKeyB = 255;

TCanvas PaintBodyTexture();
// File names of the base face and its 13 layers, in the order PaintFacePictures paints them.
std::vector<std::string> FacePictureNames();
// tolvay102.bmp and the 13 layers composed onto it.
std::vector<TPicture> PaintFacePictures();
TCanvas PaintBanner();

}  // namespace artgen
