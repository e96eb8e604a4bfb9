#pragma once

#include "core/errors.h"
#include "core/secret_bytes.h"
#include "vault/vault_models.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QString>

#include <cstddef>
#include <functional>

// A failure of the vault, with its French internal message (see AppStrings::error).
class VaultException : public AppException
{
public:
    using AppException::AppException;
};

// The fields of a vault file that reading uses, decoded from base64.
struct VaultFileContent
{
    QByteArray salt; // 16 bytes
    QByteArray nonce; // 12 bytes
    QByteArray cipherText;
    QByteArray mac; // 16-byte GCM tag
};

// Reads the text of a vault file without decrypting it. Throws VaultException "Format du coffre
// non pris en charge." unless it is an object with "format" 1, "kdf" "argon2id" and "cipher"
// "aes-256-gcm", and "Le coffre local est illisible ou corrompu." for anything else wrong: text
// that is not JSON, a field missing or not a string, bad base64, a salt, nonce or tag of the
// wrong length.
VaultFileContent parseVaultFile(QByteArrayView text);

// The file text for `content`: the fixed header fields, two-space indentation, fixed key order.
QByteArray encodeVaultFile(const VaultFileContent &content);

// Reads and writes the one vault file, "velmora-vault.dat" in the directory given by the
// provider, with its temporary ("<file>.<random>.tmp") and ".bak" companions. It keeps neither
// the password nor the key: the key lives in the session. Any number of instances may address
// the same file; their saves still run one at a time, in the order they were asked for.
//
// Every operation is a coroutine on the calling (UI) thread. The key derivation and the file
// writes run on worker threads; nothing of the session crosses over but the password bytes and
// salt for the derivation and the already encrypted file text.
class VaultRepository
{
public:
    using DirectoryProvider = std::function<QString()>;
    using RandomSource = std::function<SecretBytes(std::size_t)>;

    static const QString fileName;

    explicit VaultRepository(DirectoryProvider directory, RandomSource random = &SecretBytes::random);

    // Whether the vault file, or else its ".bak" file, exists.
    [[nodiscard]] QCoro::Task<bool> exists() const;

    // A new empty vault, written to disk. A password shorter than 12 UTF-16 code units fails
    // with VaultException before anything is written. The password is copied at the call.
    [[nodiscard]] QCoro::Task<VaultSession> create(QString masterPassword) const;

    // Opens the vault file (the ".bak" file when the vault file is missing) with the key derived
    // from `masterPassword`, copied at the call. Failures are VaultExceptions with the messages
    // of the vault's error table; a failed unlock changes nothing on disk.
    [[nodiscard]] QCoro::Task<VaultSession> unlock(QString masterPassword) const;

    // The same with a key that a device-unlock service kept (copied at the call): 32 bytes, or
    // "Clé biométrique invalide."; one that does not open the file gives "La clé biométrique ne
    // correspond plus au coffre.".
    [[nodiscard]] QCoro::Task<VaultSession> unlockWithSecretKey(QByteArrayView key) const;

    // Encrypts the session's data as it is at the call, with a fresh nonce, and replaces the
    // file: a temporary file under a random name written and synced, the vault file renamed to
    // ".bak", the temporary file renamed to the vault file, the directory synced. A failure
    // (FileError: no space, no permission) reaches the caller unchanged and leaves the previous
    // file in place. Saves queue behind each other in call order, whether or not the caller
    // awaits them.
    [[nodiscard]] QCoro::Task<> save(const VaultSession &session) const;

    // The complete file text that `save` would write for the session now (fresh nonce).
    [[nodiscard]] QByteArray seal(const VaultSession &session) const;

private:
    [[nodiscard]] QString _file() const;
    static QCoro::Task<SecretBytes> _deriveKey(SecretBytes password, QByteArray salt);

    DirectoryProvider _directory;
    RandomSource _random;
};
