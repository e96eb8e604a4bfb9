#include "vault/vault_gate.h"

#include "app/app_strings.h"
#include "platform/app_lifecycle.h"
#include "platform/screen_awake.h"
#include "vault/vault_repository.h"

#include <QEvent>
#include <QSettings>
#include <QWindow>

#include <algorithm>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

VaultGate::VaultGate(Services services, QObject *parent)
    : QObject(parent)
    , _services(std::move(services))
    , _automaticUnlock(std::make_unique<AutomaticVaultService>(*_services.automaticUnlockStore))
{
    _inactivityTimer.setSingleShot(true);
    connect(&_inactivityTimer, &QTimer::timeout, this, &VaultGate::_checkInactivity);
    _rebuildDeviceUnlockService();
    if (_services.strings)
        connect(_services.strings, &AppStrings::codeChanged, this, &VaultGate::_rebuildDeviceUnlockService);
}

VaultGate::~VaultGate()
{
    // The shell writes its tabs as it goes and may hold the session: it goes first.
    delete _shell.data();
    _inactivityTimer.stop();
    if (_started && _services.screenAwake)
        _services.screenAwake->disable();
}

void VaultGate::start()
{
    if (_started)
        return;
    _started = true;
    if (_services.lifecycle) {
        connect(_services.lifecycle, &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
            if (_lockSettings.lockOnBackground
                && (state == AppLifecycleState::Paused || state == AppLifecycleState::Hidden))
                _lock();
            else if (state == AppLifecycleState::Resumed)
                _checkInactivity();
        });
        // Asleep, the timer stood still while the deadline passed.
        connect(_services.lifecycle, &AppLifecycle::resumedFromSleep, this, &VaultGate::_checkInactivity);
    }
    if (_services.screenAwake)
        _services.screenAwake->enable();
    QCoro::connect(_inspectVault(), this, [] {});
}

bool VaultGate::biometricSupported() const
{
    return _deviceUnlock->supportsCurrentPlatform();
}

// The prompt of device unlock speaks the language of the moment.
void VaultGate::_rebuildDeviceUnlockService()
{
    const QString code = _services.strings ? _services.strings->code() : QString();
    if (_deviceUnlock && code == _languageCode)
        return;
    _languageCode = code;
    BiometricVaultService::Texts texts;
    if (_services.strings) {
        texts.promptTitle = _services.strings->text(u"unlock_title"_s);
        texts.promptSubtitle = _services.strings->text(u"confirm_identity"_s);
        texts.promptCancel = _services.strings->text(u"cancel"_s);
    }
    _deviceUnlock = std::make_shared<BiometricVaultService>(_services.platform, *_services.deviceUnlockStore,
        *_services.authenticator, _services.androidChannel, std::move(texts));
}

QCoro::Task<> VaultGate::_inspectVault()
{
    QPointer guard(this);
    bool exists = false;
    try {
        exists = co_await _services.repository->exists();
    } catch (...) {
        exists = true; // a vault that cannot even be inspected is not replaced by a new one
    }
    if (!guard)
        co_return;
    AppStorage storage(*_services.preferences);
    const VaultLockSettings lockSettings = storage.loadLockSettings();
    const bool biometricEnabled = storage.loadBiometricEnabled();
    const bool automaticStored = storage.loadAutomaticUnlockEnabled();

    std::unique_ptr<VaultSession> session;
    if (exists && automaticStored) {
        bool failed = false;
        try {
            session
                = std::make_unique<VaultSession>(co_await _automaticUnlock->unlock(*_services.repository));
        } catch (...) {
            failed = true;
        }
        if (failed && guard) {
            // Silent: automatic unlock goes off and the unlock screen asks instead.
            try {
                co_await _automaticUnlock->disable();
            } catch (...) { }
            if (guard)
                AppStorage(*_services.preferences).saveAutomaticUnlockEnabled(false);
        }
    }
    if (!guard)
        co_return;

    _lockSettings = lockSettings;
    _biometricEnabled = biometricEnabled;
    _automaticUnlockEnabled = automaticStored && session;
    _session = std::move(session);
    Q_EMIT flagsChanged();
    _setState(!exists ? State::Setup : _session ? State::Unlocked : State::Locked);
    if (_session) {
        Q_EMIT sessionChanged();
        _recordActivity();
    }
}

void VaultGate::_setState(State state)
{
    if (state == _state)
        return;
    _state = state;
    QPointer<QObject> oldShell = std::exchange(_shell, nullptr);
    _showScreenFor(state);
    Q_EMIT stateChanged();
    // The views let go of the shell on stateChanged and are deleted later; the shell goes after
    // them so that no binding ever sees it gone.
    if (oldShell)
        oldShell->deleteLater();
}

