#include "vault/setup_screen.h"

#include "browser/address_rules.h"
#include "core/prompt_service.h"
#include "core/secret_bytes.h"
#include "services/app_storage.h"
#include "vault/vault_repository.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype masterMinimum = 12;
}

SetupScreen::SetupScreen(const VaultRepository &repository, QSettings &preferences, PromptService &prompts,
    AcceptSession accept, QObject *parent)
    : ScreenController(parent)
    , _repository(repository)
    , _preferences(&preferences)
    , _prompts(&prompts)
    , _accept(std::move(accept))
{ }

void SetupScreen::setAddress(const QString &address)
{
    if (address == _address)
        return;
    _address = address;
    Q_EMIT addressChanged();
}

void SetupScreen::setMaster(const QString &master)
{
    if (master == _master)
        return;
    _master = master;
    Q_EMIT masterChanged();
}

void SetupScreen::setConfirmation(const QString &confirmation)
{
    if (confirmation == _confirmation)
        return;
    _confirmation = confirmation;
    Q_EMIT confirmationChanged();
}

void SetupScreen::toggleObscured()
{
    _obscured = !_obscured;
    Q_EMIT obscuredChanged();
}

void SetupScreen::_setStep(int step)
{
    if (step == _step)
        return;
    _step = step;
    Q_EMIT stepChanged();
}

void SetupScreen::_setDiscovering(bool discovering)
{
    if (discovering == _discovering)
        return;
    _discovering = discovering;
    Q_EMIT discoveringChanged();
}

void SetupScreen::_clearPasswords()
{
    wipe(_master);
    wipe(_confirmation);
    Q_EMIT masterChanged();
    Q_EMIT confirmationChanged();
}

void SetupScreen::_continue()
{
    try {
        normalizeServerUrl(_address);
    } catch (const FormatException &error) {
        _setError(error.message());
        return;
    }
    _clearError();
    _setStep(1);
}

void SetupScreen::back()
{
    if (busy())
        return;
    _clearError();
    _setStep(0);
}

QCoro::Task<> SetupScreen::_discoverHomepage()
{
    if (!_discover || _discovering)
        co_return;
    QPointer guard(this);
    _setDiscovering(true);
    _clearError();
    try {
        // The progress callback is made in a statement of its own: g++ 12 destroys a capturing
        // lambda twice when it is a temporary inside a co_await expression.
        std::function<void(int, int)> progress = [guard](int probed, int total) {
            if (!guard)
                return;
            guard->_discoveryProgress = QString::number(probed) % u'/' % QString::number(total);
            Q_EMIT guard->discoveryProgressChanged();
        };
        auto discovery = _discover(std::move(progress));
        const QList<DiscoveredServer> found = co_await std::move(discovery);
        if (!guard)
            co_return;
        if (found.isEmpty()) {
            _setError(u"homepage_not_found"_s);
        } else if (_prompts) {
            PromptRequest::Question question;
            question.title = u"detected_servers"_s;
            for (const DiscoveredServer &server : found) {
                question.options.append(server.label);
                question.optionDetails.append(server.url);
            }
            const auto chosen = co_await _prompts->chooseOne(question);
            if (guard && chosen)
                setAddress(found.at(*chosen).url);
        }
    } catch (const std::exception &error) {
        if (guard)
            _fail(error);
    }
    if (guard) {
        _setDiscovering(false);
        _discoveryProgress.clear();
        Q_EMIT discoveryProgressChanged();
    }
}

QCoro::Task<> SetupScreen::_create()
{
    if (busy())
        co_return;
    if (_master.size() < masterMinimum) {
        _setError(u"choose_master_minimum"_s);
        co_return;
    }
    if (_confirmation != _master) {
        _setError(u"passwords_do_not_match"_s);
        co_return;
    }
    QPointer guard(this);
    _setBusy(true);
    _clearError();
    try {
        // Normalised again here: the field keeps the text as typed. An address that stopped
        // being valid since step 0 is reported like the other errors of this step.
        const QString homeUrl = normalizeServerUrl(_address);
        VaultSession session = co_await _repository.create(_master);
        if (!guard)
            co_return;
        if (_preferences) {
            AppStorage storage(*_preferences);
            storage.saveHomeUrl(homeUrl);
            ExperienceSettings experience;
            experience.localHomeUrl = isPrivateNetworkUrl(homeUrl) ? homeUrl : QString();
            experience.automaticNetwork = false;
            experience.displayProfile = DisplayProfile::computer;
            storage.saveExperienceSettings(experience);
        }
        _clearPasswords();
        _setBusy(false);
        _accept(std::move(session)); // replaces this screen: nothing may follow
        co_return;
    } catch (const std::exception &error) {
        if (guard)
            _fail(error);
    }
    if (guard)
        _setBusy(false);
}
