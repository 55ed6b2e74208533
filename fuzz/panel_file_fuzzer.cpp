// The panel file parser on any text: it refuses it with a PanelError naming
// a line of the text, or returns a panel within the limits it states.
#include <cstdint>
#include <string_view>

#include "fuzz/expect.h"
#include "host/formats/panel_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Starts at 1, so an empty text has one line, and "a\n" has two: the empty line after the last
  // newline counts.
  int lines = 1;
  for (char c : text) lines += c == '\n';
  try {
    const gaugehost::Panel panel = gaugehost::parse_panel(text, "fuzz.ini");
    FUZZ_EXPECT(!panel.gauges.empty() || !panel.file.empty(), "a window that shows nothing");
    FUZZ_EXPECT(panel.number >= 0 && panel.number <= 9999, "window %d", panel.number);
    // Both the size and its height may be absent. The message reads the size only once the
    // condition has failed, which cannot happen without a size.
    FUZZ_EXPECT(
        !panel.size || (panel.size->width >= 1 && panel.size->width <= 16384 &&
                        (!panel.size->height || (*panel.size->height >= 1 && *panel.size->height <= 16384))),
        "window of %d units", panel.size->width);
    for (const gaugehost::PanelGauge& g : panel.gauges) {
      FUZZ_EXPECT(g.x >= -16384 && g.x <= 16384 && g.y >= -16384 && g.y <= 16384, "gauge '%s' at %d, %d",
                  g.key.c_str(), g.x, g.y);
      // An absent width or height passes both this check and the one for positive sizes below;
      // together they hold a given one to 1..16384.
      FUZZ_EXPECT((!g.width || *g.width <= 16384) && (!g.height || *g.height <= 16384),
                  "gauge '%s' too large", g.key.c_str());
      FUZZ_EXPECT(!g.module.empty() && !g.gauge.empty(), "gauge '%s' without a module or name",
                  g.key.c_str());
      FUZZ_EXPECT((!g.width || *g.width > 0) && (!g.height || *g.height > 0), "gauge '%s' of no size",
                  g.key.c_str());
      FUZZ_EXPECT(g.line >= 1 && g.line <= lines, "gauge '%s' on line %d of %d", g.key.c_str(), g.line,
                  lines);
    }
  } catch (const gaugehost::PanelError& error) {
    FUZZ_EXPECT(error.line() >= 1 && error.line() <= lines, "error on line %d of %d: %s", error.line(), lines,
                error.what());
  }
  return 0;
}
