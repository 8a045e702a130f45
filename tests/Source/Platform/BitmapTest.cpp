#include "Platform/Bitmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Errors.h"

namespace {

// A directory of its own for each test, under gtest's temporary directory.
std::filesystem::path TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::path(::testing::TempDir()) /
             (std::string("tolvay-") + info->test_suite_name() + "-" + info->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Every pixel different, alpha included, so a swapped row, column or channel shows.
TBitmap Pattern(int width, int height, TPixelFormat format) {
  TBitmap bitmap(width, height, format);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixel(x, y,
                      {static_cast<std::uint8_t>(10 * x + 1), static_cast<std::uint8_t>(20 * y + 2),
                       static_cast<std::uint8_t>(x * y + 3), static_cast<std::uint8_t>(40 * x + 7 * y)});
  return bitmap;
}

// Reads the low byte first whatever the host's byte order. The caller must make sure that at + 3
// is inside the data. The top byte is widened before its shift because 128 or more shifted by 24
// does not fit a signed int.
std::uint32_t LE32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

void PutLE32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) d[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

}  // namespace

TEST(Bitmap, RoundTripsThroughBmpIn24And32Bits) {
  const struct {
    TPixelFormat format;
    int bitsPerPixel;
  } cases[] = {{TPixelFormat::RGB8, 24}, {TPixelFormat::RGBA8, 32}};
  const auto dir = TestDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bitsPerPixel);
    // Width 5 gives 24-bit rows of 15 bytes, padded to 16 in the file.
    const TBitmap original = Pattern(5, 3, c.format);
    const std::vector<std::uint8_t> bytes = original.SaveToMemory();
    // Stops the test before the header bytes up to offset 29 are indexed in data that is too
    // short.
    ASSERT_GE(bytes.size(), 30u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(bytes[28], c.bitsPerPixel);

    const TBitmap decoded = TBitmap::LoadFromMemory(bytes);
    EXPECT_EQ(decoded.Format(), c.format);
    EXPECT_TRUE(decoded == original);

    // The depth is part of the name, so the second case cannot read back the first one's file.
    const std::string file = (dir / ("pattern" + std::to_string(c.bitsPerPixel) + ".bmp")).string();
    original.SaveToFile(file);
    EXPECT_TRUE(TBitmap::LoadFromFile(file) == original);
  }
}

TEST(Bitmap, TopRowIsFirstInMemoryAndLastInTheFile) {
  const TBitmap picture = Pattern(4, 3, TPixelFormat::RGB8);
  const std::vector<std::uint8_t> bytes = picture.SaveToMemory();
  // A bottom-up file stores the bottom row first, each pixel as blue, green, red.
  const std::size_t first = LE32(bytes, 10);
  const TColor32 bottomLeft = picture.BottomLeftPixel();
  EXPECT_EQ(bottomLeft, picture.Pixel(0, 2));
  // Pixel (0, 2) is red 1, green 42, blue 3, so the file holds 3, 42, 1 here.
  EXPECT_EQ(bytes[first + 0], bottomLeft.b);
  EXPECT_EQ(bytes[first + 1], bottomLeft.g);
  EXPECT_EQ(bytes[first + 2], bottomLeft.r);

  // The same rows stored top-down (negative height) decode to the same picture.
  std::vector<std::uint8_t> topDown = bytes;
  // Four pixels of 3 bytes give 12, already a multiple of four, so the rows have no padding.
  // Another width would need rounding up.
  const std::size_t rowBytes = 12;
  for (int row = 0; row < 3; ++row)
    std::copy_n(bytes.begin() + static_cast<long>(first + rowBytes * (2 - row)), rowBytes,
                topDown.begin() + static_cast<long>(first + rowBytes * row));
  // Offset 22 holds the height; -3 is stored as 0xFFFFFFFD. With the height left at 3 the
  // reordered rows would decode upside down.
  PutLE32(topDown, 22, static_cast<std::uint32_t>(-3));
  EXPECT_TRUE(TBitmap::LoadFromMemory(topDown) == picture);
}

