// The element kinds the host knows, one row each: what it reads, checks,
// compares, feeds and calls in a record of that kind. Whoever reads records
// by kind looks the kind up here rather than knowing it. Drawing differs by
// kind in what it does, not in data: the renderer keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "frame/records/elements.h"

namespace gaugehost {

struct ElementModel;

// A field of a record, by where it lies in it.
struct Field {
  const char* name;  // as a change to it is said: "its callback"
  size_t at;
  size_t size;
};

#define RECORD_FIELD(type, member, label) \
  ::gaugehost::Field { label, offsetof(type, member), sizeof(static_cast<type*>(nullptr)->member) }

// A routine of the module a record names: it must be null or the module's code.
struct Routine {
  size_t at;         // of the function pointer in the record
  const char* what;  // as a fault names it: "its callback"
};

// A host variable the host feeds into a record before each update, and the
// element callback it then calls with it, if it has one of its own.
struct Source {
  static constexpr size_t NONE = SIZE_MAX;

  size_t var;                  // of the MODULE_VAR in the record
  size_t callback = NONE;      // of its ELEMENT_CALLBACK in the record
  const char* call = nullptr;  // the call as the trace names it

  // Inline: the host feeds and calls every source at every update.
  MODULE_VAR& var_in(void* record) const {
    return *reinterpret_cast<MODULE_VAR*>(static_cast<char*>(record) + var);
  }
  const MODULE_VAR& var_in(const void* record) const {
    return *reinterpret_cast<const MODULE_VAR*>(static_cast<const char*>(record) + var);
  }
  ELEMENT_CALLBACK callback_in(const void* record) const {  // null where it has none
    if (callback == NONE) return nullptr;
    ELEMENT_CALLBACK function;
    std::memcpy(&function, static_cast<const char*>(record) + callback, sizeof function);
    return function;
  }
};

// Problems `check` finds in a record of one kind before anything runs, each
// after `at` ("element at (x, y)").
using StaticRules = void (*)(const ElementModel& element, const std::string& at,
                             std::vector<std::string>& problems);

struct ElementKind {
  UINT32 kind;
  const char* name;
  size_t size;  // of its record
  // The root's kind: the background, which gives the gauge its size.
  bool background = false;
  // Drawn from a bitmap resource: its bitmap id is a resource number. (A
  // string draws text, and says so with bitmap id -1.)
  bool bitmap = true;
  // The fields the module may not change once the host has validated them,
  // beyond the header's.
  std::span<const Field> fields;
  // What the host writes into the record, for the refusal of one kept in
  // read-only data.
  const char* host_writes = "its variable values and work space";
  std::span<const Routine> routines;
  // Fed and called in this order; the callback's check slot is the index.
  std::span<const Source> sources;
  // Each source's value is kept apart (a sprite's groups); else the one
  // source's value is the element's.
  bool grouped = false;
  // Its sources are fed for one text callback, the host's text buffer its
  // result (a string), not each called with its own callback.
  bool text = false;
  StaticRules rules = nullptr;
};

// The row of a kind; null for a kind the host does not know.
const ElementKind* element_kind(UINT32 kind);
// Every row, for whoever must see them all.
std::span<const ElementKind> element_kinds();

// The fields of every element record the module may not change at run time.
// Its image flags are compared apart: their hidden bit is the module's.
std::span<const Field> header_fields();

}  // namespace gaugehost
