#include "net/http_request_reader.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <functional>
#include <utility>

namespace http = boost::beast::http;

namespace {

// Makes a deep copy, because the view points into the parser's own storage.
QByteArray bytesOf(boost::beast::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

QByteArray HttpServerRequestHead::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

struct HttpRequestReader::Parser
{
    http::request_parser<http::string_body> parser;
    // Chunk data the parser has announced and not taken yet; a chunk-size line comes next when
    // this is zero.
    std::uint64_t chunkLeft = 0;
    // Every chunk-size line after the first follows the line break that ends the chunk before.
    bool afterChunk = false;
    std::function<void(std::uint64_t, boost::beast::string_view, boost::system::error_code &)> onChunkHeader
        = [this](std::uint64_t size, boost::beast::string_view, boost::system::error_code &) {
              chunkLeft = size;
              afterChunk = true;
          };
};

HttpRequestReader::HttpRequestReader(qint64 headerLimit, qint64 bodyLimit)
    : _parser(std::make_unique<Parser>())
    , _headerLimit(qBound<qint64>(1, headerLimit, UINT32_MAX))
{
    // The parser's own count leaves out a request line that arrives with the fields, so the
    // reader counts the head itself; the parser's limit only stops it scanning further.
    _parser->parser.header_limit(std::uint32_t(_headerLimit));
    _parser->parser.on_chunk_header(_parser->onChunkHeader);
    _parser->parser.body_limit(std::uint64_t(qMax<qint64>(0, bodyLimit)));
    // One step at a time (the head, a chunk-size line, a piece of data), so that the reader knows
    // what each step took and can measure the head and every chunk-size line itself.
    _parser->parser.eager(false);
}

HttpRequestReader::~HttpRequestReader() = default;

void HttpRequestReader::feed(QByteArrayView bytes)
{
    if (_state == State::Complete || _state == State::Failed || bytes.isEmpty())
        return;
    // The parser wants a head, a chunk-size line or the trailer fields in one piece: what it
    // could not use yet is offered again with the bytes that follow. Body bytes are taken as
    // they come.
    QByteArray joined;
    QByteArrayView input = bytes;
    if (!_pending.isEmpty()) {
        joined = std::exchange(_pending, QByteArray()) + bytes;
        input = joined;
    }
    // Once more after the head ends, even with no byte left: a body over the limit is refused as
    // soon as its length is known.
    bool headJustEnded = false;
    while (!input.isEmpty() || std::exchange(headJustEnded, false)) {
        if (const std::optional<Failure> failure = _checkChunkLine(input)) {
            _fail(*failure);
            return;
        }
        boost::system::error_code error;
        const qint64 bodyBefore = bodyBytes();
        const std::size_t used
            = _parser->parser.put(boost::asio::buffer(input.data(), std::size_t(input.size())), error);
        input = input.sliced(qsizetype(used));
        _parser->chunkLeft -= qMin(_parser->chunkLeft, std::uint64_t(bodyBytes() - bodyBefore));
        if (!_headComplete) {
            _headBytes += qint64(used);
            if (_parser->parser.is_header_done()) {
                if (_headBytes > _headerLimit) {
                    _fail(Failure::HeaderTooLarge);
                    return;
                }
                _takeHead();
                headJustEnded = true;
            }
        }
        if (error == http::error::need_more)
            break;
        if (error) {
            if (error == http::error::body_limit) {
                // The head is whole: a Content-Length over the limit is refused right after it.
                if (!_headComplete)
                    _takeHead();
                _fail(Failure::BodyTooLarge);
            } else if (error == http::error::header_limit) {
                _fail(Failure::HeaderTooLarge);
            } else {
                _fail(Failure::Malformed);
            }
            return;
        }
        if (_parser->parser.is_done()) {
            _state = State::Complete;
            return;
        }
        if (used == 0 && !headJustEnded)
            break;
    }
    _keep(input);
    if (_headComplete && _state == State::ReadingHead)
        _state = State::ReadingBody;
}

std::optional<HttpRequestReader::Failure> HttpRequestReader::_checkChunkLine(QByteArrayView input) const
{
    if (!_headComplete || !_parser->parser.chunked() || _parser->chunkLeft > 0 || _parser->parser.is_done())
        return std::nullopt;
    // The parser takes a chunk-size line only once it is whole: measured here, it has the same
    // limit whether it came in one piece or in many.
    const qsizetype start = _parser->afterChunk && input.startsWith("\r\n") ? 2 : 0;
    const qsizetype lineEnd = input.indexOf('\n', start);
    if (lineEnd < 0)
        return input.size() - start >= chunkLineLimit ? std::optional(Failure::Malformed) : std::nullopt;
    if (lineEnd + 1 - start > chunkLineLimit)
        return Failure::Malformed;
    // The last chunk ("0", "00" ...) is followed by trailer fields up to an empty line: with its
    // line, a second head, under the head's limit.
    qsizetype digits = start;
    while (digits < lineEnd && input[digits] == '0')
        ++digits;
    const bool lastChunk = digits > start && (input[digits] == ';' || input[digits] == '\r');
    if (!lastChunk)
        return std::nullopt;
    const QByteArrayView trailers = input.sliced(lineEnd + 1);
    qsizetype length = trailers.size(); // not ended yet: what came so far
    if (trailers.startsWith("\r\n"))
        length = 2;
    else if (const qsizetype end = trailers.indexOf("\r\n\r\n"); end >= 0)
        length = end + 4;
    if (lineEnd + 1 + length > _headerLimit)
        return Failure::HeaderTooLarge;
    return std::nullopt;
}

void HttpRequestReader::_keep(QByteArrayView rest)
{
    // Before the head ends, every byte kept belongs to it. Later, only a chunked body leaves
    // bytes behind, already measured by _checkChunkLine.
    if (!_headComplete && _headBytes + rest.size() > _headerLimit)
        _fail(Failure::HeaderTooLarge);
    else
        _pending = rest.toByteArray();
}

void HttpRequestReader::endOfInput()
{
    if (_state == State::Complete || _state == State::Failed)
        return;
    // put_eof() may only be called on a parser that has received something.
    if (!_parser->parser.got_some()) {
        _fail(Failure::Incomplete);
        return;
    }
    boost::system::error_code error;
    _parser->parser.put_eof(error);
    if (error || !_parser->parser.is_done())
        _fail(Failure::Incomplete);
    else
        _state = State::Complete;
}

qint64 HttpRequestReader::bodyBytes() const
{
    return qint64(_parser->parser.get().body().size());
}

HttpServerRequestHead HttpRequestReader::head() const
{
    return _head;
}

QByteArray HttpRequestReader::takeBody()
{
    std::string &body = _parser->parser.get().body();
    QByteArray result(body.data(), qsizetype(body.size()));
    // The swap releases the parser's buffer, so a second call returns an empty array and
    // bodyBytes() falls to 0.
    std::string().swap(body);
    return result;
}

// Must run once per request, since it appends to the header list; callers check _headComplete
// first.
void HttpRequestReader::_takeHead()
{
    _headComplete = true;
    const auto &message = _parser->parser.get();
    _head.method = bytesOf(message.method_string());
    _head.target = bytesOf(message.target());
    // For "/v1/services?group=Media" the question mark is at index 12, giving the path
    // "/v1/services" and the query "group=Media".
    const qsizetype question = _head.target.indexOf('?');
    _head.path = question < 0 ? _head.target : _head.target.left(question);
    _head.query = question < 0 ? QByteArray() : _head.target.mid(question + 1);
    _head.version = int(message.version());
    for (const auto &field : message) {
        _head.headers.append({ bytesOf(field.name_string()), bytesOf(field.value()) });
        if (field.name() == http::field::content_length) {
            bool ok = false;
            const qint64 length = bytesOf(field.value()).trimmed().toLongLong(&ok);
            if (ok)
                _head.contentLength = length;
        }
    }
}

// Leaves _headComplete and _head alone, so the head stays readable after an oversized body.
void HttpRequestReader::_fail(Failure failure)
{
    _state = State::Failed;
    _failure = failure;
    _pending.clear();
}
