// A small vector picture: what the skinned controls and the window
// backgrounds are made of. The assistant describes its images with these
// shapes and never touches a painting library; the Qt backend renders them,
// scaled from the design size into the rectangle they are drawn in.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace platform::ui {

enum class TextAlign { Left, Centre, Right };

struct DrawOp {
  enum class Kind { Rect, Ellipse, Line, Polygon, Text };
  Kind kind = Kind::Rect;
  // Rect, Ellipse, Text: the box. Line: from (x, y) to (x + w, y + h).
  double x = 0, y = 0, w = 0, h = 0;
  double radius = 0;         // rounded corners of Rect
  Color fill{0, 0, 0, 0};    // alpha 0: not filled
  Color fillTo{0, 0, 0, 0};  // alpha > 0: vertical gradient from fill to fillTo
  Color stroke{0, 0, 0, 0};  // alpha 0: no outline
  double strokeWidth = 1;
  std::vector<double> points;  // Polygon: x0, y0, x1, y1, ...
  bool closed = true;          // Polygon: false draws an open polyline
  std::string text;            // Text
  double textSize = 12;        // pixels, in design units
  bool bold = false;
  TextAlign align = TextAlign::Centre;
};

class Drawing {
 public:
  Drawing() = default;
  Drawing(double width, double height) : width_(width), height_(height) {}

  double Width() const { return width_; }
  double Height() const { return height_; }
  const std::vector<DrawOp>& Ops() const { return ops_; }
  bool Empty() const { return ops_.empty(); }

  Drawing& FillRect(double x, double y, double w, double h, Color fill, double radius = 0);
  Drawing& GradientRect(double x, double y, double w, double h, Color top, Color bottom,
                        double radius = 0);
  Drawing& FrameRect(double x, double y, double w, double h, Color stroke, double width = 1,
                     double radius = 0);
  Drawing& Ellipse(double x, double y, double w, double h, Color fill, Color stroke = {},
                   double strokeWidth = 1);
  Drawing& Line(double x1, double y1, double x2, double y2, Color stroke, double width = 1);
  Drawing& Polygon(std::vector<double> points, Color fill, Color stroke = {}, double width = 1);
  Drawing& Polyline(std::vector<double> points, Color stroke, double width = 1);
  Drawing& Text(double x, double y, double w, double h, std::string text, Color color, double size,
                bool bold = false, TextAlign align = TextAlign::Centre);
  // Appends another drawing's shapes, moved by (dx, dy).
  Drawing& Append(const Drawing& other, double dx = 0, double dy = 0);

 private:
  double width_ = 0;
  double height_ = 0;
  std::vector<DrawOp> ops_;
};

}  // namespace platform::ui
