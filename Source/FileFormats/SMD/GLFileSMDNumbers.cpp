// The number fields of SMD text: splitting data lines into fields, reading them as numbers in
// the same pass, and the exact decimal-to-single conversion the format's reals need.
#include "FileFormats/SMD/GLFileSMD.h"

#include <stdlib.h>  // strtold_l

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "Platform/Errors.h"
#include "FileFormats/SMD/SMDTextHelpers.h"

using namespace SMDTextHelpers;

namespace {

// ---- Numbers

// Halfway between FLT_MAX and 2^128: from here on a value rounds to infinity in single.
constexpr double cSingleOverflow = 0x1.ffffffp127;

template <class Real>
float RoundToSingle(Real value) {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  if (std::fabs(value) >= static_cast<Real>(cSingleOverflow)) return value < 0 ? -infinity : infinity;
  return static_cast<float>(value);
}

// True when d lies exactly halfway between two adjacent singles: there the rounding of the
// exact decimal to single cannot be told from d alone.
bool IsSingleMidpoint(double d) {
  if (d >= cSingleOverflow) return d == cSingleOverflow;
  if (d >= 0x1p-126) {
    // A normal single keeps 24 of the double's 53 significant bits: a midpoint has exactly the
    // first of the 29 dropped bits set.
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return (bits & ((std::uint64_t{1} << 29) - 1)) == std::uint64_t{1} << 28;
  }
  const float f = static_cast<float>(d);
  if (static_cast<double>(f) == d) return false;
  const float g = std::nextafter(f, d > static_cast<double>(f) ? std::numeric_limits<float>::infinity() : 0.0f);
  return (static_cast<double>(f) + static_cast<double>(g)) * 0.5 == d;
}

// The powers of ten that a double holds exactly.
constexpr double cExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The single of mantissa x 10^exponent (and the sign) when one double operation gives it
// exactly as the extended rounding would: both operands exact, one rounding, and the double
// not on a single midpoint. Otherwise nothing, and the text must be read the slow way.
std::optional<float> ExactSingle(std::uint64_t mantissa, int exponent, bool negative) {
  if (mantissa > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return std::nullopt;
  const double value = exponent < 0 ? static_cast<double>(mantissa) / cExactPowers[-exponent]
                                    : static_cast<double>(mantissa) * cExactPowers[exponent];
  if (IsSingleMidpoint(value)) return std::nullopt;
  const float magnitude = RoundToSingle(value);
  return negative ? -magnitude : magnitude;
}

locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The unsigned decimal body rounded to extended precision (64-bit significand), then to single.
// A double that is not a single midpoint rounds to the same single as the extended value would,
// so the extended conversion runs only for midpoints and values beyond the double range.
float DecimalToSingle(std::string_view body) {
  double d = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), d);
  if (error == std::errc() && end == body.data() + body.size() && !IsSingleMidpoint(d)) return RoundToSingle(d);
  const std::string terminated(body);
  return RoundToSingle(strtold_l(terminated.c_str(), nullptr, CLocale()));
}

// ---- Digits eight at a time (the first character in the lowest byte)

static_assert(std::endian::native == std::endian::little);

// The bytes from p on, at most eight and none from end on; the missing ones are zero, which
// is no digit.
std::uint64_t LoadEight(const char* p, const char* end) {
  std::uint64_t chunk = 0;
  if (end - p >= 8) {
    std::memcpy(&chunk, p, 8);
    return chunk;
  }
  // Byte by byte: a shorter copy followed by the wide read would stall the store buffer.
  for (int i = 0; p + i < end; ++i) chunk |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return chunk;
}

// How many of the chunk's bytes are ASCII digits before the first one that is not.
int LeadingDigits(std::uint64_t chunk) {
  constexpr std::uint64_t high = 0x8080808080808080u;
  const std::uint64_t low = chunk & ~high;  // adding below 0x80 to each byte cannot carry
  const std::uint64_t notDigit = (chunk | (low + 0x4646464646464646u) | ~(low + 0x5050505050505050u)) & high;
  return notDigit == 0 ? 8 : std::countr_zero(notDigit) / 8;
}

