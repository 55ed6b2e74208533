// A gauge's picture kept from one frame to the next, for a viewer that shows
// it live: each redraw draws only the pixels that can have changed since the
// last and says which did.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/render/layers.h"
#include "host/runtime/gauge.h"

namespace gaugehost::render {

class FrameRenderer {
 public:
  // Brings the picture up to the gauge as its last update left it, always
  // the picture render_canvas would draw. Returns the least box holding
  // every pixel that changed: the whole picture the first time and when its
  // size changed, empty (width 0) when nothing the renderer reads changed.
  // Only the elements changed since the last call are drawn again, and only
  // over their old and new places (a box in each band of a few rows), each
  // element there drawn clipped to them. The HostError of render_canvas for
  // a gauge that cannot be drawn.
  Box redraw(const Gauge& gauge);

  // The whole picture, as of the last redraw.
  const Image& image() const { return image_; }
  // The RGBA rows of a box of the picture, from the top; a HostError for a
  // box not inside it.
  std::string pixels(const Box& box) const;

 private:
  // What the renderer reads of one element, and where it drew.
  struct Look {
    bool shown = false;
    UINT32 kind = 0;
    ElementCopy copy{};
    std::vector<NONLINEARITY> scale;
    double value = 0.0;  // a needle's value, a sprite's turning group's
    std::string text;
    std::shared_ptr<const Bitmap> bitmap, ring;
    std::vector<Box> bands;  // where it drew, band by band (element_bands)
  };
  static Look look_of(const ElementState& element);
  static bool same(const Look& a, const Look& b);
  // A sprite with a ring that changed only its turn.
  static bool only_turned(const Look& a, const Look& b);
  void draw_whole(const Gauge& gauge, const Box& picture);
  Box bring_bytes_up_to_date(const Box& box);

  bool drawn_ = false;
  std::vector<Look> looks_;  // as last drawn
  Canvas canvas_;
  // The elements below base_count_ alone: where an element changes, the
  // picture starts again from here. Those below the first element showing a
  // value at first; an element below that changing moves it down.
  Canvas base_;
  Image base_image_;  // its bytes: pixels no element above changed take theirs
  size_t base_count_ = 0;
  Image image_;
};

}  // namespace gaugehost::render
