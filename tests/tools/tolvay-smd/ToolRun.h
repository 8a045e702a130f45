// Runs the real tolvay-smd in a child process, as users run it, for the tests of this folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct TResult {
  int ExitCode = -1;  // the exit status, or 128 + the signal that ended the program
  std::string Output;
  std::string Errors;
};

std::string ReadFile(const std::filesystem::path& path);

// Runs tolvay-smd with the arguments in the folder; its outputs go to files in a temporary
// folder, so a run inside the source tree (assets/) leaves nothing behind there.
TResult RunTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder);
