#pragma once

#include "browser/browser_handle.h"
#include "browser/browser_tab.h"
#include "core/clock.h"
#include "core/prompt_service.h"
#include "vault/vault_dialog.h"
#include "services/service_endpoint_mapping.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

class AppStrings;
class DialogHost;
class TabSet;
class MessageChannel;
class PromptService;
class VaultRepository;

// The bridge between the tab pages and the vault. A login a page reports as submitted is offered
// for saving, or for updating the stored password; a page that finishes loading with a login form
// gets the stored credential of its origin used last (every load, a reload included); the
// toolbar offers the other accounts of the page's origin; and the vault dialog fills a
// credential by hand. A credential is used when a login is submitted with it or it is chosen to
// fill a page: that time is stored with it.
// Only pages that may take credentials (https, and http on the home network) give or get one, and
// a credential goes only to a page whose origin it names.
//
// Part of the home shell, which owns it and feeds it the pages' events; it reads the tabs and their
// pages from the tab set. Every step that waits checks afterwards that the bridge (and so the shell)
// still exists.
class CredentialBridge : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the home shell")
    // How many stored accounts the current tab's origin has: from two on, the toolbar offers
    // the choice.
    Q_PROPERTY(int currentAccounts READ currentAccounts NOTIFY currentAccountsChanged)

public:
    // What the program provides; the pause is the program's and only tests shorten it.
    struct Services
    {
        PromptService *prompts = nullptr; // none: no login is offered for saving
        MessageChannel *messages = nullptr;
        DialogHost *dialogs = nullptr; // none: the vault dialog cannot open
        // Before the first look for a login form, and between the looks.
        std::chrono::milliseconds fillPause { 600 };
    };

    // What the shell hands over of its own configuration.
    struct Vault
    {
        VaultRepository *repository = nullptr;
        VaultSession *session = nullptr;
        AppStrings *strings = nullptr;
        const Clock *clock = &Clock::system();
        // The user is active (a login was submitted).
        std::function<void()> onActivity;
        // Widens the stored credentials along the mappings.
        std::function<QCoro::Task<>(QList<ServiceEndpointMapping> mappings)> authorizeMappings;
    };

    // How often a loaded page is looked at for a login form that appears late.
    static constexpr int formChecks = 5;

    CredentialBridge(TabSet &tabs, Vault vault, Services services, QObject *parent = nullptr);

    // What the shell hears from a tab's page: a submitted login, and the end of a load.
    void _onLoginSubmitted(const QString &tabId, const LoginCandidate &login);
    void _onPageLoaded(const QString &tabId);
    ~CredentialBridge() override;

    // The toolbar's local-vault entry.
    Q_INVOKABLE void showVault();
    // The toolbar's choice of account for the current page: the one chosen is filled.
    Q_INVOKABLE void chooseAccount();
    [[nodiscard]] int currentAccounts() const;

    // A page of the tab reported a submitted login.
    QCoro::Task<> _handleLoginCandidate(QString tabId, LoginCandidate candidate);
    // A page of the tab finished loading.
    QCoro::Task<> _offerStoredCredential(QString tabId);
    // Fills `credential` into the current tab's page and counts it as used; the vault dialog's
    // fill action and the choice of account.
    QCoro::Task<bool> _fillCredential(VaultCredential credential);
    // Asks which of the current page's accounts to fill, the one used last preselected.
    QCoro::Task<> _chooseAccount();
    // The credential to fill into a page at `address`: of those whose origins hold its origin,
    // the one used last (the earliest stored, when none was used); none for an address that is
    // not http or https.
    [[nodiscard]] std::optional<VaultCredential> _credentialFor(const QString &address) const;
    // Every credential for the origin of `address`, the one used last first.
    [[nodiscard]] QList<VaultCredential> _accountsFor(const QString &address) const;
    // The choice among `accounts` (in that order), the first preselected.
    [[nodiscard]] static PromptRequest::Question _accountQuestion(const QList<VaultCredential> &accounts);
    // Opens the vault dialog on the current tab and waits until it closes.
    QCoro::Task<> _showVault();

    // A login: the normalised origin, the user name and the password, a line feed between each.
    [[nodiscard]] static QString _loginKey(const QString &origin, const QString &username, const QString &password);

    // Logins being asked about, logins the user declined. They last as long as the shell: after
    // the next unlock everything is offered again.
    [[nodiscard]] const QSet<QString> &pendingLoginPrompts() const { return _pendingLoginPrompts; }
    [[nodiscard]] const QSet<QString> &dismissedLogins() const { return _dismissedLogins; }
    // The vault dialog while it is open.
    [[nodiscard]] VaultDialog *vaultDialog() const { return _vaultDialog; }

Q_SIGNALS:
    void currentAccountsChanged();

private:
    [[nodiscard]] QString _text(const QString &key) const;
    // What a new credential is called: the dashboard's name for the service at `url`, else the
    // page's title, else the host.
    [[nodiscard]] QString _nameFor(const QString &url, const BrowserTab &tab) const;
    // Counts the credential `id` as used now and saves the vault; a failed save keeps it for the
    // next one.
    QCoro::Task<> _markUsed(QString id);
    void _say(const QString &key);

    TabSet &_tabs;
    Vault _vault;
    Services _services;
    QSet<QString> _pendingLoginPrompts;
    QSet<QString> _dismissedLogins;
    QPointer<VaultDialog> _vaultDialog;
    int _openPrompts = 0;
};
