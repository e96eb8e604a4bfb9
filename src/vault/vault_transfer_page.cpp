/*
 * Drives one side of an encrypted vault transfer from the user interface: it asks for the password
 * and the content, shows dialogs, runs the network step and merges what arrives into the open
 * session. Public entries start a coroutine and return, and outcomes reach the views through the
 * message and busy properties. Sending goes through password, content choice and then network;
 * receiving goes through network, then a separate import that saves the vault before it touches
 * the preferences. Because the page can be destroyed during any wait, the coroutines hold a guard
 * pointer and check it before using the page again.
 */
#include "vault/vault_transfer_page.h"

#include "core/dialog_host.h"
#include "core/prompt_service.h"
#include "vault/credential_merge.h"
#include "vault/vault_repository.h"

#include <QSettings>

using namespace Qt::StringLiterals;

// The network interfaces pointer is dereferenced here, so it must not be null, and the service is
// built from the member copy of the services, which is declared before it and therefore ready.
// Repository and session are kept as references: both must outlive the page.
VaultTransferPage::VaultTransferPage(
    const VaultRepository &repository, VaultSession &session, VaultTransferServices services, QObject *parent)
    : QObject(parent)
    , _repository(repository)
    , _session(session)
    , _services(std::move(services))
    , _service(*_services.interfaces, _services.options)
{ }

VaultTransferPage::~VaultTransferPage() = default;

void VaultTransferPage::share()
{
    _detach(_share());
}

void VaultTransferPage::receiveWithQr()
{
    _detach(_receiveWithQr());
}

void VaultTransferPage::openLink(const QString &link)
{
    _detach(_scan(link));
}

void VaultTransferPage::_setBusy(bool busy)
{
    if (busy == _busy)
        return;
    _busy = busy;
    Q_EMIT busyChanged();
}

void VaultTransferPage::_setMessage(const QString &message)
{
    if (message == _message)
        return;
    _message = message;
    Q_EMIT messageChanged();
}

