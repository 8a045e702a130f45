// In-memory pictures, their Windows bitmap (.bmp) form, and the one picture decoder of the
// program (PNG, JPEG, BMP and TGA, for the figure's bitmaps and every model's textures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Bitmap files may be at most this large: 512 MiB, twice a 32-bit picture of 8192 x 8192.
constexpr std::uint64_t cMaxBitmapFileBytes = std::uint64_t{512} << 20;
// Pictures may be at most this many pixels a side, so a hostile header cannot ask for more
// than 256 MiB.
constexpr int cMaxPictureSide = 8192;

// Bytes per pixel of a picture: red, green, blue (and alpha), one byte each.
enum class TPixelFormat : std::uint8_t { RGB8 = 3, RGBA8 = 4 };

struct TColor32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const TColor32&, const TColor32&) = default;
};

// A picture of Width x Height pixels stored row by row, top row first, without padding.
// Pixel coordinates put (0, 0) at the top-left corner with y growing downwards.
class TBitmap {
public:
  // An empty 0 x 0 RGB8 picture.
  TBitmap() = default;
  // A width x height picture filled with one colour (its alpha is dropped for RGB8).
  TBitmap(int width, int height, TPixelFormat format, TColor32 fill = {0, 0, 0, 255});

  // Decodes a .bmp file (24- or 32-bit, and the other kinds the decoder knows).
  // Raises EFOpenError when the file cannot be opened or read, is not a regular file or is
  // larger than cMaxBitmapFileBytes, and EInvalidGraphic
  // ("<reason> (<file name>)") when its content is not a usable bitmap.
  static TBitmap LoadFromFile(const std::string& fileName);
  // Decodes .bmp data. Raises EInvalidGraphic: "Data is not a bitmap", "Bitmap data is
  // truncated", or "Bitmap cannot be decoded: <reason>".
  static TBitmap LoadFromMemory(std::span<const std::uint8_t> data);

  // Encodes as .bmp: 24-bit for RGB8, 32-bit with an alpha mask for RGBA8. An empty picture
  // cannot be encoded (general error); SaveToFile raises "Cannot create file "%s". %s".
  std::vector<std::uint8_t> SaveToMemory() const;
  void SaveToFile(const std::string& fileName) const;

  int Width() const { return width_; }
  int Height() const { return height_; }
  TPixelFormat Format() const { return format_; }
  int BytesPerPixel() const { return static_cast<int>(format_); }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // All rows, top row first; Width * BytesPerPixel bytes per row.
  std::span<std::uint8_t> Pixels() { return pixels_; }
  std::span<const std::uint8_t> Pixels() const { return pixels_; }
  std::uint8_t* Row(int y) { return pixels_.data() + RowOffset(y); }
  const std::uint8_t* Row(int y) const { return pixels_.data() + RowOffset(y); }

  // The pixel at column x, row y (y = 0 is the top row); alpha reads 255 in RGB8.
  // Coordinates outside the picture raise the assertion error.
  TColor32 Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor32 colour);
  // Column 0 of the last row: the pixel a colour-keyed layer takes its key from.
  TColor32 BottomLeftPixel() const { return Pixel(0, height_ - 1); }

  // The same picture in another format (alpha 255 when one is added, dropped when removed).
  TBitmap ConvertedTo(TPixelFormat format) const;

  friend bool operator==(const TBitmap&, const TBitmap&) = default;

private:
  std::size_t RowOffset(int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * BytesPerPixel();
  }

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = TPixelFormat::RGB8;
  std::vector<std::uint8_t> pixels_;
};

// A PNG, JPEG, BMP or TGA picture as RGBA8, top row first. EInvalidGraphic "picture cannot be
// decoded: REASON" when it is none of them, is broken or truncated, or is larger than
// cMaxPictureSide a side.
TBitmap DecodePicture(std::span<const std::uint8_t> bytes);
// Its width and height from its header alone, without decoding it; EInvalidGraphic as
// DecodePicture for a header it does not read.
std::pair<int, int> PictureSize(std::span<const std::uint8_t> bytes);
