#pragma once

#include "core/errors.h"
#include "core/json.h"
#include "core/secret_bytes.h"
#include "net/http_server.h"
#include "vault/vault_models.h"
#include "vault/velmora_transfer_configuration.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class NetworkInterfaces;

// A failure of a device transfer, with its French internal message (see AppStrings::error).
class VaultTransferException : public AppException
{
public:
    using AppException::AppException;
};

// The transfer's internal messages.
namespace transfermessage {
inline const QString noLocalNetwork = QStringLiteral("Aucun réseau local disponible.");
inline const QString expired = QStringLiteral("Le code QR a expiré.");
inline const QString invalidTransfer
    = QStringLiteral("Le transfert est invalide ou son chiffrement ne correspond pas au QR.");
inline const QString tooLarge = QStringLiteral("Transfert trop volumineux.");
inline const QString invalidQr = QStringLiteral("Code QR Oakharbor invalide.");
inline const QString qrIsDownload = QStringLiteral("Ce QR propose un téléchargement.");
inline const QString sourceUnreachable
    = QStringLiteral("Impossible de joindre l’appareil source sur le réseau local.");
inline const QString sourceUnavailable = QStringLiteral("Le coffre source est indisponible.");
inline const QString receiverUnreachable
    = QStringLiteral("Impossible de joindre le destinataire sur le réseau local.");
inline const QString refused = QStringLiteral("Le destinataire a refusé le transfert.");
// A catalogue key: the text names the limit.
inline const QString tooManyCredentials = QStringLiteral("transfer_too_many_credentials");
} // namespace transfermessage

// Named from the host's side: a `pull` host offers its bundle for download, a `push` host waits
// for one to be uploaded.
enum class VaultTransferMode { pull, push };

QString vaultTransferModeName(VaultTransferMode mode);

// What a transfer carries.
struct VaultTransferBundle
{
    QList<VaultCredential> credentials;
    std::optional<HomepageAgentConnection> homepageAgent;
    std::optional<VelmoraTransferConfiguration> configuration;

    bool operator==(const VaultTransferBundle &) const = default;

    // The plaintext of an envelope: {"version": 3, "credentials", "homepageAgent"?,
    // "configuration"?}. Also the bundle files of the command line.
    [[nodiscard]] OrderedJson toJson() const;
    // Versions 1 to 3. "credentials" must be an array (elements that are not objects are
    // skipped); "homepageAgent" and "configuration" are read when they are objects. Throws
    // FormatException for anything else, and VaultTransferException "too many credentials" for an
    // array longer than transferCredentialLimit.
    static VaultTransferBundle fromJson(const OrderedJson &json);

    // Overwrites the passwords and the agent token before the bundle is dropped.
    void wipe();
};

// An IPv4 address of one of this machine's interfaces, where a transfer can be offered.
struct LocalTransferAddress
{
    QString interfaceName;
    QHostAddress address;

    bool operator==(const LocalTransferAddress &) const = default;
};

// What the QR code says: the mode, the host's transfer address and the 32-byte key.
struct VaultTransferInvitation
{
    VaultTransferMode mode = VaultTransferMode::pull;
    QUrl url; // http://<IPv4>:<port>/<token>
    SecretBytes key; // 32 bytes

    // "velmora://vault-transfer?v=1&m=<mode>&u=<base64url of the URL>&k=<base64url of the key>",
    // the values percent-encoded ("=" as "%3D").
    [[nodiscard]] QString encode() const;
    // The reverse, strictly: scheme "velmora", host "vault-transfer", nothing else but the query
    // "v" = "1", "m" = "pull" or "push", "u" and "k" once each; "u" must be base64url of an
    // http://<IPv4>:<port>/<token> address and "k" of exactly 32 bytes. Anything else throws
    // VaultTransferException "Code QR Oakharbor invalide.".
    static VaultTransferInvitation decode(const QString &text);

    // "<host>:<port>" of the transfer address.
    [[nodiscard]] QString endpoint() const;
    [[nodiscard]] VaultTransferInvitation clone() const { return { mode, url, key.clone() }; }
};

