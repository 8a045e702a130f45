// Silhouettes of triangle meshes (the outline seen from a point or along a direction, as shadow
// volumes need it) and the connectivity of shared edges they are built from.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/VectorLists.h"

enum TGLSilhouetteStyle : std::uint8_t {
  ssOmni,      // seen from the point SeenFrom
  ssParallel,  // seen along LightDirection
};

// In the mesh's own space.
struct TGLSilhouetteParameters {
  TAffine3f SeenFrom;
  TAffine3f LightDirection{0, 0, -1};
  TGLSilhouetteStyle Style = ssOmni;
  bool CappingRequired = false;  // also list the triangles that face the viewer
};

// Vertices (w = 1) and index pairs, one pair per silhouette edge, wound as in the triangle that
// faces the viewer; with capping, index triples of the triangles that face it.
struct TGLSilhouette {
  TVectorList Vertices;
  TIntegerList Indices;
  TIntegerList CapIndices;
};

// Which triangles share which edges. Corners are merged by their exact position bits.
class TConnectivity {
public:
  // triangles: three corners per triangle; a trailing incomplete triangle is ignored.
  explicit TConnectivity(const TAffineVectorList& triangles);

  int VertexCount() const { return vertices_.Count(); }
  int TriangleCount() const { return static_cast<int>(faces_.size()); }
  int EdgeCount() const { return static_cast<int>(edges_.size()); }

  // Adds the silhouette for the parameters to silhouette (its indices follow the vertices
  // already there).
  void CreateSilhouette(const TGLSilhouetteParameters& parameters, TGLSilhouette& silhouette) const;

private:
  struct TFace {
    int corners[3];
    TAffine3f normal;  // (b - a) × (c - a), not normalised
  };
  struct TEdge {
    int a, b;      // as wound in the first face
    int faces[2];  // the second is -1 for an open edge
  };

  TAffineVectorList vertices_;
  std::vector<TFace> faces_;
  std::vector<TEdge> edges_;
};
