#include "ServoBoard/MaestroDecoder.h"

namespace {

constexpr std::uint8_t cPololuStart = 0xAA;

bool Known(std::uint8_t command) {
  switch (command) {
    case 0x84:
    case 0x87:
    case 0x89:
    case 0x8A:
    case 0x90:
    case 0x93:
    case 0x9F:
    case 0xA1:
    case 0xA2:
    case 0xA4:
    case 0xA7:
    case 0xA8:
    case 0xAE: return true;
    default: return false;
  }
}

std::int32_t Word(std::uint8_t low, std::uint8_t high) { return low | (high << 7); }

}  // namespace

bool TMaestroDecoder::Starts(std::uint8_t byte) { return byte == cPololuStart || Known(byte); }

TFeedResult TMaestroDecoder::Begin(std::uint8_t byte, std::vector<TBoardCommand>& commands) {
  FBytes.assign(1, static_cast<char>(byte));
  FSkipping = false;
  FOurs = true;
  if (byte == cPololuStart) {
    FCommand = 0;
    FHeader = 3;
    return frMore;
  }
  FCommand = byte;
  FHeader = 1;
  return DataLength() == 0 ? Complete(commands) : frMore;
}

std::size_t TMaestroDecoder::DataLength() const {
  switch (FCommand) {
    case 0x84:
    case 0x87:
    case 0x89:
    case 0xA8: return 3;
    case 0x8A: return 4;  // on time, period
    case 0x90:
    case 0xA7: return 1;
    case 0x9F:
      // count, first channel, then two bytes per target
      return FBytes.size() > FHeader ? 2 + 2 * static_cast<std::size_t>(static_cast<std::uint8_t>(FBytes[FHeader])) : 2;
    default: return 0;
  }
}

TFeedResult TMaestroDecoder::Feed(std::uint8_t byte, std::vector<TBoardCommand>& commands) {
  if (byte >= 0x80) {
    // A command byte inside a command: this one is cut short.
    if (FSkipping) return FOurs ? frBroken : frEnded;  // our own unknown command was reported when it came
    if (!FOurs) return frEnded;
    commands.push_back({boProtocolError});
    return frBroken;
  }
  if (FSkipping) {
    if (FOurs) FBytes += static_cast<char>(byte);
    return frMore;
  }
  FBytes += static_cast<char>(byte);
  if (FBytes.size() == 2 && FHeader == 3) {
    FOurs = byte == FDevice;
    return frMore;
  }
  if (FBytes.size() == 3 && FHeader == 3) {
    FCommand = static_cast<std::uint8_t>(byte | 0x80);
    if (!Known(FCommand)) {
      // Its length is unknown: its data is skipped up to the next command byte (quietly for
      // another device's command, which may be one we do not know).
      FSkipping = true;
      if (FOurs) commands.push_back({boProtocolError});
      return frMore;
    }
  }
  if (FBytes.size() < FHeader + DataLength()) return frMore;
  return Complete(commands);
}

TFeedResult TMaestroDecoder::Complete(std::vector<TBoardCommand>& commands) {
  if (!FOurs) return frDone;
  const auto data = [this](std::size_t i) { return static_cast<std::uint8_t>(FBytes[FHeader + i]); };
  switch (FCommand) {
    case 0x84: commands.push_back({boTarget, data(0), Word(data(1), data(2))}); break;
    case 0x87: commands.push_back({boSpeed, data(0), Word(data(1), data(2))}); break;
    case 0x89: commands.push_back({boAcceleration, data(0), Word(data(1), data(2))}); break;
    case 0x90: commands.push_back({boGetPosition, data(0)}); break;
    case 0x93: commands.push_back({boGetMoving}); break;
    case 0xA1: commands.push_back({boGetErrors}); break;
    case 0xA2: commands.push_back({boGoHome}); break;
    case 0xAE: commands.push_back({boGetScriptStatus}); break;
    case 0x8A:
    case 0xA4:
    case 0xA7:
    case 0xA8: commands.push_back({boScriptOrPwm, FCommand}); break;
    case 0x9F: {
      const std::size_t count = data(0);
      for (std::size_t i = 0; i < count; ++i)
        commands.push_back({boTarget, static_cast<std::int32_t>(data(1) + i), Word(data(2 + 2 * i), data(3 + 2 * i))});
      break;
    }
    default: break;
  }
  return frDone;
}
