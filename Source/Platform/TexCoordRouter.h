// Routes texture coordinates to texture units: immediate-mode coordinates and the client-side
// texture-coordinate array go to every mapped unit (unit 0 by default, like glTexCoord2fv).
#pragma once

#include <GL/gl.h>

#include <cstdint>

class TTexCoordRouter {
public:
  // The units that should receive texture coordinates, one bit per unit (bit 0 = unit 0).
  void MapToUnits(std::uint32_t unitMask) { requested_ = unitMask; }
  // The units actually fed: the mapped ones minus the reserved ones, and only unit 0 when
  // GL_ARB_multitexture is absent (units beyond the driver's count are dropped too).
  std::uint32_t MappedUnits() const;

  // A reserved unit belongs to someone else (the lightmaps take unit 1): the router refuses to
  // feed it until the reservation is released.
  void ReserveUnit(int unit) { reserved_ |= Bit(unit); }
  void ReleaseUnit(int unit) { reserved_ &= ~Bit(unit); }
  bool IsReserved(int unit) const { return (reserved_ & Bit(unit)) != 0; }

  // Sends s = st[0] and t = st[1] to every mapped unit.
  void TexCoord2fv(const float* st) const;
  // Enables, disables or points the texture-coordinate array of every mapped unit. The client
  // active texture unit is unit 0 again afterwards.
  void EnableTexCoordArray() const;
  void DisableTexCoordArray() const;
  void TexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) const;

private:
  static std::uint32_t Bit(int unit) { return unit >= 0 && unit < 32 ? std::uint32_t{1} << unit : 0; }
  template <class F>
  void ForEachClientUnit(F&& action) const;

  std::uint32_t requested_ = 1;
  std::uint32_t reserved_ = 0;
};
