#include "sim/seal_image/seal_image.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <memory>

namespace sealimage {
namespace {

const QColor kSealRed(0xD7, 0x1A, 0x21);
const char* const kFontFamily = "WenQuanYi Zen Hei";

QGuiApplication* NewOffscreenApplication() {
  static int argc = 3;
  static char name[] = "seal-image", option[] = "-platform", platform[] = "offscreen";
  static char* argv[] = {name, option, platform, nullptr};
  return new QGuiApplication(argc, argv);
}

// Text needs a GUI application; a program without one gets an offscreen one
// for as long as it runs.
void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  static std::unique_ptr<QGuiApplication> app(NewOffscreenApplication());
}

QFont SealFont(double pixelSize) {
  QFont font(QString::fromLatin1(kFontFamily));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  font.setBold(true);
  return font;
}

Bytes Png(QImage& image, double millimetres) {
  // Dots per metre for the seal's real size, so a reader knows it.
  int dpm = static_cast<int>(std::lround(image.width() / (millimetres / 1000.0)));
  image.setDotsPerMeterX(dpm);
  image.setDotsPerMeterY(dpm);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return Bytes(data.begin(), data.end());
}

QPolygonF Star(QPointF centre, double outer) {
  QPolygonF star;
  double inner = outer * 0.382;
  for (int i = 0; i < 10; ++i) {
    double angle = -M_PI / 2 + i * M_PI / 5;
    double r = i % 2 ? inner : outer;
    star << QPointF(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
  }
  return star;
}

// The characters of `text` upright along an arc over the top of the circle,
// each turned to face the centre.
void TextOnArc(QPainter& p, const QString& text, QPointF centre, double radius, double charSize) {
  int n = static_cast<int>(text.size());
  if (n == 0) return;
  QFont font = SealFont(charSize);
  // Tall and narrow, as stamp lettering is.
  font.setStretch(80);
  p.setFont(font);
  QFontMetricsF fm(font);
  // The span grows with the name, up to about two thirds of the ring.
  double step = std::min(2.0 * std::asin(std::min(1.0, charSize * 0.62 / radius)) * 1.15,
                         4.2 / std::max(1, n - 1));
  double span = step * (n - 1);
  for (int i = 0; i < n; ++i) {
    double angle = -M_PI / 2 - span / 2 + i * step;  // from the left over the top
    QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    p.save();
    p.translate(at);
    p.rotate(angle * 180 / M_PI + 90);
    QString ch = text.mid(i, 1);
    double w = fm.horizontalAdvance(ch);
    p.drawText(QPointF(-w / 2, fm.ascent() * 0.5 + fm.ascent() * 0.25), ch);
    p.restore();
  }
}

}  // namespace

DrawingContext::DrawingContext() {
  if (!QCoreApplication::instance()) application_ = NewOffscreenApplication();
}

DrawingContext::~DrawingContext() { delete static_cast<QGuiApplication*>(application_); }

Bytes CompanySeal(const std::string& company, const std::string& underStar, int pixels) {
  if (pixels < 64) return {};
  EnsureGuiApplication();
  QImage image(pixels, pixels, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const double s = pixels;
  const QPointF centre(s / 2, s / 2);
  const double ringWidth = s * 0.032;
  const double ringRadius = s / 2 - ringWidth / 2 - s * 0.01;
  p.setPen(QPen(kSealRed, ringWidth));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, ringRadius, ringRadius);

  p.setPen(Qt::NoPen);
  p.setBrush(kSealRed);
  p.drawPolygon(Star(centre, s * 0.15));

  p.setPen(kSealRed);
  const double charSize = s * 0.118;
  TextOnArc(p, QString::fromStdString(company), centre,
            ringRadius - ringWidth / 2 - charSize * 0.62, charSize);
  if (!underStar.empty()) {
    QFont font = SealFont(s * 0.072);
    p.setFont(font);
    QRectF line(0, centre.y() + s * 0.19, s, s * 0.1);
    p.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter, QString::fromStdString(underStar));
  }
  p.end();
  return Png(image, 42);
}

Bytes PersonalSeal(const std::string& name, int pixels) {
  if (pixels < 64) return {};
  EnsureGuiApplication();
  QString chars = QString::fromStdString(name);
  if (chars.isEmpty() || chars.size() > 4) return {};
  if (chars.size() == 3) chars += QString::fromUtf8("印");
  if (chars.size() == 2) chars += QString::fromUtf8("之印");
  QImage image(pixels, pixels, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const double s = pixels;
  const double border = s * 0.06;
  p.setPen(QPen(kSealRed, border));
  p.setBrush(Qt::NoBrush);
  QRectF frame(border / 2 + s * 0.02, border / 2 + s * 0.02, s - border - s * 0.04,
               s - border - s * 0.04);
  p.drawRoundedRect(frame, s * 0.05, s * 0.05);

  p.setPen(kSealRed);
  QRectF inner = frame.adjusted(border, border, -border, -border);
  double cell = inner.width() / 2;
  if (chars.size() == 1) {
    p.setFont(SealFont(inner.height() * 0.8));
    p.drawText(inner, Qt::AlignCenter, chars);
  } else {
    QFont font = SealFont(cell * 0.9);
    QFontMetricsF fm(font);
    // Columns from the right, each read from the top; the strokes are
    // thickened, as carved characters are.
    p.setPen(QPen(kSealRed, cell * 0.035, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kSealRed);
    for (int i = 0; i < chars.size(); ++i) {
      QRectF box(inner.left() + (i < 2 ? cell : 0), inner.top() + (i % 2) * cell, cell, cell);
      QString ch = chars.mid(i, 1);
      QRectF ink = fm.tightBoundingRect(ch);
      QPainterPath path;
      path.addText(box.center() - ink.center(), font, ch);
      p.drawPath(path);
    }
  }
  p.end();
  return Png(image, 20);
}

}  // namespace sealimage
