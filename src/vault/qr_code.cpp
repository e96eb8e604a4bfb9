/*
 * Turns text into a grid of QR modules, draws such a grid as a picture, and reads the text back
 * out of a picture. Text is UTF-8 in both directions. Failure is a return value: an empty matrix
 * from `encode`, no string from `read`.
 */
#include "vault/qr_code.h"

#include <QPainter>

// Must stand before the ZXing headers: it makes `text()` return a UTF-8 std::string where the
// library would otherwise offer a wide one, and `read` relies on that.
#define ZX_USE_UTF8 1
#include <qrencode.h>

#include <ZXing/ReadBarcode.h>
#include <ZXing/ZXVersion.h>
#include <memory>

namespace qrcode {

Matrix encode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    Matrix matrix;
    if (!code)
        return matrix;
    matrix.size = code->width;
    matrix.modules.resize(std::size_t(code->width) * std::size_t(code->width));
    for (std::size_t index = 0; index < matrix.modules.size(); ++index)
        matrix.modules[index] = (code->data[index] & 1) != 0; // bit 0: dark module
    return matrix;
}

// The margin counts in pixels, not modules: 21 modules of 4 pixels with a margin of 16 give a side
// of 21 * 4 + 2 * 16 = 116.
QImage render(const Matrix &matrix, int moduleSize, int margin)
{
    const int side = matrix.size * moduleSize + 2 * margin;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < matrix.size; ++y) {
        for (int x = 0; x < matrix.size; ++x) {
            if (matrix.dark(x, y))
                painter.fillRect(
                    margin + x * moduleSize, margin + y * moduleSize, moduleSize, moduleSize, Qt::black);
        }
    }
    return image;
}

std::optional<QString> read(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    // The view below only points at these pixels, so `gray` has to live until the reading is done.
    // Rows of a QImage are padded to 4 bytes (a width of 101 takes 104), hence the explicit row
    // stride.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(
        gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
#if ZXING_VERSION_MAJOR >= 2
    ZXing::ReaderOptions options; // 2.0 renamed DecodeHints
#else
    ZXing::DecodeHints options;
#endif
    options.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, options);
    if (!result.isValid())
        return std::nullopt;
    return QString::fromStdString(result.text());
}

} // namespace qrcode
