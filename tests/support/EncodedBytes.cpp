#include "support/EncodedBytes.h"

#include <cstdint>

std::string Base64(std::string_view bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto at = [&](size_t i) -> unsigned { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    // Three bytes make four digits; one or two left at the end make two or three and padding.
    const size_t left = bytes.size() - i;
    for (size_t k = 0; k < 4; ++k) text += k <= left ? digits[(n >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

std::string Base64(const std::vector<unsigned char>& bytes) {
  return Base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void AppendPngChunk(std::string& png, std::string_view type, std::string_view data) {
  std::string body(type);
  body += data;
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : body) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  crc ^= 0xFFFFFFFFu;
  const auto be32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(v >> shift);
  };
  be32(static_cast<std::uint32_t>(data.size()));
  png += body;
  be32(crc);
}

std::string ReservedDeflatePng(unsigned side) {
  std::string png = "\x89PNG\r\n\x1A\n";
  const std::string s{'\0', '\0', static_cast<char>(side >> 8), static_cast<char>(side & 255)};
  AppendPngChunk(png, "IHDR", s + s + std::string("\x08\x06\x00\x00\x00", 5));
  AppendPngChunk(png, "IDAT", std::string_view("\x78\x01\x07\x00\x00\x00\x00", 7));
  AppendPngChunk(png, "IEND", "");
  return png;
}
