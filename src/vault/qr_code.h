#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

// QR codes of the device transfer: drawn with libqrencode, read back from pictures with ZXing.
namespace qrcode {

// The modules of one code, row by row; true is dark.
struct Matrix
{
    int size = 0; // modules per side
    std::vector<bool> modules;

    [[nodiscard]] bool dark(int x, int y) const
    {
        return modules[std::size_t(y) * std::size_t(size) + std::size_t(x)];
    }
    [[nodiscard]] bool isEmpty() const { return size == 0; }
};

// The code of `text` (byte mode, error correction M, the smallest version that holds it); empty
// when the text does not fit in any version.
Matrix encode(const QString &text);

// Dark modules on white: `moduleSize` pixels per module and a white margin of `margin` pixels
// around the code.
QImage render(const Matrix &matrix, int moduleSize, int margin);

// The text of the QR code in `image`; none when no code can be read.
std::optional<QString> read(const QImage &image);

} // namespace qrcode
