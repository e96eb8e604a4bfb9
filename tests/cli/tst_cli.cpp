// The command line as scripts use it: the real binary, its JSON document and exit code.
#include "core/certificate_pin.h"
#include "support/fixture_agent.h"
#include "support/paired_agent.h"
#include "support/fixture_qbittorrent.h"
#include "support/test_http_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// What one execution of the CLI leaves behind. The tests expect exit codes 0 (done), 1 (the
// command failed) and 2 (wrong usage).
struct Run
{
    // Stays at -1 when the process did not finish in time. No test expects that value, so a
    // timeout cannot pass for a real exit code.
    int exitCode = -1;
    QJsonValue output;
    QByteArray standardError;
};

// Blocks this thread in waitForFinished() without running its event loop. A server living in the
// test could not answer meanwhile, so commands that contact one go through runServing().
Run run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(OAK_CLI_PATH), arguments);
    // Gives the child end-of-file on its standard input, so a command that reads it cannot hang
    // until the timeout.
    process.closeWriteChannel();
    // On a timeout the empty Run is returned, and the QProcess destructor kills a child that is
    // still running.
    if (!process.waitForFinished(30000))
        return {};
    const QByteArray out = process.readAllStandardOutput();
    // A bare JSON value (a string, true) is a document too: wrap it to parse it.
    const QJsonDocument document = QJsonDocument::fromJson("[" + out + "]");
    // Output `true` is parsed as `[true]` and gives back `true`. Empty output becomes `[]`, whose
    // first() is Undefined, while output that is not JSON fails to parse and gives null.
    return { process.exitCode(), document.isArray() ? document.array().first() : QJsonValue(),
             process.readAllStandardError() };
}

// The same, while this process keeps serving: for commands that talk to a loopback server
// of the test.
Run runServing(const QStringList &arguments, QByteArray *standardOutput = nullptr)
{
    QProcess process;
    process.start(QStringLiteral(OAK_CLI_PATH), arguments);
    process.closeWriteChannel();
    // qWaitFor() processes events while it polls, which lets the test's servers accept and answer
    // the child's connections on this same thread. With waitForFinished() here, each such command
    // would wait for a reply that cannot be sent.
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 30000))
        return {};
    const QByteArray out = process.readAllStandardOutput();
    // Hands over the raw bytes, so that a caller can search everything that was printed and not
    // just the value that was parsed.
    if (standardOutput)
        *standardOutput = out;
    const QJsonDocument document = QJsonDocument::fromJson("[" + out + "]");
    return { process.exitCode(), document.isArray() ? document.array().first() : QJsonValue(),
             process.readAllStandardError() };
}
} // namespace

