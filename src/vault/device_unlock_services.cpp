/*
 * Keeps a copy of the vault key in the system's secure storage and opens the vault with it later,
 * in two variants: one asks the user to authenticate first, the other does not. Enabling turns the
 * session's key into text and stores it; unlocking reads the text, decodes it and gives the bytes
 * to the repository, which returns the session. Failures of storage become the exception type of
 * the service concerned, and a missing entry counts as success when disabling but as an error when
 * unlocking.
 */
#include "vault/device_unlock_services.h"

#include "core/secret_bytes.h"
#include "platform/android_vault_channel.h"
#include "platform/local_authenticator.h"
#include "platform/package_info.h"
#include "platform/secure_store.h"
#include "vault/vault_repository.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The stored text is the standard base64 (with padding) of the 32 key bytes.
QString encodeKey(const VaultSession &session)
{
    // 32 key bytes become 44 characters here. The byte array is wiped once the string holds its
    // own copy.
    QByteArray encoded = session.key.view().toByteArray().toBase64();
    QString text = QString::fromLatin1(encoded);
    wipe(encoded);
    return text;
}

// A damaged entry (not base64) is no key at all: it fails here, and each service reports it as
// its own failure to unlock. A decodable entry of the wrong length goes on to the repository,
// which refuses it with its own message.
SecretBytes decodeKey(QString text)
{
    // The text is taken by value so the caller can move its copy in. Each form of the key is wiped
    // as soon as the next one exists.
    QByteArray latin = text.toLatin1();
    wipe(text);
    auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    wipe(latin);
    if (!decoded) {
        // The result gives access to its bytes even after a decoding error, so they are wiped
        // before the throw too.
        wipe(*decoded);
        throw FormatException(u"Clé enregistrée illisible."_s);
    }
    SecretBytes key { QByteArrayView(*decoded) };
    wipe(*decoded);
    return key;
}

} // namespace

// The two services use different entries, so both can be on at once and disabling one leaves the
// other's key in place. A key is found only under the exact text it was stored with: changing
// either text makes existing entries unreachable.
const QString BiometricVaultService::entryKey = u"vault-windows-hello-key-v1"_s;
const QString AutomaticVaultService::entryKey = u"vault-derived-key-v1"_s;

BiometricVaultService::BiometricVaultService(QString platform, SecureStore &store,
    LocalAuthenticator &authenticator, AndroidVaultChannel *channel, Texts texts)
    : _platform(std::move(platform))
    , _store(store)
    , _authenticator(authenticator)
    , _channel(channel)
    , _texts(std::move(texts))
{ }

QString BiometricVaultService::currentPlatform()
{
    return currentPlatformName();
}

bool BiometricVaultService::supportsCurrentPlatform() const
{
    return _platform == u"android" || _platform == u"ios" || _platform == u"windows";
}

// An authenticator that throws counts as unavailable, so callers have just the two answers to
// handle.
QCoro::Task<bool> BiometricVaultService::isAvailable() const
{
    if (!supportsCurrentPlatform())
        co_return false;
    try {
        co_return co_await _authenticator.isDeviceSupported();
    } catch (...) {
        co_return false;
    }
}

// Serves every supported platform, whatever its name says. Android goes through the channel when
// there is one; Android without a channel, like the others, uses the authenticator.
QCoro::Task<> BiometricVaultService::_authenticateWindows()
{
    bool verified = false;
    try {
        if (_platform == u"android" && _channel) {
            verified = co_await _channel->verifyVaultIdentity(true, _texts.promptTitle, _texts.promptCancel);
        } else {
            LocalAuthenticationOptions options;
            options.biometricOnly = false;
            options.useErrorDialogs = false;
            options.stickyAuth = false;
            options.sensitiveTransaction = true;
            verified = co_await _authenticator.authenticate(_texts.promptTitle, options)
                == LocalAuthenticationResult::Succeeded;
        }
    } catch (...) {
        // An error in the prompt and a refusal by the user end the same way: both reach the throw
        // below.
        verified = false;
    }
    if (!verified)
        throw BiometricVaultException(u"biometric_cancelled"_s);
}

