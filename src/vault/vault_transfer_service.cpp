/*
 * Moves a bundle of credentials, agent connection and configuration between two devices through a
 * short-lived HTTP host on the local network. The host side listens under a random token and puts
 * its URL and a random key into an invitation; the other side decodes it and either fetches the
 * sealed bundle or posts one. The bundle travels as JSON sealed with that key inside a JSON
 * envelope of base64 fields. A host ends once, by a delivered transfer, a failure or its expiry,
 * and that first outcome closes the server and is signalled to whoever waits.
 */
#include "vault/vault_transfer_service.h"

#include "core/http_client.h"
#include "core/object_wait.h"
#include "platform/network_interfaces.h"
#include "vault/vault_crypto.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The receiver would refuse the whole bundle: refused here, before anything is offered or sent.
void refuseOverLimit(const VaultTransferBundle &bundle)
{
    // A bundle of exactly the limit still passes, matching the same comparison on the reading
    // side.
    if (bundle.credentials.size() > transferCredentialLimit)
        throw VaultTransferException(transfermessage::tooManyCredentials);
}

// A multiple of three, so the token encodes without padding: 24 bytes give 32 characters.
constexpr std::size_t tokenBytes = 24;
// What the scanning side reads of a served envelope at most: far above any real vault, far below
// what would hurt.
constexpr qint64 downloadLimit = 16 * 1024 * 1024;

// Sealing and opening both take it from here; if the two sides differed, the tag check would fail
// even with the right key.
QByteArrayView associatedData()
{
    return QByteArrayView(vaultcrypto::transferAssociatedData);
}

// Keeps the "=" padding, which is why the invitation percent-encodes the result before putting it
// into a query.
QByteArray base64Url(QByteArrayView bytes)
{
    return bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding);
}

// Strict decoding: a character outside the alphabet, or a misplaced "=", is not base64.
std::optional<QByteArray> fromBase64(QByteArrayView text, QByteArray::Base64Options alphabet)
{
    // Without the abort option Qt skips characters it does not know, and a damaged text would
    // decode to other bytes instead of being refused.
    auto decoded = QByteArray::fromBase64Encoding(
        text.toByteArray(), alphabet | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

// The key stays the same for the life of an invitation, so each call draws a new nonce: one key
// and nonce pair must not seal two different texts.
QByteArray sealBundle(
    const VaultTransferBundle &bundle, const SecretBytes &key, const VaultTransferHost::RandomSource &random)
{
    OrderedJson plaintextJson = bundle.toJson();
    QByteArray plaintext = json::dump(plaintextJson);
    // The dumped text is a separate copy, so the secrets in the JSON tree can go now; the text
    // itself follows once the cipher text exists.
    vaultcrypto::wipeStrings(plaintextJson);
    const SecretBytes nonce = random(vaultcrypto::nonceBytes);
    const vaultcrypto::Sealed sealed = vaultcrypto::seal(key, nonce.view(), plaintext, associatedData());
    wipe(plaintext);
    OrderedJson envelope = OrderedJson::object();
    // These fields use the standard base64 alphabet, not the URL one of the invitation. The
    // reading side decodes with the same choice, so both must change together.
    envelope["nonce"] = nonce.view().toByteArray().toBase64().toStdString();
    envelope["cipherText"] = sealed.cipherText.toBase64().toStdString();
    envelope["mac"] = sealed.tag.toBase64().toStdString();
    return json::dump(envelope);
}

// One request of the scanning side. A host whose every connection slot is taken closes a new
// connection at once; the request is tried again until `window` has passed, which outlasts the
// deadline that frees the slots. Any other missing answer ends it with `unreachable`.
QCoro::Task<HttpResponse> sendWithRetries(HttpClient &client, QByteArray method, QUrl url, QByteArray body,
    HttpRequestOptions options, std::chrono::milliseconds window, QString unreachable)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        // The wait has to happen outside the handler, because C++ does not allow co_await in a
        // catch block; the flag carries the decision out.
        bool retry = false;
        try {
            HttpResponse response = co_await client.send(method, url, body, options);
            co_return response;
        } catch (const HttpException &error) {
            // The window limits when a new try may be decided on, not the total time. With a
            // window of 1000 ms, a failure at 950 ms still sleeps 300 ms and tries again at about
            // 1250 ms.
            retry
                = error.kind() == HttpException::Kind::ConnectionFailed && elapsed.elapsed() < window.count();
        }
        if (!retry)
            throw VaultTransferException(unreachable);
        co_await QCoro::sleepFor(300ms);
    }
}