// Qt Test runs each private slot as a test, in the order of declaration. `documents_data` is the
// exception: by its suffix it supplies the rows of `documents`.
class TestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One row per command line. An Undefined expected value means that only the exit code is
    // checked, for output that varies or that the row does not pin down.
    void documents_data()
    {
        // The column names and types must match the QFETCH calls in documents(), or the fetch
        // aborts at run time.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QJsonValue>("expected");

        // The French sentence itself is the input to look up. English answers with a general
        // sentence, while the next row shows that French gives the same sentence back.
        QTest::newRow("refusal in English") << QStringList { u"--lang"_s, u"en"_s, u"strings"_s, u"error"_s,
                                                             u"Ordre des groupes invalide."_s }
                                            << 0 << QJsonValue(u"The companion refused the request."_s);
        QTest::newRow("refusal in French") << QStringList { u"--lang"_s, u"fr"_s, u"strings"_s, u"error"_s,
                                                            u"Ordre des groupes invalide."_s }
                                           << 0 << QJsonValue(u"Ordre des groupes invalide."_s);
        QTest::newRow("format") << QStringList { u"strings"_s, u"format"_s, u"step"_s, u"current=1"_s, u"total=3"_s }
                                << 0 << QJsonValue(u"Step 1 of 3"_s);
        QTest::newRow("server message")
            << QStringList { u"--lang"_s, u"de"_s, u"strings"_s, u"server-message"_s, u"Ajout de « Plex » dans « Media »."_s }
            << 0 << QJsonValue(QJsonValue::Undefined);
        // Surrounding blanks are removed, a missing scheme becomes https, port 3000 is kept and an
        // empty path becomes "/".
        QTest::newRow("normalize") << QStringList { u"url"_s, u"normalize"_s, u"  nas.local:3000 "_s } << 0
                                   << QJsonValue(u"https://nas.local:3000/"_s);
        // Scheme and host are lowercased, and the path and query are dropped. Port 443 goes too,
        // since it is the default for https.
        QTest::newRow("origin") << QStringList { u"url"_s, u"origin"_s, u"HTTPS://Example.COM:443/a?b"_s } << 0
                                << QJsonValue(u"https://example.com"_s);
        // Equal although the texts differ: host case does not count, port 80 is implied by http,
        // and the paths /a and /b are not part of an origin.
        QTest::newRow("same origin") << QStringList { u"url"_s, u"same-origin"_s, u"http://h/a"_s, u"http://H:80/b"_s }
                                     << 0 << QJsonValue(true);
        QTest::newRow("private") << QStringList { u"url"_s, u"private"_s, u"http://172.32.0.1/"_s } << 0
                                 << QJsonValue(false);
        QTest::newRow("version") << QStringList { u"version"_s } << 0 << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("unknown command") << QStringList { u"fly"_s } << 2 << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("missing argument") << QStringList { u"url"_s, u"origin"_s } << 2 << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("bad language") << QStringList { u"--lang"_s, u"es"_s, u"version"_s } << 2
                                      << QJsonValue(QJsonValue::Undefined);
        // The command is well formed and only the key does not exist, so this is a failure with
        // exit 1 and not a usage error with exit 2.
        QTest::newRow("unknown key") << QStringList { u"strings"_s, u"text"_s, u"no_such_key"_s } << 1
                                     << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("unknown key to format")
            << QStringList { u"strings"_s, u"format"_s, u"no_such_key"_s, u"a=1"_s } << 1
            << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("unknown option") << QStringList { u"--verbose"_s, u"version"_s } << 2
                                        << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("unknown option after the command")
            << QStringList { u"url"_s, u"origin"_s, u"http://h/"_s, u"--verbose"_s } << 2
            << QJsonValue(QJsonValue::Undefined);
        // `--lang` is accepted in front of the command, as in the first rows, but refused behind
        // it.
        QTest::newRow("global option after the command") << QStringList { u"version"_s, u"--lang"_s, u"fr"_s }
                                                         << 2 << QJsonValue(QJsonValue::Undefined);
        // Both addresses that `resolve` needs are present, so the refusal comes from `--bundle`
        // and not from a missing argument.
        QTest::newRow("another command's option")
            << QStringList { u"resolve"_s, u"--local"_s, u"http://a/"_s, u"--remote"_s, u"http://b/"_s, u"--bundle"_s,
                   u"x"_s }
            << 2 << QJsonValue(QJsonValue::Undefined);
    }

    // Runs once for each row of documents_data(), starting a new process each time.
    void documents()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QJsonValue, expected);
        const Run result = run(arguments);
        QCOMPARE(result.exitCode, exitCode);
        // The exit code is compared first, so a failing row reports that before any difference in
        // the output.
        if (!expected.isUndefined())
            QCOMPARE(result.output, expected);
        // Usage errors must explain themselves on standard error, which leaves standard output to
        // the JSON document.
        if (exitCode == 2)
            QVERIFY(result.standardError.contains("usage: oakharbor-cli"));
    }

    // A failure prints the internal message and its translation, and exits 1.
    void failureDocument()
    {
        // The argument count is right and only the ftp scheme is refused, which makes this exit 1
        // and not 2.
        const Run result = run({ u"--lang"_s, u"de"_s, u"url"_s, u"origin"_s, u"ftp://10.0.0.5/"_s });
        QCOMPARE(result.exitCode, 1);
        const QJsonObject error = result.output.toObject().value(u"error"_s).toObject();
        // The message stays in French under `--lang de`, so scripts can compare it whatever the
        // language. Only `text` follows the language, hence the check below that the two differ.
        QCOMPARE(error.value(u"message"_s).toString(), u"Adresse HTTP ou HTTPS invalide."_s);
        QVERIFY(!error.value(u"text"_s).toString().isEmpty());
        QVERIFY(error.value(u"text"_s).toString() != error.value(u"message"_s).toString());
    }

    void keysAndTexts()
    {
        const Run keys = run({ u"strings"_s, u"keys"_s });
        QCOMPARE(keys.exitCode, 0);
        // The exact count makes this test fail when a key is added or removed, so the number has
        // to be updated along with the keys. The entry at index 1 also pins the order of the list.
        QCOMPARE(keys.output.toArray().size(), 457);
        QCOMPARE(keys.output.toArray().at(1).toString(), u"windows_hello_help"_s);
        const Run text = run({ u"--lang"_s, u"pt"_s, u"strings"_s, u"text"_s, u"home"_s });
        QCOMPARE(text.exitCode, 0);
        QVERIFY(!text.output.toString().isEmpty());
    }

    // `settings dump` reads a private INI file the way the program does.
    void settingsDump()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"settings.ini"_s);
        {
            // The inner scope matters: the QSettings destructor writes the pending values to disk.
            // Without it the CLI could start before the file has its contents.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(u"home_url"_s, u"https://home.example.ts.net/"_s);
            // The tabs are stored as one string that itself holds a JSON array, which the dump has
            // to parse and show as real objects.
            settings.setValue(u"browser_tabs"_s, QStringLiteral("[{\"id\":\"7\",\"title\":\"Plex\",\"url\":\"http://10.0.0.2:32400/\"}]"));
            // A negative number of minutes comes out of the dump as null, not as -1.
            settings.setValue(u"vault_inactivity_minutes"_s, -1);
            settings.setValue(u"app_locale"_s, u"pt"_s);
        }
        const Run result = run({ u"--settings"_s, path, u"settings"_s, u"dump"_s });
        QCOMPARE(result.exitCode, 0);
        const QJsonObject dump = result.output.toObject();
        QCOMPARE(dump.value(u"homeUrl"_s).toString(), u"https://home.example.ts.net/"_s);
        const QJsonArray tabs = dump.value(u"tabs"_s).toArray();
        // One tab was stored, but two are shown: the home address is put in front as a tab of its
        // own, marked `isHome`, and the stored tab follows at index 1.
        QCOMPARE(tabs.size(), 2);
        QCOMPARE(tabs.at(0).toObject().value(u"isHome"_s).toBool(), true);
        QCOMPARE(tabs.at(0).toObject().value(u"url"_s).toString(), u"https://home.example.ts.net/"_s);
        QCOMPARE(tabs.at(1).toObject().value(u"title"_s).toString(), u"Plex"_s);
        QVERIFY(dump.value(u"lock"_s).toObject().value(u"inactivityMinutes"_s).isNull());
        QCOMPARE(dump.value(u"locale"_s).toString(), u"pt"_s);
        // Neither the theme nor the display profile was written above, so these two lines pin the
        // defaults.
        QCOMPARE(dump.value(u"themeMode"_s).toString(), u"system"_s);
        QCOMPARE(dump.value(u"experience"_s).toObject().value(u"displayProfile"_s).toString(), u"computer"_s);
    }

    // The settings in use decide which self-signed certificate the probe accepts, and both the
    // probe and the dump show the trusted ones.
    void probeAndDumpShowTrustedCertificates()
    {
        TestHttpServer server;
        const QSslConfiguration tls = selfSignedServerConfiguration();
        server.useTls(tls);
        QVERIFY(server.start());
        const QString url = server.url(u"/"_s).toString();
        // An origin has no path and no trailing slash, unlike `url`. It is built by hand here
        // because the trusted entry is stored under this form.
        const QString origin = u"https://127.0.0.1:"_s + QString::number(server.port());
        const QString fingerprint = certificateFingerprint(tls.localCertificate());
        QTemporaryDir dir;
        const QString trusting = dir.filePath(u"trusting.ini"_s);
        {
            QSettings settings(trusting, QSettings::IniFormat);
            // A trusted certificate is a pair of origin and SHA-256 fingerprint, stored as a JSON
            // array inside one string, like the tabs in settingsDump().
            settings.setValue(u"trusted_certificates"_s,
                QString(u"[{\"origin\":\""_s + origin + u"\",\"sha256\":\""_s + fingerprint + u"\"}]"_s));
        }

        // empty.ini is never created, so this probe runs with no trusted certificate at all.
        Run result = runServing({ u"--settings"_s, dir.filePath(u"empty.ini"_s), u"probe"_s, url });
        // An unreachable address is a valid answer of `probe`, so the exit code remains 0 and the
        // result is in `reachable`.
        QCOMPARE(result.exitCode, 0);
        QJsonObject probe = result.output.toObject();
        QCOMPARE(probe.value(u"reachable"_s), QJsonValue(false));
        QVERIFY(probe.value(u"trustedSha256"_s).isNull());
        const QJsonObject certificate = probe.value(u"certificate"_s).toObject();
        QCOMPARE(certificate.value(u"status"_s).toString(), u"untrusted"_s);
        QCOMPARE(certificate.value(u"sha256"_s).toString(), fingerprint);
        QCOMPARE(certificate.value(u"subject"_s).toString(), u"127.0.0.1"_s);
        // The certificate is refused during the TLS handshake, before any HTTP request is sent. A
        // count above zero would mean that data went to a server that is not trusted.
        QCOMPARE(server.requestCount(), 0);

        // Same server and address as before; only the settings file differs, so the change in the
        // result comes from the stored fingerprint.
        result = runServing({ u"--settings"_s, trusting, u"probe"_s, url });
        probe = result.output.toObject();
        QCOMPARE(probe.value(u"reachable"_s), QJsonValue(true));
        QCOMPARE(probe.value(u"trustedSha256"_s).toString(), fingerprint);
        QVERIFY(probe.value(u"certificate"_s).isNull());
        // Exactly one request in total: the accepted probe sent it, and the refused one added
        // nothing.
        QCOMPARE(server.requestCount(), 1);

        // The dump only reads the file and needs nothing from the server, so the blocking run() is
        // enough.
        result = run({ u"--settings"_s, trusting, u"settings"_s, u"dump"_s });
        const QJsonArray trusted = result.output.toObject().value(u"trustedCertificates"_s).toArray();
        QCOMPARE(trusted.size(), 1);
        QCOMPARE(trusted.at(0).toObject().value(u"origin"_s).toString(), origin);
        QCOMPARE(trusted.at(0).toObject().value(u"sha256"_s).toString(), fingerprint);
    }

    void probeAndResolve()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        // The route answers 404 on purpose: the probe asks whether something answers, not whether
        // the page exists, so this must still count as reachable.
        server.route(u"/app"_s, [](const TestHttpRequest &) { return TestHttpReply::text("missing", 404); });
        const QString answering = server.url(u"/app"_s).toString();
        RawHttpServer closed(RawHttpServer::Mode::HangUp);
        QVERIFY(closed.start());
        const QString failing = closed.url().toString();

        Run result = runServing({ u"probe"_s, answering });
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output.toObject().value(u"reachable"_s), QJsonValue(true));
        QVERIFY(result.output.toObject().value(u"ms"_s).isDouble());
        // The probe asks for headers only, so it does not download the page it tests.
        QCOMPARE(server.lastRequest().method, QByteArray("HEAD"));
        result = runServing({ u"probe"_s, failing });
        QCOMPARE(result.output.toObject().value(u"reachable"_s), QJsonValue(false));

        const QString remote = u"https://home.example.ts.net/"_s;
        // Forgets the probe's request, so that the zero checked below speaks for `resolve` alone.
        server.clearRequests();
        // Without `--automatic` the remote address is chosen straight away, even though the local
        // one would answer, and nothing is probed.
        result = runServing({ u"resolve"_s, u"--local"_s, answering, u"--remote"_s, remote });
        QCOMPARE(result.output.toObject().value(u"url"_s).toString(), remote);
        QCOMPARE(server.requestCount(), 0);
        // With `--automatic` the local address wins if it answers. The next call gives it the
        // server that hangs up and falls back to the remote address.
        result = runServing({ u"resolve"_s, u"--automatic"_s, u"--local"_s, answering, u"--remote"_s, remote });
        QCOMPARE(result.output.toObject().value(u"url"_s).toString(), answering);
        result = runServing({ u"resolve"_s, u"--automatic"_s, u"--local"_s, failing, u"--remote"_s, remote });
        QCOMPARE(result.output.toObject().value(u"url"_s).toString(), remote);
        QCOMPARE(runServing({ u"resolve"_s, u"--local"_s, answering }).exitCode, 2);
    }

    // The hosts a search would probe, from this machine's own interfaces: the NAS names,
    // then whole private /24 subnets. Nothing is probed.
    void discoverCandidates()
    {
        const Run result = run({ u"discover"_s, u"--candidates"_s });
        QCOMPARE(result.exitCode, 0);
        const QJsonArray hosts = result.output.toArray();
        // The two fixed names come first on every machine, so a machine with no private network
        // still lists two hosts.
        QVERIFY(hosts.size() >= 2);
        QCOMPARE(hosts.at(0).toString(), u"tower.local"_s);
        QCOMPARE(hosts.at(1).toString(), u"nas.local"_s);
        // A /24 subnet has 256 addresses, less the network and broadcast ones, which leaves 254.
        // With two subnets the list has 2 + 508 = 510 entries, and 508 % 254 is 0.
        QCOMPARE((hosts.size() - 2) % 254, 0);
        // Covers 10.x, 192.168.x and 172.16 to 172.31. The anchors at both ends keep a longer text
        // that merely contains such an address from matching.
        const QRegularExpression privateHost(
            u"^(10\\.\\d+|192\\.168|172\\.(1[6-9]|2\\d|3[01]))\\.\\d+\\.\\d+$"_s);
        for (qsizetype i = 2; i < hosts.size(); ++i)
            QVERIFY2(privateHost.match(hosts.at(i).toString()).hasMatch(), qPrintable(hosts.at(i).toString()));
        QCOMPARE(run({ u"discover"_s, u"--everywhere"_s }).exitCode, 2);
    }

    // The agent on loopback through its local address; the HTTPS address is a closed port
    // that is never needed.
    void agentCommands()
    {
        FixtureAgent agent("cli-secret-token");
        PairedAgent paired(agent);
        QTemporaryDir dir;
        // The settings in use pin the agent's certificate, as the program's pairing does.
        const QString settingsFile = dir.filePath(u"paired.ini"_s);
        {
            // As in settingsDump(), the scope ends before the CLI runs, so that what
            // paired.start() stored is on disk by then.
            QSettings settings(settingsFile, QSettings::IniFormat);
            QVERIFY(paired.start(settings));
        }
        const QString tokenFile = dir.filePath(u"token"_s);
        const QString wrongTokenFile = dir.filePath(u"wrong"_s);
        // The good token has blanks around it and a second line below it. The Authorization header
        // checked further down shows that only the trimmed first line is sent.
        for (const auto &[path, text] : { std::pair { tokenFile, QByteArray("  cli-secret-token \nsecond line\n") },
                                          std::pair { wrongTokenFile, QByteArray("not-the-token\n") } }) {
            // The file is closed at the end of each turn of the loop, which flushes it before a
            // command reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        // Builds a full `agent` command line in which just the action and the token file vary. The
        // settings file goes first because `--settings` is a global option.
        const auto arguments = [&](const QString &action, const QString &token) {
            return QStringList { u"--settings"_s, settingsFile, u"agent"_s, action, u"--url"_s,
                                 u"https://127.0.0.1:1/"_s, u"--local-url"_s, agent.url().toString(), u"--token-file"_s,
                                 token };
        };

        QByteArray printed;
        Run result = runServing(arguments(u"health"_s, tokenFile), &printed);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output.toObject().value(u"status"_s).toString(), u"ok"_s);
        // Looks at the request as the agent received it, which proves that the token was read from
        // the file and sent as a bearer token.
        QCOMPARE(agent.requests().last().header("Authorization"), QByteArray("Bearer cli-secret-token"));

        result = runServing(arguments(u"config"_s, tokenFile));
        QCOMPARE(result.output.toObject().value(u"revision"_s).toString(), u"r1"_s);
        // The fixture's agent lists no groups inside groups: none are shown, as before.
        QVERIFY(!result.output.toObject().contains(u"nestedGroups"_s));
        const OrderedJson labPath { "Media", "Lab" };
        // The fixture lives in this process, so changing its configuration here changes what the
        // next `config` command receives. The path has two parts, Media and Lab, hence the size of
        // 2 checked below.
        agent.configuration["nestedGroups"] = OrderedJson::array({ { { "name", "Lab" }, { "path", labPath },
            { "services", OrderedJson::array({ { { "id", "lab-pi" }, { "group", "Lab" }, { "groupPath", labPath },
                { "name", "Pi" }, { "href", "http://192.168.1.30" } } }) } } });
        result = runServing(arguments(u"config"_s, tokenFile));
        const QJsonObject lab = result.output.toObject().value(u"nestedGroups"_s).toArray().first().toObject();
        QCOMPARE(lab.value(u"path"_s).toArray().last().toString(), u"Lab"_s);
        QCOMPARE(lab.value(u"services"_s).toArray().first().toObject().value(u"groupPath"_s).toArray().size(), 2);
        // Takes the group out again, so the commands that follow see the configuration the fixture
        // started with.
        agent.configuration.erase("nestedGroups");
        result = runServing(arguments(u"containers"_s, tokenFile));
        QCOMPARE(result.output.toArray().first().toObject().value(u"publishedPorts"_s).toArray().first().toInt(),
                 32400);
        result = runServing(arguments(u"endpoints"_s, tokenFile));
        QCOMPARE(result.output.toObject().value(u"automaticNetwork"_s), QJsonValue(true));

        // A refusal: the agent's message, exit 1, and the token nowhere in the output.
        result = runServing(arguments(u"backups"_s, wrongTokenFile), &printed);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.output.toObject().value(u"error"_s).toObject().value(u"message"_s).toString(),
                 u"Authentification requise."_s);
        // Searches the raw output and not the parsed value, so a token printed anywhere would be
        // found. Standard error is checked in the same way.
        QVERIFY(!printed.contains("not-the-token"));
        QVERIFY(!result.standardError.contains("not-the-token"));

        // `test-endpoint` takes the address as a plain argument and no token file, but it still
        // needs the settings, which hold the pinned certificate.
        result = runServing(
            { u"--settings"_s, settingsFile, u"agent"_s, u"test-endpoint"_s, agent.url(u"/v1/health"_s).toString() });
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output.toObject().value(u"reachable"_s), QJsonValue(true));
        // Without `--token-file` the command is refused as wrong usage.
        QCOMPARE(runServing({ u"agent"_s, u"health"_s, u"--url"_s, agent.url().toString() }).exitCode, 2);
    }

    // qbt against the fixture qBittorrent: the records as JSON, actions, and the client's code
    // as the message of a failure. The password only ever comes from a file.
    void qbittorrentCommands()
    {
        FixtureQbittorrent qb;
        qb.torrents() = FixtureQbittorrent::sample();
        QVERIFY(qb.start());
        QTemporaryDir dir;
        const QString passwordFile = dir.filePath(u"password"_s);
        const QString wrongFile = dir.filePath(u"wrong"_s);
        // The correct password is followed by a newline, which must not become part of it. The
        // other file differs by a blank before the newline, which must be kept.
        for (const auto &[path, text] : { std::pair { passwordFile, QByteArray(FixtureQbittorrent::password.toUtf8() + '\n') },
                                          std::pair { wrongFile, QByteArray("adminadmin \n") } }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        const QString url = qb.url().toString();
        // `words` is taken by value, so it can be extended freely. `{ list, url }` becomes `qbt
        // list url --username … --password-file …`, with the options behind the plain arguments.
        const auto qbt = [&](QStringList words, const QString &file) {
            words.prepend(u"qbt"_s);
            words << u"--username"_s << FixtureQbittorrent::username << u"--password-file"_s << file;
            return runServing(words);
        };
        // Torrents are addressed by hashes of 40 characters; repeating one letter gives values
        // that are easy to tell apart.
        const QString a = QString(40, u'a');
        const QString b = QString(40, u'b');

        Run result = qbt({ u"list"_s, url }, passwordFile);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output.toArray().size(), 4);
        QCOMPARE(result.output.toArray().first().toObject().value(u"name"_s).toString(),
            u"ubuntu-24.04-desktop-amd64.iso"_s);
        QCOMPARE(result.output.toArray().first().toObject().value(u"downloadSpeed"_s).toInteger(), 1258291);

        result = qbt({ u"details"_s, url, a }, passwordFile);
        QCOMPARE(result.output.toObject().value(u"savePath"_s).toString(), u"/downloads"_s);
        QCOMPARE(result.output.toObject().value(u"tags"_s).toString(), u"iso, lts"_s);
        result = qbt({ u"files"_s, url, a }, passwordFile);
        QCOMPARE(result.output.toArray().at(1).toObject().value(u"priority"_s).toInt(), 4);
        result = qbt({ u"trackers"_s, url, a }, passwordFile);
        QCOMPARE(result.output.toArray().size(), 2);

        result = qbt({ u"pause"_s, url, a, b }, passwordFile);
        QCOMPARE(result.output.toObject().value(u"status"_s).toString(), u"ok"_s);
        // Several hashes travel in one request, joined by a vertical bar: forty a's, the bar, then
        // forty b's. The `pause` command reaches the server as `stop`.
        QCOMPARE(qb.posts(u"/api/v2/torrents/stop"_s).first().queryItemValue(u"hashes"_s), a + u'|' + b);
        // Checks the fixture's own record, so the action must have taken effect there and not
        // merely been reported as ok.
        QVERIFY(qb.torrent(b)->state.startsWith(u"stopped"_s));
        QCOMPARE(qbt({ u"resume"_s, url, b }, passwordFile).exitCode, 0);
        QCOMPARE(qb.torrent(b)->state, u"uploading"_s);
        result = qbt({ u"add-url"_s, url, u"magnet:?xt=urn:btih:ffff&dn=new"_s }, passwordFile);
        QCOMPARE(result.exitCode, 0);
        // The four sample torrents plus the one just added.
        QCOMPARE(qb.torrents().size(), 5);

        // The password is the file's first line as it stands: a blank makes it wrong.
        result = qbt({ u"list"_s, url }, wrongFile);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.output.toObject().value(u"error"_s).toObject().value(u"message"_s).toString(),
            u"authentication_failed"_s);
        // A well-formed hash that no torrent has: the server's 404 is passed on as a code in the
        // message.
        result = qbt({ u"details"_s, url, QString(40, u'9') }, passwordFile);
        QCOMPARE(result.output.toObject().value(u"error"_s).toObject().value(u"message"_s).toString(), u"http_404"_s);

        // From here on these are usage errors, each with exit 2: no password file, no hash for
        // `details`, a surplus word, an unknown action and an unknown option.
        QCOMPARE(runServing({ u"qbt"_s, u"list"_s, url, u"--username"_s, u"admin"_s }).exitCode, 2);
        QCOMPARE(qbt({ u"details"_s, url }, passwordFile).exitCode, 2);
        QCOMPARE(qbt({ u"list"_s, url, u"extra"_s }, passwordFile).exitCode, 2);
        QCOMPARE(qbt({ u"start"_s, url, a }, passwordFile).exitCode, 2);
        QCOMPARE(qbt({ u"list"_s, url, u"--verbose"_s }, passwordFile).exitCode, 2);

        // An address that is none, or where nothing answers, is said without the WebUI's own
        // routes.
        for (const QString &bad : { u"nas.local:8080"_s, u"ftp://127.0.0.1:9/"_s, u"http://127.0.0.1:9/sub/"_s }) {
            // The three cases are an address without a scheme, a scheme other than HTTP, and a
            // valid address whose port nobody serves. All must fail with exit 1, and neither
            // `message` nor `text` may show an API path.
            result = qbt({ u"list"_s, bad }, passwordFile);
            QCOMPARE(result.exitCode, 1);
            const QJsonObject error = result.output.toObject().value(u"error"_s).toObject();
            QVERIFY2(!error.value(u"message"_s).toString().contains(u"/api/"_s), qPrintable(bad));
            QVERIFY2(!error.value(u"text"_s).toString().contains(u"/api/"_s), qPrintable(bad));
        }
        // `url normalize` adds https to an address without a scheme, but `qbt` refuses one, with
        // this exact sentence.
        result = qbt({ u"list"_s, u"nas.local:8080"_s }, passwordFile);
        QCOMPARE(result.output.toObject().value(u"error"_s).toObject().value(u"text"_s).toString(),
            u"Invalid HTTP or HTTPS address."_s);
    }

    // The update check's decision on a manifest file, and the live check against a site where
    // nobody answers. The site in effect is the build's unless OAKHARBOR_UPDATE_HOST says otherwise.
    void updateCommands()
    {
        // A failing QCOMPARE or QVERIFY returns from the slot at once. The guard removes the
        // variable on that path too, so it cannot leak into a later test.
        const auto restore = qScopeGuard([] { qunsetenv("OAKHARBOR_UPDATE_HOST"); });
        // A child process inherits this environment when it starts, so each later qputenv()
        // applies to the commands run after it.
        qputenv("OAKHARBOR_UPDATE_HOST", "updates.example.net");
        QTemporaryDir dir;
        const QString manifest = dir.filePath(u"oakharbor.json"_s);
        QFile file(manifest);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QJsonObject release { { u"version"_s, u"1.4.0"_s }, { u"build"_s, 41 }, { u"minimumOs"_s, 231 },
            { u"bytes"_s, 1000 }, { u"sha256"_s, QString(64, u'a') }, { u"notes"_s, QString() },
            { u"releasedAt"_s, u"2024-05-01"_s }, { u"architecture"_s, u"arm64"_s },
            { u"downloadUrl"_s, u"https://updates.example.net/releases/oakharbor/1.4.0/oakharbor_1.4.0_arm64.deb"_s } };
        file.write(QJsonDocument(QJsonObject { { u"schema"_s, 2 }, { u"product"_s, u"oakharbor"_s },
                                     { u"channel"_s, u"public"_s },
                                     { u"releases"_s, QJsonObject { { u"linux"_s, release } } } })
                       .toJson());
        // Closing flushes the manifest to disk before the CLI opens it.
        file.close();
        // The arguments that stay the same. Each case appends its own `--build` and `--os-level`,
        // which are the values that decide the result.
        const QStringList parse { u"update"_s, u"parse"_s, u"--manifest"_s, manifest, u"--version"_s, u"1.4.0"_s,
            u"--platform"_s, u"linux"_s, u"--arch"_s, u"arm64"_s };

        // Build 40 is older than the manifest's 41, and level 236 meets the minimum of 231, so the
        // release is offered.
        Run result = run(parse + QStringList { u"--build"_s, u"40"_s, u"--os-level"_s, u"236"_s });
        QCOMPARE(result.exitCode, 0);
        // Compares the whole object, so a field added to the answer also fails here. The download
        // page is on the site in effect and carries the platform and version.
        QCOMPARE(result.output.toObject(),
            QJsonObject({ { u"status"_s, u"available"_s }, { u"version"_s, u"1.4.0"_s }, { u"build"_s, 41 },
                { u"downloadPage"_s, u"https://updates.example.net/download?platform=linux&version=1.4.0#linux"_s } }));
        // The version passed is 1.4.0 here and in the case before; only the build went from 40 to
        // 41. The decision therefore follows the build number, and with nothing to offer the
        // version is null.
        result = run(parse + QStringList { u"--build"_s, u"41"_s, u"--os-level"_s, u"236"_s });
        QCOMPARE(result.output[u"status"_s].toString(), u"current"_s);
        QVERIFY(result.output[u"version"_s].isNull());
        // With `none` as the level, the minimum of 231 cannot be met, so the newer build is
        // reported as incompatible.
        result = run(parse + QStringList { u"--build"_s, u"40"_s, u"--os-level"_s, u"none"_s });
        QCOMPARE(result.output[u"status"_s].toString(), u"incompatible"_s);
        // Another site than the manifest's download address.
        qputenv("OAKHARBOR_UPDATE_HOST", "oakharbor.app");
        // The arguments are those of the first case, which gave `available`. Only the site
        // changed, so the manifest's download address no longer belongs to it and the release is
        // not offered.
        result = run(parse + QStringList { u"--build"_s, u"40"_s, u"--os-level"_s, u"236"_s });
        QCOMPARE(result.output[u"status"_s].toString(), u"unavailable"_s);

        QCOMPARE(run({ u"update"_s, u"parse"_s, u"--version"_s, u"1.4.0"_s }).exitCode, 2);
        QCOMPARE(run({ u"update"_s, u"parse"_s, u"--manifest"_s, manifest, u"--version"_s, u"1.4.0"_s, u"--build"_s,
                     u"40"_s, u"--os-level"_s, u"236"_s, u"--platform"_s, u"macos"_s })
                     .exitCode,
            2);

        // A closed port on loopback: the live check answers, it does not fail.
        QTcpServer closed;
        // Port 0 lets the system pick a free port. Its number has to be read before close(), after
        // which serverPort() returns 0 and connections to that port are refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QByteArray site = "127.0.0.1:" + QByteArray::number(closed.serverPort());
        closed.close();
        qputenv("OAKHARBOR_UPDATE_HOST", site);
        // No server of this process is involved, so run() may block here.
        result = run({ u"update"_s, u"check"_s });
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output[u"status"_s].toString(), u"unavailable"_s);
        // The variable takes a bare host, with a port if needed, as in the cases above. A full
        // address with scheme and slash makes the command fail with exit 1, unlike a site that is
        // merely silent.
        qputenv("OAKHARBOR_UPDATE_HOST", "https://mirror.example/");
        result = run({ u"update"_s, u"check"_s });
        QCOMPARE(result.exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
