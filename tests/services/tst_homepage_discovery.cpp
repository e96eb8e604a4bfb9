// Dashboard discovery: the candidate hosts computed from fake interfaces (nothing is sent), and
// the probes against loopback servers only: every candidate host is pointed at 127.0.0.1.
#include "app/app_strings.h"
#include "platform/fake_network_interfaces.h"
#include "services/homepage_discovery_service.h"
#include "support/scripted_prompt_service.h"
#include "support/test_http_server.h"
#include "support/vault_gate_fixture.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Short enough to keep the run quick, long enough for loopback.
const DiscoveryTimings quick { 500ms, 500ms, 500ms, 400ms };

// A port on which nothing listens: bound once, then released.
quint16 closedPort()
{
    QTcpServer server;
    // The system picks the port. It is read for the return value while the server still exists,
    // and the destructor then closes it.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QUrl loopback(quint16 port)
{
    return QUrl(u"http://127.0.0.1:"_s + QString::number(port) + u'/');
}

// Points the named hosts at their loopback addresses and every other host at a closed
// loopback port: whatever the candidate list holds, nothing leaves 127.0.0.1.
HomepageDiscoveryService::ProbeTarget loopbackTargets(QHash<QString, QUrl> targets)
{
    // Looked up once, so the unnamed hosts share one closed port. The returned function holds its
    // own copies of the address and the table and can outlive this call.
    const QUrl refused = loopback(closedPort());
    return
        [targets = std::move(targets), refused](const QString &host) { return targets.value(host, refused); };
}

QStringList expectedCandidates(const QStringList &subnets)
{
    QStringList hosts { u"tower.local"_s, u"nas.local"_s };
    for (const QString &subnet : subnets) {
        for (int host = 1; host <= 254; ++host)
            hosts.append(subnet + QString::number(host));
    }
    return hosts;
}

// An HTTP peer on 127.0.0.1 that answers every request with `page`, sent `chunkSize` bytes
// at a time (every `intervalMs`, or as fast as the socket drains), and then closes, stalls,
// or keeps streaming filler forever.
class PageServer : public QObject
{
public:
    // What happens once the page is sent. Close also announces the length in advance. Stall and
    // Stream leave it out, so the client cannot tell that the page is complete.
    enum class Then { Close, Stall, Stream };
    // Filled by position in the tests, as in { "200 OK", page }, so the order of the fields
    // matters. Fields left out keep the defaults below.
    struct Script
    {
        QByteArray status = "200 OK";
        QByteArray page;
        Then then = Then::Close;
        qint64 chunkSize = 16 * 1024;
        // 0 means that sending is paced by the socket and not by a timer.
        int intervalMs = 0;
    };

    explicit PageServer(Script script)
        : _script(std::move(script))
    {
        connect(&_server, &QTcpServer::newConnection, this, &PageServer::onConnection);
    }

    // Must come before url(), since there is no port to report until the server listens.
    bool start() { return _server.listen(QHostAddress::LocalHost, 0); }
    [[nodiscard]] QUrl url() const { return loopback(_server.serverPort()); }
    // Counts body bytes handed to the sockets, over all connections and without the headers. It
    // says how much was produced, not how much the client has read.
    [[nodiscard]] qint64 bytesSent() const { return _bytesSent; }
    // A socket that has been deleted leaves a null QPointer behind, so the pointer is tested
    // before its state. Each comparison adds 0 or 1.
    [[nodiscard]] int openConnections() const
    {
        int open = 0;
        for (const QPointer<QTcpSocket> &socket : _sockets)
            open += socket && socket->state() == QAbstractSocket::ConnectedState;
        return open;
    }

private:
    void onConnection()
    {
        // Several connections may be waiting by the time the slot runs, so the loop takes them
        // until none is left.
        while (QTcpSocket *socket = _server.nextPendingConnection()) {
            _sockets.append(socket);
            // Frees the socket when the connection ends, which also clears its entry in _sockets.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The request may arrive in several pieces, so they are collected per connection. The
            // handler shares ownership of the buffer, which goes away together with the socket's
            // connection to it.
            auto received = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                received->append(socket->readAll());
                // A blank line ends the request's header. Until it has arrived there is nothing to
                // answer, and once the property is set, further data must not start a second
                // answer on the same socket.
                if (!socket->property("answering").isNull() || !received->contains("\r\n\r\n"))
                    return;
                socket->setProperty("answering", true);
                answer(socket);
            });
        }
    }

    void answer(QTcpSocket *socket)
    {
        QByteArray head = "HTTP/1.1 " + _script.status + "\r\nContent-Type: text/html; charset=utf-8\r\n";
        // With a length the client knows when the page is complete. Without one, only the closing
        // of the connection marks the end, and Stall and Stream do not close it.
        if (_script.then == Then::Close)
            head += "Content-Length: " + QByteArray::number(_script.page.size()) + "\r\n";
        socket->write(head + "Connection: close\r\n\r\n");
        // The position is kept on the socket and not in the server, so that connections served at
        // the same time advance independently.
        socket->setProperty("offset", qint64(0));
        // Refills when less than one chunk is waiting to be written. Without that limit, Stream
        // would pile up data in memory whenever the client reads slowly or stops.
        if (_script.intervalMs == 0) {
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
                if (socket->bytesToWrite() < _script.chunkSize)
                    sendMore(socket);
            });
        }
        sendMore(socket);
    }

    // Sends one chunk and arranges for the next, through bytesWritten or the timer. It is entered
    // again for each chunk and takes up at the stored offset.
    void sendMore(QTcpSocket *socket)
    {
        // The client may have hung up since the call was arranged. Stopping here is what ends an
        // endless stream.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        const qint64 offset = socket->property("offset").toLongLong();
        const qint64 pageLeft = _script.page.size() - offset;
        if (pageLeft <= 0 && _script.then != Then::Stream) {
            // disconnectFromHost first writes out what is still buffered, so the end of the page
            // is not lost. The socket then leaves the connected state, and later calls return at
            // the check above.
            if (_script.then == Then::Close)
                socket->disconnectFromHost();
            return; // Stall: the connection stays open, silent
        }
        // mid returns a shorter last piece: a page of 20000 bytes goes out as 16384 and then 3616.
        // After that Stream continues with chunks of blanks.
        const QByteArray chunk
            = pageLeft > 0 ? _script.page.mid(offset, _script.chunkSize) : QByteArray(_script.chunkSize, ' ');
        socket->write(chunk);
        _bytesSent += chunk.size();
        socket->setProperty("offset", offset + chunk.size());
        // With the socket as context, the timer does not fire once the socket is gone.
        if (_script.intervalMs > 0)
            QTimer::singleShot(_script.intervalMs, socket, [this, socket] { sendMore(socket); });
    }

    QTcpServer _server;
    Script _script;
    // Entries are not removed when a connection ends. They turn null instead, and openConnections
    // skips them.
    QList<QPointer<QTcpSocket>> _sockets;
    qint64 _bytesSent = 0;
};

} // namespace

