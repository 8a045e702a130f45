#include "ServoBoard/ServoBoard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;
using TMoves = std::vector<TMotorValue>;

TBytes B(std::initializer_list<int> bytes) {
  TBytes result;
  for (const int b : bytes) result.push_back(static_cast<std::uint8_t>(b));
  return result;
}

TBytes Text(const std::string& text) { return {text.begin(), text.end()}; }

TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Feeds at a time and returns the replies.
TBytes Ask(TServoBoard& board, const TBytes& bytes, std::int64_t nowMs = 0, TMoves* moves = nullptr) {
  TMoves ignored;
  TBytes replies;
  board.Feed(bytes, nowMs, moves ? *moves : ignored, replies);
  return replies;
}

struct TReplyCase {
  const char* Name;
  TBytes Before;  // fed first; its replies are not checked
  TBytes Query;
  TBytes Reply;
};

TBytes CapabilityReply() {
  TBytes reply = {0xF0, 0x6C};
  for (int pin = 0; pin < 32; ++pin) reply.insert(reply.end(), {4, 14, 0x7F});  // servo mode, 14 bits; end of pin
  reply.push_back(0xF7);
  return reply;
}

TBytes AnalogMappingReply() {
  TBytes reply = {0xF0, 0x6A};
  reply.insert(reply.end(), 32, 0x7F);  // no pin is an analog input
  reply.push_back(0xF7);
  return reply;
}

