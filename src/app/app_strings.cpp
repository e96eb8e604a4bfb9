/*
 * Turns catalogue keys, and messages that arrive as French sentences, into text in the current
 * language. text() looks up a key, and format() chooses a singular or plural key before filling in
 * the values. error() and serverMessage() first recognise a sentence, then go through those two.
 * The language is asked for at each lookup, so results are not kept from one language to the next.
 * Recognition rests on the exact wording, so a sentence reworded where it is produced must be
 * changed here too.
 */
#include "app/app_strings.h"

#include <QJSValueIterator>
#include <algorithm>
#include <QRegularExpression>

#include "app/app_locale.h"
#include "app/text_catalogue.h"

using namespace Qt::StringLiterals;

AppStrings::AppStrings(const AppLocaleController *locale, QObject *parent)
    : QObject(parent)
    , _catalogue(TextCatalogue::builtIn())
    , _locale(locale)
{
    connect(locale, &AppLocaleController::codeChanged, this, &AppStrings::codeChanged);
}

// Speaks one fixed language: no controller is followed, so there is no signal to pass on. An
// unsupported code becomes "en", as in the controller.
AppStrings::AppStrings(QString code, QObject *parent)
    : QObject(parent)
    , _catalogue(TextCatalogue::builtIn())
    , _fixedCode(AppLocaleController::isSupported(code) ? std::move(code) : u"en"_s)
{
}

QString AppStrings::code() const
{
    return _locale ? _locale->code() : _fixedCode;
}

QString AppStrings::text(const QString &key) const
{
    // Tries the current language, then English, then gives back the key itself, so a text missing
    // from the catalogue shows as its key instead of as an empty label.
    if (auto found = _catalogue.text(key, code()))
        return *found;
    if (auto english = _catalogue.text(key, u"en"_s))
        return *english;
    return key;
}

QString AppStrings::format(const QString &key, const FormatValues &values) const
{
    // The key is settled before the values go in, since a count may select another sentence. Each
    // occurrence of "{name}" is replaced. A value without a placeholder changes nothing, and a
    // placeholder without a value stays in the text as written.
    QString result = text(_pluralKey(key, values));
    for (const auto &[name, value] : values)
        result.replace(u'{' % name % u'}', value.toString());
    return result;
}

QString AppStrings::_pluralKey(const QString &key, const FormatValues &values) const
{
    // A text with a count has its singular under "<key>_one": French takes it for 0 and 1, the
    // other languages for 1 alone.
    const auto count = std::find_if(values.begin(), values.end(), [](const auto &value) { return value.first == u"count"; });
    if (count == values.end())
        return key;
    // Stays false when the count does not convert to a whole number, and the plain key is then
    // used. A count of 0 gives "<key>_one" in French but "<key>" in German; 1 gives the singular
    // in both, and 2 in neither.
    bool number = false;
    const qlonglong n = count->second.toLongLong(&number);
    const bool one = number && (n == 1 || (n == 0 && code() == u"fr"));
    const QString singular = key + u"_one"_s;
    // English decides whether a singular exists, because text() falls back to it. A key without an
    // English singular keeps its plain form even for a count of 1.
    return one && _catalogue.text(singular, u"en"_s) ? singular : key;
}

QString AppStrings::format(const QString &key, const QJSValue &values) const
{
    // Copies the script object's properties into the list the other overload takes, so { count: 3
    // } becomes the pair "count" and 3 and follows the same plural rule.
    FormatValues ordered;
    QJSValueIterator it(values);
    while (it.hasNext()) {
        it.next();
        ordered.append({ it.name(), it.value().toVariant() });
    }
    return format(key, ordered);
}

