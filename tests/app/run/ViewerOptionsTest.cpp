// The viewer's command line read without running anything: what each command line asks for,
// the values it carries, and the usage errors, all without printing or ending the process.
#include "run/ViewerOptions.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each test turns a list of arguments into a TParsedArguments and looks only at that result: the
// action asked for, the error text and the option values. A table pins the action and the exact
// message of many command lines, one long command line checks the values, and the last test
// captures both output streams around the same call. The helper puts the program's name in front,
// because ParseArguments takes the list as a process receives it, with the first entry not counted
// as an argument.
TParsedArguments Parse(std::vector<const char*> arguments) {
  QStringList list{QStringLiteral("tolvay")};
  for (const char* argument : arguments) list << QString::fromLocal8Bit(argument);
  return ParseArguments(list);
}

}  // namespace

TEST(ViewerOptions, EachCommandLineAsksForOneAction) {
  // Error is compared in full, so rewording a message in the parser fails its row.
  struct TRow {
    std::vector<const char*> Arguments;
    TRunAction Action;
    std::string Error;
  };
  // The rows also fix which check wins when several apply: first options the parser refuses, then
  // help and version, then the checks on values and combinations, and last --print-motors. Numeric
  // rows sit just outside a limit, as 1001 does for 1 to 1000. A size is split before its numbers
  // are checked, so 640x0 is blamed on '0' alone, while 640 has nothing to split at and is quoted
  // whole.
  const std::vector<TRow> rows = {
      {{}, TRunAction::Viewer, ""},
      {{"--inspect", "--motors", "--stats"}, TRunAction::Viewer, ""},
      {{"--help"}, TRunAction::Help, ""},
      {{"-h", "--fps", "0"}, TRunAction::Help, ""},  // help comes before the values are checked
      {{"--version", "--size", "x"}, TRunAction::Version, ""},
      {{"--print-motors"}, TRunAction::PrintMotors, ""},
      {{"--print-motors", "--model", "arm.urdf"}, TRunAction::PrintMotors, ""},
      {{"--play", "r.txt", "--frames", "out"}, TRunAction::Play, ""},
      {{"--play=r.txt", "--video=v.mp4", "--fps=60", "--size=640x480"}, TRunAction::Play, ""},
      // what the parser itself refuses comes even before help
      {{"--help", "--nonsense"}, TRunAction::UsageError, "Unknown option 'nonsense'."},
      {{"stray"}, TRunAction::UsageError, "unknown argument 'stray'"},
      {{"--model"}, TRunAction::UsageError, "Missing value after '--model'."},
      {{"--play", "r.txt"}, TRunAction::UsageError, "--play needs --frames, --video or --contact-sheet"},
      {{"--fps", "30"},
       TRunAction::UsageError,
       "--frames, --video, --contact-sheet, --fps, --size, --overwrite and --max-frames go with --play"},
      {{"--play", "r", "--frames", "f", "--fps", "1001"},
       TRunAction::UsageError,
       "--fps: '1001' is not a whole number from 1 to 1000"},
      {{"--play", "r", "--frames", "f", "--size", "640x0"},
       TRunAction::UsageError,
       "--size: '0' is not a whole number from 1 to 8192"},
      {{"--play", "r", "--frames", "f", "--size", "640"}, TRunAction::UsageError, "--size: '640' is not WIDTHxHEIGHT"},
      {{"--quit-after", "-1"}, TRunAction::UsageError, "--quit-after: '-1' is not a number of seconds"},
      {{"--screenshot-delay", "nan"}, TRunAction::UsageError, "--screenshot-delay: 'nan' is not a number of seconds"},
      {{"--add", "walk.smd"}, TRunAction::UsageError, "--add needs --model"},
      {{"--animation-frame", "2"}, TRunAction::UsageError, "--animation-frame needs --play-animation"},
      {{"--xacro-arg", ":=1"}, TRunAction::UsageError, "--xacro-arg ':=1': expected NAME:=VALUE"},
      {{"--servo-port="}, TRunAction::UsageError, "--servo-port needs a path"},
      {{"--device-number", "128"},
       TRunAction::UsageError,
       "--device-number: '128' is not a whole number from 0 to 127"},
      {{"--board", "arduino"},
       TRunAction::UsageError,
       "--board: 'arduino' is not one of auto, maestro, ssc32, firmata, minissc"},
      {{"--udp", "1.2.3:80"}, TRunAction::UsageError, "--udp: '1.2.3:80' is not [ADDRESS:]PORT with an IPv4 address"},
      {{"--joint-states", "x"},
       TRunAction::UsageError,
       "--joint-states: 'x' is not [ADDRESS:]PORT with an IPv4 address"},
      // a usage error wins over --print-motors, which would otherwise print and end the run
      {{"--print-motors", "--fps", "3"},
       TRunAction::UsageError,
       "--frames, --video, --contact-sheet, --fps, --size, --overwrite and --max-frames go with --play"},
  };
  for (const TRow& row : rows) {
    std::string line;
    for (const char* argument : row.Arguments) line += std::string(argument) + " ";
    // The joined command line appears in any failure below, which would otherwise not tell which
    // row it came from.
    SCOPED_TRACE(line);
    const TParsedArguments parsed = Parse(row.Arguments);
    // EXPECT lets the loop go on, so one wrong row does not hide the rows after it.
    EXPECT_EQ(parsed.Action, row.Action);
    EXPECT_EQ(parsed.Error, row.Error);
  }
}

