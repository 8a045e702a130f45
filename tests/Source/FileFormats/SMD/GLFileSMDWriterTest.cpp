// The SMD writer through the base mesh's save operation: sections, line formats, orders, a
// period under any locale, and write → read → write giving the same bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <regex>
#include <sstream>

#include "Mesh/MeshObject.h"
#include "Platform/Errors.h"
#include "SMDTestSupport.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"

namespace {

const std::string cModel = Text({"version 1", "nodes", "  0 \"root\" -1", "  1 \"child\" 0", "end", "skeleton",
                                 "time 7", "  0 1.000000 2.000000 3.000000 0.000000 0.000000 0.000000",
                                 "  1 0.000000 0.000000 1.000000 0.000000 0.000000 1.570796", "end", "triangles",
                                 "a.bmp", "  0 0 0 0 0 0 1 0 0", "  0 1 0 0 0 0 1 1 0", "  1 0 1 0 0 0 1 0 1", "end"});

std::string CRLF(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += std::string(line) + "\r\n";
  return text;
}

// Read → write, then that text read → written again: both texts.
std::pair<std::string, std::string> RoundTrip(const std::string& text) {
  const std::string first = ReadThenWrite(text);
  return {first, ReadThenWrite(first)};
}

TEST(SMDWriter, WritesEverySectionInItsLineFormat) {
  TTestActor actor;
  LoadText(actor, "m.smd", cModel);
  AddText(actor, "walk.smd", Text({"version 1", "nodes", "end", "skeleton", "time 3", "1 -0.00001 0 0 0 0 0", "end"}));
  EXPECT_EQ(SaveText(actor), CRLF({"version 1", "nodes", "  0 \"root\"  -1", "  1 \"child\"   0", "end", "skeleton",
                                   // Frames are numbered by their index, whatever their time lines said.
                                   "time 0", "  0 1.000000 2.000000 3.000000 0.000000 0.000000 0.000000",
                                   "  1 0.000000 0.000000 1.000000 0.000000 0.000000 1.570796",
                                   "  2 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000",  // the padded entry
                                   "time 1", "  0 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000",
                                   "  1 -0.000010 0.000000 0.000000 0.000000 0.000000 0.000000",
                                   "  2 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000", "end", "triangles",
                                   "a.bmp", "  0 0.0000 0.0000 0.0000 0.0000 0.0000 1.0000 0.0000 0.0000",
                                   "  0 1.0000 0.0000 0.0000 0.0000 0.0000 1.0000 1.0000 0.0000",
                                   "  1 0.0000 1.0000 0.0000 0.0000 0.0000 1.0000 0.0000 1.0000", "end"}));
}

TEST(SMDWriter, SectionsFollowWhatTheMeshHolds) {
  struct TCase {
    const char* what;
    std::function<void(TGLBaseMesh&)> build;
    std::string text;
  };
  auto bone = [](TSkeletonBoneList& parent, int id, std::string name) {
    auto* b = new TSkeletonBone(&parent);
    b->Id = id;
    b->Name = std::move(name);
    return b;
  };
  const std::vector<TCase> cases = {
      {"nothing", [](TGLBaseMesh&) {}, CRLF({"version 1", "nodes", "end", "skeleton", "end"})},
      // Bones without frames: the skeleton section is still written, so the text reads back.
      {"bones without frames", [&](TGLBaseMesh& mesh) { bone(mesh.MeshSkeleton().RootBoneList(), 0, "human02"); },
       CRLF({"version 1", "nodes", "  0 \"human02\"  -1", "end", "skeleton", "end"})},
      // Depth first, children in order, several roots; ids beyond width 3 and quotes doubled.
      {"bone tree",
       [&](TGLBaseMesh& mesh) {
         TSkeletonRootBoneList& roots = mesh.MeshSkeleton().RootBoneList();
         TSkeletonBone* a = bone(roots, 5, "a");
         bone(*bone(*a, 1234, "say \"hi\""), -1, "c");
         bone(*bone(roots, -1, "minus"), 8, "under minus");
         bone(*a, 7, "d");
       },
       CRLF({"version 1", "nodes", "  5 \"a\"  -1", "1234 \"say \"\"hi\"\"\"   5", " -1 \"c\" 1234", "  7 \"d\"   5",
             " -1 \"minus\"  -1",
             // A child of a bone whose id is -1: "-1" would read as a root.
             "  8 \"under minus\" -01", "end", "skeleton", "end"})},
      {"a mesh object that is not skinned", [](TGLBaseMesh& mesh) { new TMeshObject(mesh.MeshObjectList()); },
       CRLF({"version 1", "nodes", "end", "skeleton", "end", "triangles", "end"})},
      // Its weights kept in the weighted form; nine significant digits name each single.
      {"a vertex with several bindings",
       [](TGLBaseMesh& mesh) {
         auto* skin = new TSkeletonMeshObject(mesh.MeshObjectList());
         const std::vector<TBoneBinding> links = {{4, 0.5f}, {2, 0.5f}};
         skin->FindOrAddBoundVertex(links, {1, 2, 3}, {0, 0, 1});
         skin->TexCoordList().Add(TAffine3f{0.5f, 0.25f, 9});
         auto* group = new TFGVertexNormalTexIndexList(skin->FaceGroupList());
         group->SetMaterialLabel("m");
         // Empty normal and texture index lists: the vertex index serves; a fourth corner is
         // not a whole triangle.
         for (int k = 0; k < 4; ++k) group->AddVertexIndex(0);
       },
       CRLF({"version 1", "nodes", "end", "skeleton", "end", "triangles", "m",
             "  4 1.0000 2.0000 3.0000 0.0000 0.0000 1.0000 0.5000 0.2500 2 4 0.5 2 0.5",
             "  4 1.0000 2.0000 3.0000 0.0000 0.0000 1.0000 0.5000 0.2500 2 4 0.5 2 0.5",
             "  4 1.0000 2.0000 3.0000 0.0000 0.0000 1.0000 0.5000 0.2500 2 4 0.5 2 0.5", "end"})},
      // One vertex per line form: weight 1 alone (the padding of a wider row does not count);
      // any other weight, or a second used entry, in the weighted form.
      {"one binding of weight 1 beside weighted vertices",
       [](TGLBaseMesh& mesh) {
         auto* skin = new TSkeletonMeshObject(mesh.MeshObjectList());
         skin->FindOrAddBoundVertex(std::vector<TBoneBinding>{{3, 1.0f}, {0, 0.0f}}, {1, 0, 0}, {0, 0, 1});
         skin->FindOrAddBoundVertex(std::vector<TBoneBinding>{{3, 0.1f}}, {0, 1, 0}, {0, 0, 1});
         skin->FindOrAddBoundVertex(std::vector<TBoneBinding>{{3, 0.0f}, {5, 1.0f}}, {0, 0, 1}, {0, 0, 1});
         skin->TexCoordList().Add(TAffine3f{});
         auto* group = new TFGVertexNormalTexIndexList(skin->FaceGroupList());
         group->SetMaterialLabel("m");
         for (int v = 0; v < 3; ++v) group->AddCorner(v, v, 0);
       },
       CRLF({"version 1", "nodes", "end", "skeleton", "end", "triangles", "m",
             "  3 1.0000 0.0000 0.0000 0.0000 0.0000 1.0000 0.0000 0.0000",
             "  3 0.0000 1.0000 0.0000 0.0000 0.0000 1.0000 0.0000 0.0000 1 3 0.100000001",
             "  3 0.0000 0.0000 1.0000 0.0000 0.0000 1.0000 0.0000 0.0000 2 3 0 5 1", "end"})},
      {"a vertex without bindings",
       [](TGLBaseMesh& mesh) {
         auto* skin = new TSkeletonMeshObject(mesh.MeshObjectList());
         skin->VertexList().Add(TAffine3f{1, 1, 1});
         skin->NormalList().Add(TAffine3f{0, 1, 0});
         skin->TexCoordList().Add(TAffine3f{});
         auto* group = new TFGVertexNormalTexIndexList(skin->FaceGroupList());
         for (int k = 0; k < 3; ++k) group->AddCorner(0, 0, 0);
         new TFGVertexIndexList(skin->FaceGroupList());  // another kind of group: passed over
       },
       CRLF({"version 1", "nodes", "end", "skeleton", "end", "triangles", "",
             "  0 1.0000 1.0000 1.0000 0.0000 1.0000 0.0000 0.0000 0.0000",
             "  0 1.0000 1.0000 1.0000 0.0000 1.0000 0.0000 0.0000 0.0000",
             "  0 1.0000 1.0000 1.0000 0.0000 1.0000 0.0000 0.0000 0.0000", "end"})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTestActor actor;
    c.build(actor);
    EXPECT_EQ(SaveText(actor), c.text);
    // And the text reads back (texts without mesh objects are animations: added to a model).
    TTestActor again;
    if (actor.MeshObjectList().Count() == 0) new TSkeletonMeshObject(again.MeshObjectList());
    EXPECT_EQ(ErrorOf([&] { AddText(again, "again.smd", c.text); }), "");
  }
}

TEST(SMDWriter, AnIndexOutsideTheListsFailsBeforeAnythingIsWritten) {
  TTestActor actor;
  LoadText(actor, "m.smd", cModel);
  auto& group = dynamic_cast<TFGVertexNormalTexIndexList&>(
      *dynamic_cast<TSkeletonMeshObject&>(*actor.MeshObjectList().Items(0)).FaceGroupList().Items(0));
  group.TexCoordIndexList()[2] = 3;
  std::ostringstream stream;
  EXPECT_EQ(ErrorOf([&] { actor.SaveModelStream("out.smd", stream); }), "List index out of bounds (3)");
  EXPECT_EQ(stream.str(), "");
}

// The reader takes a material line whole up to its line break, and "end" there closes the
// section: such names are refused before the file is created, so an existing file stays.
TEST(SMDWriter, MaterialNamesTheReaderCouldNotReadBackAreRefusedBeforeTheFileIsCreated) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"end", "SMD cannot hold the material name \"end\": it would end the triangles"},
      {"a\nb", "SMD cannot hold a material name with a line break or NUL byte: \"a\\nb\""},
      {"a\rb", "SMD cannot hold a material name with a line break or NUL byte: \"a\\rb\""},
      {std::string("a\0b", 3), "SMD cannot hold a material name with a line break or NUL byte: \"a\\0b\""},
  };
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tolvay-smd-material-" + std::to_string(::getpid()) + ".smd");
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(message);
    TTestActor actor;
    LoadText(actor, "m.smd", cModel);
    dynamic_cast<TSkeletonMeshObject&>(*actor.MeshObjectList().Items(0))
        .FaceGroupList()
        .Items(0)
        ->SetMaterialLabel(name);
    std::ofstream(file, std::ios::binary) << "before";
    EXPECT_EQ(ErrorOf([&] { actor.SaveModelFile(file.string()); }), message);
    EXPECT_EQ(ReadFile(file), "before");
    std::ostringstream stream;
    EXPECT_EQ(ErrorOf([&] { actor.SaveModelStream("out.smd", stream); }), message);
    EXPECT_EQ(stream.str(), "");
  }
  std::filesystem::remove(file);
  // Names with blanks, quotes or nothing at all read back.
  for (const char* name : {"", " end", "end ", "two words.bmp", "\"q\""}) {
    SCOPED_TRACE(name);
    TTestActor actor;
    LoadText(actor, "m.smd", cModel);
    dynamic_cast<TSkeletonMeshObject&>(*actor.MeshObjectList().Items(0))
        .FaceGroupList()
        .Items(0)
        ->SetMaterialLabel(name);
    TTestActor again;
    LoadText(again, "again.smd", SaveText(actor));
    EXPECT_EQ(
        dynamic_cast<TSkeletonMeshObject&>(*again.MeshObjectList().Items(0)).FaceGroupList().Items(0)->MaterialLabel(),
        name);
  }
}