// Every query and its exact reply; 6000 = 0x1770 quarter-microseconds is 1500 µs, the neutral.
TEST(ServoBoard, EveryQueryAndItsReply) {
  const std::vector<TReplyCase> cases = {
      {"Maestro position of a channel never given a target: 0, it is off", {}, B({0x90, 0}), B({0, 0})},
      {"Maestro position after a target (6400)", B({0x84, 2, 0x00, 0x32}), B({0x90, 2}), B({0x00, 0x19})},
      {"Maestro position after a Mini SSC frame: 1500 + 64 x 3.75 = 1740 us", B({0xFF, 1, 191}), B({0x90, 1}),
       B({0x30, 0x1B})},
      {"Maestro position after a text line", Text("1 191\n"), B({0x90, 1}), B({0x30, 0x1B})},
      {"Maestro target 0: pulses off, reported as position 0", B({0x84, 2, 0x00, 0x32, 0x84, 2, 0, 0}), B({0x90, 2}),
       B({0, 0})},
      {"Maestro position after an SSC-32 P0: off", Text("#2P1600\r#2P0\r"), B({0x90, 2}), B({0, 0})},
      {"Maestro position after a Firmata write (errors first: 0x90 after Firmata is Firmata)", B({0xE2, 0x50, 0x0F}),
       B({0xA1, 0x90, 2}), B({0, 0, 0x40, 0x1F})},
      {"Maestro target clamped to 2500 us", B({0x84, 2, 0x7F, 0x7F}), B({0x90, 2}), B({0x10, 0x27})},
      {"Maestro moving state: nothing moves", {}, B({0x93}), B({0})},
      {"Maestro errors: none", {}, B({0xA1}), B({0, 0})},
      {"Maestro errors: a malformed command, then cleared", B({0x84, 1, 0x93}), B({0xA1, 0xA1}), B({0x10, 0, 0, 0})},
      {"Maestro errors: a stray byte", B({0x80}), B({0xA1}), B({0x10, 0})},
      {"Maestro go home", B({0x84, 2, 0x00, 0x32, 0xA2}), B({0x90, 2}), B({0x70, 0x17})},
      {"Maestro script status: no script runs, whatever was started", B({0xA7, 0, 0xA8, 1, 5, 0, 0x8A, 1, 2, 3, 4}),
       B({0xAE, 0xAA, 12, 0x2E, 0xA1}), B({0x01, 0x01, 0, 0})},
      {"Maestro script and PWM commands move nothing", B({0x84, 2, 0x00, 0x32, 0xA4, 0xA7, 0, 0x8A, 1, 2, 3, 4}),
       B({0x90, 2, 0x93}), B({0x00, 0x19, 0})},
      {"SSC-32 digital inputs, unconnected: high, never latched low",
       {},
       Text("A B C D AL BL CL DL\r"),
       Text("11111111")},
      {"SSC-32 analog inputs, unconnected: 0 V", {}, Text("VA VB VC VD VE VF VG VH\r"), B({0, 0, 0, 0, 0, 0, 0, 0})},
      {"SSC-32 pulse offset applied to the channel and to later moves", Text("#4P1500\r#4PO100\r"),
       Text("QP4\r#4P1800\rQP4\r#4PO-50\rQP4\r"), B({160, 190, 175})},
      {"SSC-32 discrete output: the channel stops sending pulses", Text("#5P1500\r#5P2000T1000\r#5H\r"),
       Text("Q\rQP5\r"), B({'.', 150})},
      {"Pololu get position, device 12", B({0x84, 0, 0x70, 0x2E}), B({0xAA, 12, 0x10, 0}), B({0x70, 0x17})},
      {"Pololu: another device answers nothing", {}, B({0xAA, 13, 0x10, 0, 0xAA, 11, 0x13}), {}},
      {"Pololu moving state and errors", {}, B({0xAA, 12, 0x13, 0xAA, 12, 0x21}), B({0, 0, 0})},
      {"SSC-32 Q: done", {}, Text("Q\r"), Text(".")},
      {"SSC-32 QP: pulse width / 10", Text("#0P2000\r"), Text("QP0\r"), B({200})},
      {"SSC-32 QP, several channels", Text("#0P2000#1P555\r"), Text("QP 0 QP1 QP2\r"), B({200, 55, 150})},
      {"SSC-32 VER", {}, Text("VER\r"), Text("SSC32-V2.50-tolvay\r")},
      {"Firmata REPORT_VERSION", {}, B({0xF9}), B({0xF9, 2, 5})},
      {"Firmata REPORT_FIRMWARE",
       {},
       B({0xF0, 0x79, 0xF7}),
       B({0xF0, 0x79, 2, 5, 't', 0, 'o', 0, 'l', 0, 'v', 0, 'a', 0, 'y', 0, 0xF7})},
      {"Firmata CAPABILITY_QUERY", {}, B({0xF0, 0x6B, 0xF7}), CapabilityReply()},
      {"Firmata ANALOG_MAPPING_QUERY", {}, B({0xF0, 0x69, 0xF7}), AnalogMappingReply()},
      {"Firmata PIN_STATE_QUERY: servo mode, the last value", B({0xE9, 0x5C, 0x0B}), B({0xF0, 0x6D, 9, 0xF7}),
       B({0xF0, 0x6E, 9, 4, 0x5C, 0x0B, 0xF7})},
      {"Firmata PIN_STATE_QUERY: a mode set", B({0xF4, 3, 1}), B({0xF0, 0x6D, 3, 0xF7}),
       B({0xF0, 0x6E, 3, 1, 0, 0xF7})},
      {"Firmata PIN_STATE_QUERY: no such pin", {}, B({0xF0, 0x6D, 40, 0xF7}), {}},
      {"Firmata writes nothing back for what it ignores",
       {},
       B({0xF4, 9, 4, 0xF0, 0x70, 9, 0x20, 0x04, 0x60, 0x12, 0xF7, 0xE9, 90, 0, 0xC0, 1, 0xF0, 0x7A, 1, 0, 0xF7}),
       {}},
  };
  for (const TReplyCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TServoBoard board;
    Ask(board, row.Before);
    EXPECT_EQ(Ask(board, row.Query), row.Reply);
    // the same, byte by byte
    TServoBoard split;
    Ask(split, row.Before);
    TBytes replies;
    for (const std::uint8_t byte : row.Query) {
      const TBytes reply = Ask(split, {byte});
      replies.insert(replies.end(), reply.begin(), reply.end());
    }
    EXPECT_EQ(replies, row.Reply);
  }
}

// Whole 10 ms ticks from the time of the command: a Maestro speed of 20 (5 µs per tick) takes
// 6000 to 6400 quarter-microseconds (100 µs) in 20 ticks.
TEST(ServoBoard, QueriesSeeTheRampAtTheirTime) {
  TServoBoard board;
  Ask(board, B({0x84, 0, 0x70, 0x2E, 0x87, 0, 20, 0}), 990);
  TMoves moves;
  Ask(board, B({0x84, 0, 0x00, 0x32}), 1000, &moves);
  EXPECT_TRUE(moves.empty());
  EXPECT_TRUE(board.Moving());
  EXPECT_EQ(board.NextTick(), 1010);
  EXPECT_EQ(Ask(board, B({0x90, 0, 0x93}), 1009), B({0x70, 0x17, 1}));
  EXPECT_EQ(Ask(board, B({0x90, 0}), 1010, &moves), B({0x84, 0x17}));  // 6020
  EXPECT_EQ(Ask(board, B({0x90, 0}), 1105, &moves), B({0x38, 0x18}));  // 10 ticks: 6200
  ASSERT_EQ(moves.size(), 10u);
  EXPECT_EQ(moves[0], (TMotorValue{0, 127 + 127 * 5 / 476.25, 1010}));
  EXPECT_EQ(moves[9].Milliseconds, 1100);  // stepped late, stamped with its own tick's time
  EXPECT_EQ(Ask(board, B({0x93}), 1199), B({1}));
  EXPECT_EQ(Ask(board, B({0x93, 0x90, 0}), 1200), B({0, 0x00, 0x19}));
  EXPECT_FALSE(board.Moving());
}

