#include "host/render/frame_renderer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/base/error.h"
#include "host/render/renderer.h"

namespace gaugehost::render {

namespace {

// A changed element's old and new places are taken band by band: a needle
// turning sweeps a slanting strip, whose bounding box is mostly pixels
// that did not change. Bands of a few rows, and no more bands than this
// however tall the picture.
constexpr int BAND_ROWS = 8;
constexpr int MOST_BANDS = 256;

int band_rows(const Box& picture) {
  return std::max(BAND_ROWS, static_cast<int>((int64_t{picture.height} + MOST_BANDS - 1) / MOST_BANDS));
}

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

FrameRenderer::Look FrameRenderer::look_of(const ElementState& s) {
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

bool FrameRenderer::only_turned(const Look& a, const Look& b) {
  if (!(a.shown && b.shown && a.kind == ELEMENT_KIND_SPRITE && a.ring && a.bitmap)) return false;
  Look turned_back = b;
  turned_back.value = a.value;
  return same(a, turned_back);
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
  for (const ElementState& s : elements) looks.push_back(look_of(s));

  // Drawing can fail (a face that cannot be read): the next call then
  // starts afresh rather than from a half-drawn picture.
  const bool whole = !drawn_ || canvas_.width() != picture.width || canvas_.height() != picture.height ||
                     looks.size() != looks_.size();
  drawn_ = false;
  if (whole) {
    for (size_t i = 0; i < looks.size(); ++i)
      looks[i].bands = element_bands(elements[i], picture, band_rows(picture));
    draw_whole(gauge, picture);
    looks_ = std::move(looks);
    drawn_ = true;
    return picture;
  }

  // In each band, the least box holding the changed elements' old and new
  // shares of it.
  std::vector<Box> changed(looks_.empty() ? 0 : looks_.front().bands.size());
  size_t lowest = looks.size();
  for (size_t i = 0; i < looks.size(); ++i) {
    // Where an element drew is found again only when it changed.
    if (same(looks_[i], looks[i])) {
      looks[i].bands = std::move(looks_[i].bands);
      continue;
    }
    looks[i].bands = element_bands(elements[i], picture, band_rows(picture));
    const std::vector<Box>* before = &looks_[i].bands;
    const std::vector<Box>* after = &looks[i].bands;
    std::vector<Box> turned_before, turned_after;
    if (only_turned(looks_[i], looks[i])) {
      const ELEMENT_SPRITE& sprite = looks[i].copy.sprite;
      turned_before = turning_bands(sprite, looks_[i].bitmap, *looks_[i].ring, looks_[i].value, picture,
                                    band_rows(picture));
      turned_after =
          turning_bands(sprite, looks[i].bitmap, *looks[i].ring, looks[i].value, picture, band_rows(picture));
      before = &turned_before;
      after = &turned_after;
    }
    for (size_t b = 0; b < changed.size(); ++b)
      changed[b] = draw::bounding(changed[b], draw::bounding((*before)[b], (*after)[b]));
    lowest = std::min(lowest, i);
  }
  if (lowest < base_count_) {
    base_count_ = lowest;
    base_ = Canvas(picture.width, picture.height);
    for (size_t i = 0; i < base_count_; ++i) draw_element(base_, elements[i], picture);
    base_image_ = base_.to_image();
  }
  std::vector<size_t> bands;  // those with a change
  for (size_t b = 0; b < changed.size(); ++b) {
    changed[b] = draw::intersection(changed[b], picture);
    if (!changed[b].empty()) {
      bands.push_back(b);
      canvas_.copy(base_, changed[b]);
    }
  }
  std::vector<Box> clips;
  for (size_t i = base_count_; i < elements.size(); ++i) {
    clips.clear();
    for (const size_t b : bands)
      if (!draw::intersection(looks[i].bands[b], changed[b]).empty()) clips.push_back(changed[b]);
    draw_element(canvas_, elements[i], clips);
  }
  Box updated;
  for (const size_t b : bands) updated = draw::bounding(updated, bring_bytes_up_to_date(changed[b]));
  looks_ = std::move(looks);
  drawn_ = true;
  return updated;
}

// Most pixels of the box are as the picture beneath is, whose bytes are
// known: only the others are converted.
Box FrameRenderer::bring_bytes_up_to_date(const Box& box) {
  int x0 = box.right(), y0 = box.bottom(), x1 = box.x, y1 = box.y;
  const size_t from = static_cast<size_t>(box.x) * 4;
  for (int y = box.y; y < box.bottom(); ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(image_.width) * 4 + from;
    const Rgba* now = &canvas_.at(box.x, y);
    const Rgba* beneath = &base_.at(box.x, y);
    const uint8_t* beneath_bytes = &base_image_.rgba[row];
    uint8_t* out = &image_.rgba[row];
    for (int i = 0; i < box.width; ++i) {
      uint32_t word;
      if (draw::identical(now[i], beneath[i])) {
        std::memcpy(&word, beneath_bytes + 4 * i, 4);
      } else {
        uint8_t bytes[4];
        draw::to_bytes(now[i], bytes);
        std::memcpy(&word, bytes, 4);
      }
      uint32_t was;
      std::memcpy(&was, out + 4 * i, 4);
      if (word == was) continue;
      std::memcpy(out + 4 * i, &word, 4);
      x0 = std::min(x0, box.x + i);
      x1 = std::max(x1, box.x + i + 1);
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
  }
  return x1 > x0 ? Box{x0, y0, x1 - x0, y1 - y0} : Box{};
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
