#include "ServoBoard/ServoDispatcher.h"

#include "ServoBoard/Ssc32Decoder.h"

namespace {

constexpr std::uint8_t cEscape = 0x1B;

bool StartsLine(std::uint8_t byte) { return (byte >= 0x20 && byte < 0x7F) || byte == '\t'; }
bool EndsLine(std::uint8_t byte) { return byte == '\n' || byte == '\r'; }
// A byte that ends the text being typed without being part of it: a command byte (0x80 and
// above) or ESC.
bool BreaksLine(std::uint8_t byte) { return byte >= 0x80 || byte == cEscape; }

}  // namespace

void TServoDispatcher::BadLine(std::string_view line) {
  ++FBad.Lines;
  FBad.Last = ShowBadInput(line);
}

void TServoDispatcher::BadBytes(std::string_view bytes) {
  FBad.Bytes += static_cast<std::int64_t>(bytes.size());
  FBad.Last = ShowBadInput(bytes);
}

TBadInput TServoDispatcher::TakeBadInput() {
  TBadInput taken = std::move(FBad);
  FBad = {};
  return taken;
}

void TServoDispatcher::DropUnfinished() {
  switch (FState) {
    case sIdle: break;
    case sChannel: BadBytes("\xFF"); break;
    case sPosition: BadBytes(std::string{'\xFF', static_cast<char>(FChannel)}); break;
    case sLine:
    case sOverlongLine: BadLine(FLine); break;
    case sMaestro: BadBytes(FMaestro.Bytes()); break;
    case sFirmata: BadBytes(FFirmata.Bytes()); break;
  }
  FLine.clear();
  FState = sIdle;
}

void TServoDispatcher::Reset(TBoardProtocol first) {
  DropUnfinished();
  FLast = first;
}

bool TServoDispatcher::Took(TFeedResult result, std::string_view bytes, TBoardProtocol protocol) {
  switch (result) {
    case frMore: return false;
    case frDone:
      FLast = protocol;
      FState = sIdle;
      return false;
    case frEnded:
      FLast = protocol;
      FState = sIdle;
      return true;
    case frBroken:
      BadBytes(bytes);
      FState = sIdle;
      return true;
  }
  return false;
}

void TServoDispatcher::Start(std::uint8_t byte, std::vector<TBoardCommand>& commands) {
  if (TFirmataDecoder::Starts(byte, FLast)) {
    FState = sFirmata;
    Took(FFirmata.Begin(byte, commands), FFirmata.Bytes(), bpFirmata);
  } else if (byte == cServoSync) {
    FState = sChannel;
  } else if (TMaestroDecoder::Starts(byte)) {
    FState = sMaestro;
    Took(FMaestro.Begin(byte, commands), FMaestro.Bytes(), bpMaestro);
  } else if (EndsLine(byte) || byte == cEscape) {
    // an empty line (also the LF of a CR LF), or ESC with nothing typed to cancel
  } else if (StartsLine(byte)) {
    FState = sLine;
    FLine.assign(1, static_cast<char>(byte));
  } else {
    BadBytes(std::string(1, static_cast<char>(byte)));
    commands.push_back({boProtocolError});
  }
}

void TServoDispatcher::EndLine(std::vector<TBoardCommand>& commands) {
  if (FState == sOverlongLine) {
    BadLine(FLine);
  } else {
    std::string_view line = FLine;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    TMotorCommand command;
    if (TSsc32Decoder::Claims(line)) {
      if (!TSsc32Decoder::ParseLine(line, commands)) BadLine(FLine);
    } else if (const TLineKind kind = ParseCommandLine(FLine, command); kind == lkCommand) {
      commands.push_back({boMotor, command.Motor, command.Value});
    } else if (kind == lkBad) {
      BadLine(FLine);
    }
  }
  FLine.clear();
  FState = sIdle;
}

void TServoDispatcher::Feed(std::span<const std::uint8_t> bytes, std::vector<TBoardCommand>& commands) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t byte = bytes[i];
    bool again = false;
    switch (FState) {
      case sIdle: Start(byte, commands); break;
      case sChannel:
        if (byte == cServoSync) {
          BadBytes("\xFF");
          again = true;
          FState = sIdle;
          break;
        }
        FChannel = byte;
        FState = sPosition;
        break;
      case sPosition:
        if (byte == cServoSync) {
          BadBytes(std::string{'\xFF', static_cast<char>(FChannel)});
          again = true;
          FState = sIdle;
          break;
        }
        commands.push_back({boMotor, FChannel, byte});
        FLast = bpMaestro;
        FState = sIdle;
        break;
      case sLine:
      case sOverlongLine: {
        if (byte == cEscape) {
          // cancels what was typed: nothing to report
          FLine.clear();
          FState = sIdle;
          break;
        }
        if (BreaksLine(byte)) {
          // a binary command cuts the line short and is read afresh
          BadLine(FLine);
          FLine.clear();
          FState = sIdle;
          again = true;
          break;
        }
        // Takes the run of bytes up to the line end (or a byte that breaks it) in one step.
        std::size_t end = i;
        while (end < bytes.size() && !EndsLine(bytes[end]) && !BreaksLine(bytes[end])) ++end;
        const std::string_view run(reinterpret_cast<const char*>(bytes.data()) + i, end - i);
        if (FState == sLine) {
          if (FLine.size() + run.size() > cMaxCommandLine) {
            constexpr std::size_t kept = 41;  // only the start is kept, for the report
            FLine.append(run.substr(0, kept > FLine.size() ? kept - FLine.size() : 0));
            FState = sOverlongLine;
          } else {
            FLine.append(run);
          }
        }
        i = end - 1;  // the loop's ++i moves onto the line end or breaking byte, or past the end
        if (end < bytes.size() && EndsLine(bytes[end])) {
          ++i;
          EndLine(commands);
        }
        break;
      }
      case sMaestro: again = Took(FMaestro.Feed(byte, commands), FMaestro.Bytes(), bpMaestro); break;
      case sFirmata: again = Took(FFirmata.Feed(byte, commands), FFirmata.Bytes(), bpFirmata); break;
    }
    if (again) --i;
  }
}
