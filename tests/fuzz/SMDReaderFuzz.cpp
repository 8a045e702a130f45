// libFuzzer target for the SMD reader. Any input must end in one of the stated errors or a
// model: never a crash, a leak, undefined behaviour or another kind of exception. For inputs
// the strict reading accepts it also checks that the lenient reading gives the same model (unless
// the lenient one reaches a triangle section the strict one leaves unread) and
// that write → read → write gives the same bytes; and it adds every input to a model, the way
// animations are read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Scene/Actor.h"
#include "FileFormats/SMD/GLFileSMD.h"
#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"

namespace {

const char* const cModel =
    "version 1\nnodes\n0 \"root\" -1\n1 \"child\" 0\nend\nskeleton\ntime 0\n0 1 2 3 0 0 0\n1 0 0 1 0 0 1.5\nend\n"
    "triangles\nm\n0 0 0 0 0 0 1 0 0\n1 1 0 0 0 0 1 1 0\n0 0 1 0 0 0 1 0 1\nend\n";

// Notes are taken on every read, so that noting fields read as 0 and bones mapped by name runs too.
TSMDReadNotes notes;

void Read(TGLActor& actor, const std::string& text, bool lenient) {
  TGLSMDVectorFile reader(&actor);
  reader.SourceName = "fuzz.smd";
  reader.Lenient = lenient;
  reader.Notes = &notes;
  if (notes.Notes.size() >= TSMDReadNotes::cMaxKept) notes = {};
  std::istringstream in(text);
  reader.ReadModel(in);
}

std::string Write(TGLActor& actor) {
  std::ostringstream out;
  TGLSMDVectorFile(&actor).WriteModel(out);
  return out.str();
}

// Reads the text into a fresh actor and writes it; false when the read fails.
bool ReadThenWrite(const std::string& text, bool lenient, std::string& written, bool& canRoundTrip) {
  TGLActor actor;
  try {
    Read(actor, text, lenient);
  } catch (const Exception&) {
    return false;
  }
  written = Write(actor);
  // Parents are written by id, so a tree with repeated ids can come back shaped otherwise;
  // and a skeleton that cannot be posed fails the triangle section that the text then has.
  TSkeleton& skeleton = actor.MeshSkeleton();
  std::set<int> ids;
  bool repeated = false, outside = false;
  const int entries = skeleton.PoseFrames().Count() > 0 ? skeleton.PoseFrames()[0]->BonePositions.Count() : 0;
  std::vector<TSkeletonBoneList*> pending{&skeleton.RootBoneList()};
  while (!pending.empty()) {
    TSkeletonBoneList* list = pending.back();
    pending.pop_back();
    for (int i = 0; i < list->Count(); ++i) {
      TSkeletonBone* bone = list->Items(i);
      repeated = repeated || !ids.insert(bone->Id).second;
      outside = outside || bone->Id < 0 || bone->Id >= entries;
      pending.push_back(bone);
    }
  }
  canRoundTrip = !repeated && !outside;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string strict, lenient, again;
  bool canRoundTrip = false, unused = false;
  const bool accepted = ReadThenWrite(text, false, strict, canRoundTrip);
  const bool lenientAccepted = ReadThenWrite(text, true, lenient, unused);
  // The lenient reading may also read a triangle section that the strict one never reaches
  // (behind blank or comment lines): then the strict model's section is empty.
  const bool strictSkippedTriangles = strict.ends_with("triangles\r\nend\r\n");
  if (accepted && !strictSkippedTriangles && (!lenientAccepted || lenient != strict)) std::abort();
  if (accepted && canRoundTrip && (!ReadThenWrite(strict, false, again, unused) || again != strict)) std::abort();

  // Added to a model: node lines skipped, frames appended, or a further mesh.
  for (bool lenientAdd : {false, true}) {
    TGLActor actor;
    Read(actor, cModel, false);
    try {
      Read(actor, text, lenientAdd);
      Write(actor);
    } catch (const Exception&) {}
  }
  return 0;
}