namespace {

// What a failed page load says to the user, by the name of the engine's error (web_error_status).
QString pageErrorKey(QStringView name)
{
    if (name == u"hostNameNotResolved")
        return u"page_error_not_found"_s;
    if (name == u"cannotConnect" || name == u"serverUnreachable")
        return u"page_error_refused"_s;
    if (name == u"timeout")
        return u"page_error_timeout"_s;
    if (name == u"connectionAborted" || name == u"connectionReset" || name == u"disconnected")
        return u"page_error_interrupted"_s;
    // The prefix covers the names that start with "certificate". The client certificate error
    // starts with "client", so it has to be named separately.
    if (name.startsWith(u"certificate") || name == u"clientCertificateContainsErrors")
        return u"page_error_certificate"_s;
    // Also the answer for an empty or unknown name, so a page failure has a text whatever the
    // engine reports.
    return u"page_error_other"_s;
}

} // namespace

// Goes from the most exact match to the least: a catalogue key, a known French sentence, a
// sentence with a detail in parentheses, then the companion's refusals. The order matters, because
// the later steps give a more general text. A message that nothing recognises is returned
// unchanged.
QString AppStrings::error(const QString &message) const
{
    if (_catalogue.contains(message))
        return text(message);
    for (const auto &[french, key] : frenchMessages()) {
        if (french == message)
            return text(key);
    }

    // The detail sits in the last parentheses at the very end ("... (timeout)." ).
    static const QRegularExpression detailPattern(u"\\(([^()]*)\\)\\.?\\z"_s);
    // "Impossible de charger cette page (timeout)." captures "timeout", which pageErrorKey() turns
    // into page_error_timeout. The pattern allows no parentheses inside the detail, so earlier
    // ones in the sentence are left out. A detail after another opening is not used, and the
    // message goes on to the steps below.
    const auto detail = detailPattern.match(message);
    if (detail.hasMatch()) {
        const FormatValues values { { u"detail"_s, detail.captured(1) } };
        if (message.startsWith(u"WebView2 ne peut pas démarrer"))
            return format(u"webview_start_failed"_s, values);
        if (message.startsWith(u"Impossible de charger cette page"))
            return text(pageErrorKey(detail.captured(1)));
    }

    // The remaining messages are already French, so a French reader gets the exact sentence. The
    // steps above run first because a key or an engine error name needs a text in French as well.
    if (code() == u"fr")
        return message;
    // Other languages get one general refusal in place of the French sentence. The ending catches
    // sentences built around a varying word, such as "Nom invalide.", which a fixed list cannot
    // hold. Sentences with a translation of their own, such as "Adresse HTTP ou HTTPS invalide.",
    // were answered earlier from frenchMessages().
    if (agentMessages().contains(message) || message.endsWith(u" invalide."))
        return text(u"agent_refused"_s);
    return message;
}

// Translates the summary of a change: two fixed sentences first, then three patterns that carry
// names. Whatever fits none of them is handled by error(), so callers can pass summaries and
// failures alike.
QString AppStrings::serverMessage(const QString &message) const
{
    if (message == u"Réorganisation des groupes et services.")
        return text(u"reorder_summary"_s);
    if (message == u"Configuration précédente restaurée.")
        return text(u"restored_summary"_s);

    // The companion quotes names with « » and one ordinary space inside each guillemet.
    static const QRegularExpression added(u"\\AAjout de « (.*) » dans « (.*) »\\.\\z"_s);
    // "Mise à jour de « NAS » vers « Stockage »." gives oldName "NAS" and name "Stockage". The
    // patterns are anchored at both ends, so text before or after the sentence prevents a match.
    // The first group is greedy: if the separator occurs twice, the split falls at the last one.
    static const QRegularExpression updated(u"\\AMise à jour de « (.*) » vers « (.*) »\\.\\z"_s);
    static const QRegularExpression removed(u"\\ASuppression de « (.*) » dans « (.*) »\\.\\z"_s);
    if (const auto match = added.match(message); match.hasMatch())
        return format(u"add_summary"_s, { { u"name"_s, match.captured(1) }, { u"group"_s, match.captured(2) } });
    if (const auto match = updated.match(message); match.hasMatch())
        return format(u"update_summary"_s,
                      { { u"oldName"_s, match.captured(1) }, { u"name"_s, match.captured(2) } });
    if (const auto match = removed.match(message); match.hasMatch())
        return format(u"delete_summary"_s, { { u"name"_s, match.captured(1) }, { u"group"_s, match.captured(2) } });
    return error(message);
}

