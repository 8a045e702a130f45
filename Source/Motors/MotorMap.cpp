/*
 * Turns the checked rows of a map file, a skeleton or the built-in motor table into a map of what
 * each motor drives, and writes such a map back as JSON. A file's rows go through two passes: a
 * row reader validates one row at a time against the skeleton and fills one motor, then the mirror
 * pass compares the finished rows with each other. Any failure throws, so a caller gets a complete
 * map or none. The generated maps skip these checks and fill motors directly. A motor drives
 * either through its table-style row or through a model joint index, and code that asks whether it
 * is in use tests both.
 */
#include "Motors/MotorMap.h"

#include <algorithm>
#include <charconv>
#include <numbers>
#include <cmath>
#include <string_view>

#include "Recording/JsonText.h"
#include "Recording/ShownText.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"

namespace {

// Lower case goes into bone descriptions and the JSON; the upper-case set is for position
// descriptions only. AxisOf reads either case back.
constexpr std::array<const char*, 3> cAxisNames = {"x", "y", "z"};
constexpr std::array<const char*, 3> cPositionNames = {"X", "Y", "Z"};

struct TFaceName {
  const char* Key;
  TMotorAction Action;
  const char* Description;
};
// Used in both directions: ReadFace goes from key to action, MotorMapJson from action to key, so a
// face action without a row here could be neither read nor written.
constexpr std::array<TFaceName, 4> cFaceNames = {{
    {"eye", maEyeNumber, "eyes"},
    {"mouth", maMouthNumber, "mouth"},
    {"pupilX", maPupilShiftX, "pupils left/right"},
    {"pupilY", maPupilShiftY, "pupils up/down"},
}};

// Shortest text that reads back as the same double.
std::string NumberText(double number) {
  // The longest shortest-form double takes 24 characters, such as -2.2250738585072014e-308, so the
  // conversion fits and its error code needs no test.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
  // to_chars writes no terminating zero; the length has to come from the end pointer.
  return std::string(buffer.data(), result.ptr);
}

// A value as an error message shows it.
std::string Shown(const TMapValue& value) {
  switch (value.Kind) {
    case TMapValue::mvText: return "\"" + ShownText(value.Text) + "\"";
    case TMapValue::mvNumber: return NumberText(value.Number);
    case TMapValue::mvOther: break;
  }
  return "a value that is neither text nor a number";
}

// 0, 1, 2 for x, y, z in either case; -1 otherwise.
int AxisOf(const TMapValue& value) {
  // The length test comes first, so "xy" and empty text give -1 and Text[0] is read only when it
  // exists.
  if (value.Kind != TMapValue::mvText || value.Text.size() != 1) return -1;
  switch (value.Text[0]) {
    case 'x':
    case 'X': return 0;
    case 'y':
    case 'Y': return 1;
    case 'z':
    case 'Z': return 2;
    default: return -1;
  }
}

std::string JointDescription(const std::string& boneName, int component) {
  return "bone " + boneName + ", about " + cAxisNames[static_cast<std::size_t>(component)];
}

std::string PositionDescription(int axis) {
  return std::string("position ") + cPositionNames[static_cast<std::size_t>(axis)];
}

// Declared ahead because the row reader calls it and its definition follows the class.
double DefaultMetresPerStep(const TSkeletonJoint& joint);

// Checks one row whose motor number is known; the failures name the file and the motor.
class TRowReader {
public:
  // Keeps references to the name, row and skeleton, so a reader must not outlive them;
  // ResolveMotorMap makes one for each row and drops it at the end of the loop step.
  TRowReader(const std::string& fileName, int motor, const TMapRow& row, TSkeleton& skeleton)
      : FFileName(fileName), FMotor(motor), FRow(row), FSkeleton(skeleton) {}

