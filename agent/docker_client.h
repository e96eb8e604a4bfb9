#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

// An answer of the Docker Engine, read with a real HTTP/1.1 parser (Boost.Beast) as its bytes
// arrive: Content-Length, chunked or ended by the close, under a size limit.
class EngineResponseReader
{
public:
    explicit EngineResponseReader(qint64 bodyLimit);
    ~EngineResponseReader();
    EngineResponseReader(const EngineResponseReader &) = delete;
    EngineResponseReader &operator=(const EngineResponseReader &) = delete;

    void feed(QByteArrayView bytes);
    // The engine closed the connection.
    void endOfInput();

    [[nodiscard]] bool isComplete() const { return _complete; }
    [[nodiscard]] bool hasFailed() const { return _failed; }
    // Valid once complete.
    [[nodiscard]] int status() const;
    [[nodiscard]] QByteArray body() const;

private:
    struct Parser;
    std::unique_ptr<Parser> _parser;
    QByteArray _pending;
    bool _complete = false;
    bool _failed = false;
};

// The server's containers, from the Docker Engine API on its local socket.
class DockerClient
{
public:
    static constexpr const char *defaultSocket = "/var/run/docker.sock";
    static constexpr qint64 answerLimit = 8 * 1024 * 1024;

    DockerClient(QString socketPath, std::chrono::milliseconds timeout);

    // GET /containers/json?all=1: every container, running or not, as the program reads them
    // (containersFromEngine). Throws AgentError (503) when the engine cannot be reached, does not
    // answer within the time limit, or answers anything but a list.
    [[nodiscard]] QCoro::Task<OrderedJson> containers() const;

    // The engine's list as the program's records, sorted by name: "id", "name" (without the
    // leading "/"), "image", "state", the dashboard hints of the labels homepage.name,
    // homepage.group, homepage.icon and homepage.href as "homepageName" ... "homepageHref", and
    // "publishedPorts" (the public ports, each once, in the engine's order). Throws AgentError
    // (503) when `body` is not a JSON list.
    static OrderedJson containersFromEngine(QByteArrayView body);

private:
    QString _socketPath;
    std::chrono::milliseconds _timeout;
};
