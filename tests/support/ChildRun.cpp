#include "support/ChildRun.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

extern char** environ;

namespace fs = std::filesystem;

TChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments, const fs::path& folder,
                   const std::optional<std::vector<std::string>>& environment, int timeoutSeconds) {
  const fs::path captures = fs::temp_directory_path() / ("tolvay-child-run-" + std::to_string(getpid()));
  fs::create_directories(captures);
  const fs::path out = captures / "stdout", err = captures / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (environment) {
    for (const std::string& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = 0;
  TChildRun result;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment ? envp.data() : environ) == 0) {
    int status = 0;
    rusage usage{};
    if (timeoutSeconds > 0) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
      while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid, SIGKILL);
          result.TimedOut = true;
          wait4(pid, &status, 0, &usage);
          break;
        }
        usleep(2000);
      }
    } else {
      wait4(pid, &status, 0, &usage);
    }
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.PeakKilobytes = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.Output = ReadFile(out);
  result.Errors = ReadFile(err);
  fs::remove_all(captures);
  return result;
}
