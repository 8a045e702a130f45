#include "FileFormats/GLSM/GLFileGLSM.h"

#include <istream>
#include <iterator>
#include <ostream>
#include <string>

#include "Mesh/FaceGroup.h"
#include "Mesh/MeshObject.h"
#include "Platform/Archive.h"
#include "Platform/Errors.h"
#include "Scene/BaseMesh.h"

namespace {

// Registered while the program initialises; the library is linked whole so this stays.
const bool registered = [] {
  RegisterMeshFileFormat<TGLGLSMVectorFile>("glsm", "Native Mesh");
  return true;
}();

// The list index error for the first index outside a list of `limit` items.
void RequireWithin(const TIntegerList& indices, int limit) {
  for (int k = 0; k < indices.Count(); ++k)
    if (indices[k] < 0 || indices[k] >= limit) throw EListError(indices[k]);
}

// Face groups whose indices point past their lists would only fail when drawn or converted;
// such a file is refused while it loads. Normal and texture-coordinate indices are used only
// when their list has items, so only then are they checked.
void RequireIndicesWithinTheLists(const TMeshObjectList& meshObjects) {
  for (int i = 0; i < meshObjects.Count(); ++i) {
    const TMeshObject& mesh = *meshObjects.Items(i);
    const TFaceGroups& groups = mesh.FaceGroupList();
    for (int g = 0; g < groups.Count(); ++g) {
      const auto* group = dynamic_cast<const TFGVertexIndexList*>(groups.Items(g));
      if (group == nullptr) continue;
      RequireWithin(group->VertexIndexList(), mesh.VertexList().Count());
      if (const auto* separate = dynamic_cast<const TFGVertexNormalTexIndexList*>(group)) {
        if (mesh.NormalList().Count() > 0) RequireWithin(separate->NormalIndexList(), mesh.NormalList().Count());
        if (mesh.TexCoordList().Count() > 0) RequireWithin(separate->TexCoordIndexList(), mesh.TexCoordList().Count());
      }
    }
  }
}

}  // namespace

void TGLGLSMVectorFile::ReadModel(std::istream& stream) {
  const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  TArchiveReader reader(bytes);
  OwnerMesh()->MeshObjectList().ReadFromFiler(reader);
  RequireIndicesWithinTheLists(OwnerMesh()->MeshObjectList());
}

void TGLGLSMVectorFile::WriteModel(std::ostream& stream) {
  TArchiveWriter writer;
  OwnerMesh()->MeshObjectList().WriteToFiler(writer);
  stream.write(writer.Bytes().data(), static_cast<std::streamsize>(writer.Bytes().size()));
}
