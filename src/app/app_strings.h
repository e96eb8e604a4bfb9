#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <utility>

class AppLocaleController;
class TextCatalogue;

// Values for `AppStrings::format`, applied in their order.
using FormatValues = QList<std::pair<QString, QVariant>>;

// Looks texts up in the built-in catalogue in the current language, and turns the program's
// internal messages (French sentences, catalogue keys, companion summaries) into text for the
// user. It reads the language from its locale controller at every call.
class AppStrings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Reached through App.strings")
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(QString deviceUnlockTitle READ deviceUnlockTitle NOTIFY codeChanged)
    Q_PROPERTY(QString deviceUnlockHelp READ deviceUnlockHelp NOTIFY codeChanged)

public:
    explicit AppStrings(const AppLocaleController *locale, QObject *parent = nullptr);
    // A fixed language, for tools without a locale controller (the command line).
    explicit AppStrings(QString code, QObject *parent = nullptr);

    [[nodiscard]] QString code() const;

    Q_INVOKABLE [[nodiscard]] QString text(const QString &key) const;
    [[nodiscard]] QString format(const QString &key, const FormatValues &values) const;
    // From QML: `values` is a plain object; its properties are applied in their order.
    Q_INVOKABLE [[nodiscard]] QString format(const QString &key, const QJSValue &values) const;
    Q_INVOKABLE [[nodiscard]] QString error(const QString &message) const;
    Q_INVOKABLE [[nodiscard]] QString serverMessage(const QString &message) const;

    // The device-unlock texts of this platform. Device unlock is never offered on Linux, so
    // these are the generic keys of the desktop program.
    [[nodiscard]] QString deviceUnlockTitle() const;
    [[nodiscard]] QString deviceUnlockHelp() const;

    // French messages the program raises itself, by catalogue key.
    static const QList<std::pair<QString, QString>> &frenchMessages();
    // Refusals of the companion, matched exactly.
    static const QStringList &agentMessages();

Q_SIGNALS:
    void codeChanged();

private:
    // `key`, or its singular form for the count among `values`.
    [[nodiscard]] QString _pluralKey(const QString &key, const FormatValues &values) const;
    const TextCatalogue &_catalogue;
    QPointer<const AppLocaleController> _locale;
    QString _fixedCode;
};
