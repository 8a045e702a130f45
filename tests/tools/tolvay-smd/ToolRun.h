// Runs the real tolvay-smd in a child process, as users run it, for the tests of this folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildRun.h"

using TResult = TChildRun;

// Runs tolvay-smd with the arguments in the folder.
inline TResult RunTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  return RunChild(TOLVAY_SMD_PATH, arguments, folder);
}
