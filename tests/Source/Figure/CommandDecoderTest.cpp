#include "Figure/CommandDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TCommands = std::vector<TMotorCommand>;

std::span<const std::uint8_t> Bytes(const std::string& text)
{
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Frame bytes: 0xFF, channel, position.
std::string Frame(int channel, int position)
{
  return std::string{'\xFF', static_cast<char>(channel), static_cast<char>(position)};
}

struct TStreamCase {
  const char* Name;
  std::vector<std::string> Writes; // fed one after the other
  TCommands Expected;
  std::int64_t BadLines;
  std::int64_t BadBytes;
  std::string LastBad; // as shown in the summary
};

const std::string cLongLine = std::string(cMaxCommandLine - 5, ' ') + "2 191"; // exactly at the limit
const std::string cOverlongLine = std::string(cMaxCommandLine - 4, ' ') + "2 191";

std::vector<TStreamCase> StreamCases()
{
  return {
      {"one frame", {Frame(1, 191)}, {{1, 191}}, 0, 0, ""},
      {"frames back to back", {Frame(1, 191) + Frame(1, 127) + Frame(254, 0)}, {{1, 191}, {1, 127}, {254, 0}}, 0, 0, ""},
      {"a frame split byte by byte", {"\xFF", "\x02", "\xBF"}, {{2, 191}}, 0, 0, ""},
      {"a frame split after its sync", {Frame(1, 2).substr(0, 1), Frame(1, 2).substr(1) + Frame(3, 4)}, {{1, 2}, {3, 4}}, 0, 0, ""},
      {"garbage between frames", {Frame(1, 10) + "\x80\x01" + Frame(2, 20)}, {{1, 10}, {2, 20}}, 0, 2, "\\x01"},
      {"a lost position: the next sync resynchronises", {std::string("\xFF\x05") + Frame(6, 60)}, {{6, 60}}, 0, 2, "\\xff\\x05"},
      {"a lost channel and position", {std::string("\xFF") + Frame(6, 60)}, {{6, 60}}, 0, 1, "\\xff"},
      {"a lost sync: channel and position are stray bytes", {std::string("\x05\x06") + Frame(7, 70)}, {{7, 70}}, 0, 2, "\\x06"},
      {"a lost sync with printable bytes: a bad line up to the next sync",
       {std::string("2 ") + Frame(7, 70)}, {{7, 70}}, 1, 0, "2 "},
      {"0xFF as channel starts a new frame", {"\xFF\xFF\x01\x02"}, {{1, 2}}, 0, 1, "\\xff"},
      {"0xFF as position starts a new frame", {"\xFF\x01\xFF\x03\x04"}, {{3, 4}}, 0, 2, "\\xff\\x01"},
      {"channels above 25 pass through", {Frame(26, 1) + Frame(200, 254)}, {{26, 1}, {200, 254}}, 0, 0, ""},
      {"newline and printable bytes are data inside a frame", {Frame('\n', '#')}, {{'\n', '#'}}, 0, 0, ""},
      {"a text line", {"2 191\n"}, {{2, 191}}, 0, 0, ""},
      {"a text line split byte by byte", {"1", "6", " ", "1", "0", "0", "\r", "\n"}, {{16, 100}}, 0, 0, ""},
      {"CR LF and tabs", {"2\t191\r\n 1  127 \r\n"}, {{2, 191}, {1, 127}}, 0, 0, ""},
      {"blank lines and comments", {"\n\r\n   \n# motors\n2 191 # bend\n"}, {{2, 191}}, 0, 0, ""},
      {"signs and 32-bit extremes", {"-1 +5\n2147483647 -2147483648\n"}, {{-1, 5}, {2147483647, -2147483647 - 1}}, 0, 0, ""},
      {"a line waits for its line feed", {"2 191"}, {}, 0, 0, ""},
      {"unparsable lines", {"xyz\n2\n2 3 4\n2 99999999999\n5 6\n"}, {{5, 6}}, 4, 0, "2 99999999999"},
      {"a line at the limit", {cLongLine + "\n"}, {{2, 191}}, 0, 0, ""},
      {"an overlong line, fed in pieces", {cOverlongLine.substr(0, 100), cOverlongLine.substr(100), "\n3 4\n"}, {{3, 4}},
       1, 0, std::string(40, ' ') + "..."},
      {"a sync ends a line", {"2 19" + Frame(1, 1) + "3 4\n"}, {{1, 1}, {3, 4}}, 1, 0, "2 19"},
      {"frames and lines mixed", {Frame(1, 2) + "3 4\n" + Frame(5, 6)}, {{1, 2}, {3, 4}, {5, 6}}, 0, 0, ""},
      {"control bytes inside a line make it bad", {"2 1\x01" "9\n"}, {}, 1, 0, "2 1\\x019"},
      {"quotes and backslashes are escaped in the report", {"\"a\\\n"}, {}, 1, 0, "\\x22a\\x5c"},
  };
}

TEST(ServoStreamDecoder, Table)
{
  for (const TStreamCase& row : StreamCases()) {
    SCOPED_TRACE(row.Name);
    TServoStreamDecoder decoder;
    TCommands commands;
    for (const std::string& write : row.Writes)
      decoder.Feed(Bytes(write), commands);
    EXPECT_EQ(commands, row.Expected);
    const TBadInput bad = decoder.TakeBadInput();
    EXPECT_EQ(bad.Lines, row.BadLines);
    EXPECT_EQ(bad.Bytes, row.BadBytes);
    EXPECT_EQ(bad.Last, row.LastBad);
  }
}

TEST(ServoStreamDecoder, TakingTheBadInputResetsTheTally)
{
  TServoStreamDecoder decoder;
  TCommands commands;
  decoder.Feed(Bytes("x\n"), commands);
  EXPECT_EQ(decoder.TakeBadInput().Lines, 1);
  EXPECT_TRUE(decoder.BadInput().Empty());
  EXPECT_EQ(decoder.BadInput().Last, "");
}

// Every split of a mixed stream into two writes gives the same commands as one write.
TEST(ServoStreamDecoder, EverySplitGivesTheSameCommands)
{
  const std::string stream = Frame(1, 2) + "\x80" + "3 4\r\n# c\n" + std::string("\xFF\x09") + Frame(5, 6) + "bad\n7 8\n";
  TCommands whole;
  TServoStreamDecoder reference;
  reference.Feed(Bytes(stream), whole);
  ASSERT_EQ(whole, (TCommands{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    SCOPED_TRACE(split);
    TServoStreamDecoder decoder;
    TCommands commands;
    decoder.Feed(Bytes(stream.substr(0, split)), commands);
    decoder.Feed(Bytes(stream.substr(split)), commands);
    EXPECT_EQ(commands, whole);
    EXPECT_EQ(decoder.BadInput().Lines, 1);
    EXPECT_EQ(decoder.BadInput().Bytes, 3); // the stray 0x80 and the broken frame FF 09
  }
}

struct TDatagramCase {
  const char* Name;
  std::string Datagram;
  std::optional<TCommands> Expected; // nothing: refused whole
  std::string BadShown;
};

TEST(DecodeDatagram, Table)
{
  const std::vector<TDatagramCase> cases = {
      {"empty", "", TCommands{}, ""},
      {"one frame", Frame(1, 191), TCommands{{1, 191}}, ""},
      {"frames", Frame(1, 191) + Frame(2, 0) + Frame(254, 254), TCommands{{1, 191}, {2, 0}, {254, 254}}, ""},
      {"a frame cut short", Frame(1, 191) + "\xFF\x02", std::nullopt, "\\xff\\x02"},
      {"0xFF as a position", Frame(1, 191) + "\xFF\x02\xFF", std::nullopt, "\\xff\\x02\\xff"},
      {"0xFF as a channel", std::string("\xFF\x01\xBF\xFF\xFF\x05"), std::nullopt, "\\xff\\xff\\x05"},
      {"0xFF as the first frame's channel", std::string("\xFF\xFF\x05") + Frame(1, 191), std::nullopt, "\\xff\\xff\\x05"},
      {"a frame without its sync", Frame(1, 191) + "\x01\x02\x03", std::nullopt, "\\x01\\x02\\x03"},
      {"frames then text", Frame(1, 191) + "2 3", std::nullopt, "2 3"},
      {"lines", "2 191\n1 127", TCommands{{2, 191}, {1, 127}}, ""},
      {"lines with CR, blanks and comments", "# go\r\n\r\n2 191\r\n\n1 127 # back\n", TCommands{{2, 191}, {1, 127}}, ""},
      {"one bad line refuses the whole datagram", "2 191\nxyz\n1 127\n", std::nullopt, "xyz"},
      {"text then a frame", "2 191\n" + Frame(1, 1), std::nullopt, "\\xff\\x01\\x01"},
      {"an overlong line", std::string(cMaxCommandLine + 1, '1'), std::nullopt, std::string(40, '1') + "..."},
      {"a stray byte", "\x80", std::nullopt, "\\x80"},
  };
  for (const TDatagramCase& row : cases) {
    SCOPED_TRACE(row.Name);
    std::string badShown;
    EXPECT_EQ(DecodeDatagram(Bytes(row.Datagram), badShown), row.Expected);
    EXPECT_EQ(badShown, row.BadShown);
  }
}

} // namespace
