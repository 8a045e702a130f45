// Marking the parts of a Collada text that name no material: which texts are left alone, and
// what a marked text holds for assimp to read (its reading is in the URDF reader's tests).
#include <gtest/gtest.h>

#include <string>

#include "FileFormats/Import/ColladaParts.h"

namespace {

std::string Collada(const std::string& geometry, const std::string& instance) {
  return "<COLLADA><library_geometries><geometry id=\"g\"><mesh>" + geometry +
         "</mesh></geometry></library_geometries><library_visual_scenes><visual_scene id=\"s\"><node>" + instance +
         "</node></visual_scene></library_visual_scenes></COLLADA>";
}

TEST(ColladaParts, OnlyTextsWithAPartWithoutAMaterialAreMarked) {
  const std::string bound =
      "<instance_geometry url=\"#g\"><bind_material><technique_common>"
      "<instance_material symbol=\"a\" target=\"#a\"/></technique_common></bind_material></instance_geometry>";
  const struct {
    const char* name;
    std::string text;
    bool marked;
  } rows[] = {
      {"every part with a material", Collada("<triangles material=\"a\"/><polylist material=\"a\"/>", bound), false},
      {"no parts", Collada("", bound), false},
      {"a part of each kind without", Collada("<triangles material=\"a\"/><polylist count=\"1\"/>", bound), true},
      {"tristrips without", Collada("<tristrips/>", "<instance_geometry url=\"#g\"/>"), true},
      {"no XML", "<triangles", false},
      {"outside the geometries", "<COLLADA><library_x><triangles/></library_x></COLLADA>", false},
      {"broken XML", Collada("<triangles>", bound), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MarkColladaPartsWithoutMaterial(row.text).has_value(), row.marked);
  }
}

TEST(ColladaParts, AMarkedPartHasAMaterialOfItsOwnBoundInEveryInstance) {
  const std::string marked = *MarkColladaPartsWithoutMaterial(
      Collada("<triangles material=\"a\"/><triangles count=\"1\"/>",
              "<instance_geometry url=\"#g\"/><node><instance_geometry url=\"#g\"/></node>"));
  const std::string name(cColladaNoMaterial);
  EXPECT_NE(marked.find("<triangles material=\"a\" />"), std::string::npos) << marked;
  EXPECT_NE(marked.find("<triangles count=\"1\" material=\"" + name + "\" />"), std::string::npos) << marked;
  EXPECT_NE(marked.find("<material id=\"" + name + "\" name=\"" + name + "\">"), std::string::npos) << marked;
  EXPECT_NE(marked.find("<instance_effect url=\"#" + name + "-effect\" />"), std::string::npos) << marked;
  EXPECT_NE(marked.find("<effect id=\"" + name + "-effect\">"), std::string::npos) << marked;
  // Both instances bind it.
  const std::string bind = "<instance_material symbol=\"" + name + "\" target=\"#" + name + "\" />";
  const size_t first = marked.find(bind);
  ASSERT_NE(first, std::string::npos) << marked;
  EXPECT_NE(marked.find(bind, first + 1), std::string::npos) << marked;
}

}  // namespace