// The same timeout bounds the wait for the head, the gaps in the body and the whole exchange. As
// redirects are not followed, one comes back as a plain status, which the callers refuse because
// it is not 200.
HttpRequestOptions requestOptions(std::chrono::milliseconds timeout)
{
    HttpRequestOptions options;
    options.followRedirects = false;
    options.connectTimeout = 5s;
    options.responseHeadTimeout = timeout;
    options.totalTimeout = timeout;
    options.bodyGapTimeout = timeout;
    options.maxBodyBytes = downloadLimit;
    return options;
}

} // namespace

// These words are part of the invitation text, and decoding compares against the same two.
QString vaultTransferModeName(VaultTransferMode mode)
{
    return mode == VaultTransferMode::push ? u"push"_s : u"pull"_s;
}

// --- Bundle -------------------------------------------------------------------------------------

OrderedJson VaultTransferBundle::toJson() const
{
    OrderedJson list = OrderedJson::array();
    for (const VaultCredential &credential : credentials)
        list.push_back(credential.toJson());
    OrderedJson json = OrderedJson::object();
    json["version"] = 3;
    json["credentials"] = std::move(list);
    // An absent part is left out instead of written as null, and reading treats a missing field as
    // not sent.
    if (homepageAgent)
        json["homepageAgent"] = homepageAgent->toJson();
    if (configuration)
        json["configuration"] = configuration->toJson();
    return json;
}

// Strict about the frame, lenient inside it: a wrong version or a missing credential list fails
// the whole bundle, while a list element or optional part that is not an object is passed over.
VaultTransferBundle VaultTransferBundle::fromJson(const OrderedJson &json)
{
    const QString invalid = transfermessage::invalidTransfer;
    if (!json.is_object())
        throw FormatException(invalid);
    const auto version = json.find("version");
    // The three versions are read alike: optional parts are looked for by name, whatever the
    // number says.
    if (version == json.end() || !version->is_number() || !(*version == 1 || *version == 2 || *version == 3))
        throw FormatException(invalid);
    const auto credentials = json.find("credentials");
    if (credentials == json.end() || !credentials->is_array())
        throw FormatException(invalid);
    // Checked before any credential is built. The exception type differs from the ones above so
    // that decryption passes this message on instead of the general one.
    if (credentials->size() > std::size_t(transferCredentialLimit))
        throw VaultTransferException(transfermessage::tooManyCredentials);

    VaultTransferBundle bundle;
    for (const OrderedJson &element : *credentials) {
        if (element.is_object())
            bundle.credentials.append(VaultCredential::fromJson(element));
    }
    if (const auto agent = json.find("homepageAgent"); agent != json.end() && agent->is_object())
        bundle.homepageAgent = HomepageAgentConnection::fromJson(*agent);
    if (const auto configuration = json.find("configuration");
        configuration != json.end() && configuration->is_object())
        bundle.configuration = VelmoraTransferConfiguration::fromJson(*configuration);
    return bundle;
}

// Overwrites the passwords and the agent token; other fields, such as the configuration, keep
// their content.
void VaultTransferBundle::wipe()
{
    for (VaultCredential &credential : credentials)
        ::wipe(credential.password);
    if (homepageAgent)
        ::wipe(homepageAgent->token);
}

// --- Invitation ---------------------------------------------------------------------------------

QString VaultTransferInvitation::encode() const
{
    // Every base64url character is unreserved in a query; only the padding "=" gets encoded.
    const QByteArray u
        = QUrl::toPercentEncoding(QString::fromLatin1(base64Url(url.toString(QUrl::FullyEncoded).toUtf8())));
    const QByteArray k = QUrl::toPercentEncoding(QString::fromLatin1(base64Url(key.view())));
    // The key is part of this text, so the text alone is enough to reach and open the transfer: it
    // must be treated as a secret and kept out of logs.
    return u"velmora://vault-transfer?v=1&m="_s + vaultTransferModeName(mode) + u"&u="_s
        + QString::fromLatin1(u) + u"&k="_s + QString::fromLatin1(k);
}

