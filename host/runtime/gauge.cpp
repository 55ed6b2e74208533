/*
 * Runs one module as a gauge and keeps the host's own model of the module's records. Calls into
 * the module's routines and callbacks go through enter, while the on_ methods carry out what the
 * module asks of the host in return. on_install builds elements_ from the tree, updates feed and
 * call them, and on_kill drops them; the mouse list has its own install and registration. life_
 * records the stages reached, and expect reports a service used at the wrong one. Records can
 * change while the module runs, so the revalidate methods compare them with the model.
 */
#include "host/runtime/gauge.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "host/base/address.h"
#include "host/base/error.h"
#include "host/records/linkage.h"

namespace gaugehost {

namespace {

constexpr uint32_t DLL_ATTACH = 1;
constexpr uint32_t DLL_DETACH = 0;

}  // namespace

// The gauge attaches to the host as the last step, so a module refused by any throw above leaves
// the host with no pointer to a gauge that was never built.
Gauge::Gauge(Host& host, const std::string& module_path) : host_(host) {
  library_ = ModuleLibrary::open(module_path);
  const std::string who = name();
  const int entry = library_->call_entry(DLL_ATTACH);
  if (entry != 1)
    throw HostError(who + ": its entry routine refused to load (returned " + std::to_string(entry) + ")");
  // Everything reachable from Linkage but the element tree, before any of it
  // is followed: a module is refused before the host reads through a wild
  // pointer.
  LinkageModel found = read_linkage(*library_, who);
  if (!found.faults.empty()) throw HostError(found.faults.front());
  linkage_ = found.linkage;
  import_table_ = found.import_table;
  header_ = found.header;
  root_var_ = found.root_var;
  warnings_ = std::move(found.warnings);
  // The tree is read only after the linkage has passed, since its root is reached through what was
  // just checked.
  records_ = reader().read_tree(root());
  if (!records_.faults.empty()) throw HostError(records_.faults.front());
  warnings_.insert(warnings_.end(), records_.warnings.begin(), records_.warnings.end());
  // Before any routine runs, as the modules rely on.
  import_table_->panels = host_.panels();
  host_.attach(this);
}

// Detached first, so the host no longer knows the gauge while the module's entry routine runs for
// the last time. The library is a member and outlives this body.
Gauge::~Gauge() {
  host_.detach(this);
  library_->call_entry(DLL_DETACH);
}

std::string Gauge::name() const { return std::filesystem::path(library_->path()).filename().string(); }

// Decides whether code may be called, and remembers it if so. The call is traced before the
// checks, so a refused one shows in the trace too. Null, or an address outside the module's code,
// is reported and gives false.
bool Gauge::admit(const void** known, size_t kept, const void* code, const CallNote& note) {
  if (host_.tracing()) host_.trace_call(TraceEntry::Direction::HostToModule, note.what, note.args, note.note);
  if (code == nullptr) {
    host_.problem(note.who + ": " + note.what + " is null");
    return false;
  }
  if (!library_->holds_code(code)) {
    host_.problem(note.who + ": " + not_code(note.what, code));
    return false;
  }
  if (code != known[0]) {
    // The newest address goes to the front and the oldest falls off: with three kept, A B C
    // becomes D A B when D is admitted.
    for (size_t i = kept - 1; i > 0; --i) known[i] = known[i - 1];
    known[0] = code;
  }
  return true;
}

// The host's settings are put back before anything else, so that even the report is made under
// them.
void Gauge::fpu_changed(const CallNote& note, const void* code, const FpuControl& before,
                        const FpuControl& after) {
  restore_fpu_control(before);
  host_.problem(note.who + ": " + note.what + " at " + hex(address_bits(code)) + " left the " +
                describe_fpu_change(before, after) + "; the host set its own again");
}

template <typename... Args>
void Gauge::call_routine(const char* routine_name, void(GAUGE_CALL* routine)(Args...), Args... args) {
  // The note is a lambda so that its strings are built only when a trace or a problem needs them,
  // not at every call.
  const auto note = [&] { return CallNote{name(), routine_name, {static_cast<uint64_t>(args)...}, {}}; };
  enter(checked_routines_, routine, note, [&](auto function) { function(args...); });
}

void Gauge::module_init() {
  call_routine("module_init", linkage_->init);
  // Set after the routine returns: a service the module calls from inside module_init still finds
  // it not started. In the same way module_deinit clears the stage only after its call.
  life_ = life_ | Life::started;
}
void Gauge::module_deinit() {
  call_routine("module_deinit", linkage_->deinit);
  life_ = life_ - Life::started;
}
void Gauge::query() { call_routine("gauge_query", header_->query); }
void Gauge::initialize() { call_routine("gauge_initialize", header_->initialize); }
void Gauge::update() { call_routine("gauge_update", header_->update); }
void Gauge::draw() { call_routine("gauge_draw", header_->draw); }
void Gauge::kill() { call_routine("gauge_kill", header_->kill); }
void Gauge::install() { install(library_->resource_handle()); }
void Gauge::install(RESOURCE_HANDLE resources) { call_routine("gauge_install", header_->install, resources); }
void Gauge::generate(UINT32 phase) { call_routine("gauge_generate", header_->generate, phase); }

// Reports every stage that does not fit, not just the first, and returns whether all did.
// Life::loaded stands for no stage in the table, so passing it asks nothing on that side. The
// caller decides what a misfit means: on_update gives up, on_kill goes on.
bool Gauge::expect(const char* service, Life needed, Life refused) {
  // Each stage as a problem names it, had and not had.
  static constexpr struct {
    Life stage;
    const char* had;
    const char* lacked;
  } STAGES[] = {
      {Life::started, "the module is started", "the module is not started"},
      {Life::installed, "the element tree is installed", "the element tree is not installed"},
      {Life::mouse_installed, "the mouse list is installed", "the mouse list is not installed"},
      {Life::mouse_registered, "the mouse list is still registered", "the mouse list is not registered"},
      {Life::killed, "the element tree is killed", "the element tree is not killed"},
  };
  bool fits = true;
  for (const auto& stage : STAGES) {
    const bool had = any(life_, stage.stage);
    if (any(needed, stage.stage) && !had)
      host_.problem(name() + ": " + service + " while " + stage.lacked);
    else if (any(refused, stage.stage) && had)
      host_.problem(name() + ": " + service + " while " + stage.had);
    else
      continue;
    fits = false;
  }
  return fits;
}

// The pointer is into elements_, so it holds only until the next install or kill clears them. An
// element that is not installed gives null.
const ElementState* Gauge::state(const ELEMENT_HEADER* element) const {
  for (const ElementState& s : elements_)
    if (s.element == element) return &s;
  return nullptr;
}

// Elements with the same bitmap number share one decoded bitmap. Only a success is stored, so a
// number that failed is tried again at the next request.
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
    const std::string prefix = "bitmap: ";
    // A decoder message "bitmap: too short" for number 12 comes out as "bitmap 12: too short",
    // without the word twice.
    throw HostError("bitmap " + std::to_string(id) + ": " +
                    (what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what));
  }
  bitmaps_[id] = bitmap;
  return bitmap;
}

