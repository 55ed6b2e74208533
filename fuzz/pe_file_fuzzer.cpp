// The reader of module files on any bytes: it refuses them with a HostError
// or returns what it found, every part of it taken from within the file.
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/expect.h"
#include "host/base/error.h"
#include "host/formats/pe_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const gaugehost::PeFile pe = gaugehost::read_pe(std::span<const uint8_t>(data, size));
    // Every table within the reader's 4096 entries, an import table's end
    // among them.
    FUZZ_EXPECT(pe.exports.size() <= 4096, "%zu exports", pe.exports.size());
    FUZZ_EXPECT(pe.imports.size() < 4096, "%zu imports", pe.imports.size());
    FUZZ_EXPECT(pe.resources.size() <= 4096, "%zu resources", pe.resources.size());
    for (const std::string& name : pe.exports)
      FUZZ_EXPECT(name.size() < 256, "export of %zu characters", name.size());
    for (const std::string& name : pe.imports)
      FUZZ_EXPECT(name.size() < 256, "import of %zu characters", name.size());
    size_t resource_bytes = 0;
    for (const gaugehost::PeResource& r : pe.resources) resource_bytes += r.data.size();
    FUZZ_EXPECT(resource_bytes <= size, "%zu bytes of resources from a file of %zu", resource_bytes, size);
    for (const gaugehost::PeResource& r : pe.resources) {
      if (r.type != gaugehost::RESOURCE_TYPE_VERSION) continue;
      try {
        gaugehost::read_version_info(r.data);
      } catch (const gaugehost::HostError&) {
      }
    }
  } catch (const gaugehost::HostError&) {
  }
  return 0;
}
