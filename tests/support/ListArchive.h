// The archive of a persistent list read by the list tests: base version, list version 0, then
// `entries` empty entries (a nameless class each).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Platform/Archive.h"
#include "Platform/Errors.h"

inline std::string EmptyEntriesListArchive(int entries) {
  TArchiveWriter writer;
  writer.WriteInteger(0);
  writer.WriteInteger(0);
  writer.WriteInteger(entries);
  for (int i = 0; i < entries; ++i) writer.WriteString("");
  return writer.Bytes();
}

// The list class refuses the archive of one empty entry with the invalid-cast error.
template <class List>
void ExpectListRefusesAnEmptyEntry() {
  List list;
  SCOPED_TRACE(std::string(list.ClassName()));
  try {
    list.LoadFromString(EmptyEntriesListArchive(1));
    ADD_FAILURE() << "no error";
  } catch (const EInvalidCast& e) {
    EXPECT_EQ(e.Message(), "Invalid class typecast");
  }
}

template <class... Lists>
void ExpectListsRefuseAnEmptyEntry() {
  (ExpectListRefusesAnEmptyEntry<Lists>(), ...);
}