TEST(SMDWriter, WriteReadWriteGivesTheSameBytes) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"small model", cModel},
      {"edge values", Text({"version 1",
                            "nodes",
                            "0 \"q\"\"uote\" -1",
                            "2 \"two, with blanks\" 0",
                            "end",
                            "skeleton",
                            "time 0",
                            "0 1e39 -1e39 -0.0000001 123456789 0.0000005 -0.0000005",
                            "2 4096.1234567 -0 0 0 0 0",
                            "end",
                            "triangles",
                            "",
                            "0 4096.12345 -0.00004 1e-30 -0 0.99999 1e20 0.00005 0.00015",
                            "2 1 2 3 4 5 6 7 8 2 2 0.5 0 0.5",
                            "0 0 0 0 0 0 0 0 0 0 x x",
                            "NULL.BMP",
                            "2 1 1 1 1 1 1 1 1",
                            "2 1 1 1 1 1 1 1 1",
                            "2 1 1 1 1 1 1 1 1",
                            "end"})},
      {"no bones, no frames", Text({"version 1", "nodes", "end", "skeleton", "end", "triangles", "a",
                                    "0 1 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 0 0", "end"})},
      {"frames, no section read",
       Text({"version 1", "nodes", "0 \"a\" -1", "end", "skeleton", "time 0", "end", "TRIANGLES"})},
      // Two vertices at one place with bone 1, of weight 0.5 and 1. A one-bone line reads back as
      // the first vertex of its place and bone, whatever that vertex's weight: the second one
      // written so would come back with weight 0.5.
      {"one bone and weighted at one place",
       Text({"version 1", "nodes", "0 \"a\" -1", "1 \"b\" 0", "end", "skeleton", "time 0", "0 0 0 0 0 0 0",
             "1 0 0 0 0 0 0", "end", "triangles", "m", "0 1 0 0 0 0 1 0 0 1 1 0.5", "0 1 0 0 0 0 1 1 1 1 1 1",
             "1 0 1 0 0 0 1 0 1", "end"})},
      // The same, with the weight-1 line as the first corner of a later triangle, whose line
      // follows the material name in the text.
      {"one bone and weighted at one place, first corner of a later triangle", Text({"version 1",
                                                                                     "nodes",
                                                                                     "0 \"a\" -1",
                                                                                     "1 \"b\" 0",
                                                                                     "end",
                                                                                     "skeleton",
                                                                                     "time 0",
                                                                                     "0 0 0 0 0 0 0",
                                                                                     "1 0 0 0 0 0 0",
                                                                                     "end",
                                                                                     "triangles",
                                                                                     "m",
                                                                                     "0 1 0 0 0 0 1 0 0 1 1 0.5",
                                                                                     "1 0 1 0 0 0 1 0 1",
                                                                                     "1 0 0 1 0 0 1 1 1",
                                                                                     "m",
                                                                                     "0 1 0 0 0 0 1 1 1 1 1 1",
                                                                                     "1 0 1 0 0 0 1 0 1",
                                                                                     "1 0 0 1 0 0 1 1 1",
                                                                                     "end"})},
      // Two weighted vertices at one place: bones 1 and 2 of weights 0.75 and 0.25, and 0.75 and
      // 0. A weighted line reads back as the first vertex of its place whose row begins with its
      // links: the second written without its entry of weight 0 would come back as the first.
      {"weighted rows at one place, one a row of the other cut short", Text({"version 1",
                                                                             "nodes",
                                                                             "0 \"a\" -1",
                                                                             "1 \"b\" 0",
                                                                             "2 \"c\" 0",
                                                                             "end",
                                                                             "skeleton",
                                                                             "time 0",
                                                                             "0 0 0 0 0 0 0",
                                                                             "1 0 0 0 0 0 0",
                                                                             "2 0 0 0 0 0 0",
                                                                             "end",
                                                                             "triangles",
                                                                             "m",
                                                                             "0 1 0 0 0 0 1 0 0 2 1 0.75 2 0.25",
                                                                             "0 0 1 0 0 0 1 0 1 1 1 1",
                                                                             "0 0 0 1 0 0 1 1 1 1 1 1",
                                                                             "m",
                                                                             "0 1 0 0 0 0 1 1 0 2 1 0.75 2 0",
                                                                             "0 0 1 0 0 0 1 0 1 1 1 1",
                                                                             "0 0 0 1 0 0 1 1 1 1 1 1",
                                                                             "end"})},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    const auto [first, second] = RoundTrip(text);
    EXPECT_TRUE(first == second);
  }
}