// An SSC-32 move in T1000 is halfway after 500 ms; Q answers '+' until it is done.
TEST(ServoBoard, Ssc32TimedMoveAndItsQueries) {
  TServoBoard board;
  Ask(board, Text("#0P1500#1P1500\r"), 0);
  Ask(board, Text("#0P1600 #1P1400 T1000\r"), 0);
  EXPECT_EQ(Ask(board, Text("Q\rQP0QP1\r"), 500), Text("+\x9b\x91"));
  EXPECT_EQ(Ask(board, Text("Q\r"), 999), Text("+"));
  EXPECT_EQ(Ask(board, Text("Q\rQP0QP1\r"), 1000), Text(".\xa0\x8c"));
  // STOP halts a channel where it is
  Ask(board, Text("#0P1500T1000\r"), 2000);
  EXPECT_EQ(Ask(board, Text("STOP0\rQ\rQP0\r"), 2500), Text(".\x9b"));
}

// ANALOG_MESSAGE values below the pin's minimum pulse are degrees: the servo's angle, 0..180 its
// whole travel (motor values 0..254, 90 the rest), whatever the pulse calibration; others are
// microseconds through the calibration, clamped to the pin's range. Both take effect at once,
// whatever Maestro speed was set before.
TEST(ServoBoard, FirmataWritesDegreesOrMicroseconds) {
  const TServoCalibration narrow{1450, 600, 1000, 1900};
  const struct {
    const char* Name;
    TBytes Bytes;
    double Value;  // of pin 0, exactly as the figure gets it
    double Pulse;
    TServoCalibration Calibration = {};
  } cases[] = {
      {"90 degrees: the rest", B({0xE0, 90, 0}), 127, 1500},
      {"135 degrees: value 191, as tolvay-send 0 191", B({0xE0, 0x07, 1}), 191, 1740},
      {"0 degrees: 127 - 128", B({0xE0, 0, 0}), -1, 1020},
      {"180 degrees: 127 + 128", B({0xE0, 0x34, 1}), 255, 1980},
      {"200 is taken as 180 degrees", B({0xE0, 0x48, 1}), 255, 1980},
      {"100 degrees: a fraction", B({0xE0, 100, 0}), 127 + 10 * 128 / 90.0, 1500 + (10 * 128 / 90.0) * 476.25 / 127},
      {"135 degrees whatever the calibration", B({0xE0, 0x07, 1}), 191, 1450 + 64 * 600 / 127.0, narrow},
      {"600: microseconds", B({0xE0, 0x58, 4}), 127 + 127 * (600 - 1500) / 476.25, 600},
      {"3000 us, clamped to the pin's 2400", B({0xE0, 0x38, 0x17}), 127 + 127 * 900 / 476.25, 2400},
      {"2000 us through a narrow calibration, clamped to its 1900", B({0xE0, 0x50, 0x0F}),
       127 + 127 * (1900 - 1450) / 600.0, 1900, narrow},
      {"extended analog", B({0xF0, 0x6F, 0, 0x5C, 0x0B, 0xF7}), 127, 1500},
      {"a servo config of 1000..2000: 900 is degrees (180)", B({0xF0, 0x70, 0, 0x68, 7, 0x50, 0x0F, 0xF7, 0xE0, 4, 7}),
       255, 1980},
      // A range that is empty or upside down is ignored: the pin keeps 544..2400, and 900 stays
      // microseconds.
      {"a servo config of 2000..1000 is ignored", B({0xF0, 0x70, 0, 0x50, 0x0F, 0x68, 7, 0xF7, 0xE0, 4, 7}),
       127 + 127 * (900 - 1500) / 476.25, 900},
      {"a servo config of 1500..1500 is ignored", B({0xF0, 0x70, 0, 0x5C, 0x0B, 0x5C, 0x0B, 0xF7, 0xE0, 4, 7}),
       127 + 127 * (900 - 1500) / 476.25, 900},
      {"a Maestro speed set before does not slow a write", B({0x84, 0, 0x70, 0x2E, 0x87, 0, 1, 0, 0xE0, 0x50, 0x0F}),
       127 + 127 * 500 / 476.25, 2000},
      {"a pin set to output ignores writes", B({0xF4, 0, 1, 0xE0, 0x58, 4}), 127, 1500},
      {"a system reset brings the pin back to servo mode", B({0xF4, 0, 1, 0xF9, 0xFF, 0xE0, 0x58, 4}),
       127 + 127 * (600 - 1500) / 476.25, 600},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    TServoBoard board;
    board.Motion().SetCalibration(0, row.Calibration);
    TMoves moves;
    Ask(board, row.Bytes, 0, &moves);
    const double value = moves.empty() ? 127 : moves.back().Value;
    EXPECT_EQ(value, row.Value);
    EXPECT_EQ(board.Motion().Position(0), row.Pulse);
    EXPECT_FALSE(board.Moving());
  }
}

