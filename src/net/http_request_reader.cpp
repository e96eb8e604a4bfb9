/*
 * Wraps the Boost.Beast request parser so that a request can be fed in pieces of whatever size the
 * socket delivers. Bytes pass from feed() through _pending into the parser, and what it cannot use
 * yet stays there for the next call. Once the header section is parsed, _takeHead() copies it out,
 * while the body gathers inside the parser until takeBody() removes it. Complete and Failed are
 * final: later input changes nothing.
 */
#include "net/http_request_reader.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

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
};

HttpRequestReader::HttpRequestReader(qint64 headerLimit, qint64 bodyLimit)
    : _parser(std::make_unique<Parser>())
{
    // The parser takes a 32-bit header limit, so the value is clamped instead of wrapped: 0
    // becomes 1, and anything above UINT32_MAX becomes UINT32_MAX. A negative body limit becomes
    // 0.
    _parser->parser.header_limit(std::uint32_t(qBound<qint64>(1, headerLimit, UINT32_MAX)));
    _parser->parser.body_limit(std::uint64_t(qMax<qint64>(0, bodyLimit)));
    // Head and body in one pass; the caller looks at the head as soon as it is complete.
    _parser->parser.eager(true);
}

HttpRequestReader::~HttpRequestReader() = default;

void HttpRequestReader::feed(QByteArrayView bytes)
{
    if (_state == State::Complete || _state == State::Failed || bytes.isEmpty())
        return;
    // The parser wants a head in one piece: what it could not use yet is offered again with
    // the bytes that follow. Body bytes are taken as they come.
    _pending.append(bytes.data(), bytes.size());
    while (!_pending.isEmpty()) {
        boost::system::error_code error;
        const std::size_t used = _parser->parser.put(
            boost::asio::buffer(_pending.constData(), std::size_t(_pending.size())), error);
        _pending.remove(0, qsizetype(used));
        // Done before the error is examined, so that a head finished by this same put() is
        // recorded even when the body after it fails.
        if (!_headComplete && _parser->parser.is_header_done())
            _takeHead();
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
            _pending.clear();
            return;
        }
        // Without progress and without an error, another round would offer the same bytes forever.
        if (used == 0)
            break;
    }
    // A request that arrives whole in one call goes straight from ReadingHead to Complete, so
    // ReadingBody may never be seen.
    if (_headComplete && _state == State::ReadingHead)
        _state = State::ReadingBody;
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