VaultTransferInvitation VaultTransferInvitation::decode(const QString &text)
{
    const auto invalid = [] { return VaultTransferException(transfermessage::invalidQr); };
    const QUrl invitation(text, QUrl::StrictMode);
    // QUrl gives port -1 when none is written. Requiring that, an empty path, no user part and no
    // fragment leaves one accepted shape, the one that encoding produces.
    if (!invitation.isValid() || invitation.scheme() != u"velmora" || invitation.host() != u"vault-transfer"
        || !invitation.userInfo().isEmpty() || invitation.port() != -1 || !invitation.path().isEmpty()
        || invitation.hasFragment() || !invitation.hasQuery())
        throw invalid();

    QHash<QString, QString> values;
    // Split while still percent-encoded, so that an encoded "&" or "=" inside a value cannot
    // create another pair.
    const QStringList pairs = invitation.query(QUrl::FullyEncoded).split(u'&');
    for (const QString &pair : pairs) {
        const qsizetype equals = pair.indexOf(u'=');
        // Covers two cases: -1 when there is no "=", and 0 when the name before it is empty.
        if (equals <= 0)
            throw invalid();
        const QString name = QUrl::fromPercentEncoding(pair.left(equals).toLatin1());
        if (!QStringList { u"v"_s, u"m"_s, u"u"_s, u"k"_s }.contains(name) || values.contains(name))
            throw invalid();
        values.insert(name, QUrl::fromPercentEncoding(pair.mid(equals + 1).toLatin1()));
    }
    // Unknown and repeated names were refused above, so a count of four means that v, m, u and k
    // are each present exactly once.
    if (values.size() != 4 || values.value(u"v"_s) != u"1")
        throw invalid();

    VaultTransferInvitation result;
    const QString mode = values.value(u"m"_s);
    if (mode == u"pull")
        result.mode = VaultTransferMode::pull;
    else if (mode == u"push")
        result.mode = VaultTransferMode::push;
    else
        throw invalid();

    const auto key = fromBase64(values.value(u"k"_s).toLatin1(), QByteArray::Base64UrlEncoding);
    // The length is checked here, so a wrong key is reported as a bad code before any connection
    // is made.
    if (!key || std::size_t(key->size()) != vaultcrypto::keyBytes)
        throw invalid();
    result.key = SecretBytes(*key);
    QByteArray keyCopy = *key;
    wipe(keyCopy);

    const auto urlBytes = fromBase64(values.value(u"u"_s).toLatin1(), QByteArray::Base64UrlEncoding);
    if (!urlBytes)
        throw invalid();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString urlText = utf8(*urlBytes);
    // The decoder replaces malformed bytes rather than failing, so the error state has to be asked
    // for after the conversion.
    if (utf8.hasError())
        throw invalid();
    // The address a host makes: http://<IPv4>:<port>/<token>, and nothing else.
    static const QRegularExpression tokenPath(u"\\A/[A-Za-z0-9_-]+\\z"_s);
    const QUrl url(urlText, QUrl::StrictMode);
    // A host name is not resolved here: it gives an address without the IPv4 protocol, and the
    // test below refuses it.
    const QHostAddress host(url.host());
    // A missing port shows as -1 and is refused with 0. The path must be one segment of base64url
    // characters: "/Ab_9-x" passes, while "/a/b" and "/" do not.
    if (!url.isValid() || url.scheme() != u"http" || host.protocol() != QAbstractSocket::IPv4Protocol
        || url.port() <= 0 || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || !tokenPath.match(url.path()).hasMatch())
        throw invalid();
    result.url = url;
    return result;
}

QString VaultTransferInvitation::endpoint() const
{
    return url.host() + u':' + QString::number(url.port());
}

// --- Host ---------------------------------------------------------------------------------------