// A running one-shot host: a server on a port of its own that serves one transfer and closes.
// `completed` is emitted once, when the result is known:
// - `push`: a valid upload arrived (the bundle);
// - `pull`: the bundle was served;
// - a failure: the expiry ("Le code QR a expiré."), an upload over the limit ("Transfert trop
//   volumineux."), an upload that does not decrypt, an answer that could not be sent.
// After a success or a failure the server is closed. `close()` by the owner closes the server
// at once; a result not known by then comes with the expiry.
class VaultTransferHost : public QObject
{
    Q_OBJECT

public:
    using RandomSource = std::function<SecretBytes(std::size_t)>;

    // Only the service makes hosts: `key` is the invitation's key, `token` the path secret.
    VaultTransferHost(VaultTransferMode mode, SecretBytes key, const QByteArray &token,
        std::optional<VaultTransferBundle> bundle, std::chrono::milliseconds expiry,
        const HttpServerLimits &limits, RandomSource random, QObject *parent = nullptr);
    ~VaultTransferHost() override;

    [[nodiscard]] VaultTransferMode mode() const { return _mode; }
    [[nodiscard]] const VaultTransferInvitation &invitation() const { return _invitation; }
    [[nodiscard]] QString endpoint() const { return _invitation.endpoint(); }
    [[nodiscard]] quint16 port() const { return _server->port(); }
    [[nodiscard]] bool isListening() const { return _server->isListening(); }
    [[nodiscard]] HttpServer &server() { return *_server; }
    // Time left before the expiry; zero once it has passed.
    [[nodiscard]] std::chrono::milliseconds remainingTime() const;

    [[nodiscard]] bool isComplete() const { return _complete; }
    [[nodiscard]] bool succeeded() const { return _complete && !_failure; }
    // The failure's message, once failed.
    [[nodiscard]] const std::optional<QString> &failure() const { return _failure; }
    // The uploaded bundle of a successful `push` (moved out: a second call gets none).
    [[nodiscard]] std::optional<VaultTransferBundle> takeBundle();
    // The address of the device whose upload a `push` host took ("" before that), as the user
    // would find it on that device: an IPv4 address without its IPv6 mapping.
    [[nodiscard]] QString sourceAddress() const;

    // Waits for the result: the received bundle (`push`), none (`pull`), or the failure as a
    // VaultTransferException. A host destroyed first fails it as expired.
    QCoro::Task<std::optional<VaultTransferBundle>> result();

    // Closes the server at once, dropping open connections. Safe to call again.
    void close();

    // Listens on `bindAddress`, makes the invitation for `advertised` and starts the expiry.
    // Throws HttpServerException. The service's `_host` calls it.
    void _listen(const QHostAddress &bindAddress, const QHostAddress &advertised);

Q_SIGNALS:
    void completed();

private:
    std::optional<HttpServerResponse> _onHead(const HttpServerRequestHead &head);
    QCoro::Task<std::optional<HttpServerResponse>> _onRequest(HttpServerRequest request);
    void _succeed(std::optional<VaultTransferBundle> bundle);
    void _fail(const QString &message);

    VaultTransferMode _mode;
    VaultTransferInvitation _invitation;
    QByteArray _token;
    SecretBytes _tokenPath; // "/<token>"
    std::optional<VaultTransferBundle> _offered; // pull: what is served
    std::optional<VaultTransferBundle> _received; // push: what arrived
    QHostAddress _source; // push: who sent it
    HttpServer *_server;
    RandomSource _random;
    std::chrono::milliseconds _expiryDuration;
    QTimer _expiry;
    QDeadlineTimer _deadline;
    bool _complete = false;
    std::optional<QString> _failure;
};

// The most credentials one transfer carries; a bundle with more is refused whole, on either side.
inline constexpr qsizetype transferCredentialLimit = 10000;

// The largest envelope a `push` host takes, in bytes; exactly this many are accepted.
inline constexpr qint64 transferUploadLimit = 1048576;

