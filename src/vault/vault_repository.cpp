#include "vault/vault_repository.h"

#include "core/durable_file.h"
#include "core/json.h"
#include "vault/vault_codec.h"
#include "vault/vault_crypto.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <map>
#include <string_view>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

const QString VaultRepository::fileName = u"velmora-vault.dat"_s;

namespace {

const QString masterTooShort = u"Le mot de passe maître doit contenir au moins 12 caractères."_s;
const QString unsupportedFormat = u"Format du coffre non pris en charge."_s;
const QString invalidContent = u"Contenu du coffre invalide."_s;
const QString wrongPassword = u"Mot de passe maître incorrect."_s;
const QString unreadable = u"Le coffre local ne peut pas être lu."_s;
const QString corrupt = u"Le coffre local est illisible ou corrompu."_s;
const QString invalidKey = u"Clé biométrique invalide."_s;
const QString keyMismatch = u"La clé biométrique ne correspond plus au coffre."_s;

constexpr qsizetype minimumPasswordLength = 12;

QByteArrayView vaultLabel()
{
    return QByteArrayView(vaultcrypto::vaultAssociatedData);
}

// Every save of the process goes through one worker thread, so writes run one at a time and in
// the order they were queued, even when their callers do not wait for each other.
class SaveQueue
{
public:
    static SaveQueue &instance()
    {
        static SaveQueue queue;
        return queue;
    }