VaultTransferHost::VaultTransferHost(VaultTransferMode mode, SecretBytes key, const QByteArray &token,
    std::optional<VaultTransferBundle> bundle, std::chrono::milliseconds expiry,
    const HttpServerLimits &limits, RandomSource random, QObject *parent)
    : QObject(parent)
    , _mode(mode)
    , _token(token)
    , _tokenPath(QByteArray(QByteArray("/") + token))
    , _offered(std::move(bundle))
    , _server(new HttpServer(limits, this))
    , _random(std::move(random))
    , _expiryDuration(expiry)
{
    _invitation.mode = mode;
    _invitation.key = std::move(key);
    // The head is judged first, so a wrong path or method can be refused without looking at a
    // body; requests that pass go on to the second handler.
    _server->setHeadHandler([this](const HttpServerRequestHead &head) { return _onHead(head); });
    _server->setHandler([this](HttpServerRequest request) { return _onRequest(std::move(request)); });
    // The upload is over the limit: the host fails and the request gets no answer.
    _server->setOversizeHandler([this](const HttpServerRequestHead &) -> std::optional<HttpServerResponse> {
        _fail(transfermessage::tooLarge);
        return std::nullopt;
    });
    _expiry.setSingleShot(true);
    connect(&_expiry, &QTimer::timeout, this, [this] { _fail(transfermessage::expired); });
}

VaultTransferHost::~VaultTransferHost()
{
    // The timer stops first so it cannot report an expiry during the teardown. A host that had no
    // outcome yet gets one here, set before the signal so that a receiver sees the final state.
    _expiry.stop();
    close();
    if (!_complete) {
        // Whoever still waits learns that this code is gone.
        _complete = true;
        _failure = transfermessage::expired;
        Q_EMIT completed();
    }
    // Applies only to a bundle that was not taken; one that was moved out belongs to its new
    // owner.
    if (_received)
        _received->wipe();
}

void VaultTransferHost::_listen(const QHostAddress &bindAddress, const QHostAddress &advertised)
{
    // Port 0 lets the system choose a free port, so the URL can be built only after this call, and
    // the invitation is incomplete until then.
    _server->listen(bindAddress, 0);
    _invitation.url = QUrl(u"http://"_s + advertised.toString() + u':' + QString::number(_server->port())
        + u'/' + QString::fromLatin1(_token));
    // Deadline and timer start together, once the server listens: the first feeds the countdown,
    // the second ends the transfer.
    _deadline = QDeadlineTimer(_expiryDuration);
    _expiry.start(_expiryDuration);
}

std::chrono::milliseconds VaultTransferHost::remainingTime() const
{
    // QDeadlineTimer reports -1 for a deadline that never ends; the lower bound keeps the result
    // from going negative.
    return std::chrono::milliseconds(std::max<qint64>(0, _deadline.remainingTime()));
}

QString VaultTransferHost::sourceAddress() const
{
    // An IPv4 peer may be reported in its IPv6-mapped form; the conversion succeeds for that too,
    // so the user sees the plain dotted address.
    bool isIpv4 = false;
    const quint32 ipv4 = _source.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : _source.toString();
}

std::optional<VaultTransferBundle> VaultTransferHost::takeBundle()
{
    // Hands over ownership and leaves the member empty, so a second call returns nothing.
    return std::exchange(_received, std::nullopt);
}

QCoro::Task<std::optional<VaultTransferBundle>> VaultTransferHost::result()
{
    // A completed host has already sent its signal, and waiting for it now would not end. The
    // outcome is then read directly from the members.
    if (!_complete) {
        QPointer<VaultTransferHost> self(this);
        // A host deleted before it completed ends the wait too, whichever way QCoro treats the
        // signal of a deleted sender.
        ObjectWait wait;
        wait.endOn(this, &VaultTransferHost::completed);
        co_await qCoro(&wait, &ObjectWait::finished);
        if (!self)
            throw VaultTransferException(transfermessage::expired);
    }
    if (_failure)
        throw VaultTransferException(*_failure);
    // A copy: QCoro 0.8 moves from an lvalue given to co_return, which would empty the member.
    std::optional<VaultTransferBundle> received = _received;
    co_return received;
}

// May be called repeatedly: the offered bundle is wiped and dropped the first time. The outcome is
// left alone, so closing by itself does not complete the transfer.
void VaultTransferHost::close()
{
    _server->close();
    if (_offered) {
        _offered->wipe();
        _offered.reset();
    }
}

