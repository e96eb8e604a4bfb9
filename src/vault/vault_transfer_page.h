#pragma once

#include "vault/transfer_dialogs.h"
#include "vault/vault_transfer_service.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class DialogHost;
class NetworkInterfaces;
class PromptService;
class QSettings;
class VaultRepository;
struct VaultSession;

// What the transfer screens need from the program.
struct VaultTransferServices
{
    QSettings *preferences = nullptr;
    PromptService *prompts = nullptr; // the choice of the network
    DialogHost *dialogs = nullptr; // the transfer dialogs; none: no transfer
    const NetworkInterfaces *interfaces = nullptr;
    VaultTransferOptions options;
};

// The transfer page, opened from the home shell while the vault is unlocked: share this device's
// data (a `pull` host and its QR code), receive data into it (a `push` host, then the import),
// or read another device's code (paste its link or open a picture of it) and fetch or send.
//
// The page works on the session it is given, which it must not outlive. Its dialogs go through the
// services' dialog host; the network choice through the prompt service.
class VaultTransferPage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened from the home shell")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    VaultTransferPage(const VaultRepository &repository, VaultSession &session,
        VaultTransferServices services, QObject *parent = nullptr);
    ~VaultTransferPage() override;

    [[nodiscard]] bool busy() const { return _busy; }
    // The last outcome, an internal message or a catalogue key (views show it through
    // App.strings.error); "" when none.
    [[nodiscard]] const QString &message() const { return _message; }
    [[nodiscard]] const VaultTransferService &service() const { return _service; }

    Q_INVOKABLE void share();
    Q_INVOKABLE void receiveWithQr();
    // The scanning entry: read another device's code.
    Q_INVOKABLE void scan() { openLink(QString()); }
    // The same with a link already given (the program was opened with it): shown for the user to
    // confirm before anything goes over the network.
    void openLink(const QString &link);
    // Back to the shell.
    Q_INVOKABLE void close() { Q_EMIT closeRequested(); }

    QCoro::Task<> _share();
    QCoro::Task<> _receiveWithQr();
    QCoro::Task<> _scan(QString link);
    // Runs the network part of an action: nothing while busy; otherwise busy, the message cleared,
    // and a failure shown as the message.
    QCoro::Task<> _run(std::function<QCoro::Task<>()> action);
    // This device's master password, checked by opening the vault file again: a fresh session, or
    // none (cancelled, empty, or refused, then with the message set).
    QCoro::Task<std::optional<VaultSession>> _reauthenticate();
    // What to send of `session`; none when cancelled.
    QCoro::Task<std::optional<VaultTransferBundle>> _selectBundle(const VaultSession &session);
    // The address to offer: the only one, or the user's choice among several; none when dismissed.
    QCoro::Task<std::optional<QHostAddress>> _selectAddress();
    // Shows the code of `host` until the user closes it, or a successful transfer does; a bundle
    // that arrived goes to `onBundle` once the code is closed, with the address it came from.
    QCoro::Task<> _showQr(QString help, VaultTransferHost &host, QString title,
        std::function<void(VaultTransferBundle, QString)> onBundle = {});
    // Offers what `bundle` (from the device at `source`) holds and merges what the user accepts
    // into the session (see CredentialMerge); the configuration, when chosen, is stored.
    QCoro::Task<> _import(VaultTransferBundle bundle, QString source = QString());

Q_SIGNALS:
    void busyChanged();
    void messageChanged();
    void closeRequested();
    // An import stored a configuration: whoever runs with the old one takes it over, or its next
    // save writes the old one back.
    void configurationApplied();

private:
    void _setBusy(bool busy);
    void _setMessage(const QString &message);
    void _detach(QCoro::Task<> task);
    QCoro::Task<> _pull(VaultTransferInvitation invitation);
    QCoro::Task<> _push(VaultTransferInvitation invitation);
    // Re-authentication and the content choice, as before sharing; none when the user stopped or
    // it failed (then with the message set).
    QCoro::Task<std::optional<VaultTransferBundle>> _bundleToSend();

    const VaultRepository &_repository;
    VaultSession &_session;
    VaultTransferServices _services;
    VaultTransferService _service;
    bool _busy = false;
    bool _preparing = false; // a password or content dialog of a share or push is under way
    QString _message;
};
