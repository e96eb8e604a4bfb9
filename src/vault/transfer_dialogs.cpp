/*
 * Holds the state and decisions behind the dialogs that share a vault, show or read an invitation,
 * and choose what to import. The view writes the fields through properties, and a setter whose
 * value does not change emits nothing. A yes goes through finish(), which records the answer and
 * then closes, so each override of accept() checks or stores its own result first. The ticks are
 * only wishes until then: chosenConfiguration() yields nothing before the dialog is accepted.
 */
#include "vault/transfer_dialogs.h"

#include "core/durable_file.h"
#include "core/secret_bytes.h"
#include "platform/firewall_settings.h"
#include "vault/credential_merge.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

void TransferDialog::accept()
{
    finish(true);
}

void TransferDialog::finish(bool accepted)
{
    if (isClosed())
        return; // a dialog may report both "accepted" and "closed"
    // Stored before close(), so that code run by the closing already finds the answer in
    // accepted().
    _accepted = accepted;
    close();
}

void TransferPasswordDialog::setPassword(const QString &password)
{
    if (password == _password)
        return;
    _password = password;
    Q_EMIT passwordChanged();
}

// Hands the text over once: a second call returns an empty text unless something was typed in
// between. The signal goes out even if the field was already empty.
QString TransferPasswordDialog::takePassword()
{
    QString password = _password;
    wipe(_password);
    _password.clear();
    Q_EMIT passwordChanged();
    return password;
}

TransferContentDialog::TransferContentDialog(int credentialCount, bool agentAvailable, QObject *parent)
    : TransferDialog(parent)
    , _credentialCount(credentialCount)
    , _agentAvailable(agentAvailable)
    , _agent(agentAvailable)
{ }

void TransferContentDialog::setIncludeCredentials(bool include)
{
    if (include == _credentials)
        return;
    _credentials = include;
    Q_EMIT choiceChanged();
}

void TransferContentDialog::setIncludeConfiguration(bool include)
{
    if (include == _configuration)
        return;
    _configuration = include;
    Q_EMIT choiceChanged();
}

void TransferContentDialog::setIncludeAgent(bool include)
{
    // Reduced before the comparison: with no agent available, a request for true becomes false,
    // equals the stored false and returns without a signal.
    include = include && _agentAvailable;
    if (include == _agent)
        return;
    _agent = include;
    Q_EMIT choiceChanged();
}

void TransferContentDialog::accept()
{
    if (canContinue())
        finish(true);
}

// _content is declared before _matrix, so the encoder reads the invitation from the member and not
// from the parameter, which is moved from by then. Swapping the two fields would break this.
TransferQrDialog::TransferQrDialog(Content content, QObject *parent)
    : TransferDialog(parent)
    , _content(std::move(content))
    , _matrix(qrcode::encode(_content.invitation))
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    qrcode::render(_matrix, 1, 0).save(&buffer, "PNG");
    _qrImage = u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64());
    _countdown.setInterval(250);
    connect(&_countdown, &QTimer::timeout, this, &TransferQrDialog::_tick);
    // Called once by hand, so that secondsLeft is right before the first timeout a quarter of a
    // second later.
    _tick();
    _countdown.start();
}

TransferQrDialog::~TransferQrDialog()
{
    wipe(_content.invitation);
}

QString TransferQrDialog::timeLeft() const
{
    return QString::number(_secondsLeft / 60) + u':'
        + QString::number(_secondsLeft % 60).rightJustified(2, u'0');
}

bool TransferQrDialog::canOpenFirewallSettings() const
{
    return firewallsettings::canOpen();
}

void TransferQrDialog::copyLink()
{
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        application->clipboard()->setText(_content.invitation);
        _setNotice(u"transfer_link_copied"_s);
    }
}

bool TransferQrDialog::saveImage()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::homePath();
    const QString name = u"oakharbor-transfer-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString path = QDir(folder).filePath(name + u".png"_s);
    // The name is exact to the second, so another picture in the same second gets -2, the next one
    // -3.
    for (int index = 2; QFileInfo::exists(path); ++index)
        path = QDir(folder).filePath(name + u'-' + QString::number(index) + u".png"_s);
    return saveImageTo(path);
}

