// A motor map: which joint, position axis or face number each motor 0..254 drives, for any
// model. The built-in figure's map is the motor table itself; a user's map is read from a file
// (the window reads the JSON and hands over its rows as plain fields), checked here and
// resolved against the model's skeleton by bone name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Motors/MotorTable.h"
#include "ServoBoard/ServoMotion.h"
#include "Platform/Errors.h"

class TSkeleton;
class TSkeletonFrame;

// A map that cannot be used. The message names the file, the motor and what is wrong; a JSON
// syntax error carries the file and line in FileName and Line (LocatedMessage prints them).
class EMotorMapError : public Exception {
public:
  using Exception::Exception;
};

// One value of a map row as the file gives it.
struct TMapValue {
  enum TKind : std::uint8_t { mvText, mvNumber, mvOther };
  TKind Kind = mvOther;
  std::string Text;   // mvText
  double Number = 0;  // mvNumber
};

// One field of a row: key and value.
struct TMapField {
  std::string Key;
  TMapValue Value;
};

// One motor's row as written in the file, not yet checked: its fields in any order.
// Keys: "motor" (0..254), at most one of "bone" (with "axis" x/y/z and an optional "factor"
// −2, −1, 1 or 2, default 1), "joint" (a joint of the model file, with an optional "factor",
// a number from −100 to 100 other than 0, and for a prismatic joint an optional
// "metresPerStep"), "position" (x/y/z, with an optional "unitsPerStep", default 2) and "face"
// (eye, mouth, pupilX, pupilY), and for a joint an optional "centre" (its value at 127, radians
// or metres, default 0); an optional "description"; optional "neutral", "range", "min"
// and "max" (µs, the servo port's calibration); an optional "mirror" (the motor that drives
// the same joint on the other side, itself for a turn about the centre line) with an optional
// "mirrorSign" (1 or −1, default 1; −1 takes a value v to 254 − v). A row with none of bone,
// joint, position and face drives nothing.
using TMapRow = std::vector<TMapField>;

// The motors a map can name.
inline constexpr int cMapMotorCount = 255;

// What one motor drives, resolved for one skeleton.
struct TMappedMotor {
  // Action; Entry (the pose entry of the bone), Component and Factor as in the motor table.
  TMotorEntry Row;
  double UnitsPerStep = 2;        // maPosition: figure units per value step
  std::string BoneName;           // maJoint: the bone's name ("" when the skeleton has no such bone)
  std::string Description;        // plain words for people ("bone arm, about z", "mouth", "unused")
  float RestAngle = 0;            // maJoint on a rest-relative map: the bone's angle about Component at rest, radians
  TServoCalibration Calibration;  // how the servo port's pulse widths reach this motor
  // A joint of the model file (URDF) instead of Row: its index in the skeleton's Joints (-1:
  // none), its name, and its travel per value step from 127 (radians, or metres for a
  // prismatic joint; the factor included).
  int JointIndex = -1;
  std::string JointName;
  double JointStep = 0;
  double JointCentre = 0;    // the joint's value at 127 (radians, or metres for a prismatic joint)
  bool JointSlides = false;  // prismatic: JointStep and JointCentre are in metres
  // The motor that drives the same joint on the other side of the model (-1: none; this motor
  // itself for one on the centre line), and −1 where a mirror takes the value to 254 − v, +1
  // where it copies it.
  int Mirror = -1;
  int MirrorSign = 1;
};

class TMotorMap {
public:
  // Every motor unused.
  TMotorMap();

  // The motor's entry, or null for a number above 254 (negative ones read unsigned land there).
  const TMappedMotor* Find(std::uint32_t motor) const;
  TMappedMotor& operator[](int motor) { return FMotors[static_cast<std::size_t>(motor)]; }
  const TMappedMotor& operator[](int motor) const { return FMotors[static_cast<std::size_t>(motor)]; }

  // Joint motors turn their bone from its rest angle (RestAngle + the motor's angle, so 127 is
  // the rest pose) instead of setting the angle outright as the figure's table does.
  bool RestRelative = false;

private:
  std::array<TMappedMotor, cMapMotorCount> FMotors;
};

// The last value each motor was given (none: never commanded), whole or with a fraction.
using TMotorValues = std::array<std::optional<double>, cMapMotorCount>;

// The built-in figure's motor table as a map, described with MotorDescription, mirrored with
// FigureMotorMirror; bone names are taken from the skeleton by the table's pose entries.
TMotorMap BuiltInMotorMap(const TSkeleton& figure);

// The table's joint and position rows for a model other than the figure: joints by pose entry
// where the skeleton has that bone ("bone NAME, about y"), positions; faces and the rest unused.
TMotorMap TableMotorMapFor(const TSkeleton& skeleton);

// Makes the map's joint motors rest-relative: RestAngle of each is the angle of its bone about
// its axis in `rest` (a model's first frame; 0 where the frame has no such entry).
void MakeRestRelative(TMotorMap& map, const TSkeletonFrame& rest);

// The starter map for a model other than the figure: one row per bone and axis, motors 0, 1,
// 2, ... in the bones' depth-first order, each bone about x, y and z with factor 1 (so at most
// 84 bones; the rest are left out), then the position motors X, Y and Z after them.
TMotorMap StarterMotorMap(const TSkeleton& skeleton);

// The map a user's model gets without a map file: one motor per driven joint of the skeleton
// (revolute, continuous, prismatic; not mimics), in the file's order from motor 0, each
// reaching its joint's whole range over 0..255 (a continuous joint a whole turn): 127 is the
// joint's zero when the zero lies within its limits, otherwise the middle of them. The starter
// map (StarterMotorMap) when the skeleton has no joints.
TMotorMap ModelMotorMapFor(const TSkeleton& skeleton);

// The joint value a motor value asks for: JointCentre + (v − 127) × JointStep (limits are
// applied by the joint).
double MotorValueToJointValue(const TMappedMotor& motor, double value);

// Checks the rows of map file `fileName` and resolves bone names in the skeleton (the first bone
// of that name, depth first). Raises EMotorMapError "FILE: motor N: what is wrong" (or
// "FILE: entry I: ..." for a row without a usable motor number, I counted from 1). A mirror may
// be given on one row of a pair or on both (then alike); the other row gets it too.
TMotorMap ResolveMotorMap(const std::string& fileName, const std::vector<TMapRow>& rows, TSkeleton& skeleton);

// The map as JSON text, one motor per line, in the form ResolveMotorMap reads; unused motors
// are left out.
std::string MotorMapJson(const TMotorMap& map);

// Coordinate of a position motor: unitsPerStep × (v − 127) rounded to single; with 2 units per
// step the same bits as MotorValueToPosition.
float MotorValueToPosition(double value, double unitsPerStep);
