#include "homepage_admin/homepage_agent_setup_dialog.h"

#include "browser/address_rules.h"
#include "core/certificate_pin.h"
#include "core/secret_bytes.h"
#include "services/certificate_pin_store.h"

#include <QPointer>
#include <QUrl>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The host of an address that parses and names one; none otherwise.
std::optional<QString> hostOf(const QString &address)
{
    const auto parsed = parseAddress(address);
    if (!parsed || !parsed->hasAuthority || parsed->url.host().isEmpty())
        return std::nullopt;
    return parsed->url.host();
}

// scheme "://" host ":" port, without a path.
QString agentAddress(const QString &scheme, const QString &host, int port)
{
    // QUrl assembles the text so that an IPv6 host gets the brackets it needs before the port.
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPort(port);
    return url.toString();
}

bool isPlainHttp(const QString &address)
{
    const auto parsed = parseAddress(address.trimmed());
    return parsed && parsed->url.scheme().toLower() == u"http";
}

// What was trusted for the origins a check pins, put back when the check fails: a setup the user
// gives up on leaves the pin store as it was.
class PinsForCheck
{
public:
    explicit PinsForCheck(CertificatePinStore *pins)
        : _pins(pins)
    { }
    ~PinsForCheck()
    {
        if (!_pins || _kept)
            return;
        for (const auto &[address, previous] : _previous) {
            if (previous.isEmpty())
                _pins->remove(normalizedOrigin(address));
            else
                _pins->trust(address, previous);
        }
    }
    PinsForCheck(const PinsForCheck &) = delete;
    PinsForCheck &operator=(const PinsForCheck &) = delete;

    bool trust(const QString &address, const QString &sha256)
    {
        if (!_pins)
            return false;
        _previous.append({ address, _pins->pinFor(address) });
        return _pins->trust(address, sha256);
    }
    void keep() { _kept = true; }

private:
    CertificatePinStore *_pins;
    QList<std::pair<QString, QString>> _previous;
    bool _kept = false;
};

} // namespace

HomepageAgentSetupDialog::HomepageAgentSetupDialog(const QString &homeUrl, const QString &localHomeUrl,
    const std::optional<HomepageAgentConnection> &existing, Services services, QObject *parent)
    : DialogController(parent)
    , _services(services)
{
    // The typed token would be lost to a stray press.
    _keepOpenOnPressOutside();
    if (existing) {
        _url = existing->url;
        _localUrl = existing->localUrl.isEmpty() ? _proposedLocalUrl(homeUrl, localHomeUrl) : existing->localUrl;
        // The agent now serves its own certificate where it served plain HTTP.
        if (isPlainHttp(_localUrl))
            _localUrl.replace(0, 4, u"https"_s);
        _token = existing->token;
    } else {
        _url = _proposedUrl(homeUrl);
        _localUrl = _proposedLocalUrl(homeUrl, localHomeUrl);
    }
}

HomepageAgentSetupDialog::~HomepageAgentSetupDialog()
{
    wipe(_token);
    wipe(_pairingText);
}

void HomepageAgentSetupDialog::setLocalUrl(const QString &localUrl)
{
    if (localUrl == _localUrl)
        return;
    _localUrl = localUrl;
    Q_EMIT localUrlChanged();
    // A fingerprint shown belongs to the address it came from.
    _setPending(std::nullopt);
}

void HomepageAgentSetupDialog::setUrl(const QString &url)
{
    if (url == _url)
        return;
    _url = url;
    Q_EMIT urlChanged();
    _setPending(std::nullopt);
}

void HomepageAgentSetupDialog::setToken(const QString &token)
{
    if (token == _token)
        return;
    // The old token is wiped before the assignment lets go of it. The equality test above also
    // ensures that `token` is never `_token` itself, which wiping would empty.
    wipe(_token);
    _token = token;
    Q_EMIT tokenChanged();
}

void HomepageAgentSetupDialog::setPairingText(const QString &text)
{
    if (text == _pairingText)
        return;
    wipe(_pairingText);
    _pairingText = text;
    Q_EMIT pairingTextChanged();
    const auto pairing = HomepageAgentPairing::parse(text);
    if (!pairing)
        return;
    // A home-network address is the local one; any other (the Tailscale name) the main one.
    if (isPrivateNetworkUrl(pairing->address))
        setLocalUrl(pairing->address);
    else
        setUrl(pairing->address);
    setToken(pairing->token);
    _setPending(std::nullopt);
}

QString HomepageAgentSetupDialog::pendingFingerprint() const
{
    return _pending ? displayedFingerprint(_pending->sha256) : QString();
}

void HomepageAgentSetupDialog::_setPending(std::optional<Pending> pending)
{
    if (!pending && !_pending)
        return;
    _pending = std::move(pending);
    Q_EMIT pendingChanged();
}

void HomepageAgentSetupDialog::toggleToken()
{
    _tokenHidden = !_tokenHidden;
    Q_EMIT tokenHiddenChanged();
}

