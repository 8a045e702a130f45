#include "Platform/Bitmap.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "Platform/Errors.h"
#include "Platform/FileFolder.h"
#include "Platform/RegularFile.h"

// The decoder and encoder come from Debian's stb headers, compiled into this file only.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS cMaxPictureSide
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// The decoder's reason for its last failure; some failures (a deflate block of a reserved type)
// leave it unset. The decoder never clears it, so each call starts by forgetting the reason of
// an earlier one (the decoder's own variable, compiled into this file), lest that be shown.
void ForgetFailureReason() { stbi__g_failure_reason = nullptr; }

const char* FailureReason() {
  const char* reason = stbi_failure_reason();
  return reason != nullptr && *reason != 0 ? reason : "corrupt data";
}

std::uint32_t ReadLE32(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

std::uint16_t ReadLE16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

// The decoder reads zeros past the end of its input instead of failing, so the headers and
// the pixel rows are checked against the data size before decoding.
void CheckBitmapLayout(std::span<const std::uint8_t> data) {
  constexpr std::size_t fileHeaderSize = 14;
  if (data.size() < 2 || data[0] != 'B' || data[1] != 'M') throw EInvalidGraphic("Data is not a bitmap");
  if (data.size() < fileHeaderSize + 4) throw EInvalidGraphic("Bitmap data is truncated");
  const std::uint32_t pixelOffset = ReadLE32(data, 10);
  const std::uint32_t infoSize = ReadLE32(data, 14);
  if (infoSize != 12 && infoSize != 40 && infoSize != 56 && infoSize != 108 && infoSize != 124)
    throw EInvalidGraphic("Bitmap cannot be decoded: unknown header size " + std::to_string(infoSize));
  if (data.size() < fileHeaderSize + infoSize) throw EInvalidGraphic("Bitmap data is truncated");

  std::int64_t width, height;
  int bitsPerPixel;
  std::uint32_t compression = 0;
  if (infoSize == 12) {
    width = ReadLE16(data, 18);
    height = ReadLE16(data, 20);
    bitsPerPixel = ReadLE16(data, 24);
  } else {
    width = static_cast<std::int32_t>(ReadLE32(data, 18));
    height = static_cast<std::int32_t>(ReadLE32(data, 22));
    bitsPerPixel = ReadLE16(data, 28);
    compression = ReadLE32(data, 30);
  }
  if (width <= 0 || height == 0) throw EInvalidGraphic("Bitmap cannot be decoded: no pixels");
  // Only uncompressed rows (plain or with bit-field masks) are read. The decoder itself refuses
  // run-length rows but takes any other compression number for plain rows, and with rows of no
  // size it would decode a picture of any claimed size from a few bytes.
  if (compression == 1 || compression == 2)
    throw EInvalidGraphic("Bitmap cannot be decoded: BMP type not supported: RLE");
  if (compression != 0 && compression != 3)
    throw EInvalidGraphic("Bitmap cannot be decoded: compression " + std::to_string(compression) + " not supported");
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 &&
      bitsPerPixel != 32)
    throw EInvalidGraphic("Bitmap cannot be decoded: " + std::to_string(bitsPerPixel) +
                          " bits per pixel not supported");
  const std::uint64_t rowBytes =
      (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitsPerPixel) + 31) / 32 * 4;
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
  if (static_cast<std::uint64_t>(pixelOffset) + rowBytes * rows > data.size())
    throw EInvalidGraphic("Bitmap data is truncated");
}

// A TGA picture's pixel data must be there: the decoder reads zeros past the end of its input,
// so a header of a few bytes could have it fill a picture of 8192 x 8192. Uncompressed rows need
// every pixel's bytes; run-length rows at least one packet (a count and a pixel) per 128 pixels.
void CheckTargaLayout(std::span<const std::uint8_t> data) {
  constexpr std::size_t headerSize = 18;
  if (data.size() < headerSize) throw EInvalidGraphic("picture cannot be decoded: truncated");
  const std::uint64_t colourMapBytes =
      data[1] == 1 ? static_cast<std::uint64_t>(ReadLE16(data, 5)) * ((data[7] + 7u) / 8u) : 0;
  const std::uint64_t pixels = static_cast<std::uint64_t>(ReadLE16(data, 12)) * ReadLE16(data, 14);
  const std::uint64_t pixelBytes = (data[16] + 7u) / 8u;
  const bool runLength = data[2] >= 8;
  const std::uint64_t needed = runLength ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
  if (headerSize + data[0] + colourMapBytes + needed > data.size())
    throw EInvalidGraphic("picture cannot be decoded: truncated");
}

