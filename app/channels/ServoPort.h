#pragma once
// The virtual servo board: a pseudo-terminal whose terminal side a controller opens through a
// symbolic link, as it would open a USB serial adapter, and writes servo-board frames or
// "MOTOR VALUE" lines into (docs/motor-channel.md).

#include <QSocketNotifier>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "ChannelSupport.h"

// A channel that cannot be set up as asked; the message says why.
struct TChannelSetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Opens a pseudo-terminal, sets its terminal side raw and makes `link` (an absolute path) a
// symbolic link to it. An existing symbolic link at `link` is replaced; any other existing
// file is refused (TChannelSetupError) and left alone. The link is removed on destruction and
// when the process gets SIGINT or SIGTERM (one servo port per process), in both cases only
// while it still points to this port's terminal: another viewer may have taken it over.
//
// The viewer keeps the terminal side open itself, so a controller may close and reopen the
// port any number of times; its baud rate and line settings are accepted and ignored. The
// bytes are read on the UI thread whenever some are ready, all that are ready at once (for at
// most 50 ms before the event loop gets a turn), and every decoded command goes to onCommand
// in order. Bad input is skipped and reported on standard error at most once a second.
class TServoPort {
public:
  using TCommandHandler = TCommandQueue::TCommandHandler;

  TServoPort(const std::filesystem::path& link, TCommandHandler onCommand);
  ~TServoPort();
  TServoPort(const TServoPort&) = delete;
  TServoPort& operator=(const TServoPort&) = delete;

  const std::filesystem::path& Link() const { return FLink; }
  // The terminal side, /dev/pts/N.
  const std::string& TerminalPath() const { return FTerminalPath; }

private:
  void Drain();

  std::filesystem::path FLink;
  std::string FTerminalPath;
  int FMaster = -1;
  int FTerminal = -1;
  std::unique_ptr<QSocketNotifier> FNotifier;
  TServoStreamDecoder FDecoder;
  TCommandQueue FQueue;
  TBadInputReport FReport{"servo port", "lines"};
};