// Builds the elements from the gauge's own root, even when the module passed another, which is
// only reported. A bad bitmap or text length is reported as well and the element is still
// installed, so one fault does not cost the whole gauge.
void Gauge::on_install(ELEMENT_HEADER* root, RESOURCE_HANDLE) {
  if (root != this->root()) host_.problem(name() + ": element_list_install was not given the gauge's root");
  elements_.clear();
  images_.clear();
  // The module may have changed its records since it was loaded: read afresh.
  TreeModel tree = reader().read_tree(this->root());
  for (const std::string& fault : tree.faults) host_.problem(fault);
  for (const std::string& problem : tree.problems) host_.problem(problem);
  if (!tree.elements.empty() && tree.background() == nullptr)
    host_.problem(tree.elements.front().name + ": the root is not a static image");
  for (ElementModel& model : tree.elements) {
    ElementState state;
    state.element = model.record;
    state.kind = element_kind(model.kind());
    state.model = std::move(model);
    elements_.push_back(std::move(state));
  }

  for (ElementState& s : elements_) {
    const ElementCopy& copy = s.model.copy;
    if (s.model.kind() == ELEMENT_KIND_STRING) {
      UINT32 length = copy.string.max_length;
      if (length == 0 || length > limits::MAX_TEXT_LENGTH) {
        host_.problem(s.model.name + ": maximum length " + std::to_string(length));
        length = std::min(std::max(length, UINT32{1}), limits::MAX_TEXT_LENGTH);
      }
      // For a maximum length of 10 this is 11 zero bytes, the text and its terminator, then the
      // guard bytes that show whether a callback wrote too far.
      s.buffer.assign(length + 1, '\0');
      s.buffer.insert(s.buffer.end(), TEXT_GUARD_BYTES, TEXT_GUARD);
      continue;
    }
    try {
      s.bitmap = load_bitmap(copy.header.bitmap_id);
    } catch (const HostError& error) {
      host_.problem(s.model.name + ": " + error.what());
    }
    // The ring is the bitmap three numbers up. The bound keeps that sum within MAX_BITMAP_ID: the
    // highest number let through is MAX_BITMAP_ID - 3.
    if (s.model.kind() == ELEMENT_KIND_SPRITE && copy.header.bitmap_id < limits::MAX_BITMAP_ID - 2) {
      try {
        s.ring = load_bitmap(copy.header.bitmap_id + 3);
      } catch (const HostError&) {
        // A sprite needs no ring; it is drawn bare.
      }
    }
    if (s.model.kind() == ELEMENT_KIND_STATIC_IMAGE) {
      // The module's record keeps a pointer to the head, so each image has its own allocation,
      // which stays put while images_ grows. Without a bitmap the module still finds an image, of
      // size 0 x 0.
      auto image = std::make_unique<HostImage>();
      image->head.host_word = 0;
      image->head.size = s.bitmap ? IMAGE_SIZE{s.bitmap->width, s.bitmap->height} : IMAGE_SIZE{0, 0};
      image->bitmap = s.bitmap;
      reinterpret_cast<ELEMENT_STATIC_IMAGE*>(s.element)->loaded_image = &image->head;
      images_.push_back(std::move(image));
    }
  }
  life_ = (life_ - Life::killed) | Life::installed;
}

