// The servo port's byte stream with every protocol it speaks, mixed freely: the first byte of a
// command picks its decoder.
//   0xFF                  Mini SSC frame (0xFF, channel, position), or Firmata's system reset
//                         when Firmata is what the host spoke last
//   0x84..0xA2, 0xAA      Maestro compact and Pololu protocol (TMaestroDecoder); 0x90..0x9F are
//                         Firmata digital messages when Firmata is what the host spoke last
//   0xC0..0xEF, 0xF0..0xF9  Firmata (TFirmataDecoder)
//   printable ASCII, space, tab  a text line up to CR, LF or CR LF: an SSC-32 command when it
//                         starts with a letter or with '#' and a digit (TSsc32Decoder), else a
//                         MOTOR VALUE line as ParseCommandLine reads it
// Any other byte outside a command is a stray byte. A byte of 0x80 or above inside a Maestro or
// Firmata command (except the end of a SysEx) or a text line cuts it short (counted as bad
// input) and is read afresh as the start of its own command, as 0xFF does inside a frame: a lost
// or extra byte costs at most one command. ESC cancels the text line being typed. Free of any UI.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ServoBoard/BoardCommand.h"
#include "ServoBoard/CommandDecoder.h"
#include "ServoBoard/FirmataDecoder.h"
#include "ServoBoard/MaestroDecoder.h"

class TServoDispatcher {
public:
  explicit TServoDispatcher(int deviceNumber = cDefaultDeviceNumber) : FMaestro(deviceNumber) {}

  // Decodes the bytes, appending every complete command to `commands` in order. Unfinished
  // commands wait for the next call.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<TBoardCommand>& commands);

  // Drops an unfinished command, counted as bad input: for when the host goes quiet.
  void DropUnfinished();
  // DropUnfinished, and forgets what the host spoke last: for when the controller closes the
  // port. The next host is taken to speak `first` until it speaks another protocol.
  void Reset(TBoardProtocol first = bpMaestro);
  // Whether a command is half read.
  bool Unfinished() const { return FState != sIdle; }
  TBoardProtocol LastProtocol() const { return FLast; }

  TBadInput TakeBadInput();
  const TBadInput& BadInput() const { return FBad; }

private:
  enum TState : std::uint8_t { sIdle, sChannel, sPosition, sLine, sOverlongLine, sMaestro, sFirmata };
  void Start(std::uint8_t byte, std::vector<TBoardCommand>& commands);
  void EndLine(std::vector<TBoardCommand>& commands);
  void BadLine(std::string_view line);
  void BadBytes(std::string_view bytes);
  // Handles a protocol decoder's answer; true when the byte must be read afresh.
  bool Took(TFeedResult result, std::string_view bytes, TBoardProtocol protocol);

  TState FState = sIdle;
  std::uint8_t FChannel = 0;
  std::string FLine;
  TMaestroDecoder FMaestro;
  TFirmataDecoder FFirmata;
  TBoardProtocol FLast = bpMaestro;
  TBadInput FBad;
};
