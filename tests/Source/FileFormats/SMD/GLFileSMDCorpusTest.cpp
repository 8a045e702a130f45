// Real SMD files written by other tools (../shared/smd-corpus, described by its MANIFEST.tsv):
// what each yields with the strict reading and with the lenient one.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "Mesh/MeshObject.h"
#include "SMDTestSupport.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"

namespace {

// What a read yields: the exact error, or the counts of what it built.
struct TOutcome {
  std::string error;
  int bones = 0, frames = 0, vertices = 0, faceGroups = 0, triangles = 0;

  bool operator==(const TOutcome&) const = default;
};

void PrintTo(const TOutcome& o, std::ostream* os) {
  if (!o.error.empty())
    *os << "error \"" << o.error << "\"";
  else
    *os << o.bones << " bones, " << o.frames << " frames, " << o.vertices << " vertices, " << o.faceGroups
        << " face groups, " << o.triangles << " triangles";
}

TOutcome Counts(int bones, int frames, int vertices, int faceGroups, int triangles) {
  return {"", bones, frames, vertices, faceGroups, triangles};
}

TOutcome Fails(std::string message) { return {std::move(message)}; }

TOutcome Read(TTestActor& actor, const std::string& file, bool lenient) {
  actor.Lenient = lenient;
  const std::string message = ErrorOf([&] { LoadText(actor, file, ReadFile(CorpusDir() / file)); });
  if (!message.empty()) return Fails(message);
  TOutcome outcome =
      Counts(actor.MeshSkeleton().RootBoneList().CountBones() - 1, actor.MeshSkeleton().PoseFrames().Count(), 0, 0, 0);
  for (int m = 0; m < actor.MeshObjectList().Count(); ++m) {
    const TMeshObject& object = *actor.MeshObjectList().Items(m);
    outcome.vertices += object.VertexList().Count();
    outcome.faceGroups += object.FaceGroupList().Count();
    outcome.triangles += object.CountTriangles();
  }
  return outcome;
}

struct TCorpusFile {
  std::string file;
  TOutcome strict;
  TOutcome lenient;
};

const std::string cAnimationFirst = "SMD is an animation, load model SMD first.";

const std::vector<TCorpusFile>& Corpus() {
  static const std::vector<TCorpusFile> files = {
      {"triangle.smd", Fails("nodes not found"), Counts(1, 1, 3, 1, 1)},  // a blank second line
      {"wuson.smd", Counts(1, 1, 2117, 1, 3732), Counts(1, 1, 2117, 1, 3732)},
      {"bst_xaxis.smd", Fails(cAnimationFirst), Fails(cAnimationFirst)},
      {"bst_cube_gs.smd", Counts(2, 1, 24, 1, 12), Counts(2, 1, 24, 1, 12)},
      {"bst_overlap.smd", Counts(2, 1, 6, 1, 2), Counts(2, 1, 6, 1, 2)},
      {"hl_bluezom.smd", Counts(54, 1, 1072, 4, 1700), Counts(54, 1, 1072, 4, 1700)},
      {"hl_grenade.smd", Counts(51, 1, 717, 1, 1145), Counts(51, 1, 717, 1, 1145)},
      {"hl_rampwalk.smd", Fails(cAnimationFirst), Fails(cAnimationFirst)},
      {"ff_sniper.smd", Counts(57, 1, 4355, 2, 8066), Counts(57, 1, 4355, 2, 8066)},
      // A comment line before "version 1"; leniently it is an animation.
      {"ff_corrective.smd", Fails("SMD version 1 required"), Fails(cAnimationFirst)},
  };
  return files;
}

// MANIFEST.tsv: file name → (nodes, frames, triangles).
std::map<std::string, std::tuple<int, int, int>> Manifest() {
  std::ifstream in(CorpusDir() / "MANIFEST.tsv");
  std::map<std::string, std::tuple<int, int, int>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::istringstream fields(line);
    for (std::string column; std::getline(fields, column, '\t');) columns.push_back(column);
    if (columns.size() > 8) rows[columns[0]] = {std::stoi(columns[6]), std::stoi(columns[7]), std::stoi(columns[8])};
  }
  return rows;
}

