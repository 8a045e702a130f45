// Where the tests find the real SMD files written by other tools: $TOLVAY_SMD_CORPUS, else
// ../shared/smd-corpus beside the source tree. A checkout without it skips those tests.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

std::filesystem::path SmdCorpusDir();

// Why the corpus cannot be used here ("" when its MANIFEST.tsv is there).
std::string SmdCorpusMissing();

// Skips the test, with the reason, when the corpus is not there.
#define TOLVAY_REQUIRE_SMD_CORPUS()                                                                \
  do {                                                                                             \
    if (const std::string missing = SmdCorpusMissing(); !missing.empty()) GTEST_SKIP() << missing; \
  } while (false)