// The value of the chunk's first count digits, count from 1 to 8.
std::uint32_t DigitsValue(std::uint64_t chunk, int count) {
  // The digits move to the top bytes, behind leading zeros; then pairs, fours and eights of
  // digits are combined by multiplication.
  std::uint64_t value = (chunk - 0x3030303030303030u) << (8 * (8 - count));
  value = value * 10 + (value >> 8);
  value = ((value & 0x000000FF000000FFu) * (100 + (1000000ull << 32)) +
           ((value >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))) >>
          32;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

namespace SMDText {

void TFieldList::Split(std::string_view line) {
  fields_.clear();
  unquoted_.clear();
  const char* p = line.data();
  const char* const end = p + line.size();
  auto blank = [](char c) { return IsBlankChar(static_cast<unsigned char>(c)); };
  while (p < end && blank(*p)) ++p;
  while (p < end) {
    if (*p == '"') {
      const char* start = ++p;
      bool doubled = false;
      while (p < end) {
        if (*p == '"') {
          if (p + 1 < end && p[1] == '"') {
            doubled = true;
            p += 2;
            continue;
          }
          break;
        }
        ++p;
      }
      const std::string_view raw(start, static_cast<size_t>(p - start));
      if (p < end) ++p;  // the closing quote; an unclosed field took the rest of the line
      if (doubled) {
        std::string& field = unquoted_.emplace_back();
        for (size_t i = 0; i < raw.size(); ++i) {
          field += raw[i];
          if (raw[i] == '"') ++i;
        }
        fields_.push_back(field);
      } else {
        fields_.push_back(raw);
      }
    } else {
      const char* start = p;
      while (p<end&& static_cast<unsigned char>(*p)> 32 && *p != ',') ++p;
      fields_.emplace_back(start, static_cast<size_t>(p - start));
    }
    while (p < end && blank(*p)) ++p;
    if (p < end && *p == ',') {
      if (p + 1 == end) fields_.emplace_back();
      do ++p;
      while (p < end && blank(*p));
    }
  }
}

std::string_view TFieldList::operator[](int index) const {
  if (index < 0 || index >= Count()) throw EMissingField(index);
  return fields_[static_cast<size_t>(index)];
}

bool TNumberFields::Split(std::string_view line) {
  fields_.clear();
  const char* p = line.data();
  const char* const end = p + line.size();
  constexpr std::uint64_t cPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  for (;;) {
    while (p < end && IsBlankChar(static_cast<unsigned char>(*p))) ++p;
    if (p == end) return true;
    if (*p == '"' || *p == ',') return false;
    // Filled in place: a field built aside and copied in stalls on the narrow stores.
    TField& field = fields_.emplace_back(TField{p, 0, false, false, true, 0, 0});
    if (*p == '+' || *p == '-') field.negative = *p++ == '-';
    int digits = 0;
    // Reads a run of digits into the mantissa while it holds at most 19; gives its length.
    auto digitRun = [&] {
      int length = 0;
      for (;;) {
        const std::uint64_t chunk = LoadEight(p, end);
        const int count = LeadingDigits(chunk);
        if (count == 0) return length;
        if (digits + count <= 19) field.mantissa = field.mantissa * cPowers[count] + DigitsValue(chunk, count);
        digits += count;
        length += count;
        p += count;
        if (count < 8) return length;
      }
    };
    digitRun();
    if (p < end && *p == '.') {
      ++p;
      field.integer = false;
      field.exponent = -digitRun();
    }
    field.plain = digits > 0 && digits <= 19;
    if (field.plain && p < end && (*p == 'e' || *p == 'E')) {
      ++p;
      field.integer = false;
      bool negative = false;
      if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
      int exponentDigits = 0, value = 0;
      for (; p < end && *p >= '0' && *p <= '9'; ++p, ++exponentDigits)
        if (exponentDigits < 5) value = value * 10 + (*p - '0');
      field.plain = exponentDigits > 0 && exponentDigits <= 5;
      field.exponent += negative ? -value : value;
    }
    if (p < end && !IsBlankChar(static_cast<unsigned char>(*p))) {
      // Not a plain number: the field runs on as TFieldList takes it, and reads the slow way.
      field.plain = false;
      while (p<end&& static_cast<unsigned char>(*p)> 32 && *p != ',') ++p;
      if (p < end && static_cast<unsigned char>(*p) <= 32 && !IsBlankChar(static_cast<unsigned char>(*p))) return false;
      if (p < end && *p == ',') return false;
    }
    field.integer = field.integer && field.plain;
    field.length = static_cast<std::uint32_t>(p - field.text);
  }
}

const TNumberFields::TField& TNumberFields::At(int index) const {
  if (index < 0 || index >= Count()) throw EMissingField(index);
  return fields_[static_cast<size_t>(index)];
}

float TNumberFields::Float(int index) const {
  const TField& field = At(index);
  if (field.plain)
    if (const std::optional<float> single = ExactSingle(field.mantissa, field.exponent, field.negative)) return *single;
  return StrToFloat({field.text, field.length});
}

std::int32_t TNumberFields::Int(int index) const {
  const TField& field = At(index);
  if (field.integer && field.mantissa <= (field.negative ? 2147483648u : 2147483647u))
    return static_cast<std::int32_t>(field.negative ? -static_cast<std::int64_t>(field.mantissa)
                                                    : static_cast<std::int64_t>(field.mantissa));
  return StrToInt({field.text, field.length});
}

std::int32_t StrToInt(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) throw EConvertError::InvalidInteger(text);
  long long value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') throw EConvertError::InvalidInteger(text);
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) throw EConvertError::InvalidInteger(text);
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) throw EConvertError::InvalidInteger(text);
  return static_cast<std::int32_t>(value);
}

