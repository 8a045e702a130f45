#include "ServoBoard/FirmataDecoder.h"

namespace {

constexpr std::uint8_t cStartSysEx = 0xF0;
constexpr std::uint8_t cEndSysEx = 0xF7;

// Whole length of a message that is not SysEx, by its first byte; 0 for one that is no
// Firmata message.
std::size_t MessageLength(std::uint8_t byte) {
  if (byte >= 0x90 && byte <= 0x9F) return 3;  // digital I/O message
  if (byte >= 0xC0 && byte <= 0xDF) return 2;  // report analog pin / digital port
  if (byte >= 0xE0 && byte <= 0xEF) return 3;  // analog message
  switch (byte) {
    case 0xF4: return 3;  // set pin mode
    case 0xF5: return 3;  // set digital pin value
    case 0xF9: return 1;  // report version
    case 0xFF: return 1;  // system reset
    default: return 0;
  }
}

std::int32_t Word(std::uint8_t low, std::uint8_t high) { return low | (high << 7); }

}  // namespace

bool TFirmataDecoder::Starts(std::uint8_t byte, TBoardProtocol last) {
  if ((byte >= 0x90 && byte <= 0x9F) || byte == 0xFF) return last == bpFirmata;
  return byte == cStartSysEx || MessageLength(byte) != 0;
}

TFeedResult TFirmataDecoder::Begin(std::uint8_t byte, std::vector<TBoardCommand>& commands) {
  FBytes.assign(1, static_cast<char>(byte));
  FOverlong = false;
  FLength = byte == cStartSysEx ? 0 : MessageLength(byte);
  if (FLength == 1) {
    commands.push_back({byte == 0xF9 ? boFirmataVersion : boFirmataReset});
    return frDone;
  }
  return frMore;
}

TFeedResult TFirmataDecoder::Feed(std::uint8_t byte, std::vector<TBoardCommand>& commands) {
  if (FLength == 0) {
    if (byte == cEndSysEx) return CompleteSysEx(commands);
    if (byte >= 0x80) return frBroken;
    if (FBytes.size() <= cMaxSysExBytes)
      FBytes += static_cast<char>(byte);
    else
      FOverlong = true;
    return frMore;
  }
  if (byte >= 0x80) return frBroken;
  FBytes += static_cast<char>(byte);
  if (FBytes.size() < FLength) return frMore;
  const auto first = static_cast<std::uint8_t>(FBytes[0]);
  const auto data1 = static_cast<std::uint8_t>(FBytes[1]);
  const auto data2 = static_cast<std::uint8_t>(FBytes[2]);
  if (first >= 0xE0 && first <= 0xEF)
    commands.push_back({boFirmataWrite, first & 0x0F, Word(data1, data2)});
  else if (first == 0xF4)
    commands.push_back({boFirmataPinMode, data1, data2});
  return frDone;  // digital messages, reporting switches, digital pin values: ignored
}

TFeedResult TFirmataDecoder::CompleteSysEx(std::vector<TBoardCommand>& commands) {
  if (FOverlong || FBytes.size() < 2) return frDone;
  const auto command = static_cast<std::uint8_t>(FBytes[1]);
  const std::size_t dataSize = FBytes.size() - 2;
  const auto data = [this](std::size_t i) { return static_cast<std::uint8_t>(FBytes[2 + i]); };
  switch (command) {
    case 0x79:  // REPORT_FIRMWARE: a query has no data
      if (dataSize == 0) commands.push_back({boFirmataFirmware});
      break;
    case 0x6B: commands.push_back({boFirmataCapabilities}); break;
    case 0x69: commands.push_back({boFirmataAnalogMapping}); break;
    case 0x6D:  // PIN_STATE_QUERY pin
      if (dataSize == 1) commands.push_back({boFirmataPinState, data(0)});
      break;
    case 0x70:  // SERVO_CONFIG pin min(2) max(2)
      if (dataSize == 5)
        commands.push_back({boFirmataServoConfig, data(0), Word(data(1), data(2)), Word(data(3), data(4))});
      break;
    case 0x6F:  // EXTENDED_ANALOG pin value(1..4 bytes, 7 bits each, low first)
      if (dataSize >= 2 && dataSize <= 5) {
        std::int32_t value = 0;
        for (std::size_t i = dataSize - 1; i >= 1; --i) value = (value << 7) | data(i);
        commands.push_back({boFirmataWrite, data(0), value});
      }
      break;
    default: break;  // sampling interval, string data, anything else: ignored
  }
  return frDone;
}
