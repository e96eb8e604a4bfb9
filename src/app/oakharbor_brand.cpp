#include "app/oakharbor_brand.h"

namespace {
constexpr QRgb seed = 0xFF27D3C2; // teal: the brand colour and the primary colour
constexpr QRgb secondary = 0xFF38BDF8;
constexpr QRgb error = 0xFFFB7185;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}
} // namespace

BrandTheme OakharborBrand::lightTheme()
{
    return _theme(QColor::fromRgba(0xFFF4F8FB), false, QColor::fromRgba(0xFF132338), Qt::white);
}

BrandTheme OakharborBrand::darkTheme()
{
    return _theme(QColor::fromRgba(0xFF071225), true, QColor::fromRgba(0xFFE6F2F5), QColor::fromRgba(0xFF101C31));
}

BrandTheme OakharborBrand::_theme(QColor scaffoldBackground, bool dark, QColor onSurface, QColor surface)
{
    BrandTheme theme;
    theme.dark = dark;
    theme.primary = QColor::fromRgba(seed);
    // The teal is light in both themes, so text on it is dark (the scheme's "on primary").
    theme.onPrimary = QColor::fromRgba(0xFF003731);
    theme.secondary = QColor::fromRgba(secondary);
    theme.error = QColor::fromRgba(error);
    theme.background = scaffoldBackground;
    theme.surface = surface;
    theme.onSurface = onSurface;
    // Neutral-variant tones of the teal seed's tonal palette: 30/80 for the outline variant,
    // 80/30 for text of lower emphasis.
    theme.outlineVariant = QColor::fromRgba(dark ? 0xFF3F4947 : 0xFFBEC9C6);
    theme.onSurfaceVariant = QColor::fromRgba(dark ? 0xFFBEC9C6 : 0xFF3F4947);
    theme.divider = withAlpha(theme.outlineVariant, 0.45);
    theme.cardOutline = withAlpha(theme.outlineVariant, 0.45);
    theme.chipOutline = withAlpha(theme.outlineVariant, 0.50);
    theme.shadow = withAlpha(theme.secondary, 0.12);
    theme.cardElevation = dark ? 0 : 2;
    return theme;
}
