#include "Platform/Silhouette.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

struct TBitsKey {
  std::uint32_t x, y, z;
  bool operator==(const TBitsKey&) const = default;
};

struct TBitsHash {
  size_t operator()(const TBitsKey& k) const {
    return (static_cast<size_t>(k.x) * 73856093u) ^ (static_cast<size_t>(k.y) * 19349663u) ^
           (static_cast<size_t>(k.z) * 83492791u);
  }
};

TBitsKey KeyOf(const TAffine3f& v) {
  TBitsKey key;
  std::memcpy(&key.x, &v.x, 4);
  std::memcpy(&key.y, &v.y, 4);
  std::memcpy(&key.z, &v.z, 4);
  return key;
}

}  // namespace

TConnectivity::TConnectivity(const TAffineVectorList& triangles) {
  std::unordered_map<TBitsKey, int, TBitsHash> vertexIndex;
  auto vertex = [&](const TAffine3f& v) {
    auto [found, added] = vertexIndex.try_emplace(KeyOf(v), vertices_.Count());
    if (added) vertices_.Add(v);
    return found->second;
  };
  std::map<std::pair<int, int>, int> edgeIndex;  // (lower, higher) vertex → edge
  for (int k = 0; k + 2 < triangles.Count(); k += 3) {
    TFace face;
    for (int c = 0; c < 3; ++c) face.corners[c] = vertex(triangles[k + c]);
    face.normal = VectorCrossProduct(VectorSubtract(triangles[k + 1], triangles[k]),
                                     VectorSubtract(triangles[k + 2], triangles[k]));
    const int faceIndex = static_cast<int>(faces_.size());
    faces_.push_back(face);
    for (int c = 0; c < 3; ++c) {
      const int a = face.corners[c], b = face.corners[(c + 1) % 3];
      if (a == b) continue;  // degenerate
      auto [found, added] = edgeIndex.try_emplace({std::min(a, b), std::max(a, b)}, static_cast<int>(edges_.size()));
      if (added)
        edges_.push_back({a, b, {faceIndex, -1}});
      else if (edges_[static_cast<size_t>(found->second)].faces[1] < 0)
        edges_[static_cast<size_t>(found->second)].faces[1] = faceIndex;
      // A third face on one edge (a non-manifold mesh) is left out of that edge.
    }
  }
}

void TConnectivity::CreateSilhouette(const TGLSilhouetteParameters& parameters, TGLSilhouette& silhouette) const {
  const int base = silhouette.Vertices.Count();
  for (int i = 0; i < vertices_.Count(); ++i)
    silhouette.Vertices.Add({vertices_[i].x, vertices_[i].y, vertices_[i].z, 1});

  std::vector<bool> facing(faces_.size());
  for (size_t f = 0; f < faces_.size(); ++f) {
    const TFace& face = faces_[f];
    const TAffine3f towardsViewer = parameters.Style == ssOmni
                                        ? VectorSubtract(parameters.SeenFrom, vertices_[face.corners[0]])
                                        : VectorScale(parameters.LightDirection, -1);
    facing[f] = VectorDotProduct(face.normal, towardsViewer) > 0;
  }

  for (const TEdge& edge : edges_) {
    const bool first = facing[static_cast<size_t>(edge.faces[0])];
    const bool second = edge.faces[1] >= 0 && facing[static_cast<size_t>(edge.faces[1])];
    if (first == second) continue;  // both sides alike (or an open edge facing away)
    // Wound as in the face that faces the viewer; the second face runs the edge backwards.
    if (first) {
      silhouette.Indices.Add(base + edge.a);
      silhouette.Indices.Add(base + edge.b);
    } else {
      silhouette.Indices.Add(base + edge.b);
      silhouette.Indices.Add(base + edge.a);
    }
  }

  if (parameters.CappingRequired)
    for (size_t f = 0; f < faces_.size(); ++f)
      if (facing[f])
        for (int corner : faces_[f].corners) silhouette.CapIndices.Add(base + corner);
}
