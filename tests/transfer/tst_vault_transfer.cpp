// The device transfer on loopback: a host and a scanning side in one process, both directions,
// the requests a host refuses, its expiry, peers that stall, the invitation text and the choice of
// the address to offer.
#include "core/await_blocking.h"
#include "core/http_client.h"
#include "platform/fake_network_interfaces.h"
#include "support/test_http_server.h"
#include "transfer_test_support.h"
#include "vault/vault_crypto.h"
#include "vault/vault_transfer_service.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QHostAddress loopback(QHostAddress::LocalHost);

// Fills the credentials, the homepage agent and the configuration, so that comparing a received
// bundle with a fresh call shows a loss in any of the three. Each call builds an equal bundle, so
// tests need not keep the one they sent.
VaultTransferBundle sampleBundle()
{
    VaultTransferBundle bundle;
    bundle.credentials.append({ u"1718000000000000"_s, u"Plex"_s, u"http://192.168.1.10:32400"_s, u"admin"_s,
        u"s3cret!"_s, { u"https://plex.example.ts.net"_s } });
    bundle.homepageAgent = HomepageAgentConnection { u"https://nas.example.ts.net:3001"_s,
        u"http://192.168.1.10:3001"_s, u"agent-token"_s };
    VelmoraTransferConfiguration configuration;
    configuration.homeUrl = u"https://nas.example.ts.net/"_s;
    configuration.locale = u"fr"_s;
    bundle.configuration = configuration;
    return bundle;
}

// What a failing task reports: the transfer's message, "" on success, "other: ..." otherwise.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    // The task's value is dropped and only its outcome counts. An empty string means success, so a
    // data row with an empty expected failure can be compared directly with this result.
    try {
        awaitBlocking(std::move(task));
        return QString();
    } catch (const VaultTransferException &error) {
        return error.message();
    } catch (const std::exception &error) {
        // The prefix keeps an unexpected kind of exception from matching an expected transfer
        // message, and its text still shows in the failed comparison.
        return u"other: "_s + QString::fromUtf8(error.what());
    }
}

// An envelope of any plaintext under `key`, as a peer could make it.
QByteArray sealRaw(const QByteArray &plaintext, const SecretBytes &key)
{
    // A new random nonce for each envelope. It travels in clear beside the cipher text, because
    // the receiver needs the same nonce to open the seal.
    const SecretBytes nonce = SecretBytes::random(vaultcrypto::nonceBytes);
    const auto sealed = vaultcrypto::seal(
        key, nonce.view(), plaintext, QByteArrayView(vaultcrypto::transferAssociatedData));
    // The JSON can be joined by hand because the base64 alphabet holds no character that JSON must
    // escape. The plaintext goes in as given, so a test can seal contents that the service's own
    // encryption would not produce.
    return "{\"nonce\":\"" + nonce.view().toByteArray().toBase64() + "\",\"cipherText\":\""
        + sealed.cipherText.toBase64() + "\",\"mac\":\"" + sealed.tag.toBase64() + "\"}";
}

// An envelope of exactly `size` bytes: the JSON of `bundle`'s envelope with blanks added.
QByteArray envelopeOfSize(const VaultTransferService &service, const VaultTransferBundle &bundle,
    const SecretBytes &key, qsizetype size)
{
    QByteArray envelope = service._encrypt(bundle, key);
    // The blanks go right after the opening brace, where JSON ignores white space, so the size
    // changes and the sealed content does not. The size asked for must be at least that of the
    // bare envelope, since padding can only lengthen it; pushAtTheLimit checks the resulting
    // length.
    envelope.insert(1, QByteArray(size - envelope.size(), ' '));
    return envelope;
}

// Sends one plain request, outside the transfer service, so that tests can use methods, paths and
// bodies of their own. The parameters are taken by value: they live in the coroutine's frame and
// stay valid while it is suspended, which references to a caller's temporaries would not.
QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, QByteArray body = {})
{
    // The client is a local of the coroutine, so it lives until the awaited answer has arrived or
    // failed.
    HttpClient client;
    HttpRequestOptions options;
    // Bounds the wait for a host that accepts the connection but never answers; such a request
    // ends as a failure instead of hanging the test.
    options.responseHeadTimeout = 5s;
    auto request = client.send(method, url, body, options);
    co_return co_await std::move(request);
}

