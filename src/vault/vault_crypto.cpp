/*
 * Turns a password and salt into a key through libsodium, and encrypts or decrypts whole messages
 * with such a key through OpenSSL's EVP interface. Sealing and opening run the same sequence on a
 * fresh context: choose the cipher, set the nonce length, load key and nonce, feed the associated
 * data, then the text, then finish. The tag is read after finishing when sealing, but handed over
 * before finishing when opening. A key of the wrong length throws, while a message that does not
 * authenticate comes back as nullopt.
 */
#include "vault/vault_crypto.h"

#include "core/secret_bytes.h"

#include <climits>
#include <memory>
#include <openssl/evp.h>
#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace vaultcrypto {
namespace {

// Frees the context on every way out, exceptions included. EVP_CIPHER_CTX_free also clears the key
// material the context holds.
struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        throw std::runtime_error("AES-GCM: no cipher context");
    return context;
}

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

void checkLengths(const SecretBytes &key, QByteArrayView nonce, QByteArrayView text)
{
    if (key.size() != keyBytes)
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key");
    if (std::size_t(nonce.size()) != nonceBytes)
        throw std::invalid_argument("AES-256-GCM needs a 12-byte nonce");
    // The EVP update calls take their length as an int, so a longer text could not be passed in
    // one call.
    if (text.size() > INT_MAX)
        throw std::invalid_argument("AES-256-GCM: message too long");
}

} // namespace

SecretBytes deriveKey(QByteArrayView password, QByteArrayView salt)
{
    // crypto_pwhash is given no salt length and reads a fixed number of bytes, so a shorter salt
    // would be read past its end.
    if (std::size_t(salt.size()) != saltBytes)
        throw std::invalid_argument("Argon2id needs a 16-byte salt");
    ensureSodium();
    SecretBytes key(keyBytes);
    // An empty view may carry a null pointer; libsodium wants a valid one even for no bytes.
    static const char nothing = 0;
    const char *passwordBytes = password.isEmpty() ? &nothing : password.data();
    // The memory limit is in bytes: 19456 KiB * 1024 = 19922944. libsodium takes no parallelism
    // argument; its Argon2id always runs with one lane.
    if (crypto_pwhash(key.data(), key.size(), passwordBytes, static_cast<unsigned long long>(password.size()),
            bytes(salt), kdfIterations, std::size_t(kdfMemoryKiB) * 1024U, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("Argon2id: not enough memory");
    return key;
}

Sealed seal(
    const SecretBytes &key, QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView associatedData)
{
    checkLengths(key, nonce, plaintext);
    CipherContext context = newContext();
    Sealed sealed;
    // GCM adds no padding: 20 bytes of plaintext give 20 bytes of ciphertext, and the tag is kept
    // apart.
    sealed.cipherText.resize(plaintext.size());
    sealed.tag.resize(qsizetype(tagBytes));
    auto *out = reinterpret_cast<unsigned char *>(sealed.cipherText.data());
    int length = 0;
    // The cipher is chosen first, without key or nonce, because the nonce length can only be set
    // on a chosen cipher and must be known before the nonce is loaded. The first failing step
    // skips all the later ones.
    bool ok = EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceBytes), nullptr) == 1
        && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytes(nonce)) == 1;
    // A null output pointer marks the input as associated data: authenticated, not encrypted. It
    // has to come before the text.
    if (ok && !associatedData.isEmpty())
        ok = EVP_EncryptUpdate(
                 context.get(), nullptr, &length, bytes(associatedData), int(associatedData.size()))
            == 1;
    if (ok && !plaintext.isEmpty())
        ok = EVP_EncryptUpdate(context.get(), out, &length, bytes(plaintext), int(plaintext.size())) == 1;
    // `length` still holds the associated data's count when there was no plaintext: with 30 such
    // bytes it is 30, past the end of an empty buffer, hence the offset 0. The tag exists only
    // once the final call has succeeded.
    ok = ok && EVP_EncryptFinal_ex(context.get(), out + (plaintext.isEmpty() ? 0 : length), &length) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tagBytes), sealed.tag.data()) == 1;
    if (!ok)
        throw std::runtime_error("AES-GCM encryption failed");
    return sealed;
}

std::optional<SecretBytes> open(const SecretBytes &key, QByteArrayView nonce, QByteArrayView cipherText,
    QByteArrayView tag, QByteArrayView associatedData)
{
    if (key.size() != keyBytes)
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key");
    // These values belong to the message, so a wrong length counts as a failed authentication
    // rather than a caller's mistake, unlike the key above.
    if (std::size_t(nonce.size()) != nonceBytes || std::size_t(tag.size()) != tagBytes
        || cipherText.size() > INT_MAX)
        return std::nullopt;
    CipherContext context = newContext();
    SecretBytes plaintext(std::size_t(cipherText.size()));
    int length = 0;
    bool ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceBytes), nullptr) == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytes(nonce)) == 1;
    if (ok && !associatedData.isEmpty())
        ok = EVP_DecryptUpdate(
                 context.get(), nullptr, &length, bytes(associatedData), int(associatedData.size()))
            == 1;
    // The bytes written here are not yet authenticated; they must not leave this function before
    // the final call accepts the tag.
    if (ok && !cipherText.isEmpty())
        ok = EVP_DecryptUpdate(
                 context.get(), plaintext.data(), &length, bytes(cipherText), int(cipherText.size()))
            == 1;
    // OpenSSL only reads the tag, but its prototype takes a non-const pointer.
    unsigned char expectedTag[tagBytes];
    std::copy(tag.begin(), tag.end(), expectedTag);
    ok = ok && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagBytes), expectedTag) == 1;
    unsigned char tail[16];
    // This is where the tag is compared. GCM has no bytes left to write at this point; `tail` only
    // gives the call a valid output.
    ok = ok && EVP_DecryptFinal_ex(context.get(), tail, &length) == 1;
    if (!ok)
        return std::nullopt; // `plaintext` is wiped on the way out
    return plaintext;
}

void wipeStrings(OrderedJson &value)
{
    // Iterative: a decrypted document may be nested deeper than the stack would allow.
    std::vector<OrderedJson *> pending { &value };
    while (!pending.empty()) {
        OrderedJson *current = pending.back();
        pending.pop_back();
        // Strings are zeroed in place and keep their length; member names are not touched. For
        // {"a": ["x", "yz"]} the object queues the array, the array queues both strings, and "yz"
        // is wiped before "x". The queued pointers stay valid because no container changes size
        // meanwhile.
        if (current->is_string()) {
            auto &text = current->get_ref<std::string &>();
            if (!text.empty())
                sodium_memzero(text.data(), text.size());
        } else if (current->is_structured()) {
            for (auto &child : *current)
                pending.push_back(&child);
        }
    }
}

} // namespace vaultcrypto
