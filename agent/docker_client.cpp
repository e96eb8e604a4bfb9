/*
 * Asks the Docker Engine for its containers over a local socket and turns the answer into the
 * program's records. DockerClient::containers makes a new EngineExchange per call; the exchange
 * sends one HTTP request, feeds the arriving bytes to its EngineResponseReader and emits finished
 * when the answer is whole, broken, cut off or late. The coroutine then looks at the reader alone,
 * so a refused connection, a timeout and a malformed answer all become the same 503. A good body
 * goes on to containersFromEngine, which needs no socket.
 */
#include "agent/docker_client.h"

#include "agent/agent_error.h"

#include <QCoroSignal>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>

namespace http = boost::beast::http;
using namespace Qt::StringLiterals;

struct EngineResponseReader::Parser
{
    http::response_parser<http::string_body> parser;
};

EngineResponseReader::EngineResponseReader(qint64 bodyLimit)
    : _parser(std::make_unique<Parser>())
{
    // A negative limit becomes 0; converted straight to unsigned it would turn into a huge one.
    _parser->parser.body_limit(std::uint64_t(qMax<qint64>(0, bodyLimit)));
    // Lets one put() go on past the head into body bytes that are already there.
    _parser->parser.eager(true);
}

EngineResponseReader::~EngineResponseReader() = default;

void EngineResponseReader::feed(QByteArrayView bytes)
{
    // Bytes after a complete answer are ignored, and a failed parser is not fed again.
    if (_complete || _failed || bytes.isEmpty())
        return;
    // As for requests: the head is offered again with the bytes that follow until it is whole.
    _pending.append(bytes.data(), bytes.size());
    while (!_pending.isEmpty()) {
        boost::system::error_code error;
        const std::size_t used = _parser->parser.put(
            boost::asio::buffer(_pending.constData(), std::size_t(_pending.size())), error);
        // Drops just what the parser took. An unfinished head stays in _pending and is offered
        // again with the next bytes.
        _pending.remove(0, qsizetype(used));
        if (error == http::error::need_more)
            break;
        if (error) {
            _failed = true;
            return;
        }
        if (_parser->parser.is_done()) {
            _complete = true;
            _pending.clear();
            return;
        }
        // No error and no progress: without this the loop would offer the same bytes forever.
        if (used == 0)
            break;
    }
}

void EngineResponseReader::endOfInput()
{
    if (_complete || _failed)
        return;
    boost::system::error_code error;
    // put_eof() may be called only after the parser has seen some bytes. For a body without
    // Content-Length or chunks the close is the normal end; for one cut short, say 50 of 100
    // announced bytes, put_eof() sets an error and the answer counts as failed.
    if (_parser->parser.got_some())
        _parser->parser.put_eof(error);
    if (!_parser->parser.got_some() || error || !_parser->parser.is_done())
        _failed = true;
    else
        _complete = true;
}

int EngineResponseReader::status() const
{
    return int(_parser->parser.get().result_int());
}

QByteArray EngineResponseReader::body() const
{
    const std::string &body = _parser->parser.get().body();
    return QByteArray(body.data(), qsizetype(body.size()));
}

namespace {

// One request to the engine on its socket, from connecting to the end of the answer or the time
// limit; `finished` is emitted once, from the event loop.
class EngineExchange : public QObject
{
    Q_OBJECT

public:
    EngineExchange(const QString &socketPath, std::chrono::milliseconds timeout)
        : _socketPath(socketPath)
        , _reader(DockerClient::answerLimit)
    {
        // Members are destroyed before the QObject base deletes its children, and leave their
        // parent as they go, so neither is deleted twice.
        _socket.setParent(this);
        _timer.setParent(this);
        _timer.setSingleShot(true);
        // On a timeout the reader stays neither complete nor failed; containers() tests
        // isComplete(), so it takes this as no answer.
        connect(&_timer, &QTimer::timeout, this, [this] { _finish(); });
        connect(&_socket, &QLocalSocket::connected, this, [this] {
            _socket.write("GET /containers/json?all=1 HTTP/1.1\r\nHost: docker\r\n"
                          "Accept: application/json\r\nConnection: close\r\n\r\n");
        });
        connect(&_socket, &QLocalSocket::readyRead, this, [this] { _read(); });
        // A closing engine can raise both disconnected and errorOccurred; _done makes the second
        // one do nothing.
        connect(&_socket, &QLocalSocket::disconnected, this, [this] { _end(); });
        connect(&_socket, &QLocalSocket::errorOccurred, this, [this] { _end(); });
        // The clock starts before the connection is attempted, so the limit covers connecting as
        // well as the answer.
        _timer.start(timeout);
    }

    // Called once the caller waits for `finished`.
    void start() { _socket.connectToServer(_socketPath); }

    [[nodiscard]] const EngineResponseReader &reader() const { return _reader; }

Q_SIGNALS:
    void finished();

private:
    void _read()
    {
        _reader.feed(_socket.readAll());
        if (_reader.isComplete() || _reader.hasFailed())
            _finish();
    }

