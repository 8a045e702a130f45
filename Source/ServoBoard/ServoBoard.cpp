#include "ServoBoard/ServoBoard.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

void AppendWord(std::vector<std::uint8_t>& replies, int value) {
  replies.push_back(static_cast<std::uint8_t>(value & 0xFF));
  replies.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// A number as Firmata's 7-bit data bytes, low first, at least one byte.
void AppendSevenBits(std::vector<std::uint8_t>& replies, std::int64_t value) {
  do {
    replies.push_back(static_cast<std::uint8_t>(value & 0x7F));
    value >>= 7;
  } while (value > 0);
}

}  // namespace

void TServoBoard::AdvanceTo(std::int64_t nowMs, std::vector<TMotorValue>& moves) {
  if (!FMotion.Moving()) {
    FTickOrigin = nowMs;
    return;
  }
  while (FMotion.Moving() && nowMs - FTickOrigin >= cTickMilliseconds) {
    FMotion.Step();
    FTickOrigin += cTickMilliseconds;
    const std::size_t first = moves.size();
    FMotion.TakeChanged(moves);
    for (std::size_t i = first; i < moves.size(); ++i)
      moves[i].Milliseconds = FTickOrigin;  // the tick's own time, however late it is stepped
  }
  if (!FMotion.Moving()) FTickOrigin = nowMs;
}

std::optional<TBoardKind> ParseBoardKind(std::string_view name) {
  static constexpr std::pair<std::string_view, TBoardKind> kinds[] = {
      {"auto", bkAuto}, {"maestro", bkMaestro}, {"ssc32", bkSsc32}, {"firmata", bkFirmata}, {"minissc", bkMiniSsc}};
  for (const auto& [text, kind] : kinds)
    if (name == text) return kind;
  return std::nullopt;
}

std::vector<std::uint8_t> TServoBoard::FirmataFirmware() {
  std::vector<std::uint8_t> reply = {0xF0, 0x79, 2, 5};
  for (const char c : cFirmataName) {  // each character as two 7-bit bytes, low first
    reply.push_back(static_cast<std::uint8_t>(c & 0x7F));
    reply.push_back(static_cast<std::uint8_t>((static_cast<std::uint8_t>(c) >> 7) & 0x7F));
  }
  reply.push_back(0xF7);
  return reply;
}

std::vector<std::uint8_t> TServoBoard::FirmataAnnouncement() {
  std::vector<std::uint8_t> announcement = FirmataVersion();
  const std::vector<std::uint8_t> firmware = FirmataFirmware();
  announcement.insert(announcement.end(), firmware.begin(), firmware.end());
  return announcement;
}

void TServoBoard::Feed(std::span<const std::uint8_t> bytes, std::int64_t nowMs, std::vector<TMotorValue>& moves,
                       std::vector<std::uint8_t>& replies) {
  AdvanceTo(nowMs, moves);
  const bool wasMoving = FMotion.Moving();
  FCommands.clear();
  FDispatcher.Feed(bytes, FCommands);
  for (const TBoardCommand& command : FCommands) {
    if (command.Op == boMotor) {
      if (command.A >= 0 && command.A < TServoMotion::cChannels) {
        FMotion.SetValue(command.A, command.B);
        FPulsing[static_cast<std::size_t>(command.A)] = true;
      }
      moves.push_back({command.A, static_cast<double>(command.B), nowMs});
      continue;
    }
    if (command.Op == boFirmataWrite) {
      FirmataWrite(command.A, command.B, nowMs, moves);
      continue;
    }
    Execute(command, replies);
    const std::size_t first = moves.size();
    FMotion.TakeChanged(moves);
    for (std::size_t i = first; i < moves.size(); ++i) moves[i].Milliseconds = nowMs;
  }
  if (!wasMoving && FMotion.Moving()) FTickOrigin = nowMs;
}

void TServoBoard::SetByOtherChannel(int motor, double value) {
  if (motor < 0 || motor >= TServoMotion::cChannels) return;
  FMotion.SetValue(motor, value);
  FPulsing[static_cast<std::size_t>(motor)] = true;
}

void TServoBoard::FirmataWrite(int pin, std::int32_t value, std::int64_t nowMs, std::vector<TMotorValue>& moves) {
  if (pin >= cFirmataPins) return;
  TPin& state = FPins[static_cast<std::size_t>(pin)];
  state.Value = value;
  if (state.Mode != cFirmataServoMode) return;
  FPulsing[static_cast<std::size_t>(pin)] = true;
  // As on an Arduino, a write takes effect at once: a Maestro's speed and acceleration do not
  // govern it.
  if (value < state.Min) {
    // Degrees: the servo's angle, 0..180 its whole travel, which motor values 0..254 stand for,
    // 90 the rest; the pulse calibration does not come into it.
    const double motorValue = 127 + (std::min(value, 180) - 90) * 128 / 90.0;
    FMotion.SetValue(pin, motorValue);
    moves.push_back({pin, motorValue, nowMs});
    return;
  }
  FMotion.SetPulse(pin, std::min<double>(value, state.Max));
  const std::size_t first = moves.size();
  FMotion.TakeChanged(moves);
  for (std::size_t i = first; i < moves.size(); ++i) moves[i].Milliseconds = nowMs;
}

