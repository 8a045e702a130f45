/*
 * Builds the timeline's row list from a motor map. MotionRows walks the motors in number order,
 * keeps those the map drives or the motion sets, names each one and asks LimbOf for its group,
 * then sorts by group. LimbOf works on whole lower-case words, and the first list that matches
 * decides, so the order of its tests matters.
 */
#include "editor/MotionRows.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// The words of a text: runs of letters, in lower case ("rt_fr_up_leg" gives rt, fr, up, leg).
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word, which would otherwise never be pushed.
  for (const char c : text + ' ') {
    if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

bool AnyOf(const std::vector<std::string>& words, std::initializer_list<const char*> wanted) {
  // Whole words are compared, so "forearm" does not count as "arm".
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const char* w) { return word == w; });
  });
}

}  // namespace

const char* LimbName(TLimb limb) {
  static constexpr std::array<const char*, 6> names = {"arms", "legs", "body", "head", "face", "other"};
  return names[static_cast<std::size_t>(limb)];
}

TLimb LimbOf(const std::string& description, const std::string& boneName) {
  const std::vector<std::string> words = Words(description + ' ' + boneName);
  // Arms are tested before legs because of names such as "rt_fr_up_leg": it holds both "fr" and
  // "leg", and must end up with the arms.
  if (AnyOf(words, {"arm", "arms", "hand", "shoulder", "elbow", "wrist", "fr"})) return TLimb::Arms;
  if (AnyOf(words, {"leg", "legs", "foot", "knee", "ankle", "hip", "thigh", "bk"})) return TLimb::Legs;
  // Face words come before head words, so "head eye" gives the face.
  if (AnyOf(words, {"face", "eye", "eyes", "mouth", "pupil", "pupils", "jaw", "lip", "lips", "eyelid", "brow"}))
    return TLimb::Face;
  if (AnyOf(words, {"head", "neck"})) return TLimb::Head;
  if (AnyOf(words, {"body", "torso", "chest", "waist", "spine", "pelvis", "figure", "position", "base"}))
    return TLimb::Body;
  return TLimb::Other;
}

bool MotorDriven(const TMotorMap& map, int motor) {
  const TMappedMotor& mapped = map[motor];
  return mapped.Row.Action != maNone || mapped.JointIndex >= 0;
}

std::vector<TMotionRow> MotionRows(const TMotorMap& map, const std::vector<int>& alsoMotors) {
  std::vector<TMotionRow> rows;
  for (int motor = 0; motor < cMapMotorCount; ++motor) {
    const bool driven = MotorDriven(map, motor);
    if (!driven && std::find(alsoMotors.begin(), alsoMotors.end(), motor) == alsoMotors.end()) continue;
    const TMappedMotor& mapped = map[motor];
    TMotionRow row;
    row.Motor = motor;
    // The joint's name is preferred, and the bone's name is used only when there is no joint name.
    row.Limb = driven ? LimbOf(mapped.Description, mapped.JointName.empty() ? mapped.BoneName : mapped.JointName)
                      : TLimb::Other;
    row.Name = driven && !mapped.Description.empty() ? mapped.Description : "motor " + std::to_string(motor);
    rows.push_back(row);
  }
  // A stable sort on the limb alone keeps the motor number order within each limb. The limb order
  // is the order of the TLimb values.
  std::stable_sort(rows.begin(), rows.end(), [](const TMotionRow& a, const TMotionRow& b) { return a.Limb < b.Limb; });
  return rows;
}
