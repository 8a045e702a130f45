// The SMD reader's failures carry the file name given to the load and the 1-based line they
// concern; the lenient reading's tolerance of byte-order marks, CR CR LF line ends, blanks after
// keywords and lines between sections; the frame memory limit.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Mesh/MeshObject.h"
#include "Platform/Errors.h"
#include "SMDTestSupport.h"
#include "Skeleton/Skeleton.h"
#include "Skinning/SkeletonMeshObject.h"

namespace {

// Lines 1-5 nodes, 6-10 the frame, 11-16 the triangle section.
const std::string cNodes = Text({"version 1", "nodes", "  0 \"root\" -1", "  1 \"child\" 0", "end"});
const std::string cFrame = Text({"skeleton", "time 0", "  0 1 2 3 0 0 0", "  1 0 0 1 0 0 1.5", "end"});
const std::string cTriangles =
    Text({"triangles", "a.bmp", "  0 0 0 0 0 0 1 0 0", "  0 1 0 0 0 0 1 1 0", "  1 0 1 0 0 0 1 0 1", "end"});
const std::string cModel = cNodes + cFrame + cTriangles;

struct TLocatedError {
  std::string fileName;
  int line = 0;
  std::string message;
};

TLocatedError ReadError(const std::string& text, bool lenient, bool onModel = false) {
  TTestActor actor;
  actor.Lenient = lenient;
  if (onModel) LoadText(actor, "model.smd", cModel);
  try {
    if (onModel)
      AddText(actor, "text.smd", text);
    else
      LoadText(actor, "text.smd", text);
  } catch (const Exception& error) {
    return {error.FileName, error.Line, error.what()};
  }
  return {};
}

TEST(SMDReaderLines, EveryFailureCarriesTheFileAndTheLineItConcerns) {
  struct TCase {
    const char* what;
    std::string text;
    bool onModel;
    int line;
    std::string message;  // the start of the message, unchanged by the line
  };
  const std::vector<TCase> cases = {
      {"other version", Text({"version 2", "nodes"}), false, 1, "SMD version 1 required"},
      {"blank second line", Text({"version 1", "", "nodes"}), false, 2, "nodes not found"},
      // The model test looks at the whole text: the text as a whole, from its first line.
      {"animation alone", cNodes + cFrame, false, 1, "SMD is an animation, load model SMD first."},
      {"unknown parent", Text({"version 1", "nodes", "0 \"a\" -1", "1 \"b\" 5"}) + cTriangles, false, 4,
       "parent node 5 not found, got: 1 \"b\" 5"},
      // A text that ends too early: the line that is missing, one past the last.
      {"node list without end", Text({"version 1", "nodes", "  0 \"root\" -1"}), true, 4,
       "List index out of bounds (3)"},
      {"no skeleton line", cNodes + Text({"skeletons"}) + cTriangles, false, 6, "skeleton not found"},
      {"capital T", cNodes + Text({"skeleton", "Time 0", "end"}) + cTriangles, false, 7, "time not found, got: Time 0"},
      // The bone line that went beyond the bones plus one.
      {"too many entries", cNodes + Text({"skeleton", "time 0", "0 0 0 0 0 0 0", "3 0 0 0 0 0 0", "end"}) + cTriangles,
       false, 9, "Invalid number of bones in frame 1"},
      {"bone line of five fields", cNodes + Text({"skeleton", "time 0", "  0 1 2 3 4", "end"}) + cTriangles, false, 8,
       "List index out of bounds (5)"},
      {"vertex bone not an integer",
       cNodes + cFrame +
           Text({"triangles", "a.bmp", "0 0 0 0 0 0 1 0 0", "b 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0", "end"}),
       false, 14, "'b' is not a valid integer value"},
      {"truncated triangle record", cNodes + cFrame + Text({"triangles", "a.bmp", "0 0 0 0 0 0 1 0 0"}), false, 14,
       "List index out of bounds (13)"},
      // Found after the triangles were read: the closing "end" of the section.
      {"bone id beyond the frames",
       Text({"version 1", "nodes", "0 \"a\" -1", "7 \"b\" 0", "end", "skeleton", "time 0", "0 0 0 0 0 0 0", "end",
             "triangles", "a.bmp", "  0 0 0 0 0 0 1 0 0", "  0 1 0 0 0 0 1 1 0", "  7 0 1 0 0 0 1 0 1", "end"}),
       false, 15, "List index out of bounds (7)"},
      // CR, LF and CR LF each end one line.
      {"mixed line breaks", "version 1\rnodes\r\n0 \"a\" -1\n1 \"b\" 9\r\nend\n" + cTriangles, false, 4,
       "parent node 9 not found, got: 1 \"b\" 9"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TLocatedError error = ReadError(c.text, false, c.onModel);
    EXPECT_EQ(error.fileName, "text.smd");
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message.substr(0, c.message.size()), c.message) << error.message;
  }
}

// The list index error of a text that ends early or a line short of fields keeps its message
// and says what is missing where tools and the viewer show it; other list index errors do not.
TEST(SMDReaderLines, ATruncatedTextSaysWhatIsMissing) {
  const auto shown = [](const std::string& text) {
    TTestActor actor;
    try {
      LoadText(actor, "text.smd", text);
    } catch (const Exception& error) {
      return LocatedMessage(error);
    }
    return std::string("no error");
  };
  struct TRow {
    const char* what;
    std::string text;
    std::string message;
  } rows[] = {
      {"truncated triangle record", cNodes + cFrame + Text({"triangles", "a.bmp", "0 0 0 0 0 0 1 0 0"}),
       "text.smd:14: List index out of bounds (13): the text ends here, before the section's \"end\" line"},
      {"bone line of five fields", cNodes + Text({"skeleton", "time 0", "  0 1 2 3 4", "end"}) + cTriangles,
       "text.smd:8: List index out of bounds (5): the line has no field 6"},
      {"vertex line of four fields",
       cNodes + cFrame + Text({"triangles", "a.bmp", "0 0 0 0 0 0 1 0 0", "0 1 0 0", "end"}),
       "text.smd:14: List index out of bounds (4): the line has no field 5"},
      {"bone id beyond the frames",
       Text({"version 1", "nodes", "0 \"a\" -1", "7 \"b\" 0", "end", "skeleton", "time 0", "0 0 0 0 0 0 0", "end",
             "triangles", "a.bmp", "  0 0 0 0 0 0 1 0 0", "  0 1 0 0 0 0 1 1 0", "  7 0 1 0 0 0 1 0 1", "end"}),
       "text.smd:15: List index out of bounds (7)"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(shown(row.text), row.message);
  }
}

TEST(SMDReaderLines, LenientLineNumbersCountTheLinesAsTheLenientReadingSeesThem) {
  // A byte-order mark and CR CR LF line ends: the unknown parent is on the fourth line.
  std::string text = "\xEF\xBB\xBF" + Text({"version 1", "nodes", "0 \"a\" -1", "1 \"b\" 9", "end"}) + cTriangles;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3))
    text.replace(at, 1, "\r\r\n");
  const TLocatedError error = ReadError(text, true);
  EXPECT_EQ(error.line, 4);
  EXPECT_EQ(error.message, "parent node 9 not found, got: 1 \"b\" 9");
}

