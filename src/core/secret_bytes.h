#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <memory>

// Key material and passwords. The buffer is wiped (sodium_memzero) when the object is
// destroyed or cleared, and it is never copied implicitly: every copy is an explicit
// `clone()`, so a stray duplicate of a key cannot hide in a temporary.
class SecretBytes
{
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    explicit SecretBytes(QByteArrayView bytes);
    ~SecretBytes();

    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;

    // The UTF-8 bytes of `text`. The QString itself is the caller's to drop quickly.
    static SecretBytes fromUtf8(const QString &text);
    // `size` bytes from the system's secure random source.
    static SecretBytes random(std::size_t size);

    [[nodiscard]] SecretBytes clone() const { return SecretBytes(view()); }
    [[nodiscard]] unsigned char *data() { return _data.get(); }
    [[nodiscard]] const unsigned char *data() const { return _data.get(); }
    [[nodiscard]] std::size_t size() const { return _size; }
    [[nodiscard]] bool isEmpty() const { return _size == 0; }
    [[nodiscard]] QByteArrayView view() const
    {
        return QByteArrayView(reinterpret_cast<const char *>(_data.get()), qsizetype(_size));
    }
    // Constant-time comparison.
    [[nodiscard]] bool equals(QByteArrayView other) const;

    // Wipes and releases the buffer.
    void clear();

private:
    std::unique_ptr<unsigned char[]> _data;
    std::size_t _size = 0;
};

// Wipes a QByteArray that held a secret (a decoded plaintext, a base64 key) before release.
// Initialises libsodium once per process; throws std::runtime_error when it cannot. Every user of
// libsodium calls it first.
void ensureSodium();

void wipe(QByteArray &bytes);
void wipe(QString &text);
void wipe(std::string &text);
