#include "host/render/frame_renderer.h"

#include <bit>
#include <cstring>

#include "host/error.h"
#include "host/render/renderer.h"

namespace gaugehost::render {

namespace {

// The first element that shows a value; those below it are taken not to
// change until one does.
size_t first_showing_value(const std::vector<ElementState>& elements) {
  for (size_t i = 0; i < elements.size(); ++i) {
    const UINT32 kind = elements[i].model.kind();
    if (kind == ELEMENT_KIND_NEEDLE || kind == ELEMENT_KIND_STRING || kind == ELEMENT_KIND_SPRITE) return i;
  }
  return elements.size();
}

}  // namespace

FrameRenderer::Look FrameRenderer::look_of(const ElementState& s, const Box& picture) {
  Look look;
  look.shown = shown(s);
  look.kind = s.model.kind();
  look.copy = s.model.copy;
  look.scale = s.model.scale;
  if (look.kind == ELEMENT_KIND_NEEDLE) look.value = s.value;
  if (look.kind == ELEMENT_KIND_SPRITE) look.value = s.group_value[2];
  if (look.kind == ELEMENT_KIND_STRING) look.text = s.text;
  look.bitmap = s.bitmap;
  look.ring = s.ring;
  look.box = element_box(s, picture);
  return look;
}

bool FrameRenderer::same(const Look& a, const Look& b) {
  // What is not drawn cannot change the picture.
  if (!a.shown && !b.shown) return true;
  return a.shown == b.shown && a.kind == b.kind && std::memcmp(&a.copy, &b.copy, sizeof a.copy) == 0 &&
         a.scale.size() == b.scale.size() &&
         (a.scale.empty() ||
          std::memcmp(a.scale.data(), b.scale.data(), a.scale.size() * sizeof a.scale[0]) == 0) &&
         std::bit_cast<uint64_t>(a.value) == std::bit_cast<uint64_t>(b.value) && a.text == b.text &&
         a.bitmap == b.bitmap && a.ring == b.ring;
}

void FrameRenderer::draw_whole(const Gauge& gauge, const Box& picture) {
  const std::vector<ElementState>& elements = gauge.elements();
  base_count_ = first_showing_value(elements);
  canvas_ = Canvas(picture.width, picture.height);
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i == base_count_) base_ = canvas_;
    draw_element(canvas_, elements[i], picture);
  }
  if (base_count_ == elements.size()) base_ = canvas_;
  base_image_ = base_.to_image();
  image_ = canvas_.to_image();
}

Box FrameRenderer::redraw(const Gauge& gauge) {
  const Box picture = picture_box(gauge);
  const std::vector<ElementState>& elements = gauge.elements();
  std::vector<Look> looks;
  looks.reserve(elements.size());
  for (const ElementState& s : elements) looks.push_back(look_of(s, picture));

  // Drawing can fail (a face that cannot be read): the next call then
  // starts afresh rather than from a half-drawn picture.
  const bool whole = !drawn_ || canvas_.width() != picture.width || canvas_.height() != picture.height ||
                     looks.size() != looks_.size();
  drawn_ = false;
  if (whole) {
    draw_whole(gauge, picture);
    looks_ = std::move(looks);
    drawn_ = true;
    return picture;
  }

  Box changed;
  size_t lowest = looks.size();
  for (size_t i = 0; i < looks.size(); ++i) {
    if (same(looks_[i], looks[i])) continue;
    changed = draw::bounding(changed, draw::bounding(looks_[i].box, looks[i].box));
    lowest = std::min(lowest, i);
  }
  Box updated;
  if (lowest < base_count_) {
    base_count_ = lowest;
    base_ = Canvas(picture.width, picture.height);
    for (size_t i = 0; i < base_count_; ++i) draw_element(base_, elements[i], picture);
    base_image_ = base_.to_image();
  }
  changed = draw::intersection(changed, picture);
  if (!changed.empty()) {
    canvas_.copy(base_, changed);
    for (size_t i = base_count_; i < elements.size(); ++i)
      if (!draw::intersection(looks[i].box, changed).empty()) draw_element(canvas_, elements[i], changed);
    updated = canvas_.to_image(image_, changed, base_, base_image_);
  }
  looks_ = std::move(looks);
  drawn_ = true;
  return updated;
}

std::string FrameRenderer::pixels(const Box& box) const {
  if (box.empty()) return {};
  if (box.x < 0 || box.y < 0 || int64_t{box.x} + box.width > image_.width ||
      int64_t{box.y} + box.height > image_.height)
    throw HostError("the box " + std::to_string(box.width) + " x " + std::to_string(box.height) + " at (" +
                    std::to_string(box.x) + ", " + std::to_string(box.y) + ") is not inside the " +
                    std::to_string(image_.width) + " x " + std::to_string(image_.height) + " picture");
  std::string out;
  out.reserve(static_cast<size_t>(box.width) * static_cast<size_t>(box.height) * 4);
  for (int y = box.y; y < box.bottom(); ++y)
    out.append(reinterpret_cast<const char*>(image_.at(box.x, y)), static_cast<size_t>(box.width) * 4);
  return out;
}

}  // namespace gaugehost::render
