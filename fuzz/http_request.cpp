// The server core's request reader on arbitrary bytes, fed whole and in small pieces as a network
// would deliver them: it must never crash, never hold a body over its limit, and read the same
// request however the bytes are cut.
#include "net/http_request_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 headerLimit = 2048;
constexpr qint64 bodyLimit = 4096;

struct Outcome
{
    HttpRequestReader::State state;
    HttpRequestReader::Failure failure;
    QByteArray target;
    QByteArray body;
};

Outcome read(QByteArrayView input, qsizetype piece)
{
    HttpRequestReader reader(headerLimit, bodyLimit);
    for (qsizetype offset = 0; offset < input.size(); offset += piece)
        reader.feed(input.sliced(offset, qMin(piece, input.size() - offset)));
    reader.endOfInput();
    if (reader.bodyBytes() > bodyLimit)
        std::abort();
    Outcome outcome { reader.state(), reader.failure(), {}, {} };
    if (reader.headComplete())
        outcome.target = reader.head().target;
    if (reader.state() == HttpRequestReader::State::Complete)
        outcome.body = reader.takeBody();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const Outcome whole = read(input, qMax<qsizetype>(1, input.size()));
    const Outcome pieces = read(input, 7);
    // A complete request reads the same in pieces (a failure may come sooner or later).
    if (whole.state == HttpRequestReader::State::Complete
        && (pieces.state != whole.state || pieces.target != whole.target || pieces.body != whole.body))
        std::abort();
    return 0;
}
