// libFuzzer target for the recording reader: any bytes either read as commands that are in
// range, in time order, and come back the same after being written out and read again, or
// raise the reader's error with a line that exists in the input and a short message of
// printable ASCII only (outside input is escaped and cut, never echoed raw or whole).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Recording/Recording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<TRecordedCommand> commands;
  try {
    commands = ParseRecording(text);
  } catch (const ERecordingError& error) {
    const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
    if (error.Line < 1 || error.Line > lines) std::abort();
    const std::string_view message = error.what();
    if (message.size() > 300) std::abort();  // 40 bytes escaped as \xNN are 160 characters
    for (const char c : message)
      if (c < 0x20 || c > 0x7E) std::abort();
    return 0;
  }
  std::int64_t previous = 0;
  std::string written = RecordingHeader("fuzz", "now");
  for (const TRecordedCommand& command : commands) {
    if (command.Milliseconds < previous || command.Milliseconds > cMaxRecordingMilliseconds) std::abort();
    previous = command.Milliseconds;
    if (FrameOfCommand(command.Milliseconds, 1000) != command.Milliseconds) std::abort();
    written += RecordingLine(command);
  }
  if (ParseRecording(written) != commands) std::abort();
  return 0;
}