  // Order matters here: unknown keys first, then combinations of keys, and only then the values.
  // The Read functions can therefore assume that at most one target is present and need not look
  // for keys that belong to another one.
  TMappedMotor Read() {
    static constexpr std::array<std::string_view, 17> keys = {
        "motor", "bone", "axis", "factor", "position",      "unitsPerStep", "face",   "description", "neutral",
        "range", "min",  "max",  "joint",  "metresPerStep", "centre",       "mirror", "mirrorSign"};
    // A misspelt optional key would otherwise be ignored and its default used without a word to
    // the user.
    for (const TMapField& field : FRow) {
      bool known = false;
      for (std::string_view key : keys) known = known || field.Key == key;
      if (!known) Fail("unknown key \"" + ShownText(field.Key) + "\"");
    }
    const TMapValue* bone = Field("bone");
    const TMapValue* position = Field("position");
    const TMapValue* face = Field("face");
    const TMapValue* joint = Field("joint");
    // Each test counts as 0 or 1, so the sum is the number of targets given; 0 is allowed and
    // leaves the motor unused.
    if ((bone != nullptr) + (position != nullptr) + (face != nullptr) + (joint != nullptr) > 1)
      Fail(joint != nullptr ? "drives more than one of bone, joint, position and face"
                            : "drives more than one of bone, position and face");
    if (bone == nullptr && Field("axis") != nullptr) Fail("\"axis\" goes with a bone only");
    // A joint takes a factor too, but under other limits: ReadJoint accepts four whole numbers,
    // ReadModelJoint a range of fractions.
    if (bone == nullptr && joint == nullptr && Field("factor") != nullptr) Fail("\"factor\" goes with a bone only");
    if (joint == nullptr && Field("metresPerStep") != nullptr)
      Fail("\"metresPerStep\" goes with a prismatic joint only");
    if (joint == nullptr && Field("centre") != nullptr) Fail("\"centre\" goes with a joint only");
    if (position == nullptr && Field("unitsPerStep") != nullptr) Fail("\"unitsPerStep\" goes with a position only");

    TMappedMotor motor;
    if (joint != nullptr)
      ReadModelJoint(*joint, motor);
    else if (bone != nullptr)
      ReadJoint(*bone, motor);
    else if (position != nullptr)
      ReadPosition(*position, motor);
    else if (face != nullptr)
      ReadFace(*face, motor);
    else
      motor.Description = "unused";
    // Calibration and mirror are read whatever the motor drives, even nothing; a mirror on an
    // unused motor is refused later by ResolveMirrors.
    ReadCalibration(motor.Calibration);
    ReadMirror(motor);
    // Comes after the target is read, because that step sets a default description which the row's
    // own text replaces.
    if (const TMapValue* description = Field("description")) {
      if (description->Kind != TMapValue::mvText) Fail("the description must be text");
      motor.Description = description->Text;
    }
    return motor;
  }

private:
  // Marked noreturn since the callers go on to use pointers and numbers that their failed test has
  // just ruled out.
  [[noreturn]] void Fail(const std::string& what) const {
    EMotorMapError error(FFileName + ": motor " + std::to_string(FMotor) + ": " + what);
    error.FileName = FFileName;
    throw error;
  }

  // The last field of that key (a file keeps one per key).
  const TMapValue* Field(std::string_view key) const {
    const TMapValue* found = nullptr;
    for (const TMapField& field : FRow)
      if (field.Key == key) found = &field.Value;
    return found;
  }

  // "mirror" and "mirrorSign" as given; checked against the other rows once all are read.
  void ReadMirror(TMappedMotor& motor) {
    const TMapValue* mirror = Field("mirror");
    const TMapValue* sign = Field("mirrorSign");
    if (mirror == nullptr) {
      if (sign != nullptr) Fail("\"mirrorSign\" goes with a mirror only");
      return;
    }
    // NaN differs from its own floor and fails the first comparison; infinity equals its floor and
    // fails the range. Both must be stopped before the cast to int, which is undefined for them.
    if (mirror->Kind != TMapValue::mvNumber || mirror->Number != std::floor(mirror->Number) ||
        !(mirror->Number >= 0 && mirror->Number < cMapMotorCount))
      Fail("bad mirror " + Shown(*mirror) + " (a motor 0 to 254)");
    motor.Mirror = static_cast<int>(mirror->Number);
    if (sign != nullptr) {
      if (sign->Kind != TMapValue::mvNumber || (sign->Number != 1 && sign->Number != -1))
        Fail("bad mirrorSign " + Shown(*sign) + " (1 or -1)");
      motor.MirrorSign = static_cast<int>(sign->Number);
    }
    // With sign 1 a motor mirroring itself would map v to v, which says nothing. With -1 it maps v
    // to 254 − v, so 100 becomes 154 and 127 stays.
    if (motor.Mirror == FMotor && motor.MirrorSign == 1)
      Fail("mirrors itself unchanged (a turn about the centre line mirrors itself with \"mirrorSign\": -1)");
  }

