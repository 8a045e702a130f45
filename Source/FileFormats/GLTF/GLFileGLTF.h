// Skinned characters in glTF 2.0 (".gltf" with its buffers and images, and ".glb"): the first
// scene's node tree as the skeleton, its meshes skinned with every influence set (JOINTS_n,
// WEIGHTS_n) or bound to their node, morph targets at their node's weights or, where an
// animation drives them, at each pose frame's morph weights, vertex colours,
// base-colour textures (the coordinate set and transform they name) and factors, sparse
// accessors, quantized attributes, and each animation sampled at 30 frames per second into pose
// frames with a named actor animation. Registered for "gltf" and "glb".
#pragma once

#include <cstdint>

#include "Scene/VectorFile.h"

// The base64 text of data: URIs one glTF file may hold in all: 64 MiB (48 MiB of data);
// decoding one takes several copies of it.
constexpr std::uint64_t cMaxDataUriBytes = std::uint64_t{64} << 20;

class TGLGLTFVectorFile : public TVectorFile {
  TOLVAY_PERSISTENT_CLASS(TGLGLTFVectorFile)

public:
  using TVectorFile::TVectorFile;

  // Frames per second at which animations are sampled.
  static constexpr int cSampleRate = 30;

  // Reads the model into OwnerMesh, which must have no bones yet. The scene is turned from
  // glTF's y-up to the z-up of the other formats: (x, y, z) becomes (x, −z, y). Bones in
  // depth-first order of the scene's nodes (a bone per node); pose frame 0 is the rest pose,
  // every node at its own translation, rotation and scale below its parents. The vertices are
  // bound in the bind pose of the inverse bind matrices, so a skinned vertex stands where glTF
  // puts it in every frame. Scale (of nodes and of animation channels) goes into the frames'
  // BoneScales, so it reaches the bones' matrices and the skinning; normals follow those
  // matrices and are normalised again. Each animation adds frames 1/30 s apart and, for an
  // actor, an animation of that name. Buffers and images are found beside SourceName. Broken
  // JSON or binary, an accessor outside its buffer, an index past the vertices, a joint outside
  // the skin or the nodes, a required extension not read ("needs the glTF extension NAME,
  // which is not supported") raise EInvalidVectorFile "FILE: message"; a picture that cannot be
  // read leaves its faces untextured, and what is left out (extensions used but not read,
  // primitives other than triangles) is named, each with a warning.
  void ReadModel(std::istream& stream) override;

  // Writes OwnerMesh as glTF 2.0, binary when SourceName ends in ".glb" (else one .gltf text
  // with its buffer and pictures inside as data URIs): every bone a node with frame 0's
  // transform, every mesh object a mesh with a primitive per face group, its vertices as they
  // stand (frame 0) skinned by all bones with every influence (JOINTS_n, WEIGHTS_n), inverse
  // bind matrices from frame 0, a material per face group label with its picture (the
  // library's, or the PNG, JPEG or BMP file the label names, as PNG) and colour, and each
  // skeleton animation of an actor with a key per frame at 30 frames per second. Written to
  // memory first: a failure (EInvalidVectorFile "FILE: message") writes nothing to the stream.
  void WriteModel(std::ostream& stream) override;

  // The pose frames may hold at most this many bytes (frames x bones x 24).
  std::uint64_t MaxFrameBytes = std::uint64_t{1} << 30;
  // Morph targets whose weights an animation drives keep their offsets, and their mesh its
  // unmorphed vertices: at most this many bytes in all ((targets + 1) x vertices x 24).
  std::uint64_t MaxMorphBytes = std::uint64_t{1} << 30;
};
