// Checking a gauge's records, as the host reads them, against tables of the
// values they must hold.
#pragma once

#include <span>
#include <vector>

#include "host/runtime/gauge.h"

namespace gaugetest {

bool all_zero(const void* bytes, size_t size);

// A variable as the module leaves it: its token and nothing else.
void expect_bare_var(const MODULE_VAR& var, UINT32 token, const char* where);

struct ElementRecord {
  const char* name;
  ELEMENT_KIND kind;
  SINT32 bitmap;
  PIXPOINT position;
  PIXPOINT offset;
  UINT32 flags;
  bool failures;                      // has a failure list
  int width, height, bits_per_pixel;  // of the bitmap the host loads
};

// Walks the tree from the root, each element the only child of the one
// before, checking each element's header against its record. Returns the
// elements reached.
std::vector<ELEMENT_HEADER*> expect_element_chain(gaugehost::Gauge& gauge,
                                                  std::span<const ElementRecord> records);

// The gauge header's name and default size, the element chain as
// expect_element_chain checks it, and the static background at its root with
// no image loaded yet and its work space zero. Returns the elements reached.
std::vector<ELEMENT_HEADER*> expect_gauge_records(gaugehost::Gauge& gauge, const char* name, UINT32 size_mm,
                                                  std::span<const ElementRecord> records);

// The bitmaps the host loaded at install, element by element; an element
// without a bitmap (id -1, a string) must have none.
void expect_loaded_bitmaps(const gaugehost::Gauge& gauge, std::span<const ElementRecord> records);

// What a string record holds beyond its header; the font, its weight and
// character set, the text format and the background and third colours are
// the same in every string.
struct StringRecord {
  const char* name;
  UINT32 tokens[3];
  PIXPOINT box;
  UINT32 text_colour;
  UINT32 max_length;
};

// The string as the module leaves it: bare source variables, a text callback,
// no buffer yet, every host work space zero.
void expect_string(const ELEMENT_STRING& string, const StringRecord& record);

struct ScalePoint {
  PIXPOINT point;
  double value;
};

void expect_scale(const ELEMENT_NEEDLE& needle, std::span<const ScalePoint> scale);

struct MouseRecord {
  MOUSE_RECORD_TYPE type;
  MOUSE_BOX box;
  SINT32 cursor;
  UINT32 help_id;
  UINT32 flags;
  UINT32 event_id;
  bool function;
};

// The mouse list as installed, record by record; every extra word is zero.
void expect_mouse_list(const gaugehost::Gauge& gauge, std::span<const MouseRecord> records);

}  // namespace gaugetest
