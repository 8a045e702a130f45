// Found by the archive reader's fuzz target: a glsm file whose mesh object list held an empty
// entry (a nameless class) loaded, and the centring after the load called through the null item.
#include <gtest/gtest.h>

#include <sstream>

#include "Scene/Actor.h"
#include "Platform/Archive.h"
#include "Platform/Errors.h"

namespace {

TEST(GLSMFormat, AnEmptyMeshObjectEntryFailsToLoad) {
  TArchiveWriter writer;
  writer.WriteInteger(0);  // the persistent base's version
  writer.WriteInteger(0);  // the list's version
  writer.WriteInteger(1);  // one entry
  writer.WriteString("");  // with no class
  TGLActor actor;
  std::istringstream in(writer.Bytes());
  try {
    actor.LoadModelStream("empty-entry.glsm", in);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidCast& e) {
    EXPECT_EQ(e.Message(), "Invalid class typecast");
  }
  EXPECT_EQ(actor.MeshObjects().Count(), 0);
}

}  // namespace