bool TransferQrDialog::saveImageTo(const QString &path)
{
    // A quiet zone of four modules, as readers expect of a printed or captured code.
    constexpr int moduleSize = 10;
    // The picture carries the key: owner-only, like the vault.
    bool saved = false;
    QByteArray png;
    QBuffer buffer(&png);
    if (!_matrix.isEmpty() && buffer.open(QIODevice::WriteOnly)
        && qrcode::render(_matrix, moduleSize, 4 * moduleSize).save(&buffer, "PNG")) {
        try {
            durable::replaceFile(path, png, FileAccess::OwnerOnly);
            saved = true;
        } catch (const FileError &) { }
    }
    wipe(png);
    // Set before the notice, whose signal announces savedPath too; a failed save clears the path
    // of an earlier one.
    _savedPath = saved ? path : QString();
    _setNotice(saved ? u"qr_image_saved"_s : u"qr_image_not_saved"_s);
    return saved;
}

void TransferQrDialog::openFirewallSettings()
{
    firewallsettings::open();
}

void TransferQrDialog::_tick()
{
    // remainingTime() is -1 for a deadline set to Forever, which the clamp turns into 0, so the
    // countdown needs a finite deadline.
    const qint64 remaining = std::max<qint64>(0, _content.deadline.remainingTime());
    // Rounded up, so 0 appears only once the time is over: 1 ms left gives 1, and 59001 ms gives
    // 60.
    const int seconds = int((remaining + 999) / 1000);
    if (seconds == 0)
        _countdown.stop();
    if (seconds == _secondsLeft)
        return;
    _secondsLeft = seconds;
    Q_EMIT secondsLeftChanged();
}

void TransferQrDialog::_setNotice(const QString &key)
{
    // Emitted even for the same key: two saves in a row share a notice but not a path, and
    // savedPath has no signal of its own.
    _notice = key;
    Q_EMIT noticeChanged();
}

TransferImportDialog::TransferImportDialog(Summary summary, QObject *parent)
    : TransferDialog(parent)
    , _summary(std::move(summary))
    // The agent access is offered ticked only where there is none to lose, and the configuration
    // only where it replaces nothing set here: pressing through the defaults changes nothing the
    // user relies on.
    , _importAgent(_summary.hasAgent && !_summary.agentReplaces)
    , _importConfiguration(_summary.configuration && !_summary.configuration->changesExisting)
{ }

TransferImportDialog::Summary TransferImportDialog::summarize(const VaultTransferBundle &bundle,
    const QList<VaultCredential> &stored, bool agentHere, const VelmoraTransferConfiguration &current,
    QString source)
{
    Summary summary;
    summary.total = int(bundle.credentials.size());
    summary.updated = CredentialMerge::countUpdates(stored, bundle.credentials);
    summary.newCount = summary.total - summary.updated;
    summary.source = std::move(source);
    summary.hasAgent = bundle.homepageAgent.has_value();
    // Set from this device alone, so it can be true for a bundle without an agent; read it
    // together with hasAgent.
    summary.agentReplaces = agentHere;
    if (bundle.configuration)
        summary.configuration = ConfigurationReview::of(current, *bundle.configuration);
    return summary;
}

QVariantList TransferImportDialog::configurationChanges() const
{
    using Kind = ConfigurationReview::Change::Kind;
    QVariantList rows;
    if (!_summary.configuration)
        return rows;
    const ConfigurationReview &review = *_summary.configuration;
    // weakensLock() judges the review as a whole, so when it is true both lock rows carry the
    // warning, not just the one that weakens it.
    for (const ConfigurationReview::Change &change : review.changes) {
        // Where pages are opened and filled, or the lock weakened.
        const bool warning = change.kind == Kind::homeUrl || change.kind == Kind::localHomeUrl
            || change.kind == Kind::mappingAdded || change.kind == Kind::mappingChanged
            || ((change.kind == Kind::lockOnBackground || change.kind == Kind::inactivity) && review.weakensLock());
        rows.append(QVariantMap {
            { u"kind"_s, ConfigurationReview::kindName(change.kind) },
            { u"name"_s, change.name },
            { u"before"_s, change.before },
            { u"after"_s, change.after },
            { u"warning"_s, warning },
        });
    }
    return rows;
}

