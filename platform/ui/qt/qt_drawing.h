// Rendering of the model's vector pictures and fonts with QPainter.
#pragma once

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

#include "platform/ui/control.h"
#include "platform/ui/drawing.h"

namespace platform::ui::qt {

// The font family the suite's font names stand for here (the Chinese fonts
// the templates name map to an installed CJK font).
QString MapFontFamily(const std::string& family);
// A font of `points` at 96 dots per inch, in pixels so that every screen
// (also the offscreen one) lays text out alike.
QFont MakeFont(const std::string& family, int points, bool bold = false);
void InstallFontSubstitutions();

QColor ToQColor(Color c);
// Draws `drawing` scaled from its design size into `target`.
void Render(QPainter& painter, const Drawing& drawing, const QRectF& target, double opacity = 1.0);
QPixmap ToPixmap(const Drawing& drawing, int width, int height);

}  // namespace platform::ui::qt