class SMDCorpus : public ::testing::Test {
protected:
  void SetUp() override { TOLVAY_REQUIRE_SMD_CORPUS(); }
};

TEST_F(SMDCorpus, EveryFileOfTheManifestIsInTheTable) {
  const auto manifest = Manifest();
  std::set<std::string> listed, tabled;
  for (const auto& [file, counts] : manifest) listed.insert(file);
  for (const TCorpusFile& row : Corpus()) tabled.insert(row.file);
  EXPECT_EQ(listed, tabled);
}

TEST_F(SMDCorpus, EachFileYieldsItsCountsOrItsExactError) {
  const auto manifest = Manifest();
  for (const TCorpusFile& row : Corpus()) {
    SCOPED_TRACE(row.file);
    for (bool lenient : {false, true}) {
      SCOPED_TRACE(lenient ? "lenient" : "strict");
      TTestActor actor;
      const TOutcome outcome = Read(actor, row.file, lenient);
      EXPECT_EQ(outcome, lenient ? row.lenient : row.strict);
      if (!outcome.error.empty()) continue;
      // The manifest's own counts of nodes, frames and triangles agree.
      const auto [nodes, frames, triangles] = manifest.at(row.file);
      EXPECT_EQ(outcome.bones, nodes);
      EXPECT_EQ(outcome.frames, frames);
      EXPECT_EQ(outcome.triangles, triangles);
      ASSERT_EQ(actor.Animations().Count(), 1);
      EXPECT_EQ(actor.Animations()[0].Name, row.file.substr(0, row.file.find('.')));
    }
  }
}

TEST_F(SMDCorpus, EveryModelReadsLenientlyAndStrictlyAcceptedFilesReadIdentically) {
  for (const TCorpusFile& row : Corpus()) {
    SCOPED_TRACE(row.file);
    TTestActor strict, lenient;
    const TOutcome strictOutcome = Read(strict, row.file, false);
    const TOutcome lenientOutcome = Read(lenient, row.file, true);
    if (lenientOutcome.error.empty()) {
      EXPECT_EQ(lenient.MeshObjectList().Count(), 1);
    } else {
      EXPECT_EQ(lenientOutcome.error, cAnimationFirst);  // only animations fail alone
    }
    if (strictOutcome.error.empty()) {
      EXPECT_EQ(SaveText(lenient), SaveText(strict));
    }
  }
}

TEST_F(SMDCorpus, AcceptedFilesWriteReadWriteToTheSameBytes) {
  for (const TCorpusFile& row : Corpus()) {
    if (!row.lenient.error.empty()) continue;
    SCOPED_TRACE(row.file);
    const std::string first = ReadThenWrite(ReadFile(CorpusDir() / row.file), true);
    EXPECT_TRUE(ReadThenWrite(first) == first);  // no printing of megabytes on failure
  }
}

// Every corner of every face group, posed: each bone's current rotation turned by the same
// amounts in both skeletons first, so that every binding and weight takes part.
std::vector<TAffine3f> PosedCorners(TGLActor& actor) {
  TSkeletonFrame& pose = actor.MeshSkeleton().CurrentPose();
  for (int i = 0; i < pose.BoneRotations.Count(); ++i)
    pose.BoneRotations[i] = TAffine3f{pose.BoneRotations[i].x + 0.3f, pose.BoneRotations[i].y - 0.2f,
                                      pose.BoneRotations[i].z + 0.1f * static_cast<float>(i % 5)};
  pose.InvalidateLocalMatrices();
  actor.MeshSkeleton().ApplyPoseToMeshes(true);
  std::vector<TAffine3f> corners;
  for (int m = 0; m < actor.MeshObjectList().Count(); ++m) {
    const TMeshObject& object = *actor.MeshObjectList().Items(m);
    for (int g = 0; g < object.FaceGroupList().Count(); ++g) {
      const auto& group = dynamic_cast<const TFGVertexIndexList&>(*object.FaceGroupList().Items(g));
      for (int i = 0; i < group.VertexIndexList().Count(); ++i)
        corners.push_back(object.VertexList()[group.VertexIndexList()[i]]);
    }
  }
  return corners;
}

