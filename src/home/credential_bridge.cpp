#include "home/credential_bridge.h"

#include "app/app_strings.h"
#include "browser/address_rules.h"
#include "core/dialog_host.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/prompt_service.h"
#include "core/secret_bytes.h"
#include "home/tab_set.h"
#include "services/home_endpoint_resolver.h"
#include "vault/vault_dialog.h"
#include "vault/vault_repository.h"

#include <QCoroTimer>
#include <QScopeGuard>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// The credential stored for this login's origin and user name, by its place in the vault.
qsizetype storedLogin(const QList<VaultCredential> &credentials, const QString &origin, const QString &username)
{
    for (qsizetype index = 0; index < credentials.size(); ++index) {
        const VaultCredential &credential = credentials.at(index);
        if (credential.username == username && credential.allowedOrigins().contains(origin))
            return index;
    }
    return -1;
}

// The vault dialog's fill action. Its arguments live in the coroutine, not in a lambda that the
// dialog may drop while the fill runs.
QCoro::Task<bool> fillThrough(QPointer<CredentialBridge> bridge, VaultCredential credential)
{
    if (!bridge)
        co_return false;
    const bool filled = co_await bridge->_fillCredential(std::move(credential));
    co_return filled;
}

} // namespace

CredentialBridge::CredentialBridge(TabSet &tabs, Vault vault, Services services, QObject *parent)
    : QObject(parent)
    , _tabs(tabs)
    , _vault(std::move(vault))
    , _services(services)
{
    connect(&_tabs, &TabSet::currentChanged, this, &CredentialBridge::currentAccountsChanged);
}

void CredentialBridge::_onLoginSubmitted(const QString &tabId, const LoginCandidate &login)
{
    runDetached(_handleLoginCandidate(tabId, login), this);
}

void CredentialBridge::_onPageLoaded(const QString &tabId)
{
    runDetached(_offerStoredCredential(tabId), this);
}

CredentialBridge::~CredentialBridge()
{
    // A save question of a shell that went away (the vault locked) has nobody to answer to.
    if (_openPrompts > 0 && _services.prompts)
        _services.prompts->dismissAll();
    // The login keys hold passwords.
    for (const QSet<QString> *keys : { &_pendingLoginPrompts, &_dismissedLogins }) {
        for (const QString &key : *keys)
            wipe(const_cast<QString &>(key));
    }
}

QString CredentialBridge::_loginKey(const QString &origin, const QString &username, const QString &password)
{
    return origin % u'\n' % username % u'\n' % password;
}

QCoro::Task<> CredentialBridge::_handleLoginCandidate(QString tabId, LoginCandidate candidate)
{
    if (_vault.onActivity)
        _vault.onActivity();
    const auto tab = _tabs.byId(tabId);
    if (!parseAddress(candidate.url) || !tab || !isCredentialAllowedUrl(candidate.url) || !_vault.session)
        co_return;
    // A login reported for another origin than the tab shows (a frame, a page that just left) is
    // not this tab's.
    const std::optional<QString> origin = normalizedOriginIfAny(candidate.url);
    if (!origin || normalizedOriginIfAny(tab->url) != origin || candidate.password.isEmpty())
        co_return;

    const QString key = _loginKey(*origin, candidate.username, candidate.password);
    // A click on the submit button and the form's submit event report one login twice.
    if (_dismissedLogins.contains(key) || _pendingLoginPrompts.contains(key))
        co_return;
    _pendingLoginPrompts.insert(key);
    QPointer guard(this);
    const auto release = qScopeGuard([guard, key] {
        if (guard)
            guard->_pendingLoginPrompts.remove(key);
    });

    const QList<VaultCredential> &credentials = _vault.session->data.credentials;
    const qsizetype existing = storedLogin(credentials, *origin, candidate.username);
    // A sign-in with a stored login: it becomes the one filled next time.
    if (existing >= 0 && credentials.at(existing).password == candidate.password) {
        co_await _markUsed(credentials.at(existing).id);
        co_return;
    }
    if (!_services.prompts)
        co_return;

    PromptRequest::Question question;
    question.title = existing >= 0 ? u"update_password_question"_s : u"save_password_question"_s;
    const QString host = parseAddress(candidate.url)->url.host();
    // The user name it will keep, so that a wrong field taken for it shows before it is saved.
    const QString messageKey = candidate.username.isEmpty() ? u"detected_login"_s : u"detected_login_user"_s;
    question.message = _vault.strings
        ? _vault.strings->format(messageKey, { { u"host"_s, host }, { u"username"_s, candidate.username } })
        : messageKey;
    question.acceptText = existing >= 0 ? u"update"_s : u"save"_s;
    question.rejectText = u"not_now"_s;
    question.acceptFocused = true;
    ++_openPrompts;
    const bool yes = co_await _services.prompts->confirm(question);
    if (!guard)
        co_return;
    --_openPrompts;
    if (!yes) {
        _dismissedLogins.insert(key);
        co_return;
    }

    // The vault may have changed while the question was open (the vault dialog, another
    // capture): the credential is looked up again.
    QList<VaultCredential> &stored = _vault.session->data.credentials;
    const qsizetype current = storedLogin(stored, *origin, candidate.username);
    const qint64 now = _vault.clock->nowMillis();
    if (current >= 0) {
        stored[current] = stored.at(current).copyWith(std::nullopt, candidate.password);
        stored[current].lastUsedAt = now;
    } else {
        // A login on one address of a mapped service also serves its other address.
        QStringList further;
        if (const auto mapping = HomeEndpointResolver::mappingFor(candidate.url, _tabs.serviceMappings())) {
            for (const QString &mapped : mapping->origins()) {
                if (mapped != *origin && !further.contains(mapped))
                    further.append(mapped);
            }
        }
        const auto tabNow = _tabs.byId(tabId);
        stored.append({ newId(*_vault.clock), _nameFor(candidate.url, tabNow ? *tabNow : *tab), *origin,
            candidate.username, candidate.password, further, now });
        Q_EMIT currentAccountsChanged();
    }

    // A failed save says nothing: the credential stays in the session and the next save that
    // succeeds writes it.
    bool saved = false;
    try {
        co_await _vault.repository->save(*_vault.session);
        saved = true;
    } catch (const std::exception &) { }
    if (saved && guard)
        _say(u"credentials_saved"_s);
}

