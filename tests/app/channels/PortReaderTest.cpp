// The servo port's reader: where bytes go among the opens and closes read around them, and a
// real pseudo-terminal whose controllers open, write, close and reopen while the reader runs.
#include "channels/PortReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Events as letters: O an open, C a close, w a write before the next event (or at the end).
struct TRound {
  std::vector<TPortInput> Events;
  std::vector<bool> Writes;
  bool WriteAtEnd = false;
};

TRound Round(const std::string& shape) {
  TRound round;
  bool written = false;
  for (const char c : shape) {
    if (c == 'w') {
      written = true;
      continue;
    }
    round.Events.push_back({c == 'O' ? TPortInput::ikOpen : TPortInput::ikClose, {}});
    round.Writes.push_back(written);
    written = false;
  }
  round.WriteAtEnd = written;
  return round;
}

TEST(PortReader, BytesGoBetweenTheClosingAndTheNextController) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},      // bytes alone
      {"w", 0},     // a write seen after its bytes were read
      {"wC", 0},    // the closing controller's last bytes come before its close
      {"C", 1},     // bytes after a close with no write before it: written after it
      {"Ow", 1},    // a new controller's first bytes
      {"O", 1},     // ... whose write is not posted yet
      {"COw", 2},   // the next controller's bytes after the close and its open
      {"wCO", 0},   // the last bytes before the close, the next one has not written
      {"wCOw", 2},  // both wrote before the reader got a turn: together, after the close
      {"wOw", 1},   // a second controller joins while the first one writes
      {"CwO", 2},   // a stray write between: the bytes after the last open
  };
  for (const auto& [shape, place] : cases) {
    SCOPED_TRACE(shape);
    const TRound round = Round(shape);
    EXPECT_EQ(TPortReader::BytesPlace(round.Events, round.Writes, round.WriteAtEnd), place);
  }
}

// A real pseudo-terminal, its terminal side held open as the servo port holds it.
class TTerminal {
public:
  TTerminal() {
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    grantpt(FMaster);
    unlockpt(FMaster);
    FPath = ptsname(FMaster);
    FHeld = open(FPath.c_str(), O_RDWR | O_NOCTTY);
    termios settings{};
    tcgetattr(FHeld, &settings);
    cfmakeraw(&settings);
    tcsetattr(FHeld, TCSANOW, &settings);
    FWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(FWatch, FPath.c_str(), IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
  }
  ~TTerminal() {
    close(FWatch);
    close(FHeld);
    close(FMaster);
  }
  int FMaster = -1;
  int FHeld = -1;
  int FWatch = -1;
  std::string FPath;
};

// What the reader has queued once `count` inputs are there (at most 10 s), as letters: O, C, and
// the bytes themselves in brackets (consecutive reads joined).
std::string Queued(TPortReader& reader, std::size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string shape;
  std::size_t inputs = 0;
  while (inputs < count && std::chrono::steady_clock::now() < until) {
    pollfd ready{reader.WakeDescriptor(), POLLIN, 0};
    poll(&ready, 1, 100);
    for (const TPortInput& input : reader.Take()) {
      if (input.Kind == TPortInput::ikBytes) {
        if (shape.empty() || shape.back() != ']') {
          shape += "[]";
          ++inputs;
        }
        shape.insert(shape.size() - 1, std::string(input.Bytes.begin(), input.Bytes.end()));
      } else {
        shape += input.Kind == TPortInput::ikOpen ? 'O' : 'C';
        ++inputs;
      }
    }
  }
  return shape;
}

// Each controller's bytes between its open and its close, whether it closes after writing at
// once or lingers; the next controller's bytes after it.
TEST(PortReader, OpensBytesAndClosesComeInTheirOrder) {
  TTerminal terminal;
  TPortReader reader(terminal.FMaster, terminal.FWatch);
  const auto controller = [&](const std::string& bytes, bool linger) {
    const int port = open(terminal.FPath.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(port, 0);
    ASSERT_EQ(write(port, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (linger) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    close(port);
  };
  controller("3 1", false);
  EXPECT_EQ(Queued(reader, 3), "O[3 1]C");
  controller("#1P15", true);
  controller("\x84\x01", false);
  EXPECT_EQ(Queued(reader, 6), "O[#1P15]CO[\x84\x01]C");
}

// A controller that writes more than the queue holds is held back by the terminal, not dropped:
// every byte arrives once the owner takes the queue.
TEST(PortReader, AFullQueueHoldsTheWriterBack) {
  TTerminal terminal;
  TPortReader reader(terminal.FMaster, -1);
  const std::size_t total = TPortReader::cMaxQueuedBytes + (1 << 20);
  std::atomic<std::size_t> written = 0;
  std::thread writer([&] {
    const int port = open(terminal.FPath.c_str(), O_WRONLY | O_NOCTTY);
    const std::string block(1 << 16, 'x');
    for (std::size_t sent = 0; sent < total; sent += block.size()) {
      if (write(port, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
      written += block.size();
    }
    close(port);
  });
  // until the writer is held back: nothing more written for 200 ms (at most 20 s)
  for (std::size_t before = 0, still = 0; still < 4 && written < total; still = written == before ? still + 1 : 0) {
    before = written;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::size_t first = 0;
  for (const TPortInput& input : reader.Take()) first += input.Bytes.size();
  EXPECT_EQ(first, TPortReader::cMaxQueuedBytes) << "the reader stops at its limit";
  std::size_t received = first;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (received < total && std::chrono::steady_clock::now() < until) {
    pollfd ready{reader.WakeDescriptor(), POLLIN, 0};
    poll(&ready, 1, 100);
    for (const TPortInput& input : reader.Take()) received += input.Bytes.size();
  }
  writer.join();
  EXPECT_EQ(received, total);
}

}  // namespace
