/*
 * Turns the bytes of an uncompressed 8-bit or 24-bit Windows bitmap into top-down RGB pixels. The
 * header fields are checked first, then the positions of palette and pixels are worked out and
 * compared with the bytes at hand, and only then is memory taken and filled. A .bmp file goes the
 * same way once its file header is cut off. Input that does not fit ends in a HostError.
 */
#include "host/formats/bitmap.h"

#include <string>

#include "host/base/bytes.h"
#include "host/base/error.h"
#include "host/base/limits.h"

namespace gaugehost {

namespace {

// The smallest header accepted. Longer ones pass too: their first 40 bytes have the same layout,
// and the palette is looked for after the whole header.
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr uint32_t BI_RGB = 0;
constexpr int64_t MAX_PIXELS = limits::MAX_BITMAP_PIXELS;

}  // namespace

Bitmap decode_dib(std::span<const uint8_t> bytes) {
  ByteReader in(bytes, "bitmap");
  const uint32_t header_size = in.u32(0);
  if (header_size < INFO_HEADER_SIZE)
    throw HostError("bitmap: info header of " + std::to_string(header_size) +
                    " bytes is not a device-independent bitmap header");
  if (header_size > bytes.size())
    throw HostError("bitmap: truncated inside its info header of " + std::to_string(header_size) +
                    " bytes (" + std::to_string(bytes.size()) + " bytes in all)");
  const int32_t width = in.s32(4);
  const int32_t raw_height = in.s32(8);
  const uint16_t planes = in.u16(12);
  const uint16_t bits = in.u16(14);
  const uint32_t compression = in.u32(16);
  const uint32_t colours_used = in.u32(32);

  if (planes != 1) throw HostError("bitmap: " + std::to_string(planes) + " planes, expected 1");
  if (bits != 8 && bits != 24)
    throw HostError("bitmap: " + std::to_string(bits) + " bits per pixel, expected 8 or 24");
  if (compression != BI_RGB) throw HostError("bitmap: compressed bitmaps are not supported");
  // INT32_MIN is refused because its negation below would not fit in 32 bits.
  if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN)
    throw HostError("bitmap: size " + std::to_string(width) + " x " + std::to_string(raw_height) +
                    " is empty");
  // A negative height marks rows stored from the top down; otherwise the bottom row comes first.
  const bool top_down = raw_height < 0;
  const int32_t height = top_down ? -raw_height : raw_height;
  // Multiplied in 64 bits, since 65536 x 65536 would overflow 32.
  if (static_cast<int64_t>(width) * height > MAX_PIXELS)
    throw HostError("bitmap: size " + std::to_string(width) + " x " + std::to_string(height) +
                    " is too large");

  size_t palette_size = 0;
  if (bits == 8) {
    if (colours_used > 256)
      throw HostError("bitmap: palette of " + std::to_string(colours_used) + " colours, at most 256");
    // By the format's convention a count of 0 means the full 256 colours.
    palette_size = colours_used == 0 ? 256 : colours_used;
  }
  const size_t palette_at = header_size;
  const size_t pixels_at = palette_at + palette_size * 4;
  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  const size_t needed = pixels_at + stride * static_cast<size_t>(height);
  // This one check covers the palette and all rows, so the loops below read them without further
  // bounds checks.
  if (needed > bytes.size())
    throw HostError("bitmap: " + std::to_string(bytes.size()) + " bytes, its header needs " +
                    std::to_string(needed));

  Bitmap out;
  out.width = width;
  out.height = height;
  out.bits_per_pixel = bits;
  out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t row = 0; row < height; ++row) {
    // In a bottom-up bitmap of height 3, output row 0 comes from stored row 2.
    const size_t source_row = static_cast<size_t>(top_down ? row : height - 1 - row);
    const uint8_t* line = bytes.data() + pixels_at + source_row * stride;
    uint32_t* target = out.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      uint32_t b, g, r;
      if (bits == 8) {
        const size_t index = line[x];
        // An index past a short palette would otherwise pick up pixel bytes as a colour.
        if (index >= palette_size)
          throw HostError("bitmap: pixel uses colour " + std::to_string(index) + " of a palette of " +
                          std::to_string(palette_size));
        // Palette entries take four bytes: blue, green, red and one that is not used.
        const uint8_t* entry = bytes.data() + palette_at + index * 4;
        b = entry[0], g = entry[1], r = entry[2];
      } else {
        const uint8_t* p = line + static_cast<size_t>(x) * 3;
        b = p[0], g = p[1], r = p[2];
      }
      target[x] = (r << 16) | (g << 8) | b;
    }
  }
  return out;
}

Bitmap decode_bmp_file(std::span<const uint8_t> bytes) {
  constexpr size_t FILE_HEADER_SIZE = 14;
  // The length is tested first, so the two signature bytes are there to be read.
  if (bytes.size() < FILE_HEADER_SIZE || bytes[0] != 'B' || bytes[1] != 'M')
    throw HostError("bitmap: not a .bmp file");
  return decode_dib(bytes.subspan(FILE_HEADER_SIZE));
}

}  // namespace gaugehost