std::optional<HttpServerResponse> VaultTransferHost::_onHead(const HttpServerRequestHead &head)
{
    // The token is the whole secret of the path: compared in constant time.
    if (_complete || !_tokenPath.equals(head.path))
        return HttpServerResponse::empty(404);
    // Reached only with the right token, so the 405 is not given to a caller who does not know the
    // path. A pull host serves GET, a push host takes POST.
    if (head.method != (_mode == VaultTransferMode::pull ? "GET" : "POST"))
        return HttpServerResponse::empty(405);
    // No answer here means the request is not refused and goes on to its handler.
    return std::nullopt;
}

QCoro::Task<std::optional<HttpServerResponse>> VaultTransferHost::_onRequest(HttpServerRequest request)
{
    // Requests are handled one after the other: one that waited behind the transfer finds it done.
    if (_complete)
        co_return HttpServerResponse::empty(404);
    // The callbacks below run after the response has been sent, when the host may already be
    // deleted, so they hold this pointer instead of the host itself.
    QPointer<VaultTransferHost> self(this);
    if (_mode == VaultTransferMode::pull) {
        QByteArray envelope;
        try {
            envelope = sealBundle(_offered ? *_offered : VaultTransferBundle(), _invitation.key, _random);
        } catch (const std::exception &) {
            _fail(transfermessage::invalidTransfer);
            co_return std::nullopt;
        }
        HttpServerResponse response = HttpServerResponse::json(std::move(envelope));
        // Success depends on delivery, not on having built the answer. Until this runs the host is
        // not complete, and the offered bundle is still held.
        response.onSent = [self](bool delivered) {
            if (!self)
                return;
            if (delivered)
                self->_succeed(std::nullopt);
            else
                self->_fail(transfermessage::receiverUnreachable);
        };
        co_return response;
    }

    std::optional<VaultTransferBundle> bundle;
    std::optional<QString> failure;
    try {
        // Decrypted before the answer is made, so a 200 tells the sender that the bundle was
        // opened and parsed, not merely received. On failure the sender gets no response.
        bundle = VaultTransferService::_decrypt(request.body, _invitation.key);
    } catch (const VaultTransferException &error) {
        failure = error.message();
    }
    if (failure) {
        _fail(*failure);
        co_return std::nullopt;
    }
    HttpServerResponse response = HttpServerResponse::empty(200);
    // The bundle waits in the callback and becomes the host's result only on delivery. If the 200
    // did not get through, it is dropped and the host fails, as the sender has seen no success
    // either. The lambda is mutable so that the bundle can be moved out.
    response.onSent = [self, bundle = std::move(bundle), peer = request.head.peer](bool delivered) mutable {
        if (!self)
            return;
        if (delivered) {
            // Set before the completion signal, whose receivers may ask for the source address.
            self->_source = peer;
            self->_succeed(std::move(bundle));
            return;
        }
        self->_fail(transfermessage::sourceUnreachable);
    };
    co_return response;
}

// The first outcome wins, so a late timer or second callback changes nothing. State is stored and
// the server closed before the signal, because receivers read the result from it.
void VaultTransferHost::_succeed(std::optional<VaultTransferBundle> bundle)
{
    if (_complete)
        return;
    _complete = true;
    _received = std::move(bundle);
    _expiry.stop();
    close();
    Q_EMIT completed();
}

// Follows the same order as success, with the message stored in place of a bundle; this is what
// waiting on the result throws.
void VaultTransferHost::_fail(const QString &message)
{
    if (_complete)
        return;
    _complete = true;
    _failure = message;
    _expiry.stop();
    close();
    Q_EMIT completed();
}

// --- Service ------------------------------------------------------------------------------------

VaultTransferService::VaultTransferService(
    const NetworkInterfaces &interfaces, Options options, RandomSource random)
    : _interfaces(interfaces)
    , _options(std::move(options))
    , _random(std::move(random))
{ }

