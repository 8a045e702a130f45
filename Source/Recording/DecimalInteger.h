// Decimal integers as the text forms of motor commands and recordings write them, shared by
// every reader of those texts so that they accept exactly the same numbers.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

// A decimal integer with an optional '+' or '-' sign and nothing else around it; empty when
// the text is not one or the value does not fit in T.
template <class T>
std::optional<T> ParseDecimal(std::string_view text) {
  if (text.size() > 1 && text.front() == '+' && text[1] >= '0' && text[1] <= '9')
    text.remove_prefix(1);  // from_chars takes '-' but not '+'
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}
