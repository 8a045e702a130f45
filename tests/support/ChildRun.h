// Runs a program in a child process to its end, as users run it, for tests of the programs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct TChildRun {
  int ExitCode = -1;  // the exit status, or 128 + the signal that ended the program
  std::string Output;
  std::string Errors;
  long PeakKilobytes = 0;  // the child's peak resident memory
  bool TimedOut = false;   // ended by the time limit
};

// Runs `program` with the arguments in `folder` (empty: the current one) and the environment
// given (none: this process's); its outputs go to files in a temporary folder, so a run inside
// the source tree leaves nothing behind there.
// A program still running after timeoutSeconds (0: no limit) is killed.
TChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& folder = {},
                   const std::optional<std::vector<std::string>>& environment = std::nullopt, int timeoutSeconds = 0);
