// What texts of real tools need from the SMD reader: indented frames, added animations whose
// node lists number the model's bones differently, fields that are no number (read as 0 and
// noted), vertex lines bound to bones the node list lacks, and messages without our source paths.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "Platform/Errors.h"
#include "SMDTestSupport.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"

namespace {

// An actor whose readers report their notes here.
class TNotedActor : public TTestActor {
public:
  TSMDReadNotes Notes;
  void ConfigureReader(TVectorFile& reader) override {
    TTestActor::ConfigureReader(reader);
    if (auto* smd = dynamic_cast<TGLSMDVectorFile*>(&reader)) smd->Notes = &Notes;
  }
};

// A rifle: a root with a barrel and a stock, its rest pose turned about z, and one triangle.
const std::string cRifle =
    Text({"version 1", "nodes", "0 \"root\" -1", "1 \"barrel\" 0", "2 \"stock\" 0", "end", "skeleton", "time 0",
          "0 0 0 0 0 0 0.5", "1 1 0 0 0.25 0 0", "2 -1 0 0 0 0.125 0", "end", "triangles", "m", "0 0 0 0 0 0 1 0 0",
          "1 1 0 0 0 0 1 0 0", "2 0 1 0 0 0 1 0 0", "end"});

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Entry `entry` of frame `frame` as bits: position, then rotation.
std::vector<std::uint32_t> EntryBits(TGLActor& actor, int frame, int entry) {
  const TSkeletonFrame& f = *actor.MeshSkeleton().PoseFrames()[frame];
  const TAffine3f p = f.BonePositions[entry], r = f.BoneRotations[entry];
  return {Bits(p.x), Bits(p.y), Bits(p.z), Bits(r.x), Bits(r.y), Bits(r.z)};
}

std::vector<std::uint32_t> Row(float px, float py, float pz, float rx, float ry, float rz) {
  return {Bits(px), Bits(py), Bits(pz), Bits(rx), Bits(ry), Bits(rz)};
}

// The located message of the failure the action raises, as tools print it.
std::string LocatedErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return LocatedMessage(error);
  }
  return "";
}

TEST(SMDRealModels, IndentedTimeLinesReadInBothReadingsAsUnindentedOnes) {
  const std::string plain = Text({"version 1", "nodes", "0 \"root\" -1", "1 \"barrel\" 0", "2 \"stock\" 0", "end",
                                  "skeleton", "time 0", "  0 0 0 0 0 0 1", "  1 1 0 0 0 0 0", "  2 0 0 0 0 0 0",
                                  "time 1", "  0 0 0 0 0 0 2", "  1 1 0 0 0 0 0", "  2 0 0 0 0 0 0", "end"});
  // Decompilers indent "time" like the bone lines, with spaces or a tab.
  std::string indented = plain;
  indented.replace(indented.find("time 0"), 6, "  time 0");
  indented.replace(indented.find("time 1"), 6, "\ttime 1");
  for (bool lenient : {false, true}) {
    SCOPED_TRACE(lenient ? "lenient" : "strict");
    TTestActor expected, actor;
    expected.Lenient = actor.Lenient = lenient;
    LoadText(expected, "rifle.smd", cRifle);
    LoadText(actor, "rifle.smd", cRifle);
    AddText(expected, "shoot.smd", plain);
    ASSERT_EQ(ErrorOf([&] { AddText(actor, "shoot.smd", indented); }), "");
    ASSERT_EQ(actor.MeshSkeleton().PoseFrames().Count(), 3);
    for (int frame = 1; frame < 3; ++frame) {
      EXPECT_EQ(actor.MeshSkeleton().PoseFrames()[frame]->Name, "shoot.smd time " + std::to_string(frame - 1));
      for (int entry = 0; entry < 3; ++entry)
        EXPECT_EQ(EntryBits(actor, frame, entry), EntryBits(expected, frame, entry));
    }
    EXPECT_EQ(actor.Animations()[1].EndFrame(), 2);
  }
}

