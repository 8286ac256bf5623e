// Small PNG files made in a test: real pictures of grey pixels, and files whose header claims a
// size their data does not have (a reader learns the size from the header, before any pixel).
#ifndef ZEL_TESTS_PLAYER_PICTURE_FILES_H
#define ZEL_TESTS_PLAYER_PICTURE_FILES_H

#include <cstdint>
#include <string>

namespace picture_files {

inline uint32_t crc32_of(const std::string& bytes)
{
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::string big_endian(uint32_t v)
{
  return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

inline std::string png_chunk(const std::string& type, const std::string& data)
{
  return big_endian((uint32_t)data.size()) + type + data + big_endian(crc32_of(type + data));
}

// A PNG of width x height RGB pixels as far as its header goes; its one data chunk holds an
// empty compressed stream.
inline std::string png_header_claiming(uint32_t width, uint32_t height)
{
  const std::string ihdr = big_endian(width) + big_endian(height) + std::string("\x08\x02\x00\x00\x00", 5);
  const std::string empty_stream("\x78\x9C\x03\x00\x00\x00\x00\x01", 8);
  return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", empty_stream) +
         png_chunk("IEND", "");
}

inline uint32_t adler32_of(const std::string& bytes)
{
  uint32_t a = 1, b = 0;
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// A width x height RGBA PNG of grey pixels, its rows in one stored (uncompressed) deflate block.
inline std::string png_file(uint32_t width, uint32_t height)
{
  std::string rows;
  for (uint32_t y = 0; y < height; ++y) rows += '\0' + std::string((size_t)width * 4, (char)0x80);
  const uint16_t length = (uint16_t)rows.size();  // one stored block holds up to 65535 bytes
  const std::string stream = std::string("\x78\x01\x01", 3) + (char)(length & 0xFF) + (char)(length >> 8) +
                             (char)(~length & 0xFF) + (char)((uint16_t)~length >> 8) + rows +
                             big_endian(adler32_of(rows));
  const std::string ihdr = big_endian(width) + big_endian(height) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", stream) +
         png_chunk("IEND", "");
}

}  // namespace picture_files

#endif
