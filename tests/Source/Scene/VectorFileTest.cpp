// The mesh format registry and the load, add and save operations of base meshes and actors,
// through a small text format registered for these tests under the extension "tvf".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Scene/VectorFile.h"
#include "support/Tolerance.h"

namespace {

namespace fs = std::filesystem;

// What the test format saw during its last call.
struct TTestFormatLog {
  // Kept outside the format instances because an operation creates and frees its own, leaving a
  // test nothing to ask afterwards. The fixture resets it before each of its tests.
  int Alive = 0;  // instances not yet freed
  std::string SourceName;
  TMeshNormalsOrientation NormalsOrientation = mnoDefault;
  // The initial -2 differs from both a real count and the -1 for a mesh outside a scene, so it
  // shows that no call has been observed.
  int UpdateCount = -2;  // of the owner's scene while reading or writing; -1 outside a scene
  int Reads = 0;
} formatLog;

// Text format, one command per line:
//   mesh x y z [x y z ...]   a mesh object with these vertices
//   bone                     a root bone (the skeleton's next id)
//   frame                    a skeleton pose frame
//   fail MESSAGE             raises a general error with MESSAGE
// Writing gives one "mesh" line per mesh object.
class TTestVectorFile : public TVectorFile {
  TOLVAY_PERSISTENT_CLASS(TTestVectorFile)

public:
  // Counted in the constructor body, so an instance whose base constructor throws is neither added
  // here nor subtracted in the destructor.
  explicit TTestVectorFile(TComponent* owner) : TVectorFile(owner) { ++formatLog.Alive; }
  ~TTestVectorFile() override { --formatLog.Alive; }

  std::uint8_t SupportedOperations() const override { return dfcRead | dfcWrite; }

  // Builds the content directly in the owner mesh, line by line, so whatever was created before a
  // failing line stays there. Blank lines and unknown commands are skipped.
  void ReadModel(std::istream& stream) override {
    // Logged before any parsing, so a read that fails later has left its record too.
    Observe();
    ++formatLog.Reads;
    std::string line;
    while (std::getline(stream, line)) {
      std::istringstream fields(line);
      std::string command;
      fields >> command;
      if (command == "mesh") {
        // Passing the list to the constructor enters the object into it. This happens before any
        // coordinate is read, so a bare "mesh" line gives an object without vertices.
        auto* mesh = new TMeshObject(OwnerMesh()->MeshObjects());
        // The loop takes whole triples; one or two numbers left at the end of a line add no
        // vertex.
        float x, y, z;
        while (fields >> x >> y >> z) mesh->VertexList().Add(x, y, z);
      } else if (command == "bone") {
        auto* bone = new TSkeletonBone(&OwnerMesh()->MeshSkeleton().RootBoneList());
        // The constructor has already added the bone to the list, so the count minus 1 is its own
        // position: 0 for the first bone, 1 for the second.
        bone->Id = OwnerMesh()->MeshSkeleton().RootBoneList().Count() - 1;
      } else if (command == "frame") {
        new TSkeletonFrame(&OwnerMesh()->MeshSkeleton().PoseFrames());
      } else if (command == "fail") {
        // Skips the five characters of "fail ", so "fail Broken model" raises "Broken model". The
        // line must contain at least the space after the command.
        throw Exception(line.substr(5));
      }
    }
  }

