/*
 * Runs the tool in a child process and returns its exit code with the text it wrote to stdout and
 * stderr. The streams go to two files in a temporary folder named after this process id, read back
 * once the child has ended. Calls within one process share those files, so they must run one after
 * another.
 */
#include "ToolRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TResult RunTool(const std::vector<std::string>& arguments, const fs::path& folder) {
  const fs::path captures = fs::temp_directory_path() / ("tolvay-smd-test-" + std::to_string(getpid()));
  fs::create_directories(captures);
  const fs::path out = captures / "stdout", err = captures / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(TOLVAY_SMD_PATH)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // posix_spawn finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  TResult result;
  if (posix_spawn(&pid, TOLVAY_SMD_PATH, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so it gets 128 plus the signal number: signal
    // 11 gives 139.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.Output = ReadFile(out);
  result.Errors = ReadFile(err);
  return result;
}
