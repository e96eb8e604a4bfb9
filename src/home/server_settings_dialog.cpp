/*
 * Keeps a working copy of the shell's settings while the dialog is open and turns it into a result
 * on save. The setters for the copied values compare first and signal only on a real change, so a
 * view bound both ways does not loop. The lock options share one value and one signal, and the
 * drop-downs work by position in a list of delays. Language and theme bypass the copy and go
 * straight to their controllers. Switching automatic unlock on passes through an awaited question,
 * during which the busy flag blocks both a second switch and a save.
 */
#include "home/server_settings_dialog.h"

#include "app/app_locale.h"
#include "app/app_theme.h"
#include "browser/address_rules.h"
#include "core/certificate_pin.h"
#include "core/errors.h"
#include "core/prompt_service.h"

#include <QHash>
#include <QPointer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

const QList<std::optional<int>> &ServerSettingsDialog::inactivityDelays()
{
    // The position in this list is the index the view reads and writes, and `inactivityChoices` is
    // built in the same order, so the two stay in step. The empty entry comes last: index 7 means
    // no delay.
    static const QList<std::optional<int>> delays { 5, 15, 30, 60, 240, 1440, 10080, std::nullopt };
    return delays;
}

// `initial.experience` is moved from, so `_localAddress` has to take its copy first. Members are
// initialised in the order of their declaration in the class, where `_localAddress` stands before
// `_experience`; swapping those declarations would read a moved-from string.
ServerSettingsDialog::ServerSettingsDialog(Initial initial, Services services, QObject *parent)
    : DialogController(parent)
    , _services(services)
    , _serverAddress(initial.homeUrl)
    , _localAddress(initial.experience.localHomeUrl)
    , _lockSettings(initial.lockSettings)
    , _automaticUnlock(initial.automaticUnlockEnabled)
    , _deviceUnlockSupported(initial.biometricSupported)
    , _deviceUnlock(initial.biometricEnabled)
    , _experience(std::move(initial.experience))
    , _version(std::move(initial.version))
    , _hibernateMinutes(initial.hibernateMinutes)
    , _trustedCertificates(std::move(initial.trustedCertificates))
{
    // Either controller may be null; the getters then fall back to a fixed value and the choose
    // methods do nothing.
    if (_services.locale)
        connect(_services.locale, &AppLocaleController::codeChanged, this, &ServerSettingsDialog::languageChanged);
    if (_services.theme)
        connect(_services.theme, &AppThemeController::modeChanged, this, &ServerSettingsDialog::themeChanged);
}

void ServerSettingsDialog::setServerAddress(const QString &address)
{
    if (address == _serverAddress)
        return;
    _serverAddress = address;
    Q_EMIT serverAddressChanged();
}

void ServerSettingsDialog::setLocalAddress(const QString &address)
{
    if (address == _localAddress)
        return;
    _localAddress = address;
    Q_EMIT localAddressChanged();
}

void ServerSettingsDialog::setAutomaticNetwork(bool automatic)
{
    if (automatic == _experience.automaticNetwork)
        return;
    _experience.automaticNetwork = automatic;
    Q_EMIT automaticNetworkChanged();
}

void ServerSettingsDialog::setLockInBackground(bool lock)
{
    // Changes one field on a copy, so that `_setLockSettings` can compare the whole value with the
    // old one and signal once.
    VaultLockSettings settings = _lockSettings;
    settings.lockOnBackground = lock;
    _setLockSettings(settings);
}

int ServerSettingsDialog::inactivityIndex() const
{
    // An empty optional equals the empty entry, so "never" gives 7 and 30 minutes gives 2, while
    // 45 is not listed and gives -1.
    return int(inactivityDelays().indexOf(_lockSettings.inactivityMinutes));
}

// A delay that is none of the entries (set by hand, or by a transfer) stays until the user
// picks an entry.
void ServerSettingsDialog::setInactivityIndex(int index)
{
    // Also drops the -1 that `inactivityIndex` reports for an unlisted delay, so a view writing it
    // back does not overwrite that delay.
    if (index < 0 || index >= inactivityDelays().size())
        return;
    VaultLockSettings settings = _lockSettings;
    settings.inactivityMinutes = inactivityDelays().at(index);
    _setLockSettings(settings);
}

