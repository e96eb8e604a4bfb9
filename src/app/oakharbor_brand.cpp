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

void OakharborBrand::_chrome(BrandTheme &theme)
{
    // Each colour as (dark, light).
    const auto pick = [&theme](QRgb dark, QRgb light) { return QColor::fromRgba(theme.dark ? dark : light); };
    theme.chrome = pick(0xFF111827, 0xFFFFFFFF);
    theme.chromeStrip = pick(0xFF0D1422, 0xFFE8EEF4);
    theme.chromeField = pick(0xFF080D19, 0xFFF1F5F9);
    theme.chromeBorder = pick(0xFF263247, 0xFFCBD5E1);
    theme.chromeText = pick(0xFFF8FAFC, 0xFF0F172A);
    theme.chromeTextSoft = pick(0xFFCBD5E1, 0xFF334155);
    theme.chromeTextDim = pick(0xFF94A3B8, 0xFF475569);
    theme.chromeIcon = pick(0xFFE5E7EB, 0xFF1E293B);
    theme.chromeIconDim = pick(0xFF7C8799, 0xFF64748B);
    theme.chromeIconDisabled = pick(0xFF596579, 0xFFA3AEBD);
    theme.chromeAccent = pick(0xFF38BDF8, 0xFF0369A1);
    // Laid over a button: white in the dark, slate in daylight, at 8 and 14 %.
    theme.chromeHover = pick(0x14FFFFFF, 0x140F172A);
    theme.chromePressed = pick(0x24FFFFFF, 0x240F172A);
    theme.chipBackground = pick(0xFF101827, 0xFFF8FAFC);
    theme.chipHover = pick(0xFF141D2E, 0xFFFFFFFF);
    theme.chipCurrent = pick(0xFF1A2538, 0xFFE0F2FE);
    theme.secureMark = pick(0xFF22C55E, 0xFF15803D);
    theme.insecureMark = pick(0xFFFBBF24, 0xFFB45309);
    theme.tooltipBackground = pick(0xFFE2E8F0, 0xFF1E293B);
    theme.tooltipText = pick(0xFF0F172A, 0xFFF8FAFC);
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
    _chrome(theme);
    return theme;
}