QCoro::Task<> BiometricVaultService::enable(const VaultSession &session)
{
    // The key is taken before the first wait: the vault may lock while the system's prompt
    // waits for the user, and its session (with the key) goes then.
    QString encoded = encodeKey(session);
    const bool available = co_await isAvailable();
    if (!available) {
        wipe(encoded);
        throw BiometricVaultException(u"device_unlock_unavailable"_s);
    }
    bool stored = false;
    // Whatever fails in here, even a cancelled prompt, is swallowed and reported below with the
    // one activation message. The throw waits until after the block so that the wipe comes first.
    try {
        co_await _authenticateWindows();
        // The exchange moves the key text into the write and leaves the local string empty. If
        // authentication fails, this line is not reached and the wipe below still finds the key
        // text.
        co_await _store.write(entryKey, std::exchange(encoded, QString()));
        stored = true;
    } catch (...) {
    }
    wipe(encoded);
    if (!stored)
        throw BiometricVaultException(u"La protection biométrique n’a pas pu être activée."_s);
}

// Removes the key without asking for authentication. Calling it again is harmless, since a missing
// entry is accepted.
QCoro::Task<> BiometricVaultService::disable()
{
    try {
        co_await _store.remove(entryKey);
    } catch (const SecureStoreException &error) {
        // Nothing stored is what disabling wants.
        if (!error.isNotFound())
            throw BiometricVaultException(u"La clé biométrique n’a pas pu être supprimée."_s);
    } catch (...) {
        throw BiometricVaultException(u"La clé biométrique n’a pas pu être supprimée."_s);
    }
}

QCoro::Task<VaultSession> BiometricVaultService::unlock(const VaultRepository &repository)
{
    if (!supportsCurrentPlatform())
        throw BiometricVaultException(u"device_unlock_unavailable"_s);
    // The user authenticates before the entry is read. Cancelling, a missing key and the
    // repository's own refusals keep their specific errors through the first two handlers; other
    // failures, such as an unreadable entry, get the general message of the last one.
    try {
        co_await _authenticateWindows();
        QString stored;
        try {
            stored = co_await _store.read(entryKey);
        } catch (const SecureStoreException &error) {
            if (error.isNotFound())
                throw BiometricVaultException(
                    u"La clé biométrique est absente. Utilisez le mot de passe maître."_s);
            throw;
        }
        SecretBytes key = decodeKey(std::move(stored));
        // The repository gets only a view of the key. Awaiting here keeps the key alive in this
        // coroutine until the unlock has finished.
        co_return co_await repository.unlockWithSecretKey(key.view());
    } catch (const BiometricVaultException &) {
        throw;
    } catch (const VaultException &) {
        throw;
    } catch (...) {
        throw BiometricVaultException(u"Authentification annulée ou biométrie indisponible."_s);
    }
}

AutomaticVaultService::AutomaticVaultService(SecureStore &store)
    : _store(store)
{ }

QCoro::Task<> AutomaticVaultService::enable(const VaultSession &session)
{
    try {
        // The key is encoded before the wait begins, so the session is not needed while the write
        // runs.
        co_await _store.write(entryKey, encodeKey(session));
    } catch (...) {
        throw AutomaticVaultException(u"La clé locale n’a pas pu être protégée par le système."_s);
    }
}

QCoro::Task<> AutomaticVaultService::disable()
{
    try {
        co_await _store.remove(entryKey);
    } catch (const SecureStoreException &error) {
        if (!error.isNotFound())
            throw AutomaticVaultException(
                u"La clé de déverrouillage automatique n’a pas pu être supprimée."_s);
    } catch (...) {
        throw AutomaticVaultException(u"La clé de déverrouillage automatique n’a pas pu être supprimée."_s);
    }
}

QCoro::Task<VaultSession> AutomaticVaultService::unlock(const VaultRepository &repository)
{
    QString stored;
    try {
        stored = co_await _store.read(entryKey);
    } catch (const SecureStoreException &error) {
        if (error.isNotFound())
            throw AutomaticVaultException(u"La clé de déverrouillage automatique est absente."_s);
        throw AutomaticVaultException(u"Le déverrouillage automatique a échoué."_s);
    }
    // Unlike the biometric unlock, this also replaces the repository's own errors, so a damaged
    // entry and a key that does not fit the vault give the same message.
    try {
        SecretBytes key = decodeKey(std::move(stored));
        co_return co_await repository.unlockWithSecretKey(key.view());
    } catch (...) {
        throw AutomaticVaultException(u"Le déverrouillage automatique a échoué."_s);
    }
}
