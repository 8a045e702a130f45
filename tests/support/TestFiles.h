// Reading the files a test or the program under test has written.
#pragma once

#include <filesystem>
#include <string>

// The whole file as bytes ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);
