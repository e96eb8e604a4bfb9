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
    Q_PROPERTY(QColor chrome MEMBER chrome CONSTANT)
    Q_PROPERTY(QColor chromeStrip MEMBER chromeStrip CONSTANT)
    Q_PROPERTY(QColor chromeField MEMBER chromeField CONSTANT)
    Q_PROPERTY(QColor chromeBorder MEMBER chromeBorder CONSTANT)
    Q_PROPERTY(QColor chromeText MEMBER chromeText CONSTANT)
    Q_PROPERTY(QColor chromeTextSoft MEMBER chromeTextSoft CONSTANT)
    Q_PROPERTY(QColor chromeTextDim MEMBER chromeTextDim CONSTANT)
    Q_PROPERTY(QColor chromeIcon MEMBER chromeIcon CONSTANT)
    Q_PROPERTY(QColor chromeIconDim MEMBER chromeIconDim CONSTANT)
    Q_PROPERTY(QColor chromeIconDisabled MEMBER chromeIconDisabled CONSTANT)
    Q_PROPERTY(QColor chromeAccent MEMBER chromeAccent CONSTANT)
    Q_PROPERTY(QColor chromeHover MEMBER chromeHover CONSTANT)
    Q_PROPERTY(QColor chromePressed MEMBER chromePressed CONSTANT)
    Q_PROPERTY(QColor chipBackground MEMBER chipBackground CONSTANT)
    Q_PROPERTY(QColor chipHover MEMBER chipHover CONSTANT)
    Q_PROPERTY(QColor chipCurrent MEMBER chipCurrent CONSTANT)
    Q_PROPERTY(QColor secureMark MEMBER secureMark CONSTANT)
    Q_PROPERTY(QColor insecureMark MEMBER insecureMark CONSTANT)
    Q_PROPERTY(QColor tooltipBackground MEMBER tooltipBackground CONSTANT)
    Q_PROPERTY(QColor tooltipText MEMBER tooltipText CONSTANT)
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
    // The window's own chrome: the toolbars, the tab strip and the address box. The dark theme
    // keeps the navy the program has always had; the light one is its daylight counterpart.
    QColor chrome; // toolbar background
    QColor chromeStrip; // tab strip background
    QColor chromeField; // address box
    QColor chromeBorder; // address box and chips that are not selected
    QColor chromeText; // titles and the selected chip
    QColor chromeTextSoft; // the address
    QColor chromeTextDim; // chips that are not selected
    QColor chromeIcon;
    QColor chromeIconDim; // icons of chips that are not selected
    QColor chromeIconDisabled;
    QColor chromeAccent; // the selected chip's border and icon
    QColor chromeHover; // laid over a button under the pointer
    QColor chromePressed;
    QColor chipBackground;
    QColor chipHover;
    QColor chipCurrent;
    QColor secureMark; // the padlock of https addresses
    QColor insecureMark; // the network sign of every other address
    // Tooltips are the only labels of the icon toolbars: strong contrast in both themes.
    QColor tooltipBackground;
    QColor tooltipText;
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
    static void _chrome(BrandTheme &theme);
};
