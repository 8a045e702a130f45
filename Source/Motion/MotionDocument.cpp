/*
 * Edits a motion in steps that can be undone and redone. An editing method gathers the keyframes
 * it changes in a TEdit, as they will be afterwards, while the motion itself stays as it was;
 * Commit then turns them into a step, swaps it into the motion and adds it to the history. Undo
 * and Redo run the same swap again. Input is checked before Commit, so a refused edit throws with
 * motion and history untouched. Searching and swapping both depend on keyframes in strictly
 * ascending order of time, which the constructor demands and each swap keeps.
 */
#include "Motion/MotionDocument.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

namespace {

[[noreturn]] void Refuse(const std::string& message) { throw EMotionError(message); }

void CheckTime(std::int64_t milliseconds) {
  if (milliseconds < 0 || milliseconds > cMaxMotionMilliseconds)
    Refuse("time " + std::to_string(milliseconds) + " is out of range (0 to 1000000000000 ms)");
}

void CheckLoop(const std::optional<TMotionLoop>& loop) {
  if (loop && !(loop->Start >= 0 && loop->Start < loop->End && loop->End <= cMaxMotionMilliseconds))
    Refuse("the loop from " + std::to_string(loop->Start) + " to " + std::to_string(loop->End) +
           " ms must end after it starts, within 0 to 1000000000000 ms");
}

// A number for a message, as short as reads back the same.
std::string Shown(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

void CheckSpeed(TInterpolation interpolation, double speed) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. For
  // other interpolations the speed is not looked at.
  if (interpolation == TInterpolation::Ramp && !(speed > 0 && speed <= cMaxRampSpeed))
    Refuse("ramp speed " + Shown(speed) + " is out of range (above 0 up to 100000 us per second)");
}

// The key as a motion file holds it: motor checked, value clamped to 0..254 (and never −0, which
// the file cannot spell), speed 0 unless it ramps.
TMotorKey Normalised(TMotorKey key) {
  if (key.Motor < 0 || key.Motor >= cMotionMotors)
    Refuse("motor " + std::to_string(key.Motor) + " is out of range (0 to 254)");
  // Must come before the clamp, which would pass NaN on. Infinity is no error: it becomes 254, as
  // 300 does, and -5 becomes 0.
  if (std::isnan(key.Value)) Refuse("the value of motor " + std::to_string(key.Motor) + " is not a number");
  CheckSpeed(key.Interpolation, key.Speed);
  key.Value = std::clamp(key.Value, 0.0, cMaxMotionValue) + 0.0;
  if (key.Interpolation != TInterpolation::Ramp) key.Speed = 0;
  return key;
}

// The motion's keyframe at a time, or null.
const TKeyframe* FrameAt(const TMotion& motion, std::int64_t milliseconds) {
  // Binary search, right only while the keyframes ascend by time. The pointer leads into the
  // motion and is not to be kept past a Swap, which rebuilds the list.
  const auto found = std::lower_bound(motion.Keys.begin(), motion.Keys.end(), milliseconds,
                                      [](const TKeyframe& key, std::int64_t t) { return key.Milliseconds < t; });
  return found != motion.Keys.end() && found->Milliseconds == milliseconds ? &*found : nullptr;
}

const TMotorKey* MotorIn(const TKeyframe& frame, int motor) {
  for (const TMotorKey& key : frame.Motors)
    if (key.Motor == motor) return &key;
  return nullptr;
}

// Ordered and without duplicates, so a key selected twice is handled once. Copy needs refs of one
// time side by side to build one keyframe from them.
std::vector<TKeyRef> Sorted(std::vector<TKeyRef> refs) {
  std::sort(refs.begin(), refs.end());
  refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
  return refs;
}

std::int64_t Shifted(std::int64_t milliseconds, std::int64_t deltaMs) {
  // Both within ±cMaxMotionMilliseconds after the clamp of delta: no overflow.
  const std::int64_t delta = std::clamp(deltaMs, -cMaxMotionMilliseconds, cMaxMotionMilliseconds);
  // Keys pushed past either end stop there: 300 shifted by -500 gives 0, and so does 100.
  return std::clamp(milliseconds + delta, std::int64_t{0}, cMaxMotionMilliseconds);
}

}  // namespace

