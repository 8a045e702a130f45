// Where things lie in the two textures: shared by the painter of each picture and by the
// texture coordinates of the mesh. Rectangles are pixels [x0, x1) x [y0, y1), y from the top.
#pragma once

namespace artgen {

struct TPixelRect {
  int X0, Y0, X1, Y1;
  int Width() const { return X1 - X0; }
  int Height() const { return Y1 - Y0; }
};

inline constexpr int cTextureSize = 256;

// ---- tolvay101.bmp, the body
namespace body {
inline constexpr TPixelRect cTorso{0, 0, 256, 64};        // torso unwrapped, back at both ends, chest in the middle
inline constexpr TPixelRect cLimb{0, 64, 256, 112};       // armour tubes unwrapped, v along the limb
inline constexpr TPixelRect cJoint{0, 112, 128, 160};     // dark metal of hinges and balls
inline constexpr TPixelRect cHub{128, 112, 176, 160};     // hinge end caps
inline constexpr TPixelRect cAccent{176, 112, 256, 160};  // orange panels
inline constexpr TPixelRect cAccentCap{0, 160, 48, 208};
inline constexpr TPixelRect cShoe{48, 160, 96, 208};    // shoes unwrapped: orange, the sole dark
inline constexpr TPixelRect cPelvis{0, 208, 256, 256};  // pelvis unwrapped: belt and buckle in the middle
inline constexpr TPixelRect cTorsoCap{144, 160, 208, 208};
inline constexpr TPixelRect cBall{208, 160, 256, 208};  // smooth dark metal of ball joints
}  // namespace body

// ---- tolvay102.bmp, the face; the front of the head carries the picture below the swatches
namespace face {
inline constexpr int cFrontTop = 16;  // rows 16 to 255 are the front of the head
// Uniform swatches in the top strip for the rest of the head (the bottom-left pixel holds
// the key colour, so the strip is at the top).
inline constexpr TPixelRect cHelmetSwatch{0, 0, 64, 16};
inline constexpr TPixelRect cAccentSwatch{64, 0, 128, 16};
inline constexpr TPixelRect cDarkSwatch{128, 0, 192, 16};
inline constexpr TPixelRect cGlowSwatch{192, 0, 256, 16};
// Composition places (fixed by the viewer) and the eye windows of the base face.
inline constexpr int cEyeLayerX = 24, cEyeLayerY = 120;
inline constexpr int cEyeLayerWidth = 208, cEyeLayerHeight = 60;
inline constexpr int cMouthLayerX = 32, cMouthLayerY = 170;
inline constexpr int cMouthLayerWidth = 192, cMouthLayerHeight = 64;
inline constexpr int cEyeCentreY = 148;
inline constexpr int cEyeCentreX[2] = {80, 176};
inline constexpr int cEyeRadius = 25;
}  // namespace face

}  // namespace artgen
