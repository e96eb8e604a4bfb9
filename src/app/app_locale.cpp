/*
 * Holds the chosen display language and keeps Qt in step with it. AppLocaleController::change()
 * checks a code against supportedCodes(), stores it and then emits codeChanged.
 * ToolkitTranslations calls install() once when built and again on that signal, replacing the
 * default QLocale and the toolkit's translator. An unsupported code given to the constructor
 * becomes "en", while change() leaves the current language as it is.
 */
#include "app/app_locale.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include "services/app_storage.h"

using namespace Qt::StringLiterals;

AppLocaleController::AppLocaleController(const QString &code, QSettings *preferences, QObject *parent)
    : QObject(parent)
    , _code(isSupported(code) ? code : u"en"_s)
    , _preferences(preferences)
{
}

const QStringList &AppLocaleController::supportedCodes()
{
    static const QStringList codes { u"en"_s, u"fr"_s, u"de"_s, u"pt"_s };
    return codes;
}

QString AppLocaleController::nativeName(const QString &code)
{
    static const QHash<QString, QString> names { { u"en"_s, u"English"_s }, { u"fr"_s, u"Français"_s },
        { u"de"_s, u"Deutsch"_s }, { u"pt"_s, u"Português"_s } };
    return names.value(code);
}

QVariantList AppLocaleController::languages()
{
    QVariantList languages;
    for (const QString &code : supportedCodes())
        languages.append(QVariantMap { { u"code"_s, code }, { u"name"_s, nativeName(code) } });
    return languages;
}

void AppLocaleController::change(const QString &code)
{
    if (!isSupported(code) || code == _code)
        return;
    // Set before the signal, which carries no argument: listeners read code() again and must find
    // the new value.
    _code = code;
    if (_preferences)
        AppStorage(*_preferences).saveLocale(code);
    Q_EMIT codeChanged();
}

ToolkitTranslations::ToolkitTranslations(AppLocaleController *locale, QObject *parent)
    : QObject(parent)
{
    install(locale->code());
    connect(locale, &AppLocaleController::codeChanged, this, [this, locale] { install(locale->code()); });
}

ToolkitTranslations::~ToolkitTranslations()
{
    if (_translator)
        QCoreApplication::removeTranslator(_translator.get());
}

void ToolkitTranslations::install(const QString &code)
{
    // Dates and numbers that screens format follow the chosen language, never the system's.
    QLocale::setDefault(QLocale(code));
    if (_translator) {
        QCoreApplication::removeTranslator(_translator.get());
        _translator.reset();
    }
    if (code == u"en")
        return;
    // Kept in a local until the load succeeds. If no file is found, _translator stays null and Qt
    // shows its own English texts, though dates and numbers already follow the new locale.
    // Installing gives the application no ownership, so the member must hold the translator for as
    // long as it is installed.
    auto translator = std::make_unique<QTranslator>();
    // "qt_<code>" bundles qtbase and qtdeclarative's texts (Debian's qt6-translations-l10n).
    if (translator->load(QLocale(code), u"qt"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        _translator = std::move(translator);
    }
}
