#include "Scene/VectorFile.h"

#include <algorithm>

#include "Platform/Errors.h"
#include "Scene/BaseMesh.h"

namespace {

// ASCII only: an extension must match the same way whatever the user's locale.
std::string Lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return result;
}

std::string Upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return result;
}

}  // namespace

TVectorFile::TVectorFile(TComponent* owner) : TDataFile(owner), ownerMesh_(dynamic_cast<TGLBaseMesh*>(owner)) {
  TOLVAY_ASSERT(ownerMesh_ != nullptr);
}

void TVectorFile::WriteModel(std::ostream& stream) {
  throw EAssertionFailed(
      "Export for " + std::string(ClassName()) + " to " + std::string(StreamClassName(stream)) + " not available.",
      SourceUnitName(__FILE__), __LINE__);
}

std::string ExtractFileExtension(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  // "/" too: folder names on this system are separated by it.
  const auto separator = fileName.find_last_of("\\:/");
  if (separator != std::string_view::npos && separator > dot) return {};
  return std::string(fileName.substr(dot + 1));
}

void TVectorFileFormatsList::AddFormat(std::string_view extension, std::string_view description,
                                       int descriptionResourceId, const TVectorFileClass* readerClass) {
  auto format = std::make_unique<TVectorFileFormat>();
  format->ReaderClass = readerClass;
  format->FileExtension = Lower(extension);
  format->FormatDescription = std::string(description);
  format->DescriptionResourceId = descriptionResourceId;
  formats_.push_back(std::move(format));
}

const TVectorFileClass* TVectorFileFormatsList::FindByExtension(std::string_view extension) const {
  const std::string wanted = Lower(extension);
  for (auto format = formats_.rbegin(); format != formats_.rend(); ++format)
    if ((*format)->FileExtension == wanted) return (*format)->ReaderClass;
  return nullptr;
}

const TVectorFileClass* TVectorFileFormatsList::FindByFileName(std::string_view fileName) const {
  const std::string extension = ExtractFileExtension(fileName);
  if (const TVectorFileClass* found = FindByExtension(extension)) return found;
  throw EInvalidVectorFile("Unknown file extension (" + extension +
                           "), maybe you forgot to add the support unit to your uses? (GLFile" + Upper(extension) +
                           "?)");
}

std::string TVectorFileFormatsList::ReadableExtensions() const {
  // In alphabetical order: the order of registration follows the program's link order.
  std::vector<std::string> extensions;
  for (const auto& format : formats_) extensions.push_back(format->FileExtension);
  std::sort(extensions.begin(), extensions.end());
  extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
  std::string list;
  for (const std::string& extension : extensions) list += (list.empty() ? "." : ", .") + extension;
  return list;
}

void TVectorFileFormatsList::RequireReadable(std::string_view fileName) const {
  if (FindByExtension(ExtractFileExtension(fileName)) != nullptr) return;
  EInvalidVectorFile error(std::string(fileName) + ": not a model file this program reads (it reads " +
                           ReadableExtensions() + ")");
  error.FileName = std::string(fileName);
  throw error;
}

TVectorFileFormatsList& MeshFileFormats() {
  static TVectorFileFormatsList formats;
  return formats;
}

void RegisterMeshFileFormat(std::string_view extension, std::string_view description,
                            const TVectorFileClass* readerClass) {
  MeshFileFormats().AddFormat(extension, description, 0, readerClass);
}
