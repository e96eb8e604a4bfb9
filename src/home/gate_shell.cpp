/*
 * Builds the home shell for an opened vault: the gate's session, settings and switches go into the
 * shell's configuration, and the shell's reports become calls back on the gate. Each callback
 * holds a guarded pointer and leaves the gate alone once it is gone. With an external browser, the
 * pane factory is wrapped before the services move into the shell, so its panes already report
 * such links.
 */
#include "home/gate_shell.h"

#include "home/external_links.h"
#include "vault/vault_gate.h"

#include <QPointer>

namespace {

// Stands in for the answer of a gate that is gone: none means success, so no text is shown.
QCoro::Task<std::optional<QString>> nothingToSay()
{
    co_return std::nullopt;
}

} // namespace

HomeShell *makeShellForGate(VaultGate &gate, HomeShell::Services services)
{
    const QPointer<VaultGate> guard(&gate);
    HomeShell::Configuration configuration;
    configuration.repository = gate.repository();
    configuration.session = gate.session();
    configuration.lockSettings = gate.lockSettings();
    configuration.biometricSupported = gate.biometricSupported();
    configuration.biometricEnabled = gate.biometricEnabled();
    configuration.automaticUnlockEnabled = gate.automaticUnlockEnabled();
    configuration.onBiometricEnabledChanged
        = [guard](bool enabled) { return guard ? guard->_setBiometricEnabled(enabled) : nothingToSay(); };
    configuration.onAutomaticUnlockChanged = [guard](bool enabled) {
        return guard ? guard->_setAutomaticUnlockEnabled(enabled) : nothingToSay();
    };
    configuration.onLockSettingsChanged = [guard](const VaultLockSettings &settings) {
        if (guard)
            guard->_updateLockSettings(settings);
    };
    configuration.onActivity = [guard] {
        if (guard)
            guard->_recordActivity();
    };
    // The lock deletes the shell: let the caller's step finish first.
    configuration.onLock = [guard] {
        QMetaObject::invokeMethod(
            guard,
            [guard] {
                if (guard)
                    guard->_lock();
            },
            Qt::QueuedConnection);
    };
    // Mail and other links the user clicks in pages open elsewhere, after a question.
    ExternalLinks *links = nullptr;
    if (services.externalBrowser) {
        links = new ExternalLinks({ services.externalBrowser, services.credentials.prompts,
            services.credentials.messages, services.strings });
        services.paneFactory = links->wrap(std::move(services.paneFactory));
    }
    auto *shell = new HomeShell(std::move(configuration), std::move(services), &gate);
    // The links are made without a parent, as the factory must be wrapped before the shell exists;
    // the shell owns them from here on.
    if (links)
        links->setParent(shell);
    return shell;
}
