// Outside input as an error message shows it: bytes outside printable ASCII, quotes and
// backslashes as \xNN, cut to a few characters and "...", so that a huge or hostile line
// neither floods the terminal nor reaches it raw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t cShownTextLength = 40;

inline std::string ShownText(std::string_view bytes, std::size_t length = cShownTextLength) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t i = 0; i < bytes.size() && i < length; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"' && byte != '\'') {
      shown += static_cast<char>(byte);
    } else {
      shown += "\\x";
      shown += Hex[byte >> 4];
      shown += Hex[byte & 15];
    }
  }
  if (bytes.size() > length) shown += "...";
  return shown;
}