  // Fills Row in the motor table's form, with the bone's Id as the pose entry. JointIndex stays
  // -1, which is how later code tells a bone motor from a model joint.
  void ReadJoint(const TMapValue& bone, TMappedMotor& motor) {
    if (bone.Kind != TMapValue::mvText) Fail("bad bone name " + Shown(bone) + " (text)");
    const TSkeletonBone* found = FSkeleton.RootBoneList().FindBoneByName(bone.Text);
    if (found == nullptr) Fail("unknown bone name " + Shown(bone));
    const TMapValue* axis = Field("axis");
    if (axis == nullptr) Fail("a bone needs an axis (x, y or z)");
    const int component = AxisOf(*axis);
    if (component < 0) Fail("bad axis " + Shown(*axis) + " (x, y or z)");
    int factor = 1;
    if (const TMapValue* given = Field("factor")) {
      // Compared as doubles before the cast, so 1.5 is refused instead of being cut down to 1.
      const bool valid = given->Kind == TMapValue::mvNumber &&
                         (given->Number == -2 || given->Number == -1 || given->Number == 1 || given->Number == 2);
      if (!valid) Fail("bad factor " + Shown(*given) + " (-2, -1, 1 or 2)");
      factor = static_cast<int>(given->Number);
    }
    motor.Row = {maJoint, found->Id, component, factor};
    motor.BoneName = bone.Text;
    motor.Description = JointDescription(bone.Text, component);
  }

  // Resolves a joint of the model file by exact name, the first one if several share it. Row is
  // left as it was; the joint is held in JointIndex, JointStep and JointCentre.
  void ReadModelJoint(const TMapValue& joint, TMappedMotor& motor) {
    if (joint.Kind != TMapValue::mvText) Fail("bad joint name " + Shown(joint) + " (text)");
    const auto& joints = FSkeleton.Joints;
    const auto found =
        std::find_if(joints.begin(), joints.end(), [&](const TSkeletonJoint& j) { return j.Name == joint.Text; });
    if (found == joints.end()) Fail("unknown joint name \"" + joint.Text + "\"");
    if (!IsDrivenJoint(*found))
      Fail("joint \"" + joint.Text + "\" cannot be driven (" +
           (found->Mimic >= 0 ? "it mimics another joint" : std::string(JointTypeName(found->Type))) + ")");
    double factor = 1;
    if (const TMapValue* given = Field("factor")) {
      // Zero is refused because it would make JointStep zero and hold the joint at its centre for
      // every motor value.
      if (given->Kind != TMapValue::mvNumber || !std::isfinite(given->Number) || given->Number == 0 ||
          std::abs(given->Number) > 100)
        Fail("bad factor " + Shown(*given) + " (a number from -100 to 100 other than 0)");
      factor = given->Number;
    }
    const TMapValue* metres = Field("metresPerStep");
    // The travel per step depends on the joint type: metres for a prismatic joint, radians for the
    // others. The factor is multiplied in at once, so MotorValueToJointValue needs only JointStep.
    if (found->Type == sjtPrismatic) {
      double step = DefaultMetresPerStep(*found);
      if (metres != nullptr) {
        if (metres->Kind != TMapValue::mvNumber || !std::isfinite(metres->Number) || std::abs(metres->Number) > 1000)
          Fail("bad metres per step " + Shown(*metres) + " (a number from -1000 to 1000)");
        step = metres->Number;
      }
      motor.JointStep = step * factor;
      motor.JointSlides = true;
    } else {
      // Read has refused this key for rows without a joint; whether the joint slides is known only
      // here.
      if (metres != nullptr) Fail("\"metresPerStep\" goes with a prismatic joint only");
      // A quarter turn in 128 steps: with factor 1, value 255 gives exactly 90 degrees and value 0
      // gives 127 steps the other way, about -89.3. Factor 2 doubles both.
      motor.JointStep = std::numbers::pi / 2 / 128 * factor;
    }
    if (const TMapValue* centre = Field("centre")) {
      if (centre->Kind != TMapValue::mvNumber || !std::isfinite(centre->Number) || std::abs(centre->Number) > 1000)
        Fail("bad centre " + Shown(*centre) + " (a number from -1000 to 1000)");
      motor.JointCentre = centre->Number;
    }
    // The index is into the skeleton's Joints, so the map fits only a skeleton with the same
    // joints in the same order.
    motor.JointIndex = static_cast<int>(found - joints.begin());
    motor.JointName = joint.Text;
    motor.Description = "joint " + joint.Text;
  }

