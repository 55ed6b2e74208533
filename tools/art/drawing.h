// The drawing library's pieces the artwork is made with, under short names.
#pragma once

#include "draw/canvas.h"
#include "draw/colour.h"
#include "draw/font.h"
#include "draw/geometry.h"
#include "draw/lettering.h"
#include "draw/paint.h"
#include "draw/shapes.h"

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