QString AppStrings::deviceUnlockTitle() const
{
    return text(u"windows_hello_unlock"_s);
}

QString AppStrings::deviceUnlockHelp() const
{
    return text(u"windows_hello_help"_s);
}

// Pairs a whole French sentence with its catalogue key. error() compares with ==, so accents, the
// curly apostrophe (’) and the final full stop must be exactly those of the sender. Several
// sentences may share a key, as the two about the vault's format and version do.
const QList<std::pair<QString, QString>> &AppStrings::frenchMessages()
{
    static const QList<std::pair<QString, QString>> map {
        { u"Le coffre doit être déverrouillé."_s, u"vault_must_be_unlocked"_s },
        { u"Le mot de passe maître doit contenir au moins 12 caractères."_s, u"master_minimum_error"_s },
        { u"Format du coffre non pris en charge."_s, u"unsupported_vault_format"_s },
        { u"Version du coffre non prise en charge."_s, u"unsupported_vault_format"_s },
        { u"Contenu du coffre invalide."_s, u"invalid_vault_content"_s },
        { u"Mot de passe maître incorrect."_s, u"wrong_master_password"_s },
        { u"Le coffre local ne peut pas être lu."_s, u"vault_unreadable"_s },
        { u"Le coffre local est illisible ou corrompu."_s, u"vault_corrupt"_s },
        { u"Clé biométrique invalide."_s, u"invalid_biometric_key"_s },
        { u"La clé biométrique ne correspond plus au coffre."_s, u"biometric_key_mismatch"_s },
        { u"Aucune biométrie configurée sur cet appareil."_s, u"no_biometrics"_s },
        { u"La protection biométrique n’a pas pu être activée."_s, u"biometric_enable_failed"_s },
        { u"La clé biométrique est absente. Utilisez le mot de passe maître."_s, u"biometric_key_missing"_s },
        { u"Authentification annulée ou biométrie indisponible."_s, u"biometric_cancelled"_s },
        { u"La clé biométrique n’a pas pu être supprimée."_s, u"biometric_delete_failed"_s },
        { u"Le déverrouillage automatique n’est pas disponible sur cet appareil."_s, u"automatic_unavailable"_s },
        { u"La clé locale n’a pas pu être protégée par le système."_s, u"local_key_protection_failed"_s },
        { u"La clé de déverrouillage automatique est absente."_s, u"automatic_key_missing"_s },
        { u"Le déverrouillage automatique a échoué."_s, u"automatic_unlock_failed"_s },
        { u"La clé de déverrouillage automatique n’a pas pu être supprimée."_s, u"automatic_key_delete_failed"_s },
        { u"Adresse HTTP ou HTTPS invalide."_s, u"invalid_http_address"_s },
        { u"Adresse HTTP(S) invalide."_s, u"invalid_http_address"_s },
        { u"Code QR Oakharbor invalide."_s, u"invalid_velmora_qr"_s },
        { u"Le code QR a expiré."_s, u"qr_expired"_s },
        { u"Le coffre source est indisponible."_s, u"source_vault_unavailable"_s },
        { u"Impossible de joindre l’appareil source sur le réseau local."_s, u"source_device_unreachable"_s },
        { u"Ce QR propose un téléchargement."_s, u"qr_is_download"_s },
        { u"Le destinataire a refusé le transfert."_s, u"transfer_refused"_s },
        { u"Impossible de joindre le destinataire sur le réseau local."_s, u"receiver_unreachable"_s },
        { u"Le transfert est invalide ou son chiffrement ne correspond pas au QR."_s, u"invalid_transfer"_s },
        { u"Aucun réseau local disponible."_s, u"no_local_network"_s },
        { u"Réponse du compagnon invalide."_s, u"invalid_agent_response"_s },
        { u"Méthode HTTP invalide."_s, u"invalid_http_method"_s },
        { u"Le compagnon a refusé la requête."_s, u"agent_refused"_s },
        { u"Impossible de joindre le compagnon Oakharbor."_s, u"agent_unreachable"_s },
        { u"Le certificat de ce service a changé."_s, u"certificate_changed_error"_s },
        { u"Le certificat du compagnon n’est pas approuvé sur cet appareil."_s, u"agent_certificate_unknown"_s },
        { u"L’adresse locale du compagnon est en HTTP : le jeton n’y est jamais envoyé. Appairez le compagnon avec son texte d’appairage."_s,
            u"agent_plain_local_skipped"_s },
        { u"La liste Docker est temporairement indisponible."_s, u"docker_list_unavailable"_s },
        { u"Cette modification toucherait d’autres lignes de services.yaml ; rien n’a été écrit."_s,
            u"agent_change_not_confined"_s },
        { u"Le corps de la requête doit être du JSON (application/json)."_s, u"agent_json_required"_s },
        { u"Ce groupe est dans un autre groupe ; l’agent ne peut pas encore y ajouter de service."_s, u"agent_nested_group"_s },
        { u"C’est le dernier service de ce groupe, qui est dans un autre groupe ; supprimez le groupe lui-même dans services.yaml."_s, u"agent_last_nested_service"_s },
    };
    return map;
}

