#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The built-in text table: every key with its text in English, French, German and
// Portuguese, read once from the JSON files embedded as resources (:/i18n/<code>.json).
// English is the reference: its file fixes the order of the keys.
class TextCatalogue
{
public:
    static constexpr std::array<const char16_t *, 4> languageCodes { u"en", u"fr", u"de", u"pt" };

    static const TextCatalogue &builtIn();

    // Keys in table order.
    [[nodiscard]] const QStringList &keys() const { return _keys; }
    [[nodiscard]] bool contains(const QString &key) const { return _texts.contains(key); }
    // The text of `key` in `code`, or nullopt when that language has none.
    [[nodiscard]] std::optional<QString> text(const QString &key, const QString &code) const;

    // Loads a table from JSON documents, one per language; the first is the reference.
    // Throws std::runtime_error on a malformed document (a build fault, caught by the tests).
    static TextCatalogue fromDocuments(const QList<QPair<QString, QByteArray>> &documents);

private:
    QStringList _keys;
    QHash<QString, QHash<QString, QString>> _texts; // key -> code -> text
};