TEST(SMDRealModels, AnimationBonesNumberedDifferentlyAreMappedToTheModelsBonesByName) {
  // The animation numbers the stock 1 and the barrel 2, and has a sling the rifle lacks.
  const std::string shoot = Text({"version 1", "nodes", "0 \"root\" -1", "1 \"stock\" 0", "2 \"barrel\" 0",
                                  "3 \"sling\" 0", "end", "skeleton", "time 0", "0 0 0 0 0 0 0.5", "1 -2 0 0 0 0.75 0",
                                  "2 3 0 0 0.5 0 0", "3 9 9 9 9 9 9", "time 1", "2 4 0 0 1 0 0", "end"});
  for (bool lenient : {false, true}) {
    SCOPED_TRACE(lenient ? "lenient" : "strict");
    TNotedActor actor;
    actor.Lenient = lenient;
    LoadText(actor, "rifle.smd", cRifle);
    AddText(actor, "shoot.smd", shoot);
    ASSERT_EQ(actor.MeshSkeleton().PoseFrames().Count(), 3);
    // Frame 1: every bone from the animation, by name.
    EXPECT_EQ(EntryBits(actor, 1, 0), Row(0, 0, 0, 0, 0, 0.5f));
    EXPECT_EQ(EntryBits(actor, 1, 1), Row(3, 0, 0, 0.5f, 0, 0));    // barrel
    EXPECT_EQ(EntryBits(actor, 1, 2), Row(-2, 0, 0, 0, 0.75f, 0));  // stock
    // Frame 2 moves only the barrel: the other bones keep the rifle's rest pose.
    EXPECT_EQ(EntryBits(actor, 2, 0), EntryBits(actor, 0, 0));
    EXPECT_EQ(EntryBits(actor, 2, 1), Row(4, 0, 0, 1, 0, 0));
    EXPECT_EQ(EntryBits(actor, 2, 2), EntryBits(actor, 0, 2));
    EXPECT_EQ(actor.MeshSkeleton().PoseFrames()[1]->BonePositions.Count(), 4);  // the rifle's entries
    ASSERT_EQ(actor.Notes.Notes.size(), 1u);
    EXPECT_EQ(actor.Notes.Notes[0].Kind, TSMDReadNotes::snMissingBone);
    EXPECT_EQ(actor.Notes.Notes[0].FileName, "shoot.smd");
    EXPECT_EQ(actor.Notes.Notes[0].Line, 6);
    EXPECT_EQ(actor.Notes.Notes[0].Message, "animation bone \"sling\" is not in the model; its motion is not used");
  }
  // A frame line of a bone the node list lacks names it.
  TTestActor actor;
  LoadText(actor, "rifle.smd", cRifle);
  std::string stray = shoot;
  stray.replace(stray.find("2 4 0 0 1 0 0"), 13, "7 4 0 0 1 0 0");
  EXPECT_EQ(LocatedErrorOf([&] { AddText(actor, "shoot.smd", stray); }),
            "shoot.smd:15: frame bone 7 is not in the node list");
}

TEST(SMDRealModels, AnimationsThatNumberTheBonesAsTheModelOrNameNoneOfThemReadByNumber) {
  struct TCase {
    const char* what;
    std::string nodes;
  };
  const std::vector<TCase> cases = {
      {"same numbers and names", Text({"0 \"root\" -1", "1 \"barrel\" 0", "2 \"stock\" 0"})},
      // Names unknown to the model: the animation is taken by number, as ever.
      {"other names", Text({"0 \"a\" -1", "1 \"b\" 0", "2 \"c\" 0"})},
      // A node list that does not read is passed over, as ever.
      {"unreadable node lines", Text({"x", "\"stock\" 1", ""})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TNotedActor actor;
    LoadText(actor, "rifle.smd", cRifle);
    AddText(actor, "a.smd",
            "version 1\nnodes\n" + c.nodes + Text({"end", "skeleton", "time 0", "1 5 0 0 0 0 0", "end"}));
    EXPECT_EQ(EntryBits(actor, 1, 1), Row(5, 0, 0, 0, 0, 0));
    EXPECT_EQ(EntryBits(actor, 1, 2), Row(0, 0, 0, 0, 0, 0));  // by number, entries not given are zero
    EXPECT_TRUE(actor.Notes.Notes.empty());
  }
}

// The frames of an animation text by number as the text spells them: frame -> id -> six values.
std::vector<std::map<int, std::vector<float>>> FramesByNumber(const std::string& text) {
  std::vector<std::map<int, std::vector<float>>> frames;
  std::istringstream in(text);
  std::string line;
  bool inSkeleton = false;
  SMDText::TFieldList fields;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "skeleton") inSkeleton = true;
    if (!inSkeleton || line == "skeleton") continue;
    if (line == "end") break;
    if (line.starts_with("time ")) {
      frames.emplace_back();
      continue;
    }
    fields.Split(line);
    std::vector<float>& values = frames.back()[SMDText::StrToInt(fields[0])];
    for (int k = 1; k <= 6; ++k) values.push_back(SMDText::StrToFloat(fields[k]));
  }
  return frames;
}

