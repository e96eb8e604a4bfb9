#include "home/server_settings.h"

#include "app/app_strings.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/prompt_service.h"
#include "home/tab_hibernation.h"
#include "home/tab_set.h"
#include "homepage_admin/homepage_agent_client.h"
#include "platform/package_info.h"
#include "services/certificate_pin_store.h"
#include "services/home_endpoint_resolver.h"
#include "vault/vault_repository.h"

#include <QSet>
#include <QSettings>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// "<credential id> <origin>" for each origin on the internet the user would not let a login gain.
const QString declinedOriginsKey = u"declined_credential_origins"_s;

// The isolated-tabs dialog's retry. Its arguments live in the coroutine, not in a lambda that the
// dialog may drop while the probe runs.
// A setting that did not reach the settings file stops the Save there: nothing after it may
// act as if it had been stored. The dialog's caller shows the message.
void requireWritten(bool written)
{
    if (!written)
        throw AppException(u"settings_save_failed"_s);
}

QCoro::Task<bool> retryThrough(QPointer<ServerSettings> settings, BrowserTab tab)
{
    if (!settings)
        co_return false;
    const bool back = co_await settings->_retryIsolatedTab(std::move(tab));
    co_return back;
}

} // namespace

ServerSettings::ServerSettings(TabSet &tabs, const HomeEndpointResolver &resolver, Screen screen, Vault vault,
    Services services, QObject *parent)
    : QObject(parent)
    , _tabs(tabs)
    , _resolver(resolver)
    , _screen(std::move(screen))
    , _vault(std::move(vault))
    , _services(services)
{
}

void ServerSettings::showServerSettings()
{
    runDetached(_showServerSettings(), this);
}

void ServerSettings::showIsolatedTabs()
{
    runDetached(_showIsolatedTabs(), this);
}

// The settings dialog ---------------------------------------------------------------------------

