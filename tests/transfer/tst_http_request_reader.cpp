// The server core's request reader on its own: each request of the table is fed whole, byte by
// byte and in random pieces, and must read the same way every time, with the reader never holding
// more than its limits allow.
#include "net/http_request_reader.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Covers the whole head, from the request line to the closing blank line. The rows also hold
// trailer fields and the reader's buffer to it.
constexpr qint64 headerLimit = 1024;
// 4096 is 0x1000, so a chunk-size line of "1001" announces one byte too many.
constexpr qint64 bodyLimit = 4096;

using State = HttpRequestReader::State;
using Failure = HttpRequestReader::Failure;

// What one run leaves behind, kept apart from the reader so that runs with different cuts can be
// compared.
struct Outcome
{
    State state = State::ReadingHead;
    Failure failure = Failure::None;
    QByteArray target;
    QByteArray body;
    // The highest bufferedBytes() seen after a feed; a peak inside a single feed does not show.
    qsizetype mostBuffered = 0;
};

// `request` cut into pieces of the sizes `cut` gives, then the end of input.
template<typename Cut>
Outcome read(const QByteArray &request, Cut cut)
{
    // A new reader for each run, so nothing carries over from one cut to the next.
    HttpRequestReader reader(headerLimit, bodyLimit);
    Outcome outcome;
    // Goes on feeding after a failure, so the reader must keep its first verdict whatever follows.
    // `cut` must return more than 0, or the loop never ends.
    for (qsizetype offset = 0; offset < request.size();) {
        const qsizetype size = qMin(cut(), request.size() - offset);
        reader.feed(QByteArrayView(request).sliced(offset, size));
        offset += size;
        outcome.mostBuffered = qMax(outcome.mostBuffered, reader.bufferedBytes());
    }
    // Turns a request that is still unfinished into Incomplete, so it has to come before the state
    // is read.
    reader.endOfInput();
    outcome.state = reader.state();
    outcome.failure = reader.failure();
    // A request can fail after its head was read, for example on a bad chunk size; its target is
    // then still compared between cuts.
    if (reader.headComplete())
        outcome.target = reader.head().target;
    if (reader.state() == State::Complete)
        outcome.body = reader.takeBody();
    return outcome;
}

// A request head of exactly `size` bytes, request line included.
QByteArray headOfSize(qsizetype size, const QByteArray &requestLine = "GET / HTTP/1.1\r\n")
{
    // The bytes that are there without any filler. With the default request line that is 16 + 12 =
    // 28, so a head of 1024 gets 996 times 'a'. `size` must not be below this.
    const QByteArray fixed = requestLine + "X-Fill: \r\n\r\n";
    return requestLine + "X-Fill: " + QByteArray(size - fixed.size(), 'a') + "\r\n\r\n";
}

// `chunks` brings its own size lines, line ends and closing zero chunk, so that rows can break any
// of them.
QByteArray chunked(const QByteArray &chunks)
{
    return "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
}

} // namespace

class TestHttpRequestReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameWhateverTheCut_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QByteArray>("body");

        const auto complete = [](const char *name, const QByteArray &request, const QByteArray &body) {
            QTest::newRow(name) << request << int(State::Complete) << int(Failure::None) << body;
        };
        // The body is expected empty even when part of it arrived, as in "body cut short".
        const auto failed = [](const char *name, const QByteArray &request, Failure failure) {
            QTest::newRow(name) << request << int(State::Failed) << int(failure) << QByteArray();
        };

        complete("get", "GET /v1/services?group=Media HTTP/1.1\r\nHost: x\r\n\r\n", {});
        complete("post", "POST /u HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "hello");
        complete("body at the limit", "POST /u HTTP/1.1\r\nContent-Length: 4096\r\n\r\n" + QByteArray(4096, 'b'),
            QByteArray(4096, 'b'));
        complete("chunked", chunked("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"), "hello world");
        complete("chunk extension and trailer",
            chunked("5;name=value\r\nhello\r\n0\r\nX-Checksum: 1\r\n\r\n"), "hello");
        // "5;" and limit - 7 bytes of extension make a line of limit - 5, or limit - 3 with its
        // CRLF. The failing row further down has limit + 2 before the CRLF.
        complete("chunk line just under its limit",
            chunked("5;" + QByteArray(HttpRequestReader::chunkLineLimit - 7, 'e') + "\r\nhello\r\n0\r\n\r\n"),
            "hello");
        complete("head at the limit", headOfSize(headerLimit), {});
        complete("long request line, head at the limit",
            headOfSize(headerLimit, "GET /" + QByteArray(800, 'p') + " HTTP/1.1\r\n"), {});

        failed("head one byte over", headOfSize(headerLimit + 1), Failure::HeaderTooLarge);
        // The request line counts: 900 bytes of it and 200 of fields are over a 1 KiB head.
        failed("long request line, head over",
            headOfSize(headerLimit + 100, "GET /" + QByteArray(900, 'p') + " HTTP/1.1\r\n"),
            Failure::HeaderTooLarge);
        // No blank line ever comes, so the size must end it; a reader that only waited would
        // report Incomplete.
        failed("head that never ends", "GET / HTTP/1.1\r\nX-Long: " + QByteArray(5000, 'a'),
            Failure::HeaderTooLarge);
        // Zeros are valid hex digits, so only the length of the line can make it malformed.
        failed("chunk-size line that never ends", chunked(QByteArray(20000, '0')), Failure::Malformed);
        failed("chunk extension over the line's limit",
            chunked("5;" + QByteArray(HttpRequestReader::chunkLineLimit, 'e') + "\r\nhello\r\n0\r\n\r\n"),
            Failure::Malformed);
        failed("trailer fields over the head limit",
            chunked("5\r\nhello\r\n0\r\nX-Long: " + QByteArray(2000, 't') + "\r\n\r\n"), Failure::HeaderTooLarge);
        failed("chunked body over the limit", chunked("1001\r\n" + QByteArray(4097, 'a') + "\r\n0\r\n\r\n"),
            Failure::BodyTooLarge);
        // No body byte follows: the announced length alone must cause the refusal, before the end
        // of input could make it Incomplete.
        failed("announced body over the limit", "POST /u HTTP/1.1\r\nContent-Length: 4097\r\n\r\n",
            Failure::BodyTooLarge);
        failed("bad content length", "POST /u HTTP/1.1\r\nContent-Length: ten\r\n\r\n", Failure::Malformed);
        failed("not http", "HELLO\r\n\r\n", Failure::Malformed);
        failed("bad chunk size", chunked("zz\r\nhello\r\n0\r\n\r\n"), Failure::Malformed);
        failed("body cut short", "POST /u HTTP/1.1\r\nContent-Length: 10\r\n\r\nhello", Failure::Incomplete);
        failed("head cut short", "GET / HTTP/1.1\r\nHost: x\r\n", Failure::Incomplete);
    }

    void sameWhateverTheCut()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, state);
        QFETCH(int, failure);
        QFETCH(QByteArray, body);

        // The uncut run is held against the table and then serves as the reference for the others,
        // also for the target, which the table does not list.
        const Outcome whole = read(request, [&request] { return request.size(); });
        QCOMPARE(int(whole.state), state);
        QCOMPARE(int(whole.failure), failure);
        QCOMPARE(whole.body, body);

        QList<std::pair<QByteArray, Outcome>> cuts;
        cuts.append({ "byte by byte", read(request, [] { return qsizetype(1); }) });
        // Puts a cut at byte 1000, shortly before the head limit, so a head of 1025 bytes crosses
        // it in the second piece.
        cuts.append({ "1000-byte writes", read(request, [] { return qsizetype(1000); }) });
        for (quint32 seed = 1; seed <= 8; ++seed) {
            // Fixed seeds give the same pieces on every run, so a failure can be repeated.
            // bounded(1, 300) yields 1 to 299, never the 0 that would hang read().
            QRandomGenerator random(seed);
            cuts.append({ "random pieces, seed " + QByteArray::number(seed),
                read(request, [&random] { return qsizetype(random.bounded(1, 300)); }) });
        }
        for (const auto &[name, outcome] : std::as_const(cuts)) {
            const QByteArray where = name + ": state " + QByteArray::number(int(outcome.state)) + ", failure "
                + QByteArray::number(int(outcome.failure));
            QVERIFY2(outcome.state == whole.state && outcome.failure == whole.failure, where.constData());
            QVERIFY2(outcome.target == whole.target, where.constData());
            QVERIFY2(outcome.body == whole.body, where.constData());
            // What waits for the parser: a head up to its limit, or trailer fields as long.
            QVERIFY2(outcome.mostBuffered <= headerLimit, where.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpRequestReader)
#include "tst_http_request_reader.moc"
