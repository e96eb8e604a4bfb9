#pragma once

#include "services/app_storage.h"
#include "services/shared_endpoint_configuration.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

class AppStrings;
class PromptService;
class QSettings;

// What adopting the household's network settings from the agent would change that matters for
// trust: the dashboard addresses (the dashboard gets the logins filled into its pages) and the
// origins stored logins would gain through its mappings. Whoever answers at the agent's address
// would otherwise point this device, and its passwords, wherever it likes.
//
// Such a change is shown with the addresses before and after and taken only once the user says
// yes; a change the user declined is not asked about again for the same revision. Anything else
// (the automatic network choice, mappings that widen no login) is taken silently.
class SharedSettingsReview
{
public:
    struct Change
    {
        QString before;
        QString after;
    };

    SharedSettingsReview(const QString &homeUrl, const ExperienceSettings &current,
        const SharedEndpointConfiguration &shared, const QList<VaultCredential> &credentials);

    [[nodiscard]] const std::optional<Change> &home() const { return _home; }
    [[nodiscard]] const std::optional<Change> &localHome() const { return _localHome; }
    // "name (origin): gained, gained" for each login that would gain origins.
    [[nodiscard]] const QStringList &gainedOrigins() const { return _gained; }
    [[nodiscard]] bool needsConfirmation() const { return _home || _localHome || !_gained.isEmpty(); }

    // Whether the settings may be adopted: at once when nothing needs confirming; otherwise the
    // user's answer, asked through `prompts` unless this revision was declined before (no
    // prompts: no). A no is remembered in `preferences` for this revision.
    QCoro::Task<bool> confirm(PromptService *prompts, const AppStrings *strings, QSettings &preferences) const;

private:
    QString _revision;
    std::optional<Change> _home;
    std::optional<Change> _localHome;
    QStringList _gained;
};
