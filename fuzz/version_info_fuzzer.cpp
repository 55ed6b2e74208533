// The reader of version resources on any bytes: it refuses them with a
// HostError or returns the strings it found within them.
#include <cstdint>
#include <span>

#include "fuzz/expect.h"
#include "host/base/error.h"
#include "host/formats/pe_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const gaugehost::VersionInfo info = gaugehost::read_version_info(std::span<const uint8_t>(data, size));
    size_t characters = 0;
    for (const auto& [key, value] : info.strings) characters += key.size() + value.size();
    // Each character comes from two bytes of the resource.
    FUZZ_EXPECT(characters <= size / 2, "%zu characters from %zu bytes", characters, size);
  } catch (const gaugehost::HostError&) {
  }
  return 0;
}
