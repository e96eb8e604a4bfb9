#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QPair>

#include <memory>
#include <optional>

using HttpFields = QList<QPair<QByteArray, QByteArray>>;

// The status line and header fields of a request, as the client sent them.
struct HttpServerRequestHead
{
    QByteArray method; // "GET", "POST" ... as sent (methods are case-sensitive)
    QByteArray target; // "/v1/services?group=Media", as sent
    QByteArray path; // the target up to "?", still percent-encoded
    QByteArray query; // after "?", without it; empty when none
    int version = 11; // 10 for HTTP/1.0, 11 for HTTP/1.1
    HttpFields headers; // in the order received, names as sent
    std::optional<qint64> contentLength;
    QHostAddress peer;

    // Case-insensitive; the first value, or an empty array.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
};

// A complete request: the head and the whole body.
struct HttpServerRequest
{
    HttpServerRequestHead head;
    QByteArray body;
};

// Reads one HTTP/1.1 request from bytes as they arrive, with a real parser (Boost.Beast): request
// line, header fields, Content-Length and chunked bodies. The limits bite while the bytes stream
// in: a head longer than `headerLimit` or a body longer than `bodyLimit` (announced or counted)
// fails the read before the rest is taken. Only the first request of a connection is read.
//
// The head counts every byte from the request line to the empty line that ends it, however the
// bytes are cut: the same request passes or fails whole, byte by byte or in random pieces. The
// reader never holds more than the parser can use: at most the head limit before the head ends,
// then at most `chunkLineLimit` bytes of a chunk-size line (a longer one is malformed), or the
// head limit for the trailer fields after the last chunk.
class HttpRequestReader
{
public:
    // The longest chunk-size line, extensions included, with its line break.
    static constexpr qsizetype chunkLineLimit = 256;

    enum class State {
        ReadingHead,
        ReadingBody, // the head is complete (see head())
        Complete, // head and body are complete
        Failed, // see failure(); the head may still be complete (a body over the limit)
    };
    enum class Failure { None, HeaderTooLarge, BodyTooLarge, Malformed, Incomplete };

    HttpRequestReader(qint64 headerLimit, qint64 bodyLimit);
    ~HttpRequestReader();
    HttpRequestReader(const HttpRequestReader &) = delete;
    HttpRequestReader &operator=(const HttpRequestReader &) = delete;

    // Takes the next bytes of the connection. Bytes after the end of the request are ignored.
    void feed(QByteArrayView bytes);
    // The peer closed its side: a request that is not complete yet fails as Incomplete.
    void endOfInput();

    [[nodiscard]] State state() const { return _state; }
    [[nodiscard]] Failure failure() const { return _failure; }
    // Whether the whole head has arrived. Also true for a request that failed because its body
    // is over the limit, so the caller can still decide on the head.
    [[nodiscard]] bool headComplete() const { return _headComplete; }
    // Body bytes received so far (decoded from chunks).
    [[nodiscard]] qint64 bodyBytes() const;
    // The head; valid once headComplete() is true.
    [[nodiscard]] HttpServerRequestHead head() const;
    // Bytes kept for the parser's next pass (never more than the limits above allow).
    [[nodiscard]] qsizetype bufferedBytes() const { return _pending.size(); }
    // The body; valid once state() is Complete.
    [[nodiscard]] QByteArray takeBody();

private:
    void _takeHead();
    void _fail(Failure failure);
    // Keeps `rest`, the bytes the parser could not use yet, for the next feed; fails the read when
    // that would hold more than the limits allow.
    void _keep(QByteArrayView rest);
    // Before the parser takes `input`: a failure when it starts with a chunk-size line over its
    // limit, or with the last chunk and trailer fields over the head limit.
    [[nodiscard]] std::optional<Failure> _checkChunkLine(QByteArrayView input) const;

    struct Parser;
    std::unique_ptr<Parser> _parser;
    qint64 _headerLimit;
    qint64 _headBytes = 0; // bytes of the head the parser has taken
    QByteArray _pending; // bytes the parser could not use yet, fed again with the next ones
    State _state = State::ReadingHead;
    Failure _failure = Failure::None;
    bool _headComplete = false;
    HttpServerRequestHead _head;
};
