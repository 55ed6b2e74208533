// The drawing library's pieces the artwork is made with, under short names.
#pragma once

#include "host/draw/canvas.h"
#include "host/draw/colour.h"
#include "host/draw/font.h"
#include "host/draw/geometry.h"
#include "host/draw/lettering.h"
#include "host/draw/paint.h"
#include "host/draw/shapes.h"

namespace art {

using draw::angle_towards;
using draw::bar;
using draw::Bounds;
using draw::Canvas;
using draw::circle;
using draw::clear_outside;
using draw::direction;
using draw::draw_lettering;
using draw::Edge;
using draw::ellipse_outline;
using draw::fill;
using draw::Font;
using draw::grey;
using draw::length;
using draw::letter;
using draw::levels;
using draw::pixel_centre;
using draw::Point;
using draw::polygon;
using draw::radians;
using draw::Rgba;
using draw::ring;
using draw::rounded_rect;
using draw::shaded;
using draw::Shape;
using draw::subtract;

}  // namespace art
