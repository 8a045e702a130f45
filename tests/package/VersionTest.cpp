// --version of the three programs, run as users run them: one line "NAME VERSION" on standard
// output with the version of the top CMakeLists.txt, nothing on standard error, exit status 0,
// without a display, and listed in each program's --help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChildRun.h"

namespace {

// Runs `program argument` with an environment of PATH alone (no DISPLAY: --version and --help
// must not need an X server).
TChildRun RunProgram(const std::string& program, const std::string& argument) {
  return RunChild(program, {argument}, {}, std::vector<std::string>{"PATH=/usr/bin:/bin"});
}

struct TProgram {
  const char* Name;
  const char* Path;
};

const TProgram Programs[] = {
    {"tolvay", TOLVAY_PATH},
    {"tolvay-send", TOLVAY_SEND_PATH},
    {"tolvay-smd", TOLVAY_SMD_PATH},
};

TEST(Version, EveryProgramPrintsTheProjectVersion) {
  ASSERT_STRNE(TOLVAY_EXPECTED_VERSION, "");
  for (const TProgram& program : Programs) {
    SCOPED_TRACE(program.Name);
    const TChildRun result = RunProgram(program.Path, "--version");
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Output, std::string(program.Name) + " " + TOLVAY_EXPECTED_VERSION + "\n");
    EXPECT_EQ(result.Errors, "");
  }
}

TEST(Version, EveryHelpListsTheOption) {
  for (const TProgram& program : Programs) {
    SCOPED_TRACE(program.Name);
    const TChildRun result = RunProgram(program.Path, "--help");
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_NE(result.Output.find("\n  --version "), std::string::npos) << result.Output;
  }
}

}  // namespace
