// Robot descriptions in URDF: every link a bone (the root link the root bone), the joints kept
// in the skeleton's joint list with their origins, axes and limits, and each link's visuals
// (meshes in STL, Collada or OBJ, boxes, cylinders, spheres) rigidly bound to the link's bone.
// Registered for the extension "urdf".
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "Scene/ImportContext.h"
#include "Scene/VectorFile.h"

class TGLURDFVectorFile : public TVectorFile {
  TOLVAY_PERSISTENT_CLASS(TGLURDFVectorFile)

public:
  using TVectorFile::TVectorFile;

  // Reads the robot into OwnerMesh, replacing its skeleton: bones in depth-first order from the
  // root link, pose frame 0 with every joint at its zero (mimic joints at their offset,
  // clamped to the limits), one mesh object of all visuals. Mesh paths are resolved against
  // the folder of SourceName and the package paths of the mesh's import context. A visual whose mesh cannot
  // be found or read is left out with a warning "FILE:LINE: message"; broken XML, a joint
  // naming a missing link or joint, and a cycle of links raise EInvalidVectorFile. A text with
  // xacro macros is expanded first (GLFileXACRO.h).
  void ReadModel(std::istream& stream) override;
};

// Reads the URDF text of `stream` into the mesh as TGLURDFVectorFile reads it, naming lines of
// `sourceName` in its messages, with the files it names found and its warnings given through
// `context`.
void ReadURDFText(TGLBaseMesh& mesh, const std::string& sourceName, std::istream& stream,
                  const TImportContext& context);

// How a package:// or file:// path or a relative mesh path of a URDF file is found: the
// existing file, or empty. `urdfFolder` is the folder of the URDF file, relative names below the
// context's folder; the context's package paths are searched (none: the folders above
// urdfFolder). `searched` gets the candidates.
std::string ResolveURDFPath(const std::string& uri, const std::string& urdfFolder, const TImportContext& context,
                            std::vector<std::string>* searched = nullptr);
