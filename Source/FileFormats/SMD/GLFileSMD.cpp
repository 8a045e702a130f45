// The SMD format's registration and what the reader notes. The reading, the writing and the
// number fields live in GLFileSMDReader.cpp, GLFileSMDWriter.cpp and GLFileSMDNumbers.cpp.
#include "FileFormats/SMD/GLFileSMD.h"

#include <utility>

namespace {

// Registered while the program initialises; the formats library is linked whole so this stays.
const bool registered = [] {
  RegisterMeshFileFormat<TGLSMDVectorFile>("smd", "Half-Life SMD files");
  return true;
}();

}  // namespace

void TSMDReadNotes::Add(TKind kind, const std::string& fileName, int line, std::string message) {
  (kind == snBadNumber ? BadNumbers : MissingBones) += 1;
  if (Notes.size() < cMaxKept) Notes.push_back({kind, fileName, line, std::move(message)});
}
