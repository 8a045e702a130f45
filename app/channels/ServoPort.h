#pragma once
// The virtual servo board: a pseudo-terminal whose terminal side a controller opens through a
// symbolic link, as it would open a USB serial adapter, and speaks any of the servo-board
// protocols of docs/motor-channel.md to.

#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChannelSupport.h"
#include "Motors/MotorMap.h"
#include "PortReader.h"
#include "ServoBoard/ServoBoard.h"

// A channel that cannot be set up as asked; the message says why.
struct TChannelSetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Opens a pseudo-terminal, sets its terminal side raw and makes `link` (an absolute path) a
// symbolic link to it. An existing symbolic link at `link` is replaced, unless it leads to a
// pseudo-terminal another running viewer holds open (TChannelSetupError naming that viewer);
// any other existing file is refused (TChannelSetupError) and left alone. The link is removed
// on destruction and when the process gets SIGINT, SIGTERM or SIGHUP (one servo port per
// process), in both cases only while it still points to this port's terminal: another viewer
// may have taken it over.
//
// The viewer keeps the terminal side open itself, so a controller may close and reopen the
// port any number of times; its baud rate and line settings are accepted and ignored. The
// bytes are read as soon as they arrive by a thread of their own (TPortReader), so that a host's
// tcflush finds nothing left, and handled on the UI thread in order with the controllers' opens
// and closes (for at most 50 ms before the event loop gets a turn), decoded by a TServoBoard (every protocol
// of docs/motor-channel.md); replies are written back at once, and every motor value the
// figure must take goes to onValue in order (whole values for Mini SSC frames and text lines,
// exactly as sent). While a channel moves, a timer steps the board every 10 ms; it stops when
// nothing moves. When the last controller closes the port, or after 1 s without a byte, a
// half-written command is dropped and counted. The port writes only replies to what a host
// asked, except as a Firmata board (`kind` bkFirmata): then a host that opens the port and
// stays silent for cFirmataStartMilliseconds is sent what StandardFirmata sends when it starts
// (TServoBoard::FirmataAnnouncement). Bad input is skipped and reported on standard error at
// most once a second.
class TServoPort {
public:
  // A motor value and the CLOCK_MONOTONIC time in ms it belongs to (a move's tick, however
  // late the event loop steps it).
  using TValueHandler = std::function<void(int motor, double value, std::int64_t milliseconds)>;

  // How long a Firmata board takes to start after the open resets it: by then the host's own
  // open has discarded what was in the port before.
  static constexpr int cFirmataStartMilliseconds = 250;

  TServoPort(const std::filesystem::path& link, TValueHandler onValue, int deviceNumber = cDefaultDeviceNumber,
             TBoardKind kind = bkAuto);
  ~TServoPort();
  TServoPort(const TServoPort&) = delete;
  TServoPort& operator=(const TServoPort&) = delete;

  const std::filesystem::path& Link() const { return FLink; }
  // The terminal side, /dev/pts/N.
  const std::string& TerminalPath() const { return FTerminalPath; }
  // Takes each motor's calibration (neutral, range, min, max) from the map.
  void SetCalibration(const TMotorMap& map);
  const TServoBoard& Board() const { return FBoard; }
  // A motor value the figure took, from whatever channel: unless it is one this port is
  // applying itself, the board takes it as the channel's target and position.
  void FigureTook(int motor, double value);

private:
  void Drain();
  void Tick();
  void AfterInput();
  void Apply();
  void WriteReplies();
  void Opened();
  void Closed();
  void Announce();
  // What a host is taken to speak until it speaks: Firmata on a Firmata board.
  TBoardProtocol FirstProtocol() const { return FKind == bkFirmata ? bpFirmata : bpMaestro; }

  std::filesystem::path FLink;
  std::string FTerminalPath;
  int FMaster = -1;
  int FTerminal = -1;
  int FWatch = -1;  // inotify: controllers opening and closing the terminal side
  std::unique_ptr<TPortReader> FReader;
  std::unique_ptr<QSocketNotifier> FNotifier;  // the reader has queued something
  std::deque<TPortInput> FInputs;              // taken from the reader, not yet handled
  QTimer FResumeTimer;
  TServoBoard FBoard;
  TBoardKind FKind;
  TValueHandler FOnValue;
  // Motor values still to apply, in order, also when applying one opens a modal box whose
  // event loop reads the port again.
  std::vector<TMotorValue> FPending;
  std::size_t FNext = 0;
  int FDepth = 0;
  const TMotorValue* FApplying = nullptr;  // the value being handed to onValue
  std::vector<std::uint8_t> FReplies;
  QTimer FTickTimer;
  QTimer FIdleTimer;
  QTimer FAnnounceTimer;
  int FControllers = 0;           // controllers holding the port open
  bool FReadSinceClosed = false;  // bytes came since the last controller closed the port
  TBadInputReport FReport{"servo port", "lines"};
};
