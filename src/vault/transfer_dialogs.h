#pragma once

#include "core/dialog_host.h"
#include "vault/configuration_review.h"
#include "vault/qr_code.h"
#include "vault/vault_transfer_service.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// A dialog of the transfer screens, shown through the dialog host like every other dialog. Its
// state lives here; qml/vault/TransferDialogView.qml draws it and forwards the user's answer.
// Closing it by any other means than `accept` (its Cancel button, Escape, a press outside the box)
// is the answer "no".
class TransferDialog : public DialogController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transfer screens")

public:
    using DialogController::DialogController;

    [[nodiscard]] bool accepted() const { return _accepted; }

    // The user's answer. `accept` may be refused (see canAccept); both are ignored once closed.
    Q_INVOKABLE virtual void accept();
    Q_INVOKABLE void reject() { close(); }
    // Ends the dialog from the program's side (a transfer that completed closes its QR code).
    void finish(bool accepted);

private:
    bool _accepted = false;
};

// Re-authentication before sharing: this device's master password.
class TransferPasswordDialog : public TransferDialog
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transfer screens")
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)

public:
    using TransferDialog::TransferDialog;
    [[nodiscard]] const QString &password() const { return _password; }
    void setPassword(const QString &password);
    // The typed text, untrimmed; the field is wiped.
    [[nodiscard]] QString takePassword();

Q_SIGNALS:
    void passwordChanged();

private:
    QString _password;
};

// What to share: the credentials, the configuration and the agent access.
class TransferContentDialog : public TransferDialog
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transfer screens")
    Q_PROPERTY(int credentialCount READ credentialCount CONSTANT)
    Q_PROPERTY(bool agentAvailable READ agentAvailable CONSTANT)
    Q_PROPERTY(
        bool includeCredentials READ includeCredentials WRITE setIncludeCredentials NOTIFY choiceChanged)
    Q_PROPERTY(bool includeConfiguration READ includeConfiguration WRITE setIncludeConfiguration NOTIFY
            choiceChanged)
    Q_PROPERTY(bool includeAgent READ includeAgent WRITE setIncludeAgent NOTIFY choiceChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY choiceChanged)

public:
    TransferContentDialog(int credentialCount, bool agentAvailable, QObject *parent = nullptr);
    [[nodiscard]] int credentialCount() const { return _credentialCount; }
    [[nodiscard]] bool agentAvailable() const { return _agentAvailable; }
    [[nodiscard]] bool includeCredentials() const { return _credentials; }
    [[nodiscard]] bool includeConfiguration() const { return _configuration; }
    [[nodiscard]] bool includeAgent() const { return _agent; }
    [[nodiscard]] bool canContinue() const { return _credentials || _configuration || _agent; }
    void setIncludeCredentials(bool include);
    void setIncludeConfiguration(bool include);
    // Ignored without an agent access to share.
    void setIncludeAgent(bool include);
    void accept() override;

Q_SIGNALS:
    void choiceChanged();

private:
    int _credentialCount;
    bool _agentAvailable;
    bool _credentials = true;
    bool _configuration = true;
    bool _agent;
};

// The QR code of an invitation, with its help text, the address in use and the time left.
class TransferQrDialog : public TransferDialog
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transfer screens")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString help READ help CONSTANT)
    Q_PROPERTY(QString endpoint READ endpoint CONSTANT)
    Q_PROPERTY(bool showEndpoint READ showEndpoint CONSTANT)
    Q_PROPERTY(QString qrImage READ qrImage CONSTANT)
    Q_PROPERTY(int moduleCount READ moduleCount CONSTANT)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY secondsLeftChanged)
    Q_PROPERTY(QString timeLeft READ timeLeft NOTIFY secondsLeftChanged)
    Q_PROPERTY(bool canOpenFirewallSettings READ canOpenFirewallSettings CONSTANT)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QString savedPath READ savedPath NOTIFY noticeChanged)