TEST_F(SMDCorpus, EveryModelWrittenAndReadBackPosesAsTheOriginal) {
  for (const TCorpusFile& row : Corpus()) {
    if (!row.lenient.error.empty()) continue;
    SCOPED_TRACE(row.file);
    TTestActor original, again;
    original.Lenient = true;
    LoadText(original, row.file, ReadFile(CorpusDir() / row.file));
    LoadText(again, "again.smd", SaveText(original));
    // Written again from what was read back, the text and so the poses stay exactly as they are.
    TTestActor third;
    LoadText(third, "third.smd", SaveText(again));
    const std::vector<TAffine3f> expected = PosedCorners(original), posed = PosedCorners(again);
    ASSERT_EQ(posed.size(), expected.size());
    // The writer keeps four decimals of a position and six of a bone's pose, so a corner may
    // move by that rounding carried through the bones (well below 0.001 units for these
    // models); a lost or changed weight moves corners by tenths of a unit.
    float worst = 0;
    for (size_t i = 0; i < posed.size(); ++i)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(posed[i][c] - expected[i][c]));
    EXPECT_LT(worst, 1e-3f);
    const std::vector<TAffine3f> posedThird = PosedCorners(third);
    EXPECT_EQ(std::memcmp(posedThird.data(), posed.data(), posed.size() * sizeof(TAffine3f)), 0);
  }
}

// A model made of an animation file's own node list and first frame, with one triangle.
std::string ModelFromAnimation(const std::string& animation) {
  std::istringstream in(animation);
  std::string text, line;
  bool inFrame = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("//")) continue;
    const bool time = line.find("time ") != std::string::npos;
    if (time && inFrame) break;  // one frame is enough
    inFrame = inFrame || time;
    text += (time ? "time 0" : line) + "\n";
  }
  return text + "end\ntriangles\nm\n0 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 0 0\n0 0 1 0 0 0 1 0 0\nend\n";
}

TEST_F(SMDCorpus, AnimationsAddTheirFramesToAModelOfTheirSkeleton) {
  struct TCase {
    std::string model;  // a corpus file, or "" for a model built from the animation's own nodes
    std::string animation;
    bool lenient;
    int frames;  // of the animation
  };
  const std::vector<TCase> cases = {
      {"bst_cube_gs.smd", "bst_xaxis.smd", false, 3},
      {"", "hl_rampwalk.smd", false, 501},
      {"", "ff_corrective.smd", true, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.animation);
    const std::string animation = ReadFile(CorpusDir() / c.animation);
    TTestActor actor;
    actor.Lenient = c.lenient;
    LoadText(actor, "model.smd", c.model.empty() ? ModelFromAnimation(animation) : ReadFile(CorpusDir() / c.model));
    AddText(actor, c.animation, animation);
    const TSkeletonFrameList& frames = actor.MeshSkeleton().PoseFrames();
    ASSERT_EQ(frames.Count(), 1 + c.frames);
    const int entries = actor.MeshSkeleton().RootBoneList().CountBones();
    for (int f = 0; f < frames.Count(); ++f) ASSERT_EQ(frames[f]->BonePositions.Count(), entries);
    ASSERT_EQ(actor.Animations().Count(), 2);
    EXPECT_EQ(actor.Animations()[1].StartFrame(), 1);
    EXPECT_EQ(actor.Animations()[1].EndFrame(), c.frames);
  }
  // Strictly, the comment line stops that animation at once.
  TTestActor actor;
  const std::string animation = ReadFile(CorpusDir() / "ff_corrective.smd");
  LoadText(actor, "model.smd", ModelFromAnimation(animation));
  EXPECT_EQ(ErrorOf([&] { AddText(actor, "ff_corrective.smd", animation); }), "SMD version 1 required");
}

}  // namespace