// A PNG's chunks each give their length; the decoder grows its buffer for an image-data chunk to
// that length before it reads the data, so a header of a few bytes could have it take gigabytes.
// Each chunk up to the end of the image must be there whole (length, type, data and checksum).
void CheckPngChunks(std::span<const std::uint8_t> data) {
  constexpr std::size_t signatureSize = 8;
  std::size_t at = signatureSize;
  while (at + 8 <= data.size()) {
    const std::uint64_t length =
        static_cast<std::uint64_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    if (length + 12 > data.size() - at) throw EInvalidGraphic("picture cannot be decoded: truncated");
    if (std::memcmp(&data[at + 4], "IEND", 4) == 0) return;
    at += 12 + length;
  }
}

// A JPEG's Huffman tables each give how many codes they have of each length 1..16; the decoder
// lists them in a table of 256 without checking the sum, so a table claiming more would write past
// it. Every table of every DHT segment is checked: the segments between markers (skipped by their
// length as the decoder skips them) and those after a scan's coded data. Bytes past the end count
// as 0, as the decoder reads them.
void CheckJpegTables(std::span<const std::uint8_t> data) {
  const auto at = [&](std::size_t i) -> std::uint32_t { return i < data.size() ? data[i] : 0; };
  std::size_t i = 2;
  while (i + 1 < data.size()) {
    if (data[i] != 0xFF) {  // a scan's coded data
      ++i;
      continue;
    }
    const std::uint8_t marker = data[i + 1];
    if (marker == 0xFF) {  // fill before a marker
      ++i;
      continue;
    }
    if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;  // a coded 0xFF, or a marker without a segment
      continue;
    }
    if (marker == 0xD9) return;  // end of image
    const std::size_t length = at(i + 2) << 8 | at(i + 3);
    if (marker == 0xC4) {  // as the decoder reads it: tables while the segment has bytes left
      std::size_t table = i + 4;
      for (long left = static_cast<long>(length) - 2; left > 0;) {
        std::uint32_t codes = 0;
        for (std::size_t n = 1; n <= 16; ++n) codes += at(table + n);
        if (codes > 256) throw EInvalidGraphic("picture cannot be decoded: corrupt data");
        table += 17 + codes;
        left -= 17 + static_cast<long>(codes);
      }
    }
    i += 2 + length;
  }
}

// Bytes the decoder takes: PNG, BMP and JPEG by their signatures, TGA (which has none) by its
// header as the decoder tests it, in the decoder's own order. The layouts of BMP and TGA are
// checked first, since the decoder does not see when their data ends early.
stbi__context CheckedPicture(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw EInvalidGraphic("picture cannot be decoded: too large");
  stbi__context context;
  stbi__start_mem(&context, bytes.data(), static_cast<int>(bytes.size()));
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    try {
      CheckBitmapLayout(bytes);
    } catch (const EInvalidGraphic& error) {
      throw EInvalidGraphic("picture cannot be decoded: " + error.Message());
    }
  } else if (stbi__png_test(&context)) {
    CheckPngChunks(bytes);
  } else {
    if (stbi__jpeg_test(&context))
      CheckJpegTables(bytes);
    else if (stbi__tga_test(&context))
      CheckTargaLayout(bytes);
  }
  ForgetFailureReason();
  return context;
}

}  // namespace

std::pair<int, int> PictureSize(std::span<const std::uint8_t> bytes) {
  stbi__context context = CheckedPicture(bytes);
  int width = 0, height = 0, channels = 0;
  if (stbi__info_main(&context, &width, &height, &channels) == 0)
    throw EInvalidGraphic(std::string("picture cannot be decoded: ") + FailureReason());
  // A bitmap stored top row first gives its height negative in the header; the decoder turns it.
  if (height == std::numeric_limits<int>::min()) throw EInvalidGraphic("picture cannot be decoded: corrupt data");
  height = std::abs(height);
  if (width > cMaxPictureSide || height > cMaxPictureSide)
    throw EInvalidGraphic("picture cannot be decoded: larger than " + std::to_string(cMaxPictureSide) +
                          " pixels a side");
  return {width, height};
}

