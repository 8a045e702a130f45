// Which way a base mesh's faces point; copied to the model readers before they read.
#pragma once

#include <cstdint>

// Stored in one byte.
enum TMeshNormalsOrientation : std::uint8_t {
  mnoDefault = 0,
  mnoInvert = 1,  // front faces wound the other way while drawing; ray-hit normals negated
};
