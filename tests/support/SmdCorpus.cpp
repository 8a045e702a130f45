/*
 * Picks the folder of the SMD corpus and tells whether its manifest is there.
 */
#include "support/SmdCorpus.h"

#include <cstdlib>

std::filesystem::path SmdCorpusDir() {
  const char* given = std::getenv("TOLVAY_SMD_CORPUS");
  return given != nullptr && *given != '\0' ? std::filesystem::path(given) : std::filesystem::path(TOLVAY_CORPUS_DIR);
}

std::string SmdCorpusMissing() {
  const std::filesystem::path dir = SmdCorpusDir();
  // With an error code passed in, a folder that cannot be examined counts as missing instead of
  // throwing.
  std::error_code error;
  if (std::filesystem::is_regular_file(dir / "MANIFEST.tsv", error)) return "";
  return "no SMD corpus at " + dir.string() + " (its MANIFEST.tsv is missing; TOLVAY_SMD_CORPUS names another folder)";
}
