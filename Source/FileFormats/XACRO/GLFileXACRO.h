// Robot descriptions written with xacro macros (".xacro", ".urdf.xacro"), expanded (Xacro.h)
// with the package paths and xacro arguments of the mesh's import context and read as URDF.
// Registered for the extension "xacro".
#pragma once

#include <string>

#include "Scene/ImportContext.h"
#include "Scene/VectorFile.h"

class TGLBaseMesh;

class TGLXACROVectorFile : public TVectorFile {
  TOLVAY_PERSISTENT_CLASS(TGLXACROVectorFile)

public:
  using TVectorFile::TVectorFile;

  // As TGLURDFVectorFile::ReadModel, after the expansion. Its errors and the robot's messages
  // name the file and line each element came from ("arm.xacro:12: ...").
  void ReadModel(std::istream& stream) override;
};

// Expands `text`, the contents of `sourceName`, and reads the robot into the mesh, through the
// mesh's import context.
void ReadXacroRobot(TGLBaseMesh& mesh, const std::string& sourceName, const std::string& text);

// The URDF that `text`, the contents of `sourceName`, expands to (what ReadXacroRobot reads).
std::string ExpandXacroFile(const std::string& sourceName, const std::string& text, const TImportContext& context);