// The keyframes an edit changes, as they will be after it; taken from the motion when first
// touched.
class TMotionDocument::TEdit {
public:
  TEdit(const TMotion& motion, std::string name) : Name(std::move(name)), FMotion(motion) {}

  // The original key, unaffected by what the edit has done so far.
  const TMotorKey* Original(const TKeyRef& ref) const {
    const TKeyframe* frame = FrameAt(FMotion, ref.Milliseconds);
    return frame ? MotorIn(*frame, ref.Motor) : nullptr;
  }

  // Sets the motor's key at the time: in its place when the keyframe has that motor, else after
  // the keyframe's motors.
  void Set(std::int64_t milliseconds, const TMotorKey& key) {
    std::optional<TKeyframe>& frame = Frame(milliseconds);
    if (!frame) frame = TKeyframe{milliseconds, {}};
    for (TMotorKey& motor : frame->Motors)
      if (motor.Motor == key.Motor) {
        motor = key;
        return;
      }
    frame->Motors.push_back(key);
  }

  void Erase(const TKeyRef& ref) {
    std::optional<TKeyframe>& frame = Frame(ref.Milliseconds);
    if (!frame) return;
    auto& motors = frame->Motors;
    motors.erase(
        std::remove_if(motors.begin(), motors.end(), [&](const TMotorKey& key) { return key.Motor == ref.Motor; }),
        motors.end());
  }

  // The frames touched, as patches holding their state after the edit; unchanged ones left out.
  std::vector<TFramePatch> Patches() {
    // Moves the frames out, so it is good for one call. The map hands them over in ascending time,
    // the order Swap merges by.
    std::vector<TFramePatch> patches;
    patches.reserve(FFrames.size());
    for (auto& [time, frame] : FFrames) {
      // A keyframe without motors may not stand in a motion, so it becomes null, which tells Swap
      // to remove it.
      if (frame && frame->Motors.empty()) frame.reset();
      const TKeyframe* original = FrameAt(FMotion, time);
      // Skips a frame equal to the original, or absent both before and after, so an edit that
      // changes no key yields no patches.
      if (frame ? original && *original == *frame : !original) continue;
      patches.push_back({time, std::move(frame)});
    }
    return patches;
  }

  std::string Name;
  bool LoopChanged = false;
  std::optional<TMotionLoop> Loop;

private:
  std::optional<TKeyframe>& Frame(std::int64_t milliseconds) {
    // Copies the original only on the first touch; later calls get the entry with the edit's
    // changes so far. Null stands for no keyframe at that time.
    auto [entry, added] = FFrames.try_emplace(milliseconds);
    if (added)
      if (const TKeyframe* original = FrameAt(FMotion, milliseconds)) entry->second = *original;
    return entry->second;
  }

  const TMotion& FMotion;
  std::map<std::int64_t, std::optional<TKeyframe>> FFrames;
};

TMotionDocument::TMotionDocument(TMotion motion, std::string fileName)
    : FMotion(std::move(motion)), FFileName(std::move(fileName)) {
  // Only a motion that writes and reads back as itself can be edited into a file.
  const std::int64_t* previous = nullptr;
  for (TKeyframe& frame : FMotion.Keys) {
    CheckTime(frame.Milliseconds);
    if (previous && frame.Milliseconds <= *previous)
      Refuse("time " + std::to_string(frame.Milliseconds) + " is not after the key before (" +
             std::to_string(*previous) + ")");
    previous = &frame.Milliseconds;
    if (frame.Motors.empty()) Refuse("key at " + std::to_string(frame.Milliseconds) + " sets no motor");
    std::array<bool, cMotionMotors> set{};
    for (TMotorKey& key : frame.Motors) {
      key.Value += 0.0;  // −0 as 0, which is equal to it and which the file can spell
      // Normalised throws for a bad motor, NaN or a bad ramp speed, and alters other values it
      // does not accept. Comparing shows the change: 300 comes back as 254, a linear key with
      // speed 5 comes back with 0, and both are refused. It also has to run before the motor
      // number is used as an index below.
      if (!(Normalised(key) == key && key.Value >= 0 && key.Value <= cMaxMotionValue))
        Refuse("motor " + std::to_string(key.Motor) + " at " + std::to_string(frame.Milliseconds) +
               " has a value or speed a motion file cannot hold");
      if (set[static_cast<std::size_t>(key.Motor)])
        Refuse("motor " + std::to_string(key.Motor) + " is set twice in one key");
      set[static_cast<std::size_t>(key.Motor)] = true;
    }
  }
  CheckLoop(FMotion.Loop);
}

