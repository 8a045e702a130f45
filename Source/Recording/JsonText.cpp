#include "Recording/JsonText.h"

#include <nlohmann/json.hpp>

std::string JsonString(std::string_view text) {
  try {
    return nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::type_error&) {
    // not UTF-8: read as Latin-1, whose code points are the byte values
  }
  std::string utf8;
  utf8.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return nlohmann::json(utf8).dump(-1, ' ', true);
}
