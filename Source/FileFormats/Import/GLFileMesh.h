// Files of one mesh (STL, Wavefront OBJ, Collada DAE, PLY) read through assimp as a rigid model:
// one bone named after the file, every part bound to it, in its own material (the file's diffuse
// colour or texture). Registered for "stl", "obj", "dae" and "ply".
#pragma once

#include "Scene/VectorFile.h"

class TGLMeshVectorFile : public TVectorFile {
  TOLVAY_PERSISTENT_CLASS(TGLMeshVectorFile)

public:
  using TVectorFile::TVectorFile;

  // Reads the mesh of `stream` into OwnerMesh, which must have no bones yet: the coordinates as
  // the file writes them (no turn to another up axis), pose frame 0 the bone at the origin.
  // Files the mesh names (an OBJ's materials, pictures) are looked for beside SourceName. A
  // file assimp cannot read, or one without triangles, raises EInvalidVectorFile "FILE: message".
  void ReadModel(std::istream& stream) override;
};