// The page is the context of the connection, so nothing is called back once it is gone. The empty
// callback drops the completion; an action reports its outcome through the message instead.
void VaultTransferPage::_detach(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

// The action is a parameter by value on purpose: a coroutine lambda reads its captures from the
// lambda object, and this frame keeps that object alive until the awaited task has ended. Failures
// end here as the message and are not passed on, so a caller that must know whether the action
// succeeded needs a flag of its own.
QCoro::Task<> VaultTransferPage::_run(std::function<QCoro::Task<>()> action)
{
    if (_busy)
        co_return;
    QPointer<VaultTransferPage> guard(this);
    _setBusy(true);
    _setMessage(QString());
    std::optional<QString> failure;
    try {
        auto task = action();
        co_await std::move(task);
    } catch (const AppException &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        // Not one of the transfer's own failures (a port that cannot be had): its text, rather
        // than losing it.
        failure = QString::fromUtf8(error.what());
    }
    // The page may have been destroyed during the action; from here on its members are touched
    // only if it still exists.
    if (!guard)
        co_return;
    if (failure)
        _setMessage(*failure);
    // Cleared after the message is set, so a view reacting to the end of the busy state already
    // finds the final text.
    _setBusy(false);
}

QCoro::Task<std::optional<VaultSession>> VaultTransferPage::_reauthenticate()
{
    QPointer<VaultTransferPage> guard(this);
    auto *dialog = new TransferPasswordDialog(this);
    co_await _services.dialogs->show(dialog);
    if (!guard)
        co_return std::nullopt;
    QString password = dialog->takePassword();
    dialog->deleteLater();
    // An empty password counts as a cancel: the vault file is not opened and no message appears.
    if (!dialog->accepted() || password.isEmpty())
        co_return std::nullopt;
    std::optional<QString> failure;
    std::optional<VaultSession> session;
    try {
        // A fresh session read from the file: what is shared is what this password opens.
        session = co_await _repository.unlock(password);
    } catch (const AppException &error) {
        failure = error.message();
    }
    // The repository made its own copy at the call, so this one can go as soon as the unlock has
    // ended, accepted or refused, and before the check that may leave the function.
    wipe(password);
    if (!guard)
        co_return std::nullopt;
    if (failure) {
        _setMessage(*failure);
        co_return std::nullopt;
    }
    co_return session;
}

QCoro::Task<std::optional<VaultTransferBundle>> VaultTransferPage::_selectBundle(const VaultSession &session)
{
    QPointer<VaultTransferPage> guard(this);
    // Captured before the dialog opens, so what is sent are the preferences as they stood then.
    // Without a preferences store this stays empty, and so does that part of the bundle.
    std::optional<VelmoraTransferConfiguration> configuration;
    if (_services.preferences)
        configuration = VelmoraTransferConfiguration::capture(*_services.preferences);
    auto *dialog = new TransferContentDialog(
        int(session.data.credentials.size()), session.data.homepageAgent.has_value(), this);
    co_await _services.dialogs->show(dialog);
    if (!guard)
        co_return std::nullopt;
    // Deletion waits for the event loop, and there is no suspension between here and the return,
    // so the choices can still be read from the dialog below.
    dialog->deleteLater();
    if (!dialog->accepted())
        co_return std::nullopt;
    VaultTransferBundle bundle;
    if (dialog->includeCredentials())
        bundle.credentials = session.data.credentials;
    if (dialog->includeAgent())
        bundle.homepageAgent = session.data.homepageAgent;
    if (dialog->includeConfiguration())
        bundle.configuration = configuration;
    co_return bundle;
}

QCoro::Task<std::optional<QHostAddress>> VaultTransferPage::_selectAddress()
{
    const QList<LocalTransferAddress> addresses = _service.localAddresses();
    // A single candidate needs no question. An empty list does not get here, since the service
    // throws instead and the caller's run shows that message.
    if (addresses.size() == 1)
        co_return addresses.first().address;
    if (!_services.prompts)
        co_return std::nullopt;
    PromptRequest::Question question;
    question.title = u"transfer_network_choice"_s;
    question.message = u"transfer_network_choice_help"_s;
    // Options are added in the order of the address list, because the answer is an index into it:
    // choosing 1 returns the second address.
    for (const LocalTransferAddress &address : addresses) {
        question.options.append(address.address.toString());
        question.optionDetails.append(address.interfaceName);
    }
    QPointer<PromptService> prompts(_services.prompts);
    const std::optional<int> chosen = co_await prompts->chooseOne(question);
    if (!chosen)
        co_return std::nullopt;
    co_return addresses.at(*chosen).address;
}

// The host is borrowed for the whole wait: the caller owns it and must keep it until this task has
// ended.
QCoro::Task<> VaultTransferPage::_showQr(
    QString help, VaultTransferHost &host, QString title, std::function<void(VaultTransferBundle, QString)> onBundle)
{
    TransferQrDialog::Content content;
    content.title = std::move(title);
    content.help = std::move(help);
    content.invitation = host.invitation().encode();
    content.endpoint = host.endpoint();
    // Taken from the host's own remaining time, so the countdown shown ends with the code and does
    // not start afresh with the dialog.
    content.deadline = QDeadlineTimer(host.remainingTime());
    QPointer<VaultTransferPage> guard(this);
    auto *dialog = new TransferQrDialog(std::move(content), this);
    // A completed transfer closes the code (and hands on what arrived); a failed one leaves it
    // until the user closes it. Queued, and tied to the dialog: the host is never deleted inside
    // its own signal, and a completion after the dialog closed reaches nothing.
    QPointer<VaultTransferHost> watched(&host);
    connect(
        &host, &VaultTransferHost::completed, dialog,
        [dialog, watched, onBundle = std::move(onBundle)] {
            if (!watched || !watched->succeeded())
                return;
            // Moved out of the host, whose destructor wipes a bundle still in it. A host that was
            // offering data has none here, so for sharing the code just closes.
            std::optional<VaultTransferBundle> bundle = watched->takeBundle();
            dialog->finish(false);
            if (bundle && onBundle)
                onBundle(std::move(*bundle), watched->sourceAddress());
        },
        Qt::QueuedConnection);
    co_await _services.dialogs->show(dialog);
    if (guard)
        dialog->deleteLater();
}

QCoro::Task<> VaultTransferPage::_share()
{
    // Two flags cover two phases: the password and content dialogs come before the busy state, so
    // without the first one a second click would open a second password dialog.
    if (_preparing || _busy)
        co_return;
    QPointer<VaultTransferPage> guard(this);
    auto selection = _bundleToSend();
    std::optional<VaultTransferBundle> bundle = co_await std::move(selection);
    if (!guard || !bundle)
        co_return;

    // A std::function needs a callable that can be copied; the shared pointer lets the copies
    // refer to one bundle, which is then moved into the host.
    auto offered = std::make_shared<VaultTransferBundle>(std::move(*bundle));
    // Each step is made in a statement of its own: g++ 12 destroys a capturing lambda twice when it
    // is a temporary inside a co_await expression.
    std::function<QCoro::Task<>()> action = [this, guard, offered]() -> QCoro::Task<> {
        const std::optional<QHostAddress> address = co_await _selectAddress();
        if (!guard || !address)
            co_return;
        const std::unique_ptr<VaultTransferHost> host = _service.share(std::move(*offered), *address);
        auto shown = _showQr(u"qr_expiry"_s, *host, u"scan_from_new_device"_s);
        co_await std::move(shown);
        // Needed when the user closed the code early: it stops the server and wipes the offered
        // data. The outcome can still be read afterwards, as the host object lives to the end of
        // this block.
        host->close();
        if (guard && host->succeeded())
            _setMessage(u"vault_transferred"_s);
    };
    auto run = _run(std::move(action));
    co_await std::move(run);
}

QCoro::Task<std::optional<VaultTransferBundle>> VaultTransferPage::_bundleToSend()
{
    QPointer<VaultTransferPage> guard(this);
    // Set before the first dialog. Exceptions are caught below, so the flag is cleared on success,
    // cancel and failure alike.
    _preparing = true;
    std::optional<VaultTransferBundle> bundle;
    std::optional<QString> failure;
    try {
        std::optional<VaultSession> session = co_await _reauthenticate();
        if (guard && session) {
            auto selection = _selectBundle(*session);
            bundle = co_await std::move(selection);
        }
    } catch (const std::exception &error) {
        // Not one of the vault's refusals (those are shown by _reauthenticate): a settings store
        // that cannot be read, say. Shown rather than lost.
        failure = QString::fromUtf8(error.what());
    }
    if (!guard)
        co_return std::nullopt;
    _preparing = false;
    if (failure)
        _setMessage(*failure);
    co_return bundle;
}

QCoro::Task<> VaultTransferPage::_receiveWithQr()
{
    QPointer<VaultTransferPage> guard(this);
    std::function<QCoro::Task<>()> action = [this, guard]() -> QCoro::Task<> {
        const std::optional<QHostAddress> address = co_await _selectAddress();
        if (!guard || !address)
            co_return;
        const std::unique_ptr<VaultTransferHost> host = _service.receive(*address);
        // The import starts as soon as the bundle is in, and is not part of this network step.
        std::function<void(VaultTransferBundle, QString)> onBundle = [guard](VaultTransferBundle bundle, QString source) {
            // Runs after the code has closed, possibly with the page gone, hence the guard.
            // Detaching it lets the network step finish without waiting for the import dialog.
            if (guard)
                guard->_detach(guard->_import(std::move(bundle), std::move(source)));
        };
        auto shown = _showQr(u"source_scan_help"_s, *host, u"receive_on_device"_s, std::move(onBundle));
        co_await std::move(shown);
        host->close();
    };
    auto run = _run(std::move(action));
    co_await std::move(run);
}

// The order matters: the user decides, the session is changed in memory, the vault is saved, and
// only then are preferences applied. The bundle is wiped whether the import is accepted or
// refused.
QCoro::Task<> VaultTransferPage::_import(VaultTransferBundle bundle, QString source)
{
    QPointer<VaultTransferPage> guard(this);
    const VelmoraTransferConfiguration current = _services.preferences
        ? VelmoraTransferConfiguration::capture(*_services.preferences)
        : VelmoraTransferConfiguration();
    auto *dialog = new TransferImportDialog(
        TransferImportDialog::summarize(bundle, _session.data.credentials,
            _session.data.homepageAgent.has_value(), current, std::move(source)),
        this);
    co_await _services.dialogs->show(dialog);
    // The dialog is the page's child: it is gone with the page.
    const bool accepted = guard && dialog->accepted();
    if (guard)
        dialog->deleteLater();
    if (!accepted) {
        bundle.wipe();
        co_return;
    }
    // The dialog is already marked for deletion but stays valid until control returns to the event
    // loop, so these answers must be read before the save suspends.
    const bool importAgent = dialog->importAgent();
    const std::optional<VelmoraTransferConfiguration> configuration
        = dialog->chosenConfiguration(bundle.configuration);

    CredentialMerge(_session.data.credentials).mergeAll(bundle.credentials);
    if (importAgent)
        _session.data.homepageAgent = bundle.homepageAgent;
    // Must follow the merge, which still needs the passwords and the token.
    bundle.wipe();

    std::optional<QString> failure;
    try {
        co_await _repository.save(_session);
    } catch (const std::exception &) {
        // What was merged stays in the session; the next save writes it.
        failure = u"vault_save_failed"_s;
    }
    if (!guard)
        co_return;
    bool applied = false;
    // After a failed save the preferences stay untouched, so the vault error remains the message
    // and the signal is not sent.
    if (!failure && configuration && _services.preferences) {
        try {
            configuration->apply(*_services.preferences);
            applied = true;
        } catch (const AppException &error) {
            failure = error.message();
        }
    }
    _setMessage(failure.value_or(u"import_complete"_s));
    if (applied)
        Q_EMIT configurationApplied();
}

QCoro::Task<> VaultTransferPage::_scan(QString link)
{
    QPointer<VaultTransferPage> guard(this);
    auto *dialog = new TransferScanDialog(std::move(link), this);
    co_await _services.dialogs->show(dialog);
    if (!guard)
        co_return;
    dialog->deleteLater();
    std::optional<VaultTransferInvitation> invitation = dialog->takeInvitation();
    if (!dialog->accepted() || !invitation)
        co_return;
    // The mode is named from this side: a pull code makes this device fetch, a push code makes it
    // send. Only the chosen branch runs, so the invitation is moved once.
    auto transfer = invitation->mode == VaultTransferMode::pull ? _pull(std::move(*invitation))
                                                                : _push(std::move(*invitation));
    co_await std::move(transfer);
}

QCoro::Task<> VaultTransferPage::_pull(VaultTransferInvitation invitation)
{
    QPointer<VaultTransferPage> guard(this);
    // Carries the result out of the action, which returns nothing. It stays empty when the
    // download failed or the run was skipped as busy.
    auto fetched = std::make_shared<std::optional<VaultTransferBundle>>();
    auto shared = std::make_shared<VaultTransferInvitation>(std::move(invitation));
    std::function<QCoro::Task<>()> action = [this, fetched, shared]() -> QCoro::Task<> {
        auto download = _service.pull(shared->clone());
        *fetched = co_await std::move(download);
    };
    auto run = _run(std::move(action));
    co_await std::move(run);
    // Done after the run has ended, so the page is no longer busy while the import dialog is open.
    if (guard && *fetched) {
        auto import = _import(std::move(**fetched), shared->url.host());
        co_await std::move(import);
    }
}

QCoro::Task<> VaultTransferPage::_push(VaultTransferInvitation invitation)
{
    // Checked before the password is asked for, since the later run would silently do nothing on a
    // busy page.
    if (_preparing || _busy)
        co_return;
    QPointer<VaultTransferPage> guard(this);
    auto selection = _bundleToSend();
    std::optional<VaultTransferBundle> bundle = co_await std::move(selection);
    if (!guard || !bundle)
        co_return;
    // Becomes true only after the upload returned without an exception; otherwise the failure text
    // set by the run must stay and not be replaced by the success message.
    auto sent = std::make_shared<bool>(false);
    auto shared = std::make_shared<VaultTransferInvitation>(std::move(invitation));
    auto offered = std::make_shared<VaultTransferBundle>(std::move(*bundle));
    std::function<QCoro::Task<>()> action = [this, sent, shared, offered]() -> QCoro::Task<> {
        auto upload = _service.push(shared->clone(), std::move(*offered));
        co_await std::move(upload);
        *sent = true;
    };
    auto run = _run(std::move(action));
    co_await std::move(run);
    if (guard && *sent)
        _setMessage(u"vault_sent"_s);
}
