// Draws the application icon (1024 x 1024 RGBA PNG): a rounded blue square with a stack of white
// sheets, the front sheet holding a blue cross-sectional scan. Run by the build; the PNG is embedded.
#include <cstdio>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

void sheet(QPainter& p, const QRectF& r, qreal angle, const QColor& colour) {
  p.save();
  p.translate(r.center());
  p.rotate(angle);
  QRectF local(-r.width() / 2, -r.height() / 2, r.width(), r.height());
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(10, 40, 110, 60));
  p.drawRoundedRect(local.translated(0, 14), 46, 46);
  p.setBrush(colour);
  p.drawRoundedRect(local, 46, 46);
  p.restore();
}

}  // namespace

int main(int argc, char** argv) {
  // The icon is drawn at 1024 px; a size scales it down for the desktop's icon theme.
  const int size = argc == 3 ? std::atoi(argv[2]) : 1024;
  if ((argc != 2 && argc != 3) || size < 16 || size > 1024) {
    std::fprintf(stderr, "usage: make_app_icon OUT.png [SIZE]\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QImage image(1024, 1024, QImage::Format_RGBA8888);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient blue(0, 0, 0, 1024);
  blue.setColorAt(0, QColor(0x4f, 0x8c, 0xf0));
  blue.setColorAt(1, QColor(0x2a, 0x5c, 0xc8));
  p.setPen(Qt::NoPen);
  p.setBrush(blue);
  p.drawRoundedRect(QRectF(64, 64, 896, 896), 200, 200);

  // The stack: two sheets behind, turned a little, then the front sheet.
  sheet(p, QRectF(300, 218, 470, 600), 9, QColor(0xdd, 0xe8, 0xfb));
  sheet(p, QRectF(282, 226, 470, 600), -6, QColor(0xee, 0xf3, 0xfd));
  const QRectF front(262, 238, 470, 600);
  sheet(p, front, 0, Qt::white);

  // The scan on the front sheet: a dark blue frame with an axial slice in it.
  const QRectF frame(front.left() + 58, front.top() + 62, front.width() - 116, 330);
  p.setBrush(QColor(0x1d, 0x3f, 0x8f));
  p.drawRoundedRect(frame, 26, 26);
  const QPointF c = frame.center();
  QRadialGradient body(c, 150);
  body.setColorAt(0, QColor(0x9c, 0xc2, 0xff));
  body.setColorAt(1, QColor(0x4a, 0x7f, 0xe0));
  p.setBrush(body);
  p.drawEllipse(c, 150, 118);
  p.setBrush(QColor(0x1d, 0x3f, 0x8f));
  p.drawEllipse(c + QPointF(-62, -6), 46, 60);
  p.drawEllipse(c + QPointF(62, -6), 46, 60);
  p.setBrush(QColor(0xe8, 0xf0, 0xff));
  p.drawEllipse(c + QPointF(0, 72), 22, 22);
  p.drawEllipse(c + QPointF(14, -24), 20, 24);

  // Text lines under the scan.
  p.setBrush(QColor(0xc7, 0xd6, 0xf2));
  for (int i = 0; i < 3; ++i) {
    const qreal w = i == 2 ? 200 : 354;
    p.drawRoundedRect(QRectF(front.left() + 58, frame.bottom() + 48 + i * 44, w, 20), 10, 10);
  }
  p.end();
  if (size != 1024) image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
