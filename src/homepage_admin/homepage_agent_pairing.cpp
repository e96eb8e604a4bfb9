/*
 * Splits the pasted text at blanks, collects the name=value words in whatever order they come,
 * then accepts the result only if all three values hold up together.
 */
#include "homepage_admin/homepage_agent_pairing.h"

#include "browser/address_rules.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

std::optional<HomepageAgentPairing> HomepageAgentPairing::parse(const QString &text)
{
    static const QRegularExpression blanks(u"\\s+"_s);
    const QStringList words = text.split(blanks, Qt::SkipEmptyParts);
    if (!words.contains(u"oakharbor-pair"_s))
        return std::nullopt;
    HomepageAgentPairing pairing;
    for (const QString &word : words) {
        // Cuts at the first '=', so "token=ab==" keeps "ab==" as its value. Words without a name
        // are passed over, the marker word included, and a repeated name takes its last value.
        const qsizetype equals = word.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString name = word.first(equals);
        const QString value = word.sliced(equals + 1);
        if (name == u"address")
            pairing.address = value;
        else if (name == u"token")
            pairing.token = value;
        else if (name == u"sha256")
            pairing.sha256 = value.toLower();
    }
    static const QRegularExpression hex64(u"^[0-9a-f]{64}$"_s);
    const auto address = parseAddress(pairing.address);
    if (!address || !address->hasAuthority || address->url.scheme().toLower() != u"https"
        || address->url.host().isEmpty() || pairing.token.isEmpty() || !hex64.match(pairing.sha256).hasMatch())
        return std::nullopt;
    return pairing;
}