bool TMotionDocument::Modified() const { return CurrentId() != FSavedId; }

void TMotionDocument::MarkSaved(std::string fileName) {
  FFileName = std::move(fileName);
  FSavedId = CurrentId();
}

const TMotorKey* TMotionDocument::Find(const TKeyRef& ref) const {
  const TKeyframe* frame = FrameAt(FMotion, ref.Milliseconds);
  return frame ? MotorIn(*frame, ref.Motor) : nullptr;
}

std::vector<TKeyRef> TMotionDocument::AllKeys() const {
  std::vector<TKeyRef> refs;
  for (const TKeyframe& frame : FMotion.Keys) {
    const std::size_t first = refs.size();
    for (const TMotorKey& key : frame.Motors) refs.push_back({frame.Milliseconds, key.Motor});
    std::sort(refs.begin() + static_cast<std::ptrdiff_t>(first), refs.end());
  }
  return refs;
}

void TMotionDocument::SetKeys(std::int64_t milliseconds, const std::vector<TMotorKey>& keys) {
  CheckTime(milliseconds);
  TEdit edit(FMotion, "Key");
  for (const TMotorKey& key : keys) edit.Set(milliseconds, Normalised(key));
  Commit(edit);
}

void TMotionDocument::DeleteKeys(const std::vector<TKeyRef>& refs) {
  TEdit edit(FMotion, "Delete keys");
  for (const TKeyRef& ref : refs) edit.Erase(ref);
  Commit(edit);
}

std::vector<TKeyRef> TMotionDocument::MoveKeys(const std::vector<TKeyRef>& refs, std::int64_t deltaMs) {
  TEdit edit(FMotion, "Move keys");
  std::vector<std::pair<TKeyRef, TMotorKey>> moved;  // new ref, key; in the order of the old times
  // The old keys are all erased before the first is set again. With motor 1 at 100 and 200 moved
  // by 100, a single pass would write the key from 100 to 200 and then erase it when the turn of
  // the old 200 came.
  for (const TKeyRef& ref : Sorted(refs))
    if (const TMotorKey* key = edit.Original(ref)) {
      moved.push_back({{Shifted(ref.Milliseconds, deltaMs), ref.Motor}, *key});
      if (moved.back().first != ref) edit.Erase(ref);  // a key that stays keeps its place among its keyframe's motors
    }
  // Later old times set last, so they win where two land together.
  std::vector<TKeyRef> landed;
  for (const auto& [ref, key] : moved) {
    edit.Set(ref.Milliseconds, key);
    landed.push_back(ref);
  }
  Commit(edit);
  return Sorted(std::move(landed));
}

TMotionClip TMotionDocument::Copy(const std::vector<TKeyRef>& refs) const {
  TMotionClip clip;
  for (const TKeyRef& ref : Sorted(refs)) {
    const TMotorKey* key = Find(ref);
    if (!key) continue;
    if (clip.Keys.empty() || clip.Keys.back().Milliseconds != ref.Milliseconds)
      clip.Keys.push_back({ref.Milliseconds, {}});
    clip.Keys.back().Motors.push_back(*key);
  }
  if (!clip.Keys.empty()) {
    const std::int64_t first = clip.Keys.front().Milliseconds;
    // Times become relative to the earliest key: 500 and 800 turn into 0 and 300, to which Paste
    // adds its own time.
    for (TKeyframe& frame : clip.Keys) frame.Milliseconds -= first;
  }
  return clip;
}

