// The file-stream service through which file names become streams, and the data-file base of
// the classes that read or write a format.
//
// Streams are the standard ones: readers take std::istream, writers std::ostream, from the
// stream's current position; whoever opened a stream owns it and closes it.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/PersistentClasses.h"

class TComponent;

enum TFileStreamMode : std::uint8_t {
  fmOpenRead,  // read an existing file; others may read it too, not write it
  fmCreate,    // create or truncate a file for writing
};

// Replaces the plain file streams when installed (for example to read from an archive).
using TFileStreamHook =
    std::function<std::unique_ptr<std::iostream>(const std::string& fileName, TFileStreamMode mode)>;

// Installs the hook (an empty function removes it).
void SetFileStreamHook(TFileStreamHook hook);

// A stream for the file: through the hook when one is installed; otherwise a plain file stream
// when the mode is fmCreate or the file exists, else the general error
// "File not found: "<name>"". A file that exists but cannot be opened raises EFOpenError.
std::unique_ptr<std::iostream> CreateFileStream(const std::string& fileName, TFileStreamMode mode);

// Flushes a stream that was written; "Stream write error" when any write or the flush failed.
void FlushWrittenStream(std::ostream& stream);

// A short class name for a stream in messages: "TFileStream" for file streams, "TStringStream"
// for string streams, "TStream" for others.
std::string_view StreamClassName(const std::ios& stream);

// Bits of TDataFile::SupportedOperations.
enum TDataFileCapability : std::uint8_t { dfcRead = 1, dfcWrite = 2 };

// Base of the classes that read or write one file format for an owner they do not own.
class TDataFile : public TPersistentObject {
  TOLVAY_PERSISTENT_CLASS(TDataFile)

public:
  explicit TDataFile(TComponent* owner) : owner_(owner) {}

  TComponent* Owner() const { return owner_; }
  // The name under which the data is read or written.
  std::string SourceName;

  // What the class can do (bits of TDataFileCapability): read only for the base.
  virtual std::uint8_t SupportedOperations() const { return dfcRead; }

  // Read from / write to the stream's current position.
  virtual void LoadFromStream(std::istream& stream) = 0;
  // The base cannot write: assertion failure
  // "Export for <class> to <stream class> not available.".
  virtual void SaveToStream(std::ostream& stream);
  // SourceName becomes the name without its folder; the file is opened through the file-stream
  // service and handed to LoadFromStream / SaveToStream.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

private:
  TComponent* owner_;
};