std::string CrCrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
  return out;
}

// Texts of other tools: the strict reading refuses them, or never reaches their triangles; the
// lenient one reads the same model as the plain text.
TEST(SMDReaderLines, LenientReadingTakesTheQuirksOfOtherTools) {
  struct TCase {
    const char* what;
    std::string text;
    std::string strictError;  // "" when the strict reading succeeds (without the triangles)
  };
  const std::vector<TCase> cases = {
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + cModel, "SMD version 1 required"},
      {"byte-order mark before a comment", "\xEF\xBB\xBF// exported\n" + cModel, "SMD version 1 required"},
      {"blank after the triangles keyword", cNodes + cFrame + "triangles \n" + cTriangles.substr(10),
       "SMD is an animation, load model SMD first."},
      {"blanks after every keyword",
       Text({"version 1 ", "nodes\t", "  0 \"root\" -1", "  1 \"child\" 0", "end ", "skeleton  ", "time 0",
             "  0 1 2 3 0 0 0", "  1 0 0 1 0 0 1.5", "end", "triangles "}) +
           cTriangles.substr(10),
       "SMD version 1 required"},
      {"CR CR LF line ends", CrCrLf(cModel), "nodes not found"},
      {"blank line between nodes and skeleton", cNodes + "\n" + cFrame + cTriangles, "skeleton not found"},
      {"blank and comment lines before the triangles", cNodes + cFrame + "\n// mesh\n\n" + cTriangles, ""},
  };
  TTestActor plain;
  LoadText(plain, "model.smd", cModel);
  const std::string expected = SaveText(plain);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTestActor strict, lenient;
    EXPECT_EQ(ErrorOf([&] { LoadText(strict, "model.smd", c.text); }), c.strictError);
    if (c.strictError.empty()) {
      EXPECT_EQ(strict.MeshObjectList().Items(0)->CountTriangles(), 0);
    }
    lenient.Lenient = true;
    EXPECT_EQ(ErrorOf([&] { LoadText(lenient, "model.smd", c.text); }), "");
    EXPECT_EQ(SaveText(lenient), expected);
  }
}

