// The bitmap decoder on any bytes: a bitmap resource (info header, palette,
// pixels) and the same behind a .bmp file header. It either refuses them
// with a HostError or returns a bitmap that keeps every promise of Bitmap.
#include <cstdint>
#include <span>

#include "fuzz/expect.h"
#include "host/base/error.h"
#include "host/base/limits.h"
#include "host/formats/bitmap.h"

namespace {

void expect_sound(const gaugehost::Bitmap& b) {
  FUZZ_EXPECT(b.width > 0 && b.height > 0, "size %d x %d", b.width, b.height);
  FUZZ_EXPECT(int64_t{b.width} * b.height <= gaugehost::limits::MAX_BITMAP_PIXELS, "size %d x %d", b.width,
              b.height);
  FUZZ_EXPECT(b.bits_per_pixel == 8 || b.bits_per_pixel == 24, "%d bits", b.bits_per_pixel);
  FUZZ_EXPECT(b.pixels.size() == static_cast<size_t>(b.width) * static_cast<size_t>(b.height), "%zu pixels",
              b.pixels.size());
  for (uint32_t p : b.pixels) FUZZ_EXPECT((p >> 24) == 0, "pixel 0x%08x is not 0x00RRGGBB", p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (auto decode : {gaugehost::decode_dib, gaugehost::decode_bmp_file}) {
    try {
      expect_sound(decode(bytes));
    } catch (const gaugehost::HostError&) {
    }
  }
  return 0;
}