void Gauge::revalidate() {
  for (ElementState& s : elements_) revalidate(s);
  revalidate_mouse_list();
  if (installed() && !elements_.empty() && root() != elements_.front().element)
    host_.problem(name() + ": the root variable changed at run time");
}

// Brings the model up to date with the module's record. An unchanged record makes the element
// usable again, so one refused earlier returns once its old values are back.
void Gauge::revalidate(ElementState& s) {
  const RecordReader records = reader();
  const std::vector<std::string> changed = records.changes(s.model);
  if (changed.empty()) {
    s.model.usable = true;
    return;
  }
  for (const std::string& field : changed) host_.problem(s.model.name + " changed " + field + " at run time");
  if (s.element->kind != s.model.kind()) {
    // The host installed it as one kind (its bitmap, its text buffer): it
    // cannot use it as another.
    s.model.usable = false;
    return;
  }
  ElementModel fresh;
  fresh.depth = s.model.depth;
  RecordFindings found = records.read_element(s.element, fresh);
  for (const std::string& fault : found.faults) host_.problem(fault);
  for (const std::string& problem : found.problems) host_.problem(problem);
  if (!found.faults.empty()) {
    // The model keeps its last good copy, so the next comparison is still made against that and
    // not against the faulty record.
    s.model.usable = false;
    return;
  }
  // Reported, and usable as it is now: the host goes on from the new record
  // under the name it was installed with.
  fresh.name = s.model.name;
  s.model = std::move(fresh);
}

// Like the elements, but area by area: a changed record that reads without fault replaces the
// copy, and a faulty one only puts its own area out of use.
void Gauge::revalidate_mouse_list() {
  const RecordReader records = reader();
  for (size_t i = 0; i < mouse_areas_.size(); ++i) {
    MouseArea& area = mouse_areas_[i];
    const std::vector<std::string> changed = records.changes(area);
    if (changed.empty()) {
      area.usable = true;
      continue;
    }
    for (const std::string& field : changed)
      host_.problem(name() + ": mouse record " + std::to_string(i + 1) + " changed " + field +
                    " at run time");
    MouseArea fresh;
    const RecordFindings found = records.read_mouse_area(area.record, i, fresh);
    for (const std::string& fault : found.faults) host_.problem(fault);
    if (found.faults.empty())
      area = fresh;
    else
      area.usable = false;
  }
}

// Token 0 names no host variable, so the value already in the record is left as it is.
void Gauge::fill(MODULE_VAR& var) {
  if (var.token != 0) host_.copy_var(var.token, &var.value);
}

