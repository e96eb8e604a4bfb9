#pragma once

#include "core/clock.h"
#include "core/dialog_host.h"
#include "vault/credential_list_model.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class AppStrings;
class PromptService;
class VaultRepository;

// The vault while it is unlocked: the stored credentials with those of the current tab's page
// first, and filling one into that page, adding, editing and deleting. Every change is made in
// the session's data and written at once; a change whose save failed stays in the session and
// goes to disk with the next save.
class VaultDialog : public DialogController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the home shell")
    // The normalised origin of the current tab, "" when its address has none.
    Q_PROPERTY(QString currentOrigin READ currentOrigin CONSTANT)
    // The current tab's page may receive credentials (https, or http on the home network).
    Q_PROPERTY(bool securePage READ securePage CONSTANT)
    Q_PROPERTY(CredentialListModel *credentials READ credentials CONSTANT)

public:
    // Fills the credential into the current tab's page; true when a login form took it.
    using FillAction = std::function<QCoro::Task<bool>(VaultCredential credential)>;

    struct Services
    {
        const VaultRepository *repository = nullptr;
        PromptService *prompts = nullptr;
        DialogHost *dialogs = nullptr;
        AppStrings *strings = nullptr; // none: catalogue keys as they are
        const Clock *clock = &Clock::system();
    };

    // `currentOrigins` are the origins that count as the current page.
    VaultDialog(Services services, VaultSession &session, const QString &currentAddress,
        QSet<QString> currentOrigins, FillAction fill, QObject *parent = nullptr);

    [[nodiscard]] QString currentOrigin() const { return _currentOrigin.value_or(QString()); }
    [[nodiscard]] bool securePage() const { return _securePage; }
    [[nodiscard]] CredentialListModel *credentials() { return &_list; }

    // What the rows and the Add button do; rows name their credential by id.
    Q_INVOKABLE void add() { _run(_edit(std::nullopt)); }
    Q_INVOKABLE void edit(const QString &id);
    Q_INVOKABLE void remove(const QString &id);
    Q_INVOKABLE void fill(const QString &id);

    QCoro::Task<> _edit(std::optional<VaultCredential> credential);
    QCoro::Task<> _delete(VaultCredential credential);
    QCoro::Task<> _fill(VaultCredential credential);
    QCoro::Task<> _save();
    // Shares at least one origin with the current page.
    [[nodiscard]] bool _matches(const VaultCredential &credential) const;
    // The list as shown: matching credentials first, then by name ignoring case.
    [[nodiscard]] QList<VaultCredential> _sorted() const;

private:
    [[nodiscard]] std::optional<VaultCredential> _stored(const QString &id) const;
    void _refresh();

    Services _services;
    VaultSession &_session;
    std::optional<QString> _currentOrigin;
    bool _securePage = false;
    QSet<QString> _currentOrigins;
    FillAction _fillAction;
    CredentialListModel _list;
};
