// The virtual servo board without its port: decodes what the host writes (TServoDispatcher),
// carries it out on the channels' motion model (TServoMotion), keeps the Maestro's error bits
// and the Firmata pins, and writes the replies. The port (app/channels/ServoPort) feeds it bytes with
// the time, writes the replies back and steps it while a channel moves. Free of any UI.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ServoBoard/ServoDispatcher.h"
#include "ServoBoard/ServoMotion.h"
#include "ServoBoard/Ssc32Decoder.h"

// Firmata pins the board announces (0..31), each offering servo mode only.
inline constexpr int cFirmataPins = 32;
inline constexpr int cFirmataServoMode = 4;
// Pulse range of a Firmata pin until SERVO_CONFIG says otherwise, in µs.
inline constexpr int cFirmataMinPulse = 544;
inline constexpr int cFirmataMaxPulse = 2400;
// What the board answers to VER and REPORT_FIRMWARE.
inline constexpr std::string_view cSsc32Version = "SSC32-V2.50-tolvay\r";
inline constexpr std::string_view cFirmataName = "tolvay";
// The length of a motion tick.
inline constexpr std::int64_t cTickMilliseconds = 10;

// Which board the port is (`tolvay --board`). bkAuto answers every protocol and writes nothing
// a host did not ask for; bkFirmata also announces itself when a host opens the port, as a
// Firmata board does after the reset that opening its port causes, and reads the bytes that
// Firmata shares with the Maestro and Mini SSC as Firmata from the start; the other kinds answer
// as bkAuto does.
enum TBoardKind : std::uint8_t { bkAuto, bkMaestro, bkSsc32, bkFirmata, bkMiniSsc };
// "auto", "maestro", "ssc32", "firmata" or "minissc"; nothing for any other text.
std::optional<TBoardKind> ParseBoardKind(std::string_view name);

class TServoBoard {
public:
  explicit TServoBoard(int deviceNumber = cDefaultDeviceNumber) : FDispatcher(deviceNumber) {}

  // Brings the motion up to `nowMs` (a monotonic clock in ms), then decodes and carries out
  // the bytes: the motor values the figure must take go to `moves` in order (each with the time
  // of its tick, or `nowMs`), the replies to `replies`.
  void Feed(std::span<const std::uint8_t> bytes, std::int64_t nowMs, std::vector<TMotorValue>& moves,
            std::vector<std::uint8_t>& replies);
  // Steps the motion by every whole tick up to `nowMs` since it started moving.
  void AdvanceTo(std::int64_t nowMs, std::vector<TMotorValue>& moves);
  // When the next tick is due (meaningful while Moving()).
  std::int64_t NextTick() const { return FTickOrigin + cTickMilliseconds; }
  bool Moving() const { return FMotion.Moving(); }

  // REPORT_VERSION, the reply to its query.
  static std::vector<std::uint8_t> FirmataVersion() { return {0xF9, 2, 5}; }
  // REPORT_FIRMWARE with the board's name, the reply to its query.
  static std::vector<std::uint8_t> FirmataFirmware();
  // What a Firmata board sends on its own when it starts: REPORT_VERSION, then REPORT_FIRMWARE.
  static std::vector<std::uint8_t> FirmataAnnouncement();

  // A motor value that another channel (X11, UDP, the window's panel) gave the figure: the
  // channel's target and position become it, so that queries answer what the figure shows and
  // the next command moves from there.
  void SetByOtherChannel(int motor, double value);

  TServoMotion& Motion() { return FMotion; }
  const TServoMotion& Motion() const { return FMotion; }
  TServoDispatcher& Dispatcher() { return FDispatcher; }

private:
  struct TPin {
    int Mode = cFirmataServoMode;
    int Min = cFirmataMinPulse;
    int Max = cFirmataMaxPulse;
    std::int32_t Value = 0;
  };

  void Execute(const TBoardCommand& command, std::vector<std::uint8_t>& replies);
  void FirmataWrite(int pin, std::int32_t value, std::int64_t nowMs, std::vector<TMotorValue>& moves);

  TServoDispatcher FDispatcher;
  TServoMotion FMotion;
  std::vector<TBoardCommand> FCommands;
  std::vector<TGroupTarget> FGroup;
  std::array<TPin, cFirmataPins> FPins{};
  std::array<int, cSsc32Channels> FOffsets{};  // SSC-32 pulse offsets (PO), µs
  // Channels sending pulses: given a target or a value, and not turned off since (a Maestro
  // reports position 0 for a channel that is off).
  std::array<bool, TServoMotion::cChannels> FPulsing{};
  std::uint16_t FErrors = 0;
  std::int64_t FTickOrigin = 0;
};