TEST(ViewerOptions, ValuesArriveAsGivenAndPathsAreMadeAbsolute) {
  // Both ways of giving a value are used, after a space and after "=", and --add and --xacro-arg
  // are repeated to show how repeats are gathered.
  const TParsedArguments parsed = Parse({"--model",
                                         "robots/arm.xacro",
                                         "--add",
                                         "a.smd",
                                         "--add=/x/b.smd",
                                         "--motor-map",
                                         "../map.json",
                                         "--package-path",
                                         "pkgs",
                                         "--xacro-arg",
                                         "side:=left",
                                         "--xacro-arg",
                                         "side:=right",
                                         "--xacro-arg",
                                         "mode:=a:=b",
                                         "--udp",
                                         "0.0.0.0:9000",
                                         "--board",
                                         "firmata",
                                         "--device-number",
                                         "0",
                                         "--quit-after",
                                         "2.5",
                                         "--screenshot",
                                         "s.png",
                                         "--play-animation",
                                         "walk",
                                         "--animation-frame",
                                         "7",
                                         "--banner",
                                         "--animation-bar"});
  // Stops here if the command line was refused, showing the parser's message instead of a string
  // of failed values.
  ASSERT_EQ(parsed.Action, TRunAction::Viewer) << parsed.Error;
  const TViewerOptions& options = parsed.Options;
  // Relative paths are expected under the current directory, so the test passes wherever it is
  // started.
  const QString here = QDir::currentPath();
  EXPECT_EQ(options.Model.Model, here + QStringLiteral("/robots/arm.xacro"));
  // Repeated files keep their order on the command line, and a path that is already absolute stays
  // unchanged.
  EXPECT_EQ(options.Model.Added, (QStringList{here + QStringLiteral("/a.smd"), QStringLiteral("/x/b.smd")}));
  // The ".." must be folded away: run in /a/b, the expected path is /a/map.json, not
  // /a/b/../map.json.
  EXPECT_EQ(options.Model.MotorMap, QDir::cleanPath(here + QStringLiteral("/../map.json")));
  EXPECT_TRUE(options.ModelAsked());
  EXPECT_EQ(options.PackagePaths, (std::vector<std::string>{(here + QStringLiteral("/pkgs")).toStdString()}));
  // the last value of a name wins; the value is everything after the first ":="
  EXPECT_EQ(options.XacroArgs, (std::map<std::string, std::string>{{"mode", "a:=b"}, {"side", "right"}}));
  // The next two checks dereference the optional, which is undefined when it is empty.
  ASSERT_TRUE(options.Udp.has_value());
  // The socket address holds its port in network byte order; read unconverted on a little-endian
  // machine, 9000 (0x2328) would be 10275 (0x2823).
  EXPECT_EQ(ntohs(options.Udp->sin_port), 9000);
  EXPECT_EQ(ntohl(options.Udp->sin_addr.s_addr), INADDR_ANY);
  EXPECT_EQ(options.Board, bkFirmata);
  EXPECT_EQ(options.DeviceNumber, 0);
  // 2.5 has an exact binary form, so plain equality is enough.
  EXPECT_EQ(options.QuitAfter, 2.5);
  EXPECT_EQ(options.ScreenshotPath, here + QStringLiteral("/s.png"));
  EXPECT_EQ(options.PlayAnimation, "walk");
  EXPECT_EQ(options.AnimationFrame, 7);
  EXPECT_TRUE(options.Form.Banner);
  EXPECT_TRUE(options.Form.AnimationBar);
  // Switches that were not given stay off, even with others of the same form options turned on.
  EXPECT_FALSE(options.Form.Inspect);
  EXPECT_FALSE(options.Stats);
}

TEST(ViewerOptions, ParsingPrintsNothing) {
  // --print-motors and --help are carried out by the caller: the parser only says so.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // These checks must not leave the test early, since the capture ends only when the captured text
  // is fetched below.
  EXPECT_EQ(Parse({"--print-motors"}).Action, TRunAction::PrintMotors);
  EXPECT_EQ(Parse({"--help"}).Action, TRunAction::Help);
  EXPECT_EQ(Parse({"--fps", "x"}).Action, TRunAction::UsageError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
