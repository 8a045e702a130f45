// The Maestro's binary commands: the compact protocol (a command byte with bit 7 set, then
// 7-bit data bytes) and the Pololu protocol (0xAA, a device number, the same command with bit 7
// cleared, the same data). Commands for another device number are read whole and ignored, so
// several boards may share one line. Free of any UI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ServoBoard/BoardCommand.h"

inline constexpr int cDefaultDeviceNumber = 12;
// The Maestro's serial-protocol error bit, set by a malformed command.
inline constexpr std::uint16_t cMaestroProtocolError = 0x0010;

class TMaestroDecoder {
public:
  // `deviceNumber` 0..127: the Pololu-protocol commands this board takes.
  explicit TMaestroDecoder(int deviceNumber = cDefaultDeviceNumber) : FDevice(deviceNumber) {}

  // Whether `byte` starts a Maestro command: 0x84 set target, 0x87 speed, 0x89 acceleration,
  // 0x8A set PWM, 0x90 get position, 0x93 get moving state, 0x9F set several targets, 0xA1 get
  // errors, 0xA2 go home, 0xA4 stop script, 0xA7 restart script, 0xA8 restart script with a
  // parameter, 0xAE get script status, 0xAA Pololu protocol.
  static bool Starts(std::uint8_t byte);

  // Begins a command with a byte for which Starts holds; then Feed takes the bytes after it.
  // Complete commands are appended to `commands`; a malformed command of this device appends
  // boProtocolError.
  TFeedResult Begin(std::uint8_t byte, std::vector<TBoardCommand>& commands);
  TFeedResult Feed(std::uint8_t byte, std::vector<TBoardCommand>& commands);

  // The bytes of the command read so far.
  std::string_view Bytes() const { return FBytes; }

private:
  TFeedResult Complete(std::vector<TBoardCommand>& commands);
  // Data bytes the command needs, known once its header (and 0x9F's count) is read.
  std::size_t DataLength() const;

  int FDevice;
  std::string FBytes;
  std::uint8_t FCommand = 0;  // with bit 7 set
  std::size_t FHeader = 0;    // bytes before the data: 1 compact, 3 Pololu
  bool FOurs = true;          // compact, or Pololu with our device number
  bool FSkipping = false;     // an unknown command for another device: its data is skipped
};
