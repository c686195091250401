// Counts the distinct neutral greys (red = green = blue) in a rectangle of a PNG: a decoded
// first frame holds many, the image box's message on its tinted background next to none.
// grey_levels PNG X Y WIDTH HEIGHT
#include <cstdio>
#include <cstdlib>
#include <set>

#include <QImage>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: grey_levels PNG X Y WIDTH HEIGHT\n");
    return 2;
  }
  const QImage image = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) {
    std::fprintf(stderr, "grey_levels: cannot read %s\n", argv[1]);
    return 2;
  }
  const QRect area =
      QRect(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])).intersected(image.rect());
  std::set<int> greys;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)) greys.insert(qRed(c));
    }
  }
  std::printf("%zu\n", greys.size());
  return 0;
}