void Gauge::on_update(ELEMENT_HEADER* root) {
  if (!expect("element_list_update", Life::installed, Life::loaded)) return;
  if (root != this->root()) host_.problem(name() + ": element_list_update was not given the gauge's root");
  ActiveGauge active(host_, this);
  // A background has nothing to feed or call. Each element is used as the
  // kind it was installed as, whatever its record says now.
  for (ElementState& s : elements_)
    if (s.model.kind() != ELEMENT_KIND_STATIC_IMAGE && s.model.usable) update_element(s);
}

void Gauge::update_element(ElementState& s) {
  ELEMENT_HEADER* e = s.element;
  // Returns the callback's value, or the variable's where there is no callback
  // or none the host may call. The usual case, a callback already found to be
  // the module's code with the trace off, costs a comparison.
  auto call = [&](const char* what, ELEMENT_CALLBACK callback, MODULE_VAR& var, int slot = 0) {
    FLOAT64 value = var.value.f;
    if (callback == nullptr) return value;
    const auto note = [&] { return CallNote{s.model.name, what, {address_bits(&var)}, s.model.name}; };
    // Each source has its own slot of checked addresses, so two callbacks of one element do not
    // push each other out.
    enter(s.checked_code[slot], callback, note, [&](ELEMENT_CALLBACK function) { value = function(&var); });
    return value;
  };
  // Each element is fed and called as the kind it was installed as.
  const ElementKind* kind = s.kind;
  if (kind == nullptr) return;
  if (kind->text) return update_string(s);
  for (size_t i = 0; i < kind->sources.size(); ++i) {
    const Source& source = kind->sources[i];
    MODULE_VAR& var = source.var_in(e);
    fill(var);
    const FLOAT64 value = call(source.call, source.callback_in(e), var, static_cast<int>(i));
    (kind->grouped ? s.group_value[i] : s.value) = value;
  }
}

// Feeds all the sources, but the callback gets only the first one's value and writes its text into
// the host's buffer. With no callback, or one that may not be called, the text stays as it was.
void Gauge::update_string(ElementState& s) {
  auto* string = reinterpret_cast<ELEMENT_STRING*>(s.element);
  for (MODULE_VAR& var : string->source) fill(var);
  if (string->callback == nullptr) return;
  // Undoes the layout made at install: the size less the guard and the terminator is the maximum
  // length again.
  const size_t length = s.buffer.size() - TEXT_GUARD_BYTES - 1;
  const auto note = [&] {
    return CallNote{s.model.name, "text callback", {address_bits(string)}, s.model.name};
  };
  const bool called = enter(s.checked_code[0], string->callback, note, [&](TEXT_CALLBACK function) {
    string->text_buffer = s.buffer.data();
    s.value = function(string->source[0].value.f);
  });
  if (!called) return;

  const bool guard_intact = std::all_of(s.buffer.begin() + static_cast<std::ptrdiff_t>(length + 1),
                                        s.buffer.end(), [](char c) { return c == TEXT_GUARD; });
  const bool terminated = std::memchr(s.buffer.data(), 0, length + 1) != nullptr;
  if (!guard_intact) {
    host_.problem(s.model.name + ": text callback wrote past its buffer of " + std::to_string(length) +
                  " characters and the zero");
    // Written afresh so that the next update reports only an overrun of its own.
    std::fill(s.buffer.begin() + static_cast<std::ptrdiff_t>(length + 1), s.buffer.end(), TEXT_GUARD);
  } else if (!terminated) {
    host_.problem(s.model.name + ": text callback left no terminating zero within " + std::to_string(length) +
                  " characters");
  }
  // The bound ends the text before the guard bytes even when the callback left no zero.
  s.text.assign(s.buffer.data(), strnlen(s.buffer.data(), length + 1));
}

void Gauge::on_kill(ELEMENT_HEADER* root) {
  if (root != this->root()) host_.problem(name() + ": element_list_kill was not given the gauge's root");
  expect("element_list_kill", Life::loaded, Life::mouse_registered);
  for (ElementState& s : elements_) {
    // The module's records point into memory the host is about to free, so those pointers are
    // cleared before elements_ and images_ go.
    if (s.model.kind() == ELEMENT_KIND_STATIC_IMAGE)
      reinterpret_cast<ELEMENT_STATIC_IMAGE*>(s.element)->loaded_image = nullptr;
    if (s.model.kind() == ELEMENT_KIND_STRING)
      reinterpret_cast<ELEMENT_STRING*>(s.element)->text_buffer = nullptr;
  }
  elements_.clear();
  images_.clear();
  life_ = (life_ - Life::installed) | Life::killed;
}

