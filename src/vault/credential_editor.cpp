/*
 * Holds the editable fields of one credential, for a new entry or an existing one, and turns them
 * into a result. The constructor fills the fields, the setters change them and signal each real
 * change, and `_submit` checks them in order: required fields, key prefix, address. The first
 * failed check sets an error and leaves the dialog open with `_result` untouched.
 */
#include "vault/credential_editor.h"

#include "core/errors.h"
#include "core/ids.h"
#include "core/secret_bytes.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Stores before it signals, so a slot that reads the field back sees the new value; an equal value
// signals nothing, which ends binding loops.
template<typename Signal>
void assign(CredentialEditor *editor, QString &field, const QString &value, Signal changed)
{
    if (value == field)
        return;
    field = value;
    Q_EMIT(editor->*changed)();
}

} // namespace

CredentialEditor::CredentialEditor(std::optional<VaultCredential> credential,
    std::optional<QString> currentOrigin, const Clock &clock, QObject *parent)
    : DialogController(parent)
    , _credential(std::move(credential))
    , _clock(clock)
{
    if (_credential) {
        _name = _credential->name;
        _address = _credential->origin;
        _username = _credential->username;
        _password = _credential->password;
        // Derived from the stored fields: a credential with a username opens as a password, even
        // if its password starts with the key prefix.
        _apiKey = _username.isEmpty() && _password.trimmed().startsWith(apiKeyPrefix);
    } else if (currentOrigin) {
        // A new credential starts on the page the user is looking at.
        _name = QUrl(*currentOrigin).host();
        _address = *currentOrigin;
    }
}

CredentialEditor::~CredentialEditor()
{
    wipe(_password);
}

void CredentialEditor::setName(const QString &name)
{
    assign(this, _name, name, &CredentialEditor::nameChanged);
}

void CredentialEditor::setAddress(const QString &address)
{
    assign(this, _address, address, &CredentialEditor::addressChanged);
}

void CredentialEditor::setUsername(const QString &username)
{
    assign(this, _username, username, &CredentialEditor::usernameChanged);
}

void CredentialEditor::setPassword(const QString &password)
{
    assign(this, _password, password, &CredentialEditor::passwordChanged);
}

void CredentialEditor::toggleObscured()
{
    _obscured = !_obscured;
    Q_EMIT obscuredChanged();
}

void CredentialEditor::setApiKey(bool apiKey)
{
    if (apiKey == _apiKey)
        return;
    _apiKey = apiKey;
    Q_EMIT apiKeyChanged();
}

void CredentialEditor::_submit()
{
    // A second submit after closing must not replace the result.
    if (isClosed())
        return;
    const QString name = _name.trimmed();
    // An API key has no username; one typed before the choice is dropped.
    const QString username = _apiKey ? QString() : _username.trimmed();
    // The password is kept exactly as typed: spaces around it may be part of it.
    if (name.isEmpty() || (username.isEmpty() && !_apiKey) || _password.isEmpty()) {
        _setError(u"required_fields"_s);
        return;
    }
    if (_apiKey && !_password.trimmed().startsWith(apiKeyPrefix)) {
        _setError(u"qb_api_key_invalid"_s);
        return;
    }
    QString origin;
    try {
        origin = normalizedOrigin(_address);
    } catch (const FormatException &error) {
        _fail(error);
        return;
    }
    _clearError();
    // An edit keeps its id; a new credential gets one only here, after every check has passed.
    _result = VaultCredential {
        _credential ? _credential->id : newId(_clock),
        name,
        origin,
        username,
        _password,
        // Further origins are not edited here: they stay with the credential.
        _credential ? _credential->origins : QStringList(),
    };
    // Comes last, so that whatever reacts to the closing finds `_result` set.
    close();
}
