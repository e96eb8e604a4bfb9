/*
 * Takes a first start from an address and a master password to a stored vault and a session for
 * the owner. `_continue` checks the address and moves to step 1, where `_create` makes the vault,
 * writes the preferences and hands the session over. An import runs beside this:
 * `_importFromDevice` shows a receiving code or goes through `_pullFromDevice`, and both ways end
 * in `_offerImport`, which keeps the accepted bundle for `_create`. The long operations are
 * coroutines during which the screen may be destroyed, so they check a QPointer to it after
 * waiting. The busy flag keeps creation, going back and transfers from overlapping.
 */
#include "vault/setup_screen.h"

#include "browser/address_rules.h"
#include "core/prompt_service.h"
#include "core/secret_bytes.h"
#include "services/app_storage.h"
#include "vault/credential_merge.h"
#include "vault/vault_repository.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {
// Compared with QString::size(), which counts UTF-16 units: 11 plain letters are refused and 12
// pass, while a character outside the basic plane counts as two.
constexpr qsizetype masterMinimum = 12;
}

// The repository is held as a plain reference and must outlive the screen. Preferences and prompts
// are held through QPointer, so they may go first and are tested before use.
SetupScreen::SetupScreen(const VaultRepository &repository, QSettings &preferences, PromptService &prompts,
    AcceptSession accept, QObject *parent)
    : ScreenController(parent)
    , _repository(repository)
    , _preferences(&preferences)
    , _prompts(&prompts)
    , _accept(std::move(accept))
{ }

// Both pointers are needed or nothing changes. The import coroutines test only `_transferService`
// and then use `_dialogs` unchecked, so the two must be set together.
void SetupScreen::setTransfer(VaultTransferServices services)
{
    if (!services.interfaces || !services.dialogs)
        return;
    _dialogs = services.dialogs;
    _transferService.emplace(*services.interfaces, services.options);
    Q_EMIT canImportChanged();
}

int SetupScreen::importedCredentials() const
{
    return _importedBundle ? int(_importedBundle->credentials.size()) : 0;
}

int SetupScreen::importedTabs() const
{
    return _importedBundle && _importedBundle->configuration
        ? int(_importedBundle->configuration->tabs.size())
        : 0;
}

int SetupScreen::importedServices() const
{
    return _importedBundle && _importedBundle->configuration
        ? int(_importedBundle->configuration->serviceMappings.size())
        : 0;
}

// The old bundle is wiped while it is still reachable, since after the assignment nothing here
// could do it. Passing none drops the bundle.
void SetupScreen::_setImportedBundle(std::optional<VaultTransferBundle> bundle)
{
    if (_importedBundle)
        _importedBundle->wipe();
    _importedBundle = std::move(bundle);
    Q_EMIT importedBundleChanged();
}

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

// The fields are wiped in place, past their setters, so the change signals have to be sent from
// here.
void SetupScreen::_clearPasswords()
{
    wipe(_master);
    wipe(_confirmation);
    Q_EMIT masterChanged();
    Q_EMIT confirmationChanged();
}

// The normalised address is dropped: the call only serves to throw on an invalid one. The field
// keeps what the user typed, and `_create` normalises it again.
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

// Refused while busy, because `_create` still reads the bundle after its waits and this would take
// it away.
void SetupScreen::back()
{
    if (busy())
        return;
    _clearError();
    if (_importedBundle)
        _setImportedBundle(std::nullopt);
    _setStep(0);
}

// Has its own flag instead of the busy one: a second search cannot start while one runs, and the
// rest of the screen is not blocked by it.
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
            // The search may still report after the screen is gone.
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
            // Options and details are filled in the order of `found`, so the chosen index can be
            // used on that list directly.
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
    // Reached after a result, an empty result and an error alike, so the button and the progress
    // text never stay in the running state.
    if (guard) {
        _setDiscovering(false);
        _discoveryProgress.clear();
        Q_EMIT discoveryProgressChanged();
    }
}

