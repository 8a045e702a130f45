/*
 * Checks motor maps, which tie a motor number to a bone angle, a position coordinate or a face
 * number, all the way from rows of keys and values to the movement they cause and back out as
 * JSON. Maps come from the built-in table, from rows, or from the table cut down to a smaller
 * skeleton. Commands run against a Figure, which keeps what they changed and flattens it with
 * State(), so two ways of doing the same command can be compared bit for bit. A Figure carries its
 * state from one command to the next, so a difference stays visible in later steps. The shared
 * FigureSkeleton() serves for building maps, while commands move the mesh inside a Figure.
 */
#include "Motors/MotorMap.h"
#include "Motors/MotorDispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Scene/BaseMesh.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "support/FigureSkeleton.h"
#include "support/Tolerance.h"

namespace {

// The ends of the 32-bit range. Taking the centre 127 from cMin gives a number that 32 bits cannot
// hold, so these values show whether two mappings still agree there.
constexpr std::int32_t cMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t cMax = std::numeric_limits<std::int32_t>::max();

// Text(), Number() and Other() make the cells of a row by hand, without a JSON reader. The member
// that does not fit the kind stays empty or 0.
TMapValue Text(std::string text) { return {TMapValue::mvText, std::move(text), 0}; }
TMapValue Number(double number) { return {TMapValue::mvNumber, {}, number}; }
// A default cell counts as neither text nor number. The "units not a number" case relies on that
// for its message.
TMapValue Other() { return {}; }

// The figure's skeleton in a base mesh, its position and face numbers, with every composition
// recorded: what a motor command can change.
struct Figure : TMotorTarget {
  // Each Figure builds a skeleton in its own mesh, so two of them can take the same commands side
  // by side without touching each other's pose.
  Figure() { BuildFigureSkeleton(mesh.MeshSkeleton()); }

  TSkeleton& MotorSkeleton() override { return mesh.MeshSkeleton(); }
  void SetActorPositionCoordinate(int axis, float coordinate) override { position[axis] = coordinate; }
  // Hands out a reference into face, so the caller reads and writes the number in place and
  // State() sees the change without a further call.
  std::int32_t& FaceNumber(TFaceField field) override { return face[field]; }
  // Draws nothing, only appends the four numbers. Comparing two Figures thus also compares how
  // often, in what order and with which numbers they were asked to compose.
  void ComposeFace(std::int32_t eye, std::int32_t mouth, std::int32_t shiftX, std::int32_t shiftY) override {
    composed.push_back({eye, mouth, shiftX, shiftY});
  }

  // Everything a command can change, as bits.
  std::vector<std::uint32_t> State() {
    // Bits rather than floats: 0.0 and -0.0 count as different, and a NaN equals another with the
    // same bits, neither of which float comparison gives.
    std::vector<std::uint32_t> bits;
    const TAffineVectorList& rotations = mesh.MeshSkeleton().CurrentPose().BoneRotations;
    // Takes in the bones a command should leave alone too, so a turn of the wrong bone or axis
    // shows up as a difference.
    for (int i = 0; i < rotations.Count(); ++i)
      for (float f : {rotations[i].x, rotations[i].y, rotations[i].z}) bits.push_back(std::bit_cast<std::uint32_t>(f));
    for (float f : {position.x, position.y, position.z}) bits.push_back(std::bit_cast<std::uint32_t>(f));
    for (std::int32_t n : face) bits.push_back(static_cast<std::uint32_t>(n));
    // The list of compositions is never cleared, so one extra or missing call makes the result
    // longer or shorter and every later comparison fails as well.
    for (const auto& c : composed)
      for (std::int32_t n : c) bits.push_back(static_cast<std::uint32_t>(n));
    return bits;
  }

  TGLBaseMesh mesh;
  TAffine3f position;
  // Starts with numbers that are not all zero, and State() includes them even before the first
  // command.
  std::array<std::int32_t, 4> face{5, 1, 0, 0};  // indexed by TFaceField
  std::vector<std::array<std::int32_t, 4>> composed;
};

// Built on the first call and shared by the tests after that. The comma expression exists to run
// the build inside the initialiser of a static, which C++ runs once; its value true is not used.
// Do not send commands to this skeleton, or the pose would carry over from test to test.
TSkeleton& FigureSkeleton() {
  static TGLBaseMesh mesh;
  static const bool built = (BuildFigureSkeleton(mesh.MeshSkeleton()), true);
  (void)built;
  return mesh.MeshSkeleton();
}

}  // namespace

