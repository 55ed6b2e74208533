// Every bound the host puts on what a module's records, its files (module,
// bitmap, panel file) or a user's arguments can make it do, in one place: far
// beyond any sane gauge, small enough that a lying record or file cannot make
// the host walk, read or allocate without end. What a worker or a page may
// send the live panel is bounded in host/serve/limits.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gaugehost::limits {

constexpr int MAX_DEPTH = 32;         // levels of the element tree below the root
constexpr size_t MAX_ELEMENTS = 256;  // elements of one gauge
// Each list's end is counted among its places: a next list's null is among
// its first 64 entries (at most 63 elements before it), a failure list's
// end record among its first 64 records, the mouse list's end record among
// its first 256.
constexpr size_t MAX_NEXT_LIST = 64;
constexpr size_t MAX_FAILURE_RECORDS = 64;
constexpr size_t MAX_MOUSE_RECORDS = 256;
constexpr size_t MAX_NAME_LENGTH = 256;     // characters of the gauge name, before its zero
constexpr uint32_t MAX_TEXT_LENGTH = 1024;  // a string's maximum length
constexpr uint32_t MIN_SCALE_POINTS = 2;    // a needle's scale: a line needs two points
constexpr uint32_t MAX_SCALE_POINTS = 64;
// Bitmaps are found by resource number, and a resource number has 16 bits
// on Windows: a larger id would name another bitmap there.
constexpr int32_t MIN_BITMAP_ID = 1;
constexpr int32_t MAX_BITMAP_ID = 65535;
// One decoded bitmap, and one picture the tool draws (a gauge, a panel, a
// contact sheet): 16 M pixels each.
constexpr int64_t MAX_BITMAP_PIXELS = 16 * 1024 * 1024;
constexpr int64_t MAX_PICTURE_PIXELS = 16 * 1024 * 1024;
// A side of one picture, and of a panel window or a gauge's box in a panel
// file: larger than any picture the host would be asked for.
constexpr int MAX_PICTURE_SIDE = 16384;
// Entries the host reads in any table of a module file (sections, exports,
// imports, resources, version blocks).
constexpr size_t MAX_FILE_TABLE_ENTRIES = 4096;
// Entries of a file's symbol table: our own host's, unstripped, has some
// twenty thousand; each takes 18 bytes of the file besides.
constexpr size_t MAX_FILE_SYMBOLS = 1 << 18;
// How far from a gauge's corner a click on the command line may be.
constexpr long long MAX_CLICK_REACH = 1 << 20;

}  // namespace gaugehost::limits