TEST(SMDReaderLines, CrCrLfCountsAsOneBreakOnlyWhenTheFirstLineEndsSo) {
  // The first line ends in LF: a later CR CR LF stays a line and a blank line, which the
  // lenient reading skips where it skips blank lines.
  std::string text = cModel;
  text.replace(text.find("time 0\n"), 7, "time 0\r\r\n");
  TTestActor actor;
  actor.Lenient = true;
  LoadText(actor, "model.smd", text);
  EXPECT_EQ(actor.MeshSkeleton().PoseFrames()[0]->Name, "model.smd time 0");
  EXPECT_EQ(SMDText::SplitLines("a\r\r\nb\r\r\n", 1, true), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SMDText::SplitLines("a\r\r\nb", 1, false), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SMDText::SplitLines("a\nb\r\r\n", 1, true), (std::vector<std::string>{"a", "b", ""}));
}

TEST(SMDReaderLines, FramesBeyondTheMemoryLimitAreRefusedBeforeTheyAreAllocated) {
  // Two bones: three entries of 24 bytes per frame; a limit of 200 bytes holds two frames.
  const std::string text = cNodes + Text({"skeleton", "time 0", "time 1", "time 2", "end"}) + cTriangles;
  TTestActor actor;
  TGLSMDVectorFile reader(&actor);
  reader.SourceName = "frames.smd";
  reader.MaxFrameBytes = 200;
  std::istringstream in(text);
  try {
    reader.ReadModel(in);
    ADD_FAILURE() << "no error";
  } catch (const Exception& error) {
    EXPECT_EQ(std::string(error.what()),
              "pose frames too large: 3 frames of 3 bone entries take 216 bytes, more than the limit of 200");
    EXPECT_EQ(error.Line, 9);
  }
  EXPECT_EQ(actor.MeshSkeleton().PoseFrames().Count(), 2);
  // Exactly the limit passes.
  TTestActor again;
  TGLSMDVectorFile fits(&again);
  fits.SourceName = "frames.smd";
  fits.MaxFrameBytes = 216;
  std::istringstream second(text);
  fits.ReadModel(second);
  EXPECT_EQ(again.MeshSkeleton().PoseFrames().Count(), 3);
  EXPECT_EQ(fits.LastLineRead, 16);  // the closing "end"
}

}  // namespace
