// Draws the Oakharbor mark as a PNG for places that show an image rather than the QML shapes
// (the dark toolbar). The geometry is the one of qml/app/BrandSymbol.qml, on its 64-unit grid:
// change both together. Usage: brand_symbol OUT.png [SIZE] [--preview PREVIEW.png]
#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QImage drawSymbol(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);

    // The tile: brand teal to sky blue, top to bottom.
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(0x27, 0xD3, 0xC2));
    tile.setColorAt(1, QColor(0x38, 0xBD, 0xF8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    // Radius 14 of 64: the toolbar shows the mark at 32 pixels with corners of 7.
    painter.drawRoundedRect(QRectF(0, 0, 64, 64), 14, 14);

    const QColor ink(0x07, 0x12, 0x25);
    // The leaf.
    QPainterPath leaf(QPointF(32, 12));
    leaf.quadTo(QPointF(52, 24), QPointF(32, 40));
    leaf.quadTo(QPointF(12, 24), QPointF(32, 12));
    painter.setBrush(ink);
    painter.drawPath(leaf);
    painter.setBrush(Qt::NoBrush);

    // Its vein, in the tile colour.
    painter.setPen(QPen(QColor(0x27, 0xD3, 0xC2), 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    painter.drawLine(QPointF(32, 18), QPointF(32, 38));

    // Two waves.
    painter.setPen(QPen(ink, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    QPainterPath upper(QPointF(14, 46));
    upper.quadTo(QPointF(18.5, 42), QPointF(23, 46));
    upper.quadTo(QPointF(27.5, 50), QPointF(32, 46));
    upper.quadTo(QPointF(36.5, 42), QPointF(41, 46));
    upper.quadTo(QPointF(45.5, 50), QPointF(50, 46));
    painter.drawPath(upper);
    QPainterPath lower(QPointF(20, 54));
    lower.quadTo(QPointF(26, 50), QPointF(32, 54));
    lower.quadTo(QPointF(38, 58), QPointF(44, 54));
    painter.drawPath(lower);
    return image;
}

// How the toolbar shows it: 32 px (and 20 px) on the toolbar colour, scaled down as an Image
// with a `sourceSize` does, then magnified without smoothing so that every pixel can be judged.
QImage drawPreview(const QImage &symbol)
{
    QImage strip(96, 60, QImage::Format_ARGB32_Premultiplied);
    strip.fill(QColor(0x11, 0x18, 0x27));
    QPainter painter(&strip);
    painter.drawImage(
        QPointF(14, 14), symbol.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.drawImage(
        QPointF(56, 20), symbol.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.end();
    return strip.scaled(strip.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv); // drawing into images needs no display
    QStringList arguments = app.arguments().mid(1);
    QString preview;
    if (const qsizetype at = arguments.indexOf(u"--preview"_s); at >= 0 && at + 1 < arguments.size()) {
        preview = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    if (arguments.isEmpty() || arguments.size() > 2) {
        std::fputs("usage: brand_symbol OUT.png [SIZE] [--preview PREVIEW.png]\n", stderr);
        return 2;
    }
    const int size = arguments.size() > 1 ? arguments.at(1).toInt() : 256;
    if (size < 16 || size > 4096) {
        std::fputs("brand_symbol: SIZE must lie between 16 and 4096\n", stderr);
        return 2;
    }
    const QImage symbol = drawSymbol(size);
    if (!symbol.save(arguments.first(), "PNG")) {
        std::fputs("brand_symbol: cannot write the image\n", stderr);
        return 1;
    }
    if (!preview.isEmpty() && !drawPreview(symbol).save(preview, "PNG")) {
        std::fputs("brand_symbol: cannot write the preview\n", stderr);
        return 1;
    }
    return 0;
}
