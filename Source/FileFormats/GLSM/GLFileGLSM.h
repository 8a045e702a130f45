// The native mesh format "glsm": the archive of a base mesh's mesh object list (no skeleton, no
// frames, no animations). The list writes no signature, so none is checked.
#pragma once

#include "Scene/VectorFile.h"

class TGLGLSMVectorFile : public TVectorFile {
  TOLVAY_PERSISTENT_CLASS(TGLGLSMVectorFile)

public:
  using TVectorFile::TVectorFile;

  std::uint8_t SupportedOperations() const override { return dfcRead | dfcWrite; }
  // The owner's mesh object list reads itself from the rest of the stream. A face group index
  // outside its list (vertices; normals and texture coordinates when present) raises the list
  // index error with that index.
  void ReadModel(std::istream& stream) override;
  // The owner's mesh object list writes its archive.
  void WriteModel(std::ostream& stream) override;
};