  void ReadPosition(const TMapValue& position, TMappedMotor& motor) {
    const int axis = AxisOf(position);
    if (axis < 0) Fail("bad axis " + Shown(position) + " (x, y or z)");
    if (const TMapValue* units = Field("unitsPerStep")) {
      if (units->Kind != TMapValue::mvNumber || !std::isfinite(units->Number) || std::abs(units->Number) > 1e6)
        Fail("bad units per step " + Shown(*units) + " (a number from -1000000 to 1000000)");
      motor.UnitsPerStep = units->Number;
    }
    // Entry and Factor have no meaning for a position and are zero; the scale is in UnitsPerStep,
    // which keeps its default of 2 when the row gives none.
    motor.Row = {maPosition, 0, axis, 0};
    motor.Description = PositionDescription(axis);
  }

  // Pulse widths in µs: neutral, min and max from 0 to 10000, a range from 1 to 10000 (so that
  // every pulse width gives a motor value well inside 32 bits).
  void ReadCalibration(TServoCalibration& calibration) {
    // Leaves the default in place when the key is absent. The range test is written as a negated
    // "inside", so NaN, for which both comparisons are false, is refused as well.
    const auto read = [this](const char* key, double& number, double lowest) {
      const TMapValue* given = Field(key);
      if (given == nullptr) return;
      if (given->Kind != TMapValue::mvNumber || !(given->Number >= lowest && given->Number <= 10000))
        Fail(std::string("bad ") + key + " " + Shown(*given) + " (µs, " + NumberText(lowest) + " to 10000)");
      number = given->Number;
    };
    read("neutral", calibration.Neutral, 0);
    read("range", calibration.Range, 1);
    read("min", calibration.Min, 0);
    read("max", calibration.Max, 0);
    // Tested after all four reads, so a row that gives only one end is checked against the default
    // of the other. Equal ends pass.
    if (calibration.Min > calibration.Max)
      Fail("min " + NumberText(calibration.Min) + " is above max " + NumberText(calibration.Max));
  }

  // Matches the key exactly, with case, unlike the axis letters. A value that is not text matches
  // no row and ends in the failure below.
  void ReadFace(const TMapValue& face, TMappedMotor& motor) {
    for (const TFaceName& name : cFaceNames) {
      if (face.Kind == TMapValue::mvText && face.Text == name.Key) {
        motor.Row = {name.Action, 0, 0, 0};
        motor.Description = name.Description;
        return;
      }
    }
    Fail("unknown face number " + Shown(face) + " (eye, mouth, pupilX or pupilY)");
  }

