// The textures a model names, as each reader provides them to the material library: a picture
// that cannot be decoded fails a strict load with an error that names it (the glTF reader says
// why in a warning before), and in a load that tolerates missing textures leaves its material
// without a picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileFormats/Import/ModelImport.h"
#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"
#include "Scene/Actor.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

TEST(ModelImport, AnUnreadableTextureFailsAStrictLoadAndIsLeftEmptyOtherwise) {
  const TTestFolder scratch("unreadable-texture");
  const fs::path& folder = scratch.Path();
  for (const char* name : {"skin.bmp", "skin.png"}) std::ofstream(folder / name) << "not a picture\n";
  const std::string bmp = (folder / "skin.bmp").string(), png = (folder / "skin.png").string();
  const struct {
    const char* format;
    const char* file;
    std::string text;
    std::string texture;  // the material's name
    std::string error;    // the start of the strict load's error, which names the texture too
    std::string warning;  // the start of the one warning, or ""
  } rows[] = {
      {"SMD", "m.smd",
       "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\n" + bmp +
           "\n0 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 1 0\n0 0 1 0 0 0 1 0 1\nend\n",
       bmp, (folder / "m.smd:10: ").string(), ""},
      {"URDF", "m.urdf",
       "<robot name=\"r\"><link name=\"a\"><visual><geometry><box size=\"1 1 1\"/></geometry><material name=\"m\">"
       "<texture filename=\"skin.bmp\"/></material></visual></link></robot>",
       bmp, bmp + ": picture cannot be decoded: ", ""},
      {"glTF", "m.gltf",
       R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
           "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]}],
           "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
           "textures": [{"source": 0}], "images": [{"uri": "skin.png"}],
           "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
           "bufferViews": [{"buffer": 0, "byteLength": 36}],
           "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}]})",
       png, (folder / "m.gltf: image 0 (").string() + png + ") could not be read",
       (folder / "m.gltf: image 0 cannot be decoded: picture cannot be decoded: ").string()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    std::ofstream(folder / row.file) << row.text;
    const std::string file = (folder / row.file).string();
    for (const bool tolerant : {false, true}) {
      SCOPED_TRACE(tolerant ? "tolerant" : "strict");
      std::vector<std::string> warnings;
      TGLMaterialLibrary library;
      TGLActor actor;
      actor.Import.OnWarning = [&](const std::string& warning) { warnings.push_back(warning); };
      actor.SetMaterialLibrary(&library);
      actor.TolerateMissingTextures = tolerant;
      std::string error = "no error";
      try {
        actor.LoadModelFile(file);
      } catch (const std::exception& failure) {
        error = LocatedMessage(failure);
      }
      actor.SetMaterialLibrary(nullptr);
      if (row.warning.empty()) {
        EXPECT_TRUE(warnings.empty()) << warnings.front();
      } else {
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind(row.warning, 0), 0u) << warnings[0];
      }
      if (!tolerant) {
        EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
        EXPECT_NE(error.find(row.texture), std::string::npos) << error;
        continue;
      }
      EXPECT_EQ(error, "no error");
      TGLLibMaterial* material = library.FindMaterial(row.texture);
      ASSERT_NE(material, nullptr);
      EXPECT_TRUE(material->Material.Texture().Image().Picture().Empty());
    }
  }
}

}  // namespace