// The checks come before the busy flag, so a refused password leaves the screen usable at once.
// From there on the flag guards the imported bundle, which must not change between the waits
// below.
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
        // The imported configuration brings its own home address. Otherwise the field is
        // normalised again here (it keeps the text as typed): an address that stopped being valid
        // since step 0 is reported like the other errors of this step.
        const bool configured = _importedBundle && _importedBundle->configuration;
        const QString homeUrl
            = configured ? _importedBundle->configuration->homeUrl : normalizeServerUrl(_address);
        VaultSession session = co_await _repository.create(_master);
        if (!guard)
            co_return;
        // The new vault is stored first, then filled from the bundle and saved a second time under
        // the same session.
        if (_importedBundle) {
            // The credentials come over in their order, encrypted from now on under this vault's key.
            session.data.credentials = _importedBundle->credentials;
            CredentialMerge::makeIdsUnique(session.data.credentials);
            session.data.homepageAgent = _importedBundle->homepageAgent;
            co_await _repository.save(session);
            if (!guard)
                co_return;
        }
        // Preferences are written only after the vault calls succeeded: if one throws, control
        // goes to the handler and the settings stay as they were.
        if (_preferences && configured) {
            _importedBundle->configuration->apply(*_preferences);
        } else if (_preferences) {
            AppStorage storage(*_preferences);
            storage.saveHomeUrl(homeUrl);
            ExperienceSettings experience;
            // A home address on a private network is also stored as the local one; any other
            // leaves the local address empty.
            experience.localHomeUrl = isPrivateNetworkUrl(homeUrl) ? homeUrl : QString();
            experience.automaticNetwork = false;
            experience.displayProfile = DisplayProfile::computer;
            storage.saveExperienceSettings(experience);
        }
        // The bundle and the typed passwords are cleared and the busy flag is lowered before the
        // hand-over, because no member may be touched after it.
        if (_importedBundle)
            _setImportedBundle(std::nullopt);
        _clearPasswords();
        _setBusy(false);
        _accept(std::move(session)); // replaces this screen: nothing may follow
        co_return;
    } catch (const std::exception &error) {
        if (guard)
            _fail(error);
    }
    // Only a failure gets here, as success returned above. The passwords and the bundle are still
    // in place for another try.
    if (guard)
        _setBusy(false);
}

QCoro::Task<TransferInstructionsDialog::Choice> SetupScreen::_showImportInstructions()
{
    QPointer<SetupScreen> guard(this);
    auto *dialog = new TransferInstructionsDialog(this);
    co_await _dialogs->show(dialog);
    // The dialog is a child of this screen and is destroyed with it, so without the guard the
    // pointer must not be touched either.
    if (!guard)
        co_return TransferInstructionsDialog::Choice::None;
    dialog->deleteLater();
    // Dismissing counts as no.
    co_return dialog->accepted() ? dialog->choice() : TransferInstructionsDialog::Choice::None;
}

// Scanning is handed to `_pullFromDevice`; showing a code is done here, with a host that waits for
// the other device while the dialog is open.
QCoro::Task<> SetupScreen::_importFromDevice()
{
    if (busy() || !_transferService)
        co_return;
    QPointer<SetupScreen> guard(this);
    const TransferInstructionsDialog::Choice choice = co_await _showImportInstructions();
    if (!guard)
        co_return;
    if (choice == TransferInstructionsDialog::Choice::Scan) {
        // The busy flag must still be off here: `_pullFromDevice` sets it itself and returns at
        // once when it finds it on.
        auto pull = _pullFromDevice(QString());
        co_await std::move(pull);
        co_return;
    }
    // Tested again because the flag was off while the instructions were open, so another operation
    // may have begun.
    if (choice != TransferInstructionsDialog::Choice::ShowQr || busy())
        co_return;

    _setBusy(true);
    _clearError();
    // Shared between this coroutine and the lambda below, so that neither depends on how long the
    // other lives.
    auto received = std::make_shared<std::optional<VaultTransferBundle>>();
    auto source = std::make_shared<QString>();
    try {
        // On the first eligible address: no choice of the network here.
        const std::unique_ptr<VaultTransferHost> host = _transferService->receive();
        TransferQrDialog::Content content;
        content.title = u"receive_on_device"_s;
        content.help = u"source_scan_receive_steps"_s;
        content.invitation = host->invitation().encode();
        content.endpoint = host->endpoint();
        content.showEndpoint = false;
        // The remaining time becomes a fixed point in time, so the dialog can count down without
        // asking the host.
        content.deadline = QDeadlineTimer(host->remainingTime());
        auto *dialog = new TransferQrDialog(std::move(content), this);
        // The queued call can arrive when the host is already gone; the QPointer then reads null
        // and the lambda does nothing.
        QPointer<VaultTransferHost> watched(host.get());
        // Queued: the host is not deleted inside its own signal (see the transfer page).
        connect(
            host.get(), &VaultTransferHost::completed, dialog,
            [dialog, watched, received, source] {
                // A completion without success leaves the dialog open and `received` empty.
                if (!watched || !watched->succeeded())
                    return;
                *received = watched->takeBundle();
                *source = watched->sourceAddress();
                // The value passed is not looked at here: whether something arrived is decided by
                // `received` after the dialog has closed.
                dialog->finish(false);
            },
            Qt::QueuedConnection);
        co_await _dialogs->show(dialog);
        if (!guard)
            co_return;
        dialog->deleteLater();
        // The host is closed however the dialog ended, also when the user dismissed it before
        // anything arrived.
        host->close();
    } catch (const VaultTransferException &error) {
        _setError(error.message());
    } catch (const std::exception &error) {
        _fail(error);
    }
    if (!guard)
        co_return;
    // The busy flag stays on while the import dialog is open, so the vault cannot be created
    // before the user has decided on the bundle.
    if (*received) {
        auto offer = _offerImport(std::move(**received), *source);
        co_await std::move(offer);
        if (!guard)
            co_return;
    }
    _setBusy(false);
}

