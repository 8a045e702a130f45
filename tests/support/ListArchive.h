// The archive of a persistent list read by the list tests: base version, list version 0, then
// `entries` empty entries (a nameless class each).
#pragma once

#include <string>

#include "Platform/Archive.h"

inline std::string EmptyEntriesListArchive(int entries) {
  TArchiveWriter writer;
  writer.WriteInteger(0);
  writer.WriteInteger(0);
  writer.WriteInteger(entries);
  for (int i = 0; i < entries; ++i) writer.WriteString("");
  return writer.Bytes();
}