  const std::string& FFileName;
  int FMotor;
  const TMapRow& FRow;
  TSkeleton& FSkeleton;
};

// A prismatic joint's default travel: its larger limit in 128 steps, or a millimetre a step.
double DefaultMetresPerStep(const TSkeletonJoint& joint) {
  // The limit farther from zero sets the step, so that side is reached in 128 steps: limits of
  // -0.2 and 0.64 metres give 0.64 / 128 = 0.005 a step. Missing, zero or infinite limits give
  // 0.001.
  const double reach = std::max(std::abs(joint.Lower), std::abs(joint.Upper));
  return joint.HasLimits && reach > 0 && std::isfinite(reach) ? reach / 128 : 0.001;
}

// For rows whose motor number cannot be used to name them; callers pass the row's index plus one.
[[noreturn]] void FailEntry(const std::string& fileName, std::size_t entry, const std::string& what) {
  EMotorMapError error(fileName + ": entry " + std::to_string(entry) + ": " + what);
  error.FileName = fileName;
  throw error;
}

}  // namespace

TMotorMap::TMotorMap() {
  for (TMappedMotor& motor : FMotors) motor.Description = "unused";
}

const TMappedMotor* TMotorMap::Find(std::uint32_t motor) const {
  // The range-checked way in. The index operators check nothing, so their callers must stay within
  // 0 to 254.
  return motor < static_cast<std::uint32_t>(cMapMotorCount) ? &FMotors[motor] : nullptr;
}

TMotorMap BuiltInMotorMap(const TSkeleton& figure) {
  TMotorMap map;
  auto& bones = const_cast<TSkeleton&>(figure).RootBoneList();  // the search does not change it
  // Motors from cMotorCount upward keep the unused state the constructor gave them.
  for (int motor = 0; motor < cMotorCount; ++motor) {
    TMappedMotor& mapped = map[motor];
    mapped.Row = MotorTable[static_cast<std::size_t>(motor)];
    mapped.Description = MotorDescription(static_cast<std::uint32_t>(motor));
    const TMotorMirror mirror = FigureMotorMirror(static_cast<std::uint32_t>(motor));
    mapped.Mirror = mirror.Motor;
    mapped.MirrorSign = mirror.Sign;
    // A bone the skeleton lacks leaves the name empty but keeps the row, whereas TableMotorMapFor
    // leaves such a motor unused.
    if (mapped.Row.Action == maJoint)
      if (const TSkeletonBone* bone = bones.FindBoneById(mapped.Row.Entry)) mapped.BoneName = bone->Name;
  }
  return map;
}

TMotorMap TableMotorMapFor(const TSkeleton& skeleton) {
  TMotorMap map;
  auto& bones = const_cast<TSkeleton&>(skeleton).RootBoneList();  // the search does not change it
  for (int motor = 0; motor < cMotorCount; ++motor) {
    const TMotorEntry& row = MotorTable[static_cast<std::size_t>(motor)];
    TMappedMotor& mapped = map[motor];
    if (row.Action == maJoint) {
      const TSkeletonBone* bone = bones.FindBoneById(row.Entry);
      // Skipped before anything is written, so the motor stays unused but the motors after it keep
      // their table numbers.
      if (bone == nullptr) continue;
      mapped.Row = row;
      mapped.BoneName = bone->Name;
      mapped.Description = JointDescription(bone->Name, row.Component);
    } else if (row.Action == maPosition) {
      mapped.Row = row;
      mapped.Description = PositionDescription(row.Component);
    }
  }
  return map;
}

void MakeRestRelative(TMotorMap& map, const TSkeletonFrame& rest) {
  map.RestRelative = true;
  for (int motor = 0; motor < cMapMotorCount; ++motor) {
    TMappedMotor& mapped = map[motor];
    // Only bone motors have a rest angle; model joints have an index instead of a maJoint row and
    // are passed over.
    if (mapped.Row.Action != maJoint) continue;
    const int entry = mapped.Row.Entry;
    mapped.RestAngle =
        entry >= 0 && entry < rest.BoneRotations.Count() ? rest.BoneRotations[entry][mapped.Row.Component] : 0.0f;
  }
}