TEST(Bitmap, RejectsDataThatIsNotAWholeBitmap) {
  const std::vector<std::uint8_t> good = Pattern(5, 3, TPixelFormat::RGB8).SaveToMemory();
  // The good bitmap with a 32-bit field changed, and more fields when given (offset, value).
  auto changed = [&](std::size_t at, std::uint32_t value,
                     std::initializer_list<std::pair<std::size_t, std::uint32_t>> more = {}) {
    // Each call patches a fresh copy, so no case inherits another's damage.
    std::vector<std::uint8_t> d = good;
    PutLE32(d, at, value);
    for (const auto& [offset, field] : more) PutLE32(d, offset, field);
    return d;
  };
  // The patched offsets are 14 for the header size, 18 width, 22 height, 28 bits per pixel and 30
  // compression. Bits per pixel is only two bytes wide, so patching 28 also zeroes the low half of
  // the compression field.
  const struct {
    const char* what;
    std::vector<std::uint8_t> data;
    const char* message;
  } cases[] = {
      {"empty", {}, "Data is not a bitmap"},
      {"PNG signature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13}, "Data is not a bitmap"},
      {"file header only", {good.begin(), good.begin() + 14}, "Bitmap data is truncated"},
      {"info header cut", {good.begin(), good.begin() + 40}, "Bitmap data is truncated"},
      {"last row cut", {good.begin(), good.end() - 1}, "Bitmap data is truncated"},
      {"unknown header size", changed(14, 7), "Bitmap cannot be decoded: unknown header size 7"},
      {"no pixels", changed(18, 0), "Bitmap cannot be decoded: no pixels"},
      {"run-length compressed", changed(30, 1), "Bitmap cannot be decoded: BMP type not supported: RLE"},
      // A few bytes must not decode to a huge picture: the decoder would read these as plain rows.
      {"unknown compression, huge size", changed(30, 0xFFFFFF00, {{18, 3866832}, {22, 60}}),
       "Bitmap cannot be decoded: compression 4294967040 not supported"},
      {"no bits per pixel, huge size", changed(28, 0, {{18, 3866832}, {22, 60}}),
       "Bitmap cannot be decoded: 0 bits per pixel not supported"},
      {"7 bits per pixel", changed(28, 7), "Bitmap cannot be decoded: 7 bits per pixel not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      TBitmap::LoadFromMemory(c.data);
      // Reached only when nothing was thrown. It does not end the test, so the remaining cases
      // still run.
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(Bitmap, FileErrorsNameTheFileAndTheReason) {
  const auto dir = TestDir();
  const std::string missing = (dir / "missing.bmp").string();
  const std::string truncated = (dir / "truncated.bmp").string();
  {
    const std::vector<std::uint8_t> bytes = Pattern(2, 2, TPixelFormat::RGB8).SaveToMemory();
    std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 60);
  }
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {missing, "Cannot open file \"" + missing + "\". No such file or directory"},
      {dir.string(), "Cannot open file \"" + dir.string() + "\". Is a directory"},
      // A material may name a device: read, it would run until memory ran out.
      {"/dev/zero", "Cannot open file \"/dev/zero\". not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      TBitmap::LoadFromFile(c.file);
      ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  try {
    TBitmap::LoadFromFile(truncated);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Bitmap data is truncated (" + truncated + ")");
  }
}

TEST(Bitmap, PixelAccessStaysInsideThePicture) {
  TBitmap bitmap(3, 2, TPixelFormat::RGB8, {1, 2, 3, 4});
  EXPECT_EQ(bitmap.Pixel(2, 1), (TColor32{1, 2, 3, 255}));  // RGB8 reads opaque
  bitmap.SetPixel(0, 1, {9, 8, 7, 0});
  EXPECT_EQ(bitmap.BottomLeftPixel(), (TColor32{9, 8, 7, 255}));
  EXPECT_EQ(bitmap.ConvertedTo(TPixelFormat::RGBA8).Pixel(0, 1), (TColor32{9, 8, 7, 255}));
  // Each pair lies one step outside a different edge: right, bottom, left, top.
  for (auto [x, y] : {std::pair{3, 0}, {0, 2}, {-1, 0}, {0, -1}}) {
    SCOPED_TRACE(testing::Message() << x << ", " << y);
    EXPECT_THROW(bitmap.Pixel(x, y), EAssertionFailed);
    EXPECT_THROW(bitmap.SetPixel(x, y, {}), EAssertionFailed);
  }
  // A default bitmap has no bottom row to read and no pixels to save. The second check accepts any
  // class derived from Exception.
  EXPECT_THROW(TBitmap().BottomLeftPixel(), EAssertionFailed);
  EXPECT_THROW(TBitmap().SaveToMemory(), Exception);
}

namespace {

// A TGA header: image type (2 plain colour, 10 run-length colour), size, 24 or 32 bits, rows
// top first.
std::vector<std::uint8_t> TargaHeader(std::uint8_t type, int width, int height, std::uint8_t bits) {
  return {0,
          0,
          type,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          static_cast<std::uint8_t>(width),
          static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(height),
          static_cast<std::uint8_t>(height >> 8),
          bits,
          0x20};
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The same bitmap stored top row first, as a negative height says.
std::vector<std::uint8_t> TopDown(std::vector<std::uint8_t> bmp) {
  const auto get32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 |
                                     static_cast<std::uint32_t>(bmp[at + 3]) << 24);
  };
  const std::int32_t offset = get32(10), width = get32(18), height = get32(22), bits = bmp[28] | bmp[29] << 8;
  const std::size_t row = static_cast<std::size_t>((width * bits + 31) / 32 * 4);
  for (std::int32_t y = 0; y < height / 2; ++y)
    std::swap_ranges(bmp.begin() + offset + y * row, bmp.begin() + offset + (y + 1) * row,
                     bmp.begin() + offset + (height - 1 - y) * row);
  const std::uint32_t negative = static_cast<std::uint32_t>(-height);
  for (int i = 0; i < 4; ++i) bmp[22 + i] = static_cast<std::uint8_t>(negative >> (8 * i));
  return bmp;
}

}  // namespace

// The one decoder of textures and pictures: each kind decodes to the same RGBA8 pixels, top row
// first (red, green / blue, white), and its header gives the size alone.
TEST(Picture, PngBmpAndTgaDecodeToTheSamePixels) {
  // 2 x 2 RGBA, as the glTF fixtures' checker.png.
  const std::vector<std::uint8_t> png = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
      0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x12, 0x49,
      0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x0c, 0x81, 0x34, 0x18, 0x00, 0x00, 0x49, 0xc8,
      0x09, 0xf7, 0xf9, 0xab, 0xb6, 0x0d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // The same with an empty image-data chunk first, which PNG allows.
  std::vector<std::uint8_t> emptyFirstChunk = png;
  emptyFirstChunk.insert(emptyFirstChunk.begin() + 33, {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xaf, 0x06, 0x1e});
  TBitmap expected(2, 2, TPixelFormat::RGBA8);
  expected.SetPixel(0, 0, {255, 0, 0, 255});
  expected.SetPixel(1, 0, {0, 255, 0, 255});
  expected.SetPixel(0, 1, {0, 0, 255, 255});
  expected.SetPixel(1, 1, {255, 255, 255, 255});
  // TGA pixels are blue, green, red.
  const std::vector<std::uint8_t> plain =
      TargaHeader(2, 2, 2, 24) + std::vector<std::uint8_t>{0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
  // Run-length: a raw packet of three pixels, then a run of one.
  const std::vector<std::uint8_t> runs =
      TargaHeader(10, 2, 2, 24) + std::vector<std::uint8_t>{2, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0x80, 255, 255, 255};
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"png", png},
               {"png, an empty image-data chunk first", emptyFirstChunk},
               {"bmp", expected.SaveToMemory()},
               {"bmp, top row first", TopDown(expected.SaveToMemory())},
               {"tga", plain},
               {"tga, run-length", runs}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(DecodePicture(c.bytes) == expected);
    EXPECT_EQ(PictureSize(c.bytes), std::make_pair(2, 2));
  }
}

// Pictures that once made a decoder fill a huge picture from a few bytes, or are not pictures:
// refused with the reason, by the size from the header as by the decoding.
TEST(Picture, TruncatedHugeAndForeignDataIsRefused) {
  std::vector<std::uint8_t> bmp = Pattern(4, 4, TPixelFormat::RGB8).SaveToMemory();
  bmp.pop_back();
  std::vector<std::uint8_t> wide = TargaHeader(2, cMaxPictureSide + 1, 1, 32);
  wide.resize(wide.size() + 4 * (cMaxPictureSide + 1));
  // A 2 x 2 PNG's signature and header, then a chunk that says it holds 1 GiB.
  std::vector<std::uint8_t> hugeChunk = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                         0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02,
                                         0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x40, 0x00, 0x00,
                                         0x00, 'I',  'D',  'A',  'T',  0x78, 0x9c, 0x63, 0xf8};
  std::vector<std::uint8_t> hugeTable = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};
  hugeTable.resize(hugeTable.size() + 16, 0xFF);
  std::vector<std::uint8_t> secondTable = {0xFF, 0xD8, 0xFF, 0xFF, 0xC4, 0x4C, 0x00, 0x00, 1};
  secondTable.resize(secondTable.size() + 15 + 1);  // 15 more lengths and the one code
  secondTable.insert(secondTable.end(), {0x10, 0x00, 0xFF, 0x25});
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"tga header of 8192 x 8192 alone", TargaHeader(2, 8192, 8192, 24), "picture cannot be decoded: truncated"},
      {"tga of 8192 x 8192 in one run-length packet",
       TargaHeader(10, 8192, 8192, 24) + std::vector<std::uint8_t>{0xFF, 1, 2, 3},
       "picture cannot be decoded: truncated"},
      {"tga one byte short", TargaHeader(2, 2, 1, 24) + std::vector<std::uint8_t>(5),
       "picture cannot be decoded: truncated"},
      {"tga wider than the limit", wide, "picture cannot be decoded: larger than 8192 pixels a side"},
      {"bmp with its last byte cut", bmp, "picture cannot be decoded: Bitmap data is truncated"},
      {"png whose image-data chunk claims 1 GiB", hugeChunk, "picture cannot be decoded: truncated"},
      // Huffman tables with more codes than the decoder's table of 256 holds.
      {"jpeg with a table of 4080 codes", hugeTable, "picture cannot be decoded: corrupt data"},
      {"jpeg with a table of 292 codes after one of 1, behind a fill byte", secondTable,
       "picture cannot be decoded: corrupt data"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "picture cannot be decoded: Image not of any known type, or corrupt"},
      {"nothing", {}, "picture cannot be decoded: Image not of any known type, or corrupt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool headerOnly : {true, false}) {
      try {
        if (headerOnly)
          PictureSize(c.bytes);
        else
          DecodePicture(c.bytes);
        ADD_FAILURE() << "no error" << (headerOnly ? " for the size" : "");
      } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
  }
}