void TransferImportDialog::setImportAgent(bool import)
{
    import = import && _summary.hasAgent;
    if (import == _importAgent)
        return;
    _importAgent = import;
    Q_EMIT choiceChanged();
}

void TransferImportDialog::setImportConfiguration(bool import)
{
    import = import && _summary.configuration;
    if (import == _importConfiguration)
        return;
    _importConfiguration = import;
    Q_EMIT choiceChanged();
}

void TransferImportDialog::setAcceptWeakerLock(bool accept)
{
    accept = accept && weakensLock();
    if (accept == _acceptWeakerLock)
        return;
    _acceptWeakerLock = accept;
    Q_EMIT choiceChanged();
}

void TransferImportDialog::accept()
{
    if (canImport())
        finish(true);
}

std::optional<VelmoraTransferConfiguration> TransferImportDialog::chosenConfiguration(
    const std::optional<VelmoraTransferConfiguration> &received) const
{
    // The review is needed besides the received configuration, since it holds the lock settings
    // from before that are compared below.
    if (!accepted() || !_importConfiguration || !received || !_summary.configuration)
        return std::nullopt;
    VelmoraTransferConfiguration chosen = *received;
    if (!_acceptWeakerLock) {
        const VaultLockSettings lock = stricterLock(_summary.configuration->lockBefore, { chosen.lockOnBackground, chosen.inactivityMinutes });
        chosen.lockOnBackground = lock.lockOnBackground;
        chosen.inactivityMinutes = lock.inactivityMinutes;
    }
    return chosen;
}

void TransferInstructionsDialog::accept()
{
    // Stored before finish(), so that code run by the closing can already read choice().
    _choice = Choice::ShowQr;
    finish(true);
}

void TransferInstructionsDialog::chooseScan()
{
    _choice = Choice::Scan;
    finish(true);
}

TransferScanDialog::TransferScanDialog(QString link, QObject *parent)
    : TransferDialog(parent)
    , _link(std::move(link))
{ }

void TransferScanDialog::setLink(const QString &link)
{
    if (link == _link)
        return;
    _link = link;
    _setError(QString());
    Q_EMIT linkChanged();
}

void TransferScanDialog::openImage(const QUrl &file)
{
    const QImage image(file.toLocalFile());
    const std::optional<QString> text = qrcode::read(image);
    if (!text) {
        _setError(u"qr_image_unreadable"_s);
        return;
    }
    // Must come before the decoding: a changed link clears the error, and would take away the
    // message set below. The decoded invitation is dropped, as accept() decodes the link again.
    setLink(*text);
    try {
        VaultTransferInvitation::decode(_link.trimmed());
    } catch (const VaultTransferException &error) {
        _setError(error.message());
    }
}

void TransferScanDialog::accept()
{
    const QString text = _link.trimmed();
    // A text with the invitation's scheme is not tried as a file. Anything else is resolved as a
    // path, a relative one against the home folder, and read as a picture if that file exists.
    if (!text.startsWith(u"velmora:"_s, Qt::CaseInsensitive)) {
        const QUrl file = QUrl::fromUserInput(text, QDir::homePath(), QUrl::AssumeLocalFile);
        if (file.isLocalFile() && QFileInfo(file.toLocalFile()).isFile()) {
            openImage(file);
            if (!errorMessage().isEmpty())
                return;
        }
    }
    try {
        // Reads _link again and not text, because openImage() may have replaced a path with the
        // code's content.
        _invitation = VaultTransferInvitation::decode(_link.trimmed());
    } catch (const VaultTransferException &error) {
        _setError(error.message());
        return;
    }
    // Done only after a successful decoding, so a refused link stays in the field to be corrected.
    wipe(_link);
    finish(true);
}
