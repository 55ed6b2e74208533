#include "host/runtime/gauge_life.h"

namespace gaugehost {

void GaugeLife::start() {
  gauge_.module_init();
  gauge_.query();
  gauge_.install();
  gauge_.initialize();
}

void GaugeLife::frame(const FrameStep& step) {
  if (step.compare_first) gauge_.revalidate();
  for (int n = 0; n < step.updates; ++n) gauge_.update();
  if (step.compare_after_update) gauge_.revalidate();
  if (step.generate) gauge_.generate(*step.generate);
  if (step.draw) gauge_.draw();
  // What the module changed in its records since they were validated is
  // reported, and validated again before a picture is drawn from them.
  if (!step.compare_after_update) gauge_.revalidate();
}

void GaugeLife::stop() {
  gauge_.kill();
  gauge_.module_deinit();
}

}  // namespace gaugehost