QCoro::Task<> CredentialBridge::_offerStoredCredential(QString tabId)
{
    QPointer guard(this);
    co_await QCoro::sleepFor(_services.fillPause);
    if (!guard || !_vault.session)
        co_return;
    const auto tab = _tabs.byId(tabId);
    if (!tab || !_tabs.handleFor(tabId) || !parseAddress(tab->url) || !isCredentialAllowedUrl(tab->url))
        co_return;
    const std::optional<QString> origin = normalizedOriginIfAny(tab->url);
    if (!origin)
        co_return;
    if (!_credentialFor(tab->url))
        co_return;

    // Pages that draw their form after the load (single-page applications) get a few looks.
    bool found = false;
    for (int check = 0; check < formChecks && !found; ++check) {
        if (check > 0) {
            co_await QCoro::sleepFor(_services.fillPause);
            if (!guard)
                co_return;
        }
        BrowserHandle *handle = _tabs.handleFor(tabId);
        if (!handle)
            co_return;
        try {
            found = co_await handle->hasLoginForm();
        } catch (const std::exception &) {
            co_return; // the page went away, or did not answer
        }
        if (!guard)
            co_return;
    }
    if (!found)
        co_return;

    // The page as it is now: every load gets its fill, a reload too (it emptied the form). The
    // tab may have gone elsewhere meanwhile: a credential only ever goes to a page of one of its
    // origins. The vault may have changed meanwhile too: the account is chosen now.
    const auto now = _tabs.byId(tabId);
    BrowserHandle *handle = _tabs.handleFor(tabId);
    if (!now || !handle || !isCredentialAllowedUrl(now->url) || normalizedOriginIfAny(now->url) != origin)
        co_return;
    const std::optional<VaultCredential> account = _credentialFor(now->url);
    if (!account)
        co_return;

    bool filled = false;
    try {
        filled = co_await handle->fillLogin(account->username, account->password);
    } catch (const std::exception &) { }
    if (!filled || !guard)
        co_return;
    // Enter signs in: the page the user looks at takes the keys, with the password field
    // focused by the fill.
    if (const auto current = _tabs.current(); current && current->id == tabId) {
        if (BrowserHandle *shown = _tabs.handleFor(tabId))
            shown->focusPage();
    }
    _say(u"credentials_prefilled"_s);
}

QCoro::Task<bool> CredentialBridge::_fillCredential(VaultCredential credential)
{
    const auto tab = _tabs.current();
    BrowserHandle *handle = _tabs.currentHandle();
    if (!tab || !handle || !isCredentialAllowedUrl(tab->url))
        co_return false;
    const std::optional<QString> origin = normalizedOriginIfAny(tab->url);
    if (!origin || !credential.allowedOrigins().contains(*origin))
        co_return false;
    QPointer guard(this);
    bool filled = false;
    try {
        filled = co_await handle->fillLogin(credential.username, credential.password);
    } catch (const std::exception &) {
        filled = false;
    }
    if (!filled || !guard)
        co_return false;
    if (BrowserHandle *shown = _tabs.currentHandle())
        shown->focusPage();
    co_await _markUsed(credential.id);
    co_return true;
}

QList<VaultCredential> CredentialBridge::_accountsFor(const QString &address) const
{
    const std::optional<QString> origin = normalizedOriginIfAny(address);
    if (!origin || !_vault.session)
        return {};
    QList<VaultCredential> accounts;
    for (const VaultCredential &credential : _vault.session->data.credentials) {
        if (credential.allowedOrigins().contains(*origin))
            accounts.append(credential);
    }
    // Stable: among those never used, the vault's order (the earliest stored first) stands.
    std::stable_sort(accounts.begin(), accounts.end(),
        [](const VaultCredential &a, const VaultCredential &b) { return a.lastUsedAt > b.lastUsedAt; });
    return accounts;
}

