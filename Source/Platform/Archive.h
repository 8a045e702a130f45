// The binary archive: little-endian, 32-bit integers, Boolean as one byte, strings as a 32-bit
// byte length then the bytes, singles as their IEEE bits. Readers never trust a count: a count
// that needs more bytes than are left is an error, so a corrupt archive cannot make us allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TArchiveWriter {
public:
  void WriteInteger(int32_t value);
  void WriteCardinal(uint32_t value);
  void WriteBoolean(bool value);
  void WriteSingle(float value);
  void WriteString(std::string_view value);
  void WriteBytes(const void* data, size_t size);

  const std::string& Bytes() const { return bytes_; }

private:
  std::string bytes_;
};

class TArchiveReader {
public:
  // Reads from bytes that the caller keeps alive for the reader's life.
  explicit TArchiveReader(std::string_view bytes) : bytes_(bytes) {}

  int32_t ReadInteger();
  uint32_t ReadCardinal();
  bool ReadBoolean();
  float ReadSingle();
  std::string ReadString();
  void ReadBytes(void* data, size_t size);
  // A non-negative element count whose elements, at elementSize bytes each, fit in what is left.
  int32_t ReadCount(size_t elementSize);

  size_t Remaining() const { return bytes_.size() - position_; }
  bool AtEnd() const { return Remaining() == 0; }

private:
  void Need(size_t size) const;

  std::string_view bytes_;
  size_t position_ = 0;
};
