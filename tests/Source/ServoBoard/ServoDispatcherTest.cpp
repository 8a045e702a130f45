#include "ServoBoard/ServoDispatcher.h"

#include <gtest/gtest.h>

#include "ServoBoard/Ssc32Decoder.h"
#include "ServoBytes.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

using TCommands = std::vector<TMotorCommand>;

struct TStreamCase {
  const char* Name;
  std::vector<std::string> Writes;  // fed one after the other
  TCommands Expected;
  std::int64_t BadLines;
  std::int64_t BadBytes;
  std::string LastBad;  // as shown in the summary
};

const std::string cLongLine = std::string(cMaxCommandLine - 5, ' ') + "2 191";  // exactly at the limit
const std::string cOverlongLine = std::string(cMaxCommandLine - 4, ' ') + "2 191";

std::vector<TStreamCase> StreamCases() {
  return {
      {"one frame", {Frame(1, 191)}, {{1, 191}}, 0, 0, ""},
      {"frames back to back",
       {Frame(1, 191) + Frame(1, 127) + Frame(254, 0)},
       {{1, 191}, {1, 127}, {254, 0}},
       0,
       0,
       ""},
      {"a frame split byte by byte", {"\xFF", "\x02", "\xBF"}, {{2, 191}}, 0, 0, ""},
      {"a frame split after its sync",
       {Frame(1, 2).substr(0, 1), Frame(1, 2).substr(1) + Frame(3, 4)},
       {{1, 2}, {3, 4}},
       0,
       0,
       ""},
      {"garbage between frames", {Frame(1, 10) + "\x80\x01" + Frame(2, 20)}, {{1, 10}, {2, 20}}, 0, 2, "\\x01"},
      {"a lost position: the next sync resynchronises",
       {std::string("\xFF\x05") + Frame(6, 60)},
       {{6, 60}},
       0,
       2,
       "\\xff\\x05"},
      {"a lost channel and position", {std::string("\xFF") + Frame(6, 60)}, {{6, 60}}, 0, 1, "\\xff"},
      {"a lost sync: channel and position are stray bytes",
       {std::string("\x05\x06") + Frame(7, 70)},
       {{7, 70}},
       0,
       2,
       "\\x06"},
      {"a lost sync with printable bytes: a bad line up to the next sync",
       {std::string("2 ") + Frame(7, 70)},
       {{7, 70}},
       1,
       0,
       "2 "},
      {"0xFF as channel starts a new frame", {"\xFF\xFF\x01\x02"}, {{1, 2}}, 0, 1, "\\xff"},
      {"0xFF as position starts a new frame", {"\xFF\x01\xFF\x03\x04"}, {{3, 4}}, 0, 2, "\\xff\\x01"},
      {"channels above 25 pass through", {Frame(26, 1) + Frame(200, 254)}, {{26, 1}, {200, 254}}, 0, 0, ""},
      {"newline and printable bytes are data inside a frame", {Frame('\n', '#')}, {{'\n', '#'}}, 0, 0, ""},
      {"a text line", {"2 191\n"}, {{2, 191}}, 0, 0, ""},
      {"a text line split byte by byte", {"1", "6", " ", "1", "0", "0", "\r", "\n"}, {{16, 100}}, 0, 0, ""},
      {"CR LF and tabs", {"2\t191\r\n 1  127 \r\n"}, {{2, 191}, {1, 127}}, 0, 0, ""},
      {"blank lines and comments", {"\n\r\n   \n# motors\n2 191 # bend\n"}, {{2, 191}}, 0, 0, ""},
      {"signs and 32-bit extremes",
       {"-1 +5\n2147483647 -2147483648\n"},
       {{-1, 5}, {2147483647, -2147483647 - 1}},
       0,
       0,
       ""},
      {"a line waits for its line feed", {"2 191"}, {}, 0, 0, ""},
      {"unparsable lines", {"xyz\n2\n2 3 4\n2 99999999999\n5 6\n"}, {{5, 6}}, 4, 0, "2 99999999999"},
      {"a line at the limit", {cLongLine + "\n"}, {{2, 191}}, 0, 0, ""},
      {"an overlong line, fed in pieces",
       {cOverlongLine.substr(0, 100), cOverlongLine.substr(100), "\n3 4\n"},
       {{3, 4}},
       1,
       0,
       std::string(40, ' ') + "..."},
      {"a sync ends a line", {"2 19" + Frame(1, 1) + "3 4\n"}, {{1, 1}, {3, 4}}, 1, 0, "2 19"},
      {"frames and lines mixed", {Frame(1, 2) + "3 4\n" + Frame(5, 6)}, {{1, 2}, {3, 4}, {5, 6}}, 0, 0, ""},
      {"control bytes inside a line make it bad",
       {"2 1\x01"
        "9\n"},
       {},
       1,
       0,
       "2 1\\x019"},
      {"quotes and backslashes are escaped in the report", {"\"a\\\n"}, {}, 1, 0, "\\x22a\\x5c"},
  };
}

