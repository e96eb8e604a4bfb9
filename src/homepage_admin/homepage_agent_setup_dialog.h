#pragma once

#include "core/dialog_host.h"
#include "homepage_admin/homepage_agent_client.h"
#include "homepage_admin/homepage_agent_pairing.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

// Pairs the program with the agent: takes the agent's pairing text (address, token and
// certificate fingerprint), or its addresses and token typed in, tests the connection with a
// health check and closes with it for the vault. The token is created by the agent's own
// installation; the program only keeps what the user pastes.
//
// The agent's own certificate is pinned for its origin in the installed pin store (the one the
// agent client reads): from the pairing text
// at once, or, when the addresses were typed, once the user compared the fingerprint the agent
// showed with the one it printed and confirmed it. Until then the token is not sent: the
// handshake stops first. Plain-http addresses are refused with the reason.
class HomepageAgentSetupDialog : public DialogController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the homepage administration")
    Q_PROPERTY(QString localUrl READ localUrl WRITE setLocalUrl NOTIFY localUrlChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(bool tokenHidden READ tokenHidden NOTIFY tokenHiddenChanged)
    Q_PROPERTY(QString pairingText READ pairingText WRITE setPairingText NOTIFY pairingTextChanged)
    // The fingerprint (in groups of four) of a certificate waiting for the user's confirmation;
    // "" when none waits.
    Q_PROPERTY(QString pendingFingerprint READ pendingFingerprint NOTIFY pendingChanged)
    // The address that showed it, and whether it replaces a certificate trusted before.
    Q_PROPERTY(QString pendingAddress READ pendingAddress NOTIFY pendingChanged)
    Q_PROPERTY(bool pendingReplaces READ pendingReplaces NOTIFY pendingChanged)

public:
    // Below this many characters a pasted token is certainly cut short.
    static constexpr int minimumTokenLength = 32;
    // Where the agent listens by default: behind the Tailscale HTTPS name on the dashboard's
    // host, and with its own certificate on the home network.
    static constexpr int httpsPort = 13001;
    static constexpr int localPort = 3001;

    struct Services
    {
        std::chrono::milliseconds agentRequestTimeout { HomepageAgentClient::defaultRequestTimeout };
    };

    // `homeUrl` and `localHomeUrl` are the shell's dashboard addresses, from which addresses are
    // proposed; `existing` (to edit) shows its own values instead.
    HomepageAgentSetupDialog(const QString &homeUrl, const QString &localHomeUrl,
        const std::optional<HomepageAgentConnection> &existing, Services services, QObject *parent = nullptr);
    ~HomepageAgentSetupDialog() override;

    [[nodiscard]] QString localUrl() const { return _localUrl; }
    void setLocalUrl(const QString &localUrl);
    [[nodiscard]] QString url() const { return _url; }
    void setUrl(const QString &url);
    [[nodiscard]] QString token() const { return _token; }
    void setToken(const QString &token);
    [[nodiscard]] bool tokenHidden() const { return _tokenHidden; }
    [[nodiscard]] QString pairingText() const { return _pairingText; }
    // Fills the address and token from a pairing text that parses; the fingerprint is pinned at
    // Test and save.
    void setPairingText(const QString &text);
    [[nodiscard]] QString pendingFingerprint() const;
    [[nodiscard]] QString pendingAddress() const { return _pending ? _pending->address : QString(); }
    [[nodiscard]] bool pendingReplaces() const { return _pending && _pending->replaces; }

    // The tested connection the dialog closed with; none while open and after a cancel.
    [[nodiscard]] const std::optional<HomepageAgentConnection> &result() const { return _result; }

    Q_INVOKABLE void toggleToken();
    Q_INVOKABLE void testAndSave() { _run(_testAndSave(false)); }
    // The user compared the pending fingerprint and trusts it: pins it and tests again.
    Q_INVOKABLE void confirmFingerprint() { _run(_testAndSave(true)); }

    // The trimmed text with "/" at its end.
    [[nodiscard]] static QString _withTrailingSlash(const QString &text);
    // The agent behind HTTPS on the dashboard's host when the dashboard is not on the home
    // network; "" otherwise.
    [[nodiscard]] static QString _proposedUrl(const QString &homeUrl);
    // The agent over HTTPS on the first of the dashboard's addresses that lies on the home
    // network; "" when none does.
    [[nodiscard]] static QString _proposedLocalUrl(const QString &homeUrl, const QString &localHomeUrl);
    // The connection the fields describe, as Test and save sends it.
    [[nodiscard]] HomepageAgentConnection _connectionFromFields() const;
    QCoro::Task<> _testAndSave(bool confirmed = false);

Q_SIGNALS:
    void localUrlChanged();
    void urlChanged();
    void tokenChanged();
    void tokenHiddenChanged();
    void pairingTextChanged();
    void pendingChanged();

private:
    struct Pending
    {
        QString address;
        QString sha256;
        bool replaces = false;
    };

    void _setPending(std::optional<Pending> pending);

    Services _services;
    QString _pairingText;
    std::optional<Pending> _pending;
    QString _localUrl;
    QString _url;
    QString _token;
    bool _tokenHidden = true;
    std::optional<HomepageAgentConnection> _result;
};

// Shows the setup dialog through `dialogs` and waits for it: the tested connection, or none when
// the user cancelled. The dialog belongs to `owner` while it is shown: when the owner goes (the
// vault locked), the dialog goes with it and the answer is none.
QCoro::Task<std::optional<HomepageAgentConnection>> showHomepageAgentSetupDialog(DialogHost &dialogs, QObject *owner,
    HomepageAgentSetupDialog::Services services, QString homeUrl, QString localHomeUrl,
    std::optional<HomepageAgentConnection> existing = std::nullopt, qreal availableWidth = DialogController::fullScreenBelow);