TEST(BuiltInMotorMap, IsTheMotorTableWithItsDescriptionsAndBoneNames) {
  const TMotorMap map = BuiltInMotorMap(FigureSkeleton());
  for (int motor = 0; motor < cMapMotorCount; ++motor) {
    SCOPED_TRACE(::testing::Message() << "motor " << motor);
    const TMappedMotor& mapped = map[motor];
    // The map has room for more motors than the table has rows. Past the end of the table the
    // expected row is a default one, which also keeps the index within the table.
    const TMotorEntry table = motor < cMotorCount ? MotorTable[static_cast<std::size_t>(motor)] : TMotorEntry{};
    EXPECT_EQ(mapped.Row.Action, table.Action);
    EXPECT_EQ(mapped.Row.Entry, table.Entry);
    EXPECT_EQ(mapped.Row.Component, table.Component);
    EXPECT_EQ(mapped.Row.Factor, table.Factor);
    // The 2 is expected of every motor, also of those that turn a bone or drive nothing, since a
    // map row carries the default whether it uses it or not.
    EXPECT_EQ(mapped.UnitsPerStep, 2);
    EXPECT_EQ(mapped.Description, MotorDescription(static_cast<std::uint32_t>(motor)));
    // Entry is an index into the bone table for joint rows only, so for the others the name must
    // be empty and the table is not read.
    EXPECT_EQ(mapped.BoneName,
              table.Action == maJoint ? FigureBoneTable()[static_cast<std::size_t>(table.Entry)].name : "");
  }
  // Find() returns the address of the map's own row, not of a copy. 254 is the last motor; 255 is
  // the first number past it, and 0xFFFFFFFF is what -1 becomes as an unsigned 32-bit number. Both
  // must give null instead of reading outside the map.
  EXPECT_EQ(map.Find(254), &map[254]);
  EXPECT_EQ(map.Find(255), nullptr);
  EXPECT_EQ(map.Find(0xFFFFFFFFu), nullptr);
}

