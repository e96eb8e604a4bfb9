#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The colours and shapes every screen draws with. QML maps them onto the Material style
// (primary, accent, background, foreground, theme) and onto the controls' backgrounds.
struct BrandTheme
{
    Q_GADGET
    QML_VALUE_TYPE(brandTheme)
    Q_PROPERTY(bool dark MEMBER dark CONSTANT)
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
    Q_PROPERTY(QColor error MEMBER error CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor onSurface MEMBER onSurface CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor outlineVariant MEMBER outlineVariant CONSTANT)
    Q_PROPERTY(QColor divider MEMBER divider CONSTANT)
    Q_PROPERTY(QColor cardOutline MEMBER cardOutline CONSTANT)
    Q_PROPERTY(QColor chipOutline MEMBER chipOutline CONSTANT)
    Q_PROPERTY(QColor shadow MEMBER shadow CONSTANT)
    Q_PROPERTY(int cardElevation MEMBER cardElevation CONSTANT)
    Q_PROPERTY(int cardRadius MEMBER cardRadius CONSTANT)
    Q_PROPERTY(int fieldRadius MEMBER fieldRadius CONSTANT)
    Q_PROPERTY(int buttonRadius MEMBER buttonRadius CONSTANT)
    Q_PROPERTY(int chipRadius MEMBER chipRadius CONSTANT)
    Q_PROPERTY(int tooltipDelay MEMBER tooltipDelay CONSTANT)
    Q_PROPERTY(int themeAnimation MEMBER themeAnimation CONSTANT)

public:
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor error;
    QColor background; // the page ("scaffold") background, also under app bars
    QColor surface; // dialogs, cards, filled text fields
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outlineVariant;
    QColor divider; // outline-variant at 45 %
    QColor cardOutline; // outline-variant at 45 %
    QColor chipOutline; // outline-variant at 50 %
    QColor shadow; // secondary at 12 %
    int cardElevation = 0;
    int cardRadius = 20; // dialogs and cards
    int fieldRadius = 14;
    int buttonRadius = 14;
    int chipRadius = 12;
    int tooltipDelay = 350; // ms
    int themeAnimation = 200; // ms

    friend bool operator==(const BrandTheme &, const BrandTheme &) = default;
};

class OakharborBrand
{
public:
    static BrandTheme lightTheme();
    static BrandTheme darkTheme();

private:
    static BrandTheme _theme(QColor scaffoldBackground, bool dark, QColor onSurface, QColor surface);
};
