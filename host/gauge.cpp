/*
 * Runs a gauge module and keeps the host's side of its element tree. The constructor loads the
 * module and checks its records before giving it the host's table; the routine methods then call
 * into the module, and the on_ methods handle its requests to install, update and kill elements
 * and mouse areas. Install builds the element states and images that updates fill and kill
 * releases, so it must come first. The module's records can change at any time, so pointers are
 * checked again when used. Faults found at load refuse the module; later ones are reported to the
 * host and the work goes on.
 */
#include "host/gauge.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "host/error.h"

namespace gaugehost {

namespace {

// Bounds on what a sane gauge holds, so a malformed record cannot make the
// host walk forever.
constexpr int MAX_DEPTH = 32;
// Counts the whole tree, whereas MAX_NEXT_LIST limits the children of one element.
constexpr size_t MAX_ELEMENTS = 256;
constexpr size_t MAX_NEXT_LIST = 64;
constexpr size_t MAX_MOUSE_RECORDS = 256;
constexpr UINT32 MAX_TEXT_LENGTH = 1024;
constexpr size_t MAX_FAILURE_RECORDS = 64;
constexpr size_t MAX_NAME_LENGTH = 256;
constexpr uint32_t DLL_ATTACH = 1;
constexpr uint32_t DLL_DETACH = 0;

uint64_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The size of an element's record by its kind; 0 for a kind the host does not know.
size_t record_size(UINT32 kind) {
  switch (kind) {
    case ELEMENT_KIND_STATIC_IMAGE:
      return sizeof(ELEMENT_STATIC_IMAGE);
    case ELEMENT_KIND_NEEDLE:
      return sizeof(ELEMENT_NEEDLE);
    case ELEMENT_KIND_STRING:
      return sizeof(ELEMENT_STRING);
    case ELEMENT_KIND_ICON:
      return sizeof(ELEMENT_ICON);
    case ELEMENT_KIND_SPRITE:
      return sizeof(ELEMENT_SPRITE);
    default:
      return 0;
  }
}

const char* kind_name(UINT32 kind) {
  switch (kind) {
    case ELEMENT_KIND_STATIC_IMAGE:
      return "static image";
    case ELEMENT_KIND_NEEDLE:
      return "needle";
    case ELEMENT_KIND_STRING:
      return "string";
    case ELEMENT_KIND_ICON:
      return "icon";
    case ELEMENT_KIND_SPRITE:
      return "sprite";
    default:
      return nullptr;
  }
}

}  // namespace

// Each pointer is checked to lie in the module before it is read through. Attaching to the host
// comes last, because a constructor that throws runs no destructor to detach the gauge again.
Gauge::Gauge(Host& host, const std::string& module_path) : host_(host) {
  library_ = ModuleLibrary::open(module_path);
  const std::string who = name();
  const int entry = library_->call_entry(DLL_ATTACH);
  if (entry != 1)
    throw HostError(who + ": its entry routine refused to load (returned " + std::to_string(entry) + ")");
  linkage_ = static_cast<const LINKAGE*>(library_->symbol("Linkage"));
  if (linkage_ == nullptr) throw HostError(who + ": exports no Linkage; not a gauge module");
  if (!holds(linkage_, sizeof(LINKAGE)))
    throw HostError(who + ": its Linkage export lies outside the module");
  import_table_ = static_cast<IMPORT_TABLE*>(library_->symbol("ImportTable"));
  if (import_table_ == nullptr) throw HostError(who + ": exports no ImportTable; not a gauge module");
  if (!holds(import_table_, sizeof(IMPORT_TABLE)))
    throw HostError(who + ": its ImportTable export lies outside the module");
  if (linkage_->id != LINKAGE_ID)
    throw HostError(who + ": linkage id " + hex(linkage_->id) + ", expected " + hex(LINKAGE_ID) +
                    "; not a gauge module of this host");
  if (import_table_->panels_id != IMPORT_ID_PANELS)
    throw HostError(who + ": ImportTable asks for table " + hex(import_table_->panels_id) + ", expected " +
                    hex(IMPORT_ID_PANELS));
  // Only the first gauge header of the module is used.
  header_ = linkage_->gauges[0];
  if (header_ == nullptr) throw HostError(who + ": Linkage lists no gauge header");
  validate_header();
  // A fault is something the host cannot read or call, and the first one refuses the module. The
  // tree's milder problems are not reported here; on_install reads the tree again and reports
  // them.
  const Tree tree = read_tree();
  if (!tree.faults.empty()) throw HostError(tree.faults.front());
  // Before any routine runs, as the modules rely on.
  import_table_->panels = host_.panels();
  host_.attach(this);
}

// Everything reachable from Linkage but the element tree, before any of it is
// followed: a module is refused before the host reads through a wild pointer.
void Gauge::validate_header() {
  const std::string who = name();
  if (!holds(header_, sizeof(GAUGEHDR)))
    throw HostError(who + ": the gauge header at " + hex(word(header_)) + " lies outside the module");
  if (header_->version != GAUGEHDR_VERSION)
    throw HostError(who + ": gauge header version " + std::to_string(header_->version) + ", expected " +
                    std::to_string(GAUGEHDR_VERSION));
  const std::pair<const char*, const void*> routines[] = {
      {"module_init", reinterpret_cast<const void*>(linkage_->init)},
      {"module_deinit", reinterpret_cast<const void*>(linkage_->deinit)},
      {"gauge_query", reinterpret_cast<const void*>(header_->query)},
      {"gauge_install", reinterpret_cast<const void*>(header_->install)},
      {"gauge_initialize", reinterpret_cast<const void*>(header_->initialize)},
      {"gauge_update", reinterpret_cast<const void*>(header_->update)},
      {"gauge_generate", reinterpret_cast<const void*>(header_->generate)},
      {"gauge_draw", reinterpret_cast<const void*>(header_->draw)},
      {"gauge_kill", reinterpret_cast<const void*>(header_->kill)},
  };
  for (const auto& [routine, address] : routines)
    if (!callable(address)) throw HostError(who + ": " + not_code(routine, address));
  if (header_->name != nullptr) {
    size_t length = 0;
    // The bound is inclusive to tell a name of exactly 256 characters, whose zero is at index 256,
    // from a longer one, which takes `length` to 257. Each byte is checked to lie in the module
    // before it is read.
    while (length <= MAX_NAME_LENGTH && holds(header_->name + length, 1) && header_->name[length] != '\0')
      ++length;
    if (length > MAX_NAME_LENGTH)
      throw HostError(who + ": the gauge name is not terminated within " + std::to_string(MAX_NAME_LENGTH) +
                      " characters");
    // The loop also stops at the module's edge; this tells that case from a proper end at a zero.
    if (!holds(header_->name + length, 1))
      throw HostError(who + ": the gauge name at " + hex(word(header_->name)) +
                      (length == 0 ? " lies outside the module" : " runs outside the module"));
  }
  if (header_->root == nullptr) throw HostError(who + ": gauge header has no root variable");
  if (!holds(header_->root, sizeof(ELEMENT_HEADER*)))
    throw HostError(who + ": the root variable at " + hex(word(header_->root)) + " lies outside the module");
  // What is kept is the address of the module's variable, not the element it names at this moment.
  root_var_ = header_->root;
  if (*root_var_ == nullptr) throw HostError(who + ": gauge header has no root element");
}

// The host lets go of the gauge before the module's entry routine is told to shut down; the
// library is still loaded for that call.
Gauge::~Gauge() {
  host_.detach(this);
  library_->call_entry(DLL_DETACH);
}

std::string Gauge::name() const { return std::filesystem::path(library_->path()).filename().string(); }

// The slow path of call_routine: traces the call, reports a null or foreign address as a problem,
// and returns whether the routine may run. The trace entry comes first, so a refused call shows up
// too.
bool Gauge::admit_routine(const char* routine_name, void(GAUGE_CALL* routine)()) {
  if (host_.tracing()) host_.record(TraceEntry::Direction::HostToModule, routine_name, {});
  if (routine == nullptr) {
    host_.problem(name() + ": " + routine_name + " is null");
    return false;
  }
  const void* address = reinterpret_cast<const void*>(routine);
  if (address != checked_routines_[0] && address != checked_routines_[1]) {
    if (!callable(routine)) {
      host_.problem(name() + ": " + not_code(routine_name, routine));
      return false;
    }
    // The newer address moves to the second slot and the oldest drops out. After update and draw
    // the slots hold draw and update, so alternating between the two needs no further lookup.
    checked_routines_[1] = checked_routines_[0];
    checked_routines_[0] = address;
  }
  return true;
}

void Gauge::call_routine(const char* routine_name, void(GAUGE_CALL* routine)()) {
  // A frame calls update and draw in turn: the last two routines found to be
  // the module's code are not looked up again until the module changes them,
  // so with the trace off a routine call costs two comparisons.
  const void* address = reinterpret_cast<const void*>(routine);
  // Null is tested by itself: a match with a slot alone would let it through to the call.
  if ((address != checked_routines_[0] && address != checked_routines_[1]) || address == nullptr ||
      host_.tracing()) [[unlikely]]
    if (!admit_routine(routine_name, routine)) return;
  // The scope object has to live until the routine returns, since the module may call back into
  // the host meanwhile.
  ActiveGauge active(host_, this);
  routine();
}

// These wrappers read the pointer from the module's records at each call, so a routine the module
// has replaced is noticed and checked. Init and deinit belong to the module's linkage, the rest to
// the gauge header.
void Gauge::module_init() { call_routine("module_init", linkage_->init); }
void Gauge::module_deinit() { call_routine("module_deinit", linkage_->deinit); }
void Gauge::query() { call_routine("gauge_query", header_->query); }
void Gauge::initialize() { call_routine("gauge_initialize", header_->initialize); }
void Gauge::update() { call_routine("gauge_update", header_->update); }
void Gauge::draw() { call_routine("gauge_draw", header_->draw); }
void Gauge::kill() { call_routine("gauge_kill", header_->kill); }

void Gauge::install() { install(library_->resource_handle()); }

// Install takes an argument and so cannot go through call_routine. It repeats the null and code
// checks without the address cache, looking the routine up every time.
void Gauge::install(RESOURCE_HANDLE resources) {
  host_.record(TraceEntry::Direction::HostToModule, "gauge_install", {resources});
  if (header_->install == nullptr) return host_.problem(name() + ": gauge_install is null");
  if (!callable(header_->install))
    return host_.problem(name() + ": " + not_code("gauge_install", header_->install));
  ActiveGauge active(host_, this);
  header_->install(resources);
}

// Like install, this checks its routine on each call because of the argument; the phase is handed
// on unchanged.
void Gauge::generate(UINT32 phase) {
  host_.record(TraceEntry::Direction::HostToModule, "gauge_generate", {phase});
  if (header_->generate == nullptr) return host_.problem(name() + ": gauge_generate is null");
  if (!callable(header_->generate))
    return host_.problem(name() + ": " + not_code("gauge_generate", header_->generate));
  ActiveGauge active(host_, this);
  header_->generate(phase);
}

// Null for an element that is not installed. The pointer goes into elements_, so the next install
// or kill invalidates it.
const ElementState* Gauge::state(const ELEMENT_HEADER* element) const {
  for (const ElementState& s : elements_)
    if (s.element == element) return &s;
  return nullptr;
}

// Reads the element's kind and position, so the caller must already know that its header lies in
// the module.
std::string Gauge::describe(const ELEMENT_HEADER* element) const {
  const char* kind = kind_name(element->kind);
  return name() + ": " + (kind ? kind : "element") + " at (" + std::to_string(element->position.x) + ", " +
         std::to_string(element->position.y) + ")";
}

// Elements that use the same id share one decoded bitmap. A failure throws before anything is
// stored, so a later request tries again.
std::shared_ptr<Bitmap> Gauge::load_bitmap(int32_t id) {
  auto found = bitmaps_.find(id);
  if (found != bitmaps_.end()) return found->second;
  const std::vector<uint8_t> resource = library_->bitmap_resource(id);
  std::shared_ptr<Bitmap> bitmap;
  try {
    bitmap = std::make_shared<Bitmap>(decode_dib(resource));
  } catch (const HostError& error) {
    // The decoder speaks of "bitmap"; here the module's bitmap has a number.
    const std::string what = error.what();
    // The prefix is cut to avoid saying it twice: "bitmap: too short" for id 7 becomes "bitmap 7:
    // too short".
    const std::string prefix = "bitmap: ";
    throw HostError("bitmap " + std::to_string(id) + ": " +
                    (what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what));
  }
  bitmaps_[id] = bitmap;
  return bitmap;
}

Gauge::Tree Gauge::read_tree() const {
  Tree tree;
  std::vector<ELEMENT_HEADER*> seen;
  read_element(root(), 0, name() + ": the root element", tree, seen);
  return tree;
}

// Visits the tree depth first. Faults and problems are collected rather than thrown, so one bad
// branch does not hide the others. `reached` says how the element was found, for the case where
// its own header cannot be read.
void Gauge::read_element(ELEMENT_HEADER* e, int depth, const std::string& reached, Tree& tree,
                         std::vector<ELEMENT_HEADER*>& seen) const {
  auto fault = [&](const std::string& what) { tree.faults.push_back(what); };
  if (!holds(e, sizeof(ELEMENT_HEADER)))
    return fault(reached + " at " + hex(word(e)) + " lies outside the module");
  // This also ends cycles: an element that lists an ancestor as its child is met again and not
  // followed. It must come after the check above, since describe reads the header.
  if (std::find(seen.begin(), seen.end(), e) != seen.end())
    return tree.problems.push_back(describe(e) + " occurs twice in the element tree");
  // The root has depth 0, so depth 32 is still accepted and 33 is not. Many branches can hit the
  // limit, hence the search that keeps the message from repeating.
  if (depth > MAX_DEPTH || seen.size() >= MAX_ELEMENTS) {
    const std::string what = name() + ": element tree deeper than " + std::to_string(MAX_DEPTH) +
                             " or larger than " + std::to_string(MAX_ELEMENTS) + " elements";
    if (std::find(tree.faults.begin(), tree.faults.end(), what) == tree.faults.end()) fault(what);
    return;
  }
  seen.push_back(e);
  const size_t size = record_size(e->kind);
  // Without a known size the rest of the record cannot be checked, so the element and all below it
  // are left out. This alone does not stop the module from loading.
  if (size == 0)
    return tree.problems.push_back(name() + ": element of unknown kind " + std::to_string(e->kind));
  if (!holds(e, size)) return fault(describe(e) + ": its record runs outside the module");
  if (e->gauge_header != header_) tree.problems.push_back(describe(e) + " names another gauge header");

  // Records a fault but does not return, so an element with several bad callbacks gets a message
  // for each.
  auto routine = [&](const char* what, auto function) {
    if (!callable(function)) fault(describe(e) + ": " + not_code(what, function));
  };
  switch (e->kind) {
    case ELEMENT_KIND_NEEDLE: {
      const auto* needle = reinterpret_cast<const ELEMENT_NEEDLE*>(e);
      routine("its callback", needle->callback);
      // The product is taken in 64 bits so that a large 32-bit count cannot wrap to a small size;
      // the comparison with SIZE_MAX matters where size_t has 32 bits.
      const uint64_t bytes = uint64_t{needle->scale_count} * sizeof(NONLINEARITY);
      if (needle->scale != nullptr && (bytes > SIZE_MAX || !holds(needle->scale, static_cast<size_t>(bytes))))
        fault(describe(e) + ": its scale table of " + std::to_string(needle->scale_count) + " points at " +
              hex(word(needle->scale)) + " runs outside the module");
      break;
    }
    case ELEMENT_KIND_STRING:
      routine("its text callback", reinterpret_cast<const ELEMENT_STRING*>(e)->callback);
      break;
    case ELEMENT_KIND_ICON:
      routine("its callback", reinterpret_cast<const ELEMENT_ICON*>(e)->callback);
      break;
    case ELEMENT_KIND_SPRITE:
      for (const SPRITE_SOURCE& group : reinterpret_cast<const ELEMENT_SPRITE*>(e)->group)
        routine("a source group's callback", group.callback);
      break;
    default:
      break;
  }
  if (const FAILURE_RECORD* failures = e->failure_list) {
    // The list ends at a record with key 0, which must be among the first 64. A list that breaks
    // off earlier keeps the element and its children out of the tree.
    for (size_t i = 0;; ++i) {
      if (i == MAX_FAILURE_RECORDS)
        return fault(describe(e) + ": its failure list has no end record within " +
                     std::to_string(MAX_FAILURE_RECORDS) + " records");
      if (!holds(&failures[i], sizeof(FAILURE_RECORD)))
        return fault(describe(e) + ": its failure list at " + hex(word(failures)) +
                     " runs outside the module");
      if (failures[i].key == 0) break;
    }
  }
  // Added before its children, so parents precede them and the first entry is the root, which
  // on_install relies on.
  tree.elements.emplace_back(e, depth);
  if (e->next_list == nullptr) return;
  // The null may stand at index 63 at the latest, which leaves room for 63 children.
  for (size_t i = 0;; ++i) {
    if (i == MAX_NEXT_LIST)
      return fault(describe(e) + ": its next list has no null end within " + std::to_string(MAX_NEXT_LIST) +
                   " entries");
    if (!holds(&e->next_list[i], sizeof(ELEMENT_HEADER*)))
      return fault(describe(e) + ": its next list at " + hex(word(e->next_list)) +
                   " runs outside the module");
    ELEMENT_HEADER* child = e->next_list[i];
    if (child == nullptr) return;
    read_element(child, depth + 1, describe(e) + ": next list entry " + std::to_string(i + 1), tree, seen);
  }
}

// Rebuilds all element states from the gauge's own root, even when the module passed another one.
// Problems are reported but do not stop the install, so an element without its bitmap stays in the
// list.
void Gauge::on_install(ELEMENT_HEADER* root, RESOURCE_HANDLE) {
  if (root != this->root()) host_.problem(name() + ": element_list_install was not given the gauge's root");
  elements_.clear();
  images_.clear();
  // The module may have changed its records since it was loaded: read afresh.
  const Tree tree = read_tree();
  for (const std::string& fault : tree.faults) host_.problem(fault);
  for (const std::string& problem : tree.problems) host_.problem(problem);
  for (const auto& [element, depth] : tree.elements) {
    ElementState state;
    state.element = element;
    state.depth = depth;
    elements_.push_back(state);
  }
  if (!tree.elements.empty() && tree.elements.front().first->kind != ELEMENT_KIND_STATIC_IMAGE)
    host_.problem(describe(tree.elements.front().first) + ": the root is not a static image");

  for (ElementState& s : elements_) {
    ELEMENT_HEADER* e = s.element;
    if (e->kind == ELEMENT_KIND_STRING) {
      auto* string = reinterpret_cast<ELEMENT_STRING*>(e);
      if (e->bitmap_id != -1)
        host_.problem(describe(e) + ": a string with bitmap id " + std::to_string(e->bitmap_id));
      UINT32 length = string->max_length;
      // An unusable length is reported and then brought into range: 0 becomes 1 and 5000 becomes
      // 1024.
      if (length == 0 || length > MAX_TEXT_LENGTH) {
        host_.problem(describe(e) + ": maximum length " + std::to_string(length));
        length = std::min(std::max(length, UINT32{1}), MAX_TEXT_LENGTH);
      }
      // The buffer is the text, its zero and then guard bytes. For a length of 10, indexes 0 to 10
      // belong to the callback and the guard starts at 11.
      s.buffer.assign(length + 1, '\0');
      s.buffer.insert(s.buffer.end(), TEXT_GUARD_BYTES, TEXT_GUARD);
      continue;
    }
    try {
      s.bitmap = load_bitmap(e->bitmap_id);
    } catch (const HostError& error) {
      host_.problem(describe(e) + ": " + error.what());
    }
    if (e->kind == ELEMENT_KIND_SPRITE) {
      try {
        // A sprite's ring is the bitmap numbered three above its own.
        s.ring = load_bitmap(e->bitmap_id + 3);
      } catch (const HostError&) {
        // A sprite needs no ring; it is drawn bare.
      }
    }
    if (e->kind == ELEMENT_KIND_STATIC_IMAGE) {
      // The module receives a pointer to the head inside this host-owned image. Each image is
      // allocated by itself, so its address stays the same while images_ grows. A bitmap that
      // failed to load gives a size of 0 by 0.
      auto image = std::make_unique<HostImage>();
      image->head.host_word = 0;
      image->head.size = s.bitmap ? IMAGE_SIZE{s.bitmap->width, s.bitmap->height} : IMAGE_SIZE{0, 0};
      image->bitmap = s.bitmap;
      reinterpret_cast<ELEMENT_STATIC_IMAGE*>(e)->loaded_image = &image->head;
      images_.push_back(std::move(image));
    }
  }
  installed_ = true;
}

// Token 0 means no host variable is bound, and the value already in the record stays.
void Gauge::fill(MODULE_VAR& var) {
  if (var.token != 0) var.value = host_.var(var.token);
}

void Gauge::on_update(ELEMENT_HEADER* root) {
  if (!installed_) return host_.problem(name() + ": element_list_update before element_list_install");
  // A wrong root is only reported; the elements updated are those of the last install.
  if (root != this->root()) host_.problem(name() + ": element_list_update was not given the gauge's root");
  ActiveGauge active(host_, this);
  // A background has nothing to feed or call.
  for (ElementState& s : elements_)
    if (s.element->kind != ELEMENT_KIND_STATIC_IMAGE) update_element(s);
}

// The slow path for element callbacks. `slot` picks the remembered address, since a sprite has
// three callbacks. A refused address is not remembered, so it is looked up and reported again at
// each update.
bool Gauge::admit_callback(ElementState& s, const char* what, ELEMENT_CALLBACK callback, MODULE_VAR& var,
                           int slot) {
  if (reinterpret_cast<const void*>(callback) != s.checked_code[slot]) {
    if (!callable(callback)) {
      host_.problem(describe(s.element) + ": " + not_code(what, callback));
      return false;
    }
    s.checked_code[slot] = reinterpret_cast<const void*>(callback);
  }
  if (host_.tracing())
    host_.record(TraceEntry::Direction::HostToModule, what, {word(&var)}, describe(s.element));
  return true;
}

void Gauge::update_element(ElementState& s) {
  ELEMENT_HEADER* e = s.element;
  // Returns the callback's value, or the variable's where there is no callback
  // or none the host may call. The usual case, a callback already found to be
  // the module's code with the trace off, costs a comparison.
  auto call = [&](const char* what, ELEMENT_CALLBACK callback, MODULE_VAR& var, int slot = 0) {
    if (callback == nullptr) return var.value.f;
    if (reinterpret_cast<const void*>(callback) != s.checked_code[slot] || host_.tracing()) [[unlikely]]
      if (!admit_callback(s, what, callback, var, slot)) return var.value.f;
    return callback(&var);
  };
  switch (e->kind) {
    case ELEMENT_KIND_NEEDLE: {
      auto* needle = reinterpret_cast<ELEMENT_NEEDLE*>(e);
      // The variable must be filled before the call, because the callback gets a pointer to it and
      // the fallback returns its value.
      fill(needle->source);
      s.value = call("needle callback", needle->callback, needle->source);
      break;
    }
    case ELEMENT_KIND_ICON: {
      auto* icon = reinterpret_cast<ELEMENT_ICON*>(e);
      fill(icon->source);
      s.value = call("icon callback", icon->callback, icon->source);
      break;
    }
    case ELEMENT_KIND_SPRITE: {
      auto* sprite = reinterpret_cast<ELEMENT_SPRITE*>(e);
      for (int g = 0; g < 3; ++g) {
        SPRITE_SOURCE& group = sprite->group[g];
        fill(group.source);
        // The group number doubles as the cache slot, so three different callbacks do not push
        // each other out.
        s.group_value[g] = call("sprite callback", group.callback, group.source, g);
      }
      break;
    }
    case ELEMENT_KIND_STRING:
      update_string(s);
      break;
    default:
      break;
  }
}

void Gauge::update_string(ElementState& s) {
  auto* string = reinterpret_cast<ELEMENT_STRING*>(s.element);
  for (MODULE_VAR& var : string->source) fill(var);
  // Without a callback there is nothing to produce text, and s.text keeps what it had.
  if (string->callback == nullptr) return;
  if (reinterpret_cast<const void*>(string->callback) != s.checked_code[0]) {
    if (!callable(string->callback))
      return host_.problem(describe(s.element) + ": " + not_code("text callback", string->callback));
    s.checked_code[0] = reinterpret_cast<const void*>(string->callback);
  }
  // Recovers the clamped length from the buffer rather than from the module's record, which may
  // have changed since: for 10 characters the buffer holds 11 bytes plus the guard.
  const size_t length = s.buffer.size() - TEXT_GUARD_BYTES - 1;
  // Set before each call, so the callback finds the host's buffer even if the module has altered
  // the pointer.
  string->text_buffer = s.buffer.data();
  if (host_.tracing())
    host_.record(TraceEntry::Direction::HostToModule, "text callback", {word(string)}, describe(s.element));
  // Only the first source is passed as an argument; the values of the others have been placed in
  // the record.
  s.value = string->callback(string->source[0].value.f);

  const bool guard_intact = std::all_of(s.buffer.begin() + static_cast<std::ptrdiff_t>(length + 1),
                                        s.buffer.end(), [](char c) { return c == TEXT_GUARD; });
  const bool terminated = std::memchr(s.buffer.data(), 0, length + 1) != nullptr;
  // An overrun is reported in preference to a missing zero. The guard is then restored, so that
  // the next update reports only a new overrun.
  if (!guard_intact) {
    host_.problem(describe(s.element) + ": text callback wrote past its buffer of " + std::to_string(length) +
                  " characters and the zero");
    std::fill(s.buffer.begin() + static_cast<std::ptrdiff_t>(length + 1), s.buffer.end(), TEXT_GUARD);
  } else if (!terminated) {
    host_.problem(describe(s.element) + ": text callback left no terminating zero within " +
                  std::to_string(length) + " characters");
  }
  // The search for the zero stops at length + 1 bytes, so unterminated text does not take in the
  // guard.
  s.text.assign(s.buffer.data(), strnlen(s.buffer.data(), length + 1));
}

void Gauge::on_kill(ELEMENT_HEADER* root) {
  if (root != this->root()) host_.problem(name() + ": element_list_kill was not given the gauge's root");
  if (mouse_registered_)
    host_.problem(name() + ": the element tree was killed while the mouse list was still registered");
  // The module's records point into images and buffers that are freed just below. They are set to
  // null first, or the module would be left with dangling pointers.
  for (ElementState& s : elements_) {
    if (s.element->kind == ELEMENT_KIND_STATIC_IMAGE)
      reinterpret_cast<ELEMENT_STATIC_IMAGE*>(s.element)->loaded_image = nullptr;
    if (s.element->kind == ELEMENT_KIND_STRING)
      reinterpret_cast<ELEMENT_STRING*>(s.element)->text_buffer = nullptr;
  }
  elements_.clear();
  images_.clear();
  installed_ = false;
}

// Keeps pointers to the module's records, not copies, so a click sees their current contents. The
// old list is dropped first, whatever becomes of the new one.
void Gauge::on_mouse_install(const MOUSERECT* list, IMAGE_SIZE* size) {
  mouse_records_.clear();
  mouse_refused_ = false;
  mouse_size_ = size;
  if (!installed_) host_.problem(name() + ": mouse_list_install before element_list_install");
  auto* background = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(root());
  // The root is checked again before its image pointer is read, as the module may have changed it
  // since the install.
  if (installed_ && holds(background, sizeof(ELEMENT_STATIC_IMAGE)) && background->loaded_image != nullptr &&
      size != &background->loaded_image->size)
    host_.problem(name() + ": mouse_list_install was given " + hex(word(size)) +
                  ", not the background's size at " + hex(word(&background->loaded_image->size)));
  if (list == nullptr) return host_.problem(name() + ": mouse_list_install was given no list");
  // A list the host cannot read to its end is refused whole: no area of it
  // answers a click.
  auto refuse = [&](const std::string& why) {
    host_.problem(name() + ": " + why);
    mouse_records_.clear();
    mouse_refused_ = true;
  };
  // Counts open parents. The sequence parent, child, end of parent, end of list gives 1, 1, 0, 0
  // and draws no complaint.
  int depth = 0;
  for (size_t i = 0;; ++i) {
    if (i == MAX_MOUSE_RECORDS)
      return refuse("mouse list has no end record within " + std::to_string(MAX_MOUSE_RECORDS) + " records");
    const MOUSERECT* record = &list[i];
    if (!holds(record, sizeof(MOUSERECT)))
      return refuse("mouse list at " + hex(word(list)) + " runs outside the module at record " +
                    std::to_string(i + 1));
    const std::string where = "mouse record " + std::to_string(i + 1);
    if (!callable(record->function)) return refuse(not_code(where + "'s mouse function", record->function));
    mouse_records_.push_back(record);
    switch (record->type) {
      case MOUSE_PARENT:
        ++depth;
        break;
      case MOUSE_END_OF_PARENT:
        if (depth == 0) host_.problem(name() + ": " + where + " closes a parent that is not open");
        // Held at zero, so that a surplus end record does not upset the checks on the areas after
        // it.
        depth = std::max(depth - 1, 0);
        break;
      case MOUSE_CHILD:
        if (depth == 0) host_.problem(name() + ": " + where + " is a child area outside every parent");
        break;
      case MOUSE_END_OF_LIST:
        if (depth != 0)
          host_.problem(name() + ": " + where + " ends the list with " + std::to_string(depth) +
                        " parent(s) open");
        return;
      default:
        // Reading stops here, but unlike a refusal this keeps the records gathered so far, and
        // they can still be clicked.
        return host_.problem(name() + ": " + where + " has unknown type " + std::to_string(record->type));
    }
    if (i == 0 && record->type != MOUSE_PARENT)
      host_.problem(name() + ": " + where + " does not start with a parent area");
  }
}

// The state follows the module's request even if the list is the wrong one; clicks still go by the
// installed records.
void Gauge::on_mouse_register(const MOUSERECT* list, bool registered) {
  if (!mouse_refused_ && (mouse_records_.empty() || list != mouse_records_.front()))
    host_.problem(name() + (registered ? ": mouse_list_register" : ": mouse_list_unregister") +
                  " was not given the installed mouse list");
  mouse_registered_ = registered;
}

// Finds the first child area, in list order, that holds the point and shares a flag bit with the
// click. The result is the index among all records, parents included, or nothing when no area
// answers.
std::optional<size_t> Gauge::click(SINT32 x, SINT32 y, UINT32 flags) {
  host_.record(TraceEntry::Direction::HostToModule, "click",
               {static_cast<uint32_t>(x), static_cast<uint32_t>(y), flags},
               "at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
  if (!mouse_registered_) return std::nullopt;
  for (size_t i = 0; i < mouse_records_.size(); ++i) {
    const MOUSERECT* area = mouse_records_[i];
    if (area->type != MOUSE_CHILD || (area->mouse_flags & flags) == 0) continue;
    // Widened to 64 bits so that adding the width or height cannot overflow. The far edges are
    // outside: x 10 with width 20 covers 10 to 29.
    const int64_t left = area->box.x, top = area->box.y;
    if (x < left || y < top || x >= left + area->box.width || y >= top + area->box.height) continue;
    // An area may have both an event and a function; the event is sent first.
    if (area->event_id != 0) {
      host_.record(TraceEntry::Direction::HostToModule, "host sends event", {area->event_id, 0},
                   "for mouse record " + std::to_string(i + 1));
      host_.send_event(area->event_id, 0, false);
    }
    // Checked again because the record is in the module's memory and may have changed since the
    // list was installed. An area whose function is refused still counts as hit.
    if (area->function != nullptr && !callable(area->function)) {
      host_.problem(name() + ": " +
                    not_code("mouse record " + std::to_string(i + 1) + "'s mouse function", area->function));
    } else if (area->function != nullptr) {
      // The function gets the click's own coordinates, not ones relative to the area, and a local
      // copy it may change freely.
      PIXPOINT point{x, y};
      host_.record(TraceEntry::Direction::HostToModule, "mouse function", {word(area), flags},
                   "mouse record " + std::to_string(i + 1));
      ActiveGauge active(host_, this);
      area->function(&point, flags);
    }
    return i;
  }
  return std::nullopt;
}

}  // namespace gaugehost
