/*
 * Turns relative names into paths below the import folder, and sends warnings to the program's
 * handler or to standard error.
 */
#include "Scene/ImportContext.h"

#include <filesystem>
#include <iostream>

std::string TImportContext::Resolve(const std::string& name) const {
  if (Folder.empty() || name.empty() || std::filesystem::path(name).is_absolute()) return name;
  return (std::filesystem::path(Folder) / name).string();
}

void TImportContext::Warn(const std::string& message) const {
  if (OnWarning)
    OnWarning(message);
  else
    std::cerr << message << '\n';
}
