// The bitmap decoder: palette and true-colour bitmaps, either way up, decode
// to the pixels drawn; a bitmap whose header lies about its size, depth or
// colours is refused with a message saying which, before anything is read
// past its bytes or allocated for a size it does not hold.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "host/base/error.h"
#include "host/formats/bitmap.h"
#include "tests/support/bytes.h"

namespace {

using gaugetest::Bytes;
using gaugetest::put16;
using gaugetest::put32;

// An info header, a grey palette of `colours` (8-bit) and rows whose pixel at
// (x, y) from the top is `pixel(x, y)`: a palette index, or 0xRRGGBB.
Bytes dib(int32_t width, int32_t height, uint16_t bits, bool top_down, uint32_t colours,
          const std::function<uint32_t(int, int)>& pixel) {
  // Header fields not set below stay zero. The one at offset 16 is the compression, which must be
  // 0 here; the "compressed" case sets it to 1.
  Bytes b(40, 0);
  put32(b, 0, 40);
  put32(b, 4, static_cast<uint32_t>(width));
  // The sign of the height tells the row order: negative means the first stored row is the top
  // one.
  put32(b, 8, static_cast<uint32_t>(top_down ? -height : height));
  put16(b, 12, 1);
  put16(b, 14, bits);
  put32(b, 32, colours);
  // Palette entries are four bytes, blue, green, red and a zero, so entry i is the grey i *
  // 0x010101. A count of 0 stands for the full 256 entries at 8 bits, while a 24-bit bitmap gets
  // no palette and its rows follow the header directly.
  if (bits == 8)
    for (uint32_t i = 0; i < (colours ? colours : 256); ++i)
      b.insert(b.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
  // Row length in bytes, rounded up to whole 32-bit units. Five 8-bit pixels give (40 + 31) / 32 =
  // 2 units, so 8 bytes; three 24-bit pixels give (72 + 31) / 32 = 3 units, so 12 bytes.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  for (int row = 0; row < height; ++row) {
    // Rows are written in stored order, so a bottom-up bitmap of 3 rows starts with y = 2. The
    // callback is given y counted from the top either way, which lets one pixel function serve
    // both forms.
    const int y = top_down ? row : height - 1 - row;
    Bytes line(stride, 0);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixel(x, y);
      if (bits == 8) {
        line[static_cast<size_t>(x)] = static_cast<uint8_t>(p);
      } else {
        // The lowest byte goes first, so 0xRRGGBB is stored as blue, green, red.
        line[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(p);
        line[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(p >> 8);
        line[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(p >> 16);
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// The three channels differ at each pixel, so swapped bytes show up as well as swapped rows or
// columns. (0, 0) is 0x102030, (1, 0) is 0x204060 and (0, 1) is 0x112131. Up to the 5 x 3 used
// here no channel carries into the next: (4, 2) is 0x52A2F2.
uint32_t colour_at(int x, int y) {
  return static_cast<uint32_t>(0x102030 * (x + 1) + 0x010101 * y) & 0xFFFFFF;
}
// The largest index in a 5 x 3 bitmap is 4 + 3 * 2 = 10, which stays inside the palette of 16 that
// one form uses. A wider or taller bitmap may need more colours.
uint32_t index_at(int x, int y) { return static_cast<uint32_t>(x + 3 * y); }

TEST(BitmapDecode, DecodesEachFormAsDrawn) {
  struct Form {
    const char* name;
    uint16_t bits;
    bool top_down;
    uint32_t colours;
  };
  // Widths 1 to 5 cover every padding of a row to four bytes.
  const Form forms[] = {{"8-bit bottom-up", 8, false, 0},
                        {"8-bit top-down", 8, true, 0},
                        {"8-bit, 16 colours", 8, false, 16},
                        {"24-bit bottom-up", 24, false, 0},
                        {"24-bit top-down", 24, true, 0}};
  for (const Form& f : forms)
    for (int width = 1; width <= 5; ++width) {
      const auto pixel = f.bits == 8 ? index_at : colour_at;
      const gaugehost::Bitmap b = gaugehost::decode_dib(dib(width, 3, f.bits, f.top_down, f.colours, pixel));
      // The sizes are asserted, not just expected, because the loops below read pixels by them.
      ASSERT_EQ(b.width, width) << f.name;
      ASSERT_EQ(b.height, 3) << f.name;
      EXPECT_EQ(b.bits_per_pixel, f.bits) << f.name;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < width; ++x) {
          // An 8-bit pixel decodes to its palette colour, not its index: index 10 becomes the grey
          // 0x0A0A0A.
          const uint32_t want = f.bits == 8 ? index_at(x, y) * 0x010101 : colour_at(x, y);
          EXPECT_EQ(b.at(x, y), want) << f.name << " width " << width << " at " << x << "," << y;
        }
    }
}

TEST(BitmapDecode, ReadsTheSameBehindAFileHeader) {
  Bytes file{'B', 'M'};
  // Only the two letters of the file header are set; its file size and pixel offset stay zero. The
  // comparison therefore holds only while the decoder finds the pixels from the info header and
  // palette.
  file.resize(14, 0);
  const Bytes body = dib(2, 2, 24, false, 0, colour_at);
  file.insert(file.end(), body.begin(), body.end());
  EXPECT_EQ(gaugehost::decode_bmp_file(file).pixels, gaugehost::decode_dib(body).pixels);
}

struct Broken {
  const char* name;
  std::function<void(Bytes&)> change;  // to a sound 4 x 3 8-bit bitmap
  // A part of the message, found anywhere in it; DecodeEdge below compares the whole text.
  const char* says;
};

TEST(BitmapDecode, RefusesEachLyingHeaderSayingWhat) {
  // The size cases lie on both sides of a 32-bit overflow: 40000 x 40000 is 1,600,000,000 and
  // still fits a signed product, INT32_MAX x 3 does not. The height 0x80000000 is the value whose
  // negation does not fit int32_t.
  const Broken cases[] = {
      {"a core header", [](Bytes& b) { put32(b, 0, 12); }, "is not a device-independent bitmap header"},
      {"a header longer than the bitmap", [](Bytes& b) { put32(b, 0, 0x7FFFFFFF); },
       "truncated inside its info header"},
      {"cut inside its header", [](Bytes& b) { b.resize(20); },
       "truncated inside its info header of 40 bytes"},
      {"two planes", [](Bytes& b) { put16(b, 12, 2); }, "2 planes, expected 1"},
      {"16 bits", [](Bytes& b) { put16(b, 14, 16); }, "16 bits per pixel, expected 8 or 24"},
      {"compressed", [](Bytes& b) { put32(b, 16, 1); }, "compressed bitmaps are not supported"},
      {"no width", [](Bytes& b) { put32(b, 4, 0); }, "size 0 x 3 is empty"},
      {"negative width", [](Bytes& b) { put32(b, 4, static_cast<uint32_t>(-4)); }, "size -4 x 3 is empty"},
      {"no height", [](Bytes& b) { put32(b, 8, 0); }, "is empty"},
      {"the one height without a positive", [](Bytes& b) { put32(b, 8, 0x80000000u); }, "is empty"},
      {"huge", [](Bytes& b) { put32(b, 4, 40000), put32(b, 8, 40000); }, "size 40000 x 40000 is too large"},
      {"widest", [](Bytes& b) { put32(b, 4, INT32_MAX); }, "is too large"},
      {"tallest top-down", [](Bytes& b) { put32(b, 8, static_cast<uint32_t>(-INT32_MAX)); }, "is too large"},
      {"a palette of 257", [](Bytes& b) { put32(b, 32, 257); }, "palette of 257 colours, at most 256"},
      // The rest of the palette now reads as pixels.
      {"a pixel past its palette", [](Bytes& b) { put32(b, 32, 4); }, "of a palette of 4"},
      {"rows cut short", [](Bytes& b) { b.pop_back(); }, "its header needs"},
      {"taller than its rows", [](Bytes& b) { put32(b, 8, 30); }, "its header needs"},
  };
  for (const Broken& c : cases) {
    // Built anew for each case, so that changes do not add up. It takes 40 + 1024 + 3 * 4 = 1076
    // bytes with no padding, so dropping one byte already cuts a pixel. A height of 30 would need
    // 40 + 1024 + 120 = 1184.
    Bytes b = dib(4, 3, 8, false, 0, index_at);
    c.change(b);
    try {
      gaugehost::decode_dib(b);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const gaugehost::HostError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << c.name << ": " << error.what();
    }
  }
  // A bare bitmap starts with its header size, 40, where a file must have its two letters.
  EXPECT_THROW(gaugehost::decode_bmp_file(dib(4, 3, 8, false, 0, index_at)), gaugehost::HostError)
      << "a .bmp file starts with BM";
}

// Each bound of the decoder at its edge: the last value it takes and the
// first it refuses, with what it says then.
struct DecodeEdge {
  const char* name;
  // A function, so that each bitmap is built in its turn and the 16 MiB one is freed before the
  // next case.
  std::function<Bytes()> bytes;
  const char* says;  // null: decoded
};

// A 4 x 3 bitmap of `colours` palette entries whose last pixel is `last`.
Bytes with_last_pixel(uint32_t colours, uint32_t last) {
  // All other pixels use colour 0, which even a palette of one has, so only the last pixel can
  // cause a refusal.
  return dib(4, 3, 8, false, colours, [&](int x, int y) { return x == 3 && y == 2 ? last : 0u; });
}
Bytes changed(Bytes b, const std::function<void(Bytes&)>& change) {
  change(b);
  return b;
}
Bytes sound() { return dib(4, 3, 8, false, 0, index_at); }
// A bitmap of one row of `width` pixels, at 8 bits without the rows' bytes
// written pixel by pixel: the largest takes 16 MiB.
Bytes one_row(int32_t width) {
  // Starts as a 1 x 1 bitmap with a full palette; then only the width is changed and zero bytes
  // are added, each a pixel of colour 0.
  Bytes b = dib(1, 1, 8, false, 0, [](int, int) { return 0u; });
  put32(b, 4, static_cast<uint32_t>(width));
  // The row is padded to four bytes: 16777217 pixels take 16777220. Since the bytes for that width
  // are really there, its refusal can only come from the size limit, not from missing data.
  b.resize(40 + 256 * 4 + ((static_cast<size_t>(width) + 3) & ~size_t{3}), 0);
  return b;
}

TEST(BitmapDecode, EachBoundAtItsEdge) {
  // The needed size in the messages is info header + palette + padded rows. A header said to be
  // 1076 bytes long gives 1076 + 1024 + 12 = 2112; 5 x 2 at 8 bits gives 40 + 1024 + 2 * 8 = 1080;
  // 3 x 2 at 24 bits gives 40 + 2 * 12 = 64.
  const DecodeEdge cases[] = {
      {"the last colour of a palette of 11", [] { return with_last_pixel(11, 10); }, nullptr},
      {"one past the last colour of a palette of 11", [] { return with_last_pixel(11, 11); },
       "bitmap: pixel uses colour 11 of a palette of 11"},
      {"a palette of one colour, used", [] { return with_last_pixel(1, 0); }, nullptr},
      {"a palette of one colour, the next used", [] { return with_last_pixel(1, 1); },
       "bitmap: pixel uses colour 1 of a palette of 1"},
      {"a palette of 256 colours named", [] { return with_last_pixel(256, 255); }, nullptr},
      {"the info header's own size", [] { return sound(); }, nullptr},
      {"an info header a byte short", [] { return changed(sound(), [](Bytes& b) { put32(b, 0, 39); }); },
       "bitmap: info header of 39 bytes is not a device-independent bitmap header"},
      {"an info header as long as the bitmap",
       [] { return changed(sound(), [](Bytes& b) { put32(b, 0, static_cast<uint32_t>(b.size())); }); },
       "bitmap: 1076 bytes, its header needs 2112"},
      {"an info header a byte longer than the bitmap",
       [] { return changed(sound(), [](Bytes& b) { put32(b, 0, static_cast<uint32_t>(b.size() + 1)); }); },
       "bitmap: truncated inside its info header of 1077 bytes (1076 bytes in all)"},
      {"no planes", [] { return changed(sound(), [](Bytes& b) { put16(b, 12, 0); }); },
       "bitmap: 0 planes, expected 1"},
      {"24-bit", [] { return dib(2, 2, 24, false, 0, colour_at); }, nullptr},
      {"7 bits", [] { return changed(sound(), [](Bytes& b) { put16(b, 14, 7); }); },
       "bitmap: 7 bits per pixel, expected 8 or 24"},
      {"32 bits",
       [] { return changed(dib(2, 2, 24, false, 0, colour_at), [](Bytes& b) { put16(b, 14, 32); }); },
       "bitmap: 32 bits per pixel, expected 8 or 24"},
      {"one pixel", [] { return dib(1, 1, 8, false, 0, index_at); }, nullptr},
      {"one pixel top-down", [] { return dib(1, 1, 8, true, 0, index_at); }, nullptr},
      {"the widest of all", [] { return one_row(16 * 1024 * 1024); }, nullptr},
      {"a pixel wider than that", [] { return one_row(16 * 1024 * 1024 + 1); },
       "bitmap: size 16777217 x 1 is too large"},
      {"4096 x 4097", [] { return changed(sound(), [](Bytes& b) { put32(b, 4, 4096), put32(b, 8, 4097); }); },
       "bitmap: size 4096 x 4097 is too large"},
      {"4097 x 4096 top-down",
       [] {
         // 4097 * 4096 is 16781312, one row's worth past the limit of 16777216. The message gives
         // the height without its sign. Only 1076 bytes are present, so the size has to be judged
         // before the byte count for this text to appear.
         return changed(sound(),
                        [](Bytes& b) { put32(b, 4, 4097), put32(b, 8, static_cast<uint32_t>(-4096)); });
       },
       "bitmap: size 4097 x 4096 is too large"},
      // Every row, the last included, is padded to four bytes.
      {"the last row's padding cut",
       [] { return changed(dib(5, 2, 8, false, 0, index_at), [](Bytes& b) { b.pop_back(); }); },
       "bitmap: 1079 bytes, its header needs 1080"},
      {"24-bit rows cut by a byte",
       [] { return changed(dib(3, 2, 24, false, 0, colour_at), [](Bytes& b) { b.pop_back(); }); },
       "bitmap: 63 bytes, its header needs 64"},
      {"a palette of 16 cut by a byte",
       [] {
         Bytes b = dib(1, 1, 8, false, 16, index_at);
         // The whole would be 40 + 64 + 4 = 108 bytes, one pixel padded to four; 107 lacks the
         // last padding byte. Counting 256 palette entries instead of the 16 named would ask for
         // 1068.
         b.resize(40 + 16 * 4 + 3);
         return b;
       },
       "bitmap: 107 bytes, its header needs 108"},
  };
  for (const DecodeEdge& c : cases) {
    const Bytes b = c.bytes();
    try {
      const gaugehost::Bitmap decoded = gaugehost::decode_dib(b);
      EXPECT_EQ(c.says, nullptr) << c.name << ": accepted";
      // One value per pixel: the padding of the rows must not reach the decoded pixels.
      EXPECT_EQ(decoded.pixels.size(),
                static_cast<size_t>(decoded.width) * static_cast<size_t>(decoded.height))
          << c.name;
    } catch (const gaugehost::HostError& error) {
      // This must stop the test when no refusal was expected, as the next line would build a
      // string from a null pointer.
      ASSERT_NE(c.says, nullptr) << c.name << ": refused: " << error.what();
      EXPECT_EQ(std::string(error.what()), c.says) << c.name;
    }
  }
}

// The colour a pixel names is the palette's entry of that number, the last
// one included, wherever the palette ends.
TEST(BitmapDecode, TheLastColourOfAPaletteIsItsOwn) {
  for (uint32_t colours : {1u, 11u, 255u, 256u}) {
    // The last pixel names the last entry. For 11 colours that is entry 10, at offset 40 + 4 * 10
    // = 80, which is then overwritten; the greys have three equal channels, so none can be
    // mistaken for it.
    Bytes b = with_last_pixel(colours, colours - 1);
    // Entry colours - 1 in a colour none of the others has.
    put32(b, 40 + 4 * (colours - 1), 0x00ABCDEF);
    const gaugehost::Bitmap decoded = gaugehost::decode_dib(b);
    EXPECT_EQ(decoded.at(3, 2), 0xABCDEFu) << colours;
    // With one colour, the first entry is also the last, so the pixels of colour 0 take the new
    // colour too.
    EXPECT_EQ(decoded.at(0, 0), colours == 1 ? 0xABCDEFu : 0u) << colours;
  }
}

TEST(BitmapDecode, AFileHeaderAtItsEdge) {
  Bytes file{'B', 'M'};
  file.resize(14, 0);
  // A file header and nothing behind it: read as a bitmap of no bytes.
  try {
    // The first read is the info header's four-byte size. The message counts from behind the file
    // header, hence "at 0 of 0".
    gaugehost::decode_bmp_file(file);
    ADD_FAILURE() << "a file header alone was accepted";
  } catch (const gaugehost::HostError& error) {
    EXPECT_EQ(std::string(error.what()), "bitmap is truncated: needs 4 bytes at 0 of 0");
  }
  // Leaves 13 bytes, one short of a file header though the letters are still right; the refusal is
  // the one for a file of another kind.
  file.pop_back();
  try {
    gaugehost::decode_bmp_file(file);
    ADD_FAILURE() << "13 bytes were accepted";
  } catch (const gaugehost::HostError& error) {
    EXPECT_EQ(std::string(error.what()), "bitmap: not a .bmp file");
  }
  Bytes other{'B', 'N'};
  other.resize(14, 0);
  const Bytes body = dib(1, 1, 24, false, 0, colour_at);
  other.insert(other.end(), body.begin(), body.end());
  EXPECT_THROW(gaugehost::decode_bmp_file(other), gaugehost::HostError) << "BN";
  // Only the letter changes, so decoding now shows that it alone caused the refusal above.
  other[1] = 'M';
  EXPECT_EQ(gaugehost::decode_bmp_file(other).at(0, 0), colour_at(0, 0));
}

}  // namespace
