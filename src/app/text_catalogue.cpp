/*
 * Builds one table from a JSON document per language and looks texts up in it. builtIn() reads the
 * embedded files and passes them to fromDocuments(), which checks and merges them. text() does not
 * fall back to another language; that is left to its caller.
 */
#include "app/text_catalogue.h"

#include <QFile>

#include "core/json.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

TextCatalogue TextCatalogue::fromDocuments(const QList<QPair<QString, QByteArray>> &documents)
{
    TextCatalogue catalogue;
    for (const auto &[code, bytes] : documents) {
        const auto document = json::parse(bytes);
        if (!document || !document->is_object())
            throw std::runtime_error("text catalogue " + code.toStdString() + " is not a JSON object");
        // Fixed before the loop adds keys; tested inside it, the condition would turn false after
        // the first key and the list would hold just that one.
        const bool reference = catalogue._keys.isEmpty();
        for (const auto &[key, value] : document->items()) {
            if (!value.is_string())
                throw std::runtime_error("text catalogue " + code.toStdString() + ": " + key + " is not text");
            const QString name = QString::fromStdString(key);
            if (reference)
                catalogue._keys.append(name);
            // A key that the reference lacks is still stored: contains() and text() find it, but
            // keys() does not list it.
            catalogue._texts[name].insert(code, QString::fromStdString(value.get<std::string>()));
        }
    }
    return catalogue;
}

const TextCatalogue &TextCatalogue::builtIn()
{
    // Built on the first call and shared afterwards. If loading throws, nothing is kept and the
    // next call tries again.
    static const TextCatalogue catalogue = [] {
        QList<QPair<QString, QByteArray>> documents;
        // The order matters: English comes first and so becomes the reference.
        for (const char16_t *code : languageCodes) {
            QFile file(u":/i18n/"_s % QStringView(code) % u".json"_s);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("missing text catalogue resource");
            documents.append({ QString::fromUtf16(code), file.readAll() });
        }
        return fromDocuments(documents);
    }();
    return catalogue;
}

std::optional<QString> TextCatalogue::text(const QString &key, const QString &code) const
{
    const auto entry = _texts.constFind(key);
    if (entry == _texts.cend())
        return std::nullopt;
    const auto found = entry->constFind(code);
    // An empty translation counts as missing, which lets the caller fall back.
    if (found == entry->cend() || found->isEmpty())
        return std::nullopt;
    return *found;
}
