// Bytes as a host writes them to the board, for the decoders' tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The text's bytes as the decoders take them.
inline std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A three-byte frame: 0xFF, channel, position.
inline std::string Frame(int channel, int position) {
  return std::string{'\xFF', static_cast<char>(channel), static_cast<char>(position)};
}