public:
    struct Content
    {
        QString title; // catalogue key
        QString help; // catalogue key
        QString invitation; // the encoded invitation
        QString endpoint; // "host:port"; shown when `showEndpoint`
        bool showEndpoint = true;
        // Until when the code is valid; the countdown is drawn from it.
        QDeadlineTimer deadline;
    };

    explicit TransferQrDialog(Content content, QObject *parent = nullptr);
    ~TransferQrDialog() override;

    [[nodiscard]] const QString &title() const { return _content.title; }
    [[nodiscard]] const QString &help() const { return _content.help; }
    [[nodiscard]] const QString &endpoint() const { return _content.endpoint; }
    [[nodiscard]] bool showEndpoint() const { return _content.showEndpoint; }
    // A data: URL of the code drawn one pixel per module, without margin: the view scales it
    // without smoothing and draws the white square and its margin itself.
    [[nodiscard]] const QString &qrImage() const { return _qrImage; }
    // Modules per side, so that the view scales the code by a whole number.
    [[nodiscard]] int moduleCount() const { return _matrix.size; }
    [[nodiscard]] int secondsLeft() const { return _secondsLeft; }
    // "m:ss".
    [[nodiscard]] QString timeLeft() const;
    // Windows Firewall's page of allowed programs, on Windows only.
    [[nodiscard]] bool canOpenFirewallSettings() const;
    // The outcome of the last copy or save, a catalogue key ("{path}": savedPath); "" when none.
    [[nodiscard]] const QString &notice() const { return _notice; }
    [[nodiscard]] const QString &savedPath() const { return _savedPath; }
    [[nodiscard]] const QString &invitation() const { return _content.invitation; }

    // For another desktop: the link as text, and the code as a picture file it can open.
    Q_INVOKABLE void copyLink();
    // Writes the code as a picture into the user's pictures folder (the home folder without
    // one), under a new name each time.
    Q_INVOKABLE bool saveImage();
    bool saveImageTo(const QString &path);
    Q_INVOKABLE void openFirewallSettings();

Q_SIGNALS:
    void secondsLeftChanged();
    void noticeChanged();

private:
    void _tick();
    void _setNotice(const QString &key);

    Content _content;
    qrcode::Matrix _matrix;
    QString _qrImage;
    QTimer _countdown;
    int _secondsLeft = 0;
    QString _notice;
    QString _savedPath;
};

// What a received bundle holds, and what of it to import: where it comes from, and what its
// configuration would change here. The configuration is offered ticked only when it replaces
// nothing already set on this device; a configuration that weakens the lock takes a second,
// separate yes for that, without which this device's stricter lock settings stay.
class TransferImportDialog : public TransferDialog
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transfer screens")
    Q_PROPERTY(int total READ total CONSTANT)
    Q_PROPERTY(int newCount READ newCount CONSTANT)
    Q_PROPERTY(int updated READ updated CONSTANT)
    Q_PROPERTY(QString source READ source CONSTANT)
    Q_PROPERTY(bool hasAgent READ hasAgent CONSTANT)
    Q_PROPERTY(bool agentReplaces READ agentReplaces CONSTANT)
    Q_PROPERTY(bool hasConfiguration READ hasConfiguration CONSTANT)
    Q_PROPERTY(QVariantList configurationChanges READ configurationChanges CONSTANT)
    Q_PROPERTY(bool weakensLock READ weakensLock CONSTANT)
    Q_PROPERTY(bool importAgent READ importAgent WRITE setImportAgent NOTIFY choiceChanged)
    Q_PROPERTY(
        bool importConfiguration READ importConfiguration WRITE setImportConfiguration NOTIFY choiceChanged)
    Q_PROPERTY(bool acceptWeakerLock READ acceptWeakerLock WRITE setAcceptWeakerLock NOTIFY choiceChanged)
    Q_PROPERTY(bool canImport READ canImport NOTIFY choiceChanged)

