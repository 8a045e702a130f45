#include "Platform/Archive.h"

#include <bit>
#include <cstring>

#include "Platform/Errors.h"

static_assert(std::endian::native == std::endian::little,
              "the archive is written in host order, which must be little-endian");

void TArchiveWriter::WriteInteger(int32_t value) { WriteBytes(&value, sizeof value); }
void TArchiveWriter::WriteCardinal(uint32_t value) { WriteBytes(&value, sizeof value); }
void TArchiveWriter::WriteBoolean(bool value) {
  uint8_t byte = value ? 1 : 0;
  WriteBytes(&byte, 1);
}
void TArchiveWriter::WriteSingle(float value) { WriteBytes(&value, sizeof value); }

void TArchiveWriter::WriteString(std::string_view value) {
  WriteInteger(static_cast<int32_t>(value.size()));
  WriteBytes(value.data(), value.size());
}

void TArchiveWriter::WriteBytes(const void* data, size_t size) { bytes_.append(static_cast<const char*>(data), size); }

void TArchiveReader::Need(size_t size) const {
  if (size > Remaining()) {
    throw EReadError("Archive ends early: " + std::to_string(size) + " bytes needed, " + std::to_string(Remaining()) +
                     " left");
  }
}

int32_t TArchiveReader::ReadInteger() {
  int32_t value;
  ReadBytes(&value, sizeof value);
  return value;
}

uint32_t TArchiveReader::ReadCardinal() {
  uint32_t value;
  ReadBytes(&value, sizeof value);
  return value;
}

bool TArchiveReader::ReadBoolean() {
  uint8_t byte;
  ReadBytes(&byte, 1);
  return byte != 0;
}

float TArchiveReader::ReadSingle() {
  float value;
  ReadBytes(&value, sizeof value);
  return value;
}

std::string TArchiveReader::ReadString() {
  int32_t length = ReadCount(1);
  std::string value(bytes_.substr(position_, static_cast<size_t>(length)));
  position_ += static_cast<size_t>(length);
  return value;
}

void TArchiveReader::ReadBytes(void* data, size_t size) {
  Need(size);
  if (size != 0) std::memcpy(data, bytes_.data() + position_, size);
  position_ += size;
}

int32_t TArchiveReader::ReadCount(size_t elementSize) {
  int32_t count = ReadInteger();
  if (count < 0) throw EReadError("Archive holds a negative count (" + std::to_string(count) + ")");
  if (elementSize != 0 && static_cast<size_t>(count) > Remaining() / elementSize) {
    throw EReadError("Archive count " + std::to_string(count) + " exceeds the " + std::to_string(Remaining()) +
                     " bytes left");
  }
  return count;
}