// Turns every HttpException into 0, which no real response carries as its status. Tests therefore
// read 0 both for a connection dropped without an answer and for a port that is closed.
int statusOf(QByteArray method, const QUrl &url, QByteArray body = {})
{
    try {
        return awaitBlocking(send(std::move(method), url, std::move(body))).status;
    } catch (const HttpException &) {
        return 0; // no answer
    }
}

// Works on its own copy of the URL, so the address and port of the invitation are kept and the
// caller's URL stays as it was.
QUrl withPath(QUrl url, const QString &path)
{
    url.setPath(path);
    return url;
}

} // namespace

// Each slot starts its own host on a port of its own and plays the other device against it in the
// same thread. Since awaitBlocking and the QTRY macros let both sides progress, state that the
// host reaches after its answer is polled with QTRY rather than read at once.
class TestVaultTransfer : public QObject
{
    Q_OBJECT

private:
    // One test object runs all the slots, so a list set by one slot stays in place for the next.
    // Slots that depend on the interfaces set them first; the others pass loopback explicitly.
    FakeNetworkInterfaces _interfaces;

    VaultTransferService service(VaultTransferOptions options = {})
    {
        // The options are moved from a by-value parameter, so changing the caller's copy later
        // does not affect a service already made. hostWithoutAnAddress relies on this when it
        // reuses its options.
        return VaultTransferService(_interfaces, std::move(options));
    }

private Q_SLOTS:
    // Pull: the scanning side fetches and decrypts what the host offers, once.
    void pullOnce()
    {
        const VaultTransferService transfer = service();
        const auto host = transfer.share(sampleBundle(), loopback);
        QVERIFY(host->isListening());
        QCOMPARE(host->invitation().url.host(), u"127.0.0.1"_s);
        // Going through the text form, as a scanned code would, proves that the URL and the key
        // survive encoding and that the pull needs nothing else from the host object.
        const VaultTransferInvitation invitation
            = VaultTransferInvitation::decode(host->invitation().encode());
        // The pull consumes a clone, because the invitation's URL is needed again below to show
        // that a second fetch gets no answer.
        const VaultTransferBundle received = awaitBlocking(transfer.pull(invitation.clone()));
        QCOMPARE(received, sampleBundle());
        // The client can hold the full response before the host has noted that it was delivered,
        // hence the polling. The checks that follow rely on completion having been reached.
        QTRY_VERIFY(host->isComplete());
        QVERIFY(host->succeeded());
        QVERIFY(!host->isListening());
        QCOMPARE(statusOf("GET", invitation.url), 0);
    }

    // Push: exactly the limit is read and decrypted; one byte more fails the host.
    void pushAtTheLimit_data()
    {
        // Qt Test calls this function first, then runs pushAtTheLimit once per row. The limit is
        // 1024 * 1024 = 1048576 bytes and counts the whole envelope, blanks included, not the
        // plaintext inside it.
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("failure");
        QTest::newRow("1048576 bytes") << qsizetype(1048576) << QString();
        QTest::newRow("1048577 bytes") << qsizetype(1048577) << u"Transfert trop volumineux."_s;
    }

