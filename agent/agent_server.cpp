/*
 * Ties the agent's API to an HTTP server and manages the lifetime of both. The constructor checks
 * the folder, reads the token, builds the API and, with TLS, loads the certificate; the port is
 * opened only by listen(). Request heads go to the API's answerHead, and complete requests pass
 * through _handle, which awaits the API's answer.
 */
#include "agent/agent_server.h"

#include "agent/agent_certificate.h"
#include "agent/agent_error.h"
#include "agent/agent_token.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

AgentServer::AgentServer(Options options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
{
    if (!QFileInfo(_options.configDirectory).isDir())
        throw AgentSetupError("the configuration folder " + _options.configDirectory.toStdString() + " does not exist");
    const QByteArray token = AgentToken::readFromEnvFile(_options.configDirectory);
    _api = std::make_unique<AgentApi>(
        AgentApi::Options { _options.configDirectory, _options.dockerSocket, _options.dockerTimeout, _options.backupsKept },
        AgentToken::digest(token));
    _server = new HttpServer(_options.limits, this);
    if (_options.tls) {
        // This must come before the configuration is read: on a first start it creates the files
        // that serverConfiguration opens.
        AgentCertificate::ensure(_options.configDirectory);
        const QSslConfiguration tls = AgentCertificate::serverConfiguration(_options.configDirectory);
        _fingerprint = AgentCertificate::fingerprint(tls);
        _server->useTls(tls);
    }
    _server->setHeadHandler([this](const HttpServerRequestHead &head) { return _api->answerHead(head); });
    _server->setOversizeHandler([](const HttpServerRequestHead &) { return AgentApi::oversize(); });
    _server->setHandler([this](HttpServerRequest request) { return _handle(std::move(request)); });
}

QCoro::Task<std::optional<HttpServerResponse>> AgentServer::_handle(HttpServerRequest request)
{
    HttpServerResponse response = co_await _api->answer(std::move(request));
    co_return response;
}

// As a child object the server would otherwise be deleted by QObject's destructor, after _api is
// already gone.
AgentServer::~AgentServer()
{
    // The server goes first: a request it still holds must not reach the API afterwards.
    delete _server;
}

void AgentServer::listen()
{
    _server->listen(_options.address, _options.port);
}

quint16 AgentServer::port() const
{
    return _server->port();
}

void AgentServer::close()
{
    _server->close();
}

std::optional<std::pair<QHostAddress, quint16>> AgentServer::parseListenAddress(const QString &text)
{
    // The last colon separates the port, so [::1]:3001 splits into [::1] and 3001.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    QString host = text.first(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.sliced(1, host.size() - 2);
    else if (host.contains(u':'))
        return std::nullopt; // an IPv6 address needs its brackets
    bool ok = false;
    const uint port = text.sliced(colon + 1).toUInt(&ok);
    QHostAddress address;
    // The range is checked before the cast to quint16, which would turn 70000 into 4464.
    // setAddress accepts numeric addresses only, so localhost:3001 gives none.
    if (!ok || port > 65535 || !address.setAddress(host))
        return std::nullopt;
    return std::make_pair(address, quint16(port));
}