TMotorMap StarterMotorMap(const TSkeleton& skeleton) {
  TMotorMap map;
  int motor = 0;
  // Depth first, each bone before its children, as the model's node list has them.
  std::vector<const TSkeletonBoneList*> stack{&skeleton.RootBoneList()};
  std::vector<const TSkeletonBone*> bones;
  while (!stack.empty()) {
    const TSkeletonBoneList* list = stack.back();
    stack.pop_back();
    // Pushed last to first because the stack hands back the newest entry: children A, B, C are
    // pushed C, B, A, and A with its whole subtree comes out before B.
    for (int i = list->Count() - 1; i >= 0; --i) stack.push_back(list->Items(i));
    // A list that is not itself a bone adds only its children.
    if (const auto* bone = dynamic_cast<const TSkeletonBone*>(list)) bones.push_back(bone);
  }
  for (const TSkeletonBone* bone : bones) {
    // Three numbers are held back for the position motors. The 84th bone starts at 249 and fills
    // 249 to 251, the next would need 252 to 254, and those go to X, Y and Z. A bone gets all
    // three axes or none.
    if (motor + 3 > cMapMotorCount - 3) break;
    for (int component = 0; component < 3; ++component) {
      TMappedMotor& mapped = map[motor++];
      mapped.Row = {maJoint, bone->Id, component, 1};
      mapped.BoneName = bone->Name;
      mapped.Description = JointDescription(bone->Name, component);
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    TMappedMotor& mapped = map[motor++];
    mapped.Row = {maPosition, 0, axis, 0};
    mapped.Description = PositionDescription(axis);
  }
  return map;
}

namespace {

// The starter map's value at 127 and step for a joint: 127 at the zero with the larger side
// reached at 0 (127 steps) or 255 (128 steps) when the zero lies within the limits; 127 at the
// middle of limits that leave the zero out, each limit 127 steps from it; a whole turn for a
// joint without limits; a millimetre per step for a slider without them.
void StarterReach(const TSkeletonJoint& joint, double& centre, double& step) {
  centre = 0;
  // Equal or reversed limits count as no limits, which also keeps the step from becoming zero or
  // negative.
  const bool limited =
      joint.HasLimits && std::isfinite(joint.Lower) && std::isfinite(joint.Upper) && joint.Lower < joint.Upper;
  if (!limited) {
    // 256 steps make the full turn, so values 0 and 255, 255 steps apart, stop one step short of
    // meeting.
    step = joint.Type == sjtPrismatic ? 0.001 : std::numbers::pi / 128;
    return;
  }
  if (joint.Lower <= 0 && 0 <= joint.Upper) {
    // The larger quotient wins, so both limits can be reached. Limits -1 and 2 give max(0.015625,
    // 0.00787): value 255 asks for 2 and value 0 for about -1.98, past the lower limit.
    step = std::max(joint.Upper / 128, -joint.Lower / 127);
    return;
  }
  // Each limit is halved before adding so that two very large ones cannot overflow. Limits 1 and
  // 3.54 give centre 2.27 and step 0.01: value 0 asks for 1, 254 for 3.54, and 255 one step more.
  centre = joint.Lower / 2 + joint.Upper / 2;
  step = (joint.Upper - joint.Lower) / 254;
}

}  // namespace

TMotorMap ModelMotorMapFor(const TSkeleton& skeleton) {
  // Asks whether there are joints at all, not whether one can be driven: a model with only
  // undriven joints gets a map with every motor unused.
  if (skeleton.Joints.empty()) return StarterMotorMap(skeleton);
  TMotorMap map;
  int motor = 0;
  for (size_t j = 0; j < skeleton.Joints.size() && motor < cMapMotorCount; ++j) {
    const TSkeletonJoint& joint = skeleton.Joints[j];
    // The motor number advances only for driven joints, so it can fall behind the joint index: if
    // joint 0 is not driven, joint 1 gets motor 0. Driven joints beyond the 255th get no motor.
    if (!IsDrivenJoint(joint)) continue;
    TMappedMotor& mapped = map[motor++];
    mapped.JointIndex = static_cast<int>(j);
    mapped.JointName = joint.Name;
    StarterReach(joint, mapped.JointCentre, mapped.JointStep);
    mapped.JointSlides = joint.Type == sjtPrismatic;
    mapped.Description = "joint " + joint.Name;
  }
  return map;
}

double MotorValueToJointValue(const TMappedMotor& motor, double value) {
  // Fractions are kept and nothing is clamped. With a step of π / 256, value 191 is 64 steps from
  // 127 and gives centre + π / 4.
  return motor.JointCentre + motor.JointStep * (value - 127);
}

namespace {

bool Drives(const TMappedMotor& motor) { return motor.Row.Action != maNone || motor.JointIndex >= 0; }

// Each mirror given on one row of a pair is given to the other; the two rows of a pair agree.
void ResolveMirrors(const std::string& fileName, TMotorMap& map) {
  const auto fail = [&](int motor, const std::string& what) {
    EMotorMapError error(fileName + ": motor " + std::to_string(motor) + ": " + what);
    error.FileName = fileName;
    throw error;
  };
  // The loop writes mirrors into the map as it goes. This copy still shows which ones came from a
  // row, so a filled-in partner is not taken for a given one when its turn comes.
  std::array<int, cMapMotorCount> given{};  // as the rows give them, before pairs are completed
  for (int motor = 0; motor < cMapMotorCount; ++motor) given[static_cast<std::size_t>(motor)] = map[motor].Mirror;
  for (int motor = 0; motor < cMapMotorCount; ++motor) {
    const int other = given[static_cast<std::size_t>(motor)];
    if (other < 0) continue;
    const TMappedMotor& mapped = map[motor];
    if (!Drives(mapped)) fail(motor, "has a mirror but drives nothing");
    if (!Drives(map[other])) fail(motor, "mirrors motor " + std::to_string(other) + ", which drives nothing");
    const int back = given[static_cast<std::size_t>(other)];
    if (back >= 0 && back != motor)
      fail(motor, "mirrors motor " + std::to_string(other) + ", which mirrors motor " + std::to_string(back));
    // Both v and 254 − v undo themselves, so one sign serves both directions. A row that gives a
    // mirror without a sign counts as +1 here and clashes with a partner that gives -1.
    if (back == motor && map[other].MirrorSign != mapped.MirrorSign)
      fail(motor, "mirrors motor " + std::to_string(other) + " with sign " + std::to_string(mapped.MirrorSign) +
                      ", which gives sign " + std::to_string(map[other].MirrorSign));
    if (back < 0) {
      // Looks in the map, not the copy, to find a partner filled in earlier: if 3 and 7 both name
      // 5, motor 3 claims it and motor 7 fails.
      if (map[other].Mirror >= 0 && map[other].Mirror != motor)
        fail(motor, "mirrors motor " + std::to_string(other) + ", which motor " + std::to_string(map[other].Mirror) +
                        " mirrors too");
      map[other].Mirror = motor;
      map[other].MirrorSign = mapped.MirrorSign;
    }
  }
}

}  // namespace

// Builds the map locally and stops at the first fault in row order; faults between mirrors show
// only when each row is sound by itself.
TMotorMap ResolveMotorMap(const std::string& fileName, const std::vector<TMapRow>& rows, TSkeleton& skeleton) {
  TMotorMap map;
  std::array<bool, cMapMotorCount> listed{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TMapValue* number = nullptr;
    // The last "motor" field counts, the same rule the row reader's Field applies to the other
    // keys.
    for (const TMapField& field : rows[i])
      if (field.Key == "motor") number = &field.Value;
    if (number == nullptr) FailEntry(fileName, i + 1, "no motor number");
    if (number->Kind != TMapValue::mvNumber) FailEntry(fileName, i + 1, "bad motor number " + Shown(*number));
    // NaN is caught here too, as it never equals its floor; infinity passes and is caught by the
    // range test that follows. The cast to int relies on both.
    if (number->Number != std::floor(number->Number))
      FailEntry(fileName, i + 1, "motor " + Shown(*number) + " is not a whole number");
    if (!(number->Number >= 0 && number->Number < cMapMotorCount)) {
      EMotorMapError error(fileName + ": motor " + Shown(*number) + ": out of range 0..254");
      error.FileName = fileName;
      throw error;
    }
    const int motor = static_cast<int>(number->Number);
    TRowReader reader(fileName, motor, rows[i], skeleton);
    // A motor listed twice is an error even if the rows are identical; otherwise the later row
    // would silently replace the earlier.
    if (listed[static_cast<std::size_t>(motor)]) {
      EMotorMapError error(fileName + ": motor " + std::to_string(motor) + ": listed twice");
      error.FileName = fileName;
      throw error;
    }
    listed[static_cast<std::size_t>(motor)] = true;
    map[motor] = reader.Read();
  }
  ResolveMirrors(fileName, map);
  return map;
}

std::string MotorMapJson(const TMotorMap& map) {
  std::string out = "{\n  \"motors\": [";
  // Starts as a bare line break and gains its comma after the first row written, so skipped motors
  // leave no stray comma.
  const char* separator = "\n";
  for (int motor = 0; motor < cMapMotorCount; ++motor) {
    const TMappedMotor& mapped = map[motor];
    const TMotorEntry& row = mapped.Row;
    // An unused motor is dropped whole, along with any calibration or description it was given.
    if (row.Action == maNone && mapped.JointIndex < 0) continue;
    out += separator;
    separator = ",\n";
    out += "    {\"motor\": " + std::to_string(motor);
    if (mapped.JointIndex >= 0) {
      // The step is written as the factor (revolute) or the metres per step (prismatic).
      out += ", \"joint\": ";
      out += JsonString(mapped.JointName);
      // The factor is already part of JointStep, so a sliding joint needs only the metres and
      // reads back with factor 1. For a turning joint the step is divided by the quarter-turn
      // step: π / 128 gives factor 2, and the default step writes no factor.
      if (mapped.JointSlides)
        out += ", \"metresPerStep\": " + NumberText(mapped.JointStep);
      else if (mapped.JointStep != std::numbers::pi / 2 / 128)
        out += ", \"factor\": " + NumberText(mapped.JointStep / (std::numbers::pi / 2 / 128));
      if (mapped.JointCentre != 0) out += ", \"centre\": " + NumberText(mapped.JointCentre);
    }
    switch (row.Action) {
      case maNone: break;
      case maJoint:
        out += ", \"bone\": ";
        out += JsonString(mapped.BoneName);
        out += std::string(", \"axis\": \"") + cAxisNames[static_cast<std::size_t>(row.Component)] + "\"";
        out += ", \"factor\": " + std::to_string(row.Factor);
        break;
      case maPosition:
        out += std::string(", \"position\": \"") + cAxisNames[static_cast<std::size_t>(row.Component)] + "\"";
        out += ", \"unitsPerStep\": " + NumberText(mapped.UnitsPerStep);
        break;
      case maPupilShiftX:
      case maPupilShiftY:
      case maEyeNumber:
      case maMouthNumber:
        for (const TFaceName& name : cFaceNames)
          if (name.Action == row.Action) out += std::string(", \"face\": \"") + name.Key + "\"";
        break;
    }
    // Written on both rows of a pair, which ResolveMirrors accepts because the two agree. The sign
    // is left out when it is +1, the value the reader assumes.
    if (mapped.Mirror >= 0) {
      out += ", \"mirror\": " + std::to_string(mapped.Mirror);
      if (mapped.MirrorSign < 0) out += ", \"mirrorSign\": -1";
    }
    const TServoCalibration& calibration = mapped.Calibration;
    // All four are written even at their defaults, so the file keeps its meaning if the defaults
    // change.
    out += ", \"neutral\": " + NumberText(calibration.Neutral) + ", \"range\": " + NumberText(calibration.Range) +
           ", \"min\": " + NumberText(calibration.Min) + ", \"max\": " + NumberText(calibration.Max);
    out += ", \"description\": ";
    out += JsonString(mapped.Description);
    out += "}";
  }
  out += "\n  ]\n}\n";
  return out;
}

// Narrowed to single once, after the product: value 130 with 2 units per step gives 2 × 3 = 6.
float MotorValueToPosition(double value, double unitsPerStep) {
  // A whole v − 127 is exact in double, and so is its product with 2: the same rounding to
  // single as the table's 2 × (v − 127).
  return static_cast<float>(unitsPerStep * (value - 127));
}