// The installed stage is taken away first and given back only at the end, so a null list leaves no
// mouse list installed. A list with faults still counts as installed, with mouse_refused_ set.
void Gauge::on_mouse_install(const MOUSERECT* list, IMAGE_SIZE* size) {
  mouse_areas_.clear();
  mouse_refused_ = false;
  mouse_size_ = size;
  life_ = life_ - Life::mouse_installed;
  const bool tree = expect("mouse_list_install", Life::installed, Life::loaded);
  auto* background = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(root());
  // The order matters: the root's memory is checked to hold a whole record before loaded_image is
  // read from it.
  if (tree && holds(background, sizeof(ELEMENT_STATIC_IMAGE)) && background->loaded_image != nullptr &&
      size != &background->loaded_image->size)
    host_.problem(name() + ": mouse_list_install was given " + hex(address_bits(size)) +
                  ", not the background's size at " + hex(address_bits(&background->loaded_image->size)));
  if (list == nullptr) return host_.problem(name() + ": mouse_list_install was given no list");
  MouseModel mouse = reader().read_mouse_list(list);
  for (const std::string& fault : mouse.faults) host_.problem(fault);
  for (const std::string& problem : mouse.problems) host_.problem(problem);
  for (const std::string& warning : mouse.warnings)
    if (std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end())
      warnings_.push_back(warning);
  mouse_refused_ = !mouse.faults.empty();
  mouse_areas_ = std::move(mouse.areas);
  life_ = life_ | Life::mouse_installed;
}

std::vector<const MOUSERECT*> Gauge::mouse_list() const {
  std::vector<const MOUSERECT*> list;
  for (const MouseArea& area : mouse_areas_) list.push_back(area.record);
  return list;
}

void Gauge::on_mouse_register(const MOUSERECT* list, bool registered) {
  // A list is known by the address of its first record. After a refused list there may be no areas
  // to compare with, and its faults were already reported, so the check is skipped.
  if (!mouse_refused_ && (mouse_areas_.empty() || list != mouse_areas_.front().record))
    host_.problem(name() + (registered ? ": mouse_list_register" : ": mouse_list_unregister") +
                  " was not given the installed mouse list");
  life_ = registered ? life_ | Life::mouse_registered : life_ - Life::mouse_registered;
}

// Gives the click to the first area in list order that is usable, takes one of the flags and holds
// the point, and returns its index; later areas under the same point get nothing. Without a
// registered list, or with no such area, the result is empty.
std::optional<size_t> Gauge::click(SINT32 x, SINT32 y, UINT32 flags) {
  host_.trace_call(TraceEntry::Direction::HostToModule, "click",
                   {static_cast<uint32_t>(x), static_cast<uint32_t>(y), flags},
                   "at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
  if (!mouse_registered()) return std::nullopt;
  // Clicks are few: the areas are checked against their records each time.
  revalidate_mouse_list();
  for (size_t i = 0; i < mouse_areas_.size(); ++i) {
    const MouseArea& area = mouse_areas_[i];
    const MOUSERECT& a = area.copy;
    if (!area.usable || a.type != MOUSE_CHILD || (a.mouse_flags & flags) == 0) continue;
    // In 64 bits, so that adding a width to an edge near the 32-bit limit cannot overflow. The far
    // edges are outside: x 10 and width 20 take 10 to 29.
    const int64_t left = a.box.x, top = a.box.y;
    if (x < left || y < top || x >= left + a.box.width || y >= top + a.box.height) continue;
    if (a.event_id != 0) {
      host_.trace_call(TraceEntry::Direction::HostToModule, "host sends event", {a.event_id, 0},
                       "for mouse record " + std::to_string(i + 1));
      // An area may have both an event and a function; the event goes out first. With neither, the
      // click still counts as taken and ends the search.
      host_.send_event(a.event_id, 0, false);
    }
    if (a.function != nullptr) {
      PIXPOINT point{x, y};
      const auto note = [&] {
        return CallNote{name() + ": mouse record " + std::to_string(i + 1),
                        "mouse function",
                        {address_bits(area.record), flags},
                        "mouse record " + std::to_string(i + 1)};
      };
      enter(checked_mouse_, a.function, note, [&](MOUSE_FUNCTION function) { function(&point, flags); });
    }
    return i;
  }
  return std::nullopt;
}

}  // namespace gaugehost
