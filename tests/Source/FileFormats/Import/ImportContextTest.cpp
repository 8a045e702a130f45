// The import context a mesh's readers are given: relative names (the model's own and what it
// names: meshes, buffers, materials, included files) are read below its folder, whatever the
// working directory; warnings go to that mesh's sink alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Errors.h"
#include "Scene/Actor.h"
#include "Scene/ImportContext.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

int Vertices(const TGLBaseMesh& mesh) {
  int count = 0;
  for (int i = 0; i < mesh.MeshObjects().Count(); ++i) count += mesh.MeshObjects().Items(i)->VertexList().Count();
  return count;
}

TEST(ImportContext, RelativeNamesAreReadBelowTheContextsFolderNotTheWorkingDirectory) {
  // The tests run in the folder above fixtures/: from the fixtures folder itself, these names
  // are found only through the context.
  const fs::path fixtures = fs::absolute("fixtures");
  const struct {
    const char* model;
    int vertices;  // all of them: the meshes, buffers and included files it names were read
  } rows[] = {
      {"robots/arm_description/urdf/arm.urdf", 616},  // its STL mesh through package:// too
      {"gltf/arm.gltf", 8},                           // its buffer arm.bin
      {"xacro/rover_description/urdf/rover.urdf.xacro", 0},
      {"mesh/two-parts.obj", 6},  // and its two-parts.mtl
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.model);
    ASSERT_FALSE(fs::exists(row.model));
    std::vector<std::string> warnings;
    TGLActor actor;
    actor.Import.Folder = fixtures.string();
    actor.Import.OnWarning = [&](const std::string& warning) { warnings.push_back(warning); };
    actor.LoadModelFile(row.model);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    EXPECT_GT(actor.MeshSkeleton().RootBoneList().Count(), 0);
    if (row.vertices > 0) {
      EXPECT_EQ(Vertices(actor), row.vertices);
    }

    TGLActor without;
    EXPECT_THROW(without.LoadModelFile(row.model), Exception);
  }
}

// Two meshes read at once with contexts of their own: each one's warnings reach only its sink.
TEST(ImportContext, EachMeshsWarningsGoToItsOwnSink) {
  const TTestFolder scratch("import-context");
  const fs::path& folder = scratch.Path();
  std::ofstream(folder / "r.urdf")
      << "<robot name=\"r\"><link name=\"a\"><visual><geometry><mesh filename=\"gone.stl\"/>"
         "</geometry></visual></link></robot>";
  std::vector<std::string> first, second, missing;
  TGLActor a, b;
  for (auto [actor, sink] : {std::pair{&a, &first}, std::pair{&b, &second}}) {
    actor->Import.Folder = folder.string();
    actor->Import.OnWarning = [sink](const std::string& warning) { sink->push_back(warning); };
  }
  b.Import.OnMissingMesh = [&](const std::string& mesh) { missing.push_back(mesh); };
  a.LoadModelFile("r.urdf");
  EXPECT_EQ(first.size(), 1u);
  EXPECT_TRUE(second.empty());
  b.LoadModelFile("r.urdf");
  EXPECT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].rfind("r.urdf:1: mesh \"gone.stl\" of link \"a\" not found", 0), 0u) << second[0];
  EXPECT_EQ(missing, std::vector<std::string>{"gone.stl"});
}

TEST(ImportContext, ResolveKeepsAbsoluteNamesAndAnEmptyFolder) {
  TImportContext context;
  EXPECT_EQ(context.Resolve("a/b.png"), "a/b.png");
  context.Folder = "/models";
  EXPECT_EQ(context.Resolve("a/b.png"), "/models/a/b.png");
  EXPECT_EQ(context.Resolve("/elsewhere/b.png"), "/elsewhere/b.png");
  EXPECT_EQ(context.Resolve(""), "");
}

}  // namespace
