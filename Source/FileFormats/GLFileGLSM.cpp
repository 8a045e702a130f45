#include "GLFileGLSM.h"

#include <istream>
#include <iterator>
#include <ostream>
#include <string>

#include "Platform/Archive.h"

namespace {

// Registered while the program initialises; the library is linked whole so this stays.
const bool registered = [] {
  RegisterMeshFileFormat<TGLGLSMVectorFile>("glsm", "Native Mesh");
  return true;
}();

}  // namespace

void TGLGLSMVectorFile::ReadModel(std::istream& stream) {
  const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  TArchiveReader reader(bytes);
  OwnerMesh()->MeshObjectList().ReadFromFiler(reader);
}

void TGLGLSMVectorFile::WriteModel(std::ostream& stream) {
  TArchiveWriter writer;
  OwnerMesh()->MeshObjectList().WriteToFiler(writer);
  stream.write(writer.Bytes().data(), static_cast<std::streamsize>(writer.Bytes().size()));
}