    void pushAtTheLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(QString, failure);
        const VaultTransferService transfer = service();
        const auto host = transfer.receive(loopback);
        // The key comes from the host's own invitation, so the envelope is valid in both rows and
        // its length alone decides the outcome.
        const QByteArray body = envelopeOfSize(transfer, sampleBundle(), host->invitation().key, size);
        // Guards the test itself: if the bare envelope were already longer than the size asked
        // for, no padding would be added and the limit would not be what is tested.
        QCOMPARE(body.size(), size);
        const int status = statusOf("POST", host->invitation().url, body);
        QTRY_VERIFY(host->isComplete());
        if (failure.isEmpty()) {
            QCOMPARE(status, 200);
            // A receiving host's result is optional, so the expected bundle is wrapped before the
            // comparison.
            QCOMPARE(awaitBlocking(host->result()), std::optional(sampleBundle()));
        } else {
            QCOMPARE(status, 0); // dropped without an answer
            QCOMPARE(failureOf(host->result()), failure);
        }
        QVERIFY(!host->isListening());
    }

    // The scanning side's push, with the key of the invitation.
    void pushFromTheScanningSide()
    {
        const VaultTransferService transfer = service();
        const auto host = transfer.receive(loopback);
        // Returns only when the push has been answered; a refusal would throw here and fail the
        // test before the host's result is read.
        awaitBlocking(
            transfer.push(VaultTransferInvitation::decode(host->invitation().encode()), sampleBundle()));
        QCOMPARE(awaitBlocking(host->result()), std::optional(sampleBundle()));
    }

    // An empty failure marks a row that must be accepted. The plaintexts are sealed as they stand,
    // so all but the first row reach the host under the right key and are judged by their content.
    void uploads_data()
    {
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<bool>("otherKey");
        QTest::addColumn<QString>("failure");
        // The plaintext is one of a version and shape the host can read, so only the key is wrong.
        // The message is the same as for malformed content.
        QTest::newRow("another key")
            << QByteArray("{\"version\":3,\"credentials\":[]}") << true
            << u"Le transfert est invalide ou son chiffrement ne correspond pas au QR."_s;
        QTest::newRow("version 4")
            << QByteArray("{\"version\":4,\"credentials\":[]}") << false
            << u"Le transfert est invalide ou son chiffrement ne correspond pas au QR."_s;
        QTest::newRow("credentials not a list")
            << QByteArray("{\"version\":3,\"credentials\":{}}") << false
            << u"Le transfert est invalide ou son chiffrement ne correspond pas au QR."_s;
        // The credentials are a valid empty list, yet the unusable configuration fails the whole
        // transfer: the host does not keep the good part and drop the rest.
        QTest::newRow("configuration of the wrong shape")
            << QByteArray("{\"version\":3,\"credentials\":[],\"configuration\":{\"homeUrl\":\"ftp://nas\"}}")
            << false << u"Le transfert est invalide ou son chiffrement ne correspond pas au QR."_s;
        // The list holds one full credential and the number 7. The transfer succeeds with a single
        // credential, so an entry that is not an object is skipped, while a list of the wrong
        // type, as above, is an error.
        QTest::newRow("version 1, credentials only")
            << QByteArray("{\"version\":1,\"credentials\":[{\"id\":\"1\",\"name\":\"n\",\"origin\":\"https://"
                          "a.example\",\"username\":\"u\",\"password\":\"p\"},7]}")
            << false << QString();
    }

    // What a push host accepts: the envelope under its key, of a version it reads.
    void uploads()
    {
        QFETCH(QByteArray, plaintext);
        QFETCH(bool, otherKey);
        QFETCH(QString, failure);
        const VaultTransferService transfer = service();
        const auto host = transfer.receive(loopback);
        // A random key of 32 bytes has the length of a real one, so the failure comes from opening
        // the seal and not from a check of the key's size.
        const SecretBytes key = otherKey ? SecretBytes::random(32) : host->invitation().key.clone();
        const int status = statusOf("POST", host->invitation().url, sealRaw(plaintext, key));
        QTRY_VERIFY(host->isComplete());
        QCOMPARE(failureOf(host->result()), failure);
        // A rejected upload completes the host with an error and drops the connection, so the
        // sender sees 0 and not an HTTP status.
        QCOMPARE(status, failure.isEmpty() ? 200 : 0);
        if (failure.isEmpty()) {
            // The result was already awaited by failureOf above; asking for it again after
            // completion yields the same outcome.
            const auto bundle = awaitBlocking(host->result());
            QCOMPARE(bundle->credentials.size(), 1);
            // Version 1 carried neither part here, so both must stay unset instead of being filled
            // with empty values.
            QVERIFY(!bundle->homepageAgent && !bundle->configuration);
        }
    }

    // Rows with tokenPath false use a method the host does accept, so the path alone gives 404.
    // Rows with it true use the right path, so the method alone gives 405.
    void refusedRequests_data()
    {
        QTest::addColumn<bool>("push");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("tokenPath");
        QTest::addColumn<int>("status");
        QTest::newRow("pull host, other path") << false << QByteArray("GET") << false << 404;
        QTest::newRow("push host, other path") << true << QByteArray("POST") << false << 404;
        QTest::newRow("GET on a push host") << true << QByteArray("GET") << true << 405;
        QTest::newRow("POST on a pull host") << false << QByteArray("POST") << true << 405;
        QTest::newRow("PUT on a push host") << true << QByteArray("PUT") << true << 405;
    }

    // A wrong path or method gets its status, and the host keeps waiting for the real transfer.
    void refusedRequests()
    {
        QFETCH(bool, push);
        QFETCH(QByteArray, method);
        QFETCH(bool, tokenPath);
        QFETCH(int, status);
        const VaultTransferService transfer = service();
        const auto host = push ? transfer.receive(loopback) : transfer.share(sampleBundle(), loopback);
        const QUrl url = host->invitation().url;
        // A path that differs from the token in its last character only.
        QString other = url.path();
        // Replaces the last character by A, or by B where it is already A, so the path always
        // differs while its length stays the same. A host that compared only a prefix or the
        // length would let it through.
        other.back() = other.back() == u'A' ? u'B' : u'A';
        QCOMPARE(statusOf(method, tokenPath ? url : withPath(url, other), "{}"), status);
        // The refusal must not consume the single transfer: the host is neither completed nor
        // closed, and the real exchange below runs against the same invitation.
        QVERIFY(!host->isComplete());
        QVERIFY(host->isListening());
        const auto invitation = VaultTransferInvitation::decode(host->invitation().encode());
        if (push)
            awaitBlocking(transfer.push(invitation.clone(), sampleBundle()));
        else
            QCOMPARE(awaitBlocking(transfer.pull(invitation.clone())), sampleBundle());
        QTRY_VERIFY(host->succeeded());
    }

    // Without a transfer, the host fails as expired and its port closes.
    void expiry()
    {
        VaultTransferOptions options;
        options.expiry = 300ms;
        const VaultTransferService transfer = service(options);
        const auto host = transfer.share(sampleBundle(), loopback);
        // Read while the host still listens, because the port is needed after the expiry to show
        // that nothing accepts connections there.
        const quint16 port = host->port();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureOf(host->result()), u"Le code QR a expiré."_s);
        // The clock starts after the host does, so slightly less than the 300 ms can be measured.
        // The lower bound of 250 leaves room for that and for timer tolerance, yet still catches a
        // host that fails at once.
        QVERIFY(clock.elapsed() >= 250);
        QTcpSocket socket;
        socket.connectToHost(loopback, port);
        QVERIFY(!socket.waitForConnected(1000));
    }

    // Closed by its owner first, the host still reports the expiry, and nothing answers.
    void closedByTheOwner()
    {
        VaultTransferOptions options;
        options.expiry = 300ms;
        const VaultTransferService transfer = service(options);
        const auto host = transfer.receive(loopback);
        // Closing stops the listening but does not settle the result. Whoever awaits it still gets
        // an answer, because the expiry goes on running and completes the host.
        host->close();
        QVERIFY(!host->isListening());
        QVERIFY(!host->isComplete());
        QCOMPARE(failureOf(host->result()), u"Le code QR a expiré."_s);
    }

    // Twenty idle connections and one that trickles its head, from the real peer's own address,
    // do not stop it.
    void idleAndSlowStrangers()
    {
        VaultTransferOptions options;
        // Shorter than the default so that the test stays quick; the 5 second bound below is far
        // above it.
        options.limits.headTimeout = 500ms;
        const VaultTransferService transfer = service(options);
        const auto host = transfer.share(sampleBundle(), loopback);
        std::vector<std::unique_ptr<QTcpSocket>> strangers;
        // Indexes 0 to 19 stay silent and index 20, the last, becomes the slow one. The sockets
        // are kept in the vector because destroying one would close its connection.
        for (int index = 0; index < 21; ++index) {
            strangers.push_back(std::make_unique<QTcpSocket>());
            strangers.back()->connectToHost(loopback, host->port());
            QVERIFY(strangers.back()->waitForConnected(2000));
        }
        QTimer drip;
        QTcpSocket *slow = strangers.back().get();
        // The slow socket is the connection's context, so the lambda cannot run once that socket
        // is gone.
        connect(&drip, &QTimer::timeout, slow, [slow] { slow->write("X"); });
        // The head is left open inside a header's value, and each tick adds one more X without
        // ever sending the blank line that would end it. Bytes keep arriving, so a timeout that
        // restarted on activity would never fire.
        slow->write("GET / HTTP/1.1\r\nX-Slow: ");
        drip.start(50);
        // One address holds no more than its share: each newcomer took the place of an idle one.
        QTRY_COMPARE(host->server().connectionCount(), options.limits.maxConnectionsPerPeer);

        QElapsedTimer clock;
        clock.start();
        const VaultTransferBundle received
            = awaitBlocking(transfer.pull(VaultTransferInvitation::decode(host->invitation().encode())));
        QCOMPARE(received, sampleBundle());
        // Bounds the time as well as the result: a pull that succeeded only after waiting for the
        // strangers to go away would fail here.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(host->succeeded());
    }

    // The same status reads differently by direction: 404 means an expired code to the side that
    // pulls and a refusal to the side that pushes.
    void scanningFailures_data()
    {
        QTest::addColumn<bool>("push");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("pull 404") << false << 404 << QByteArray() << u"Le code QR a expiré."_s;
        QTest::newRow("pull 410") << false << 410 << QByteArray() << u"Le code QR a expiré."_s;
        QTest::newRow("pull 500") << false << 500 << QByteArray() << u"Le coffre source est indisponible."_s;
        // The status is a success, so the failure has to come from reading the body: the nonce is
        // a number, and the other fields are absent.
        QTest::newRow("pull bad envelope")
            << false << 200 << QByteArray("{\"nonce\":1}")
            << u"Le transfert est invalide ou son chiffrement ne correspond pas au QR."_s;
        QTest::newRow("push 403") << true << 403 << QByteArray()
                                  << u"Le destinataire a refusé le transfert."_s;
        QTest::newRow("push 404") << true << 404 << QByteArray()
                                  << u"Le destinataire a refusé le transfert."_s;
    }

    // What the scanning side reports when the other device answers wrongly.
    void scanningFailures()
    {
        QFETCH(bool, push);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        TestHttpServer server;
        // The fallback answers whatever path and method arrive, so the outcome depends on the
        // row's status and body alone. Both are captured by value, since the handler runs later
        // from the event loop.
        server.setFallback(
            [status, body](const TestHttpRequest &) { return TestHttpReply::json(body, status); });
        QVERIFY(server.start());
        VaultTransferInvitation invitation;
        invitation.mode = push ? VaultTransferMode::push : VaultTransferMode::pull;
        // The invitation is built by hand instead of decoded, so it can point at the test server;
        // the key is random because no row sends an envelope that could be opened.
        invitation.url = server.url(u"/abcdefghijklmnopqrstuvwxyzABCDEF"_s);
        invitation.key = SecretBytes::random(32);
        const VaultTransferService transfer = service();
        if (push)
            QCOMPARE(failureOf(transfer.push(std::move(invitation), sampleBundle())), failure);
        else
            QCOMPARE(failureOf(transfer.pull(std::move(invitation))), failure);
    }

    // No answer at all, after trying again for the retry window; and the wrong kind of code.
    void scanningWithoutAPeer()
    {
        VaultTransferOptions options;
        // Shortens the period of new attempts; two of the calls below run through it in full, as
        // the port they try is closed.
        options.retryWindow = 300ms;
        const VaultTransferService transfer = service(options);
        const auto host = transfer.share(sampleBundle(), loopback);
        // Decoded while the host still listens, then the host is closed: the invitation stays well
        // formed, with an address where nobody answers.
        VaultTransferInvitation pull = VaultTransferInvitation::decode(host->invitation().encode());
        host.get()->close();
        QCOMPARE(failureOf(transfer.pull(pull.clone())),
            u"Impossible de joindre l’appareil source sur le réseau local."_s);
        // Both invitations share the address and the key and differ in mode only. Each one fails
        // to connect when used for its own direction and is rejected as the wrong kind for the
        // other, with a message that depends on the direction.
        VaultTransferInvitation push = pull.clone();
        push.mode = VaultTransferMode::push;
        QCOMPARE(failureOf(transfer.push(push.clone(), sampleBundle())),
            u"Impossible de joindre le destinataire sur le réseau local."_s);
        QCOMPARE(
            failureOf(transfer.push(pull.clone(), sampleBundle())), u"Ce QR propose un téléchargement."_s);
        QCOMPARE(failureOf(transfer.pull(push.clone())), u"Code QR Oakharbor invalide."_s);
    }

    // The invitation text: its exact form, and its strict reading.
    void invitationText()
    {
        VaultTransferInvitation invitation;
        invitation.mode = VaultTransferMode::push;
        invitation.url = QUrl(u"http://192.168.1.20:45123/abcdefghijklmnopqrstuvwxyzABCDEF"_s);
        // Three bytes 0xFB split into the sextets 62, 63, 47 and 59, which standard base64 writes
        // as "+/v7" and the URL alphabet as "-_v7". A key of these bytes thus shows which alphabet
        // was used.
        invitation.key = SecretBytes(QByteArray(32, '\xfb'));
        const QString text = invitation.encode();
        QVERIFY(text.startsWith(u"velmora://vault-transfer?v=1&m=push&u="_s));
        // FullyEncoded keeps the percent escapes as they stand in the text; a decoded value would
        // hide how the padding was written.
        const QString key = QUrlQuery(QUrl(text)).queryItemValue(u"k"_s, QUrl::FullyEncoded);
        // 32 bytes give 43 characters and one "=", and that sign takes three characters once
        // escaped: 43 + 3 = 46.
        QCOMPARE(key.size(), 46); // 44 characters with "%3D" for the padding
        QVERIFY(key.endsWith(u"%3D"_s));
        QVERIFY(!key.contains(u'+') && !key.contains(u'/'));
        const VaultTransferInvitation read = VaultTransferInvitation::decode(text);
        QCOMPARE(read.mode, VaultTransferMode::push);
        QCOMPARE(read.url, invitation.url);
        QVERIFY(read.key.equals(invitation.key.view()));
        QCOMPARE(read.endpoint(), u"192.168.1.20:45123"_s);
    }

    void invalidInvitations_data()
    {
        QTest::addColumn<QString>("text");
        // Keeps the "=" padding and escapes it for use in a query, the same form that
        // invitationText requires of a real invitation.
        const auto b64 = [](const QByteArray &bytes) -> QString {
            return QString::fromLatin1(
                QUrl::toPercentEncoding(QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding))));
        };
        const QString url = b64("http://192.168.1.20:45123/abcdefghijklmnopqrstuvwxyzABCDEF");
        const QString key = b64(QByteArray(32, 'k'));
        // The return type is spelled out so that the joined text is a real QString; with Qt's
        // string builder enabled, the deduced type would be an unevaluated expression instead.
        const auto make
            = [](const QString &head, const QString &query) -> QString { return head + u'?' + query; };
        const QString good = u"v=1&m=pull&u="_s + url + u"&k="_s + key;
        // Shows first that the shared head, URL and key do decode. Without this, a mistake in
        // these common parts would make every row below pass for the wrong reason.
        QVERIFY(VaultTransferInvitation::decode(make(u"velmora://vault-transfer"_s, good)).url.isValid());

        QTest::newRow("other scheme") << make(u"https://vault-transfer"_s, good);
        QTest::newRow("other host") << make(u"velmora://vault-import"_s, good);
        QTest::newRow("a path") << make(u"velmora://vault-transfer/x"_s, good);
        QTest::newRow("version 2") << make(
            u"velmora://vault-transfer"_s, u"v=2&m=pull&u="_s + url + u"&k="_s + key);
        QTest::newRow("unknown mode")
            << make(u"velmora://vault-transfer"_s, u"v=1&m=copy&u="_s + url + u"&k="_s + key);
        // One byte short of the 32 a key must have, though correctly encoded, so the decoded
        // length has to be checked and not just the alphabet.
        QTest::newRow("key of 31 bytes") << make(
            u"velmora://vault-transfer"_s, u"v=1&m=pull&u="_s + url + u"&k="_s + b64(QByteArray(31, 'k')));
        QTest::newRow("key not base64url")
            << make(u"velmora://vault-transfer"_s, u"v=1&m=pull&u="_s + url + u"&k=a+b/c"_s);
        QTest::newRow("url not base64url")
            << make(u"velmora://vault-transfer"_s, u"v=1&m=pull&u=%%%&k="_s + key);
        QTest::newRow("https url") << make(u"velmora://vault-transfer"_s,
            u"v=1&m=pull&u="_s + b64("https://192.168.1.20:45123/abcdef") + u"&k="_s + key);
        QTest::newRow("url with a name") << make(u"velmora://vault-transfer"_s,
            u"v=1&m=pull&u="_s + b64("http://evil.example:80/abcdef") + u"&k="_s + key);
        QTest::newRow("url without a port") << make(u"velmora://vault-transfer"_s,
            u"v=1&m=pull&u="_s + b64("http://192.168.1.20/abcdef") + u"&k="_s + key);
        QTest::newRow("url with a query") << make(u"velmora://vault-transfer"_s,
            u"v=1&m=pull&u="_s + b64("http://192.168.1.20:1/abc?x=1") + u"&k="_s + key);
        QTest::newRow("missing key") << make(u"velmora://vault-transfer"_s, u"v=1&m=pull&u="_s + url);
        // The first mode is valid and the second is another valid one. The text is rejected rather
        // than either being picked, so no two readers can disagree on the direction.
        QTest::newRow("twice the mode") << make(u"velmora://vault-transfer"_s, good + u"&m=push"_s);
        QTest::newRow("unknown parameter") << make(u"velmora://vault-transfer"_s, good + u"&x=1"_s);
        QTest::newRow("empty") << QString();
    }

    // All rows give the same message, so a person scanning a foreign or damaged code is not told
    // which part was wrong. An exception of another type is not caught here and fails the test.
    void invalidInvitations()
    {
        QFETCH(QString, text);
        try {
            VaultTransferInvitation::decode(text);
            QFAIL("decoded");
        } catch (const VaultTransferException &error) {
            QCOMPARE(error.message(), u"Code QR Oakharbor invalide."_s);
        }
    }

    void eligibleAddresses_data()
    {
        QTest::addColumn<QList<NetworkInterfaceInfo>>("interfaces");
        QTest::addColumn<QStringList>("expected");
        // Each interface gets one address and the same mask, so name, address and position in the
        // list are all that vary between rows.
        const auto one = [](const QString &name, const QString &ip) {
            return NetworkInterfaceInfo { name, { { ip, u"255.255.0.0"_s } } };
        };
        // Wi-Fi comes first although it is listed last. The other two share a rank and stay in the
        // order in which they were given.
        QTest::newRow("wireless, wired, virtual")
            << QList { one(u"vEthernet (WSL)"_s, u"172.20.0.1"_s), one(u"Ethernet 2"_s, u"192.168.1.20"_s),
                   one(u"Wi-Fi"_s, u"192.168.1.30"_s) }
            << QStringList { u"Wi-Fi 192.168.1.30"_s, u"vEthernet (WSL) 172.20.0.1"_s,
                   u"Ethernet 2 192.168.1.20"_s };
        // The ranks are 1, 1, 0, 2, 1 in the order given. Sorting by rank without disturbing
        // equals puts wlan0 first, then the three of rank 1 as listed, then docker0, although it
        // came before eth0.
        QTest::newRow("ties keep the system's order")
            << QList { one(u"Ethernet 2"_s, u"10.0.0.2"_s), one(u"vEthernet (WSL)"_s, u"172.20.0.1"_s),
                   one(u"wlan0"_s, u"10.0.0.3"_s), one(u"docker0"_s, u"172.17.0.1"_s),
                   one(u"eth0"_s, u"10.0.0.4"_s) }
            << QStringList { u"wlan0 10.0.0.3"_s, u"Ethernet 2 10.0.0.2"_s, u"vEthernet (WSL) 172.20.0.1"_s,
                   u"eth0 10.0.0.4"_s, u"docker0 172.17.0.1"_s };
        QTest::newRow("edges of 172.16/12") << QList { one(u"a"_s, u"172.15.0.5"_s),
            one(u"b"_s, u"172.16.0.5"_s), one(u"c"_s, u"172.31.255.1"_s), one(u"d"_s, u"172.32.0.5"_s) }
                                            << QStringList { u"b 172.16.0.5"_s, u"c 172.31.255.1"_s };
        QTest::newRow("public and other addresses") << QList { one(u"eth0"_s, u"8.8.8.8"_s),
            one(u"eth1"_s, u"100.64.0.1"_s), one(u"eth2"_s, u"192.169.0.1"_s) }
                                                    << QStringList {};
        QTest::newRow("172.15 and 172.32 only")
            << QList { one(u"a"_s, u"172.15.0.5"_s), one(u"b"_s, u"172.32.0.5"_s) } << QStringList {};
    }

    // Which addresses can be offered, best first. Nothing here binds or probes them.
    void eligibleAddresses()
    {
        QFETCH(QList<NetworkInterfaceInfo>, interfaces);
        QFETCH(QStringList, expected);
        _interfaces.setInterfaces(interfaces);
        const VaultTransferService transfer = service();
        QStringList found;
        try {
            // When nothing is eligible the call throws instead of returning an empty list. The
            // list found then stays empty, and the comparison after the handler still decides the
            // row.
            for (const LocalTransferAddress &address : transfer.localAddresses())
                found.append(address.interfaceName + u' ' + address.address.toString());
        } catch (const VaultTransferException &error) {
            QCOMPARE(error.message(), u"Aucun réseau local disponible."_s);
        }
        QCOMPARE(found, expected);
        // Vethernet contains "ethernet": it ties with the wired ones.
        QCOMPARE(VaultTransferService::_interfacePriority(u"vEthernet (WSL)"_s), 1);
        // Lower ranks are offered first: 0 for wireless, 1 for wired, 2 for the rest. The spelling
        // without a hyphen counts as wireless too.
        QCOMPARE(VaultTransferService::_interfacePriority(u"WiFi"_s), 0);
        QCOMPARE(VaultTransferService::_interfacePriority(u"tailscale0"_s), 2);
    }

    // A host without an address takes the first eligible one; none fails before anything listens.
    void hostWithoutAnAddress()
    {
        _interfaces.setInterfaces({});
        VaultTransferOptions options;
        const VaultTransferService transfer = service(options);
        try {
            const auto host = transfer.receive();
            QFAIL("a host started");
        } catch (const VaultTransferException &error) {
            QCOMPARE(error.message(), u"Aucun réseau local disponible."_s);
        }
        // The address advertised comes from the list; the socket stays on loopback.
        _interfaces.setInterfaces({ { u"wlan0"_s, { { u"192.168.7.7"_s, {} } } } });
        options.bindAddress = loopback;
        const auto host = service(options).receive();
        QCOMPARE(host->endpoint(), u"192.168.7.7:"_s + QString::number(host->port()));
    }
};

// Runs the slots under a QCoreApplication, which gives the sockets and timers their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestVaultTransfer)
#include "tst_vault_transfer.moc"