namespace {

// The entries of a drop-down of delays, each {key, count} for App.strings.format.
QVariantList delayChoices(const QList<std::optional<int>> &delays)
{
    QVariantList choices;
    for (const std::optional<int> &minutes : delays) {
        // Stays as it is for the empty entry, which goes out with a count of 0.
        QString key = u"never"_s;
        if (minutes) {
            switch (*minutes) {
            case 60:
                key = u"hour_1"_s;
                break;
            case 240:
                key = u"hours_4"_s;
                break;
            case 1440:
                key = u"day_1"_s;
                break;
            case 10080:
                key = u"days_7"_s;
                break;
            // Only this key needs the count: 30 becomes `minutes_count` with 30. For the fixed
            // keys the count is still in minutes, so 240 gives `hours_4` with 240, not 4.
            default:
                key = u"minutes_count"_s;
            }
        }
        choices.append(QVariantMap { { u"key"_s, key }, { u"count"_s, minutes.value_or(0) } });
    }
    return choices;
}

} // namespace

QVariantList ServerSettingsDialog::inactivityChoices() const
{
    return delayChoices(inactivityDelays());
}

int ServerSettingsDialog::hibernateIndex() const
{
    return int(AppStorage::hibernateDelays().indexOf(_hibernateMinutes));
}

void ServerSettingsDialog::setHibernateIndex(int index)
{
    if (index < 0 || index >= AppStorage::hibernateDelays().size())
        return;
    const std::optional<int> minutes = AppStorage::hibernateDelays().at(index);
    if (minutes == _hibernateMinutes)
        return;
    _hibernateMinutes = minutes;
    Q_EMIT hibernateChanged();
}

QVariantList ServerSettingsDialog::hibernateChoices() const
{
    return delayChoices(AppStorage::hibernateDelays());
}

void ServerSettingsDialog::setDeviceUnlock(bool enabled)
{
    // Without device support the value stays as the dialog opened with it, and `save` hands it
    // back unchanged.
    if (enabled == _deviceUnlock || !_deviceUnlockSupported)
        return;
    _deviceUnlock = enabled;
    Q_EMIT deviceUnlockChanged();
}

void ServerSettingsDialog::setDisplayProfile(const QString &name)
{
    // A name that matches no profile is ignored and the present profile stays.
    const auto profile = displayProfileFromName(name);
    if (!profile || *profile == _experience.displayProfile)
        return;
    _experience.displayProfile = *profile;
    Q_EMIT displayProfileChanged();
}

QString ServerSettingsDialog::language() const
{
    return _services.locale ? _services.locale->code() : u"en"_s;
}

QString ServerSettingsDialog::theme() const
{
    return _services.theme ? _services.theme->modeName() : themeModeName(ThemeMode::system);
}

void ServerSettingsDialog::chooseLanguage(const QString &code)
{
    if (_services.locale)
        _services.locale->change(code);
}

void ServerSettingsDialog::chooseTheme(const QString &mode)
{
    if (_services.theme)
        _services.theme->change(mode);
}

void ServerSettingsDialog::setAutomaticUnlock(bool enabled)
{
    // While the question is open the dialog is busy, so a second call cannot start another one.
    if (busy() || enabled == _automaticUnlock)
        return;
    if (!enabled) {
        _setAutomaticUnlockValue(false);
        return;
    }
    _run(_confirmAutomaticUnlock());
}

QCoro::Task<> ServerSettingsDialog::_confirmAutomaticUnlock()
{
    // With nobody to ask, the switch stays off.
    if (!_services.prompts)
        co_return;
    // The dialog may be destroyed while the question is open. The coroutine then resumes with a
    // dangling `this`, so no member may be touched after the wait until this guard has been
    // checked.
    QPointer guard(this);
    _setBusy(true);
    PromptRequest::Question question;
    question.title = u"reduce_protection"_s;
    question.message = u"reduce_protection_warning"_s;
    question.acceptText = u"enable_anyway"_s;
    question.rejectText = u"cancel"_s;
    question.destructive = true;
    const bool confirmed = co_await _services.prompts->confirm(question);
    if (!guard)
        co_return;
    // Cleared for either answer, since a declined question must leave the dialog able to save.
    _setBusy(false);
    if (!confirmed)
        co_return;
    // Nothing else would then stand between the session and the vault.
    _setAutomaticUnlockValue(true);
    // Turns off the background lock and the inactivity delay together. The earlier choices are not
    // remembered: switching automatic unlock off again does not bring them back.
    _setLockSettings({ false, std::nullopt });
}

