#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// A refusal of the agent: the HTTP status and the French sentence that goes into the answer's
// "error" member. The program's catalogue recognises every one of these sentences, so each
// refusal reaches the user in their language; keep them word for word.
class AgentError : public std::runtime_error
{
public:
    AgentError(int status, const QString &message, std::string detail = {})
        : std::runtime_error(message.toStdString())
        , _status(status)
        , _message(message)
        , _detail(std::move(detail))
    {
    }

    // A failure on the server's side (a file it cannot write): 500 without an "error" member, so
    // the program shows its generic refusal; `detail` goes to the agent's standard error for the
    // person running it, never to the client.
    static AgentError internal(std::string detail) { return AgentError(500, {}, std::move(detail)); }

    [[nodiscard]] int status() const { return _status; }
    [[nodiscard]] const QString &message() const { return _message; }
    [[nodiscard]] const std::string &detail() const { return _detail; }

private:
    int _status;
    QString _message;
    std::string _detail;
};

// The agent cannot start: a missing token, a folder it cannot use. The message is for the person
// installing it, in English, on the standard error.
class AgentSetupError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace AgentMessage {

inline const QString confirmationRequired = QStringLiteral("Confirmation explicite requise.");
inline const QString invalidBackupId = QStringLiteral("Identifiant de sauvegarde invalide.");
inline const QString backupNotFound = QStringLiteral("Sauvegarde introuvable.");
inline const QString servicesUnreadable = QStringLiteral("services.yaml ne peut pas être lu.");
inline const QString servicesInvalidYaml = QStringLiteral("services.yaml contient un YAML invalide.");
inline const QString rootNotList = QStringLiteral("La racine de services.yaml doit être une liste.");
inline const QString groupOneName = QStringLiteral("Chaque groupe Homepage doit contenir un seul nom.");
inline const QString groupServicesList = QStringLiteral("Les services d’un groupe doivent former une liste.");
inline const QString revisionChanged = QStringLiteral("La configuration a changé. Rechargez avant de continuer.");
inline const QString serviceMissing = QStringLiteral("Service manquant.");
inline const QString unsupportedAction = QStringLiteral("Action non prise en charge.");
inline const QString orderMissing = QStringLiteral("Ordre des groupes manquant.");
inline const QString groupListIncomplete = QStringLiteral("La liste des groupes est incomplète.");
inline const QString invalidGroup = QStringLiteral("Groupe invalide.");
inline const QString invalidGroupOrder = QStringLiteral("Ordre des groupes invalide.");
inline const QString invalidServiceOrder = QStringLiteral("Ordre des services invalide.");
inline const QString serviceListIncomplete = QStringLiteral("La liste des services est incomplète.");
inline const QString groupOrderIncomplete = QStringLiteral("Ordre des groupes incomplet.");
inline const QString changeNotConfined = QStringLiteral("Cette modification toucherait d’autres lignes de services.yaml ; rien n’a été écrit.");
inline const QString unsupportedMediaType = QStringLiteral("Le corps de la requête doit être du JSON (application/json).");
inline const QString nestedGroup = QStringLiteral("Ce groupe est dans un autre groupe ; l’agent ne peut pas encore y ajouter de service.");
inline const QString lastNestedService = QStringLiteral("C’est le dernier service de ce groupe, qui est dans un autre groupe ; supprimez le groupe lui-même dans services.yaml.");
inline const QString serviceExists = QStringLiteral("Ce service existe déjà dans ce groupe.");
inline const QString serviceNotFound = QStringLiteral("Service introuvable.");
inline const QString invalidServiceAddress = QStringLiteral("Adresse du service invalide.");
inline const QString dockerUnavailable = QStringLiteral("La liste Docker est temporairement indisponible.");
inline const QString routeNotFound = QStringLiteral("Route introuvable.");
inline const QString authenticationRequired = QStringLiteral("Authentification requise.");
inline const QString invalidSize = QStringLiteral("Taille invalide.");
inline const QString invalidBody = QStringLiteral("Corps de requête invalide.");
inline const QString invalidJson = QStringLiteral("JSON invalide.");
inline const QString objectExpected = QStringLiteral("Objet JSON attendu.");

} // namespace AgentMessage
