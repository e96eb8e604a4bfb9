#pragma once

#include <QColor>

#include <cmath>

// WCAG's relative luminance of an opaque colour, and the contrast ratio of two luminances or
// colours: 1 for the same, 21 for black on white.
inline double relativeLuminance(QColor colour)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

inline double contrastRatio(double luminance, double otherLuminance)
{
    const double x = luminance + 0.05;
    const double y = otherLuminance + 0.05;
    return x > y ? x / y : y / x;
}

inline double contrastRatio(QColor colour, QColor other)
{
    return contrastRatio(relativeLuminance(colour), relativeLuminance(other));
}
