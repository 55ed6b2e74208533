/*
 * Turns a finished canvas into the bytes of an uncompressed Windows bitmap, and reads such bytes
 * back into an image. Both encoders start from headers(), which reserves room for the whole file,
 * then append the palette if there is one and the rows from the bottom up, so every push must
 * happen in file order. Encoders and decoder take the row length from the same stride(), which
 * keeps them agreed on the padding.
 */
#include "tools/art/bmp.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace art {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr int32_t kPixelsPerMetre = 2835;  // 72 dots per inch

// Clamping comes first so that the cast stays in range; halves round up, so 127.5 becomes 128.
uint8_t channel(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// Premultiplied light is the picture over black.
Colour8 rounded(const Rgba& c) { return {channel(c.r * 255.0), channel(c.g * 255.0), channel(c.b * 255.0)}; }

// Rows are padded to whole 32-bit words: 125 pixels at 8 bits are 1000 bits, hence 32 words or 128
// bytes, 3 of them padding.
uint32_t stride(int width, int bits) {
  return (static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) + 31) / 32 * 4;
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::vector<uint8_t> headers(int width, int height, int bits) {
  const uint32_t palette_bytes = bits == 8 ? 256 * 4 : 0;
  const uint32_t image_bytes = stride(width, bits) * static_cast<uint32_t>(height);
  // 14 + 40 + 1024 = 1078 with a palette, 54 without.
  const uint32_t pixels_at = kFileHeaderSize + kInfoHeaderSize + palette_bytes;
  std::vector<uint8_t> out;
  out.reserve(pixels_at + image_bytes);
  out.push_back('B');
  out.push_back('M');
  put32(out, pixels_at + image_bytes);
  put32(out, 0);
  put32(out, pixels_at);
  put32(out, kInfoHeaderSize);
  put32(out, static_cast<uint32_t>(width));
  put32(out, static_cast<uint32_t>(height));  // positive: bottom-up
  put16(out, 1);
  put16(out, static_cast<uint32_t>(bits));
  put32(out, 0);  // uncompressed
  put32(out, image_bytes);
  put32(out, static_cast<uint32_t>(kPixelsPerMetre));
  put32(out, static_cast<uint32_t>(kPixelsPerMetre));
  put32(out, bits == 8 ? 256 : 0);
  put32(out, 0);
  return out;
}

uint32_t read32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) throw std::runtime_error("bitmap too short");
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

Palette grey_palette() {
  Palette p;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto v = static_cast<uint8_t>(i);
    p[i] = {v, v, v};
  }
  return p;
}

// Only dark.r sets how many entries the greys take. With a dark of 15 they fill indices 0 to 15,
// each equal to its index, and the other 240 entries climb towards `lit`. The climb starts at step
// 1, so `dark` is not stored twice, and index 255 is exactly `lit`.
Palette two_tone_palette(Colour8 dark, Colour8 lit) {
  Palette p;
  const size_t greys = static_cast<size_t>(dark.r) + 1;
  for (size_t i = 0; i < greys; ++i) {
    const auto v = static_cast<uint8_t>(i * dark.r / (greys - 1));
    p[i] = {v, v, v};
  }
  const size_t steps = p.size() - greys;
  for (size_t i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(steps);
    p[greys + i - 1] = {channel(dark.r + (lit.r - dark.r) * t), channel(dark.g + (lit.g - dark.g) * t),
                        channel(dark.b + (lit.b - dark.b) * t)};
  }
  return p;
}

std::vector<uint8_t> encode_bmp8(const Canvas& canvas, const Palette& palette) {
  std::vector<uint8_t> out = headers(canvas.width(), canvas.height(), 8);
  for (const Colour8& c : palette) {
    // Palette entries are stored blue first, with a fourth byte that stays zero.
    out.insert(out.end(), {c.b, c.g, c.r, 0});
  }
  const uint32_t row_bytes = stride(canvas.width(), 8);
  for (int y = canvas.height() - 1; y >= 0; --y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const Colour8 c = rounded(canvas.at(x, y));
      size_t best = 0;
      // Larger than any real distance, which is at most 3 * 255 * 255 = 195075, so entry 0 always
      // replaces it. The search ends early at an exact match.
      int best_distance = 1 << 30;
      for (size_t i = 0; i < palette.size() && best_distance > 0; ++i) {
        const int dr = c.r - palette[i].r;
        const int dg = c.g - palette[i].g;
        const int db = c.b - palette[i].b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best_distance) best = i, best_distance = d;
      }
      out.push_back(static_cast<uint8_t>(best));
    }
    out.insert(out.end(), row_bytes - static_cast<uint32_t>(canvas.width()), 0);
  }
  return out;
}

std::vector<uint8_t> encode_bmp24(const Canvas& canvas) {
  std::vector<uint8_t> out = headers(canvas.width(), canvas.height(), 24);
  const uint32_t row_bytes = stride(canvas.width(), 24);
  for (int y = canvas.height() - 1; y >= 0; --y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const Colour8 c = rounded(canvas.at(x, y));
      out.insert(out.end(), {c.b, c.g, c.r});
    }
    out.insert(out.end(), row_bytes - static_cast<uint32_t>(canvas.width()) * 3, 0);
  }
  return out;
}

draw::Image decode_bmp(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kFileHeaderSize + kInfoHeaderSize || bytes[0] != 'B' || bytes[1] != 'M')
    throw std::runtime_error("not a bitmap");
  draw::Image image;
  image.width = static_cast<int>(read32(bytes, 18));
  image.height = static_cast<int>(read32(bytes, 22));
  // The bit count is two bytes wide; the mask drops the half of the compression field read along
  // with it.
  const int bits = static_cast<int>(read32(bytes, 28) & 0xFFFF);
  const size_t pixels_at = read32(bytes, 10);
  const size_t row_bytes = stride(image.width, bits);
  if (pixels_at + row_bytes * static_cast<size_t>(image.height) > bytes.size())
    throw std::runtime_error("bitmap too short");
  for (int y = 0; y < image.height; ++y) {
    // The last stored row is the top of the picture, so y = 0 reads row height - 1.
    const size_t row = pixels_at + row_bytes * static_cast<size_t>(image.height - 1 - y);
    for (int x = 0; x < image.width; ++x) {
      if (bits == 8) {
        // The pixel byte picks a four-byte palette entry, and the palette starts right after the
        // two headers.
        const size_t entry =
            kFileHeaderSize + kInfoHeaderSize + 4 * static_cast<size_t>(bytes[row + static_cast<size_t>(x)]);
        image.rgba.insert(image.rgba.end(), {bytes[entry + 2], bytes[entry + 1], bytes[entry], 255});
      } else {
        const size_t at = row + 3 * static_cast<size_t>(x);
        image.rgba.insert(image.rgba.end(), {bytes[at + 2], bytes[at + 1], bytes[at], 255});
      }
    }
  }
  return image;
}

}  // namespace art
