/*
 * Holds secret bytes in one heap buffer with a single owner; a null buffer with size zero is the
 * empty state. Destruction, move assignment and clear() share one zeroing step, and the wipe()
 * overloads do the same for strings that carried a secret.
 */
#include "core/secret_bytes.h"

#include <cstring>
#include <sodium.h>
#include <stdexcept>

void ensureSodium()
{
    // sodium_init also picks the fastest Argon2 block function for this processor.
    static const bool ready = [] {
        // sodium_init() returns 1 when the library is already initialised, so only a negative
        // result is a failure. A throw leaves the static unset, and the next call tries again.
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium could not be initialised");
        return true;
    }();
    (void)ready;
}

SecretBytes::SecretBytes(std::size_t size)
    : _data(size ? std::make_unique<unsigned char[]>(size) : nullptr)
    , _size(size)
{ }

SecretBytes::SecretBytes(QByteArrayView bytes)
    : SecretBytes(std::size_t(bytes.size()))
{
    if (_size)
        std::memcpy(_data.get(), bytes.data(), _size);
}

SecretBytes::~SecretBytes()
{
    clear();
}

SecretBytes::SecretBytes(SecretBytes &&other) noexcept
    : _data(std::move(other._data))
    , _size(std::exchange(other._size, 0))
{ }

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        // The old buffer is zeroed first: assigning over `_data` would free it with its bytes
        // still in place.
        clear();
        _data = std::move(other._data);
        _size = std::exchange(other._size, 0);
    }
    return *this;
}

SecretBytes SecretBytes::fromUtf8(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    SecretBytes secret(utf8);
    wipe(utf8);
    return secret;
}

SecretBytes SecretBytes::random(std::size_t size)
{
    ensureSodium();
    SecretBytes secret(size);
    if (size)
        randombytes_buf(secret.data(), size);
    return secret;
}

bool SecretBytes::equals(QByteArrayView other) const
{
    if (std::size_t(other.size()) != _size)
        return false;
    if (_size == 0)
        return true;
    return sodium_memcmp(_data.get(), other.data(), _size) == 0;
}

void SecretBytes::clear()
{
    if (_data) {
        // Zeroing needs the live buffer and its old size, so it comes before both are reset.
        sodium_memzero(_data.get(), _size);
        _data.reset();
    }
    _size = 0;
}

void wipe(QByteArray &bytes)
{
    // data() detaches a shared buffer first: only this copy can be wiped from here.
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

void wipe(QString &text)
{
    if (!text.isEmpty())
        sodium_memzero(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

void wipe(std::string &text)
{
    if (!text.empty())
        sodium_memzero(text.data(), text.size());
    text.clear();
}
