#include "host/serve/token_controls.h"

namespace gaugehost::serve {

TokenControl token_control(uint32_t token) {
  // The aircraft position's scales: metres of latitude (1852.18 to the arc
  // minute) and 2^48 units of longitude to the full turn of 21600 minutes.
  constexpr double METRES_PER_MINUTE = 60.0 * 30.8695987654321;
  constexpr double LONGITUDE_PER_MINUTE = 281474976710656.0 / 21600.0;
  switch (token) {
    case 1:
      return {"token 1", "", -1000, 1000, 1, 1, false, true};
    case 10:
      return {"panel light", "", 0, 1, 1, 1, true, false};
    case 71:
      return {"latitude", "arc min", -5400, 5400, 0.1, METRES_PER_MINUTE, false, false};
    case 72:
      return {"longitude", "arc min", -10800, 21600, 0.1, LONGITUDE_PER_MINUTE, false, false};
    case 86:
      return {"heading / direction", "deg", 0, 360, 1, 1, false, false};
    case 329:
      return {"flap position", "", 0, 16383, 1, 1, false, false};
    case 359:
      return {"rocket count", "", -20, 120, 1, 1, false, false};
    default:
      return {"token " + std::to_string(token), "", -1000, 1000, 1, 1, false, false};
  }
}

}  // namespace gaugehost::serve