TEST(SMDWriter, TheFigureIsWrittenWithAllItsEntriesAndRuns) {
  TOLVAY_REQUIRE_FILE(AssetsDir() / "quodril.smd");
  const auto [text, again] = RoundTrip(ReadFile(AssetsDir() / "quodril.smd"));
  EXPECT_TRUE(text == again);
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    ASSERT_TRUE(!line.empty() && line.back() == '\r');
    line.pop_back();
    lines.push_back(line);
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "  0 \"human02\"  -1");
  const auto time = std::find(lines.begin(), lines.end(), "time 0");
  ASSERT_NE(time, lines.end());
  // 27 bones: 28 bone lines, ids right-aligned to width 3.
  EXPECT_EQ(*(time + 1), "  0 0.000000 0.000000 0.000000 0.000000 -0.000000 0.000000");
  EXPECT_TRUE((time + 28)->starts_with(" 27 "));
  EXPECT_EQ(*(time + 29), "end");
  EXPECT_EQ(*(time + 30), "triangles");
  std::vector<std::pair<std::string, int>> runs;
  for (auto line = time + 31; *line != "end"; line += 4) {
    if (runs.empty() || runs.back().first != *line) runs.emplace_back(*line, 0);
    ++runs.back().second;
  }
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, int>>{{"tolvay102.bmp", 644}, {"tolvay101.bmp", 952}}));
}

