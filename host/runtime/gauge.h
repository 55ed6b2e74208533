// One gauge module in our host: loaded, given the service table, driven from
// install to kill, its elements fed and called, its mouse areas clicked.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/panels/panels.h"
#include "host/formats/bitmap.h"
#include "host/module/library.h"
#include "host/records/model.h"
#include "host/runtime/host.h"

namespace gaugehost {

// The pointers one place of the host last found to be the module's code: a
// call through one of them is not looked up again.
template <size_t N>
struct KnownCode {
  const void* code[N] = {};

  bool holds(const void* address) const {
    for (const void* known : code)
      if (address == known) return true;
    return false;
  }
};

// Where a gauge is in its life, as its routines and the services it calls
// move it on. Each is a bit of its own: a module that calls out of order may
// have, say, a mouse list registered and no element tree.
enum class Life : unsigned {
  loaded = 0,                  // the service table written, nothing called
  started = 1u << 0,           // module_init called, module_deinit not yet
  installed = 1u << 1,         // element_list_install built the element tree
  mouse_installed = 1u << 2,   // mouse_list_install was given a list
  mouse_registered = 1u << 3,  // mouse_list_register, and no unregister since
  killed = 1u << 4,            // element_list_kill ended the element tree
};

constexpr Life operator|(Life a, Life b) {
  return static_cast<Life>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr Life operator-(Life a, Life b) {
  return static_cast<Life>(static_cast<unsigned>(a) & ~static_cast<unsigned>(b));
}
constexpr bool any(Life in, Life of) { return (static_cast<unsigned>(in) & static_cast<unsigned>(of)) != 0; }

// How a call into the module is written in the trace and in a problem: made
// only when the trace is on or the call is refused.
struct CallNote {
  std::string who;             // whom a problem names: the module, or the element
  std::string what;            // the routine, callback or function
  std::vector<uint64_t> args;  // as traced
  std::string note;            // the trace's note
};

// What the host keeps for one element of the tree.
struct ElementState {
  ELEMENT_HEADER* element = nullptr;  // the module's record
  ElementModel model;                 // the record as the host last validated it
  // Its kind's row, found once at install: the element is used as that kind
  // for as long as it stays installed.
  const ElementKind* kind = nullptr;
  std::shared_ptr<Bitmap> bitmap;  // the element's own, if it has one
  std::shared_ptr<Bitmap> ring;    // a sprite's: the bitmap with the texture's id plus 3
  std::vector<char> buffer;        // a string's: maximum length + 1, then guard bytes
  FLOAT64 value = 0.0;             // needle, icon, string: the callback's (or the variable's) value
  FLOAT64 group_value[3] = {};     // sprite: each source group's value
  std::string text;                // string: the text after the last callback
  // The callbacks last found to be the module's code (a sprite has three):
  // a pointer is checked again only when the module changes it.
  KnownCode<1> checked_code[3];
};

// The host's record of a loaded bitmap: what the module may read first.
struct HostImage {
  LOADED_IMAGE head;
  std::shared_ptr<Bitmap> bitmap;
};

class Gauge {
 public:
  // Loads the module, has the model read its linkage records (see
  // records/linkage.h) and its element tree, and writes the service table
  // before anything is called. A HostError says what is wrong.
  Gauge(Host& host, const std::string& module_path);
  ~Gauge();
  Gauge(const Gauge&) = delete;
  Gauge& operator=(const Gauge&) = delete;

  Host& host() { return host_; }
  const Host& host() const { return host_; }
  ModuleLibrary& library() { return *library_; }
  const std::string& path() const { return library_->path(); }
  std::string name() const;  // the module's file name
  const LINKAGE& linkage() const { return *linkage_; }
  IMPORT_TABLE& import_table() { return *import_table_; }
  GAUGEHDR& header() { return *header_; }
  ELEMENT_HEADER* root() const { return *root_var_; }

  // The element tree as the host read it at load, back to front, every
  // pointer on the way checked before it was followed (see model.h).
  const TreeModel& records() const { return records_; }
  RecordReader reader() const { return RecordReader(*library_, header_, name()); }
  // Host-facing records the module keeps in read-only data, found at load
  // and when the mouse list was installed.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // Compares every record the host holds with what it validated: each change
  // beyond what a module may make at run time is a problem naming the record
  // and the field, and the record is validated again; one that fails is not
  // used (neither called nor drawn) while it stays so.
  void revalidate();

  // Whether memory the module hands the host lies in the module's image.
  bool holds(const void* address, size_t bytes) const { return library_->holds(address, bytes); }

  // The module's routines and the gauge's, each traced.
  void module_init();
  void module_deinit();
  void query();
  void install();  // with the module's own resource handle
  void install(RESOURCE_HANDLE resources);
  void initialize();
  void update();
  void generate(UINT32 phase);
  void draw();
  void kill();

  // Clicks the gauge at a background pixel: the first child area holding the
  // point sends its event or calls its mouse function. Returns the index of
  // that area in the mouse list, or none.
  std::optional<size_t> click(SINT32 x, SINT32 y, UINT32 flags = MOUSE_LEFT_SINGLE);

  // The element tree in drawing order (back to front), as the host walks it.
  const std::vector<ElementState>& elements() const { return elements_; }
  const ElementState* state(const ELEMENT_HEADER* element) const;
  const ElementState& state_at(size_t index) const { return elements_.at(index); }
  // Where the gauge is in its life.
  Life life() const { return life_; }
  bool installed() const { return any(life_, Life::installed); }

  // The mouse list as installed, up to and including its end record.
  std::vector<const MOUSERECT*> mouse_list() const;
  const std::vector<MouseArea>& mouse_areas() const { return mouse_areas_; }
  bool mouse_registered() const { return any(life_, Life::mouse_registered); }
  const IMAGE_SIZE* mouse_size() const { return mouse_size_; }

  std::shared_ptr<Bitmap> load_bitmap(int32_t id);

  // The element-list and mouse-list services for this gauge.
  void on_install(ELEMENT_HEADER* root, RESOURCE_HANDLE resources);
  void on_update(ELEMENT_HEADER* root);
  void on_kill(ELEMENT_HEADER* root);
  void on_mouse_install(const MOUSERECT* list, IMAGE_SIZE* size);
  void on_mouse_register(const MOUSERECT* list, bool registered);

 private:
  // The one way into the module's code: `invoke(function)` runs with this
  // gauge active when `function` is the module's code, and `known` keeps
  // what was found so. With the trace off, a call through a pointer already
  // known costs a comparison for each pointer kept (a routine's two, a
  // callback's one), and the null test where the caller has not made it.
  // `note()` says what is called, for the trace and for a problem. Every
  // call is watched: it must give back the floating-point setting it was
  // given, and it is named in the host's calls in progress while it runs.
  // False,
  // with the problem reported, when the host may not call it.
  template <size_t N, typename Function, typename Note, typename Invoke>
  bool enter(KnownCode<N>& known, Function function, const Note& note, Invoke&& invoke) {
    const void* code = reinterpret_cast<const void*>(function);
    if (!known.holds(code) || code == nullptr || host_.tracing()) [[unlikely]]
      if (!admit(known.code, N, code, note())) return false;
    ActiveGauge active(host_, this);
    CallFrame frame{&note, &make_note<Note>, code, nullptr};
    host_.calls().enter(frame);
    const FpuControl before = read_fpu_control();
    invoke(function);
    const FpuControl after = read_fpu_control();
    host_.calls().leave(frame);
    if (after != before) [[unlikely]]
      fpu_changed(note(), code, before, after);
    return true;
  }
  template <typename Note>
  static CallNote make_note(const void* note) {
    return (*static_cast<const Note*>(note))();
  }
  // A call gave back another floating-point setting than it was given: said,
  // and the host's own set again.
  [[gnu::noinline, gnu::cold]] void fpu_changed(const CallNote& note, const void* code,
                                                const FpuControl& before, const FpuControl& after);
  // Traces a call, checks a pointer not known yet and remembers it.
  [[gnu::noinline, gnu::cold]] bool admit(const void** known, size_t kept, const void* code,
                                          const CallNote& note);
  template <typename... Args>
  void call_routine(const char* name, void(GAUGE_CALL* routine)(Args...), Args... args);
  // Whether the gauge is where `service` may be called; a problem in one
  // form where it is not.
  bool expect(const char* service, Life needed, Life refused);
  void revalidate(ElementState& state);
  void revalidate_mouse_list();
  // A routine, callback or mouse function the host may call: null (which the
  // caller treats as absent) or the module's own code.
  template <typename Function>
  bool callable(Function function) const {
    return function == nullptr || library_->holds_code(reinterpret_cast<const void*>(function));
  }
  template <typename Function>
  std::string not_code(const std::string& what, Function function) const {
    return what + " is " + hex(reinterpret_cast<uintptr_t>(function)) + ", not a routine of the module";
  }
  void fill(MODULE_VAR& var);
  void update_element(ElementState& state);
  void update_string(ElementState& state);

  Host& host_;
  std::unique_ptr<ModuleLibrary> library_;
  const LINKAGE* linkage_ = nullptr;
  IMPORT_TABLE* import_table_ = nullptr;
  GAUGEHDR* header_ = nullptr;
  ELEMENT_HEADER** root_var_ = nullptr;
  std::vector<ElementState> elements_;
  std::map<int32_t, std::shared_ptr<Bitmap>> bitmaps_;
  std::vector<std::unique_ptr<HostImage>> images_;
  std::vector<MouseArea> mouse_areas_;
  TreeModel records_;
  std::vector<std::string> warnings_;
  // A frame calls update and draw in turn: the last two routines found to be
  // the module's code are not looked up again until the module changes them.
  KnownCode<2> checked_routines_;
  KnownCode<1> checked_mouse_;
  IMAGE_SIZE* mouse_size_ = nullptr;
  Life life_ = Life::loaded;
  // Not a stage of the life but a verdict on the list: the one offered at
  // install could not be read, so a later register is not compared with it.
  bool mouse_refused_ = false;
};

// Bytes after each text buffer that a text callback must leave alone.
constexpr size_t TEXT_GUARD_BYTES = 16;
constexpr char TEXT_GUARD = static_cast<char>(0xA5);

}  // namespace gaugehost
