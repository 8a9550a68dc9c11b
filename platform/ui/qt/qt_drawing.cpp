/*
 * Turns the model's vector drawings, which are lists of shapes and text in their own design
 * coordinates, into QPainter calls, and turns the suite's font names and point sizes into a CJK
 * family sized in pixels. Render scales a drawing into a target rectangle; ToPixmap draws it on a
 * transparent pixmap for icons. MakeFont and InstallFontSubstitutions resolve the same five names
 * to one family, so fonts made here and fonts Qt makes by name look alike.
 */
#include "platform/ui/qt/qt_drawing.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>

namespace platform::ui::qt {

namespace {
const char* const kCjkFamily = "WenQuanYi Zen Hei";
}

// An empty name and the five listed names map to the CJK family; any other name passes through
// unchanged.
QString MapFontFamily(const std::string& family) {
  QString f = QString::fromStdString(family);
  if (f.isEmpty() || f == QStringLiteral("宋体") || f == QStringLiteral("华文细黑") ||
      f == QStringLiteral("微软雅黑") || f == QStringLiteral("SimSun") ||
      f == QStringLiteral("MS Shell Dlg"))
    return QString::fromLatin1(kCjkFamily);
  return f;
}

QFont MakeFont(const std::string& family, int points, bool bold) {
  QFont font(MapFontFamily(family));
  // The rounded point size at 96 dpi: 11 points gives (1056 + 36) / 72 = 15 px from 14.67, 10
  // points gives 13 px from 13.33; non-positive sizes fall back to 12 px.
  font.setPixelSize(points > 0 ? (points * 96 + 36) / 72 : 12);
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// The same list as MapFontFamily, so widgets that name one of these families themselves resolve to
// the CJK family.
void InstallFontSubstitutions() {
  for (const char* name : {"宋体", "华文细黑", "微软雅黑", "SimSun", "MS Shell Dlg"})
    QFont::insertSubstitution(QString::fromUtf8(name), QString::fromLatin1(kCjkFamily));
}

QColor ToQColor(Color c) {
  return QColor(c.r, c.g, c.b, c.a);
}

// A drawing with no width or height draws nothing; save and restore keep the painter's state for
// the caller, and the opacity multiplies any opacity already set. A 32x32 drawing rendered into
// 16x16 scales by 0.5.
void Render(QPainter& p, const Drawing& d, const QRectF& target, double opacity) {
  if (d.Width() <= 0 || d.Height() <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setOpacity(p.opacity() * opacity);
  p.translate(target.topLeft());
  p.scale(target.width() / d.Width(), target.height() / d.Height());
  for (const DrawOp& op : d.Ops()) {
    QRectF box(op.x, op.y, op.w, op.h);
    // A stroke with alpha 0 means no outline; a fill with alpha 0 means no brush.
    QPen pen = op.stroke.a ? QPen(ToQColor(op.stroke), op.strokeWidth, Qt::SolidLine, Qt::RoundCap,
                                  Qt::RoundJoin)
                           : QPen(Qt::NoPen);
    QBrush brush = Qt::NoBrush;
    if (op.fill.a && op.kind != DrawOp::Kind::Text) {
      // A fillTo with alpha above 0 turns the fill into a vertical gradient from the box's top to
      // its bottom.
      if (op.fillTo.a) {
        QLinearGradient g(box.topLeft(), box.bottomLeft());
        g.setColorAt(0, ToQColor(op.fill));
        g.setColorAt(1, ToQColor(op.fillTo));
        brush = QBrush(g);
      } else {
        brush = QBrush(ToQColor(op.fill));
      }
    }
    switch (op.kind) {
      case DrawOp::Kind::Rect:
        p.setPen(pen);
        p.setBrush(brush);
        if (op.radius > 0)
          p.drawRoundedRect(box, op.radius, op.radius);
        else
          p.drawRect(box);
        break;
      case DrawOp::Kind::Ellipse:
        p.setPen(pen);
        p.setBrush(brush);
        p.drawEllipse(box);
        break;
      case DrawOp::Kind::Line:
        p.setPen(pen);
        p.drawLine(QPointF(op.x, op.y), QPointF(op.x + op.w, op.y + op.h));
        break;
      case DrawOp::Kind::Polygon: {
        QPolygonF poly;
        // Points are flat x, y pairs; a trailing odd value is ignored.
        for (size_t i = 0; i + 1 < op.points.size(); i += 2)
          poly << QPointF(op.points[i], op.points[i + 1]);
        p.setPen(pen);
        if (op.closed) {
          p.setBrush(brush);
          p.drawPolygon(poly);
        } else {
          p.setBrush(Qt::NoBrush);
          p.drawPolyline(poly);
        }
        break;
      }
      case DrawOp::Kind::Text: {
        // Text always uses the CJK family, whatever font the model names, with its size rounded to
        // whole pixels and its colour taken from the fill.
        QFont font(QString::fromLatin1(kCjkFamily));
        font.setPixelSize(static_cast<int>(op.textSize + 0.5));
        font.setBold(op.bold);
        p.setFont(font);
        p.setPen(ToQColor(op.fill));
        int align = Qt::AlignVCenter | (op.align == TextAlign::Left    ? Qt::AlignLeft
                                        : op.align == TextAlign::Right ? Qt::AlignRight
                                                                       : Qt::AlignHCenter);
        p.drawText(box, align, QString::fromStdString(op.text));
        break;
      }
    }
  }
  p.restore();
}

QPixmap ToPixmap(const Drawing& drawing, int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  Render(p, drawing, QRectF(0, 0, width, height));
  return pixmap;
}

}  // namespace platform::ui::qt