QList<LocalTransferAddress> VaultTransferService::localAddresses() const
{
    // A configured address replaces the search entirely, so neither the private range test nor the
    // sorting applies to it.
    if (_options.address)
        return { { u"manual"_s, *_options.address } };
    // Matches second parts 16 to 31: "172.20." passes and "172.32." does not. The closing dot
    // keeps "172.160." from passing as 16.
    static const QRegularExpression private172(u"\\A172\\.(1[6-9]|2\\d|3[01])\\."_s);
    QList<LocalTransferAddress> eligible;
    const QList<NetworkInterfaceInfo> interfaces = _interfaces.interfaces();
    for (const NetworkInterfaceInfo &interface : interfaces) {
        for (const NetworkAddress &address : interface.addresses) {
            const QString &ip = address.ip;
            if (ip.startsWith(u"10.") || ip.startsWith(u"192.168.") || private172.match(ip).hasMatch())
                eligible.append({ interface.name, QHostAddress(ip) });
        }
    }
    if (eligible.isEmpty())
        throw VaultTransferException(transfermessage::noLocalNetwork);
    // Stable, so interfaces of equal rank keep the order the system gave. The first entry matters:
    // it is used when the caller names no address.
    std::stable_sort(
        eligible.begin(), eligible.end(), [](const LocalTransferAddress &a, const LocalTransferAddress &b) {
            return _interfacePriority(a.interfaceName) < _interfacePriority(b.interfaceName);
        });
    return eligible;
}

// A lower number sorts first. For example "wlan0" gives 0, "eth0" gives 1 and "tun0" gives 2; a
// name fitting both tests counts as wireless, which is asked first.
int VaultTransferService::_interfacePriority(const QString &name)
{
    const QString lower = name.toLower();
    if (lower.contains(u"wi-fi") || lower.contains(u"wifi") || lower.contains(u"wlan"))
        return 0;
    if (lower.contains(u"ethernet") || lower.startsWith(u"eth"))
        return 1;
    return 2;
}

std::unique_ptr<VaultTransferHost> VaultTransferService::share(
    VaultTransferBundle bundle, const QHostAddress &address) const
{
    refuseOverLimit(bundle);
    // The mode describes what the scanning device does: it pulls what is shared here, and pushes
    // to a device that receives.
    return _host(address, VaultTransferMode::pull, std::move(bundle));
}

std::unique_ptr<VaultTransferHost> VaultTransferService::receive(std::optional<QHostAddress> address) const
{
    return _host(std::move(address), VaultTransferMode::push, std::nullopt);
}

std::unique_ptr<VaultTransferHost> VaultTransferService::_host(std::optional<QHostAddress> address,
    VaultTransferMode mode, std::optional<VaultTransferBundle> bundle) const
{
    // Taking the first entry is valid because the search throws instead of returning an empty
    // list.
    const QHostAddress advertised = address ? *address : localAddresses().first().address;
    // A loopback address is bound as it is, so the host stays unreachable from the network.
    // Otherwise it listens on all IPv4 interfaces, while the link names just the advertised one; a
    // configured bind address overrides both.
    const QHostAddress bindAddress = _options.bindAddress.value_or(
        advertised.isLoopback() ? advertised : QHostAddress(QHostAddress::AnyIPv4));
    const SecretBytes tokenSecret = _random(tokenBytes);
    // Padding must stay out: the token becomes the URL path, and decoding an invitation accepts no
    // "=" there.
    const QByteArray token = tokenSecret.view().toByteArray().toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    SecretBytes key = _random(vaultcrypto::keyBytes);
    auto host = std::make_unique<VaultTransferHost>(
        mode, std::move(key), token, std::move(bundle), _options.expiry, _options.limits, _random);
    // Listening comes last, with the handlers already in place. If it throws, the unique pointer
    // destroys the host and its destructor wipes the bundle.
    host->_listen(bindAddress, advertised);
    return host;
}

QByteArray VaultTransferService::_encrypt(const VaultTransferBundle &bundle, const SecretBytes &key) const
{
    return sealBundle(bundle, key, _random);
}