TEST(SMDRealModels, TheFiguresAnimationReadsByNumberExactlyAsItsTextSpellsIt) {
  TOLVAY_REQUIRE_FILE(AssetsDir() / "walkhm.smd");
  const std::string walk = ReadFile(AssetsDir() / "walkhm.smd");
  TNotedActor actor;
  LoadText(actor, "quodril.smd", ReadFile(AssetsDir() / "quodril.smd"));
  AddText(actor, "walkhm.smd", walk);
  EXPECT_TRUE(actor.Notes.Notes.empty());
  const auto expected = FramesByNumber(walk);
  const TSkeletonFrameList& frames = actor.MeshSkeleton().PoseFrames();
  ASSERT_EQ(frames.Count(), 1 + static_cast<int>(expected.size()));
  const int entries = actor.MeshSkeleton().RootBoneList().CountBones();
  for (size_t f = 0; f < expected.size(); ++f) {
    const TSkeletonFrame& frame = *frames[static_cast<int>(f) + 1];
    ASSERT_EQ(frame.BonePositions.Count(), entries);
    for (int id = 0; id < entries; ++id) {
      const auto found = expected[f].find(id);
      const std::vector<float> values = found != expected[f].end() ? found->second : std::vector<float>(6, 0.0f);
      const TAffine3f p = frame.BonePositions[id], r = frame.BoneRotations[id];
      EXPECT_EQ(Row(p.x, p.y, p.z, r.x, r.y, r.z),
                Row(values[0], values[1], values[2], values[3], values[4], values[5]))
          << "frame " << f << " entry " << id;
    }
  }
}

TEST(SMDRealModels, FieldsThatAreNoNumberReadAsZeroAndAreNotedWithTheirLines) {
  const std::string text = Text({"version 1",
                                 "nodes",
                                 "0 \"root\" -1",
                                 "1 \"barrel\" 0",
                                 "end",
                                 "skeleton",
                                 "time 0",
                                 "0 1.2.3 0 0 0 0 0",
                                 "1 0 nan 0 0 0 1abc",
                                 "end",
                                 "triangles",
                                 "m",
                                 "0 0.x676910 0 0 0 0 1 0 0",
                                 "1 1 0 0 0 0 1 0 0",
                                 "0 0 1 0 0 0 1 0 \"7,5\"",
                                 "m",
                                 "0 0.x676910 0 0 0 0 1 0 0",
                                 "0 0.x676910 0 0 0 0 1 0 0",
                                 "1 1 0 0 0 0 1 0 0",
                                 "end"});
  for (bool lenient : {false, true}) {
    SCOPED_TRACE(lenient ? "lenient" : "strict");
    TNotedActor actor;
    actor.Lenient = lenient;
    LoadText(actor, "bad.smd", text);
    EXPECT_EQ(EntryBits(actor, 0, 0), Row(0, 0, 0, 0, 0, 0));
    struct TExpected {
      int line;
      const char* text;
    };
    // A repeated line is noted again with its own line.
    const std::vector<TExpected> expected = {{8, "1.2.3"},      {9, "nan"},        {9, "1abc"},
                                             {13, "0.x676910"}, {17, "0.x676910"}, {18, "0.x676910"}};
    ASSERT_EQ(actor.Notes.Notes.size(), expected.size());
    EXPECT_EQ(actor.Notes.BadNumbers, 6);
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].text);
      EXPECT_EQ(actor.Notes.Notes[i].Kind, TSMDReadNotes::snBadNumber);
      EXPECT_EQ(actor.Notes.Notes[i].FileName, "bad.smd");
      EXPECT_EQ(actor.Notes.Notes[i].Line, expected[i].line);
      EXPECT_EQ(actor.Notes.Notes[i].Message, "\"" + std::string(expected[i].text) + "\" is not a number; read as 0");
    }
    // Without a place for notes the text reads the same.
    TTestActor quiet;
    quiet.Lenient = lenient;
    LoadText(quiet, "bad.smd", text);
    EXPECT_EQ(SaveText(quiet), SaveText(actor));
  }
}

