// Bytes in the encodings model files carry, for tests that make their own files: Base64 for
// data URIs, and small PNG files built chunk by chunk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Standard Base64 with '=' padding.
std::string Base64(std::string_view bytes);
std::string Base64(const std::vector<unsigned char>& bytes);

// Appends one PNG chunk: the data's length, the four-letter type, the data and the CRC-32 of
// type and data.
void AppendPngChunk(std::string& png, std::string_view type, std::string_view data);

// A whole RGBA PNG of side x side pixels (1 <= side < 65536) whose image data is a zlib stream
// of one deflate block of the reserved type 3: a decoder refuses it after reading the header,
// without giving a reason.
std::string ReservedDeflatePng(unsigned side = 1);