    void _end()
    {
        if (_done)
            return;
        // The last bytes may still be in the socket's buffer when the close is reported; they must
        // reach the reader before endOfInput() judges the answer.
        _reader.feed(_socket.readAll());
        _reader.endOfInput();
        _finish();
    }

    void _finish()
    {
        if (_done)
            return;
        // Set before the signal is queued, so that finished is emitted once whichever of timer,
        // data or close comes first.
        _done = true;
        _timer.stop();
        // Later: the socket whose signal may be running now goes with this object.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
    }

    QString _socketPath;
    QLocalSocket _socket;
    QTimer _timer;
    EngineResponseReader _reader;
    bool _done = false;
};

// A member of another type reads as "", just like an absent one, so get() is not called on a wrong
// type.
std::string stringMember(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

DockerClient::DockerClient(QString socketPath, std::chrono::milliseconds timeout)
    : _socketPath(std::move(socketPath))
    , _timeout(timeout)
{
}

QCoro::Task<OrderedJson> DockerClient::containers() const
{
    // Deleted later: its signal resumes this coroutine from inside its own queued call.
    QPointer<EngineExchange> exchange = new EngineExchange(_socketPath, _timeout);
    // The zero timer runs when control is back in the event loop, by which time the co_await below
    // is listening for finished.
    QTimer::singleShot(0, exchange, [exchange] {
        if (exchange)
            exchange->start();
    });
    co_await qCoro(exchange.data(), &EngineExchange::finished);
    const bool answered = exchange->reader().isComplete() && exchange->reader().status() == 200;
    // The body is copied out of the reader here because the exchange, which owns it, is about to
    // be deleted.
    const QByteArray body = answered ? exchange->reader().body() : QByteArray();
    exchange->deleteLater();
    if (!answered)
        throw AgentError(503, AgentMessage::dockerUnavailable);
    co_return containersFromEngine(body);
}

OrderedJson DockerClient::containersFromEngine(QByteArrayView body)
{
    const auto list = json::parse(body);
    if (!list || !list->is_array())
        throw AgentError(503, AgentMessage::dockerUnavailable);
    OrderedJson containers = OrderedJson::array();
    // An element that is no object is skipped; the rest of the list is still used.
    for (const OrderedJson &engine : *list) {
        if (!engine.is_object())
            continue;
        const std::string id = stringMember(engine, "Id");
        std::string name;
        if (const auto names = engine.find("Names"); names != engine.end() && names->is_array()) {
            // Keeps the first non-empty string: ["/web", "/proxy/web"] gives "/web", and then
            // "web" once the slash is removed.
            for (const OrderedJson &candidate : *names) {
                if (candidate.is_string() && name.empty())
                    name = candidate.get<std::string>();
            }
        }
        if (name.starts_with('/'))
            name.erase(0, 1);
        // A container without a usable name is shown by the first 12 characters of its id.
        if (name.empty())
            name = id.substr(0, 12);

        OrderedJson container { { "id", id }, { "name", name }, { "image", stringMember(engine, "Image") },
            { "state", stringMember(engine, "State") } };
        if (const auto labels = engine.find("Labels"); labels != engine.end() && labels->is_object()) {
            const std::pair<const char *, const char *> hints[] = { { "homepage.name", "homepageName" },
                { "homepage.group", "homepageGroup" }, { "homepage.icon", "homepageIcon" },
                { "homepage.href", "homepageHref" } };
            for (const auto &[label, key] : hints) {
                // A label that is absent or no string leaves its key out of the record instead of
                // storing an empty text.
                if (const auto value = labels->find(label); value != labels->end() && value->is_string())
                    container[key] = *value;
            }
        }
        OrderedJson ports = OrderedJson::array();
        if (const auto enginePorts = engine.find("Ports"); enginePorts != engine.end() && enginePorts->is_array()) {
            for (const OrderedJson &port : *enginePorts) {
                if (!port.is_object())
                    continue;
                // A port that the container exposes but does not publish has no PublicPort and is
                // left out.
                const auto published = port.find("PublicPort");
                if (published == port.end() || !published->is_number_integer())
                    continue;
                const qint64 number = published->get<qint64>();
                // The same port published on IPv4 and IPv6 is listed twice by the engine.
                if (number > 0 && number <= 65535 && std::find(ports.begin(), ports.end(), number) == ports.end())
                    ports.push_back(number);
            }
        }
        container["publishedPorts"] = std::move(ports);
        containers.push_back(std::move(container));
    }
    // Ignores case, so "Web" and "web" compare equal; the stable sort then leaves them in the
    // engine's order. Reading "name" without a check relies on the loop above having set it in
    // each record.
    std::stable_sort(containers.begin(), containers.end(), [](const OrderedJson &a, const OrderedJson &b) {
        return QString::fromStdString(a["name"].get<std::string>())
                   .compare(QString::fromStdString(b["name"].get<std::string>()), Qt::CaseInsensitive)
            < 0;
    });
    return containers;
}

#include "docker_client.moc"
