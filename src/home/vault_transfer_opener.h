#pragma once

#include "vault/vault_transfer_page.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class VaultRepository;
struct VaultSession;

// The home shell's way to the transfer page: the toolbar entry and its menu twin open it over the
// shell, and its back button closes it. After it closed, the shell widens the origins of the
// credentials (those just received included) through `onClosed`.
class VaultTransferOpener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the home shell")
    Q_PROPERTY(VaultTransferPage *page READ page NOTIFY pageChanged)
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    VaultTransferOpener(VaultRepository *repository, VaultSession *session, VaultTransferServices services,
        std::function<void()> onClosed);
    ~VaultTransferOpener() override;

    // Whether this build and session can transfer at all.
    [[nodiscard]] bool available() const;
    // The open page, null while closed.
    [[nodiscard]] VaultTransferPage *page() const { return _page; }

    // `_showVaultTransfer` of the shell.
    Q_INVOKABLE void open();
    // Opens the page with the scanning entry filled with `link`.
    void openLink(const QString &link);
    void closePage();

Q_SIGNALS:
    void pageChanged();
    // An import on the open page stored a configuration (see VaultTransferPage).
    void configurationApplied();

private:
    VaultRepository *_repository;
    VaultSession *_session;
    VaultTransferServices _services;
    std::function<void()> _onClosed;
    QPointer<VaultTransferPage> _page;
};