QString HomepageAgentSetupDialog::_withTrailingSlash(const QString &text)
{
    // Empty text would become "/", so _connectionFromFields tests the local address first and
    // leaves it empty, which the client reads as "none".
    const QString trimmed = text.trimmed();
    return trimmed.endsWith(u'/') ? trimmed : trimmed + u'/';
}

QString HomepageAgentSetupDialog::_proposedUrl(const QString &homeUrl)
{
    const auto host = hostOf(homeUrl);
    // A home address on the private network gives no HTTPS proposal; the user types one. Otherwise
    // only the host is kept: the dashboard's own port and path do not apply to the agent.
    if (!host || isPrivateNetworkUrl(homeUrl))
        return QString();
    return agentAddress(u"https"_s, *host, httpsPort);
}

QString HomepageAgentSetupDialog::_proposedLocalUrl(const QString &homeUrl, const QString &localHomeUrl)
{
    for (const QString &candidate : { localHomeUrl, homeUrl }) {
        const auto host = hostOf(candidate);
        if (host && isPrivateNetworkUrl(candidate))
            return agentAddress(u"https"_s, *host, localPort);
    }
    return QString();
}

HomepageAgentConnection HomepageAgentSetupDialog::_connectionFromFields() const
{
    HomepageAgentConnection connection;
    // Without a Tailscale name the agent is reached on the home network only.
    connection.url = _url.trimmed().isEmpty() ? QString() : _withTrailingSlash(_url);
    connection.localUrl = _localUrl.trimmed().isEmpty() ? QString() : _withTrailingSlash(_localUrl);
    connection.token = _token.trimmed();
    return connection;
}

QCoro::Task<> HomepageAgentSetupDialog::_testAndSave(bool confirmed)
{
    if (busy() || isClosed())
        co_return;
    const std::optional<HomepageAgentPairing> pairing = HomepageAgentPairing::parse(_pairingText);
    if (!_pairingText.trimmed().isEmpty() && !pairing) {
        _setError(u"pairing_text_invalid"_s);
        co_return;
    }
    // Whoever answers at a plain address would read the token: such an address is not kept.
    if (isPlainHttp(_url) || isPlainHttp(_localUrl)) {
        _setError(u"agent_plain_http"_s);
        co_return;
    }
    HomepageAgentConnection connection = _connectionFromFields();
    if (connection.token.size() < minimumTokenLength) {
        wipe(connection.token);
        _setError(u"token_incomplete"_s);
        co_return;
    }
    const std::optional<Pending> pending = confirmed ? _pending : std::nullopt;
    QPointer guard(this);
    _setBusy(true);
    _clearError();
    _setPending(std::nullopt);
    PinsForCheck pins(CertificatePinStore::installed());
    std::optional<QString> failure;
    std::optional<Pending> shown;
    // The pairing text came from the agent itself: its fingerprint needs no second look. A
    // certificate the user compared counts the same.
    if ((pairing && !pins.trust(pairing->address, pairing->sha256))
        || (pending && !pins.trust(pending->address, pending->sha256))) {
        failure = u"certificate_pin_failed"_s;
    } else {
        try {
            // Made for this one check; its constructor applies the client's rules on the two
            // addresses, and it is closed whatever the check gives (its destructor closes it too).
            HomepageAgentClient client(connection, _services.agentRequestTimeout);
            co_await client.checkHealth();
            client.close();
        } catch (const HomepageAgentException &error) {
            failure = error.message();
            const CertificateRefusal &certificate = error.certificate();
            // A certificate that differs from the pairing text's is not offered: someone else
            // answers at that address.
            const bool paired = pairing && hasSameOrigin(pairing->address, error.certificateAddress());
            if (!certificate.isNull() && !paired && guard)
                shown = Pending { error.certificateAddress(), certificate.sha256, certificate.changed() };
        } catch (const AppException &error) {
            failure = error.message();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (!guard) {
        wipe(connection.token);
        co_return;
    }
    _setBusy(false);
    if (failure) {
        wipe(connection.token);
        _setPending(shown);
        _setError(*failure);
        co_return;
    }
    pins.keep();
    _result = std::move(connection);
    close();
}

QCoro::Task<std::optional<HomepageAgentConnection>> showHomepageAgentSetupDialog(DialogHost &dialogs, QObject *owner,
    HomepageAgentSetupDialog::Services services, QString homeUrl, QString localHomeUrl,
    std::optional<HomepageAgentConnection> existing, qreal availableWidth)
{
    const QPointer<HomepageAgentSetupDialog> dialog
        = new HomepageAgentSetupDialog(homeUrl, localHomeUrl, existing, services, owner);
    dialog->setAvailableWidth(availableWidth);
    co_await dialogs.show(dialog);
    // The owner may have deleted the dialog, its child, in the meantime; that counts as no
    // connection.
    if (!dialog)
        co_return std::nullopt;
    // Copied before the delete, since the dialog holds the original.
    const std::optional<HomepageAgentConnection> result = dialog->result();
    delete dialog.data();
    co_return result;
}