class TestHomepageDiscovery : public QObject
{
    Q_OBJECT

    // The screen's search as the program wires it, over a discovery whose hosts all lead to
    // loopback.
    static SetupScreen::Discover loopbackDiscover(
        const NetworkInterfaces &interfaces, HomepageDiscoveryService::ProbeTarget target)
    {
        // This lambda is not a coroutine itself: it passes a copy of target to one that takes it
        // by value, so the search does not depend on the closure staying alive. The interfaces are
        // held by reference and must outlive the search.
        return [&interfaces, target](std::function<void(int, int)> progress) {
            return discoverServers(interfaces, target, std::move(progress));
        };
    }

    // The service is a local of the coroutine and therefore lives in its frame until discover has
    // finished. Each search gets a service of its own.
    static QCoro::Task<QList<DiscoveredServer>> discoverServers(const NetworkInterfaces &interfaces,
        HomepageDiscoveryService::ProbeTarget target, std::function<void(int, int)> progress)
    {
        HomepageDiscoveryService discovery(interfaces, quick);
        discovery.setProbeTarget(std::move(target));
        const QList<DiscoveredHomepage> found = co_await discovery.discover(std::move(progress));
        QList<DiscoveredServer> servers;
        for (const DiscoveredHomepage &homepage : found)
            servers.append({ homepage.url, homepage.label });
        co_return servers;
    }

private Q_SLOTS:
    // The NAS names first, then each private /24 in the order the interfaces report their
    // addresses, each host once; everything else adds nothing.
    void candidates_data()
    {
        QTest::addColumn<QStringList>("addresses"); // one interface each
        QTest::addColumn<QStringList>("subnets");

        QTest::newRow("192.168.1.20") << QStringList { u"192.168.1.20"_s } << QStringList { u"192.168.1."_s };
        // The private block runs from 172.16 to 172.31, so this row tests its upper end. The next
        // row has its neighbours on both sides, 172.15 and 172.32.
        QTest::newRow("172.31 is private")
            << QStringList { u"172.31.0.5"_s } << QStringList { u"172.31.0."_s };
        QTest::newRow("172.15 and 100.64 add nothing")
            << QStringList { u"172.15.0.5"_s, u"100.64.0.1"_s, u"172.32.1.1"_s } << QStringList {};
        QTest::newRow("public, loopback, link-local add nothing") << QStringList { u"8.8.8.8"_s,
            u"127.0.0.1"_s, u"169.254.10.3"_s, u"192.169.1.1"_s } << QStringList {};
        // An IPv6 form that ends in a private IPv4 address, an address with three parts, and a
        // part above 255.
        QTest::newRow("not dotted quads")
            << QStringList { u"::ffff:192.168.1.5"_s, u"10.0.1"_s, u"10.0.0.300"_s } << QStringList {};
        QTest::newRow("two interfaces in one /24")
            << QStringList { u"192.168.1.20"_s, u"192.168.1.77"_s } << QStringList { u"192.168.1."_s };
        QTest::newRow("interfaces in reported order") << QStringList { u"10.0.7.9"_s, u"100.64.0.1"_s,
            u"192.168.50.2"_s, u"10.0.7.200"_s } << QStringList { u"10.0.7."_s, u"192.168.50."_s };
    }