TEST(SMDRealModels, IsNumberAgreesWithWhatStrToFloatReadsAsZero) {
  struct TCase {
    const char* text;
    bool number;
  };
  const std::vector<TCase> cases = {
      {"0", true},      {"-0", true},         {"1.5", true},   {"1,5", true},   {"1e5", true},  {"-1.5E-3", true},
      {".5", true},     {"5.", true},         {"+2", true},    {"1.0  ", true}, {"", false},    {"-", false},
      {"1.2.3", false}, {"0.x676910", false}, {"1abc", false}, {"nan", false},  {"inf", false}, {"1e", false},
      {"1e+", false},   {"e5", false},        {".", false},    {" 1", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SMDText::IsNumber(c.text), c.number);
    // Whatever is no number reads as 0.
    if (!c.number) {
      EXPECT_EQ(SMDText::StrToFloat(c.text), 0.0f);
    }
    SMDText::TNumberFields fields;
    if (*c.text != '\0' && *c.text != ' ' && fields.Split(c.text)) {
      EXPECT_EQ(fields.IsNumber(0), c.number);
    }
  }
}

TEST(SMDRealModels, AVertexBoundToABoneTheNodeListLacksIsRefusedWithItsLine) {
  struct TCase {
    const char* what;
    std::string vertex;  // the second corner of the triangle, line 16
    std::string message;
  };
  const std::vector<TCase> cases = {
      {"bone 99", "99 1 0 0 0 0 1 0 0", "bad.smd:16: vertex bone 99 is not in the node list"},
      {"bone -1", "-1 1 0 0 0 0 1 0 0", "bad.smd:16: vertex bone -1 is not in the node list"},
      {"weighted link", "0 1 0 0 0 0 1 0 0 2 0 0.5 99 0.5", "bad.smd:16: vertex bone 99 is not in the node list"},
      {"link to -1", "0 1 0 0 0 0 1 0 0 1 -1 1", "bad.smd:16: vertex bone -1 is not in the node list"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = cRifle;
    text.replace(text.find("1 1 0 0 0 0 1 0 0"), 17, c.vertex);
    for (bool lenient : {false, true}) {
      TTestActor actor;
      actor.Lenient = lenient;
      EXPECT_EQ(LocatedErrorOf([&] { LoadText(actor, "bad.smd", text); }), c.message);
    }
  }
}

TEST(SMDRealModels, TooManyFrameEntriesAreNamedWithoutASourcePath) {
  TTestActor actor;
  LoadText(actor, "rifle.smd", cRifle);
  const std::string walk =
      Text({"version 1", "nodes", "0 \"root\" -1", "1 \"barrel\" 0", "2 \"stock\" 0", "end", "skeleton", "time 0",
            "0 0 0 0 0 0 0", "time 1", "0 0 0 0 0 0 0", "5 0 0 0 0 0 0", "end"});
  EXPECT_EQ(LocatedErrorOf([&] { AddText(actor, "walk.smd", walk); }),
            "walk.smd:12: Invalid number of bones in frame 3 (entry 5; the node list has 3 bones)");
}

}  // namespace
