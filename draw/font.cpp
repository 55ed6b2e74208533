// The rasteriser is compiled here and nowhere else; static, so it cannot
// clash with another copy linked into the same program.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include "draw/font.h"

#include <stb_truetype.h>

#include <bit>
#include <map>
#include <mutex>
#include <tuple>

#include "draw/builtin_face.h"
#include "draw/error.h"

namespace draw {

namespace {

uint32_t big_endian(const std::vector<uint8_t>& b, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v = (v << 8) | b[at + i];
  return v;
}

// The rasteriser trusts the file's table directory: a cut or crafted file
// would have it read past the end. Every table must lie within the file.
bool tables_within(const std::vector<uint8_t>& file) {
  if (file.size() < 12) return false;
  const size_t tables = big_endian(file, 4, 2);
  if (12 + tables * 16 > file.size()) return false;
  for (size_t t = 0; t < tables; ++t) {
    const size_t entry = 12 + t * 16;
    const uint64_t offset = big_endian(file, entry + 8, 4), length = big_endian(file, entry + 12, 4);
    if (offset + length > file.size()) return false;
  }
  return true;
}

}  // namespace

namespace {

// Enough for every glyph of a few lines at a few sizes; beyond it the kept
// glyphs are let go and made again as they come.
constexpr size_t MOST_KEPT_GLYPHS = 4096;

}  // namespace

struct Font::Face {
  std::vector<uint8_t> file;
  stbtt_fontinfo info{};
  // By character and the rasteriser's own arguments, the scale and shift
  // as the floats it is handed.
  std::mutex kept_lock;
  std::map<std::tuple<unsigned char, uint32_t, uint32_t>, Glyph> kept;
};

Font::Font(std::vector<uint8_t> file) : face_(std::make_unique<Face>()) {
  face_->file = std::move(file);
  const unsigned char* data = face_->file.data();
  const int offset = tables_within(face_->file) ? stbtt_GetFontOffsetForIndex(data, 0) : -1;
  if (offset < 0 || !stbtt_InitFont(&face_->info, data, offset))
    throw DrawError("not a TrueType font that can be read");
  int line_gap = 0;
  stbtt_GetFontVMetrics(&face_->info, &ascent_, &descent_, &line_gap);
  if (ascent_ - descent_ <= 0) throw DrawError("the font has no usable line height");
  int x0 = 0, y0 = 0, x1 = 0;
  if (!stbtt_GetCodepointBox(&face_->info, 'H', &x0, &y0, &x1, &cap_height_) || cap_height_ <= 0)
    throw DrawError("the font has no capital H to take its capitals' height from");
}

Font::~Font() = default;

const Font& Font::builtin() {
  static const Font face(std::vector<uint8_t>(BUILTIN_FACE, BUILTIN_FACE + BUILTIN_FACE_SIZE));
  return face;
}

int Font::advance(unsigned char c) const {
  int advance = 0, bearing = 0;
  stbtt_GetCodepointHMetrics(&face_->info, c, &advance, &bearing);
  return advance;
}

int Font::kerning(unsigned char left, unsigned char right) const {
  return stbtt_GetCodepointKernAdvance(&face_->info, left, right);
}

Glyph Font::glyph(unsigned char c, double scale, double shift) const {
  const stbtt_fontinfo& info = face_->info;
  const auto s = static_cast<float>(scale), dx = static_cast<float>(shift);
  const auto key = std::make_tuple(c, std::bit_cast<uint32_t>(s), std::bit_cast<uint32_t>(dx));
  {
    const std::lock_guard<std::mutex> hold(face_->kept_lock);
    const auto found = face_->kept.find(key);
    if (found != face_->kept.end()) return found->second;
  }
  const int index = stbtt_FindGlyphIndex(&info, c);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBoxSubpixel(&info, index, s, s, dx, 0.0f, &x0, &y0, &x1, &y1);
  Glyph glyph;
  if (x1 > x0 && y1 > y0) {
    glyph = {x0, y0, x1 - x0, y1 - y0, {}};
    glyph.coverage.assign(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.height), 0);
    stbtt_MakeGlyphBitmapSubpixel(&info, glyph.coverage.data(), glyph.width, glyph.height, glyph.width, s, s,
                                  dx, 0.0f, index);
  }
  const std::lock_guard<std::mutex> hold(face_->kept_lock);
  if (face_->kept.size() >= MOST_KEPT_GLYPHS) face_->kept.clear();
  face_->kept.emplace(key, glyph);
  return glyph;
}

}  // namespace draw
