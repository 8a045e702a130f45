// Decoders of motor commands that arrive as bytes: the three-byte servo-board frames
// (0xFF sync, channel 0..254, position 0..254) and "MOTOR VALUE" text lines. A UDP datagram is
// decoded whole and is either taken whole or refused whole (DecodeDatagram); the servo port's
// byte stream, fed piece by piece, is TServoDispatcher's. Free of any UI so tests and fuzz
// targets drive them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One motor command as a channel delivers it.
struct TMotorCommand {
  std::int32_t Motor = 0;
  std::int32_t Value = 0;
  bool operator==(const TMotorCommand&) const = default;
};

// Starts a servo-board frame; never a channel or a position.
inline constexpr std::uint8_t cServoSync = 0xFF;
// Longest text line accepted, in bytes before the line feed (a CR before it included).
inline constexpr std::size_t cMaxCommandLine = 256;

// What a text line (without its line feed) holds.
enum TLineKind : std::uint8_t {
  lkCommand,  // two decimal 32-bit integers, MOTOR VALUE
  lkSkip,     // blank, or only a comment (from '#' to the end)
  lkBad       // anything else
};

// Reads one text line: fields separated by spaces or tabs, a CR at the end ignored, a '#' and
// all after it a comment. Numbers are decimal with an optional sign and must fit 32 bits.
// Lines longer than cMaxCommandLine are bad.
TLineKind ParseCommandLine(std::string_view line, TMotorCommand& command);

// The bad input the servo port's dispatcher has seen since its last TakeBadInput: bad lines,
// bytes of broken frames and stray bytes, and the last bad item as text a person can read (bytes
// outside printable ASCII, quotes and backslashes as \xNN, long lines cut to 40 characters and
// "...").
struct TBadInput {
  std::int64_t Lines = 0;
  std::int64_t Bytes = 0;
  std::string Last;
  bool Empty() const { return Lines == 0 && Bytes == 0; }
};

// Escapes and shortens bad input for a one-line report, as every message shows outside text
// (ShownText).
std::string ShowBadInput(std::string_view bytes);

// Decodes one datagram: either frames only (first byte 0xFF; the size a multiple of 3, every
// frame 0xFF then two bytes below 0xFF) or text lines only (separated by line feeds; the last
// may lack one). Returns the commands in order, or nothing when any part is malformed, with
// `badShown` set to the offending frame or line as ShowBadInput shows it. An empty datagram
// holds no commands and is well formed.
std::optional<std::vector<TMotorCommand>> DecodeDatagram(std::span<const std::uint8_t> datagram, std::string& badShown);
