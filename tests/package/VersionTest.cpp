// --version of the three programs, run as users run them: one line "NAME VERSION" on standard
// output with the version of the top CMakeLists.txt, nothing on standard error, exit status 0,
// without a display, and listed in each program's --help.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TResult {
  int ExitCode = -1;
  std::string Output;
  std::string Errors;
};

std::string ReadFile(const fs::path& path)
{
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs `program argument` with an environment of PATH alone (no DISPLAY: --version and --help
// must not need an X server); its outputs go to files in a temporary folder.
TResult RunProgram(const std::string& program, const std::string& argument)
{
  const fs::path captures = fs::temp_directory_path() / ("tolvay-version-test-" + std::to_string(getpid()));
  fs::create_directories(captures);
  const fs::path out = captures / "stdout", err = captures / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  char path[] = "PATH=/usr/bin:/bin";
  char* environment[] = {path, nullptr};
  pid_t pid = 0;
  TResult result;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.Output = ReadFile(out);
  result.Errors = ReadFile(err);
  fs::remove_all(captures);
  return result;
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

TEST(Version, EveryProgramPrintsTheProjectVersion)
{
  ASSERT_STRNE(TOLVAY_EXPECTED_VERSION, "");
  for (const TProgram& program : Programs) {
    SCOPED_TRACE(program.Name);
    const TResult result = RunProgram(program.Path, "--version");
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Output, std::string(program.Name) + " " + TOLVAY_EXPECTED_VERSION + "\n");
    EXPECT_EQ(result.Errors, "");
  }
}

TEST(Version, EveryHelpListsTheOption)
{
  for (const TProgram& program : Programs) {
    SCOPED_TRACE(program.Name);
    const TResult result = RunProgram(program.Path, "--help");
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_NE(result.Output.find("\n  --version "), std::string::npos) << result.Output;
  }
}

} // namespace