TBitmap DecodePicture(std::span<const std::uint8_t> bytes) {
  PictureSize(bytes);  // the checks, and the size limit with its own words
  ForgetFailureReason();
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4),
      &stbi_image_free);
  if (!decoded) throw EInvalidGraphic(std::string("picture cannot be decoded: ") + FailureReason());
  TBitmap picture(width, height, TPixelFormat::RGBA8);
  std::memcpy(picture.Pixels().data(), decoded.get(), picture.Pixels().size());
  return picture;
}

TBitmap::TBitmap(int width, int height, TPixelFormat format, TColor32 fill)
    : width_(width), height_(height), format_(format) {
  TOLVAY_ASSERT(width >= 0 && height >= 0);
  if (width == 0 || height == 0) width_ = height_ = 0;
  pixels_.resize(static_cast<std::size_t>(width_) * height_ * BytesPerPixel());
  const std::uint8_t rgba[4] = {fill.r, fill.g, fill.b, fill.a};
  for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = rgba[i % BytesPerPixel()];
}

TBitmap TBitmap::LoadFromMemory(std::span<const std::uint8_t> data) {
  CheckBitmapLayout(data);
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw EInvalidGraphic("Bitmap cannot be decoded: too large");
  int width = 0, height = 0, channels = 0;
  ForgetFailureReason();
  std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
      stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels, 0),
      &stbi_image_free);
  if (!decoded) throw EInvalidGraphic(std::string("Bitmap cannot be decoded: ") + FailureReason());
  TBitmap bitmap;
  bitmap.width_ = width;
  bitmap.height_ = height;
  // Bitmaps decode to RGB, or RGBA when the file carries an alpha mask.
  bitmap.format_ = channels == 4 ? TPixelFormat::RGBA8 : TPixelFormat::RGB8;
  const std::uint8_t* first = decoded.get();
  bitmap.pixels_.assign(first, first + static_cast<std::size_t>(width) * height * bitmap.BytesPerPixel());
  return bitmap;
}

TBitmap TBitmap::LoadFromFile(const std::string& fileName) {
  const std::vector<std::uint8_t> bytes = ReadRegularFile(fileName, cMaxBitmapFileBytes);
  try {
    return LoadFromMemory(bytes);
  } catch (const EInvalidGraphic& e) {
    throw EInvalidGraphic(e.Message() + " (" + fileName + ")");
  }
}

std::vector<std::uint8_t> TBitmap::SaveToMemory() const {
  if (Empty()) throw Exception("An empty bitmap cannot be saved");
  std::vector<std::uint8_t> out;
  auto append = [](void* context, void* bytes, int size) {
    auto* target = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    target->insert(target->end(), first, first + size);
  };
  if (!stbi_write_bmp_to_func(append, &out, width_, height_, BytesPerPixel(), pixels_.data()))
    throw Exception("The bitmap could not be encoded");
  return out;
}

void TBitmap::SaveToFile(const std::string& fileName) const {
  const std::vector<std::uint8_t> bytes = SaveToMemory();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(ResolvedFileName(fileName).c_str(), "wb"),
                                                       &std::fclose);
  if (!file) throw Exception("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0)
    throw Exception("Cannot write file \"" + fileName + "\". " + std::strerror(errno));
}

TColor32 TBitmap::Pixel(int x, int y) const {
  TOLVAY_ASSERT(x >= 0 && x < width_ && y >= 0 && y < height_);
  const std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * BytesPerPixel();
  return {p[0], p[1], p[2], format_ == TPixelFormat::RGBA8 ? p[3] : std::uint8_t{255}};
}

void TBitmap::SetPixel(int x, int y, TColor32 colour) {
  TOLVAY_ASSERT(x >= 0 && x < width_ && y >= 0 && y < height_);
  std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * BytesPerPixel();
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
  if (format_ == TPixelFormat::RGBA8) p[3] = colour.a;
}

TBitmap TBitmap::ConvertedTo(TPixelFormat format) const {
  if (format == format_) return *this;
  TBitmap result(width_, height_, format);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) result.SetPixel(x, y, Pixel(x, y));
  return result;
}