// Undoes the sealing: envelope, base64 fields, authenticated decryption, then the bundle's JSON.
// Up to the content all failures share one message, so a wrong key looks the same as altered data.
VaultTransferBundle VaultTransferService::_decrypt(QByteArrayView text, const SecretBytes &key)
{
    const auto invalid = [] { return VaultTransferException(transfermessage::invalidTransfer); };
    const auto envelope = json::parse(text);
    if (!envelope || !envelope->is_object())
        throw invalid();
    // A missing field, one that is not a string and bad base64 all give no value, so a single test
    // below covers the three cases.
    const auto field = [&envelope](const char *name) -> std::optional<QByteArray> {
        const auto found = envelope->find(name);
        if (found == envelope->end() || !found->is_string())
            return std::nullopt;
        const std::string &value = found->get_ref<const std::string &>();
        return fromBase64(QByteArrayView(value.data(), qsizetype(value.size())), QByteArray::Base64Encoding);
    };
    const auto cipherText = field("cipherText");
    const auto nonce = field("nonce");
    const auto mac = field("mac");
    if (!cipherText || !nonce || !mac || key.size() != vaultcrypto::keyBytes)
        throw invalid();
    const std::optional<SecretBytes> plaintext
        = vaultcrypto::open(key, *nonce, *cipherText, *mac, associatedData());
    if (!plaintext)
        throw invalid();
    std::optional<OrderedJson> content = json::parse(plaintext->view());
    if (!content)
        throw invalid();
    try {
        VaultTransferBundle bundle = VaultTransferBundle::fromJson(*content);
        vaultcrypto::wipeStrings(*content);
        return bundle;
    } catch (const VaultTransferException &) {
        // This handler stands before the general one, which would replace a specific message such
        // as too many credentials. Each way out wipes the strings of the parsed content first.
        vaultcrypto::wipeStrings(*content);
        throw; // says what is wrong with a bundle that decrypted
    } catch (const std::exception &) {
        vaultcrypto::wipeStrings(*content);
        throw invalid();
    }
}

QCoro::Task<VaultTransferBundle> VaultTransferService::pull(VaultTransferInvitation invitation) const
{
    // Refused before any connection: a push code belongs to a host that waits for data and has
    // none to give.
    if (invitation.mode != VaultTransferMode::pull)
        throw VaultTransferException(transfermessage::invalidQr);
    HttpClient client;
    // GET <transfer URL>: the envelope of the source's bundle, once.
    auto request = sendWithRetries(client, "GET", invitation.url, {}, requestOptions(_options.requestTimeout),
        _options.retryWindow, transfermessage::sourceUnreachable);
    const HttpResponse response = co_await std::move(request);
    // A host answers 404 once its transfer is complete, so this usually means a used code and gets
    // the expiry message instead of the general one.
    if (response.status == 404 || response.status == 410)
        throw VaultTransferException(transfermessage::expired);
    if (response.status != 200)
        throw VaultTransferException(transfermessage::sourceUnavailable);
    // The client cuts a body at the download limit, and a cut envelope could not be opened.
    if (response.truncated)
        throw VaultTransferException(transfermessage::invalidTransfer);
    co_return _decrypt(response.body, invitation.key);
}

QCoro::Task<> VaultTransferService::push(VaultTransferInvitation invitation, VaultTransferBundle bundle) const
{
    if (invitation.mode != VaultTransferMode::push)
        throw VaultTransferException(transfermessage::qrIsDownload);
    refuseOverLimit(bundle);
    const QByteArray envelope = _encrypt(bundle, invitation.key);
    // The envelope no longer needs the bundle, and wiping here also covers the exceptions thrown
    // below.
    bundle.wipe();
    // The receiver would fail its whole transfer on an envelope over its limit: refused here.
    if (envelope.size() > transferUploadLimit)
        throw VaultTransferException(transfermessage::tooLarge);
    HttpRequestOptions options = requestOptions(_options.requestTimeout);
    options.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    // POST <transfer URL> with the envelope: 200 once the receiver has taken it.
    HttpClient client;
    // Sealed once, before the first try, so a retry sends the identical envelope and not a newly
    // encrypted one.
    auto request = sendWithRetries(client, "POST", invitation.url, envelope, options, _options.retryWindow,
        transfermessage::receiverUnreachable);
    const HttpResponse response = co_await std::move(request);
    // Unlike fetching, a 404 has no message of its own here: any status other than 200 counts as
    // refused.
    if (response.status != 200)
        throw VaultTransferException(transfermessage::refused);
}