void TServoBoard::Execute(const TBoardCommand& command, std::vector<std::uint8_t>& replies) {
  const auto channel = [&command] { return command.A >= 0 && command.A < TServoMotion::cChannels; };
  switch (command.Op) {
    case boMotor: break;
    case boTarget:
      if (!channel()) break;
      FPulsing[static_cast<std::size_t>(command.A)] = command.B != 0;
      if (command.B == 0)
        FMotion.Stop(command.A);
      else
        FMotion.SetTarget(command.A, command.B / 4.0);
      break;
    case boSpeed:
      if (channel()) FMotion.SetSpeed(command.A, command.B);
      break;
    case boAcceleration:
      if (channel()) FMotion.SetAcceleration(command.A, command.B);
      break;
    case boGetPosition: {
      // A channel that is off reports 0, as a Maestro with its factory settings does.
      const double position =
          channel() && FPulsing[static_cast<std::size_t>(command.A)] ? FMotion.Position(command.A) : 0;
      AppendWord(replies, static_cast<int>(std::lround(position * 4)));
      break;
    }
    case boGetMoving: replies.push_back(FMotion.Moving() ? 1 : 0); break;
    case boGetErrors:
      AppendWord(replies, FErrors);
      FErrors = 0;
      break;
    case boGoHome: FMotion.GoHome(); break;
    case boGetScriptStatus: replies.push_back(0x01); break;  // no script running
    case boScriptOrPwm: break;
    case boProtocolError: FErrors |= cMaestroProtocolError; break;
    case boGroupTarget:
      FGroup.push_back({command.A, static_cast<double>(command.B), static_cast<double>(command.C)});
      break;
    case boGroupEnd: {
      std::vector<TGroupTarget> moving;
      for (TGroupTarget target : FGroup) {
        FPulsing[static_cast<std::size_t>(target.Channel)] = target.Pulse != 0;
        if (target.Pulse == 0) {
          FMotion.Stop(target.Channel);  // P0: pulses off
        } else {
          target.Pulse += FOffsets[static_cast<std::size_t>(target.Channel)];
          moving.push_back(target);
        }
      }
      FMotion.GroupMove(moving, command.A);
      FGroup.clear();
      break;
    }
    case boSscQueryMoving: replies.push_back(FMotion.Moving() ? '+' : '.'); break;
    case boSscQueryPulse:
      replies.push_back(static_cast<std::uint8_t>(std::min<long>(std::lround(FMotion.Position(command.A)) / 10, 255)));
      break;
    case boSscVersion: replies.insert(replies.end(), cSsc32Version.begin(), cSsc32Version.end()); break;
    case boSscStop: FMotion.Stop(command.A); break;
    // Inputs with nothing connected: the digital ones read high through their pull-ups (and so
    // never latched low), the analog ones 0 V.
    case boSscDigitalInput: replies.push_back('1'); break;
    case boSscAnalogInput: replies.push_back(0); break;
    case boSscPulseOffset:
      if (command.A >= 0 && command.A < cSsc32Channels) {
        int& offset = FOffsets[static_cast<std::size_t>(command.A)];
        FMotion.Shift(command.A, command.B - offset);
        offset = command.B;
      }
      break;
    case boSscOutput:  // a discrete output sends no pulses
      FMotion.Stop(command.A);
      FPulsing[static_cast<std::size_t>(command.A)] = false;
      break;
    case boFirmataVersion: {
      const std::vector<std::uint8_t> version = FirmataVersion();
      replies.insert(replies.end(), version.begin(), version.end());
      break;
    }
    case boFirmataFirmware: {
      const std::vector<std::uint8_t> firmware = FirmataFirmware();
      replies.insert(replies.end(), firmware.begin(), firmware.end());
      break;
    }
    case boFirmataCapabilities:
      replies.insert(replies.end(), {0xF0, 0x6C});
      for (int pin = 0; pin < cFirmataPins; ++pin) replies.insert(replies.end(), {cFirmataServoMode, 14, 0x7F});
      replies.push_back(0xF7);
      break;
    case boFirmataAnalogMapping:
      replies.insert(replies.end(), {0xF0, 0x6A});
      replies.insert(replies.end(), cFirmataPins, 0x7F);
      replies.push_back(0xF7);
      break;
    case boFirmataPinState:
      if (command.A < cFirmataPins) {
        const TPin& pin = FPins[static_cast<std::size_t>(command.A)];
        replies.insert(replies.end(),
                       {0xF0, 0x6E, static_cast<std::uint8_t>(command.A), static_cast<std::uint8_t>(pin.Mode)});
        AppendSevenBits(replies, pin.Value);
        replies.push_back(0xF7);
      }
      break;
    case boFirmataPinMode:
      if (command.A < cFirmataPins) FPins[static_cast<std::size_t>(command.A)].Mode = command.B;
      break;
    case boFirmataServoConfig:
      if (command.A < cFirmataPins && command.B < command.C) {
        TPin& pin = FPins[static_cast<std::size_t>(command.A)];
        pin.Min = command.B;
        pin.Max = command.C;
        pin.Mode = cFirmataServoMode;
      }
      break;
    case boFirmataWrite: break;  // carried out by Feed
    case boFirmataReset: FPins.fill(TPin{}); break;
  }
}