using TBoardCommands = std::vector<TBoardCommand>;

// Decodes the writes one after the other.
TBoardCommands Decode(TServoDispatcher& dispatcher, const std::vector<std::string>& writes) {
  TBoardCommands commands;
  for (const std::string& write : writes) dispatcher.Feed(Bytes(write), commands);
  return commands;
}

// Every byte a write of its own.
std::vector<std::string> ByteByByte(const std::string& stream) {
  std::vector<std::string> writes;
  for (const char c : stream) writes.emplace_back(1, c);
  return writes;
}

// Mini SSC frames and MOTOR VALUE lines, with the tally of bad input.
TEST(ServoDispatcher, FramesAndLines) {
  for (const TStreamCase& row : StreamCases()) {
    SCOPED_TRACE(row.Name);
    TServoDispatcher dispatcher;
    TBoardCommands expected;
    for (const TMotorCommand& command : row.Expected) expected.push_back({boMotor, command.Motor, command.Value});
    // A stray byte also sets the Maestro's error bit (boProtocolError); the rest must match.
    TBoardCommands decoded = Decode(dispatcher, row.Writes);
    std::erase(decoded, TBoardCommand{boProtocolError});
    EXPECT_EQ(decoded, expected);
    const TBadInput bad = dispatcher.TakeBadInput();
    EXPECT_EQ(bad.Lines, row.BadLines);
    EXPECT_EQ(bad.Bytes, row.BadBytes);
    EXPECT_EQ(bad.Last, row.LastBad);
  }
}

TEST(ServoDispatcher, TakingTheBadInputResetsTheTally) {
  TServoDispatcher dispatcher;
  TBoardCommands commands;
  dispatcher.Feed(Bytes("x\n"), commands);
  EXPECT_EQ(dispatcher.TakeBadInput().Lines, 1);
  EXPECT_TRUE(dispatcher.BadInput().Empty());
  EXPECT_EQ(dispatcher.BadInput().Last, "");
}

// Every split of a mixed stream into two writes gives the same commands as one write.
TEST(ServoDispatcher, EverySplitGivesTheSameCommands) {
  const std::string stream =
      Frame(1, 2) + "\x80" + "3 4\r\n# c\n" + std::string("\xFF\x09") + Frame(5, 6) + "bad\n7 8\n";
  TBoardCommands whole;
  TServoDispatcher reference;
  reference.Feed(Bytes(stream), whole);
  // the stray 0x80 also sets the Maestro's error bit
  ASSERT_EQ(whole,
            (TBoardCommands{{boMotor, 1, 2}, {boProtocolError}, {boMotor, 3, 4}, {boMotor, 5, 6}, {boMotor, 7, 8}}));
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    SCOPED_TRACE(split);
    TServoDispatcher dispatcher;
    TBoardCommands commands;
    dispatcher.Feed(Bytes(stream.substr(0, split)), commands);
    dispatcher.Feed(Bytes(stream.substr(split)), commands);
    EXPECT_EQ(commands, whole);
    EXPECT_EQ(dispatcher.BadInput().Lines, 1);
    EXPECT_EQ(dispatcher.BadInput().Bytes, 3);  // the stray 0x80 and the broken frame FF 09
  }
}

struct TCase {
  const char* Name;
  std::string Stream;
  TBoardCommands Expected;
  std::int64_t BadLines = 0;
  std::int64_t BadBytes = 0;
};

