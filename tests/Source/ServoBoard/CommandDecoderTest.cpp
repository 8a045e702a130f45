/*
 * Runs a table of datagrams through DecodeDatagram and compares both of its results: the returned
 * commands and the text it gives for a refused part. Binary three-byte frames and text lines are
 * both covered, alone and mixed. One bad piece costs the whole datagram, including the good
 * commands before it.
 */
#include "ServoBoard/CommandDecoder.h"

#include <gtest/gtest.h>

#include "ServoBytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using TCommands = std::vector<TMotorCommand>;

struct TDatagramCase {
  const char* Name;
  std::string Datagram;
  // An empty list differs from nothing: the empty datagram is accepted and holds no commands.
  std::optional<TCommands> Expected;  // nothing: refused whole
  // Just the offending frame or line, escaped; empty when the datagram is accepted.
  std::string BadShown;
};

TEST(DecodeDatagram, Table) {
  // For example, FF 01 BF FF FF 05 splits into FF 01 BF, which is {1, 191}, and FF FF 05, refused
  // because its channel is 0xFF; the result is nothing, not {1, 191}.
  const std::vector<TDatagramCase> cases = {
      {"empty", "", TCommands{}, ""},
      {"one frame", Frame(1, 191), TCommands{{1, 191}}, ""},
      {"frames", Frame(1, 191) + Frame(2, 0) + Frame(254, 254), TCommands{{1, 191}, {2, 0}, {254, 254}}, ""},
      {"a frame cut short", Frame(1, 191) + "\xFF\x02", std::nullopt, "\\xff\\x02"},
      {"0xFF as a position", Frame(1, 191) + "\xFF\x02\xFF", std::nullopt, "\\xff\\x02\\xff"},
      {"0xFF as a channel", std::string("\xFF\x01\xBF\xFF\xFF\x05"), std::nullopt, "\\xff\\xff\\x05"},
      {"0xFF as the first frame's channel", std::string("\xFF\xFF\x05") + Frame(1, 191), std::nullopt,
       "\\xff\\xff\\x05"},
      {"a frame without its sync", Frame(1, 191) + "\x01\x02\x03", std::nullopt, "\\x01\\x02\\x03"},
      {"frames then text", Frame(1, 191) + "2 3", std::nullopt, "2 3"},
      {"lines", "2 191\n1 127", TCommands{{2, 191}, {1, 127}}, ""},
      {"lines with CR, blanks and comments", "# go\r\n\r\n2 191\r\n\n1 127 # back\n", TCommands{{2, 191}, {1, 127}},
       ""},
      {"one bad line refuses the whole datagram", "2 191\nxyz\n1 127\n", std::nullopt, "xyz"},
      {"text then a frame", "2 191\n" + Frame(1, 1), std::nullopt, "\\xff\\x01\\x01"},
      {"an overlong line", std::string(cMaxCommandLine + 1, '1'), std::nullopt, std::string(40, '1') + "..."},
      {"a stray byte", "\x80", std::nullopt, "\\x80"},
      // Shown as every message shows outside text: quotes and backslashes escaped too.
      {"quotes and a backslash", "1 '2\"\\", std::nullopt, "1 \\x272\\x22\\x5c"},
  };
  for (const TDatagramCase& row : cases) {
    SCOPED_TRACE(row.Name);
    // Fresh for each row, so text from an earlier refusal cannot reach a row that expects none.
    std::string badShown;
    EXPECT_EQ(DecodeDatagram(Bytes(row.Datagram), badShown), row.Expected);
    EXPECT_EQ(badShown, row.BadShown);
  }
}

}  // namespace