namespace {

// The reader's vertices against the skinned mesh object's own FindOrAddBoundVertex, fed with
// every corner of the text in order.
TEST_F(SMDCorpus, VerticesAreTheFirstMatchesOfFindOrAddBoundVertex) {
  std::vector<std::filesystem::path> files;
  for (const TCorpusFile& row : Corpus())
    if (row.lenient.error.empty()) files.push_back(CorpusDir() / row.file);
  if (std::filesystem::exists(AssetsDir() / "quodril.smd")) files.push_back(AssetsDir() / "quodril.smd");
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string text = ReadFile(file);
    TTestActor actor;
    actor.Lenient = true;
    LoadText(actor, "m.smd", text);
    const auto& read = dynamic_cast<const TSkeletonMeshObject&>(*actor.MeshObjectList().Items(0));

    TGLBaseMesh mesh;
    auto* expected = new TSkeletonMeshObject(mesh.MeshObjectList());
    std::vector<int> corners;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line) && line.rfind("triangles", 0) != 0) {}
    SMDText::TFieldList f;
    int lineNumber = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "end") break;
      if (lineNumber++ % 4 == 0) continue;  // the material line
      f.Split(line);
      const TAffine3f position{SMDText::StrToFloat(f[1]), SMDText::StrToFloat(f[2]), SMDText::StrToFloat(f[3])};
      const TAffine3f normal{SMDText::StrToFloat(f[4]), SMDText::StrToFloat(f[5]), SMDText::StrToFloat(f[6])};
      if (f.Count() < 12) {
        corners.push_back(expected->FindOrAddBoundVertex(SMDText::StrToInt(f[0]), position, normal));
      } else {
        std::vector<TBoneBinding> links;
        for (int k = 0; k < SMDText::StrToInt(f[9]); ++k)
          links.push_back({SMDText::StrToInt(f[10 + 2 * k]), SMDText::StrToFloat(f[11 + 2 * k])});
        corners.push_back(expected->FindOrAddBoundVertex(links, position, normal));
      }
    }
    std::vector<int> readCorners;
    for (int g = 0; g < read.FaceGroupList().Count(); ++g) {
      const auto& group = dynamic_cast<const TFGVertexIndexList&>(*read.FaceGroupList().Items(g));
      for (int i = 0; i < group.VertexIndexList().Count(); ++i) readCorners.push_back(group.VertexIndexList()[i]);
    }
    EXPECT_TRUE(readCorners == corners);
    ASSERT_EQ(read.VertexList().Count(), expected->VertexList().Count());
    ASSERT_EQ(read.BindingsPerVertex(), expected->BindingsPerVertex());
    bool same = true;
    for (int i = 0; i < read.VertexList().Count() && same; ++i) {
      same = std::memcmp(&read.VertexList()[i], &expected->VertexList()[i], sizeof(TAffine3f)) == 0 &&
             std::memcmp(&read.NormalList()[i], &expected->NormalList()[i], sizeof(TAffine3f)) == 0;
      for (int j = 0; j < read.BindingsPerVertex() && same; ++j)
        same = read.BoneBindings(i)[j].BoneId == expected->BoneBindings(i)[j].BoneId &&
               std::memcmp(&read.BoneBindings(i)[j].BoneWeight, &expected->BoneBindings(i)[j].BoneWeight, 4) == 0;
      EXPECT_TRUE(same) << "vertex " << i;
    }
  }
}

}  // namespace
