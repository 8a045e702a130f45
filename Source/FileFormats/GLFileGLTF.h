// Skinned characters in glTF 2.0 (".gltf" with its buffers and images, and ".glb"): the first
// scene's node tree as the skeleton, its meshes skinned with up to four influences or bound to
// their node, base-colour textures and factors, and each animation sampled at 30 frames per
// second into pose frames with a named actor animation. Registered for "gltf" and "glb".
#pragma once

#include "VectorFile.h"

class TGLGLTFVectorFile : public TVectorFile {
  TOLVAY_PERSISTENT_CLASS(TGLGLTFVectorFile)

public:
  using TVectorFile::TVectorFile;

  // Frames per second at which animations are sampled.
  static constexpr int cSampleRate = 30;

  // Reads the model into OwnerMesh, which must have no bones yet. The scene is turned from
  // glTF's y-up to the z-up of the other formats: (x, y, z) becomes (x, −z, y). Bones in depth-first order of
  // the scene's nodes (a bone per node); pose frame 0 is the bind pose (each joint where its
  // inverse bind matrix puts it, other nodes at their own transforms); each animation adds
  // frames from 1/30 s apart and, for an actor, an animation of that name. Buffers and images
  // are found beside SourceName. Broken JSON or binary, an accessor outside its buffer, an
  // index past the vertices, a joint outside the skin or the nodes raise EInvalidVectorFile
  // "FILE: message"; a picture that cannot be read leaves its faces untextured with a warning.
  void ReadModel(std::istream& stream) override;

  // The pose frames may hold at most this many bytes (frames x bones x 24).
  std::uint64_t MaxFrameBytes = std::uint64_t{1} << 30;
};