// Sentences that error() leaves as they are in French and replaces with the agent_refused text in
// other languages. Some also stand in frenchMessages(), such as the one about the Docker list;
// that table is searched first, so they keep their own translation. A new sentence that deserves
// its own text belongs there, since listing it only here gives the general refusal.
const QStringList &AppStrings::agentMessages()
{
    static const QStringList messages {
        u"Confirmation explicite requise."_s,
        u"Identifiant de sauvegarde invalide."_s,
        u"Sauvegarde introuvable."_s,
        u"services.yaml ne peut pas être lu."_s,
        u"services.yaml contient un YAML invalide."_s,
        u"La racine de services.yaml doit être une liste."_s,
        u"Chaque groupe Homepage doit contenir un seul nom."_s,
        u"Les services d’un groupe doivent former une liste."_s,
        u"La configuration a changé. Rechargez avant de continuer."_s,
        u"Service manquant."_s,
        u"Action non prise en charge."_s,
        u"Ordre des groupes manquant."_s,
        u"La liste des groupes est incomplète."_s,
        u"Groupe invalide."_s,
        u"Ordre des groupes invalide."_s,
        u"Ordre des services invalide."_s,
        u"La liste des services est incomplète."_s,
        u"Ordre des groupes incomplet."_s,
        u"Ce service existe déjà dans ce groupe."_s,
        u"Service introuvable."_s,
        u"Adresse du service invalide."_s,
        u"La liste Docker est temporairement indisponible."_s,
        u"Route introuvable."_s,
        u"Authentification requise."_s,
        u"Taille invalide."_s,
        u"Corps de requête invalide."_s,
        u"JSON invalide."_s,
        u"Objet JSON attendu."_s,
        u"Cette modification toucherait d’autres lignes de services.yaml ; rien n’a été écrit."_s,
        u"Le corps de la requête doit être du JSON (application/json)."_s,
        u"Ce groupe est dans un autre groupe ; l’agent ne peut pas encore y ajouter de service."_s,
        u"C’est le dernier service de ce groupe, qui est dans un autre groupe ; supprimez le groupe lui-même dans services.yaml."_s,
    };
    return messages;
}