void VaultGate::_showScreenFor(State state)
{
    // The old screen may be the caller (it just handed over a session): delete it later.
    if (_setup)
        _setup->deleteLater();
    if (_unlock)
        _unlock->deleteLater();
    _setup = nullptr;
    _unlock = nullptr;
    auto accept = [this](VaultSession &&session) { _acceptSession(std::move(session)); };
    if (state == State::Setup) {
        _setup = new SetupScreen(
            *_services.repository, *_services.preferences, *_services.prompts, accept, this);
        if (_services.discover)
            _setup->setDiscover(_services.discover);
        _setup->setTransfer(_services.transfer);
        _setup->setDemo(_services.demo);
        if (!_services.setupAddress.isEmpty())
            _setup->setAddress(_services.setupAddress);
    } else if (state == State::Locked) {
        // The screen lives below the gate, so it may ask the gate for the service of the moment.
        _unlock = new UnlockScreen(
            *_services.repository, [this] { return _deviceUnlock; }, _biometricEnabled, accept, this);
    } else if (state == State::Unlocked && _session && _services.makeShell) {
        _shell = _services.makeShell(*this);
    }
}

void VaultGate::_acceptSession(VaultSession &&session)
{
    _session = std::make_unique<VaultSession>(std::move(session));
    Q_EMIT sessionChanged();
    _setState(State::Unlocked);
    _recordActivity();
}

void VaultGate::_recordActivity()
{
    if (!_session)
        return;
    _inactivityTimer.stop();
    _inactivityDeadline.reset();
    if (!_lockSettings.inactivityMinutes)
        return;
    const int minutes = std::clamp(*_lockSettings.inactivityMinutes, 0, maxInactivityMinutes);
    const qint64 period = minutes * qint64(_services.minute.count());
    _inactivityDeadline = _services.clock->nowMillis() + period;
    _inactivityTimer.start(int(std::min<qint64>(period, std::numeric_limits<int>::max())));
}

// The timer runs on the monotonic clock, which stops while the machine is suspended; it only
// says when to look again. Whether the period is over is the clock's to say.
void VaultGate::_checkInactivity()
{
    if (!_inactivityDeadline || !_session)
        return;
    const qint64 remaining = *_inactivityDeadline - _services.clock->nowMillis();
    if (remaining <= 0) {
        _lock();
        return;
    }
    _inactivityTimer.start(int(std::min<qint64>(remaining, std::numeric_limits<int>::max())));
}

void VaultGate::_lock()
{
    _inactivityTimer.stop();
    _inactivityDeadline.reset();
    if (!_session)
        return;
    std::unique_ptr<VaultSession> session = std::move(_session);
    QPointer<QObject> shell = _shell;
    Q_EMIT sessionChanged();
    _setState(State::Locked);
    // The shell goes at the next turn of the event loop, and a step of it may still be waiting
    // on the session: the key is wiped with the shell rather than left to a dangling pointer.
    if (shell)
        QObject::connect(
            shell, &QObject::destroyed, [held = std::shared_ptr<VaultSession>(std::move(session))] {});
    // Without a shell the session (and its key) ends here.
}

void VaultGate::_updateLockSettings(const VaultLockSettings &settings)
{
    _lockSettings = settings;
    _recordActivity();
}

QCoro::Task<std::optional<QString>> VaultGate::_setBiometricEnabled(bool enabled)
{
    if (enabled && _automaticUnlockEnabled)
        co_return _services.strings->text(u"disable_automatic_first"_s);
    if (!_session)
        co_return _services.strings->text(u"vault_must_be_unlocked"_s);
    QPointer guard(this);
    const std::shared_ptr<BiometricVaultService> service = _deviceUnlock;
    AppStrings *strings = _services.strings;
    try {
        if (enabled)
            co_await service->enable(*_session);
        else
            co_await service->disable();
    } catch (const BiometricVaultException &error) {
        co_return strings->error(error.message());
    }
    if (!guard)
        co_return std::nullopt;
    AppStorage(*_services.preferences).saveBiometricEnabled(enabled);
    if (_biometricEnabled != enabled) {
        _biometricEnabled = enabled;
        Q_EMIT flagsChanged();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> VaultGate::_setAutomaticUnlockEnabled(bool enabled)
{
    if (enabled && _biometricEnabled)
        co_return _services.strings->text(u"disable_device_first"_s);
    if (!_session)
        co_return _services.strings->text(u"vault_must_be_unlocked"_s);
    QPointer guard(this);
    AppStrings *strings = _services.strings;
    try {
        if (enabled)
            co_await _automaticUnlock->enable(*_session);
        else
            co_await _automaticUnlock->disable();
    } catch (const AutomaticVaultException &error) {
        co_return strings->error(error.message());
    }
    if (!guard)
        co_return std::nullopt;
    AppStorage(*_services.preferences).saveAutomaticUnlockEnabled(enabled);
    if (_automaticUnlockEnabled != enabled) {
        _automaticUnlockEnabled = enabled;
        Q_EMIT flagsChanged();
    }
    co_return std::nullopt;
}

void VaultGate::watchWindow(QWindow *window)
{
    if (window)
        window->installEventFilter(this);
}

bool VaultGate::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        _recordActivity(); // observed only: the event goes on to the shell
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