// `link` fills in the scan dialog; it is empty when the user came from the import instructions.
// The busy flag is set only after that dialog, so it is tested on both sides of it.
QCoro::Task<> SetupScreen::_pullFromDevice(QString link)
{
    if (busy() || !_transferService)
        co_return;
    QPointer<SetupScreen> guard(this);
    auto *dialog = new TransferScanDialog(std::move(link), this);
    co_await _dialogs->show(dialog);
    if (!guard)
        co_return;
    dialog->deleteLater();
    std::optional<VaultTransferInvitation> invitation = dialog->takeInvitation();
    if (!dialog->accepted() || !invitation || busy())
        co_return;

    _setBusy(true);
    _clearError();
    std::optional<VaultTransferBundle> received;
    // Read now, because the invitation is moved into the download below.
    const QString source = invitation->url.host();
    try {
        // A device without a vault has nothing to send: only a code that offers a download helps.
        if (invitation->mode != VaultTransferMode::pull)
            throw VaultTransferException(transfermessage::invalidQr);
        auto download = _transferService->pull(std::move(*invitation));
        received = co_await std::move(download);
    } catch (const VaultTransferException &error) {
        if (guard)
            _setError(error.message());
    } catch (const std::exception &error) {
        if (guard)
            _fail(error);
    }
    if (!guard)
        co_return;
    if (received) {
        auto offer = _offerImport(std::move(*received), source);
        co_await std::move(offer);
        if (!guard)
            co_return;
    }
    _setBusy(false);
}

// Owns the bundle: it is either wiped after a refusal or moved into the screen for `_create`.
// Callers keep the busy flag on until this is done.
QCoro::Task<> SetupScreen::_offerImport(VaultTransferBundle bundle, QString source)
{
    QPointer<SetupScreen> guard(this);
    VelmoraTransferConfiguration current;
    if (_preferences)
        current = VelmoraTransferConfiguration::capture(*_preferences);
    // An address typed before the import is this device's own: a different one is a change.
    try {
        // An address that does not parse is ignored here, and the captured one stays as the basis
        // for the comparison.
        if (!_address.trimmed().isEmpty())
            current.homeUrl = normalizeServerUrl(_address);
    } catch (const FormatException &) { }
    auto *dialog = new TransferImportDialog(
        TransferImportDialog::summarize(bundle, {}, false, current, std::move(source)), this);
    co_await _dialogs->show(dialog);
    // The guard is tested first, since the dialog pointer is dangling once the screen is gone. In
    // both cases the bundle, a local of this coroutine, still has to be wiped.
    if (!guard || !dialog->accepted()) {
        if (guard)
            dialog->deleteLater();
        bundle.wipe();
        co_return;
    }
    dialog->deleteLater();
    // From here on the bundle holds only the configuration the user chose, which `_create` applies
    // without asking again.
    bundle.configuration = dialog->chosenConfiguration(bundle.configuration);
    if (!dialog->importAgent() && bundle.homepageAgent) {
        // Wiped before the reset, after which the token could no longer be reached.
        wipe(bundle.homepageAgent->token);
        bundle.homepageAgent.reset();
    }
    // Without a configuration the dashboard address is still to be typed: step 0 stays, with the
    // bundle kept for Continue.
    bool addressKnown = bundle.configuration.has_value();
    try {
        // With a configuration the typed address is not even parsed, as `_create` takes the home
        // address from the configuration. Without one, an invalid address throws and leaves the
        // flag false, so the user remains at step 0.
        addressKnown = addressKnown || !normalizeServerUrl(_address).isEmpty();
    } catch (const FormatException &) { }
    _setImportedBundle(std::move(bundle));
    if (addressKnown)
        _setStep(1);
}