// A C++ locale whose decimal point is a comma and which groups thousands.
struct TCommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// A C locale with a comma, built with localedef into a folder of its own; empty when the
// system cannot build one.
std::string MakeCommaLocale(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto source = dir / "comma.src";
  std::FILE* file = std::fopen(source.c_str(), "w");
  if (file == nullptr) return "";
  std::fputs("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n", file);
  std::fclose(file);
  const std::string command =
      "localedef -c -f UTF-8 -i '" + source.string() + "' '" + (dir / "comma.UTF-8").string() + "' >/dev/null 2>&1";
  (void)std::system(command.c_str());
  if (!std::filesystem::exists(dir / "comma.UTF-8" / "LC_NUMERIC")) return "";
  ::setenv("LOCPATH", dir.c_str(), 1);
  return "comma.UTF-8";
}

TEST(SMDWriter, RealsUseAPeriodUnderACommaLocale) {
  TTestActor actor;
  LoadText(actor, "m.smd", cModel);
  const std::string expected = SaveText(actor);

  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new TCommaPunct));
  std::ostringstream probe;
  probe << 1234.5;
  EXPECT_EQ(probe.str(), "1.234,5");  // the locale is in force for streams
  EXPECT_EQ(SaveText(actor), expected);
  TTestActor again;
  LoadText(again, "again.smd", expected);
  EXPECT_EQ(SaveText(again), expected);
  std::locale::global(previous);

  // The C library's numeric locale as well, where the system can build a comma locale.
  const auto dir = std::filesystem::temp_directory_path() / ("tolvay-smd-locale-" + std::to_string(::getpid()));
  const std::string comma = MakeCommaLocale(dir);
  if (comma.empty()) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "localedef cannot build a comma locale here; the C++ locale part ran";
  }
  ASSERT_NE(std::setlocale(LC_NUMERIC, comma.c_str()), nullptr);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 1.5);
  EXPECT_STREQ(printed, "1,5");
  EXPECT_EQ(SaveText(actor), expected);
  TTestActor underComma;
  LoadText(underComma, "again.smd", expected);
  EXPECT_EQ(SaveText(underComma), expected);
  std::setlocale(LC_NUMERIC, "C");
  std::filesystem::remove_all(dir);
}

}  // namespace
