// The four gauge modules, natively, driven through our host by the fuzzer:
// it picks the module, the host variables' values (any bit pattern), clicks
// anywhere, and the order of the gauge routines. After every step the host
// has found nothing wrong (text within its buffer, guard bytes intact,
// records sound) and each gauge's outputs lie where they are documented to.
#include <dlfcn.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <link.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/records/host_variables.h"
#include "fuzz/expect.h"
#include "host/runtime/gauge.h"

namespace {

using gaugehost::ElementState;
using gaugehost::Gauge;
using gaugehost::Host;

// The module's writable data as it was when loaded, put back before each
// input, so that an input's outcome does not hang on the ones before it
// (the navigator keeps its selection and power state there).
struct Region {
  uint8_t* at;
  std::vector<uint8_t> bytes;
};

struct Module {
  std::string name;
  std::string path;
  std::unique_ptr<gaugehost::ModuleLibrary> kept_loaded;
  std::vector<Region> data;
};

std::vector<Module>& modules() {
  static std::vector<Module> loaded;
  return loaded;
}

// The data holds the sanitizer's redzones between the module's variables:
// copied byte by byte, unchecked and never turned into a memcpy call.
__attribute__((no_sanitize("address"))) void copy_raw(uint8_t* to, const uint8_t* from, size_t count) {
  volatile uint8_t* target = to;
  const volatile uint8_t* source = from;
  for (size_t i = 0; i < count; ++i) target[i] = source[i];
}

std::vector<Region> writable_data(const std::string& path) {
  struct Search {
    const std::string* path;
    std::vector<Region>* regions;
  };
  std::vector<Region> regions;
  Search search{&path, &regions};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name == nullptr || *s->path != info->dlpi_name) return 0;
        uintptr_t relro_end = 0;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_GNU_RELRO)
            relro_end = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& p = info->dlpi_phdr[i];
          if (p.p_type != PT_LOAD || (p.p_flags & PF_W) == 0) continue;
          uintptr_t start = info->dlpi_addr + p.p_vaddr;
          const uintptr_t end = start + p.p_memsz;
          // The loader made the relocated part read-only; it never changes.
          if (relro_end > start) start = std::min(relro_end, end);
          auto* at = reinterpret_cast<uint8_t*>(start);
          Region region{at, std::vector<uint8_t>(end - start)};
          copy_raw(region.bytes.data(), at, region.bytes.size());
          s->regions->push_back(std::move(region));
        }
        return 1;
      },
      &search);
  return regions;
}

// The documented ranges of each gauge's outputs.
constexpr double FLAP_MAX = 16383.0;
constexpr uint32_t FLAP_EVENT = 0x100A2;
// The navigator's bearing: a 16-bit whole number, less than 0 raised by 360 once.
constexpr double BEARING_LOW = -32768.0 + 360.0;
constexpr double BEARING_HIGH = 32767.0;