std::vector<TKeyRef> TMotionDocument::Paste(const TMotionClip& clip, std::int64_t atMs) {
  CheckTime(atMs);
  TEdit edit(FMotion, "Paste");
  std::vector<TKeyRef> pasted;
  for (const TKeyframe& frame : clip.Keys) {
    // Subtracting from the limit avoids a sum that could overflow; CheckTime has already put atMs
    // in range. At 999999999900 a clip time of 100 still fits, 101 does not.
    if (frame.Milliseconds < 0 || frame.Milliseconds > cMaxMotionMilliseconds - atMs)
      Refuse("a key pasted at " + std::to_string(atMs) + " + " + std::to_string(frame.Milliseconds) +
             " ms is out of range (0 to 1000000000000 ms)");
    for (const TMotorKey& key : frame.Motors) {
      edit.Set(atMs + frame.Milliseconds, Normalised(key));
      pasted.push_back({atMs + frame.Milliseconds, key.Motor});
    }
  }
  Commit(edit);
  return Sorted(std::move(pasted));
}

void TMotionDocument::SetInterpolation(const std::vector<TKeyRef>& refs, TInterpolation interpolation, double speed) {
  CheckSpeed(interpolation, speed);
  TEdit edit(FMotion, "Interpolation");
  for (const TKeyRef& ref : refs)
    if (const TMotorKey* original = edit.Original(ref)) {
      TMotorKey key = *original;
      key.Interpolation = interpolation;
      key.Speed = interpolation == TInterpolation::Ramp ? speed : 0;
      edit.Set(ref.Milliseconds, key);
    }
  Commit(edit);
}

void TMotionDocument::SetLoop(const std::optional<TMotionLoop>& loop) {
  CheckLoop(loop);
  TEdit edit(FMotion, "Loop");
  // Setting the loop the motion already has leaves this false, and Commit then records nothing.
  edit.LoopChanged = loop != FMotion.Loop;
  edit.Loop = loop;
  Commit(edit);
}

std::vector<TKeyRef> TMotionDocument::Mirror(const std::vector<TKeyRef>& refs, const TMirrorTable& table) {
  TEdit edit(FMotion, "Mirror");
  std::vector<TKeyRef> written;
  // Each from the original keys, so that a pair in the selection swaps.
  for (const TKeyRef& ref : Sorted(refs)) {
    const TMirrorTable::TEntry mirror = table.Of(ref.Motor);
    const TMotorKey* original = edit.Original(ref);
    // A negative motor in the table's entry means the key is skipped. The source key is not
    // erased: with only one of a pair selected, the other motor is written and the selected one
    // stays.
    if (mirror.Motor < 0 || !original) continue;
    TMotorKey key = *original;
    key.Motor = mirror.Motor;
    key.Value = TMirrorTable::Mirrored(key.Value, mirror.Sign) + 0.0;
    edit.Set(ref.Milliseconds, key);
    written.push_back({ref.Milliseconds, mirror.Motor});
  }
  Commit(edit);
  return Sorted(std::move(written));
}

