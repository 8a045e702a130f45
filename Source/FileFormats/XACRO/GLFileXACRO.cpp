/*
 * Turns a robot description with macros into plain URDF text and hands that to the URDF reader,
 * which builds the mesh. The expansion takes its folder, package paths, arguments and size limit
 * from the mesh's import context. It also records which source line produced each line of output.
 * Warnings and errors from the URDF reader are mapped back through that record before they go on
 * to the caller.
 */
#include "FileFormats/XACRO/GLFileXACRO.h"

#include <charconv>
#include <iostream>
#include <sstream>

#include "FileFormats/URDF/GLFileURDF.h"
#include "FileFormats/Import/ModelImport.h"
#include "FileFormats/XACRO/Xacro.h"
#include "Scene/BaseMesh.h"

namespace {

const bool registered = [] {
  RegisterMeshFileFormat<TGLXACROVectorFile>("xacro", "Robot description with xacro macros");
  return true;
}();

TXacroResult Expand(const std::string& sourceName, const std::string& text, const TImportContext& settings) {
  TXacroOptions options;
  options.Folder = settings.Folder;
  options.PackagePaths = settings.PackagePaths;
  options.Args = settings.XacroArgs;
  options.MaxFileBytes = settings.MaxFileBytes;
  options.OnInclude = settings.OnFileRead;
  return ExpandXacro(text, sourceName, options);
}

// "NAME:LINE" at the start of `message` for a line of the expanded text: the length of that
// prefix and the line, or 0.
size_t ExpandedLine(const std::string& message, const std::string& sourceName, int& line) {
  // For sourceName "arm.xacro", the message "arm.xacro:7: no mesh" sets line to 7 and returns 11,
  // so the caller keeps ": no mesh" after the new location.
  if (message.rfind(sourceName + ":", 0) != 0) return 0;
  const char* start = message.data() + sourceName.size() + 1;
  const char* end = message.data() + message.size();
  const auto [after, error] = std::from_chars(start, end, line);
  if (error != std::errc() || after == start || after == end || *after != ':') return 0;
  return static_cast<size_t>(after - message.data());
}

}  // namespace

void ReadXacroRobot(TGLBaseMesh& mesh, const std::string& sourceName, const std::string& text) {
  const TXacroResult expanded = Expand(sourceName, text, mesh.Import);
  const auto origin = [&](int line) -> const TXacroOrigin* {
    return line >= 1 && static_cast<size_t>(line) <= expanded.Origins.size()
               ? &expanded.Origins[static_cast<size_t>(line) - 1]
               : nullptr;
  };
  // The robot reader names lines of the expanded text: they become the lines they came from.
  TImportContext context = mesh.Import;
  // The mapped warning goes out through the mesh's own context, since the handler of the local
  // copy is this very function.
  context.OnWarning = [&](const std::string& message) {
    int line = 0;
    std::string shown = message;
    if (const size_t prefix = ExpandedLine(message, sourceName, line))
      if (const TXacroOrigin* from = origin(line))
        shown = from->File + ":" + std::to_string(from->Line) + message.substr(prefix);
    mesh.Import.Warn(shown);
  };
  // The expansion ran before this block because its errors already name source lines and must not
  // be mapped again.
  try {
    std::istringstream urdf(expanded.Text);
    ReadURDFText(mesh, sourceName, urdf, context);
  } catch (EInvalidVectorFile& error) {
    // An error that names another file keeps its place. The exception is caught by reference, so
    // the rethrow carries the changed file and line.
    if (error.FileName == sourceName && error.Line > 0)
      if (const TXacroOrigin* from = origin(error.Line)) {
        error.FileName = from->File;
        error.Line = from->Line;
      }
    throw;
  }
}

std::string ExpandXacroFile(const std::string& sourceName, const std::string& text, const TImportContext& context) {
  return Expand(sourceName, text, context).Text;
}

void TGLXACROVectorFile::ReadModel(std::istream& stream) {
  ReadXacroRobot(*OwnerMesh(), SourceName, ReadWholeStream(stream, SourceName, OwnerMesh()->Import.MaxFileBytes));
}