    // The job's exception travels back as a value: QFuture would only carry QExceptions.
    QFuture<std::exception_ptr> enqueue(std::function<void()> job)
    {
        _last = QtConcurrent::run(&_pool, [job = std::move(job)]() -> std::exception_ptr {
            try {
                job();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
        return _last;
    }

    // Finishes when every save queued so far has finished.
    [[nodiscard]] QFuture<std::exception_ptr> last() const { return _last; }

private:
    SaveQueue() { _pool.setMaxThreadCount(1); }

    QThreadPool _pool;
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    QFuture<std::exception_ptr> _last = QtFuture::makeReadyValueFuture(std::exception_ptr());
#else
    QFuture<std::exception_ptr> _last = QtFuture::makeReadyFuture(std::exception_ptr());
#endif
};

// Reads wait for the saves asked for before them, so they see the newest data and never the
// moment between the two renames.
QCoro::Task<> queuedSaves()
{
    const QFuture<std::exception_ptr> pending = SaveQueue::instance().last();
    if (!pending.isFinished())
        co_await pending;
}

// Runs on the save worker. Only the encrypted text and the path come in.
void writeVaultFile(const QString &path, const QByteArray &text)
{
    const QString directory = QFileInfo(path).absolutePath();
    if (!durable::makeOwnerOnlyFolder(directory, ExistingFolder::Keep))
        throw FileError(u"mkdir"_s, directory, errno);

    const QString backup = path + u".bak"_s;
    const QString temporary = durable::writeTemporary(path, text, FileAccess::OwnerOnly);

    // rename(2) replaces an older ".bak" atomically, so it needs no delete of its own first.
    bool previousKept = false;
    if (durable::entryExists(path)) {
        try {
            durable::rename(path, backup);
        } catch (...) {
            durable::removeQuietly(temporary);
            throw;
        }
        previousKept = true;
        durable::restrictToOwnerQuietly(backup);
    }
    try {
        durable::rename(temporary, path);
    } catch (...) {
        // Readers look at the vault file first: put the previous version back there.
        if (previousKept)
            durable::renameQuietly(backup, path);
        durable::removeQuietly(temporary);
        throw;
    }
    durable::syncDirectory(directory);
}

// The file to read: the vault file, or its ".bak" file when the vault file is missing (a save
// interrupted between its two renames).
QByteArray readVaultText(const QString &path)
{
    QFile file(QFileInfo::exists(path) ? path : path + u".bak"_s);
    if (!file.open(QIODevice::ReadOnly))
        throw VaultException(unreadable);
    QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw VaultException(unreadable);
    return text;
}

// One member of the outer object as the checks below need it.
struct Member
{
    enum class Kind { absent, string, other } kind = Kind::absent;
    QByteArrayView text; // the string's text
    bool isOne = false; // the number 1
};

bool isString(const Member &member, QByteArrayView expected)
{
    return member.kind == Member::Kind::string && member.text == expected;
}

// Base64 as the program writes it: groups of four alphabet characters, "=" only to pad the last
// group. Decoded by table, several times faster than the general decoder on a long ciphertext;
// anything else is none and goes to the general decoder.
std::optional<QByteArray> decodePlainBase64(QByteArrayView text)
{
    static constexpr auto table = [] {
        std::array<qint8, 256> values {};
        values.fill(-1);
        constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int index = 0; index < 64; ++index)
            values[static_cast<unsigned char>(alphabet[index])] = qint8(index);
        return values;
    }();
    const qsizetype size = text.size();
    if (size % 4 != 0)
        return std::nullopt;
    const qsizetype padding = size == 0 ? 0 : (text[size - 1] == '=') + (text[size - 2] == '=');
    if (padding == 1 && text[size - 1] != '=')
        return std::nullopt; // "x=y": not padding
    QByteArray bytes(size / 4 * 3 - padding, Qt::Uninitialized);
    char *out = bytes.data();
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    for (qsizetype at = 0; at < size; at += 4) {
        const bool last = at + 4 == size;
        const int used = last ? 4 - int(padding) : 4;
        quint32 group = 0;
        for (int index = 0; index < 4; ++index) {
            const int value = index < used ? table[in[at + index]] : 0;
            if (value < 0)
                return std::nullopt;
            group = (group << 6) | quint32(value);
        }
        out[0] = char(group >> 16);
        if (used > 2)
            out[1] = char(group >> 8);
        if (used > 3)
            out[2] = char(group);
        out += used - 1;
    }
    return bytes;
}

QByteArray decodeMember(const Member &member, std::optional<qsizetype> length)
{
    if (member.kind != Member::Kind::string)
        throw VaultException(corrupt);
    std::optional<QByteArray> plain = decodePlainBase64(member.text);
    if (!plain) {
        auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromRawData(member.text.data(), member.text.size()), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw VaultException(corrupt);
        plain = std::move(decoded.decoded);
    }
    if (length && plain->size() != *length)
        throw VaultException(corrupt);
    return std::move(*plain);
}

template<typename Find>
VaultFileContent contentOf(Find member)
{
    if (!member("format").isOne || !isString(member("kdf"), "argon2id") || !isString(member("cipher"), "aes-256-gcm"))
        throw VaultException(unsupportedFormat);
    VaultFileContent content;
    content.salt = decodeMember(member("salt"), qsizetype(vaultcrypto::saltBytes));
    content.nonce = decodeMember(member("nonce"), qsizetype(vaultcrypto::nonceBytes));
    content.cipherText = decodeMember(member("cipherText"), std::nullopt);
    content.mac = decodeMember(member("mac"), qsizetype(vaultcrypto::tagBytes));
    return content;
}

// The file as this program writes it: one object whose members are plain strings (printable
// ASCII without escapes) and whole numbers. Read without the general parser, which spends a
// millisecond on the long ciphertext alone; anything else (escapes, other characters, nesting,
// other literals or numbers, a byte-order mark) is none, and the general parser decides. A
// repeated key keeps its last value, as with the general parser.
std::optional<std::map<std::string_view, Member>> scanPlainObject(QByteArrayView text)
{
    const char *at = text.begin();
    const char *const end = text.end();
    auto skipBlanks = [&] {
        while (at != end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'))
            ++at;
    };
    auto plainString = [&]() -> std::optional<QByteArrayView> {
        if (at == end || *at != '"')
            return std::nullopt;
        const char *start = ++at;
        while (at != end && *at != '"') {
            const auto c = static_cast<unsigned char>(*at);
            if (c < 0x20 || c > 0x7E || c == '\\')
                return std::nullopt;
            ++at;
        }
        if (at == end)
            return std::nullopt;
        return QByteArrayView(start, at++);
    };
    std::map<std::string_view, Member> members;
    skipBlanks();
    if (at == end || *at++ != '{')
        return std::nullopt;
    skipBlanks();
    if (at != end && *at == '}') {
        ++at;
    } else {
        while (true) {
            skipBlanks();
            const auto key = plainString();
            if (!key)
                return std::nullopt;
            skipBlanks();
            if (at == end || *at++ != ':')
                return std::nullopt;
            skipBlanks();
            Member member;
            if (at != end && *at == '"') {
                const auto value = plainString();
                if (!value)
                    return std::nullopt;
                member = { Member::Kind::string, *value, false };
            } else {
                // A whole number without sign or leading zero: "0" or 1-9 then digits.
                const char *start = at;
                while (at != end && *at >= '0' && *at <= '9')
                    ++at;
                const QByteArrayView number(start, at);
                if (number.isEmpty() || (number.size() > 1 && number.front() == '0'))
                    return std::nullopt;
                if (at != end && (*at == '.' || *at == 'e' || *at == 'E'))
                    return std::nullopt;
                member = { Member::Kind::other, {}, number == "1" };
            }
            members[std::string_view(key->data(), std::size_t(key->size()))] = member;
            skipBlanks();
            if (at == end)
                return std::nullopt;
            if (*at == ',') {
                ++at;
                continue;
            }
            if (*at++ != '}')
                return std::nullopt;
            break;
        }
    }
    skipBlanks();
    if (at != end)
        return std::nullopt;
    return members;
}

// Decrypts `file` with `key` and builds the session. `authenticationFailure` is what a key that
// does not open the file means to the caller.
VaultSession openSession(const VaultFileContent &file, SecretBytes key, const QString &authenticationFailure)
{
    std::optional<SecretBytes> plaintext
        = vaultcrypto::open(key, file.nonce, file.cipherText, file.mac, vaultLabel());
    if (!plaintext)
        throw VaultException(authenticationFailure);
    // The parser checks the UTF-8 of every string; text that is not JSON is a damaged file.
    vaultcodec::Decoded decoded = vaultcodec::decode(plaintext->view());
    plaintext->clear();
    switch (decoded.status) {
    case vaultcodec::Decoded::Status::ok:
        break;
    case vaultcodec::Decoded::Status::notObject:
        throw VaultException(invalidContent);
    case vaultcodec::Decoded::Status::notJson:
    case vaultcodec::Decoded::Status::invalid:
        throw VaultException(corrupt);
    }

    VaultSession session;
    session.data = std::move(decoded.data);
    session.key = std::move(key);
    session.salt = file.salt;
    return session;
}

} // namespace

VaultFileContent parseVaultFile(QByteArrayView text)
{
    if (const auto plain = scanPlainObject(text)) {
        return contentOf([&plain](const char *key) {
            const auto found = plain->find(std::string_view(key));
            return found == plain->end() ? Member() : found->second;
        });
    }
    const std::optional<OrderedJson> document = json::parse(text);
    if (!document)
        throw VaultException(corrupt);
    if (!document->is_object())
        throw VaultException(unsupportedFormat);
    return contentOf([&document](const char *key) {
        Member member;
        const auto found = document->find(key);
        if (found == document->end())
            return member;
        member.isOne = *found == 1;
        if (found->is_string()) {
            const std::string &value = found->get_ref<const std::string &>();
            member.kind = Member::Kind::string;
            member.text = QByteArrayView(value.data(), qsizetype(value.size()));
        } else {
            member.kind = Member::Kind::other;
        }
        return member;
    });
}

QByteArray encodeVaultFile(const VaultFileContent &content)
{
    // Written out directly rather than through the JSON serializer: every value is a number, a
    // fixed word or base64, none needs escaping, and the long ciphertext is copied once instead
    // of four times. The text is what a two-space dump of the same object gives (tested).
    QByteArray text;
    text.reserve(content.cipherText.size() / 3 * 4 + 320);
    text += "{\n  \"format\": 1,\n  \"kdf\": \"argon2id\",\n  \"memoryKiB\": ";
    text += QByteArray::number(vaultcrypto::kdfMemoryKiB);
    text += ",\n  \"iterations\": ";
    text += QByteArray::number(vaultcrypto::kdfIterations);
    text += ",\n  \"parallelism\": ";
    text += QByteArray::number(vaultcrypto::kdfParallelism);
    text += ",\n  \"salt\": \"";
    text += content.salt.toBase64();
    text += "\",\n  \"cipher\": \"aes-256-gcm\",\n  \"nonce\": \"";
    text += content.nonce.toBase64();
    text += "\",\n  \"cipherText\": \"";
    text += content.cipherText.toBase64();
    text += "\",\n  \"mac\": \"";
    text += content.mac.toBase64();
    text += "\"\n}";
    return text;
}

VaultRepository::VaultRepository(DirectoryProvider directory, RandomSource random)
    : _directory(std::move(directory))
    , _random(std::move(random))
{ }

QString VaultRepository::_file() const
{
    return QDir(_directory()).filePath(fileName);
}

QCoro::Task<bool> VaultRepository::exists() const
{
    const QString path = _file();
    co_return QFileInfo::exists(path) || QFileInfo::exists(path + u".bak"_s);
}

// The coroutines below copy what they need from `this` before their first co_await: the
// repository may be gone by the time a derivation ends.

QCoro::Task<VaultSession> VaultRepository::create(QString masterPassword) const
{
    if (masterPassword.size() < minimumPasswordLength)
        throw VaultException(masterTooShort);
    SecretBytes password = SecretBytes::fromUtf8(masterPassword);
    masterPassword = QString();
    const VaultRepository self = *this;

    const SecretBytes salt = _random(vaultcrypto::saltBytes);
    if (salt.size() != vaultcrypto::saltBytes)
        throw std::logic_error("the random source returned a short salt");
    VaultSession session;
    session.salt = salt.view().toByteArray();
    session.key = co_await _deriveKey(std::move(password), session.salt);
    co_await self.save(session);
    co_return std::move(session);
}

QCoro::Task<VaultSession> VaultRepository::unlock(QString masterPassword) const
{
    SecretBytes password = SecretBytes::fromUtf8(masterPassword);
    masterPassword = QString();
    const QString path = _file();

    co_await queuedSaves();
    const VaultFileContent file = parseVaultFile(readVaultText(path));
    SecretBytes key = co_await _deriveKey(std::move(password), file.salt);
    co_return openSession(file, std::move(key), wrongPassword);
}

QCoro::Task<VaultSession> VaultRepository::unlockWithSecretKey(QByteArrayView key) const
{
    if (std::size_t(key.size()) != vaultcrypto::keyBytes)
        throw VaultException(invalidKey);
    SecretBytes secret(key);
    const QString path = _file();

    co_await queuedSaves();
    const VaultFileContent file = parseVaultFile(readVaultText(path));
    co_return openSession(file, std::move(secret), keyMismatch);
}

QByteArray VaultRepository::seal(const VaultSession &session) const
{
    if (session.key.size() != vaultcrypto::keyBytes
        || std::size_t(session.salt.size()) != vaultcrypto::saltBytes)
        throw std::invalid_argument("vault session without a 32-byte key and a 16-byte salt");
    const SecretBytes nonce = _random(vaultcrypto::nonceBytes);
    if (nonce.size() != vaultcrypto::nonceBytes)
        throw std::logic_error("the random source returned a short nonce");

    // The text holds every password in the clear: wiped whatever happens.
    std::string plaintext;
    const auto wipePlaintext = qScopeGuard([&plaintext] { wipe(plaintext); });
    plaintext = vaultcodec::encode(session.data);
    vaultcrypto::Sealed sealed = vaultcrypto::seal(session.key, nonce.view(),
        QByteArrayView(plaintext.data(), qsizetype(plaintext.size())), vaultLabel());
    return encodeVaultFile(
        { session.salt, nonce.view().toByteArray(), std::move(sealed.cipherText), std::move(sealed.tag) });
}

QCoro::Task<> VaultRepository::save(const VaultSession &session) const
{
    // Everything up to the co_await runs inside the call: the text holds the data as it is now,
    // and the write takes its place in the queue now.
    const QByteArray text = seal(session);
    const QString path = _file();
    // Futures are built in a statement of their own: g++ 12 destroys a capturing lambda twice
    // when it is a temporary inside the awaited expression.
    const QFuture<std::exception_ptr> written
        = SaveQueue::instance().enqueue([path, text] { writeVaultFile(path, text); });
    const std::exception_ptr failure = co_await written;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<SecretBytes> VaultRepository::_deriveKey(SecretBytes password, QByteArray salt)
{
    // The worker gets the inputs and fills in the key; the shared state outlives this frame if
    // the awaiting task is dropped while the derivation runs.
    struct Derivation
    {
        SecretBytes password;
        QByteArray salt;
        SecretBytes key;
        std::exception_ptr failure;
    };
    auto derivation = std::make_shared<Derivation>();
    derivation->password = std::move(password);
    derivation->salt = std::move(salt);
    const QFuture<void> derived = QtConcurrent::run([derivation] {
        try {
            derivation->key = vaultcrypto::deriveKey(derivation->password.view(), derivation->salt);
        } catch (...) {
            derivation->failure = std::current_exception();
        }
        derivation->password.clear();
    });
    co_await derived; // see save() for why the future is a variable
    if (derivation->failure)
        std::rethrow_exception(derivation->failure);
    co_return std::move(derivation->key);
}