std::vector<TKeyRef> TMotionDocument::AddRecorded(const TMotion& recorded, std::int64_t offsetMs) {
  CheckTime(offsetMs);
  TEdit edit(FMotion, "Record");
  // Each recorded motor's first and last time, with the offset.
  std::map<int, std::pair<std::int64_t, std::int64_t>> spans;
  for (const TKeyframe& frame : recorded.Keys) {
    if (frame.Milliseconds < 0 || frame.Milliseconds > cMaxMotionMilliseconds - offsetMs)
      Refuse("a key recorded at " + std::to_string(offsetMs) + " + " + std::to_string(frame.Milliseconds) +
             " ms is out of range (0 to 1000000000000 ms)");
    for (const TMotorKey& key : frame.Motors) {
      const std::int64_t t = offsetMs + frame.Milliseconds;
      auto [span, added] = spans.try_emplace(Normalised(key).Motor, t, t);
      span->second.first = std::min(span->second.first, t);
      span->second.second = std::max(span->second.second, t);
    }
  }
  // The recording replaces what its motors did between their first and last recorded time, ends
  // included. Motor 7 recorded at 0 and 400 with offset 1000 clears its old keys from 1000 to
  // 1400; one at 1500 stays, as do other motors. This has to come before the Set calls below, or
  // it would erase the new keys.
  for (const TKeyframe& frame : FMotion.Keys)
    for (const TMotorKey& key : frame.Motors)
      if (const auto span = spans.find(key.Motor);
          span != spans.end() && frame.Milliseconds >= span->second.first && frame.Milliseconds <= span->second.second)
        edit.Erase({frame.Milliseconds, key.Motor});
  std::vector<TKeyRef> added;
  for (const TKeyframe& frame : recorded.Keys)
    for (const TMotorKey& key : frame.Motors) {
      edit.Set(offsetMs + frame.Milliseconds, Normalised(key));
      added.push_back({offsetMs + frame.Milliseconds, key.Motor});
    }
  Commit(edit);
  return Sorted(std::move(added));
}

void TMotionDocument::Commit(TEdit& edit) {
  TStep step{edit.Name, edit.Patches(), edit.LoopChanged, edit.Loop, 0};
  // Returning here keeps the steps that can still be redone, which a real edit drops below.
  if (step.Frames.empty() && !step.LoopChanged) return;
  // A fresh id for each step, so a new step taking the place of an undone one in the history is
  // not mistaken for the saved state.
  step.Id = FNextId++;
  Swap(step);
  FSteps.resize(FDone);
  FSteps.push_back(std::move(step));
  FDone = FSteps.size();
}

// Its own inverse: motion and step trade contents, so running it on the same step again puts
// everything back. That holds only while steps are swapped in history order, as a step's frames
// belong to the state right next to it.
void TMotionDocument::Swap(TStep& step) {
  if (step.LoopChanged) std::swap(FMotion.Loop, step.Loop);
  if (step.Frames.empty()) return;
  // One pass merging the patches (sorted by time) into the keyframes; each patch takes what the
  // motion had at its time.
  std::vector<TKeyframe>& keys = FMotion.Keys;
  std::vector<TKeyframe> merged;
  merged.reserve(keys.size() + step.Frames.size());
  auto key = keys.begin();
  for (TFramePatch& patch : step.Frames) {
    while (key != keys.end() && key->Milliseconds < patch.Milliseconds) merged.push_back(std::move(*key++));
    std::optional<TKeyframe> had;
    // A match is taken out of the motion whether or not the patch has a keyframe to put in. With a
    // null patch at 200 the keyframe there is removed and kept in the patch, so the next Swap of
    // this step inserts it again.
    if (key != keys.end() && key->Milliseconds == patch.Milliseconds) had = std::move(*key++);
    if (patch.Frame) merged.push_back(std::move(*patch.Frame));
    patch.Frame = std::move(had);
  }
  while (key != keys.end()) merged.push_back(std::move(*key++));
  keys = std::move(merged);
}

void TMotionDocument::Undo() {
  if (!CanUndo()) return;
  // FDone counts the steps in effect, so the latest is at FDone - 1. With 3 steps done, Undo swaps
  // index 2 and leaves 2 done; Redo swaps index 2 again and only then counts it.
  --FDone;
  Swap(FSteps[FDone]);
}

void TMotionDocument::Redo() {
  if (!CanRedo()) return;
  Swap(FSteps[FDone]);
  ++FDone;
}

std::string TMotionDocument::UndoName() const { return CanUndo() ? FSteps[FDone - 1].Name : ""; }

// The step at FDone is the earliest of those undone, the one Redo would take next.
std::string TMotionDocument::RedoName() const { return CanRedo() ? FSteps[FDone].Name : ""; }