  // Writes the form that ReadModel understands, starting at the stream's current position. Bones
  // and frames are not written, so saving and loading again keeps the mesh objects alone.
  void WriteModel(std::ostream& stream) override {
    Observe();
    const TMeshObjectList& meshes = OwnerMesh()->MeshObjects();
    for (int i = 0; i < meshes.Count(); ++i) {
      stream << "mesh";
      const TAffineVectorList& vertices = meshes.Items(i)->VertexList();
      for (int k = 0; k < vertices.Count(); ++k)
        stream << ' ' << vertices[k].x << ' ' << vertices[k].y << ' ' << vertices[k].z;
      stream << '\n';
    }
  }

private:
  void Observe() {
    formatLog.SourceName = SourceName;
    formatLog.NormalsOrientation = NormalsOrientation();
    TScene* scene = OwnerMesh()->Scene();
    // The count is taken during the operation, which is the one moment when an update bracket
    // opened around it can be seen.
    formatLog.UpdateCount = scene != nullptr ? scene->UpdateCount() : -1;
  }
};

// A format that can read but not write.
class TReadOnlyVectorFile : public TVectorFile {
  TOLVAY_PERSISTENT_CLASS(TReadOnlyVectorFile)

public:
  using TVectorFile::TVectorFile;
  void ReadModel(std::istream&) override {}
};

// Runs during static initialisation, before any test starts. The returned value merely gives the
// constant something to be initialised with.
const bool registered = [] {
  RegisterMeshFileFormat<TTestVectorFile>("tvf", "Test vectors");
  RegisterMeshFileFormat<TReadOnlyVectorFile>("tro", "Read only");
  return true;
}();

// A base mesh that counts its post-load hooks.
class TCountingMesh : public TGLBaseMesh {
public:
  int AfterLoaded = 0;
  int AutoCentered = 0;
  // Counts the call and then does the normal work, so the tests see the real behaviour along with
  // the number of calls.
  void AfterModelLoaded() override {
    ++AfterLoaded;
    TGLBaseMesh::AfterModelLoaded();
  }
  // Counts calls, not movements: a load reaches this even when no centering flag is set.
  void ApplyAutoCentering() override {
    ++AutoCentered;
    TGLBaseMesh::ApplyAutoCentering();
  }
};

// Puts the whole content into one line, so a single comparison covers counts, order and
// coordinates. std::to_string prints six decimals, hence 1.000000 in the expected texts.
std::string Describe(const TGLBaseMesh& mesh) {
  std::string text = std::to_string(mesh.MeshObjects().Count()) + " meshes, " +
                     std::to_string(mesh.MeshSkeleton().RootBoneList().Count()) + " bones, " +
                     std::to_string(mesh.MeshSkeleton().PoseFrames().Count()) + " frames";
  for (int i = 0; i < mesh.MeshObjects().Count(); ++i) {
    const TAffineVectorList& v = mesh.MeshObjects().Items(i)->VertexList();
    text += " |";
    for (int k = 0; k < v.Count(); ++k)
      text += " " + std::to_string(v[k].x) + "," + std::to_string(v[k].y) + "," + std::to_string(v[k].z);
  }
  return text;
}

class ModelLoading : public ::testing::Test {
protected:
  void SetUp() override {
    formatLog = {};
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    folder_ = fs::temp_directory_path() / ("tolvay-vectorfile-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // when the function returns. Binary mode keeps the line ends as given.
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  fs::path folder_;
};

// --- Registry -------------------------------------------------------------------------------------

TEST(MeshFileFormats, RecordsAreAppendedWithLowerCaseExtensions) {
  TVectorFileFormatsList& formats = MeshFileFormats();
  // The registry is one shared object, so what a test registers stays visible to the tests that
  // run after it in the same process.
  EXPECT_EQ(&formats, &MeshFileFormats());
  // Other registrations may already be present, so the test measures from the current count
  // instead of assuming a fixed one.
  const int before = formats.Count();
  formats.AddFormat("TvF3", "Mixed case", 7, VectorFileClassOf<TTestVectorFile>());
  // An assertion that stops the test, because the next line reads the record at this position.
  ASSERT_EQ(formats.Count(), before + 1);
  const TVectorFileFormat& record = formats.Items(before);
  EXPECT_EQ(record.FileExtension, "tvf3");
  EXPECT_EQ(record.FormatDescription, "Mixed case");
  EXPECT_EQ(record.DescriptionResourceId, 7);
  EXPECT_EQ(record.ReaderClass, VectorFileClassOf<TTestVectorFile>());
  for (const char* extension : {"tvf3", "TVF3", "Tvf3"}) {
    SCOPED_TRACE(extension);
    EXPECT_EQ(formats.FindByExtension(extension), VectorFileClassOf<TTestVectorFile>());
  }
  // The whole extension has to match; "tvf3" is not found as the beginning of "tvf33". A lookup by
  // extension reports a miss with null, while one by file name raises an error.
  EXPECT_EQ(formats.FindByExtension("tvf33"), nullptr);
  EXPECT_EQ(formats.FindByExtension(""), nullptr);
}

// Both records stay in the list and the lookup prefers the newest. "DUP" replaces "dup" for
// lookups because extensions are stored in lower case.
TEST(MeshFileFormats, ALaterRegistrationHidesAnEarlierOne) {
  RegisterMeshFileFormat<TTestVectorFile>("dup", "first");
  RegisterMeshFileFormat<TReadOnlyVectorFile>("DUP", "second");
  EXPECT_EQ(MeshFileFormats().FindByExtension("dup"), VectorFileClassOf<TReadOnlyVectorFile>());
  EXPECT_EQ(MeshFileFormats().FindByFileName("model.Dup"), VectorFileClassOf<TReadOnlyVectorFile>());
  const TVectorFileFormat& last = MeshFileFormats().Items(MeshFileFormats().Count() - 1);
  // Registering through the helper passes no resource id, and the record then holds 0.
  EXPECT_EQ(last.DescriptionResourceId, 0);
  EXPECT_EQ(last.FormatDescription, "second");
}

// The message repeats the extension as written, while the suggested unit name has it in capitals:
// "Obj" leads to GLFileOBJ.
TEST(MeshFileFormats, UnknownExtensionsNameTheSupportUnit) {
  struct Row {
    const char* fileName;
    const char* extension;  // as written in the name
    const char* unit;
  };
  // The extension is what follows the last dot after the last separator, where slash, backslash
  // and colon all separate. So "archive.tar.Gz" gives "Gz", but the dot in "folder.v2/model"
  // belongs to the folder and gives nothing.
  const Row rows[] = {
      {"model.obj", "obj", "GLFileOBJ"},    {"Model.Obj", "Obj", "GLFileOBJ"},      {"noextension", "", "GLFile"},
      {"folder.v2/model", "", "GLFile"},    {"C:\\folder.v2\\model", "", "GLFile"}, {"C:model", "", "GLFile"},
      {"archive.tar.Gz", "Gz", "GLFileGZ"}, {"ends with a dot.", "", "GLFile"},     {"", "", "GLFile"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fileName);
    try {
      MeshFileFormats().FindByFileName(row.fileName);
      FAIL() << "no error";
    } catch (const EInvalidVectorFile& e) {
      EXPECT_EQ(e.Message(), std::string("Unknown file extension (") + row.extension +
                                 "), maybe you forgot to add the support unit to your uses? (" + row.unit + "?)");
    }
  }
  // The extension's letter case does not matter for registered formats.
  for (const char* name : {"a.tvf", "a.TVF", "dir.x/a.Tvf", "C:\\x.y\\a.tVf"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(MeshFileFormats().FindByFileName(name), VectorFileClassOf<TTestVectorFile>());
  }
}

TEST(VectorFile, OwnerMustBeABaseMesh) {
  // A scene is a component but not a base mesh, so it passes the compiler and has to be refused at
  // run time, just like a null owner.
  TScene notAMesh;
  for (TComponent* owner : {static_cast<TComponent*>(&notAMesh), static_cast<TComponent*>(nullptr)}) {
    try {
      TTestVectorFile file(owner);
      FAIL() << "no error";
    } catch (const EAssertionFailed& e) {
      // The pattern leaves the line number open, so the check survives edits to the source it
      // refers to.
      EXPECT_TRUE(
          std::regex_match(e.Message(), std::regex(R"(Assertion failure \(Source\\Scene\\VectorFile, line \d+\))")))
          << e.Message();
    }
  }
  TGLActor actor;
  TTestVectorFile file(&actor);
  EXPECT_EQ(file.OwnerMesh(), &actor);
  EXPECT_EQ(file.Owner(), &actor);
}

TEST(VectorFile, FormatsThatCannotWriteSaySo) {
  TGLBaseMesh mesh;
  std::ostringstream out;
  try {
    // The format is registered and found by its extension; it is the write operation that is
    // refused. The message names both the format class and the kind of stream.
    mesh.SaveModelStream("model.tro", out);
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_TRUE(std::regex_match(
        e.Message(),
        std::regex(
            R"(Export for TReadOnlyVectorFile to TStringStream not available\. \(Source\\Scene\\VectorFile, line \d+\))")))
        << e.Message();
  }
  EXPECT_EQ(formatLog.Alive, 0);
}

// --- Load ----------------------------------------------------------------------------------------

TEST_F(ModelLoading, LoadReplacesTheContentAndRunsTheHooksOnce) {
  TCountingMesh mesh;
  mesh.SetNormalsOrientation(mnoInvert);
  std::istringstream first("bone\nbone\nframe\nmesh 1 2 3\nmesh 4 5 6\n");
  // The name serves to choose the format and is handed to the reader as it is; the content comes
  // from the stream, so no such file has to exist.
  mesh.LoadModelStream("models/first.tvf", first);
  EXPECT_EQ(Describe(mesh), "2 meshes, 2 bones, 1 frames | 1.000000,2.000000,3.000000 | 4.000000,5.000000,6.000000");
  EXPECT_EQ(formatLog.SourceName, "models/first.tvf");
  EXPECT_EQ(formatLog.NormalsOrientation, mnoInvert);
  EXPECT_EQ(formatLog.UpdateCount, -1);  // not in a scene: no bracket
  EXPECT_EQ(formatLog.Alive, 0);
  EXPECT_EQ(mesh.AfterLoaded, 1);
  EXPECT_EQ(mesh.AutoCentered, 1);

  std::istringstream second("bone\nframe\nframe\nmesh 7 8 9\n");
  mesh.LoadModelStream("second.TVF", second);
  // The counts are those of the second text alone. Had the load appended, there would be 3 meshes,
  // 3 bones and 3 frames.
  EXPECT_EQ(Describe(mesh), "1 meshes, 1 bones, 2 frames | 7.000000,8.000000,9.000000");
  EXPECT_EQ(mesh.AfterLoaded, 2);
}

TEST_F(ModelLoading, ReadsInsideTheScenesUpdateBracket) {
  TScene scene;
  // Created as a child of the scene's objects, so the mesh has a scene whose update count the
  // format can observe.
  auto& mesh = scene.Objects().AddNewChild<TCountingMesh>();
  int redraws = 0;
  scene.OnChange = [&] { ++redraws; };
  std::istringstream model("mesh 1 1 1\n");
  mesh.LoadModelStream("model.tvf", model);
  EXPECT_EQ(formatLog.UpdateCount, 1);
  EXPECT_EQ(scene.UpdateCount(), 0);
  // A lower bound, because the test does not fix how many notifications one load causes.
  EXPECT_GE(redraws, 1);
  // An enclosing bracket stays open around the read and after it.
  scene.BeginUpdate();
  std::istringstream more("mesh 2 2 2\n");
  mesh.AddModelStream("more.tvf", more);
  // The bracket opened by the test counts 1 and the one around the read makes it 2; afterwards the
  // test's own is still open.
  EXPECT_EQ(formatLog.UpdateCount, 2);
  EXPECT_EQ(scene.UpdateCount(), 1);
  scene.EndUpdate();
}

TEST_F(ModelLoading, EmptyNameDoesNothingAtAll) {
  TCountingMesh mesh;
  std::istringstream original("bone\nframe\nmesh 1 2 3\n");
  mesh.LoadModelStream("original.tvf", original);
  const std::string before = Describe(mesh);
  // Valid content, so if one of the calls did read it, the mesh would change and the comparison
  // below would fail.
  const std::string valid = "bone\nframe\nmesh 9 9 9\n";
  std::istringstream in1(valid), in2(valid);
  std::ostringstream out;
  mesh.LoadModelStream("", in1);
  mesh.AddModelStream("", in2);
  mesh.SaveModelStream("", out);
  mesh.LoadModelFile("");
  mesh.AddModelFile("");
  mesh.SaveModelFile("");
  EXPECT_EQ(Describe(mesh), before);
  // A position of 0 shows that the stream was not touched at all, not even read and ignored.
  EXPECT_EQ(in1.tellg(), 0);
  EXPECT_EQ(in2.tellg(), 0);
  EXPECT_EQ(out.str(), "");
  // The one read is that of the original load at the start.
  EXPECT_EQ(formatLog.Reads, 1);
  EXPECT_EQ(mesh.AfterLoaded, 1);
}

// A load empties the actor before it looks up the format, whereas add and save look it up first.
// The same error therefore leaves an actor empty in one case and intact in the others.
TEST_F(ModelLoading, UnknownExtensionEmptiesOnLoadButNotOnAddOrSave) {
  TGLActor actor;
  std::istringstream model("bone\nframe\nmesh 1 2 3\n");
  actor.LoadModelStream("model.tvf", model);
  // Animations belong to the actor and not to the base mesh's content, so they are checked
  // separately from the description.
  actor.Animations().AddAnimation().Name = "walk";
  const std::string loaded = Describe(actor);
  const std::string message =
      "Unknown file extension (xyz), maybe you forgot to add the support unit to your uses? (GLFileXYZ?)";

  std::istringstream in("mesh 5 5 5\n");
  std::ostringstream out;
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call == 0 ? "add" : "save");
    try {
      if (call == 0)
        actor.AddModelStream("more.xyz", in);
      else
        actor.SaveModelStream("copy.xyz", out);
      FAIL() << "no error";
    } catch (const EInvalidVectorFile& e) {
      EXPECT_EQ(e.Message(), message);
    }
    EXPECT_EQ(Describe(actor), loaded);
    EXPECT_EQ(actor.Animations().Count(), 1);
  }
  // Neither call consumed the input, so the load below gets the same stream still at its
  // beginning.
  EXPECT_EQ(in.tellg(), 0);
  EXPECT_EQ(out.str(), "");

  try {
    actor.LoadModelStream("other.xyz", in);
    FAIL() << "no error";
  } catch (const EInvalidVectorFile& e) {
    EXPECT_EQ(e.Message(), message);
  }
  EXPECT_EQ(Describe(actor), "0 meshes, 0 bones, 0 frames");
  EXPECT_EQ(actor.Animations().Count(), 0);
}

TEST_F(ModelLoading, AFailingLoadKeepsWhatWasReadAndSkipsTheHooks) {
  TScene scene;
  auto& mesh = scene.Objects().AddNewChild<TCountingMesh>();
  // A probe for the hook: centering on X would move the vertex (1, 2, 3) to (0, 2, 3), which the
  // description further down would show.
  mesh.AutoCentering = {macCenterX};
  // The failure comes on the third line, so the last mesh is never created and the result has one
  // mesh and one bone.
  std::istringstream model("bone\nmesh 1 2 3\nfail Broken model\nmesh 4 5 6\n");
  try {
    mesh.LoadModelStream("broken.tvf", model);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Broken model");  // passed on unchanged
  }
  EXPECT_EQ(Describe(mesh), "1 meshes, 1 bones, 0 frames | 1.000000,2.000000,3.000000");  // not centred
  EXPECT_EQ(formatLog.Alive, 0);
  // The bracket around the read is closed even though the read ended by an exception.
  EXPECT_EQ(scene.UpdateCount(), 0);
  EXPECT_EQ(mesh.AfterLoaded, 0);
  EXPECT_EQ(mesh.AutoCentered, 0);
}

TEST_F(ModelLoading, AFailingAddLeavesTheUpdateCountAsItWas) {
  TScene scene;
  auto& mesh = scene.Objects().AddNewChild<TCountingMesh>();
  std::istringstream model("mesh 1 2 3\n");
  mesh.LoadModelStream("model.tvf", model);
  // Tries the failure with no bracket open, with one and with two nested ones; the count
  // afterwards has to equal what the test opened.
  for (int open : {0, 1, 2}) {
    SCOPED_TRACE(std::to_string(open) + " brackets open");
    for (int i = 0; i < open; ++i) scene.BeginUpdate();
    // The mesh comes before the failing line, so each round leaves one more object behind: 1 from
    // the load plus 3 rounds gives the 4 checked at the end.
    std::istringstream broken("mesh 4 5 6\nfail Broken animation\n");
    EXPECT_THROW(mesh.AddModelStream("anim.tvf", broken), Exception);
    EXPECT_EQ(scene.UpdateCount(), open);
    EXPECT_EQ(formatLog.Alive, 0);
    for (int i = 0; i < open; ++i) scene.EndUpdate();
  }
  EXPECT_EQ(mesh.AfterLoaded, 1);            // the load's only
  EXPECT_EQ(mesh.MeshObjects().Count(), 4);  // nothing rolled back
}

TEST_F(ModelLoading, AddAppendsRunsAfterModelLoadedAndDoesNotCenter) {
  TCountingMesh mesh;
  mesh.AutoCentering = {macCenterX, macCenterY, macCenterZ};
  // The extents run from 2 to 4 on each axis, so the centre is 3 and the vertices end up at -1 and
  // 1.
  std::istringstream model("bone\nframe\nmesh 2 2 2 4 4 4\n");
  mesh.LoadModelStream("model.tvf", model);
  EXPECT_EQ(Describe(mesh), "1 meshes, 1 bones, 1 frames | -1.000000,-1.000000,-1.000000 1.000000,1.000000,1.000000");
  std::istringstream more("frame\nmesh 10 10 10\n");
  mesh.AddModelStream("more.tvf", more);
  EXPECT_EQ(Describe(mesh), "2 meshes, 1 bones, 2 frames | -1.000000,-1.000000,-1.000000 1.000000,1.000000,1.000000 | "
                            "10.000000,10.000000,10.000000");
  EXPECT_EQ(mesh.AfterLoaded, 2);
  // Still the one call made by the load: the added vertex stays at 10 and the earlier mesh is not
  // moved a second time.
  EXPECT_EQ(mesh.AutoCentered, 1);
  EXPECT_EQ(formatLog.SourceName, "more.tvf");
}

TEST_F(ModelLoading, SaveWritesTheContentWithoutBracketOrHooks) {
  TScene scene;
  auto& mesh = scene.Objects().AddNewChild<TCountingMesh>();
  std::istringstream model("mesh 1 2 3\nmesh 4 5 6\n");
  mesh.LoadModelStream("model.tvf", model);
  const std::string loaded = Describe(mesh);
  // Opening at the end puts the write position behind the prefix; without that flag the output
  // would overwrite it.
  std::ostringstream out("prefix:", std::ios::ate);  // written from the stream's position on
  mesh.SaveModelStream("dir/copy.TVF", out);
  EXPECT_EQ(out.str(), "prefix:mesh 1 2 3\nmesh 4 5 6\n");
  EXPECT_EQ(formatLog.SourceName, "dir/copy.TVF");
  // The mesh is in a scene, so 0 means that no bracket was open while writing; during a load the
  // same mesh would show 1.
  EXPECT_EQ(formatLog.UpdateCount, 0);
  EXPECT_EQ(formatLog.Alive, 0);
  EXPECT_EQ(mesh.AfterLoaded, 1);
  EXPECT_EQ(Describe(mesh), loaded);
}

// --- Files ---------------------------------------------------------------------------------------

TEST_F(ModelLoading, FilesAreSavedLoadedAndAdded) {
  TCountingMesh source;
  std::istringstream model("mesh 1 2 3\n");
  source.LoadModelStream("model.tvf", model);
  source.SaveModelFile(Path("saved.tvf"));
  // Holds a frame as well as a mesh, so the result shows that an add brings in skeleton data next
  // to the vertices.
  Write("extra.tvf", "frame\nmesh 7 7 7\n");

  TCountingMesh mesh;
  mesh.LoadModelFile(Path("saved.tvf"));
  EXPECT_EQ(formatLog.SourceName, Path("saved.tvf"));  // the name as given, folder included
  mesh.AddModelFile(Path("extra.tvf"));
  EXPECT_EQ(Describe(mesh), "2 meshes, 0 bones, 1 frames | 1.000000,2.000000,3.000000 | 7.000000,7.000000,7.000000");
  EXPECT_EQ(mesh.AfterLoaded, 2);
}

TEST_F(ModelLoading, MissingFilesChangeNothing) {
  TCountingMesh mesh;
  std::istringstream model("bone\nframe\nmesh 1 2 3\n");
  mesh.LoadModelStream("model.tvf", model);
  const std::string loaded = Describe(mesh);
  const std::string missing = Path("missing.tvf");
  // Both operations must fail with the same message. For the load this matters more, because it
  // would otherwise empty the mesh.
  for (bool add : {false, true}) {
    SCOPED_TRACE(add ? "add" : "load");
    try {
      if (add)
        mesh.AddModelFile(missing);
      else
        mesh.LoadModelFile(missing);
      FAIL() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "File not found: \"" + missing + "\"");
    }
    EXPECT_EQ(Describe(mesh), loaded);  // checked before the load empties anything
  }
  EXPECT_EQ(mesh.AfterLoaded, 1);
}

// The format is looked up before the file is opened for writing. The other way round, the existing
// file would already have been cut to nothing when the error came.
TEST_F(ModelLoading, SavingUnderAnUnknownExtensionLeavesAnExistingFileAlone) {
  Write("precious.xyz", "keep me");
  TGLBaseMesh mesh;
  EXPECT_THROW(mesh.SaveModelFile(Path("precious.xyz")), EInvalidVectorFile);
  std::ifstream in(Path("precious.xyz"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "keep me");
  EXPECT_THROW(mesh.SaveModelFile(Path("fresh.xyz")), EInvalidVectorFile);
  // The failed save does not leave an empty new file behind either.
  EXPECT_FALSE(fs::exists(Path("fresh.xyz")));
}

// --- Actor --------------------------------------------------------------------------------------

TEST_F(ModelLoading, ActorStandsAtFrameZeroAfterEachLoadAndAdd) {
  TGLActor actor;
  // With this reference the frame window follows the skeleton's pose frames: two frames give the
  // window 0 to 1.
  actor.Reference = aarSkeleton;
  int frameChanges = 0;
  actor.OnFrameChanged = [&](TComponent* sender) {
    EXPECT_EQ(sender, &actor);
    ++frameChanges;
  };
  actor.Animations().AddAnimation().Name = "stale";
  std::istringstream model("bone\nframe\nframe\nmesh 1 1 1\n");
  actor.LoadModelStream("model.tvf", model);
  EXPECT_EQ(actor.Animations().Count(), 0);  // emptied by the load
  EXPECT_EQ(frameChanges, 1);
  EXPECT_EQ(actor.StartFrame(), 0);
  EXPECT_EQ(actor.EndFrame(), 1);
  EXPECT_EQ(actor.CurrentFrame(), 0);

  // Moves the actor away from frame 0, so that its return there after the add can be seen. The
  // counter is cleared afterwards to leave out any change this call reports.
  actor.SetCurrentFrame(1);
  frameChanges = 0;
  actor.Animations().AddAnimation().Name = "kept";
  std::istringstream more("frame\n");
  actor.AddModelStream("more.tvf", more);
  EXPECT_EQ(frameChanges, 1);
  EXPECT_EQ(actor.CurrentFrame(), 0);
  // The added frame makes three in all, so the last one is 2.
  EXPECT_EQ(actor.EndFrame(), 2);
  EXPECT_EQ(actor.Animations().Count(), 1);  // an add keeps them

  // With morph-target frames (none here) the window ends at -1.
  actor.Reference = aarMorph;
  std::istringstream again("frame\n");
  actor.LoadModelStream("again.tvf", again);
  // The end is the number of frames minus 1, and with no morph-target frames that is 0 - 1. The
  // current frame is still 0, not -1.
  EXPECT_EQ(actor.EndFrame(), -1);
  EXPECT_EQ(actor.CurrentFrame(), 0);
}

// The animations go before reading starts and the frame change comes after it succeeds, so a
// failure in between shows the first effect without the second.
TEST_F(ModelLoading, ActorsFailingLoadHasLostItsAnimationsAndRaisesNoFrameChange) {
  TGLActor actor;
  actor.Animations().AddAnimation();
  int frameChanges = 0;
  actor.OnFrameChanged = [&](TComponent*) { ++frameChanges; };
  std::istringstream broken("frame\nfail Truncated\n");
  EXPECT_THROW(actor.LoadModelStream("broken.tvf", broken), Exception);
  EXPECT_EQ(actor.Animations().Count(), 0);
  // The frame read ahead of the failing line is kept.
  EXPECT_EQ(actor.MeshSkeleton().PoseFrames().Count(), 1);
  EXPECT_EQ(frameChanges, 0);
}

// --- Auto-centering -----------------------------------------------------------------------------

TEST_F(ModelLoading, AutoCenteringMovesTheLoadedModel) {
  // Vertices (2, -1, 10), (6, 3, 20), (4, 1, 12): extents' centre (4, 1, 15), barycenter (4, 1, 14).
  struct Row {
    const char* name;
    TMeshAutoCenterings flags;
    TAffine3f offset;
  };
  // The offset is the negated centre on the chosen axes. For Z the extents give (10 + 20) / 2 = 15
  // and the barycenter (10 + 20 + 12) / 3 = 14, so the two methods can be told apart. The
  // barycenter flag moves along all three axes, whichever others are set.
  const Row rows[] = {
      {"empty", {}, {0, 0, 0}},
      {"Y only", {macCenterY}, {0, -1, 0}},
      {"X and Z", {macCenterX, macCenterZ}, {-4, 0, -15}},
      {"all three", {macCenterX, macCenterY, macCenterZ}, {-4, -1, -15}},
      {"barycenter", {macUseBarycenter}, {-4, -1, -14}},
      {"barycenter wins over the others", {macCenterY, macUseBarycenter}, {-4, -1, -14}},
  };
  const TAffine3f vertices[] = {{2, -1, 10}, {6, 3, 20}, {4, 1, 12}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TGLBaseMesh mesh;
    mesh.AutoCentering = row.flags;
    // The centre has to be taken over both objects together: the first one alone would have its
    // barycenter at z = 15, not 14.
    std::istringstream model("mesh 2 -1 10 6 3 20\nmesh 4 1 12\n");  // split over two mesh objects
    mesh.LoadModelStream("model.tvf", model);
    // Counts on across the two objects, so that each loaded vertex meets its original in the flat
    // list.
    int k = 0;
    for (int m = 0; m < 2; ++m)
      for (int i = 0; i < mesh.MeshObjects().Items(m)->VertexList().Count(); ++i, ++k)
        EXPECT_TRUE(BitsEqual(mesh.MeshObjects().Items(m)->VertexList()[i], VectorAdd(vertices[k], row.offset))) << k;
    // Guards against loops that compared too few vertices and passed for that reason.
    EXPECT_EQ(k, 3);
  }
}

// Adding +0 to -0 gives +0 in floating point, so even a move by zero would change the bits. An
// axis that is not centred must therefore be left out of the move, not shifted by 0.
TEST_F(ModelLoading, AxesThatDoNotMoveKeepTheirBitsNegativeZerosIncluded) {
  struct Row {
    const char* name;
    TMeshAutoCenterings flags;
    TAffine3f expected;
  };
  // The vertex (-0, -0, -0) with (2, 4, 6): only centred axes change.
  const Row rows[] = {
      {"empty", {}, {-0.0f, -0.0f, -0.0f}},
      {"Y only", {macCenterY}, {-0.0f, -2, -0.0f}},
      {"barycenter", {macUseBarycenter}, {-1, -2, -3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TGLBaseMesh mesh;
    mesh.AutoCentering = row.flags;
    std::istringstream model("mesh -0 -0 -0 2 4 6\n");
    mesh.LoadModelStream("model.tvf", model);
    // Compares bits because == treats -0 and +0 as equal and would miss the difference.
    EXPECT_TRUE(BitsEqual(mesh.MeshObjects().Items(0)->VertexList()[0], row.expected));
  }
}

TEST_F(ModelLoading, AutoCenteringWithoutVerticesMovesNothing) {
  TGLBaseMesh mesh;
  mesh.AutoCentering = {macUseBarycenter};
  // Gives one mesh object without vertices, so the barycenter has nothing to average and must come
  // out as exact zeros instead of the result of a division by 0.
  std::istringstream model("mesh\n");
  mesh.LoadModelStream("model.tvf", model);
  EXPECT_TRUE(BitsEqual(mesh.ComputeBarycenter(), TAffine3f{0, 0, 0}));
}

}  // namespace
