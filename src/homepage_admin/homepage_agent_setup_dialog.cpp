/*
 * Collects the agent's two addresses and token, and hands back a connection only after the agent
 * has answered a health check with it. The fields start from the existing connection or from
 * addresses derived from the dashboard's. _testAndSave builds a connection from them, tests it
 * with a short-lived client, then either shows the error or stores the result and closes.
 * showHomepageAgentSetupDialog wraps this life cycle: it creates the dialog, awaits its end,
 * copies the result and deletes it.
 */
#include "homepage_admin/homepage_agent_setup_dialog.h"

#include "browser/address_rules.h"
#include "core/secret_bytes.h"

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
        // A saved connection without a local address still gets a proposal; one that has it keeps
        // it untouched.
        _localUrl = existing->localUrl.isEmpty() ? _proposedLocalUrl(homeUrl, localHomeUrl) : existing->localUrl;
        _token = existing->token;
    } else {
        _url = _proposedUrl(homeUrl);
        _localUrl = _proposedLocalUrl(homeUrl, localHomeUrl);
    }
}

HomepageAgentSetupDialog::~HomepageAgentSetupDialog()
{
    wipe(_token);
}

void HomepageAgentSetupDialog::setLocalUrl(const QString &localUrl)
{
    // No signal for an unchanged value: a field bound both ways would otherwise notify itself
    // again.
    if (localUrl == _localUrl)
        return;
    _localUrl = localUrl;
    Q_EMIT localUrlChanged();
}

void HomepageAgentSetupDialog::setUrl(const QString &url)
{
    if (url == _url)
        return;
    _url = url;
    Q_EMIT urlChanged();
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
    // The local home address comes first; the main one serves only if it is private as well. With
    // neither private the field starts empty.
    for (const QString &candidate : { localHomeUrl, homeUrl }) {
        const auto host = hostOf(candidate);
        if (host && isPrivateNetworkUrl(candidate))
            return agentAddress(u"http"_s, *host, localPort);
    }
    return QString();
}

HomepageAgentConnection HomepageAgentSetupDialog::_connectionFromFields() const
{
    HomepageAgentConnection connection;
    connection.url = _withTrailingSlash(_url);
    connection.localUrl = _localUrl.trimmed().isEmpty() ? QString() : _withTrailingSlash(_localUrl);
    connection.token = _token.trimmed();
    return connection;
}

QCoro::Task<> HomepageAgentSetupDialog::_testAndSave()
{
    // A second press during the check, or one after closing, must not start another check.
    if (busy() || isClosed())
        co_return;
    HomepageAgentConnection connection = _connectionFromFields();
    // Measured after trimming, so surrounding spaces do not help a short token pass. Nothing is
    // sent in that case.
    if (connection.token.size() < minimumTokenLength) {
        wipe(connection.token);
        _setError(u"token_incomplete"_s);
        co_return;
    }
    // The dialog can be destroyed while the check is awaited. After that only locals may be
    // touched, so the outcome waits in `failure` until the guard has been tested.
    QPointer guard(this);
    _setBusy(true);
    _clearError();
    std::optional<QString> failure;
    try {
        // Made for this one check; its constructor applies the client's rules on the two
        // addresses, and it is closed whatever the check gives (its destructor closes it too).
        HomepageAgentClient client(connection, _services.agentRequestTimeout);
        co_await client.checkHealth();
        client.close();
    } catch (const AppException &error) {
        // The client's and agent's messages are already fit to show. This handler must stand
        // before the general one, which falls back on what().
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!guard) {
        wipe(connection.token);
        co_return;
    }
    _setBusy(false);
    if (failure) {
        wipe(connection.token);
        _setError(*failure);
        co_return;
    }
    // Stored before close(), because closing lets the code awaiting the dialog go on and read the
    // result.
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
