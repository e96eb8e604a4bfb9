#pragma once

#include "core/clock.h"
#include "core/dialog_host.h"
#include "vault/vault_models.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The form for one credential: its name, address, user name and password. It closes with the
// new or changed credential (`result`), or with none when cancelled.
class CredentialEditor : public DialogController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the vault dialog")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool obscured READ obscured NOTIFY obscuredChanged)
    // The account is a qBittorrent API key (5.2 and later) rather than a username and password:
    // kept as the password of a credential without a username, which is how the vault stores it
    // and how the native torrent list recognises it. Starts on for such a credential.
    Q_PROPERTY(bool apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    // Editing a stored credential rather than adding one.
    Q_PROPERTY(bool editing READ editing CONSTANT)

public:
    // `credential` none adds one. `currentOrigin` is the normalised origin of the current tab,
    // none when it has none: a new credential starts on it.
    CredentialEditor(std::optional<VaultCredential> credential, std::optional<QString> currentOrigin,
        const Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~CredentialEditor() override;

    [[nodiscard]] QString name() const { return _name; }
    void setName(const QString &name);
    [[nodiscard]] QString address() const { return _address; }
    void setAddress(const QString &address);
    [[nodiscard]] QString username() const { return _username; }
    void setUsername(const QString &username);
    [[nodiscard]] QString password() const { return _password; }
    void setPassword(const QString &password);
    [[nodiscard]] bool obscured() const { return _obscured; }
    [[nodiscard]] bool apiKey() const { return _apiKey; }
    void setApiKey(bool apiKey);
    // What every qBittorrent API key starts with.
    static inline const QString apiKeyPrefix = QStringLiteral("qbt_");
    [[nodiscard]] bool editing() const { return _credential.has_value(); }

    // The credential the editor closed with; none while open and after a cancel.
    [[nodiscard]] const std::optional<VaultCredential> &result() const { return _result; }

    Q_INVOKABLE void toggleObscured();
    Q_INVOKABLE void submit() { _submit(); }

    // Checks the fields and closes with the credential, or shows why it cannot.
    void _submit();

Q_SIGNALS:
    void nameChanged();
    void addressChanged();
    void usernameChanged();
    void passwordChanged();
    void obscuredChanged();
    void apiKeyChanged();

private:
    std::optional<VaultCredential> _credential;
    const Clock &_clock;
    QString _name;
    QString _address;
    QString _username;
    QString _password;
    bool _obscured = true;
    bool _apiKey = false;
    std::optional<VaultCredential> _result;
};