QCoro::Task<> ServerSettings::_showServerSettings()
{
    if (_settingsDialog || !_services.dialogs || _screen.loading())
        co_return;
    QPointer guard(this);
    ServerSettingsDialog::Initial initial;
    initial.homeUrl = _screen.homeUrl();
    initial.lockSettings = _vault.lockSettings;
    initial.biometricSupported = _vault.biometricSupported;
    initial.biometricEnabled = _vault.biometricEnabled;
    initial.automaticUnlockEnabled = _vault.automaticUnlockEnabled;
    initial.experience = _screen.experience();
    initial.version = _version();
    initial.hibernateMinutes = AppStorage(*_vault.preferences).loadHibernateMinutes();
    initial.trustedCertificates = CertificatePinStore(*_vault.preferences).trusted();
    _settingsDialog = new ServerSettingsDialog(
        std::move(initial), { _services.prompts, _services.locale, _services.theme }, this);
    co_await _services.dialogs->show(_settingsDialog);
    if (!guard)
        co_return;
    std::optional<ServerSettingsResult> result;
    if (_settingsDialog) {
        result = _settingsDialog->result();
        _settingsDialog->deleteLater();
    }
    _settingsDialog = nullptr;
    if (!result)
        co_return;

    QString failure;
    try {
        co_await _applySettings(std::move(*result));
    } catch (const AppException &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (guard && !failure.isEmpty())
        _say(_vault.strings ? _vault.strings->error(failure) : failure);
}

QCoro::Task<> ServerSettings::_applySettings(ServerSettingsResult result)
{
    QPointer guard(this);
    AppStorage storage(*_vault.preferences);
    const ExperienceSettings &experience = result.experience;

    // Certificates the user no longer trusts: refused from the next connection on.
    CertificatePinStore pins(*_vault.preferences);
    for (const QString &origin : std::as_const(result.removedCertificates))
        pins.remove(origin);

    // 1, 2: the lock settings, stored first and then taken into use by the gate.
    requireWritten(storage.saveLockSettings(result.lockSettings));
    if (_vault.onLockSettingsChanged)
        _vault.onLockSettingsChanged(result.lockSettings);
    _vault.lockSettings = result.lockSettings;

    // 3, 4: the unlock switches. A refusal of the gate is said and the rest goes on.
    co_await _switchUnlock(result.biometricEnabled, _vault.biometricEnabled, _vault.onBiometricEnabledChanged);
    if (!guard)
        co_return;
    co_await _switchUnlock(
        result.automaticUnlockEnabled, _vault.automaticUnlockEnabled, _vault.onAutomaticUnlockChanged);
    if (!guard)
        co_return;

    // This device's own: how long background tabs wait before they hibernate.
    requireWritten(storage.saveHibernateMinutes(result.hibernateMinutes));
    _screen.setHibernationDelay(TabHibernation::delayFromMinutes(result.hibernateMinutes));

    // 5 to 7: this device's settings, and the credentials along the new mappings.
    requireWritten(storage.saveExperienceSettings(experience));
    co_await _authorizeMappedCredentialOrigins(experience.serviceMappings);
    if (!guard)
        co_return;
    requireWritten(storage.saveHomeUrl(result.homeUrl));

    // 8: the household's other devices.
    co_await _publishSharedEndpointConfiguration(
        experience.automaticNetwork, result.homeUrl, experience.localHomeUrl, experience.serviceMappings);
    if (!guard)
        co_return;

    // 9 to 13: the shell takes the settings over; the dashboard tabs reload on every Save.
    const QString resolved = co_await _resolver.resolve(
        experience.automaticNetwork, experience.localHomeUrl, result.homeUrl);
    if (!guard)
        co_return;
    const DisplayProfile previousProfile = _screen.experience().displayProfile;
    _screen.adopt(result.homeUrl, experience, resolved);
    if (experience.displayProfile != previousProfile)
        _screen.applyDisplayProfile(experience.displayProfile);
    if (experience.automaticNetwork) {
        co_await _screen.refreshNetwork();
        if (!guard)
            co_return;
    }
    _tabs.requestSave();
}

// `current` belongs to this object: the caller checks that it still exists before it reads on.
QCoro::Task<> ServerSettings::_switchUnlock(bool wanted, bool &current, UnlockSwitch change)
{
    if (wanted == current || !change)
        co_return;
    QPointer guard(this);
    const std::optional<QString> refusal = co_await change(wanted);
    if (!guard)
        co_return;
    if (refusal)
        _say(*refusal);
    else
        current = wanted;
}

QCoro::Task<> ServerSettings::_publishSharedEndpointConfiguration(
    bool automaticNetwork, QString homeUrl, QString localHomeUrl, QList<ServiceEndpointMapping> mappings)
{
    if (!_vault.session || !_vault.session->data.homepageAgent)
        co_return;
    QPointer guard(this);
    // An answer of the wrong form fails the exchange as a refusal would: the agent did not take
    // the settings, and the Save goes on with this device's copy.
    bool failed = false;
    try {
        HomepageAgentClient client(*_vault.session->data.homepageAgent, _vault.agentRequestTimeout);
        try {
            const SharedEndpointConfiguration current = co_await client.getEndpointConfiguration();
            const SharedEndpointConfiguration next
                = current.copyWith(automaticNetwork, homeUrl, localHomeUrl, mappings);
            co_await client.previewEndpointConfiguration(next);
            co_await client.applyEndpointConfiguration(next);
        } catch (const AppException &) {
            failed = true;
        }
        client.close();
    } catch (const AppException &) {
        failed = true; // a connection the client refuses to use
    }
    if (failed && guard)
        _say(_text(u"shared_network_sync_failed"_s));
}

QCoro::Task<std::optional<SharedEndpointConfiguration>> ServerSettings::_fetchSharedEndpointConfiguration()
{
    std::optional<SharedEndpointConfiguration> shared;
    if (!_vault.session || !_vault.session->data.homepageAgent)
        co_return shared;
    try {
        HomepageAgentClient client(*_vault.session->data.homepageAgent, _vault.agentRequestTimeout);
        try {
            shared = co_await client.getEndpointConfiguration();
        } catch (const AppException &) { }
        client.close();
    } catch (const AppException &) { }
    co_return shared;
}

// One pass over the mappings in their order for each credential: a mapping reached through one
// added earlier in the same pass counts too. Removing a mapping later leaves its origins. An
// origin on the internet is asked about once, for all logins together; what the user declines is
// remembered and not asked again.
QCoro::Task<> ServerSettings::_authorizeMappedCredentialOrigins(QList<ServiceEndpointMapping> mappings)
{
    if (!_vault.session)
        co_return;
    struct Gain
    {
        QString id;
        QStringList silent;
        QStringList asked;
    };
    const QStringList declined
        = _vault.preferences ? _vault.preferences->value(declinedOriginsKey).toStringList() : QStringList();
    QList<Gain> gains;
    QStringList lines;
    for (const VaultCredential &credential : std::as_const(_vault.session->data.credentials)) {
        const QStringList initial = credential.allowedOrigins();
        QSet<QString> along = originsAlongMappings(initial, mappings);
        for (const QString &origin : initial)
            along.remove(origin);
        QStringList added(along.cbegin(), along.cend());
        std::sort(added.begin(), added.end());
        Gain gain { credential.id, {}, {} };
        for (const QString &origin : std::as_const(added)) {
            if (mayGainOriginSilently(origin))
                gain.silent.append(origin);
            else if (!declined.contains(credential.id + u' ' + origin))
                gain.asked.append(origin);
        }
        if (!gain.asked.isEmpty())
            lines.append(credential.name + u" (" + credential.origin + u"): " + gain.asked.join(u", "));
        if (!gain.silent.isEmpty() || !gain.asked.isEmpty())
            gains.append(std::move(gain));
    }
    bool publicAllowed = false;
    if (!lines.isEmpty() && _services.prompts) {
        QPointer guard(this);
        PromptRequest::Question question;
        question.title = _text(u"credential_public_origin_title"_s);
        question.message = _vault.strings
            ? _vault.strings->format(u"credential_public_origin_message"_s, { { u"logins"_s, lines.join(u'\n') } })
            : lines.join(u'\n');
        question.acceptText = _text(u"credential_public_origin_allow"_s);
        question.rejectText = _text(u"credential_public_origin_keep"_s);
        publicAllowed = co_await _services.prompts->confirm(question);
        if (!guard || !_vault.session)
            co_return;
        if (!publicAllowed && _vault.preferences) {
            QStringList remembered = declined;
            for (const Gain &gain : std::as_const(gains)) {
                for (const QString &origin : gain.asked)
                    remembered.append(gain.id + u' ' + origin);
            }
            _vault.preferences->setValue(declinedOriginsKey, remembered);
        }
    }
    bool replaced = false;
    // Found again by id: the list may have changed while the question was open.
    for (VaultCredential &credential : _vault.session->data.credentials) {
        const auto gain = std::find_if(
            gains.cbegin(), gains.cend(), [&credential](const Gain &each) { return each.id == credential.id; });
        const QStringList initial = credential.allowedOrigins();
        QSet<QString> allowed(initial.cbegin(), initial.cend());
        if (gain != gains.cend()) {
            allowed.unite(QSet<QString>(gain->silent.cbegin(), gain->silent.cend()));
            if (publicAllowed)
                allowed.unite(QSet<QString>(gain->asked.cbegin(), gain->asked.cend()));
        }
        allowed.remove(credential.origin);
        QStringList extra(allowed.cbegin(), allowed.cend());
        std::sort(extra.begin(), extra.end());
        QStringList current = credential.origins;
        std::sort(current.begin(), current.end());
        if (current == extra)
            continue;
        credential = credential.copyWith(extra);
        replaced = true;
    }
    if (replaced && _vault.repository)
        co_await _vault.repository->save(*_vault.session);
}

// The isolated tabs -----------------------------------------------------------------------------

QCoro::Task<> ServerSettings::_showIsolatedTabs()
{
    if (_isolatedTabsDialog || !_services.dialogs || _tabs.isolated().isEmpty())
        co_return;
    QPointer guard(this);
    _isolatedTabsDialog = new IsolatedTabsDialog(
        _tabs.isolated(), [guard](BrowserTab tab) { return retryThrough(guard, std::move(tab)); },
        [guard](const QString &id) { return guard && guard->_tabs.closeIsolated(id); }, this);
    co_await _services.dialogs->show(_isolatedTabsDialog);
    if (!guard)
        co_return;
    if (_isolatedTabsDialog)
        _isolatedTabsDialog->deleteLater();
    _isolatedTabsDialog = nullptr;
}

QCoro::Task<bool> ServerSettings::_retryIsolatedTab(BrowserTab tab)
{
    QPointer guard(this);
    const bool reachable = co_await _resolver.isReachable(tab.url);
    if (!guard)
        co_return false;
    if (!reachable) {
        _say(_text(u"still_unavailable"_s));
        co_return false;
    }
    co_return _tabs.restoreIsolated(tab.id);
}

// Helpers ---------------------------------------------------------------------------------------

QString ServerSettings::_text(const QString &key) const
{
    return _vault.strings ? _vault.strings->text(key) : key;
}

std::optional<QString> ServerSettings::_version() const
{
    if (!_services.packageInfo)
        return std::nullopt;
    const QString version = _services.packageInfo->version();
    const QString build = _services.packageInfo->buildNumber();
    if (version.isEmpty() || build.isEmpty())
        return std::nullopt;
    return QString(version % u'+' % build);
}

void ServerSettings::_say(const QString &text)
{
    if (_services.messages)
        _services.messages->show(text);
}