std::optional<VaultCredential> CredentialBridge::_credentialFor(const QString &address) const
{
    const QList<VaultCredential> accounts = _accountsFor(address);
    if (accounts.isEmpty())
        return std::nullopt;
    return accounts.first();
}

int CredentialBridge::currentAccounts() const
{
    const auto tab = _tabs.current();
    if (!tab || !isCredentialAllowedUrl(tab->url))
        return 0;
    return int(_accountsFor(tab->url).size());
}

void CredentialBridge::chooseAccount()
{
    runDetached(_chooseAccount(), this);
}

QCoro::Task<> CredentialBridge::_chooseAccount()
{
    const auto tab = _tabs.current();
    if (!tab || !_services.prompts || !isCredentialAllowedUrl(tab->url))
        co_return;
    const QList<VaultCredential> accounts = _accountsFor(tab->url);
    if (accounts.isEmpty())
        co_return;
    QPointer guard(this);
    ++_openPrompts;
    const std::optional<int> chosen = co_await _services.prompts->chooseOne(_accountQuestion(accounts));
    if (!guard)
        co_return;
    --_openPrompts;
    if (!chosen || *chosen < 0 || *chosen >= accounts.size())
        co_return;
    // The page must still be the one asked about: a credential only goes to its own origins.
    const auto now = _tabs.current();
    if (!now || now->id != tab->id || normalizedOriginIfAny(now->url) != normalizedOriginIfAny(tab->url))
        co_return;
    co_await _fillCredential(accounts.at(*chosen));
}

PromptRequest::Question CredentialBridge::_accountQuestion(const QList<VaultCredential> &accounts)
{
    PromptRequest::Question question;
    question.kind = PromptRequest::Kind::ChooseOne;
    question.title = u"choose_account"_s;
    question.icon = u"key"_s;
    for (const VaultCredential &account : accounts) {
        // An account without a user name goes by its name alone.
        question.options.append(account.username.isEmpty() ? account.name : account.username);
        question.optionDetails.append(account.username.isEmpty() ? QString() : account.name);
    }
    question.selectedIndex = 0;
    return question;
}

QString CredentialBridge::_nameFor(const QString &url, const BrowserTab &tab) const
{
    if (const auto mapping = HomeEndpointResolver::mappingFor(url, _tabs.serviceMappings());
        mapping && !mapping->name.trimmed().isEmpty())
        return mapping->name.trimmed();
    const QString title = tab.title.trimmed();
    const auto address = parseAddress(url);
    // A page without a title of its own shows its address as the title.
    if (!title.isEmpty() && title != tab.url && (!address || title != address->url.host()))
        return title;
    return address ? address->url.host() : url;
}

QCoro::Task<> CredentialBridge::_markUsed(QString id)
{
    if (!_vault.session)
        co_return;
    QList<VaultCredential> &stored = _vault.session->data.credentials;
    const auto found = std::find_if(
        stored.begin(), stored.end(), [&id](const VaultCredential &credential) { return credential.id == id; });
    if (found == stored.end())
        co_return;
    found->lastUsedAt = _vault.clock->nowMillis();
    // A failed save says nothing: the time stays in the session for the next save.
    try {
        co_await _vault.repository->save(*_vault.session);
    } catch (const std::exception &) { }
}

void CredentialBridge::showVault()
{
    runDetached(_showVault(), this);
}

QCoro::Task<> CredentialBridge::_showVault()
{
    const auto tab = _tabs.current();
    if (!tab || _vaultDialog || !_services.dialogs || !_vault.session || !_vault.repository)
        co_return;
    // A page without an http or https address has no origin: no credential counts as its own.
    QSet<QString> origins;
    if (const auto origin = normalizedOriginIfAny(tab->url))
        origins.insert(*origin);
    QPointer guard(this);
    VaultDialog::Services services;
    services.repository = _vault.repository;
    services.prompts = _services.prompts;
    services.dialogs = _services.dialogs;
    services.strings = _vault.strings;
    services.clock = _vault.clock;
    _vaultDialog = new VaultDialog(services, *_vault.session, tab->url, origins,
        [guard](VaultCredential credential) { return fillThrough(guard, std::move(credential)); }, this);
    co_await _services.dialogs->show(_vaultDialog);
    if (!guard)
        co_return;
    if (_vaultDialog)
        _vaultDialog->deleteLater();
    _vaultDialog = nullptr;
    // Credentials added or moved in the dialog also cover the other address of their service.
    try {
        co_await _vault.authorizeMappings(_tabs.serviceMappings());
    } catch (const std::exception &) { }
    if (guard)
        Q_EMIT currentAccountsChanged();
}

QString CredentialBridge::_text(const QString &key) const
{
    return _vault.strings ? _vault.strings->text(key) : key;
}

void CredentialBridge::_say(const QString &key)
{
    if (_services.messages)
        _services.messages->show(_text(key));
}
