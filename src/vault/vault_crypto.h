#pragma once

#include "core/json.h"
#include "core/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <optional>

// The primitives under the vault file and the device transfer: Argon2id for the key, AES-256-GCM
// for the content. docs/formats.md describes both formats for other implementations.
namespace vaultcrypto {

// Associated data authenticated with every AES-GCM message. Each label ties a ciphertext to its
// use, so a vault file can never pass for a transfer envelope or the reverse. Changing either
// value makes every existing file or envelope unreadable.
inline constexpr char vaultAssociatedData[] = "velmora-coffre-local-format-v1";
inline constexpr char transferAssociatedData[] = "velmora-transfert-local-protocole-v1";

inline constexpr std::size_t keyBytes = 32;
inline constexpr std::size_t saltBytes = 16;
inline constexpr std::size_t nonceBytes = 12;
inline constexpr std::size_t tagBytes = 16;

// Argon2id version 0x13. Every vault uses these numbers; the copies written into the file are
// informative only and never read back.
inline constexpr int kdfMemoryKiB = 19456;
inline constexpr int kdfIterations = 2;
inline constexpr int kdfParallelism = 1;

// Argon2id of `password` with `salt` (exactly `saltBytes` long): a `keyBytes` key. Blocks for
// tens of milliseconds and takes 19 MiB: run it off the UI thread. Throws std::invalid_argument
// for a salt of another length and std::runtime_error when the memory cannot be had.
SecretBytes deriveKey(QByteArrayView password, QByteArrayView salt);

struct Sealed
{
    QByteArray cipherText; // as long as the plaintext
    QByteArray tag; // `tagBytes`
};

// AES-256-GCM. `key` must be `keyBytes` long and `nonce` `nonceBytes` long (std::invalid_argument
// otherwise); the nonce must never be used twice with the same key.
Sealed seal(
    const SecretBytes &key, QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView associatedData);

// The plaintext, or nullopt when the key, nonce, associated data, ciphertext and tag do not
// authenticate together (a tag or nonce of another length never does).
std::optional<SecretBytes> open(const SecretBytes &key, QByteArrayView nonce, QByteArrayView cipherText,
    QByteArrayView tag, QByteArrayView associatedData);

// Overwrites every string held in `value` (members and array elements, at any depth) with zeros.
// For JSON trees that carried decrypted passwords and tokens.
void wipeStrings(OrderedJson &value);

} // namespace vaultcrypto
