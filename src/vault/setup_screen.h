#pragma once

#include "vault/unlock_screen.h"
#include "vault/vault_transfer_page.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class PromptService;
class QSettings;
class VaultRepository;

// One dashboard found on the network.
struct DiscoveredServer
{
    QString url;
    QString label;
};

// The first-start screen: step 0 takes the dashboard address (typed, or found on the network),
// step 1 a new master password; then the vault is created and the session handed to the gate.
class SetupScreen : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the vault gate")
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString master READ master WRITE setMaster NOTIFY masterChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(bool obscured READ obscured NOTIFY obscuredChanged)
    Q_PROPERTY(bool discovering READ discovering NOTIFY discoveringChanged)
    Q_PROPERTY(QString discoveryProgress READ discoveryProgress NOTIFY discoveryProgressChanged)
    Q_PROPERTY(bool canDiscover READ canDiscover CONSTANT)
    Q_PROPERTY(bool canImport READ canImport NOTIFY canImportChanged)
    Q_PROPERTY(bool hasImportedBundle READ hasImportedBundle NOTIFY importedBundleChanged)
    Q_PROPERTY(int importedCredentials READ importedCredentials NOTIFY importedBundleChanged)
    Q_PROPERTY(int importedTabs READ importedTabs NOTIFY importedBundleChanged)
    Q_PROPERTY(int importedServices READ importedServices NOTIFY importedBundleChanged)
    // A throwaway demo: the view says so and what the master password protects there.
    Q_PROPERTY(bool demo READ demo NOTIFY demoChanged)

public:
    // Searches the local network for dashboards; reports "probed/total" while it runs.
    using Discover
        = std::function<QCoro::Task<QList<DiscoveredServer>>(std::function<void(int, int)> progress)>;

    SetupScreen(const VaultRepository &repository, QSettings &preferences, PromptService &prompts,
        AcceptSession accept, QObject *parent = nullptr);

    // Wired by the owner when the features exist in this build.
    void setDiscover(Discover discover) { _discover = std::move(discover); }
    // Import from another device (its dialogs go through the services' dialog host); without it
    // the import button stays disabled.
    void setTransfer(VaultTransferServices services);

    [[nodiscard]] QString address() const { return _address; }
    void setAddress(const QString &address);
    [[nodiscard]] QString master() const { return _master; }
    void setMaster(const QString &master);
    [[nodiscard]] QString confirmation() const { return _confirmation; }
    void setConfirmation(const QString &confirmation);
    [[nodiscard]] int step() const { return _step; }
    [[nodiscard]] bool obscured() const { return _obscured; }
    [[nodiscard]] bool discovering() const { return _discovering; }
    [[nodiscard]] QString discoveryProgress() const { return _discoveryProgress; }
    [[nodiscard]] bool canDiscover() const { return bool(_discover); }
    [[nodiscard]] bool canImport() const { return _transferService.has_value(); }
    [[nodiscard]] bool hasImportedBundle() const { return _importedBundle.has_value(); }
    [[nodiscard]] const std::optional<VaultTransferBundle> &importedBundle() const { return _importedBundle; }
    // What the imported bundle brings (0 each without a bundle or without a configuration).
    [[nodiscard]] int importedCredentials() const;
    [[nodiscard]] int importedTabs() const;
    [[nodiscard]] int importedServices() const;
    [[nodiscard]] bool demo() const { return _demo; }
    void setDemo(bool demo)
    {
        if (_demo == demo)
            return;
        _demo = demo;
        Q_EMIT demoChanged();
    }

    Q_INVOKABLE void continueSetup() { _continue(); }
    Q_INVOKABLE void back();
    Q_INVOKABLE void toggleObscured();
    Q_INVOKABLE void create() { _run(_create()); }
    Q_INVOKABLE void discoverHomepage() { _run(_discoverHomepage()); }
    Q_INVOKABLE void importFromDevice() { _run(_importFromDevice()); }
    // A link the program was opened with: the scanning entry, filled in, for the user to confirm.
    void openLink(const QString &link) { _run(_pullFromDevice(link)); }

    void _continue();
    QCoro::Task<> _create();
    QCoro::Task<> _discoverHomepage();
    QCoro::Task<> _importFromDevice();
    // How to import: show a receiving code, read the code of a device that shares, or nothing.
    QCoro::Task<TransferInstructionsDialog::Choice> _showImportInstructions();
    // The scanning side in setup: fetch the bundle a sharing device offers.
    QCoro::Task<> _pullFromDevice(QString link);
    // The import dialog for a bundle received from the device at `source`, as on the transfer
    // page: what the user accepts of it is kept for the vault about to be made.
    QCoro::Task<> _offerImport(VaultTransferBundle bundle, QString source);

Q_SIGNALS:
    void addressChanged();
    void masterChanged();
    void confirmationChanged();
    void stepChanged();
    void obscuredChanged();
    void discoveringChanged();
    void discoveryProgressChanged();
    void canImportChanged();
    void importedBundleChanged();
    void demoChanged();

private:
    void _setStep(int step);
    void _setDiscovering(bool discovering);
    void _clearPasswords();
    void _setImportedBundle(std::optional<VaultTransferBundle> bundle);

    const VaultRepository &_repository;
    QPointer<QSettings> _preferences;
    QPointer<PromptService> _prompts;
    AcceptSession _accept;
    Discover _discover;
    QString _address;
    QString _master;
    QString _confirmation;
    int _step = 0;
    bool _obscured = true;
    bool _discovering = false;
    QString _discoveryProgress;
    std::optional<VaultTransferService> _transferService;
    DialogHost *_dialogs = nullptr;
    std::optional<VaultTransferBundle> _importedBundle;
    bool _demo = false;
};
