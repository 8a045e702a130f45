// A motion being edited: its keys, the file it came from, and the undo history of its edits.
// Every edit is one undo step with a short name for the Edit menu; undoing it gives back the
// motion exactly as it was (operator== on TMotion). The motion stays one that writes and reads
// back equal: times strictly increasing, no keyframe without a motor, values 0..254.
//
// An undo step holds only the keyframes its edit touched, so an edit costs in proportion to
// what it changes plus one pass over the keyframes, never a copy of the whole motion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Motion/Motion.h"
#include "Motion/MotionMirror.h"

// One motor's key: the motor's key in the keyframe at Milliseconds. Ordered by time, then motor.
struct TKeyRef {
  std::int64_t Milliseconds = 0;
  int Motor = 0;
  auto operator<=>(const TKeyRef&) const = default;
};

// Keys copied out of a motion, their times counted from the earliest of them (so the first
// keyframe is at 0); what Paste puts back at another time.
struct TMotionClip {
  std::vector<TKeyframe> Keys;  // times strictly increasing, from 0
  bool operator==(const TMotionClip&) const = default;
};

class TMotionDocument {
public:
  // A document holding `motion`, read from (or to be saved to) `fileName` ("" for a new one);
  // unmodified, with no history. Raises EMotionError for a motion that would not write and read
  // back as itself: times not strictly increasing or outside 0..cMaxMotionMilliseconds, a key
  // without a motor, a motor twice in a key, a value outside 0..254, a ramp speed outside
  // (0, cMaxRampSpeed] or a speed on a key that does not ramp, or a loop that does not end after
  // it starts.
  explicit TMotionDocument(TMotion motion = {}, std::string fileName = "");

  const TMotion& Motion() const { return FMotion; }
  const std::string& FileName() const { return FFileName; }
  // Whether the motion differs from the one last loaded or saved: edited since, and not undone
  // back to it.
  bool Modified() const;
  // The motion as it is now was saved to `fileName` (the document's name from now on).
  void MarkSaved(std::string fileName);

  // The motor's key at a time, or null.
  const TMotorKey* Find(const TKeyRef& ref) const;
  // Every key of the motion, in TKeyRef order.
  std::vector<TKeyRef> AllKeys() const;

  // The edits. Keys named by refs that the motion does not hold are skipped; each edit that
  // changes nothing leaves no undo step. Values are clamped to 0..254 (a panel's 255 keys as
  // 254) and a key that is not a ramp gets speed 0. Raises EMotionError, changing nothing, for
  // a motor above 254, a value that is not a number, a time outside 0..cMaxMotionMilliseconds,
  // or a ramp speed outside (0, cMaxRampSpeed].

  // "Key": the keys of `keys` at `milliseconds`, replacing those motors' keys there; the other
  // motors' keys at that time are kept, and a keyframe is created when there is none. A motor
  // given twice keeps its last key.
  void SetKeys(std::int64_t milliseconds, const std::vector<TMotorKey>& keys);
  // "Delete keys".
  void DeleteKeys(const std::vector<TKeyRef>& refs);
  // "Move keys": the keys shifted by `deltaMs` with their values and interpolations; a time
  // is clamped to 0..cMaxMotionMilliseconds. A moved key replaces the key of the same motor it
  // lands on; where two moved keys of one motor land on the same time (against a clamp), the one
  // from the later time stays. Returns the moved keys' new refs, sorted (the selection after).
  std::vector<TKeyRef> MoveKeys(const std::vector<TKeyRef>& refs, std::int64_t deltaMs);
  // The keys, their times counted from the earliest of them. No edit.
  TMotionClip Copy(const std::vector<TKeyRef>& refs) const;
  // "Paste": the clip's keys at `atMs` + their times, replacing the same motors' keys there.
  // Returns the pasted keys' refs, sorted.
  std::vector<TKeyRef> Paste(const TMotionClip& clip, std::int64_t atMs);
  // "Interpolation": how each key goes on to its motor's next key; `speed` for a ramp (µs per
  // second), ignored otherwise.
  void SetInterpolation(const std::vector<TKeyRef>& refs, TInterpolation interpolation, double speed = 0);
  // "Loop": the loop markers, or none. Raises EMotionError unless 0 <= Start < End <=
  // cMaxMotionMilliseconds.
  void SetLoop(const std::optional<TMotionLoop>& loop);
  // "Mirror": each key of a motor with a mirror in `table` written to its mirror motor at the same
  // time, with the mirrored value (TMirrorTable::Mirrored) and the same interpolation. Where a key
  // and its mirror's key at that time are both among `refs` they swap, each from the other's
  // original. Keys of motors without a mirror are left alone. Returns the refs of the keys
  // written, sorted.
  std::vector<TKeyRef> Mirror(const std::vector<TKeyRef>& refs, const TMirrorTable& table);
  // "Record": the keys of `recorded` (a motion of keys taken from a host, as TMotionRecording
  // gives) shifted by `offsetMs`; for each motor it sets, its keys from its first to its last
  // recorded time are replaced by the recorded ones. Returns the recorded keys' refs, sorted.
  std::vector<TKeyRef> AddRecorded(const TMotion& recorded, std::int64_t offsetMs);

  // Undo and redo of whole edits. Undo without an edit to undo (or redo without one to redo)
  // does nothing; a new edit drops what could be redone.
  void Undo();
  void Redo();
  bool CanUndo() const { return FDone > 0; }
  bool CanRedo() const { return FDone < FSteps.size(); }
  // The name of the edit Undo (Redo) would take back (carry out again): "Key", "Move keys", ...;
  // "" when there is none.
  std::string UndoName() const;
  std::string RedoName() const;

private:
  // A keyframe's state before or after an edit at one time: nullopt for no keyframe there.
  struct TFramePatch {
    std::int64_t Milliseconds = 0;
    std::optional<TKeyframe> Frame;
  };
  // One edit: the keyframes it touched, sorted by time, each holding the state the motion does not
  // have (after the edit while it is undone, before it while it is done); the same for the loop.
  struct TStep {
    std::string Name;
    std::vector<TFramePatch> Frames;
    bool LoopChanged = false;
    std::optional<TMotionLoop> Loop;
    std::uint64_t Id = 0;
  };
  class TEdit;

  void Commit(TEdit& edit);
  // Swaps the step's frames and loop with the motion's.
  void Swap(TStep& step);
  std::uint64_t CurrentId() const { return FDone == 0 ? 0 : FSteps[FDone - 1].Id; }

  TMotion FMotion;
  std::string FFileName;
  std::vector<TStep> FSteps;  // in the order they were done; those from FDone on are undone
  std::size_t FDone = 0;      // how many of FSteps are done
  std::uint64_t FNextId = 1;
  std::uint64_t FSavedId = 0;  // CurrentId() when last loaded or saved; none reachable: never again unmodified
};