TEST(BuiltInMotorMap, DoesBitForBitWhatTheTableDoes) {
  // Every motor the table knows and some beyond, with the centre, the ends and extremes.
  const TMotorMap map = BuiltInMotorMap(FigureSkeleton());
  // Both figures live through all 330 steps (11 values for 30 motors). The centre 127 comes after
  // 0 and 255, so it has to bring back a pose that was really moved.
  Figure byTable, byMap;
  std::uint32_t step = 0;
  for (std::int32_t value : {0, 255, 127, 1, 254, 200, 31, cMin, cMax, -1, 256})
    for (std::uint32_t motor : {0u,  1u,  2u,  3u,  4u,  5u,  6u,  7u,  8u,  9u,  10u, 11u, 12u,  13u,  14u,
                                15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 254u, 255u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(::testing::Message() << "step " << step++ << ": motor " << motor << " value " << value);
      HandleMotorCommand(motor, value, byTable);
      HandleMotorCommand(map, motor, value, byMap);
      // ASSERT stops at the first difference. As the figures keep their state, every later step
      // would fail too and hide the one that caused it; the step number in the trace names it.
      ASSERT_EQ(byMap.State(), byTable.State());
    }
}

TEST(MotorValueToPosition, TwoUnitsPerStepIsTheTablesMappingAndOthersScale) {
  // The last two lie around 2 to the power 24, where a float no longer holds every whole number:
  // 16777343 has no exact float, but 16777343 - 127 = 16777216 has. Converting before or after the
  // subtraction could thus give different bits.
  for (std::int32_t value : {0, 1, 126, 127, 128, 255, cMin, cMax, -16777217, 16777343}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(BitsEqual(MotorValueToPosition(value, 2), MotorValueToPosition(value)));
  }
  // (255 - 127) * 0.5 = 64, and (0 - 127) * -1 = 127, so negative units turn the direction round.
  // The centre gives 0 whatever the units.
  EXPECT_EQ(MotorValueToPosition(255, 0.5), 64.0f);
  EXPECT_EQ(MotorValueToPosition(0, -1), 127.0f);
  EXPECT_EQ(MotorValueToPosition(127, 1000), 0.0f);
}

TEST(ResolveMotorMap, ReadsJointsPositionsFacesAndNothing) {
  // The rows are not in motor order, and the second puts its bone before its motor number, so
  // neither order may matter. They also leave out keys on purpose to bring in the defaults: factor
  // 1 for a bone, 2 units per step, and a description made from what the motor drives. The axis
  // "X" shows that a capital letter is taken as well.
  const std::vector<TMapRow> rows = {
      {{"motor", Number(7)}, {"bone", Text("neck_down")}, {"axis", Text("z")}, {"factor", Number(-2)}},
      {{"bone", Text("root")}, {"motor", Number(0)}, {"axis", Text("X")}},
      {{"motor", Number(254)}, {"position", Text("y")}, {"unitsPerStep", Number(0.25)}},
      {{"motor", Number(30)}, {"position", Text("z")}},
      {{"motor", Number(31)}, {"face", Text("mouth")}},
      {{"motor", Number(32)}, {"face", Text("pupilY")}, {"description", Text("looks up")}},
      {{"motor", Number(3)}},
      {{"motor", Number(4)}, {"description", Text("spare")}},
  };
  const TMotorMap map = ResolveMotorMap("robot.json", rows, FigureSkeleton());
  // Motors that drive no bone have entry 0 and factor 0, and positions use the component for their
  // axis. A row with only a description keeps it although the motor drives nothing, and a motor
  // without a row ends up the same as one with a bare row, "unused".
  const struct {
    int motor;
    TMotorAction action;
    int entry, component, factor;
    double units;
    const char* bone;
    const char* description;
  } expected[] = {
      {7, maJoint, 24, 2, -2, 2, "neck_down", "bone neck_down, about z"},
      {0, maJoint, 1, 0, 1, 2, "root", "bone root, about x"},
      {254, maPosition, 0, 1, 0, 0.25, "", "position Y"},
      {30, maPosition, 0, 2, 0, 2, "", "position Z"},
      {31, maMouthNumber, 0, 0, 0, 2, "", "mouth"},
      {32, maPupilShiftY, 0, 0, 0, 2, "", "looks up"},
      {3, maNone, 0, 0, 0, 2, "", "unused"},
      {4, maNone, 0, 0, 0, 2, "", "spare"},
      {1, maNone, 0, 0, 0, 2, "", "unused"},  // not listed
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(::testing::Message() << "motor " << e.motor);
    const TMappedMotor& mapped = map[e.motor];
    EXPECT_EQ(mapped.Row.Action, e.action);
    EXPECT_EQ(mapped.Row.Entry, e.entry);
    EXPECT_EQ(mapped.Row.Component, e.component);
    EXPECT_EQ(mapped.Row.Factor, e.factor);
    EXPECT_EQ(mapped.UnitsPerStep, e.units);
    EXPECT_EQ(mapped.BoneName, e.bone);
    EXPECT_EQ(mapped.Description, e.description);
  }

  // The resolved rows have to work as well as look right, so one motor of each kind is run through
  // them.
  Figure figure;
  HandleMotorCommand(map, 7, 255, figure);
  // neck_down is entry 24 in the figure, and axis z with factor -2 comes from the row for motor 7.
  EXPECT_TRUE(BitsEqual(figure.mesh.MeshSkeleton().CurrentPose().BoneRotations[24].z, JointAngle(-2, 255)));
  HandleMotorCommand(map, 254, 255, figure);
  // (255 - 127) * 0.25 = 32, with the units taken from the row and not the default 2.
  EXPECT_EQ(figure.position.y, 32.0f);
  HandleMotorCommand(map, 31, 255, figure);
  EXPECT_EQ(figure.face[ffMouthNumber], 5);
}

// Each case has one mistake and the full text expected for it. Messages name the motor once its
// number is known to be usable; before that they name the entry, counted from 1, so a bad number
// in the second row reads "entry 2". Limits are compared after the defaults are filled in: a min
// of 2600 alone clashes with the default max of 2500. Mirrors involve two or three rows, so those
// cases need the whole list and not just the row at fault.
TEST(ResolveMotorMap, NamesTheFileTheMotorAndWhatIsWrong) {
  const struct {
    const char* name;
    std::vector<TMapRow> rows;
    const char* message;
  } cases[] = {
      {"unknown bone",
       {{{"motor", Number(5)}, {"bone", Text("tail")}, {"axis", Text("x")}}},
       "m.json: motor 5: unknown bone name \"tail\""},
      {"bone names are case-sensitive",
       {{{"motor", Number(5)}, {"bone", Text("Root")}, {"axis", Text("x")}}},
       "m.json: motor 5: unknown bone name \"Root\""},
      {"bone not text",
       {{{"motor", Number(5)}, {"bone", Number(1)}, {"axis", Text("x")}}},
       "m.json: motor 5: bad bone name 1 (text)"},
      {"bad axis",
       {{{"motor", Number(5)}, {"bone", Text("root")}, {"axis", Text("w")}}},
       "m.json: motor 5: bad axis \"w\" (x, y or z)"},
      {"axis of two letters",
       {{{"motor", Number(5)}, {"bone", Text("root")}, {"axis", Text("xy")}}},
       "m.json: motor 5: bad axis \"xy\" (x, y or z)"},
      {"axis as number",
       {{{"motor", Number(5)}, {"bone", Text("root")}, {"axis", Number(0)}}},
       "m.json: motor 5: bad axis 0 (x, y or z)"},
      {"no axis",
       {{{"motor", Number(5)}, {"bone", Text("root")}}},
       "m.json: motor 5: a bone needs an axis (x, y or z)"},
      {"bad factor",
       {{{"motor", Number(5)}, {"bone", Text("root")}, {"axis", Text("x")}, {"factor", Number(3)}}},
       "m.json: motor 5: bad factor 3 (-2, -1, 1 or 2)"},
      {"zero factor",
       {{{"motor", Number(5)}, {"bone", Text("root")}, {"axis", Text("x")}, {"factor", Number(0)}}},
       "m.json: motor 5: bad factor 0 (-2, -1, 1 or 2)"},
      {"factor as text",
       {{{"motor", Number(5)}, {"bone", Text("root")}, {"axis", Text("x")}, {"factor", Text("1")}}},
       "m.json: motor 5: bad factor \"1\" (-2, -1, 1 or 2)"},
      {"bad position axis",
       {{{"motor", Number(16)}, {"position", Text("up")}}},
       "m.json: motor 16: bad axis \"up\" (x, y or z)"},
      {"units not a number",
       {{{"motor", Number(16)}, {"position", Text("x")}, {"unitsPerStep", Other()}}},
       "m.json: motor 16: bad units per step a value that is neither text nor a number (a number from -1000000 to "
       "1000000)"},
      {"units too large",
       {{{"motor", Number(16)}, {"position", Text("x")}, {"unitsPerStep", Number(1e7)}}},
       "m.json: motor 16: bad units per step 1e+07 (a number from -1000000 to 1000000)"},
      {"unknown face",
       {{{"motor", Number(24)}, {"face", Text("nose")}}},
       "m.json: motor 24: unknown face number \"nose\" (eye, mouth, pupilX or pupilY)"},
      {"two things",
       {{{"motor", Number(24)}, {"face", Text("eye")}, {"position", Text("x")}}},
       "m.json: motor 24: drives more than one of bone, position and face"},
      {"axis without bone",
       {{{"motor", Number(24)}, {"axis", Text("x")}}},
       "m.json: motor 24: \"axis\" goes with a bone only"},
      {"factor with position",
       {{{"motor", Number(24)}, {"position", Text("x")}, {"factor", Number(2)}}},
       "m.json: motor 24: \"factor\" goes with a bone only"},
      {"units with bone",
       {{{"motor", Number(24)}, {"bone", Text("root")}, {"axis", Text("x")}, {"unitsPerStep", Number(2)}}},
       "m.json: motor 24: \"unitsPerStep\" goes with a position only"},
      {"unknown key", {{{"motor", Number(24)}, {"Bone", Text("root")}}}, "m.json: motor 24: unknown key \"Bone\""},
      // Names from the file reach the message escaped and cut, never raw or whole.
      {"bone name with escape sequences",
       {{{"motor", Number(5)}, {"bone", Text("\x1b[2J\"x\\")}, {"axis", Text("x")}}},
       "m.json: motor 5: unknown bone name \"\\x1b[2J\\x22x\\x5c\""},
      {"a huge bone name",
       {{{"motor", Number(5)}, {"bone", Text(std::string(1000000, 'b'))}, {"axis", Text("x")}}},
       "m.json: motor 5: unknown bone name \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb...\""},
      {"a huge key",
       {{{"motor", Number(5)}, {std::string(100000, 'k') + "\n", Text("x")}}},
       "m.json: motor 5: unknown key \"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk...\""},
      {"description not text",
       {{{"motor", Number(24)}, {"description", Number(1)}}},
       "m.json: motor 24: the description must be text"},
      {"motor above 254", {{{"motor", Number(255)}}}, "m.json: motor 255: out of range 0..254"},
      {"negative motor", {{{"motor", Number(-1)}}}, "m.json: motor -1: out of range 0..254"},
      {"huge motor", {{{"motor", Number(1e300)}}}, "m.json: motor 1e+300: out of range 0..254"},
      {"fractional motor",
       {{{"motor", Number(2)}}, {{"motor", Number(2.5)}}},
       "m.json: entry 2: motor 2.5 is not a whole number"},
      {"motor as text", {{{"motor", Text("2")}}}, "m.json: entry 1: bad motor number \"2\""},
      {"no motor",
       {{{"motor", Number(1)}}, {{"motor", Number(2)}}, {{"bone", Text("root")}}},
       "m.json: entry 3: no motor number"},
      {"motor twice",
       {{{"motor", Number(9)}}, {{"motor", Number(9)}, {"face", Text("eye")}}},
       "m.json: motor 9: listed twice"},
      {"neutral as text",
       {{{"motor", Number(1)}, {"neutral", Text("1500")}}},
       "m.json: motor 1: bad neutral \"1500\" (\u00b5s, 0 to 10000)"},
      {"negative min",
       {{{"motor", Number(1)}, {"min", Number(-1)}}},
       "m.json: motor 1: bad min -1 (\u00b5s, 0 to 10000)"},
      {"max too large",
       {{{"motor", Number(1)}, {"max", Number(10000.5)}}},
       "m.json: motor 1: bad max 10000.5 (\u00b5s, 0 to 10000)"},
      {"range below 1",
       {{{"motor", Number(1)}, {"range", Number(0.5)}}},
       "m.json: motor 1: bad range 0.5 (\u00b5s, 1 to 10000)"},
      {"min above max",
       {{{"motor", Number(1)}, {"min", Number(2000)}, {"max", Number(1000)}}},
       "m.json: motor 1: min 2000 is above max 1000"},
      {"min above the default max",
       {{{"motor", Number(1)}, {"min", Number(2600)}}},
       "m.json: motor 1: min 2600 is above max 2500"},
      {"mirror of no such motor",
       {{{"motor", Number(1)}, {"face", Text("eye")}, {"mirror", Number(255)}}},
       "m.json: motor 1: bad mirror 255 (a motor 0 to 254)"},
      {"mirror as text",
       {{{"motor", Number(1)}, {"face", Text("eye")}, {"mirror", Text("2")}}},
       "m.json: motor 1: bad mirror \"2\" (a motor 0 to 254)"},
      {"mirror not whole",
       {{{"motor", Number(1)}, {"face", Text("eye")}, {"mirror", Number(2.5)}}},
       "m.json: motor 1: bad mirror 2.5 (a motor 0 to 254)"},
      {"mirror of a motor not listed",
       {{{"motor", Number(1)}, {"face", Text("eye")}, {"mirror", Number(2)}}},
       "m.json: motor 1: mirrors motor 2, which drives nothing"},
      {"mirror of a motor that drives nothing",
       {{{"motor", Number(1)}, {"face", Text("eye")}, {"mirror", Number(2)}}, {{"motor", Number(2)}}},
       "m.json: motor 1: mirrors motor 2, which drives nothing"},
      {"mirror on a motor that drives nothing",
       {{{"motor", Number(2)}, {"mirror", Number(1)}}, {{"motor", Number(1)}, {"face", Text("eye")}}},
       "m.json: motor 2: has a mirror but drives nothing"},
      {"mirror of itself unchanged",
       {{{"motor", Number(4)}, {"face", Text("eye")}, {"mirror", Number(4)}}},
       "m.json: motor 4: mirrors itself unchanged (a turn about the centre line mirrors itself with \"mirrorSign\": "
       "-1)"},
      {"bad mirror sign",
       {{{"motor", Number(1)}, {"face", Text("eye")}, {"mirror", Number(1)}, {"mirrorSign", Number(0)}}},
       "m.json: motor 1: bad mirrorSign 0 (1 or -1)"},
      {"mirror sign without a mirror",
       {{{"motor", Number(1)}, {"face", Text("eye")}, {"mirrorSign", Number(-1)}}},
       "m.json: motor 1: \"mirrorSign\" goes with a mirror only"},
      {"pair that disagrees on the motor",
       {{{"motor", Number(1)}, {"face", Text("eye")}, {"mirror", Number(2)}},
        {{"motor", Number(2)}, {"face", Text("mouth")}, {"mirror", Number(3)}},
        {{"motor", Number(3)}, {"face", Text("pupilX")}}},
       "m.json: motor 1: mirrors motor 2, which mirrors motor 3"},
      {"pair that disagrees on the sign",
       {{{"motor", Number(1)}, {"face", Text("eye")}, {"mirror", Number(2)}, {"mirrorSign", Number(-1)}},
        {{"motor", Number(2)}, {"face", Text("mouth")}, {"mirror", Number(1)}}},
       "m.json: motor 1: mirrors motor 2 with sign -1, which gives sign 1"},
      {"two motors with one mirror",
       {{{"motor", Number(1)}, {"face", Text("eye")}, {"mirror", Number(2)}},
        {{"motor", Number(2)}, {"face", Text("mouth")}},
        {{"motor", Number(3)}, {"face", Text("pupilX")}, {"mirror", Number(2)}}},
       "m.json: motor 3: mirrors motor 2, which motor 1 mirrors too"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ResolveMotorMap("m.json", c.rows, FigureSkeleton());
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const EMotorMapError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_EQ(error.FileName, "m.json");
      EXPECT_EQ(error.Line, 0);
      EXPECT_EQ(LocatedMessage(error), c.message);
    }
  }
}

TEST(TableMotorMapFor, KeepsTheJointsTheSkeletonHasAndThePositions) {
  // Bones 0..2 only: the other joint rows and the face rows drive nothing.
  TGLBaseMesh mesh;
  TSkeleton& skeleton = mesh.MeshSkeleton();
  for (const FigureBoneRow& row : FigureBoneTable()) {
    // Leaves the loop at the first id above 2 instead of skipping it, which relies on the table
    // listing the low ids first.
    if (row.id > 2) break;
    // A negative parent means a bone at the top. The cast gives both branches of the conditional
    // one pointer type. A parent has to be listed before its children, because it is looked up
    // among the bones already made.
    TSkeletonBoneList* parent = row.parent < 0 ? static_cast<TSkeletonBoneList*>(&skeleton.RootBoneList())
                                               : skeleton.RootBoneList().FindBoneById(row.parent);
    // The parent passed to the constructor is what puts the bone into the skeleton; the id set
    // next lets FindBoneById find it when its children come.
    auto* bone = new TSkeletonBone(parent);
    bone->Id = row.id;
    bone->Name = row.name;
  }

  const TMotorMap map = TableMotorMapFor(skeleton);
  for (int motor = 0; motor < cMapMotorCount; ++motor) {
    SCOPED_TRACE(::testing::Message() << "motor " << motor);
    const TMotorEntry table = motor < cMotorCount ? MotorTable[static_cast<std::size_t>(motor)] : TMotorEntry{};
    // A joint row stays when its bone is among 0..2. Position rows need no bone and stay whatever
    // the skeleton is.
    const bool kept = (table.Action == maJoint && table.Entry <= 2) || table.Action == maPosition;
    EXPECT_EQ(map[motor].Row.Action, kept ? table.Action : maNone);
  }
  // These descriptions are made from the row, not taken from the table: a position reads "position
  // Y" here, while the built-in map says "figure position X" for motor 16. Motor 24 drives a face
  // number in the table and so is unused here.
  EXPECT_EQ(map[19].Description, "bone root, about x");
  EXPECT_EQ(map[17].Description, "position Y");
  EXPECT_EQ(map[24].Description, "unused");
}

TEST(MotorMapJson, WritesOneUsedMotorPerLineInTheFormItReads) {
  const std::string json = MotorMapJson(BuiltInMotorMap(FigureSkeleton()));
  const std::string first = "{\n  \"motors\": [\n"
                            "    {\"motor\": 0, \"bone\": \"rt_fr_down_leg\", \"axis\": \"y\", \"factor\": -1, "
                            "\"mirror\": 8, \"mirrorSign\": -1, "
                            "\"neutral\": 1500, \"range\": 476.25, \"min\": 500, \"max\": 2500, \"description\": "
                            "\"right arm, lower, about y\"},\n";
  // Compares the start of the text exactly, so the opening lines and the order of the keys are
  // fixed too, and motor 0 must come first.
  EXPECT_EQ(json.substr(0, first.size()), first);
  // The last of these lines has no comma and runs on to the closing brackets, so it also shows
  // that motor 25 ends the list.
  for (const char* line :
       {"    {\"motor\": 16, \"position\": \"x\", \"unitsPerStep\": 2, \"mirror\": 16, \"mirrorSign\": -1, "
        "\"neutral\": 1500, \"range\": 476.25, \"min\": 500, \"max\": 2500, \"description\": \"figure position X\"},\n",
        "    {\"motor\": 22, \"face\": \"pupilX\", \"mirror\": 22, \"mirrorSign\": -1, \"neutral\": 1500, \"range\": "
        "476.25, \"min\": 500, \"max\": 2500, \"description\": \"pupils left/right\"},\n",
        "    {\"motor\": 25, \"face\": \"mouth\", \"neutral\": 1500, \"range\": 476.25, \"min\": 500, \"max\": 2500, "
        "\"description\": \"mouth\"}\n  ]\n}\n"})
    EXPECT_NE(json.find(line), std::string::npos) << line;
  // Motor 3 drives nothing and must be left out. The comma in the search text keeps it from
  // matching a number that merely begins with 3.
  EXPECT_EQ(json.find("\"motor\": 3,"), std::string::npos);

  // A fresh map with one row filled in by hand. No skeleton is at hand, so the bone has to be
  // written from BoneName; component 2 becomes the axis "z". The names hold a quote, a backslash,
  // a control character and a tab, each of which JSON needs escaped. With no mirror set, no mirror
  // key is written.
  TMotorMap odd;
  odd[1].Row = {maJoint, 0, 2, 2};
  odd[1].BoneName = "a \"quoted\"\\ name\x01";
  odd[1].Description = "tab\there";
  EXPECT_EQ(MotorMapJson(odd),
            "{\n  \"motors\": [\n    {\"motor\": 1, \"bone\": \"a \\\"quoted\\\"\\\\ name\\u0001\", \"axis\": \"z\", "
            "\"factor\": 2, \"neutral\": 1500, \"range\": 476.25, \"min\": 500, \"max\": 2500, \"description\": "
            "\"tab\\there\"}\n  ]\n}\n");
  // A name of 8-bit text that is not UTF-8 (an SMD bone's) is written as Latin-1, so that the
  // file stays JSON that a map reader takes.
  odd[1].BoneName = "caf\xe9";
  EXPECT_NE(MotorMapJson(odd).find("\"bone\": \"caf\\u00e9\""), std::string::npos) << MotorMapJson(odd);
}

TEST(ResolveMotorMap, ReadsMirrorsGivenOnEitherRowOfAPair) {
  // Three ways to give a mirror: 1 and 9 on one row only, 2 and 7 on both, and 4 as its own
  // mirror, which is allowed because its sign is -1.
  const std::vector<TMapRow> rows = {
      {{"motor", Number(1)},
       {"bone", Text("rt_fr_root")},
       {"axis", Text("x")},
       {"mirror", Number(9)},
       {"mirrorSign", Number(-1)}},
      {{"motor", Number(2)}, {"bone", Text("lf_bk_root")}, {"axis", Text("x")}, {"mirror", Number(7)}},
      {{"motor", Number(7)}, {"bone", Text("rt_bk_root")}, {"axis", Text("x")}, {"mirror", Number(2)}},
      {{"motor", Number(9)}, {"bone", Text("lf_fr_root")}, {"axis", Text("x")}},
      {{"motor", Number(4)},
       {"bone", Text("up_body_root")},
       {"axis", Text("y")},
       {"mirror", Number(4)},
       {"mirrorSign", Number(-1)}},
      {{"motor", Number(5)}, {"bone", Text("up_body_root")}, {"axis", Text("x")}},
  };
  const TMotorMap map = ResolveMotorMap("m.json", rows, FigureSkeleton());
  // Motor 9 gets mirror 1 and sign -1 although its row says nothing, since the pair shares one
  // sign. Without a mirror the fields are -1 and 1, the same for the listed motor 5 as for motor
  // 3, which has no row.
  const struct {
    int motor, mirror, sign;
  } expected[] = {{1, 9, -1}, {9, 1, -1}, {2, 7, 1}, {7, 2, 1}, {4, 4, -1}, {5, -1, 1}, {3, -1, 1}};
  for (const auto& e : expected) {
    SCOPED_TRACE(::testing::Message() << "motor " << e.motor);
    EXPECT_EQ(map[e.motor].Mirror, e.mirror);
    EXPECT_EQ(map[e.motor].MirrorSign, e.sign);
  }
  // Written back, both rows of each pair name it.
  const std::string json = MotorMapJson(map);
  EXPECT_NE(json.find("{\"motor\": 9, \"bone\": \"lf_fr_root\", \"axis\": \"x\", \"factor\": 1, \"mirror\": 1, "
                      "\"mirrorSign\": -1, "),
            std::string::npos)
      << json;
  // Sign 1 is the default and is not written: "neutral" follows straight after the mirror.
  EXPECT_NE(
      json.find("{\"motor\": 7, \"bone\": \"rt_bk_root\", \"axis\": \"x\", \"factor\": 1, \"mirror\": 2, \"neutral\""),
      std::string::npos)
      << json;
}

TEST(ResolveMotorMap, ReadsTheServoCalibration) {
  // Motor 1 gives all four numbers, the others only some, so that each missing one must come from
  // the defaults: neutral 1500, range 476.25, min 500 and max 2500.
  const std::vector<TMapRow> rows = {
      {{"motor", Number(1)},
       {"bone", Text("root")},
       {"axis", Text("x")},
       {"neutral", Number(1400)},
       {"range", Number(500)},
       {"min", Number(900)},
       {"max", Number(2100.5)}},
      {{"motor", Number(2)}, {"face", Text("eye")}, {"range", Number(400)}},
      // min equal to max holds the servo at that one pulse width.
      {{"motor", Number(5)}, {"face", Text("mouth")}, {"min", Number(1500)}, {"max", Number(1500)}},
  };
  const TMotorMap map = ResolveMotorMap("m.json", rows, FigureSkeleton());
  EXPECT_EQ(map[1].Calibration, (TServoCalibration{1400, 500, 900, 2100.5}));
  EXPECT_EQ(map[2].Calibration, (TServoCalibration{1500, 400, 500, 2500}));
  // Motor 3 has no row and still has a usable calibration, the default one.
  EXPECT_EQ(map[3].Calibration, TServoCalibration{});
  EXPECT_EQ(map[5].Calibration, (TServoCalibration{1500, 476.25, 1500, 1500}));
  // Numbers are written as short as they can be: 500 without a decimal point, 2100.5 with its one
  // digit.
  EXPECT_NE(MotorMapJson(map).find("\"neutral\": 1400, \"range\": 500, \"min\": 900, \"max\": 2100.5, "),
            std::string::npos);
}

// Whole motor values take exactly today's path: the same bits for every motor, also through
// the fractional entry point; fractional values extend the mappings linearly.
TEST(HandleMotorValue, WholeValuesDoExactlyWhatTheIntegerCommandsDo) {
  const TMotorMap map = BuiltInMotorMap(FigureSkeleton());
  // Three figures take the same commands: whole numbers through the table, and the same values as
  // doubles through the table's map and through the built-in map. A double holds every 32-bit
  // integer exactly, so even cMin and cMax arrive unchanged.
  Figure byCommand, byValue, byMapValue;
  for (std::int32_t value : {0, 255, 127, 1, 254, 200, 31, cMin, cMax, -1, 256})
    for (std::uint32_t motor = 0; motor < 27; ++motor) {
      SCOPED_TRACE(::testing::Message() << "motor " << motor << " value " << value);
      // The cast picks the overload for doubles; the plain value picks the one for integers.
      EXPECT_TRUE(BitsEqual(MotorValueToAngle(static_cast<double>(value)), MotorValueToAngle(value)));
      HandleMotorCommand(motor, value, byCommand);
      HandleMotorValue(FigureTableMap(), motor, value, byValue);
      HandleMotorValue(map, motor, value, byMapValue);
      ASSERT_EQ(byValue.State(), byCommand.State());
      ASSERT_EQ(byMapValue.State(), byCommand.State());
    }
}

TEST(HandleMotorValue, FractionalValues) {
  Figure figure;
  HandleMotorValue(FigureTableMap(), 1, 143.25, figure);  // factor +2 about z of entry 20
  // (143.25 - 127) / 128 is 0.126953125 of a quarter turn, about 0.1994 radians. The sum is done
  // in double and rounded to float once, before the factor. Doubling or negating a float adds no
  // rounding, so the bits can be compared exactly.
  const float angle = static_cast<float>((143.25 - 127) / 128.0 * (3.14159265358979323846 / 2));
  EXPECT_TRUE(BitsEqual(figure.mesh.MeshSkeleton().CurrentPose().BoneRotations[20].z, angle * 2.0f));
  HandleMotorValue(FigureTableMap(), 0, 143.25, figure);  // factor -1
  EXPECT_TRUE(BitsEqual(figure.mesh.MeshSkeleton().CurrentPose().BoneRotations[21].y, -angle));
  HandleMotorValue(FigureTableMap(), 16, 127.5, figure);
  // (127.5 - 127) * 2 = 1: half a step moves the position by half of the 2 units.
  EXPECT_EQ(figure.position.x, 1.0f);
  // face numbers take the nearest whole value, ties to even: 158.5 -> 158, 159.5 -> 160
  HandleMotorValue(FigureTableMap(), 25, 158.5, figure);
  // Both halves are needed to tell the rule: always rounding up would turn 158.5 into 159, and
  // always rounding down would turn 159.5 into 159.
  EXPECT_EQ(figure.face[ffMouthNumber], MouthNumberFromValue(158));
  Figure other;
  HandleMotorValue(FigureTableMap(), 25, 159.5, other);
  HandleMotorValue(FigureTableMap(), 24, 159.5, other);
  EXPECT_EQ(other.face[ffMouthNumber], MouthNumberFromValue(160));
  EXPECT_EQ(other.face[ffEyeNumber], EyeNumberFromValue(160));
  // nothing for motors beyond the table, unused motors and values that are no number
  const std::vector<std::uint32_t> before = other.State();
  HandleMotorValue(FigureTableMap(), 26, 1.5, other);
  HandleMotorValue(FigureTableMap(), 3, 1.5, other);
  // Motor 1 does turn a bone, as shown above, so here it is the NaN alone that must stop the
  // command. The state includes the compositions, so the face may not be composed again either.
  HandleMotorValue(FigureTableMap(), 1, std::numeric_limits<double>::quiet_NaN(), other);
  EXPECT_EQ(other.State(), before);
}
