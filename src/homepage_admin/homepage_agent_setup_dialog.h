#pragma once

#include "core/dialog_host.h"
#include "homepage_admin/homepage_agent_client.h"
#include "vault/vault_models.h"

#include <QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

// Asks for the agent's addresses and access token, proposes addresses from the dashboard's,
// tests the connection with a health check and closes with it for the vault. The token is
// created by the agent's own installation; the program only keeps what the user pastes.
class HomepageAgentSetupDialog : public DialogController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the homepage administration")
    Q_PROPERTY(QString localUrl READ localUrl WRITE setLocalUrl NOTIFY localUrlChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(bool tokenHidden READ tokenHidden NOTIFY tokenHiddenChanged)

public:
    // Below this many characters a pasted token is certainly cut short.
    static constexpr int minimumTokenLength = 32;
    // Where the agent listens by default: behind HTTPS on the dashboard's host, and plain HTTP
    // on the home network.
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

    // The tested connection the dialog closed with; none while open and after a cancel.
    [[nodiscard]] const std::optional<HomepageAgentConnection> &result() const { return _result; }

    Q_INVOKABLE void toggleToken();
    Q_INVOKABLE void testAndSave() { _run(_testAndSave()); }

    // The trimmed text with "/" at its end.
    [[nodiscard]] static QString _withTrailingSlash(const QString &text);
    // The agent behind HTTPS on the dashboard's host when the dashboard is not on the home
    // network; "" otherwise.
    [[nodiscard]] static QString _proposedUrl(const QString &homeUrl);
    // The agent over HTTP on the first of the dashboard's addresses that lies on the home
    // network; "" when none does.
    [[nodiscard]] static QString _proposedLocalUrl(const QString &homeUrl, const QString &localHomeUrl);
    // The connection the fields describe, as Test and save sends it.
    [[nodiscard]] HomepageAgentConnection _connectionFromFields() const;
    QCoro::Task<> _testAndSave();

Q_SIGNALS:
    void localUrlChanged();
    void urlChanged();
    void tokenChanged();
    void tokenHiddenChanged();

private:
    Services _services;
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