void ServerSettingsDialog::useRecommendedAddress()
{
    setServerAddress(QString());
    _setAddressError(QString());
}

void ServerSettingsDialog::validateServiceMappings(const QList<ServiceEndpointMapping> &mappings)
{
    QHash<QString, QString> owners; // origin -> id of the first mapping that had it
    for (const ServiceEndpointMapping &mapping : mappings) {
        for (const QString &origin : mapping.origins()) {
            const auto owner = owners.constFind(origin);
            // The first mapping to name an origin owns it. If "a" lists an origin twice it passes;
            // if "b" then lists it too, the check throws.
            if (owner == owners.cend())
                owners.insert(origin, mapping.id);
            else if (*owner != mapping.id)
                throw FormatException(u"unique_service_address"_s);
        }
    }
}

// Whichever check fails, its message goes under the server address; nothing is kept.
void ServerSettingsDialog::save()
{
    // A closed dialog already has its outcome, which a late call must not replace.
    if (busy() || isClosed())
        return;
    ServerSettingsResult result;
    // The checks run in the order local address, mappings, server address, and the first to throw
    // skips the rest, so one message is shown at a time.
    try {
        const QString local = _localAddress.trimmed();
        result.experience = _experience;
        // Edits to the local address live in `_localAddress`, while `_experience` still holds the
        // one from opening, hence the overwrite. A blank local address is allowed and stored as
        // empty; the server address gets no such exception.
        result.experience.localHomeUrl = local.isEmpty() ? QString() : normalizeServerUrl(_localAddress);
        validateServiceMappings(_experience.serviceMappings);
        result.homeUrl = normalizeServerUrl(_serverAddress);
    } catch (const FormatException &error) {
        _setAddressError(error.message());
        return;
    }
    result.lockSettings = _lockSettings;
    result.biometricEnabled = _deviceUnlock;
    result.automaticUnlockEnabled = _automaticUnlock;
    result.hibernateMinutes = _hibernateMinutes;
    result.removedCertificates = _removedCertificates;
    _setAddressError(QString());
    // Set before closing, so whoever reacts to the close already finds the result.
    _result = std::move(result);
    close();
}

void ServerSettingsDialog::_setAddressError(const QString &message)
{
    if (message == _addressError)
        return;
    _addressError = message;
    Q_EMIT addressErrorChanged();
}

void ServerSettingsDialog::_setLockSettings(const VaultLockSettings &settings)
{
    if (settings == _lockSettings)
        return;
    _lockSettings = settings;
    Q_EMIT lockSettingsChanged();
}

void ServerSettingsDialog::_setAutomaticUnlockValue(bool enabled)
{
    if (enabled == _automaticUnlock)
        return;
    _automaticUnlock = enabled;
    Q_EMIT automaticUnlockChanged();
}

QVariantList ServerSettingsDialog::trustedCertificates() const
{
    QVariantList list;
    for (const TrustedCertificate &certificate : _trustedCertificates) {
        list.append(QVariantMap {
            { u"origin"_s, certificate.origin },
            { u"fingerprint"_s, displayedFingerprint(certificate.sha256) },
        });
    }
    return list;
}

void ServerSettingsDialog::removeTrustedCertificate(const QString &origin)
{
    // Takes out every entry of the origin. A repeated call finds none and returns below, so an
    // origin is recorded as removed only once.
    const qsizetype removed = _trustedCertificates.removeIf(
        [&origin](const TrustedCertificate &certificate) { return certificate.origin == origin; });
    if (removed == 0)
        return;
    _removedCertificates.append(origin);
    Q_EMIT trustedCertificatesChanged();
}