    void candidates()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, subnets);
        const FakeNetworkInterfaces interfaces = FakeNetworkInterfaces::withAddresses(addresses);
        const HomepageDiscoveryService discovery(interfaces);
        QCOMPARE(discovery.candidates(), expectedCandidates(subnets));
    }

    // A 192.168.1.20 machine: 256 candidates, its own address among them.
    void candidatesOfOneInterface()
    {
        const QStringList hosts = HomepageDiscoveryService::candidateHosts(
            { { u"wlan0"_s, { { u"192.168.1.20"_s, u"255.255.0.0"_s } } } });
        QCOMPARE(hosts.size(), 256);
        QCOMPARE(hosts.mid(0, 3), (QStringList { u"tower.local"_s, u"nas.local"_s, u"192.168.1.1"_s }));
        QCOMPARE(hosts.last(), u"192.168.1.254"_s);
        // The machine's own address is not left out, since a dashboard may run on the machine
        // itself.
        QVERIFY(hosts.contains(u"192.168.1.20"_s));
        QCOMPARE(HomepageDiscoveryService::dashboardUrl(hosts.at(2)), QUrl(u"http://192.168.1.1:3000/"_s));
    }

    // What a page must hold to count as a dashboard, and the label it gets; the status is
    // not looked at, and only the first 32 KiB of the body are read.
    void probe_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("then");
        QTest::addColumn<int>("chunkSize");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<QString>("label"); // empty: not reported

        const auto close = int(PageServer::Then::Close);
        const auto stall = int(PageServer::Then::Stall);
        const auto stream = int(PageServer::Then::Stream);
        const QByteArray icon = "<link rel=\"icon\" href=\"/homepage.ico\">";
        // Exactly as long as the part of the body that is read, so whatever follows it lies
        // outside.
        const QByteArray filler(HomepageDiscoveryService::bodyLimit, 'x');

        // The label is the title, a dash and the host name. The host is "dash" throughout because
        // the test probes that name.
        QTest::newRow("dashboard") << QByteArray("200 OK") << "<title>My Home</title>" + icon << close
                                   << 16384 << 0 << u"My Home — dash"_s;
        // The marker is found in plain text, in mixed case and on an error page, so neither a link
        // element nor a successful status is required.
        QTest::newRow("404 that mentions the icon")
            << QByteArray("404 Not Found") << QByteArray("<title>Not Found</title> missing: /HomePage.ICO")
            << close << 16384 << 0 << u"Not Found — dash"_s;
        // A title of nothing but white space counts as no title, so the label is the host name
        // without a dash.
        QTest::newRow("blank title") << QByteArray("200 OK") << "<title> \t\n </title>" + icon << close
                                     << 16384 << 0 << u"dash"_s;
        QTest::newRow("no title") << QByteArray("200 OK") << icon << close << 16384 << 0 << u"dash"_s;
        QTest::newRow("title with attributes, any case")
            << QByteArray("200 OK") << "<TITLE lang=\"en\">  Dash board \n</Title>" + icon << close << 16384
            << 0 << u"Dash board — dash"_s;
        // FF and FE cannot occur in UTF-8. They must not stop the marker or the title after them
        // from being found, and the two bytes C3 A9 still have to become one é.
        QTest::newRow("malformed UTF-8 is replaced")
            << QByteArray("200 OK") << "\xff\xfe<title>Caf\xc3\xa9</title>" + icon << close << 16384 << 0
            << u"Café — dash"_s;
        QTest::newRow("another server")
            << QByteArray("200 OK") << QByteArray("<title>Plex</title>") << close << 16384 << 0 << QString();
        // The page has no end, so the probe has to judge what it holds once the limit is reached
        // and not wait for more.
        QTest::newRow("endless stream, icon early")
            << QByteArray("200 OK") << "<title>Big</title>" + icon << stream << 16384 << 0 << u"Big — dash"_s;
        // The marker starts 24 bytes into `icon`.
        QTest::newRow("icon past 32 KiB")
            << QByteArray("200 OK") << filler + icon << stream << 16384 << 0 << QString();
        // The icon begins 30 bytes before the limit and the marker 24 bytes into it, which leaves
        // 6 bytes. Only "homepa" of "homepage.ico" is inside, and half a marker must not count.
        QTest::newRow("icon cut by the 32 KiB bound")
            << QByteArray("200 OK") << filler.left(filler.size() - 30) + icon << stream << 16384 << 0
            << QString();
        // The limit is reached after 8 pieces of 4096 bytes, sent 100 ms apart, so reading takes
        // about 700 ms. That is longer than each single limit in quick, so the body's limit must
        // apply to the gap between pieces and not to the whole.
        QTest::newRow("trickle, each piece within the gap")
            << QByteArray("200 OK") << "<title>Slow</title>" + icon + filler << close << 4096 << 100
            << u"Slow — dash"_s;
        // The marker has arrived, but neither the end of the page nor the size limit is reached.
        // Such a page is given up when the time runs out, not reported from what was read.
        QTest::newRow("stalls after the icon")
            << QByteArray("200 OK") << "<title>Stuck</title>" + icon << stall << 16384 << 0 << QString();
    }

    void probe()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, page);
        QFETCH(int, then);
        QFETCH(int, chunkSize);
        QFETCH(int, intervalMs);
        QFETCH(QString, label);

        PageServer server({ status, page, PageServer::Then(then), chunkSize, intervalMs });
        QVERIFY(server.start());
        const FakeNetworkInterfaces interfaces;
        HomepageDiscoveryService discovery(interfaces, quick);
        // The label uses the name passed to _probe, while the reported url is the address this
        // table leads to.
        discovery.setProbeTarget(loopbackTargets({ { u"dash"_s, server.url() } }));

        const auto found = QCoro::waitFor(discovery._probe(u"dash"_s));
        // An empty label in the row stands for no result at all, not for a dashboard without a
        // name.
        QCOMPARE(found.has_value(), !label.isEmpty());
        if (found) {
            QCOMPARE(found->label, label);
            QCOMPARE(found->url, server.url().toString());
        }
        // Whatever the outcome, the probe hangs up: an endless stream stops soon after 32 KiB.
        QTRY_COMPARE(server.openConnections(), 0);
        // A stream would go on producing data if its connection were still being served, so a
        // count that stands still for 100 ms shows that sending has ended.
        if (PageServer::Then(then) == PageServer::Then::Stream) {
            const qint64 sent = server.bytesSent();
            QTest::qWait(100);
            QCOMPARE(server.bytesSent(), sent);
        }
    }

    // Hosts that do not answer over HTTP are simply not dashboards.
    void silentHosts_data()
    {
        QTest::addColumn<int>("mode"); // -1: nothing listens; -2: connect never completes
        QTest::newRow("refused") << -1;
        QTest::newRow("connect stalls") << -2;
        QTest::newRow("no answer") << int(RawHttpServer::Mode::Silent);
        QTest::newRow("hangs up") << int(RawHttpServer::Mode::HangUp);
    }

    void silentHosts()
    {
        QFETCH(int, mode);
        // Held outside the branches so that the peer lives through the probe, and created only in
        // the rows that need it.
        std::unique_ptr<RawHttpServer> raw;
        std::unique_ptr<StalledListener> stalled;
        // The closed port is the default and already the right target for mode -1, which therefore
        // has no branch.
        QUrl target = loopback(closedPort());
        if (mode == -2) {
            stalled = std::make_unique<StalledListener>();
            if (!stalled->isStalled())
                QSKIP("the listener's queue could not be filled");
            target = stalled->url();
        } else if (mode >= 0) {
            raw = std::make_unique<RawHttpServer>(RawHttpServer::Mode(mode));
            QVERIFY(raw->start());
            target = raw->url();
        }
        const FakeNetworkInterfaces interfaces;
        HomepageDiscoveryService discovery(interfaces, quick);
        discovery.setProbeTarget(loopbackTargets({ { u"dash"_s, target } }));
        QElapsedTimer clock;
        // Started after the peer is set up, so only the probe is timed. The four limits in quick
        // add up to 1900 ms, which leaves room below 3000 even if a probe used up each of them in
        // turn.
        clock.start();
        QVERIFY(!QCoro::waitFor(discovery._probe(u"dash"_s)));
        // Bounded by the time-outs, not by the peer.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    // A redirect is an answer of its own: it is not followed, wherever it leads.
    void redirectIsNotFollowed()
    {
        TestHttpServer dashboard;
        // This page would count as a dashboard. If the redirect were followed, the probe would
        // return a result and the test would fail.
        dashboard.setFallback([](const TestHttpRequest &) {
            return TestHttpReply::text("<title>Home</title><link href=\"/homepage.ico\">");
        });
        QVERIFY(dashboard.start());
        TestHttpServer redirecting;
        redirecting.setFallback([&dashboard](const TestHttpRequest &) {
            return TestHttpReply::redirect(dashboard.url().toEncoded());
        });
        QVERIFY(redirecting.start());

        const FakeNetworkInterfaces interfaces;
        HomepageDiscoveryService discovery(interfaces, quick);
        discovery.setProbeTarget(loopbackTargets({ { u"dash"_s, redirecting.url() } }));
        QVERIFY(!QCoro::waitFor(discovery._probe(u"dash"_s)));
        QCOMPARE(redirecting.requestCount(), 1);
        // GET and not HEAD, because the marker has to be looked for in the body.
        QCOMPARE(redirecting.lastRequest().method, QByteArray("GET"));
        QCOMPARE(dashboard.requestCount(), 0);
    }

    // discover over the candidates of a 192.168.1.20 machine: each found dashboard once per
    // address, sorted by label in plain character order; progress counts every candidate.
    void discoverSortsAndReports()
    {
        const auto dashboard = [](const QByteArray &title) {
            return PageServer::Script { "200 OK", "<title>" + title + "</title><img src=\"/homepage.ico\">" };
        };
        PageServer lower(dashboard("alpha"));
        PageServer upper(dashboard("Zed"));
        // Answers normally but lacks the marker, so it must be missing from the result although it
        // is counted in the progress.
        PageServer other({ "200 OK", "<title>Router</title>" });
        QVERIFY(lower.start() && upper.start() && other.start());

        const FakeNetworkInterfaces interfaces = FakeNetworkInterfaces::withAddresses({ u"192.168.1.20"_s });
        HomepageDiscoveryService discovery(interfaces, quick);
        // Two hosts lead to the same server. Both are expected in the result, so entries are not
        // merged by url.
        discovery.setProbeTarget(
            loopbackTargets({ { u"192.168.1.9"_s, lower.url() }, { u"tower.local"_s, upper.url() },
                { u"192.168.1.40"_s, upper.url() }, { u"192.168.1.1"_s, other.url() } }));
        QList<QPair<int, int>> progress;
        const QList<DiscoveredHomepage> found
            = QCoro::waitFor(discovery.discover([&progress](int probed, int total) {
                  progress.append({ probed, total });
              }));

        // Plain character order puts capitals before small letters, so "Zed" comes before "alpha".
        // Between the two Zed entries the host decides, and "1" sorts before "t".
        const QList<DiscoveredHomepage> expected {
            { upper.url().toString(), u"Zed — 192.168.1.40"_s },
            { upper.url().toString(), u"Zed — tower.local"_s },
            { lower.url().toString(), u"alpha — 192.168.1.9"_s },
        };
        QCOMPARE(found, expected);
        // One report of 0 before the first probe and one for each of the 256 candidates.
        QCOMPARE(progress.size(), 257);
        QCOMPARE(progress.first(), (QPair<int, int>(0, 256)));
        QCOMPARE(progress.last(), (QPair<int, int>(256, 256)));
        for (qsizetype i = 1; i < progress.size(); ++i)
            QCOMPARE(progress.at(i).first, progress.at(i - 1).first + 1);
    }

    // At most 32 probes at a time, and the next batch waits for the whole current one.
    void probesInBatchesOf32()
    {
        RawHttpServer silent(RawHttpServer::Mode::Silent);
        QVERIFY(silent.start());
        QStringList hosts;
        QHash<QString, QUrl> targets;
        // 40 hosts make one full batch of 32 and a second one of 8. They share one server, so its
        // connection count covers both batches.
        for (int i = 0; i < 40; ++i) {
            hosts.append(u"host"_s + QString::number(i));
            targets.insert(hosts.last(), silent.url());
        }
        const FakeNetworkInterfaces interfaces;
        HomepageDiscoveryService discovery(interfaces, quick);
        discovery.setProbeTarget(loopbackTargets(targets));

        QList<int> connectionsWhileFirstBatch;
        bool done = false;
        // A named closure: the coroutine refers to its captures until it ends.
        // Not a temporary inside the co_await: g++ 12 destroys such a closure twice.
        const HomepageDiscoveryService::Progress progress = [&](int probed, int) {
            // The report of 0 comes before the probes and the report of 32 closes the batch, so
            // both are left out. Reports 1 to 31 fall while the first batch is still unfinished.
            if (probed > 0 && probed < 32)
                connectionsWhileFirstBatch.append(silent.connectionCount());
        };
        const auto run = [&]() -> QCoro::Task<> {
            co_await discovery.probeAll(hosts, progress);
            done = true;
        };
        // The coroutine starts running right here and continues whenever the QTRY macros below
        // process events. The task is kept in a variable until done is set.
        const QCoro::Task<> task = run();
        // The silent peer does not answer, so the first 32 connections can be observed before
        // their probes time out.
        QTRY_COMPARE(silent.connectionCount(), 32);
        QTRY_VERIFY(done);
        QCOMPARE(silent.connectionCount(), 40);
        // A service that started a new probe as soon as one ended would show counts above 32 in
        // these 31 samples. The final count alone would not reveal it.
        QCOMPARE(connectionsWhileFirstBatch.size(), 31);
        for (const int connections : std::as_const(connectionsWhileFirstBatch))
            QCOMPARE(connections, 32);
    }

    // The setup screen's search through the gate: progress while it runs, the servers
    // offered in a dialog, the chosen one's address in the field; nothing found says so.
    void setupScreenSearch_data()
    {
        QTest::addColumn<bool>("dashboards");
        QTest::addColumn<QVariant>("answer"); // the dialog's answer; invalid: dismissed
        // "tower" stands for the address of the tower server, whose port is not known until the
        // test runs. The test replaces it before comparing.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("error");

        // The answer is an index that starts at 0, and the options are sorted by label: NAS is 0
        // and Tower is 1.
        QTest::newRow("choose the second") << true << QVariant(1) << u"tower"_s << QString();
        QTest::newRow("dismiss") << true << QVariant() << u"typed"_s << QString();
        QTest::newRow("nothing found") << false << QVariant() << u"typed"_s << u"homepage_not_found"_s;
    }

    void setupScreenSearch()
    {
        QFETCH(bool, dashboards);
        QFETCH(QVariant, answer);
        QFETCH(QString, address);
        QFETCH(QString, error);

        PageServer tower({ "200 OK", "<title>Tower</title><link href=\"/homepage.ico\">" });
        PageServer nas({ "404 Not Found", "<title>NAS</title> homepage.ico" });
        QVERIFY(tower.start() && nas.start());
        // Left empty when there are no dashboards, which sends both names to the closed port, so
        // the search ends with nothing found.
        QHash<QString, QUrl> targets;
        if (dashboards)
            targets = { { u"tower.local"_s, tower.url() }, { u"nas.local"_s, nas.url() } };

        // The fixture, strings, prompts and interfaces are declared before the gate and so are
        // destroyed after it. The gate's services hold references to them.
        VaultGateFixture fixture;
        AppStrings strings(u"en"_s);
        ScriptedPromptService prompts;
        const FakeNetworkInterfaces interfaces; // the two NAS names alone
        VaultGate::Services services = fixture.services(&strings, &prompts);
        services.discover = loopbackDiscover(interfaces, loopbackTargets(targets));
        VaultGate gate(std::move(services));
        gate.start();
        // The setup screen is fetched after the gate has reached this state, which it gets to
        // through the event loop and not within start().
        QTRY_COMPARE(gate.state(), VaultGate::State::Setup);
        SetupScreen *setup = gate.setup();
        QVERIFY(setup->canDiscover());
        // A value of its own in the field shows whether the search overwrote it. It must still be
        // there after a dismissal or an empty search.
        setup->setAddress(u"typed"_s);
        if (dashboards)
            prompts.script(answer);

        // Connected before the search begins, otherwise the first report, "0/2", could be missed.
        QStringList progress;
        connect(setup, &SetupScreen::discoveryProgressChanged, this,
            [setup, &progress] { progress.append(setup->discoveryProgress()); });
        setup->discoverHomepage();
        // The call returns while the search is still running, so the result has to be waited for.
        QVERIFY(setup->discovering());
        QTRY_VERIFY(!setup->discovering());

        // Only the first three entries are compared, because clearing the text at the end may add
        // another one.
        QCOMPARE(progress.mid(0, 3), (QStringList { u"0/2"_s, u"1/2"_s, u"2/2"_s }));
        QVERIFY(setup->discoveryProgress().isEmpty());
        QCOMPARE(setup->errorMessage(), error);
        QCOMPARE(setup->address(), address == u"tower" ? tower.url().toString() : address);
        // The scripted answer must have been used up, which shows that the dialog really asked for
        // it.
        QCOMPARE(prompts.remaining(), 0);
        if (dashboards) {
            QCOMPARE(prompts.asked().size(), 1);
            const PromptRequest::Question &question = prompts.asked().first();
            QCOMPARE(question.title, u"detected_servers"_s);
            QCOMPARE(question.options, (QStringList { u"NAS — nas.local"_s, u"Tower — tower.local"_s }));
            // The addresses must be in the same order as the labels, because the chosen index
            // picks from both.
            QCOMPARE(question.optionDetails, (QStringList { nas.url().toString(), tower.url().toString() }));
        } else {
            QVERIFY(prompts.asked().isEmpty());
        }
    }
};

// The event loop needed by the servers, timers and coroutines comes with the QCoreApplication
// created here. No display is required.
QTEST_GUILESS_MAIN(TestHomepageDiscovery)
#include "tst_homepage_discovery.moc"