// How a VaultTransferService works; tests shorten the durations.
struct VaultTransferOptions
{
    std::chrono::milliseconds expiry { std::chrono::seconds(180) };
    // The one address to offer, instead of the eligible ones of the machine's interfaces: for a
    // network the interfaces do not show (the command line's --transfer-address), and loopback
    // runs.
    std::optional<QHostAddress> address;
    // Where hosts listen. None: every IPv4 interface (0.0.0.0), or only the advertised
    // address when it is a loopback one (nobody else could reach it anyway).
    std::optional<QHostAddress> bindAddress;
    // The request reading of the hosts; the body limit is the upload limit.
    HttpServer::Limits limits { .bodyLimit = transferUploadLimit };
    // Scanning side: the longest wait for an answer, and how long a host that closes the
    // connection at once (every slot taken by other peers) is tried again.
    std::chrono::milliseconds requestTimeout { std::chrono::seconds(20) };
    std::chrono::milliseconds retryWindow { std::chrono::seconds(12) };
};

// The device transfer: the eligible addresses, the one-shot hosts, the encryption of a bundle,
// and the scanning side (fetch a bundle from a `pull` host, upload one to a `push` host).
// It keeps no state; each screen that transfers makes its own.
class VaultTransferService
{
public:
    using RandomSource = std::function<SecretBytes(std::size_t)>;

    using Options = VaultTransferOptions;

    explicit VaultTransferService(const NetworkInterfaces &interfaces, Options options = {},
        RandomSource random = &SecretBytes::random);

    // The private IPv4 addresses of this machine (10/8, 172.16/12, 192.168/16), wireless
    // interfaces first, then wired ones, then the rest, each group in the system's order.
    // Throws VaultTransferException "Aucun réseau local disponible." when there is none. With
    // an address in the options, that one alone.
    [[nodiscard]] QList<LocalTransferAddress> localAddresses() const;

    // A `pull` host offering `bundle`, advertised at `address`, listening when it returns.
    // A failure to listen throws HttpServerException.
    [[nodiscard]] std::unique_ptr<VaultTransferHost> share(
        VaultTransferBundle bundle, const QHostAddress &address) const;
    // A `push` host, advertised at `address` or else at the first of localAddresses().
    [[nodiscard]] std::unique_ptr<VaultTransferHost> receive(
        std::optional<QHostAddress> address = std::nullopt) const;

    // Scanning side of a `pull` invitation: one GET, the envelope decrypted. Failures are
    // VaultTransferExceptions: no answer "source unreachable", 404 or 410 "expired", another
    // status "source vault unavailable", a bad envelope "invalid transfer"; a `push` invitation is
    // an invalid QR code here.
    [[nodiscard]] QCoro::Task<VaultTransferBundle> pull(VaultTransferInvitation invitation) const;
    // Scanning side of a `push` invitation: the bundle encrypted with the invitation's key and
    // uploaded with one POST. Failures: no answer "receiver unreachable", a status other than 200
    // "refused", an envelope over the limit "too large"; a `pull` invitation "offers a download".
    [[nodiscard]] QCoro::Task<> push(VaultTransferInvitation invitation, VaultTransferBundle bundle) const;

    [[nodiscard]] std::unique_ptr<VaultTransferHost> _host(std::optional<QHostAddress> address,
        VaultTransferMode mode, std::optional<VaultTransferBundle> bundle) const;
    // The envelope text {"nonce", "cipherText", "mac"} of `bundle` under `key`, with a fresh nonce.
    [[nodiscard]] QByteArray _encrypt(const VaultTransferBundle &bundle, const SecretBytes &key) const;
    // The bundle of an envelope. Any fault (not JSON, bad base64, failed authentication, a version
    // other than 1 to 3, members of the wrong types) throws VaultTransferException "invalid
    // transfer".
    static VaultTransferBundle _decrypt(QByteArrayView text, const SecretBytes &key);
    // 0 for wireless interfaces, 1 for wired ones, 2 for the rest (virtual, VPN, containers).
    static int _interfacePriority(const QString &name);

private:
    const NetworkInterfaces &_interfaces;
    Options _options;
    RandomSource _random;
};
