#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QSettings;
class QTranslator;

// The display language of the whole program: one of "en", "fr", "de", "pt". It is never
// taken from the operating system; with nothing stored the program speaks English.
class AppLocaleController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Reached through App.locale")
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    // The supported languages as {code, name}, each named in its own language, so that a reader
    // finds theirs whatever language is shown now.
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)

public:
    // `preferences` receives the chosen code on change; may be null (nothing is stored).
    AppLocaleController(const QString &code, QSettings *preferences, QObject *parent = nullptr);

    static const QStringList &supportedCodes();
    static bool isSupported(const QString &code) { return supportedCodes().contains(code); }
    // The language's own name for itself ("Français"); empty for an unsupported code.
    static QString nativeName(const QString &code);
    [[nodiscard]] static QVariantList languages();

    [[nodiscard]] QString code() const { return _code; }

    // Ignores an unsupported code and the current one. Otherwise the code is stored first and
    // listeners are told afterwards: the language switches once it is saved.
    Q_INVOKABLE void change(const QString &code);

Q_SIGNALS:
    void codeChanged();

private:
    QString _code;
    QPointer<QSettings> _preferences;
};

// Makes the toolkit follow the current language: installs its own translations (standard dialogs
// and controls) and makes the language's locale the default one (dates and numbers), and swaps
// both when it changes.
class ToolkitTranslations : public QObject
{
    Q_OBJECT

public:
    explicit ToolkitTranslations(AppLocaleController *locale, QObject *parent = nullptr);
    ~ToolkitTranslations() override;

private:
    void install(const QString &code);

    std::unique_ptr<QTranslator> _translator;
};
