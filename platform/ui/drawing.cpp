/*
 * Records a picture as an ordered list of DrawOp entries that a renderer later walks front to
 * back. Each builder fills one op, appends it and returns the drawing, so calls can be chained.
 * GradientRect and Polyline reuse FillRect and Polygon and then adjust the op just pushed, so they
 * rely on that op being last. Append copies another drawing's ops into this one, shifted by an
 * offset.
 */
#include "platform/ui/drawing.h"

#include <cstdio>

namespace platform::ui {

// Gives "#rrggbb" in lowercase hex and drops alpha; the 8-byte buffer holds the 7 characters plus
// the terminator. For example r=255, g=128, b=0 gives "#ff8000".
std::string ToHex(Color c) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "#%02x%02x%02x", c.r, c.g, c.b);
  return buffer;
}

int DefaultMessageBoxResult(unsigned type) {
  // Only the low four bits pick the button set; any other flags in `type` are ignored here.
  switch (type & 0xF) {
    case kMbYesNo:
    case kMbYesNoCancel:
      return kIdYes;
    case kMbRetryCancel:
      return kIdRetry;
    default:
      return kIdOk;
  }
}

// The stroke keeps alpha 0, so the rectangle has no outline.
Drawing& Drawing::FillRect(double x, double y, double w, double h, Color fill, double radius) {
  DrawOp op;
  op.kind = DrawOp::Kind::Rect;
  op.x = x, op.y = y, op.w = w, op.h = h;
  op.fill = fill;
  op.radius = radius;
  ops_.push_back(std::move(op));
  return *this;
}

Drawing& Drawing::GradientRect(double x, double y, double w, double h, Color top, Color bottom,
                               double radius) {
  FillRect(x, y, w, h, top, radius);
  // Works only because FillRect pushed its op last; a bottom colour with alpha 0 leaves a plain
  // fill.
  ops_.back().fillTo = bottom;
  return *this;
}

Drawing& Drawing::FrameRect(double x, double y, double w, double h, Color stroke, double width,
                            double radius) {
  // The fill keeps alpha 0, so only the outline is drawn.
  DrawOp op;
  op.kind = DrawOp::Kind::Rect;
  op.x = x, op.y = y, op.w = w, op.h = h;
  op.stroke = stroke;
  op.strokeWidth = width;
  op.radius = radius;
  ops_.push_back(std::move(op));
  return *this;
}

Drawing& Drawing::Ellipse(double x, double y, double w, double h, Color fill, Color stroke,
                          double strokeWidth) {
  DrawOp op;
  op.kind = DrawOp::Kind::Ellipse;
  op.x = x, op.y = y, op.w = w, op.h = h;
  op.fill = fill;
  op.stroke = stroke;
  op.strokeWidth = strokeWidth;
  ops_.push_back(std::move(op));
  return *this;
}

Drawing& Drawing::Line(double x1, double y1, double x2, double y2, Color stroke, double width) {
  DrawOp op;
  op.kind = DrawOp::Kind::Line;
  // The end point is kept as an offset, e.g. (10, 20) to (4, 25) stores w = -6, h = 5; negative
  // sizes are expected here.
  op.x = x1, op.y = y1, op.w = x2 - x1, op.h = y2 - y1;
  op.stroke = stroke;
  op.strokeWidth = width;
  ops_.push_back(std::move(op));
  return *this;
}

Drawing& Drawing::Polygon(std::vector<double> points, Color fill, Color stroke, double width) {
  DrawOp op;
  op.kind = DrawOp::Kind::Polygon;
  op.points = std::move(points);
  op.fill = fill;
  op.stroke = stroke;
  op.strokeWidth = width;
  ops_.push_back(std::move(op));
  return *this;
}

Drawing& Drawing::Polyline(std::vector<double> points, Color stroke, double width) {
  // A transparent fill plus closed = false turns the polygon op into an open stroke.
  Polygon(std::move(points), Color{0, 0, 0, 0}, stroke, width);
  ops_.back().closed = false;
  return *this;
}

Drawing& Drawing::Text(double x, double y, double w, double h, std::string text, Color color,
                       double size, bool bold, TextAlign align) {
  DrawOp op;
  op.kind = DrawOp::Kind::Text;
  op.x = x, op.y = y, op.w = w, op.h = h;
  op.text = std::move(text);
  op.fill = color;
  op.textSize = size;
  op.bold = bold;
  op.align = align;
  ops_.push_back(std::move(op));
  return *this;
}

Drawing& Drawing::Append(const Drawing& other, double dx, double dy) {
  // Each op is taken by value, so `other` is left unchanged; this drawing's width and height stay
  // as they were.
  for (DrawOp op : other.ops_) {
    if (op.kind == DrawOp::Kind::Polygon) {
      // Points are shifted in (x, y) pairs; an odd trailing coordinate is left as it is.
      for (size_t i = 0; i + 1 < op.points.size(); i += 2) {
        op.points[i] += dx;
        op.points[i + 1] += dy;
      }
    } else {
      // A Line moves whole because its end is stored as an offset from (x, y).
      op.x += dx;
      op.y += dy;
    }
    ops_.push_back(std::move(op));
  }
  return *this;
}

}  // namespace platform::ui
