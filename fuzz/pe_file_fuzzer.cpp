// The reader of module files on any bytes: it refuses them with a HostError
// or returns what it found, every part of it taken from within the file.
#include <cstdint>
#include <span>

#include "fuzz/expect.h"
#include "host/error.h"
#include "host/pe_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const gaugehost::PeFile pe = gaugehost::read_pe(std::span<const uint8_t>(data, size));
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
