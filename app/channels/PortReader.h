#pragma once
// Reads a pseudo-terminal's master side on a thread of its own, as soon as bytes arrive, so that
// a host that flushes its port (tcflush) finds nothing of what it wrote still waiting, whatever
// the user-interface thread is busy with. The opens, writes and closes of the terminal's device
// file (inotify) are read on the same thread, and the opens and closes queued between the bytes
// in the order they happened (the watch must include IN_MODIFY). The owner takes the queue on its own
// thread (Take) when the wake-up descriptor becomes readable.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct TPortInput {
  enum TKind : std::uint8_t { ikBytes, ikOpen, ikClose };
  TKind Kind = ikBytes;
  std::vector<std::uint8_t> Bytes;  // ikBytes only
};

class TPortReader {
public:
  // Bytes queued and not yet taken beyond which the reader stops reading, so that the terminal
  // holds the host back instead of the queue growing without bound.
  static constexpr std::size_t cMaxQueuedBytes = 4 << 20;

  // `master`: non-blocking master side; `watch`: a non-blocking inotify descriptor watching the
  // terminal's opens and closes, or -1. Both stay owned by the caller and must outlive this.
  TPortReader(int master, int watch);
  ~TPortReader();
  TPortReader(const TPortReader&) = delete;
  TPortReader& operator=(const TPortReader&) = delete;

  // Readable (an eventfd) whenever something was queued since the last Take.
  int WakeDescriptor() const { return FWake; }
  // Everything queued, in order; clears the wake-up.
  std::vector<TPortInput> Take();

  // Where the bytes read in one round go among the opens and closes read around them (`events`;
  // `writes[i]`: a write came right before events[i]; `writeAtEnd`: one came after the last).
  // A write's bytes can be read a moment before its event is posted; an open's and a close's
  // events are posted at once. So the bytes go after an open that a write followed (they may be
  // the new controller's); else before the first close, when a write came right before it and
  // no open before it (the closing controller's last bytes); else after the last open (a new
  // controller's first bytes), or at the end. Only when one controller writes and closes and the
  // next opens and writes, all before the reader gets a turn, do their bytes come together,
  // after the close.
  static std::size_t BytesPlace(const std::vector<TPortInput>& events, const std::vector<bool>& writes,
                                bool writeAtEnd);

private:
  void Run();
  // Reads what is there, at most `room` bytes.
  void ReadBytes(std::vector<TPortInput>& read, std::size_t room);
  // Appends the opens and closes to `read`, and to `writes` whether a write came right before
  // each; `writeAtEnd`: whether one came after the last.
  void ReadEvents(std::vector<TPortInput>& read, std::vector<bool>& writes, bool& writeAtEnd);

  int FMaster;
  int FWatch;
  int FWake = -1;  // the reader → the owner: something is queued
  int FStop = -1;  // the owner → the reader: stop, or room in the queue again
  std::mutex FLock;
  std::vector<TPortInput> FQueue;
  std::size_t FQueuedBytes = 0;
  bool FStopping = false;
  std::thread FThread;
};