bool IsNumber(std::string_view text) {
  // The grammar StrToFloat reads; everything else it reads as 0.
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  int digits = 0;
  bool mark = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9')
      ++digits;
    else if ((text[i] == '.' || text[i] == ',') && !mark)
      mark = true;
    else
      break;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    int exponentDigits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == text.size();
}

float StrToFloat(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const body = p;
  // Up to 19 significant digits collected exactly, with the power of ten they stand for.
  std::uint64_t mantissa = 0;
  int significant = 0, exponent = 0, digits = 0;
  bool exact = true;
  const char* mark = nullptr;
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit < 10) {
      ++digits;
      if (mantissa != 0 || digit != 0) {
        if (significant < 19) {
          mantissa = mantissa * 10 + digit;
          ++significant;
        } else {
          exact = false;
        }
      }
      if (mark != nullptr) --exponent;
    } else if ((*p == '.' || *p == ',') && mark == nullptr) {
      mark = p;
    } else {
      break;
    }
  }
  if (digits == 0) return 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    int exponentDigits = 0, value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++exponentDigits)
      if (value < 100000) value = value * 10 + (*p - '0');
    if (exponentDigits == 0) return 0;
    exponent += negativeExponent ? -value : value;
  }
  if (p != end) return 0;
  if (exact)
    if (const std::optional<float> single = ExactSingle(mantissa, exponent, negative)) return *single;
  std::string withPeriod(body, end);
  if (mark != nullptr && *mark == ',') withPeriod[static_cast<size_t>(mark - body)] = '.';
  const float magnitude = DecimalToSingle(withPeriod);
  return negative ? -magnitude : magnitude;
}

void AppendFixed(std::string& out, float value, int precision) {
  if (std::isinf(value)) {
    if (value < 0) out += '-';
    out += "340282366920938463463374607431768211456.";
    out.append(static_cast<size_t>(precision), '0');
    return;
  }
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, precision);
  out.append(buffer, result.ptr);
}

}  // namespace SMDText
