// libFuzzer target for editing a motion: the bytes are a sequence of edits (key, delete, move,
// paste, interpolation, loop, mirror, record), undos, redos and saves on a small motion. After
// every step the motion must write and read back as itself; an edit that changed the motion must
// undo to exactly the motion before and redo to exactly the motion after; an edit refused with
// the motion's error must leave the motion as it was; and an unmodified document must hold the
// motion last saved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Motion/MotionDocument.h"
#include "Motion/MotionRecording.h"

namespace {

class TBytes {
public:
  TBytes(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
  bool Empty() const { return FAt >= FSize; }
  std::uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
  std::int64_t Time() { return static_cast<std::int64_t>(Byte()) * 8 + Byte() % 8; }  // 0..2047: keys collide
  double Value() { return Byte() + (Byte() % 4) * 0.25 - 0.5; }                       // -0.5..255.25: some clamped
  TInterpolation Interpolation() { return static_cast<TInterpolation>(Byte() % 4); }
  // Some of the document's keys, and now and then one it does not hold.
  std::vector<TKeyRef> Refs(const TMotionDocument& document) {
    const std::vector<TKeyRef> all = document.AllKeys();
    std::vector<TKeyRef> refs;
    const int count = Byte() % 16;
    for (int i = 0; i < count; ++i) {
      const std::uint8_t pick = Byte();
      if (all.empty() || pick == 255)
        refs.push_back({Time(), Byte() % 30});
      else
        refs.push_back(all[pick % all.size()]);
    }
    return refs;
  }

private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FAt = 0;
};

void Check(const TMotion& motion) {
  if (ParseMotion(WriteMotion(motion)) != motion) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TBytes bytes(data, size);
  TMotionDocument document(
      ParseMotion("motion 1\nkey 0 1=100 9=150/smooth\nkey 40 2=30/ramp:500 5=1\nkey 80 1=254/step\n"));
  TMirrorTable mirrors;
  mirrors.Pair(1, 9, 1);
  mirrors.Pair(2, 10, -1);
  mirrors.Pair(5, 5, -1);
  TMotion saved = document.Motion();
  for (int steps = 0; steps < 64 && !bytes.Empty(); ++steps) {
    const TMotion before = document.Motion();
    const std::uint8_t op = bytes.Byte() % 11;
    try {
      switch (op) {
        case 0: {
          const std::int64_t t = bytes.Time();
          std::vector<TMotorKey> keys;
          for (int n = bytes.Byte() % 6; n > 0; --n) {
            const TInterpolation how = bytes.Interpolation();
            keys.push_back(
                {bytes.Byte() % 30, bytes.Value(), how, how == TInterpolation::Ramp ? 1.0 + bytes.Byte() : 0.0});
          }
          document.SetKeys(t, keys);
          break;
        }
        case 1: document.DeleteKeys(bytes.Refs(document)); break;
        case 2: {
          const std::vector<TKeyRef> refs = bytes.Refs(document);
          document.MoveKeys(refs, bytes.Time() - 1024);
          break;
        }
        case 3: {
          const TMotionClip clip = document.Copy(bytes.Refs(document));
          document.Paste(clip, bytes.Time());
          break;
        }
        case 4: {
          const std::vector<TKeyRef> refs = bytes.Refs(document);
          document.SetInterpolation(refs, bytes.Interpolation(), bytes.Byte());
          break;
        }
        case 5: {
          const std::int64_t start = bytes.Time();
          if (bytes.Byte() % 4 == 0)
            document.SetLoop(std::nullopt);
          else
            document.SetLoop(TMotionLoop{start, start + bytes.Time() - 512});
          break;
        }
        case 6: document.Mirror(bytes.Refs(document), mirrors); break;
        case 7: {
          TMotionRecording recording;
          std::int64_t t = 0;
          for (int n = bytes.Byte() % 32; n > 0; --n) {
            t += bytes.Byte() % 50;
            recording.Add(t, bytes.Byte() % 30, bytes.Value());
          }
          document.AddRecorded(recording.Keys(bytes.Byte() % 8 * 0.5), bytes.Time());
          break;
        }
        case 8: document.Undo(); break;
        case 9: document.Redo(); break;
        case 10:
          document.MarkSaved("fuzz.motion");
          saved = document.Motion();
          break;
      }
    } catch (const EMotionError&) {
      if (document.Motion() != before) std::abort();
    }
    const TMotion after = document.Motion();
    Check(after);
    if (op <= 7 && after != before) {
      document.Undo();
      if (document.Motion() != before) std::abort();
      document.Redo();
      if (document.Motion() != after) std::abort();
    }
    if (!document.Modified() && document.Motion() != saved) std::abort();
  }
  return 0;
}
