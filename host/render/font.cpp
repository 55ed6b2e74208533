// The rasteriser is compiled here and nowhere else in the host; static, so it
// cannot clash with another copy linked into the same program.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include "host/render/font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/error.h"
#include "host/render/files.h"

namespace gaugehost::render {

namespace {

constexpr const char* FONT_FILE = "LiberationMono-Bold.ttf";

// Where Debian and other systems keep the face; the Windows build reaches the
// same folders through wine's drive Z:.
constexpr const char* FONT_DIRS[] = {
    "/usr/share/fonts/truetype/liberation",
    "/usr/share/fonts/truetype/liberation2",
    "/usr/share/fonts/liberation-mono",
    "/usr/share/fonts/liberation",
    "/usr/share/fonts/TTF",
    "/usr/local/share/fonts",
};

// A pixel of air between the text and the edges of its box.
constexpr int MARGIN = 1;

// A file that cannot be read and one with no bytes both come back empty, so callers need only one
// test.
std::vector<uint8_t> file_bytes(const std::string& path) {
  return read_file(path).value_or(std::vector<uint8_t>{});
}

#if defined(_WIN32)
std::string windows_form(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}
#endif

}  // namespace

// `info` points into the bytes of `file` rather than copying them, so `file` must not be changed
// or released while `info` is in use. The metrics are in unscaled font units, with `descent`
// normally negative.
struct Font::Face {
  std::vector<uint8_t> file;
  stbtt_fontinfo info{};
  int ascent = 0, descent = 0, line_gap = 0;
};

Font::Font(std::vector<uint8_t> file, std::string path)
    : path_(std::move(path)), face_(std::make_unique<Face>()) {
  face_->file = std::move(file);
  const unsigned char* data = face_->file.data();
  // An empty file takes the failure path here, before the library can read a header from it.
  const int offset = face_->file.empty() ? -1 : stbtt_GetFontOffsetForIndex(data, 0);
  if (offset < 0 || !stbtt_InitFont(&face_->info, data, offset))
    throw HostError(path_ + ": not a TrueType font the host can read");
  stbtt_GetFontVMetrics(&face_->info, &face_->ascent, &face_->descent, &face_->line_gap);
  // The library divides by this height when it works out a scale, so zero must not get past the
  // constructor.
  if (face_->ascent - face_->descent <= 0) throw HostError(path_ + ": the font has no usable line height");
}

// Defined here because destroying the unique_ptr needs the complete Face, which the header only
// declares.
Font::~Font() = default;

std::vector<std::string> font_candidates() {
  std::vector<std::string> paths;
  for (const char* dir : FONT_DIRS) {
    const std::string path = std::string(dir) + "/" + FONT_FILE;
#if defined(_WIN32)
    paths.push_back(windows_form(path));
#endif
    paths.push_back(path);
  }
#if defined(_WIN32)
  if (const char* windir = std::getenv("WINDIR"))
    paths.push_back(std::string(windir) + "\\Fonts\\" + FONT_FILE);
#endif
  return paths;
}

namespace {

// Either `font` is set, or it is null and `failure` holds the message to throw.
struct Loaded {
  std::unique_ptr<Font> font;
  std::string failure;
};

// Catches the HostError and keeps its text, so that the static in standard() is initialised even
// on failure and the search is not repeated on each call.
Loaded load_standard() {
  Loaded loaded;
  try {
    // A variable set to nothing counts as unset. A file named here that cannot be used is an
    // error, with no fall back to the candidates.
    if (const char* chosen = std::getenv("GAUGEHOST_FONT"); chosen != nullptr && *chosen != '\0') {
      std::vector<uint8_t> bytes = file_bytes(chosen);
      if (bytes.empty())
        throw HostError(std::string("GAUGEHOST_FONT names ") + chosen + ", which cannot be read");
      loaded.font = std::make_unique<Font>(std::move(bytes), chosen);
      return loaded;
    }
    std::string tried;
    for (const std::string& path : font_candidates()) {
      std::vector<uint8_t> bytes = file_bytes(path);
      if (!bytes.empty()) {
        loaded.font = std::make_unique<Font>(std::move(bytes), path);
        return loaded;
      }
      tried += "\n  " + path;
    }
    throw HostError(std::string("no font to draw strings with: ") + FONT_FILE +
                    " (Debian package fonts-liberation) is in none of" + tried +
                    "\nset GAUGEHOST_FONT to a fixed-pitch bold TrueType file");
  } catch (const HostError& error) {
    loaded.failure = error.what();
  }
  return loaded;
}

}  // namespace

// The first call does the loading; later calls return the same font or throw the same message
// again, so a font installed meanwhile is not noticed until the program restarts.
const Font& Font::standard() {
  static const Loaded loaded = load_standard();
  if (!loaded.font) throw HostError(loaded.failure);
  return *loaded.font;
}

double Font::width_units(std::string_view text) const {
  double units = 0;
  for (char c : text) {
    int advance = 0, bearing = 0;
    // Without the cast, a byte above 127 would be negative where char is signed, and so no valid
    // code point.
    stbtt_GetCodepointHMetrics(&face_->info, static_cast<unsigned char>(c), &advance, &bearing);
    units += advance;
  }
  return units;
}

int Font::fitted_height(std::string_view text, const Box& box) const {
  const int room_w = box.width - 2 * MARGIN, room_h = box.height - 2 * MARGIN;
  if (room_w <= 0 || room_h <= 0) return 0;
  const double line_units = face_->ascent - face_->descent;
  double height = room_h;
  const double units = width_units(text);
  // Empty text has no width to divide by and keeps the full height.
  if (units > 0) height = std::min(height, room_w * line_units / units);
  return static_cast<int>(std::floor(height));
}

void Font::draw_centred(Canvas& canvas, const Box& box, std::string_view text, const Rgba& colour) const {
  const int pixel_height = fitted_height(text, box);
  if (pixel_height <= 0 || text.empty()) return;
  const stbtt_fontinfo& info = face_->info;
  const float scale = stbtt_ScaleForPixelHeight(&info, static_cast<float>(pixel_height));
  const double text_width = width_units(text) * scale;
  // The line (ascent to descent) centred in the box, its baseline on a whole
  // pixel so that flat tops and bottoms of letters stay sharp.
  const int baseline = box.y + (box.height - pixel_height) / 2 +
                       static_cast<int>(std::lround(static_cast<float>(face_->ascent) * scale));
  double pen = box.x + (box.width - text_width) / 2.0;
  std::vector<unsigned char> coverage;
  for (char c : text) {
    const int glyph = stbtt_FindGlyphIndex(&info, static_cast<unsigned char>(c));
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
    // The pen is split into a whole pixel and a fraction the rasteriser applies itself: 12.75
    // gives column 12 and a shift of 0.75. This keeps letters evenly spaced.
    const double left = std::floor(pen);
    const auto shift = static_cast<float>(pen - left);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&info, glyph, scale, scale, shift, 0.0f, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    // A glyph without an outline, such as a space, draws nothing but still moves the pen below.
    if (w > 0 && h > 0) {
      coverage.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
      stbtt_MakeGlyphBitmapSubpixel(&info, coverage.data(), w, h, w, scale, scale, shift, 0.0f, glyph);
      // The glyph's box is relative to the pen and the baseline with y downwards, so `y0` is
      // negative for the parts above the baseline.
      const int gx = static_cast<int>(left) + x0, gy = baseline + y0;
      for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
          const int x = gx + i, y = gy + j;
          if (x < box.x || y < box.y || x >= box.x + box.width || y >= box.y + box.height) continue;
          const float k =
              coverage[static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(i)] / 255.0f;
          canvas.blend(x, y, {colour.r * k, colour.g * k, colour.b * k, colour.a * k});
        }
    }
    // The pen keeps its fraction from letter to letter, so rounding does not add up along the
    // line.
    pen += static_cast<double>(advance) * scale;
  }
}

}  // namespace gaugehost::render
