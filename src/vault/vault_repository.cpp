#include "vault/vault_repository.h"

#include "core/durable_file.h"
#include "core/json.h"
#include "vault/vault_crypto.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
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
    QFuture<std::exception_ptr> _last = QtFuture::makeReadyFuture(std::exception_ptr());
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

    const QString temporary = path + u".tmp"_s;
    const QString backup = path + u".bak"_s;
    try {
        durable::writeAndSync(temporary, text, FileAccess::OwnerOnly);
    } catch (...) {
        ::unlink(native(temporary).constData());
        throw;
    }

    // rename(2) replaces an older ".bak" atomically, so it needs no delete of its own first.
    struct stat info;
    bool previousKept = false;
    if (::lstat(native(path).constData(), &info) == 0) {
        try {
            durable::rename(path, backup);
        } catch (...) {
            ::unlink(native(temporary).constData());
            throw;
        }
        previousKept = true;
        ::chmod(native(backup).constData(), 0600);
    }
    try {
        durable::rename(temporary, path);
    } catch (...) {
        // Readers look at the vault file first: put the previous version back there.
        if (previousKept)
            ::rename(native(backup).constData(), native(path).constData());
        ::unlink(native(temporary).constData());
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

bool memberEquals(const OrderedJson &object, const char *key, const OrderedJson &expected)
{
    const auto found = object.find(key);
    return found != object.end() && *found == expected;
}

QByteArray decodeMember(const OrderedJson &object, const char *key, std::optional<qsizetype> length)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        throw VaultException(corrupt);
    const std::string &text = found->get_ref<const std::string &>();
    auto decoded
        = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (length && decoded.decoded.size() != *length))
        throw VaultException(corrupt);
    return std::move(decoded.decoded);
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
    std::optional<OrderedJson> document = json::parse(plaintext->view());
    plaintext->clear();
    if (!document)
        throw VaultException(corrupt);
    const auto wipeDocument = qScopeGuard([&document] { vaultcrypto::wipeStrings(*document); });
    if (!document->is_object())
        throw VaultException(invalidContent);

    VaultSession session;
    try {
        session.data = VaultData::fromJson(*document);
    } catch (const FormatException &) {
        throw VaultException(corrupt);
    } catch (const OrderedJson::exception &) {
        throw VaultException(corrupt);
    }
    session.key = std::move(key);
    session.salt = file.salt;
    return session;
}

} // namespace

VaultFileContent parseVaultFile(QByteArrayView text)
{
    const std::optional<OrderedJson> document = json::parse(text);
    if (!document)
        throw VaultException(corrupt);
    if (!document->is_object() || !memberEquals(*document, "format", 1)
        || !memberEquals(*document, "kdf", "argon2id") || !memberEquals(*document, "cipher", "aes-256-gcm"))
        throw VaultException(unsupportedFormat);
    VaultFileContent content;
    content.salt = decodeMember(*document, "salt", qsizetype(vaultcrypto::saltBytes));
    content.nonce = decodeMember(*document, "nonce", qsizetype(vaultcrypto::nonceBytes));
    content.cipherText = decodeMember(*document, "cipherText", std::nullopt);
    content.mac = decodeMember(*document, "mac", qsizetype(vaultcrypto::tagBytes));
    return content;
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

    // The tree and its dump hold every password in the clear; both are wiped whatever happens.
    OrderedJson tree = session.data.toJson();
    std::string plaintext;
    const auto wipePlaintext = qScopeGuard([&] {
        vaultcrypto::wipeStrings(tree);
        wipe(plaintext);
    });
    plaintext = tree.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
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