public:
    struct Summary
    {
        int total = 0;
        int newCount = 0;
        int updated = 0;
        // The address of the device the bundle came from (the one that sent it, or the one it was
        // fetched from).
        QString source;
        bool hasAgent = false; // the bundle carries an agent access
        bool agentReplaces = false; // and this device has one already
        // What the bundle's configuration changes here; none without a configuration.
        std::optional<ConfigurationReview> configuration;
    };

    explicit TransferImportDialog(Summary summary, QObject *parent = nullptr);
    // The summary of `bundle`, from the device at `source`, for a device with `stored`
    // credentials, an agent access or not, and the configuration `current`.
    static Summary summarize(const VaultTransferBundle &bundle, const QList<VaultCredential> &stored,
        bool agentHere, const VelmoraTransferConfiguration &current, QString source);
    [[nodiscard]] int total() const { return _summary.total; }
    [[nodiscard]] int newCount() const { return _summary.newCount; }
    [[nodiscard]] int updated() const { return _summary.updated; }
    [[nodiscard]] const QString &source() const { return _summary.source; }
    [[nodiscard]] bool hasAgent() const { return _summary.hasAgent; }
    [[nodiscard]] bool agentReplaces() const { return _summary.agentReplaces; }
    [[nodiscard]] bool hasConfiguration() const { return _summary.configuration.has_value(); }
    [[nodiscard]] const std::optional<ConfigurationReview> &review() const { return _summary.configuration; }
    // One map per change, for the view: "kind" (homeUrl, localHomeUrl, mappingAdded,
    // mappingChanged, mappingRemoved, lockOnBackground, inactivity, tabs), "name", "before",
    // "after", and "warning" for a change that gives a page or a peer more than before.
    [[nodiscard]] QVariantList configurationChanges() const;
    [[nodiscard]] bool weakensLock() const { return _summary.configuration && _summary.configuration->weakensLock(); }
    [[nodiscard]] bool importAgent() const { return _importAgent; }
    [[nodiscard]] bool importConfiguration() const { return _importConfiguration; }
    [[nodiscard]] bool acceptWeakerLock() const { return _acceptWeakerLock; }
    void setImportAgent(bool import);
    void setImportConfiguration(bool import);
    // Ignored unless the configuration weakens the lock.
    void setAcceptWeakerLock(bool accept);
    [[nodiscard]] bool canImport() const
    {
        return _summary.total > 0 || _importAgent || _importConfiguration;
    }
    void accept() override;

    // What of `received` (the bundle's configuration) to apply, once accepted: none when the box
    // is unticked; without the yes for a weaker lock, the lock settings are the stricter of both.
    [[nodiscard]] std::optional<VelmoraTransferConfiguration> chosenConfiguration(
        const std::optional<VelmoraTransferConfiguration> &received) const;

Q_SIGNALS:
    void choiceChanged();

private:
    Summary _summary;
    bool _importAgent;
    bool _importConfiguration;
    bool _acceptWeakerLock = false;
};

// The setup screen's first question: show a receiving code, or read the code another device shows.
class TransferInstructionsDialog : public TransferDialog
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transfer screens")

public:
    enum class Choice { None, ShowQr, Scan };

    using TransferDialog::TransferDialog;
    [[nodiscard]] Choice choice() const { return _choice; }
    // The filled button: show a receiving code.
    void accept() override;
    // The other way round: read the code of a device that shares.
    Q_INVOKABLE void chooseScan();

private:
    Choice _choice = Choice::None;
};

// Reading an invitation on a desktop: the link pasted as text, or the QR code in a picture.
class TransferScanDialog : public TransferDialog
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transfer screens")
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY linkChanged)

public:
    explicit TransferScanDialog(QString link = QString(), QObject *parent = nullptr);
    [[nodiscard]] const QString &link() const { return _link; }
    void setLink(const QString &link);
    [[nodiscard]] bool canContinue() const { return !_link.trimmed().isEmpty(); }

    // Reads the QR code of a picture into the link; an unreadable picture, or a code that is not
    // an invitation, sets the error message.
    Q_INVOKABLE void openImage(const QUrl &file);
    // Ends the dialog only with a valid invitation; otherwise sets the error and stays. A link
    // that names a picture file (a path, or a file URL as a drop gives it) is read as one.
    void accept() override;
    // The invitation read, once accepted.
    [[nodiscard]] std::optional<VaultTransferInvitation> takeInvitation()
    {
        return std::exchange(_invitation, std::nullopt);
    }

Q_SIGNALS:
    void linkChanged();

private:
    QString _link;
    std::optional<VaultTransferInvitation> _invitation;
};
