#include "PortReader.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

constexpr int cRaisedNice = -10;

void Signal(int eventDescriptor) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(eventDescriptor, &one, sizeof one);
}

void Clear(int eventDescriptor) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(eventDescriptor, &count, sizeof count);
}

}  // namespace

TPortReader::TPortReader(int master, int watch) : FMaster(master), FWatch(watch) {
  FWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  FStop = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FWake < 0 || FStop < 0) {
    if (FWake >= 0) close(FWake);
    if (FStop >= 0) close(FStop);
    throw std::runtime_error("cannot make the servo port's reader");
  }
  FThread = std::thread([this] { Run(); });
}

TPortReader::~TPortReader() {
  {
    std::lock_guard lock(FLock);
    FStopping = true;
  }
  Signal(FStop);
  FThread.join();
  close(FWake);
  close(FStop);
}

std::vector<TPortInput> TPortReader::Take() {
  std::vector<TPortInput> taken;
  bool wasFull = false;
  {
    std::lock_guard lock(FLock);
    Clear(FWake);
    taken.swap(FQueue);
    wasFull = FQueuedBytes >= cMaxQueuedBytes;
    FQueuedBytes = 0;
  }
  if (wasFull) Signal(FStop);  // the reader waits for room: there is some again
  return taken;
}

void TPortReader::ReadBytes(std::vector<TPortInput>& read, std::size_t room) {
  std::array<std::uint8_t, 4096> buffer;
  for (std::size_t total = 0; total < room;) {
    const ssize_t count = ::read(FMaster, buffer.data(), std::min(buffer.size(), room - total));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // EAGAIN: all read; EIO: nobody has the port open
    read.push_back({TPortInput::ikBytes, {buffer.data(), buffer.data() + count}});
    total += static_cast<std::size_t>(count);
  }
}

void TPortReader::ReadEvents(std::vector<TPortInput>& read, std::vector<bool>& writes, bool& writeAtEnd) {
  alignas(inotify_event) std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t count = ::read(FWatch, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_MODIFY) writeAtEnd = true;
      const bool opened = event->mask & IN_OPEN;
      const bool closed = event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
      if (opened || closed) {
        read.push_back({opened ? TPortInput::ikOpen : TPortInput::ikClose, {}});
        writes.push_back(writeAtEnd);
        writeAtEnd = false;
      }
    }
  }
}

std::size_t TPortReader::BytesPlace(const std::vector<TPortInput>& events, const std::vector<bool>& writes,
                                    bool writeAtEnd) {
  const auto writtenBefore = [&](std::size_t i) { return i < events.size() ? writes[i] : writeAtEnd; };
  const auto isOpen = [&](std::size_t i) { return events[i].Kind == TPortInput::ikOpen; };
  // after an open that a write followed
  for (std::size_t i = 0; i < events.size(); ++i)
    if (isOpen(i) && writtenBefore(i + 1)) return i + 1;
  // before a close that came right after a write, when no open came before it
  for (std::size_t i = 0; i < events.size() && !isOpen(i); ++i)
    if (writtenBefore(i)) return i;
  // after the last open, or at the end
  for (std::size_t i = events.size(); i > 0; --i)
    if (isOpen(i - 1)) return i;
  return events.size();
}

void TPortReader::Run() {
  // A host that flushes its port soon after writing loses what is still in the terminal's
  // buffers; on a busy machine this thread must get its turn before that. It asks for the lowest
  // real-time priority, or else a raised nice value, where the user may have either (root, or
  // CAP_SYS_NICE); it runs as any thread otherwise. It never spins: it waits in poll, and stops
  // reading while its queue is full, so it cannot keep the window's thread from running.
  const sched_param realTime{1};
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime) != 0) [[maybe_unused]]
    const int raised = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), cRaisedNice);
  std::vector<TPortInput> read;
  for (;;) {
    std::size_t room = 0;
    {
      std::lock_guard lock(FLock);
      if (FStopping) return;
      room = cMaxQueuedBytes - std::min(FQueuedBytes, cMaxQueuedBytes);
    }
    const bool full = room == 0;
    // While the queue is full the master is left alone: the terminal's own buffer then fills
    // and holds the host's writes back.
    std::array<pollfd, 3> ready{{{full ? -1 : FMaster, POLLIN, 0}, {FWatch, POLLIN, 0}, {FStop, POLLIN, 0}}};
    if (poll(ready.data(), ready.size(), -1) < 0 && errno != EINTR) return;
    if (ready[2].revents & POLLIN) Clear(FStop);
    // Events, bytes, events again; the bytes go where BytesPlace says.
    read.clear();
    std::vector<TPortInput> bytes;
    std::vector<bool> writes;  // per event: a write came right before it
    bool writeAtEnd = false;
    if (FWatch >= 0) ReadEvents(read, writes, writeAtEnd);
    if (!full) ReadBytes(bytes, room);
    if (FWatch >= 0) ReadEvents(read, writes, writeAtEnd);
    const std::size_t at = BytesPlace(read, writes, writeAtEnd);
    read.insert(read.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(bytes.begin()),
                std::make_move_iterator(bytes.end()));
    if (read.empty()) continue;
    std::lock_guard lock(FLock);
    for (TPortInput& input : read) {
      FQueuedBytes += input.Bytes.size();
      FQueue.push_back(std::move(input));
    }
    Signal(FWake);
  }
}
