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

// What the host keeps for one element of the tree.
struct ElementState {
  ELEMENT_HEADER* element = nullptr;  // the module's record
  int depth = 0;
  ElementModel model;              // the record as the host last validated it
  std::shared_ptr<Bitmap> bitmap;  // the element's own, if it has one
  std::shared_ptr<Bitmap> ring;    // a sprite's: the bitmap with the texture's id plus 3
  std::vector<char> buffer;        // a string's: maximum length + 1, then guard bytes
  FLOAT64 value = 0.0;             // needle, icon, string: the callback's (or the variable's) value
  FLOAT64 group_value[3] = {};     // sprite: each source group's value
  std::string text;                // string: the text after the last callback
  // The callbacks last found to be the module's code (a sprite has three):
  // a pointer is checked again only when the module changes it.
  const void* checked_code[3] = {};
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
  bool installed() const { return installed_; }

  // The mouse list as installed, up to and including its end record.
  const std::vector<const MOUSERECT*>& mouse_list() const { return mouse_records_; }
  const std::vector<MouseArea>& mouse_areas() const { return mouse_areas_; }
  bool mouse_registered() const { return mouse_registered_; }
  const IMAGE_SIZE* mouse_size() const { return mouse_size_; }

  std::shared_ptr<Bitmap> load_bitmap(int32_t id);

  // The element-list and mouse-list services for this gauge.
  void on_install(ELEMENT_HEADER* root, RESOURCE_HANDLE resources);
  void on_update(ELEMENT_HEADER* root);
  void on_kill(ELEMENT_HEADER* root);
  void on_mouse_install(const MOUSERECT* list, IMAGE_SIZE* size);
  void on_mouse_register(const MOUSERECT* list, bool registered);

 private:
  void call_routine(const char* name, void(GAUGE_CALL* routine)());
  // Checks a routine the first time it is seen and traces each call; false
  // when the host may not call it.
  [[gnu::noinline, gnu::cold]] bool admit_routine(const char* name, void(GAUGE_CALL* routine)());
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
  // Checks a callback the first time it is seen and traces each call; false
  // when the host may not call it.
  [[gnu::noinline, gnu::cold]] bool admit_callback(ElementState& state, const char* what,
                                                   ELEMENT_CALLBACK callback, MODULE_VAR& var, int slot);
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
  std::vector<const MOUSERECT*> mouse_records_;
  std::vector<MouseArea> mouse_areas_;
  TreeModel records_;
  std::vector<std::string> warnings_;
  const void* checked_routines_[2] = {};
  IMAGE_SIZE* mouse_size_ = nullptr;
  bool mouse_registered_ = false;
  bool mouse_refused_ = false;  // the list offered at install could not be read
  bool installed_ = false;
};

// Bytes after each text buffer that a text callback must leave alone.
constexpr size_t TEXT_GUARD_BYTES = 16;
constexpr char TEXT_GUARD = static_cast<char>(0xA5);

}  // namespace gaugehost
