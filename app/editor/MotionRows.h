#pragma once
// The timeline's rows: one per motor the map drives (and per motor the motion sets beyond
// them), grouped by limb. The limb is read from the words of the motor's description and bone
// name ("left arm", "rt_bk_up_leg", "head", "mouth"), so any map's rows group as a person
// reads them.

#include <string>
#include <vector>

#include "Motors/MotorMap.h"

enum class TLimb { Arms, Legs, Body, Head, Face, Other };

// "arms", "legs", "body", "head", "face", "other".
const char* LimbName(TLimb limb);

// The limb a motor belongs to, from its description and bone (or joint) name: a word "arm",
// "hand", "shoulder", "elbow", "wrist" or the figure's "fr" bones make an arm; "leg", "foot",
// "knee", "ankle", "hip", "thigh" or "bk" a leg (arm and leg words are looked for before the
// others); "body", "torso", "chest", "waist", "spine", "pelvis", "figure", "position", "base" the
// body; "head", "neck" the head; "face", "eye", "eyes", "mouth", "pupil", "pupils", "jaw", "lip"
// the face; anything else "other".
TLimb LimbOf(const std::string& description, const std::string& boneName);

struct TMotionRow {
  int Motor = 0;
  TLimb Limb = TLimb::Other;
  std::string Name;  // the motor's description, or "motor N" when the map gives none
};

// The rows for a map and the motors a motion sets: every driven motor of the map, and every
// motor of `alsoMotors` (0..254) the map does not drive (in "other", so no key is hidden), in
// limb order (arms, legs, body, head, face, other), by motor number within a limb.
std::vector<TMotionRow> MotionRows(const TMotorMap& map, const std::vector<int>& alsoMotors);

// Whether the map drives the motor (a joint, a position or a face number).
bool MotorDriven(const TMotorMap& map, int motor);
