// A gauge driven through its life: every command starts it, steps it frame
// by frame and stops it here, so that the host calls a module's routines in
// one order whoever drives it.
#pragma once

#include <optional>

#include "host/runtime/gauge.h"

namespace gaugehost {

// One frame: the updates, then the drawing, and the records compared with
// what the host validated (Gauge::revalidate) after the drawing, so that the
// picture drawn next is drawn from records the host has seen.
struct FrameStep {
  int updates = 1;
  // Compared before the updates too: after a click, whose mouse function may
  // have changed the records the updates are about to use.
  bool compare_first = false;
  // Compared between the updates and the drawing instead of after it: the
  // check tells a change the update made from one the drawing makes.
  bool compare_after_update = false;
  // gauge_generate, with this phase, between the updates and the drawing.
  std::optional<UINT32> generate;
  bool draw = true;
};

class GaugeLife {
 public:
  explicit GaugeLife(Gauge& gauge) : gauge_(gauge) {}

  Gauge& gauge() { return gauge_; }

  // The host's side of a gauge's life up to the first update:
  // module_init, gauge_query, gauge_install, gauge_initialize.
  void start();
  void frame(const FrameStep& step = {});
  // After the last drawing: gauge_kill, module_deinit.
  void stop();

 private:
  Gauge& gauge_;
};

}  // namespace gaugehost