// Mini SSC frames and text lines reach the figure as the same whole values as before, motors
// and values outside the board's range included; pulse widths become fractional values.
TEST(ServoBoard, MovesAreMotorValues) {
  TServoBoard board;
  TMoves moves;
  Ask(board, Concat({B({0xFF, 3, 200}), Text("300 -5\n1 191\n"), B({0x84, 2, 0x08, 0x30})}), 0, &moves);
  // 0x3008 / 4 = 1538 µs: 127 + 127 x 38 / 476.25
  EXPECT_EQ(moves, (TMoves{{3, 200}, {300, -5}, {1, 191}, {2, 127 + 127 * 38.0 / 476.25}}));
}

// A value another channel gave the figure becomes the channel's target and position: queries
// answer it, and the same command sent again moves the channel again.
TEST(ServoBoard, ValuesFromOtherChannelsAreTheChannelsState) {
  TServoBoard board;
  TMoves moves;
  Ask(board, Text("#2P1200\r"), 0, &moves);
  EXPECT_EQ(moves, (TMoves{{2, 127 + 127 * -300 / 476.25, 0}}));
  board.SetByOtherChannel(2, 127);  // the panel's "Centre all"
  EXPECT_EQ(Ask(board, Text("QP2\r")), B({150}));
  EXPECT_EQ(Ask(board, B({0x90, 2})), B({0x70, 0x17}));
  moves.clear();
  Ask(board, Text("#2P1200\r"), 0, &moves);
  EXPECT_EQ(moves, (TMoves{{2, 127 + 127 * -300 / 476.25, 0}}));
  // a channel that was off is on once another channel sets it; a move in progress ends there
  board.SetByOtherChannel(7, 191);
  EXPECT_EQ(Ask(board, B({0x90, 7})), B({0x30, 0x1B}));
  Ask(board, B({0x87, 2, 4, 0, 0x84, 2, 0x70, 0x2E}), 0);
  EXPECT_TRUE(board.Moving());
  board.SetByOtherChannel(2, 0);
  EXPECT_FALSE(board.Moving());
  EXPECT_EQ(board.Motion().Position(2), 1500 - 476.25);
  board.SetByOtherChannel(-1, 5);  // not a channel: ignored
  board.SetByOtherChannel(255, 5);
}

// What a Firmata board sends on its own at start: REPORT_VERSION, then REPORT_FIRMWARE with the
// name, each byte as a host's query gets it.
TEST(ServoBoard, FirmataAnnouncementIsTheVersionThenTheFirmware) {
  const TBytes firmware = B({0xF0, 0x79, 2, 5, 't', 0, 'o', 0, 'l', 0, 'v', 0, 'a', 0, 'y', 0, 0xF7});
  EXPECT_EQ(TServoBoard::FirmataAnnouncement(), Concat({B({0xF9, 2, 5}), firmware}));
  TServoBoard board;
  EXPECT_EQ(Ask(board, B({0xF9, 0xF0, 0x79, 0xF7})), TServoBoard::FirmataAnnouncement());
}

TEST(ServoBoard, BoardKindsByName) {
  const std::vector<std::pair<std::string, std::optional<TBoardKind>>> cases = {
      {"auto", bkAuto},       {"maestro", bkMaestro},   {"ssc32", bkSsc32},
      {"firmata", bkFirmata}, {"minissc", bkMiniSsc},   {"Firmata", std::nullopt},
      {"", std::nullopt},     {"ssc-32", std::nullopt}, {"auto ", std::nullopt}};
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ParseBoardKind(name), kind);
  }
}

}  // namespace