// Runs a table three ways: in one write, byte by byte, and with garbage (a stray byte and a
// bad line) before and after, which must change nothing but the tally.
void RunTable(const std::vector<TCase>& cases) {
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    {
      TServoDispatcher dispatcher;
      EXPECT_EQ(Decode(dispatcher, {row.Stream}), row.Expected);
      EXPECT_EQ(dispatcher.BadInput().Lines, row.BadLines);
      EXPECT_EQ(dispatcher.BadInput().Bytes, row.BadBytes);
      EXPECT_FALSE(dispatcher.Unfinished());
    }
    {
      SCOPED_TRACE("byte by byte");
      TServoDispatcher dispatcher;
      EXPECT_EQ(Decode(dispatcher, ByteByByte(row.Stream)), row.Expected);
      EXPECT_EQ(dispatcher.BadInput().Lines, row.BadLines);
      EXPECT_EQ(dispatcher.BadInput().Bytes, row.BadBytes);
    }
    {
      SCOPED_TRACE("garbage around");
      TServoDispatcher dispatcher;
      // 0x01 is a stray byte; "zz" an unknown SSC-32 command (a bad line)
      TBoardCommands expected = {{boProtocolError}};
      expected.insert(expected.end(), row.Expected.begin(), row.Expected.end());
      expected.push_back({boProtocolError});
      EXPECT_EQ(Decode(dispatcher, {"\x01zz\n" + row.Stream + "\x01zz\r"}), expected);
      EXPECT_EQ(dispatcher.BadInput().Lines, row.BadLines + 2);
      EXPECT_EQ(dispatcher.BadInput().Bytes, row.BadBytes + 2);
    }
  }
}

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (const int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(ServoDispatcher, MaestroCompactProtocol) {
  RunTable({
      {"set target 6000 (1500 us)", B({0x84, 2, 0x70, 0x2E}), {{boTarget, 2, 6000}}},
      {"target 0: pulses off", B({0x84, 5, 0, 0}), {{boTarget, 5, 0}}},
      {"the largest target", B({0x84, 0x7F, 0x7F, 0x7F}), {{boTarget, 127, 16383}}},
      {"speed and acceleration", B({0x87, 1, 20, 0, 0x89, 1, 4, 1}), {{boSpeed, 1, 20}, {boAcceleration, 1, 132}}},
      {"get position", B({0x90, 7}), {{boGetPosition, 7}}},
      {"moving state, errors, go home", B({0x93, 0xA1, 0xA2}), {{boGetMoving}, {boGetErrors}, {boGoHome}}},
      {"set several targets",
       B({0x9F, 3, 4, 0x70, 0x2E, 0, 0x20, 0x7F, 0x7F}),
       {{boTarget, 4, 6000}, {boTarget, 5, 4096}, {boTarget, 6, 16383}}},
      {"set no targets", B({0x9F, 0, 9}), {}},
      {"script status, stop and restart script, set PWM: their data bytes are theirs",
       B({0xAE, 0xA4, 0xA7, '1', 0xA8, '1', ' ', '2', 0x8A, '1', ' ', '1', '?', 0x90, 2}),
       {{boGetScriptStatus},
        {boScriptOrPwm, 0xA4},
        {boScriptOrPwm, 0xA7},
        {boScriptOrPwm, 0xA8},
        {boScriptOrPwm, 0x8A},
        {boGetPosition, 2}}},
      {"mixed with frames and lines",
       Frame(1, 2) + B({0x84, 0, 0x70, 0x2E}) + "3 4\n" + B({0x90, 0}),
       {{boMotor, 1, 2}, {boTarget, 0, 6000}, {boMotor, 3, 4}, {boGetPosition, 0}}},
      {"a command byte cuts a command short",
       B({0x84, 2, 0x70, 0x84, 2, 0x70, 0x2E}),
       {{boProtocolError}, {boTarget, 2, 6000}},
       0,
       3},
      {"a sync byte cuts a command short", B({0x87, 1}) + Frame(1, 9), {{boProtocolError}, {boMotor, 1, 9}}, 0, 2},
  });
}

TEST(ServoDispatcher, PololuProtocol) {
  RunTable({
      {"set target, device 12", B({0xAA, 12, 0x04, 2, 0x70, 0x2E}), {{boTarget, 2, 6000}}},
      {"every command with bit 7 cleared",
       B({0xAA, 12, 0x07, 1,    5,  0,    0xAA, 12, 0x09, 1,    6,  0,    0xAA, 12, 0x10, 3,
          0xAA, 12, 0x13, 0xAA, 12, 0x21, 0xAA, 12, 0x22, 0xAA, 12, 0x1F, 1,    8,  0x70, 0x2E}),
       {{boSpeed, 1, 5},
        {boAcceleration, 1, 6},
        {boGetPosition, 3},
        {boGetMoving},
        {boGetErrors},
        {boGoHome},
        {boTarget, 8, 6000}}},
      {"another device's commands are read whole and ignored",
       B({0xAA, 13, 0x04, 2, 0x70, 0x2E, 0xAA, 0, 0x10, 3, 0xAA, 12, 0x10, 4}),
       {{boGetPosition, 4}}},
      {"another device's unknown command is skipped to the next command byte",
       B({0xAA, 13, 0x55, 0x31, 0x20, 0x31, 0x84, 1, 0x70, 0x2E}),
       {{boTarget, 1, 6000}}},
      {"script and PWM commands",
       B({0xAA, 12, 0x2E, 0xAA, 12,   0x24, 0xAA, 12, 0x27, 3,    0xAA, 12,   0x28, 3,
          1,    0,  0xAA, 12,   0x0A, 1,    2,    3,  4,    0xAA, 12,   0x10, 1}),
       {{boGetScriptStatus},
        {boScriptOrPwm, 0xA4},
        {boScriptOrPwm, 0xA7},
        {boScriptOrPwm, 0xA8},
        {boScriptOrPwm, 0x8A},
        {boGetPosition, 1}}},
      {"our unknown command is a protocol error",
       B({0xAA, 12, 0x55, 0x84, 1, 0x70, 0x2E}),
       {{boProtocolError}, {boTarget, 1, 6000}},
       0,
       3},
  });
  TServoDispatcher device5(5);
  EXPECT_EQ(Decode(device5, {B({0xAA, 12, 0x13, 0xAA, 5, 0x13})}), (TBoardCommands{{boGetMoving}}));
}

TEST(ServoDispatcher, Ssc32Commands) {
  RunTable({
      {"one channel", "#0P1500\r", {{boGroupTarget, 0, 1500, 0}, {boGroupEnd, 0}}},
      {"speed, LF", "#5P1600S750\n", {{boGroupTarget, 5, 1600, 750}, {boGroupEnd, 0}}},
      {"a group with a time, CR LF",
       "#0P1500#31P2500S100T1000\r\n",
       {{boGroupTarget, 0, 1500, 0}, {boGroupTarget, 31, 2500, 100}, {boGroupEnd, 1000}}},
      {"spaces and lower case",
       " #3 p 900 s 10 # 4 P 1000 t 65535\r",
       {{boGroupTarget, 3, 900, 10}, {boGroupTarget, 4, 1000, 0}, {boGroupEnd, 65535}}},
      {"S before P", "#1S20P1200\r", {{boGroupTarget, 1, 1200, 20}, {boGroupEnd, 0}}},
      {"queries",
       "Q\rQP 0 QP31\rver\rSTOP 7\r",
       {{boSscQueryMoving}, {boSscQueryPulse, 0}, {boSscQueryPulse, 31}, {boSscVersion}, {boSscStop, 7}}},
      {"a comment is not a command", "#comment\r# 1 2\r", {}},
      {"digital and analog inputs",
       "A B C D\rAL bl CL DL\rVA VB VC VD VE VF VG VH\r",
       {{boSscDigitalInput, 0, 0},
        {boSscDigitalInput, 1, 0},
        {boSscDigitalInput, 2, 0},
        {boSscDigitalInput, 3, 0},
        {boSscDigitalInput, 0, 1},
        {boSscDigitalInput, 1, 1},
        {boSscDigitalInput, 2, 1},
        {boSscDigitalInput, 3, 1},
        {boSscAnalogInput, 0},
        {boSscAnalogInput, 1},
        {boSscAnalogInput, 2},
        {boSscAnalogInput, 3},
        {boSscAnalogInput, 4},
        {boSscAnalogInput, 5},
        {boSscAnalogInput, 6},
        {boSscAnalogInput, 7}}},
      {"pulse offsets, alone and with a move",
       "#0PO100 #1 po -100\r#2PO+5P1500\r",
       {{boSscPulseOffset, 0, 100},
        {boSscPulseOffset, 1, -100},
        {boSscPulseOffset, 2, 5},
        {boGroupTarget, 2, 1500, 0},
        {boGroupEnd, 0}}},
      {"discrete outputs", "#3H #4L\r#5l\r", {{boSscOutput, 3, 1}, {boSscOutput, 4, 0}, {boSscOutput, 5, 0}}},
      {"ESC cancels the command being typed", "#1P2000\x1b\r#2P\x1bQ\r\x1b", {{boSscQueryMoving}}},
      {"malformed commands are bad lines, the rest goes on",
       "#32P1500\r#0P\r#0P1500P1600\r#0S5\r#0P1500T65536\rT100\rQP\rSTOP\r#0P1234567890\rPO1\r#1P1000\r"
       "#0PO101\r#0PO-101\r#0PO\r#0H P1500\r#0HL\rE\rVI\rAB\rALL\r",
       {{boGroupTarget, 1, 1000, 0}, {boGroupEnd, 0}},
       19,
       0},
  });
}

TEST(ServoDispatcher, FirmataMessages) {
  RunTable({
      {"version and firmware queries", B({0xF9, 0xF0, 0x79, 0xF7}), {{boFirmataVersion}, {boFirmataFirmware}}},
      {"capability, analog mapping and pin state queries",
       B({0xF0, 0x6B, 0xF7, 0xF0, 0x69, 0xF7, 0xF0, 0x6D, 9, 0xF7}),
       {{boFirmataCapabilities}, {boFirmataAnalogMapping}, {boFirmataPinState, 9}}},
      {"set pin mode and servo config",
       B({0xF4, 9, 4, 0xF0, 0x70, 9, 0x20, 0x04, 0x60, 0x12, 0xF7}),
       {{boFirmataPinMode, 9, 4}, {boFirmataServoConfig, 9, 544, 2400}}},
      {"analog message: degrees and microseconds",
       B({0xE9, 90, 0, 0xE2, 0x5C, 0x0B}),
       {{boFirmataWrite, 9, 90}, {boFirmataWrite, 2, 1500}}},
      {"extended analog, one to four value bytes",
       B({0xF0, 0x6F, 20, 5, 0xF7, 0xF0, 0x6F, 20, 0x5C, 0x0B, 0xF7, 0xF0, 0x6F, 21, 1, 2, 3, 4, 0xF7}),
       {{boFirmataWrite, 20, 5}, {boFirmataWrite, 20, 1500}, {boFirmataWrite, 21, 1 | 2 << 7 | 3 << 14 | 4 << 21}}},
      {"what a host sends at start-up and the board ignores",
       B({0xF0, 0x7A, 0x13, 0x00, 0xF7, 0xC0, 1,    0xD1, 1,    0xF5, 3, 1, 0xF0, 0x71, 'h', 0,
          'i',  0,    0xF7, 0xF0, 0x01, 0xF7, 0xF0, 0xF7, 0xF0, 0x79, 2, 5, 0xF7, 0x90, 1,   0}),
       {}},
      {"a malformed message is dropped, the next one read",
       B({0xE0, 1, 0xF9, 0xF0, 0x70, 1, 0xF7}),
       {{boFirmataVersion}},
       0,
       2},
      {"a command byte inside a SysEx ends it", B({0xF0, 0x6B, 0xF4, 1, 4}), {{boFirmataPinMode, 1, 4}}, 0, 2},
  });
}

// A byte of 0x80 or above is never part of a text line: it ends what was being typed (a bad
// line) and starts its own command, so a query after a stray character is answered.
TEST(ServoDispatcher, BinaryCommandsEndATextLine) {
  RunTable({
      {"a stray ? before a Maestro query", "?" + B({0x90, 2}), {{boGetPosition, 2}}, 1, 0},
      {"half an SSC-32 command before a Maestro target",
       "#1P15" + B({0x84, 1, 0x70, 0x2E}),
       {{boTarget, 1, 6000}},
       1,
       0},
      {"half a MOTOR VALUE line before Firmata", "1 19" + B({0xF9}), {{boFirmataVersion}}, 1, 0},
      {"a line cut by a byte that starts nothing",
       "1 19" + B({0x80}) + "2 5\n",
       {{boProtocolError}, {boMotor, 2, 5}},
       1,
       1},
      {"UTF-8 cuts even a comment line; 0xC3 0xA9 is no command",
       "# caf\xc3\xa9\n" + B({0x93}),
       {{boProtocolError}, {boGetMoving}},
       1,
       2},
  });
}

// 0xFF and 0x90..0x9F belong to the protocol the host spoke last since the port was opened.
TEST(ServoDispatcher, SharedBytesGoToTheProtocolSpokenLast) {
  TServoDispatcher dispatcher;
  EXPECT_EQ(Decode(dispatcher, {B({0x90, 1})}), (TBoardCommands{{boGetPosition, 1}}));
  EXPECT_EQ(dispatcher.LastProtocol(), bpMaestro);
  // after Firmata: a digital message (ignored) and a system reset
  EXPECT_EQ(Decode(dispatcher, {B({0xF9, 0x90, 1, 0, 0xFF})}), (TBoardCommands{{boFirmataVersion}, {boFirmataReset}}));
  EXPECT_EQ(dispatcher.LastProtocol(), bpFirmata);
  // Maestro again: 0x84 is no Firmata byte, and after it 0xFF is a frame
  EXPECT_EQ(Decode(dispatcher, {B({0x84, 0, 0x70, 0x2E}) + Frame(1, 2)}),
            (TBoardCommands{{boTarget, 0, 6000}, {boMotor, 1, 2}}));
  EXPECT_EQ(Decode(dispatcher, {B({0xF9})}), (TBoardCommands{{boFirmataVersion}}));
  dispatcher.Reset();  // a new controller: Maestro first again
  EXPECT_EQ(Decode(dispatcher, {B({0x93})}), (TBoardCommands{{boGetMoving}}));
  EXPECT_TRUE(dispatcher.BadInput().Empty());
}

// A half-written command does not survive a reset (the controller closed the port or went
// quiet): it is counted, and the next controller's bytes start afresh.
TEST(ServoDispatcher, ResetDropsWhatIsUnfinished) {
  const std::vector<std::pair<std::string, TBadInput>> cases = {
      {"1", {1, 0, "1"}},
      {B({0xFF}), {0, 1, "\\xff"}},
      {B({0xFF, 9}), {0, 2, "\\xff\\x09"}},
      {B({0x84, 1, 2}), {0, 3, "\\x84\\x01\\x02"}},
      {B({0xF0, 0x6B}), {0, 2, "\\xf0k"}},
      {"#0P15", {1, 0, "#0P15"}},
  };
  for (const auto& [unfinished, bad] : cases) {
    SCOPED_TRACE(bad.Last);
    TServoDispatcher dispatcher;
    EXPECT_TRUE(Decode(dispatcher, {unfinished}).empty());
    EXPECT_TRUE(dispatcher.Unfinished());
    dispatcher.Reset();
    EXPECT_FALSE(dispatcher.Unfinished());
    EXPECT_EQ(Decode(dispatcher, {"9 191\n"}), (TBoardCommands{{boMotor, 9, 191}}));
    const TBadInput taken = dispatcher.TakeBadInput();
    EXPECT_EQ(taken.Lines, bad.Lines);
    EXPECT_EQ(taken.Bytes, bad.Bytes);
    EXPECT_EQ(taken.Last, bad.Last);
  }
}

// CR, LF and CR LF each end a line; a lone CR no longer leaves the line waiting.
TEST(ServoDispatcher, CrLfAndCrLfEachEndALine) {
  TServoDispatcher dispatcher;
  EXPECT_EQ(Decode(dispatcher, {"1 10\r", "2 20\n", "3 30\r\n", "4 40\r\r\n\n"}),
            (TBoardCommands{{boMotor, 1, 10}, {boMotor, 2, 20}, {boMotor, 3, 30}, {boMotor, 4, 40}}));
  EXPECT_FALSE(dispatcher.Unfinished());
  EXPECT_TRUE(dispatcher.BadInput().Empty());
}

}  // namespace
