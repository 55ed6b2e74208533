// The flap lever's arithmetic on its own, for any background height: the
// flap position from the height of a click, clamped however far out the
// click lies, and equal to the 32-bit form wherever that one does not overflow.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "merrowdial/flap_lever.h"

namespace {

constexpr SINT32 MIN = std::numeric_limits<SINT32>::min();
constexpr SINT32 MAX = std::numeric_limits<SINT32>::max();

struct LeverCase {
  SINT32 height;
  SINT32 y;
  SINT32 position;
};

// The lever as first written: (h - y) * 16383 in 32-bit signed integers,
// divided by h as floating point, truncated, taken from 16383 and clamped.
// Empty where a 32-bit step overflows.
std::optional<SINT32> lever_in_32_bits(SINT32 y, SINT32 height) {
  SINT32 span = 0, scaled = 0, position = 0;
  if (__builtin_sub_overflow(height, y, &span) || __builtin_mul_overflow(span, 16383, &scaled))
    return std::nullopt;
  const SINT32 from_bottom = static_cast<SINT32>(static_cast<double>(scaled) / static_cast<double>(height));
  if (__builtin_sub_overflow(16383, from_bottom, &position)) return std::nullopt;
  if (position > 16383) position = 16383;
  if (position < 0) position = 0;
  return position;
}

// The lever's meaning, in exact integers: the smallest whole number not
// less than y * 16383 / h, held to 0 above the top and 16383 below the bottom.
SINT32 exact_position(SINT32 y, SINT32 height) {
  if (y <= 0) return 0;
  if (y >= height) return 16383;
  return static_cast<SINT32>((int64_t{y} * 16383 + height - 1) / height);
}

TEST(FlapLever, PositionFromTheHeightOfTheClick) {
  const LeverCase cases[] = {
      // The gauge's own background.
      {204, 0, 0},
      {204, 1, 81},
      {204, 51, 4096},
      {204, 102, 8192},
      {204, 153, 12288},
      {204, 199, 15982},
      {204, 203, 16303},
      {204, 204, 16383},
      // Above the top and below the bottom, near and as far as a click can be.
      {204, -1, 0},
      {204, -204, 0},
      {204, -130877, 0},
      {204, -130878, 0},
      {204, MIN + 1, 0},
      {204, MIN, 0},
      {204, 205, 16383},
      {204, 131284, 16383},
      {204, 131285, 16383},
      {204, MAX - 1, 16383},
      {204, MAX, 16383},
      // Another background height.
      {100, 0, 0},
      {100, 1, 164},
      {100, 50, 8192},
      {100, 99, 16220},
      {100, 100, 16383},
      {100, 101, 16383},
      {100, -1, 0},
      {100, MIN, 0},
      {100, MAX, 16383},
      // One pixel high, and as high as a height can be.
      {1, 0, 0},
      {1, 1, 16383},
      {1, 2, 16383},
      {1, -1, 0},
      {1, MIN, 0},
      {1, MAX, 16383},
      {MAX, 0, 0},
      {MAX, 1, 1},
      {MAX, 1 << 30, 8192},
      {MAX, MAX - 1, 16383},
      {MAX, MAX, 16383},
      {MAX, MIN, 0},
      // A background as high as the scale has positions: one pixel past
      // either edge comes to one position past the scale's end, kept to it.
      {16383, -1, 0},
      {16383, 16384, 16383},
      // No height at all: only a top edge, no division.
      {0, 0, 0},
      {0, -5, 0},
      {0, MIN, 0},
      {0, 1, 16383},
      {0, MAX, 16383},
      {-204, 0, 0},
      {-204, -102, 0},
      {-204, 102, 16383},
      {MIN, MIN, 0},
      {MIN, MAX, 16383},
  };
  for (const LeverCase& c : cases)
    EXPECT_EQ(flap_lever_position(c.y, c.height), c.position) << "y " << c.y << ", height " << c.height;
}

TEST(FlapLever, WithinTheGaugeTheSmallestWholePositionNotBelowTheClick) {
  for (SINT32 height : {1, 3, 7, 100, 204, 1000, 65535}) {
    for (SINT32 y = 0; y <= height; ++y)
      ASSERT_EQ(flap_lever_position(y, height), exact_position(y, height))
          << "y " << y << ", height " << height;
  }
}

TEST(FlapLever, SameAsThe32BitFormWhereverThatDoesNotOverflow) {
  // The 32-bit product holds while |h - y| <= 131080; sweep that band and a
  // little beyond on both sides, where the lever must still mean the same.
  constexpr int64_t BAND = MAX / 16383;
  for (SINT32 height : {1, 2, 7, 204, 1000, 131080, 131081, 65536 * 1024, MAX}) {
    int64_t compared = 0;
    for (int64_t wide_y = int64_t{height} - BAND - 3; wide_y <= int64_t{height} + BAND + 3; ++wide_y) {
      if (wide_y < MIN || wide_y > MAX) continue;
      const SINT32 y = static_cast<SINT32>(wide_y);
      const SINT32 position = flap_lever_position(y, height);
      ASSERT_EQ(position, exact_position(y, height)) << "y " << y << ", height " << height;
      if (const std::optional<SINT32> original = lever_in_32_bits(y, height)) {
        ASSERT_EQ(position, *original) << "y " << y << ", height " << height;
        ++compared;
      }
    }
    EXPECT_GE(compared, BAND) << "the band was missed at height " << height;
  }
}

TEST(FlapLever, NeverTurnsBackAcrossEveryClick) {
  for (SINT32 height : {1, 204, 100000}) {
    SINT32 previous = 0;
    for (int64_t wide_y = MIN; wide_y <= MAX; wide_y += 65521) {
      const SINT32 position = flap_lever_position(static_cast<SINT32>(wide_y), height);
      ASSERT_GE(position, previous) << "y " << wide_y << ", height " << height;
      ASSERT_LE(position, 16383);
      previous = position;
    }
    EXPECT_EQ(previous, 16383) << "height " << height;
  }
}

}  // namespace