bool same_value(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

void expect_outputs(const Module& m, Host& host, Gauge& gauge, bool just_updated) {
  FUZZ_EXPECT(host.problems().empty(), "%s: %s", m.name.c_str(), host.problems().front().c_str());
  size_t strings = 0;
  for (const ElementState& s : gauge.elements()) {
    const ELEMENT_HEADER* e = s.element;
    if (e->kind == ELEMENT_KIND_STRING) {
      const auto* string = reinterpret_cast<const ELEMENT_STRING*>(e);
      FUZZ_EXPECT(s.text.size() <= string->max_length, "%s: text '%s' beyond %u characters", m.name.c_str(),
                  s.text.c_str(), string->max_length);
      if (m.name == "rockets") FUZZ_EXPECT(s.text.size() <= 2, "rocket count '%s'", s.text.c_str());
      if (m.name == "wayhelm" && strings == 0)
        FUZZ_EXPECT(s.text.size() <= 4, "distance '%s'", s.text.c_str());
      ++strings;
    }
    if (e->kind == ELEMENT_KIND_NEEDLE && m.name == "merrowdial")
      FUZZ_EXPECT(s.value >= 0.0 && s.value <= FLAP_MAX, "flap needle at %g", s.value);
    if (e->kind == ELEMENT_KIND_NEEDLE && m.name == "ostrevane" && just_updated)
      FUZZ_EXPECT(same_value(s.value, host.var(HOST_VAR_HEADING).f), "compass shows %g for %g", s.value,
                  host.var(HOST_VAR_HEADING).f);
    if (e->kind == ELEMENT_KIND_SPRITE && m.name == "wayhelm") {
      const double bearing = s.group_value[2];
      FUZZ_EXPECT(bearing == std::trunc(bearing) && bearing >= BEARING_LOW && bearing <= BEARING_HIGH,
                  "bearing %g", bearing);
    }
  }
  for (const gaugehost::KeyEvent& event : host.events())
    if (m.name == "merrowdial" && event.id == FLAP_EVENT)
      FUZZ_EXPECT(event.value <= FLAP_MAX, "flap lever sent %u", event.value);
}

const double HOSTILE[] = {0.0,       -0.0,  1.0,    -1.0,         0.5,           NAN,     INFINITY,
                          -INFINITY, 1e300, -1e300, 2147483648.0, -2147483649.0, 16383.0, 16384.0,
                          359.0,     360.0, 101.0,  102.0,        65536.0,       -32768.5};
constexpr int MAX_STEPS = 200;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string names = FUZZ_MODULE_NAMES;
  for (size_t start = 0; start <= names.size();) {
    const size_t comma = std::min(names.find(',', start), names.size());
    Module m;
    m.name = names.substr(start, comma - start);
    m.path = std::string(FUZZ_MODULE_DIR) + "/" + m.name + ".so";
    m.kept_loaded = gaugehost::ModuleLibrary::open(m.path);
    m.data = writable_data(m.path);
    FUZZ_EXPECT(!m.data.empty(), "no writable data found for %s", m.path.c_str());
    modules().push_back(std::move(m));
    start = comma + 1;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Module& m = modules()[in.ConsumeIntegralInRange<size_t>(0, modules().size() - 1)];
  for (const Region& r : m.data) copy_raw(r.at, r.bytes.data(), r.bytes.size());

  Host host;
  Gauge gauge(host, m.path);
  gauge.module_init();
  gauge.query();
  gauge.install();
  gauge.initialize();
  expect_outputs(m, host, gauge, false);
  for (int step = 0; step < MAX_STEPS && in.remaining_bytes() > 0; ++step) {
    bool updated = false;
    switch (in.ConsumeIntegralInRange<int>(0, 8)) {
      case 0: {
        const UINT32 token =
            in.ConsumeBool() ? in.PickValueInArray(HOST_VARIABLES).token : in.ConsumeIntegral<UINT32>();
        if (token == HOST_VAR_WHOLE_NUMBER) {
          host.set_var_int(token, in.ConsumeIntegral<SINT32>());
        } else {
          const uint64_t bits = in.ConsumeIntegral<uint64_t>();
          double value;
          std::memcpy(&value, &bits, sizeof value);
          host.set_var(token, value);
        }
        break;
      }
      case 1:
        host.set_var(in.PickValueInArray(HOST_VARIABLES).token, in.PickValueInArray(HOSTILE));
        break;
      case 2:
        gauge.update();
        updated = true;
        break;
      case 3: {
        const bool near = in.ConsumeBool();
        const SINT32 x = near ? in.ConsumeIntegralInRange<SINT32>(-50, 300) : in.ConsumeIntegral<SINT32>();
        const SINT32 y = near ? in.ConsumeIntegralInRange<SINT32>(-50, 300) : in.ConsumeIntegral<SINT32>();
        gauge.click(x, y, in.ConsumeBool() ? MOUSE_LEFT_SINGLE : in.ConsumeIntegral<UINT32>());
        break;
      }
      case 4:
        gauge.generate(in.ConsumeIntegral<UINT32>());
        break;
      case 5:
        gauge.draw();
        break;
      case 6:
        gauge.query();
        break;
      case 7:
        gauge.kill();
        gauge.install();
        gauge.initialize();
        break;
      case 8:
        gauge.update();
        gauge.draw();
        updated = true;
        break;
    }
    expect_outputs(m, host, gauge, updated);
  }
  gauge.kill();
  gauge.module_deinit();
  FUZZ_EXPECT(host.problems().empty(), "%s: %s", m.name.c_str(), host.problems().front().c_str());
  return 0;
}
