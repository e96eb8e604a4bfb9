// The demo homelab: its dashboard page, the real companion agent and qbittorrent-nox it starts,
// the vault entries it hands the program, and `oakharbor --demo` itself started and stopped as a
// user would, leaving no folder and no program behind.
#include "core/await_blocking.h"
#include "core/http_client.h"
#include "demo/demo_homelab.h"
#include "demo/demo_session.h"
#include "homepage_admin/homepage_agent_client.h"
#include "qbittorrent/qbittorrent_client.h"
#include "services/certificate_pin_store.h"
#include "support/temp_settings.h"
#include "support/process_state.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

HttpResponse get(const QString &url, HttpClient &client)
{
    HttpRequestOptions options;
    options.totalTimeout = std::chrono::seconds(10);
    return awaitBlocking(client.get(QUrl(url), options));
}

// Programs whose command line mentions `text` (every program the demo starts names its folder).
QList<qint64> processesMentioning(const QString &text)
{
    QList<qint64> found;
    const QByteArray needle = text.toUtf8();
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle) && processRuns(pid))
            found.append(pid);
    }
    return found;
}

QString demoFolderIn(const QString &parent)
{
    return QDir(parent).entryList({ u"oakharbor-demo-*"_s }, QDir::Dirs).value(0);
}

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dashboardPage_data()
    {
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("groups and cards")
            << QByteArray("- Home:\n    - Notes:\n        href: http://127.0.0.1:5/\n        description: Jot\n"
                          "- Media:\n    - Films:\n        href: http://127.0.0.1:6/\n")
            << QStringList { u"<h2>Home</h2>"_s, u"<h2>Media</h2>"_s, u"href=\"http://127.0.0.1:5/\""_s, u">Jot<"_s,
                   u">Films<"_s }
            << QStringList {};
        // Names come from a file anyone with the token may change: they are text, never markup.
        QTest::newRow("markup in names")
            << QByteArray("- \"<i>G</i>\":\n    - \"<script>x()</script>\":\n        href: \"\\\"><b>\"\n")
            << QStringList { u"&lt;i&gt;G&lt;/i&gt;"_s, u"&lt;script&gt;"_s, u"&quot;&gt;&lt;b&gt;"_s }
            << QStringList { u"<script>x()"_s, u"<i>G"_s };
        QTest::newRow("unreadable file") << QByteArray("- [unclosed") << QStringList { u"cannot be read"_s }
                                         << QStringList {};
        QTest::newRow("empty group") << QByteArray("- Empty:\n") << QStringList { u"No service yet."_s }
                                     << QStringList {};
    }

    void dashboardPage()
    {
        QFETCH(QByteArray, yaml);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QString page = QString::fromUtf8(DemoHomelab::dashboardPage(yaml, u"Demo"_s));
        // What the program's dashboard search looks for, and the title it labels it with.
        QVERIFY(page.toLower().contains(u"homepage.ico"_s));
        QVERIFY(page.contains(u"<title>Demo</title>"_s));
        for (const QString &text : present)
            QVERIFY2(page.contains(text), qPrintable(text));
        for (const QString &text : absent)
            QVERIFY2(!page.contains(text), qPrintable(text));
    }

    // The whole homelab in this process, with the real agent and qbittorrent-nox: the program's
    // own agent client changes the dashboard, the notes site signs in, qBittorrent lists the
    // demo torrents with the sign-in given to the vault; then nothing is left.
    void homelab()
    {
        QTemporaryDir parent;
        QList<qint64> children;
        QString folder;
        const bool withQbittorrent = !QStandardPaths::findExecutable(u"qbittorrent-nox"_s).isEmpty();
        {
            DemoHomelab::Options options;
            options.parentFolder = parent.path();
            options.agentProgram = QStringLiteral(OAKHARBOR_AGENT);
            DemoHomelab demo(options);
            folder = demo.folder();
            children = demo.childProcesses();
            QCOMPARE(children.size(), withQbittorrent ? 2 : 1);
            for (const QString &url : { demo.dashboardUrl(), demo.notesUrl(), demo.statusUrl() })
                QVERIFY2(url.startsWith(u"http://127.0.0.1:"_s), qPrintable(url));
            // The agent serves its own certificate, as on a server.
            QVERIFY2(demo.agentLocalUrl().startsWith(u"https://127.0.0.1:"_s), qPrintable(demo.agentLocalUrl()));

            // The vault gets the agent as the pairing stores it, with its certificate pinned, and
            // qBittorrent's sign-in; once.
            TempProfile profile;
            CertificatePinStore pins(profile.settings());
            CertificatePinStore::install(&pins);
            const auto uninstall = qScopeGuard([] { CertificatePinStore::install(nullptr); });
            VaultData data;
            QVERIFY(addDemoAccess(data, demo, &pins));
            QVERIFY(!addDemoAccess(data, demo, &pins));
            QCOMPARE(pins.pinFor(demo.agentLocalUrl()), demo.agentCertificateSha256());
            QVERIFY(data.homepageAgent);
            QCOMPARE(data.homepageAgent->localUrl, demo.agentLocalUrl());
            QCOMPARE(data.homepageAgent->token, demo.agentToken());
            QCOMPARE(data.credentials.size(), withQbittorrent ? 1 : 0);

            HttpClient http;
            QVERIFY(QString::fromUtf8(get(demo.dashboardUrl(), http).body).contains(u">Notes<"_s));

            // Add a service the way the manager page does: preview, then apply at that revision.
            HomepageAgentClient agent(*data.homepageAgent);
            // The manager page reads the containers beside the file: the demo's socket lists its own.
            const QList<DockerContainerSummary> containers = awaitBlocking(agent.getContainers());
            QCOMPARE(containers.size(), withQbittorrent ? 4 : 3);
            QCOMPARE(containers.last().name, u"wiki"_s);
            QCOMPARE(containers.last().homepageName, u"Wiki"_s);
            const HomepageConfiguration before = awaitBlocking(agent.getConfiguration());
            HomepageService added;
            added.group = u"Home"_s;
            added.name = u"Wiki"_s;
            added.href = u"http://127.0.0.1:9/"_s;
            const HomepagePreview preview = awaitBlocking(agent.preview(u"add"_s, before.revision, added));
            QCOMPARE(preview.summary, u"Ajout de « Wiki » dans « Home »."_s);
            awaitBlocking(agent.apply(u"add"_s, before.revision, added));
            QVERIFY(QString::fromUtf8(get(demo.dashboardUrl(), http).body).contains(u">Wiki<"_s));

            // The notes site: a sign-in keeps a session; an empty one is refused.
            HttpRequestOptions form;
            form.followRedirects = false;
            const HttpResponse refused = awaitBlocking(
                http.postForm(QUrl(demo.notesUrl() + u"login"_s), { { u"username"_s, u"ann"_s } }, form));
            QCOMPARE(refused.header("Location"), QByteArray("/?missing=1"));
            awaitBlocking(http.postForm(QUrl(demo.notesUrl() + u"login"_s),
                { { u"username"_s, u"ann lee"_s }, { u"password"_s, u"a&b=c"_s } }, form));
            QVERIFY(QString::fromUtf8(get(demo.notesUrl(), http).body).contains(u"Signed in as <b>ann lee</b>"_s));

            if (withQbittorrent) {
                const VaultCredential &login = data.credentials.first();
                QCOMPARE(login.origin, demo.qbittorrentUrl().chopped(1));
                QbittorrentClient qbittorrent(demo.qbittorrentUrl());
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        try {
                            awaitBlocking(qbittorrent.login(login.username, login.password));
                            QList<QbittorrentTorrent> torrents = awaitBlocking(qbittorrent.torrents());
                            const auto complete = std::count_if(torrents.cbegin(), torrents.cend(),
                                [](const QbittorrentTorrent &torrent) { return torrent.progress == 1.0; });
                            return torrents.size() == 3 && complete == 2;
                        } catch (const std::exception &) {
                            return false;
                        }
                    },
                    20000));
                // The default account of older versions is not let in.
                QVERIFY_THROWS_EXCEPTION(
                    QbittorrentException, awaitBlocking(QbittorrentClient(demo.qbittorrentUrl()).login(u"admin"_s, u"adminadmin"_s)));
            }
        }
        QVERIFY(!QFileInfo::exists(folder));
        for (const qint64 pid : children)
            QVERIFY2(!processRuns(pid), qPrintable(QString::number(pid)));
    }

    // A demo that was killed left its folder: the next one removes it, and leaves alone the
    // folders of demos still running or just being made.
    void removesAbandonedFolders()
    {
        QTemporaryDir parent;
        QProcess ended;
        ended.start(u"true"_s);
        QVERIFY(ended.waitForStarted());
        const qint64 endedPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        const auto make = [&parent](const QString &name, const QByteArray &owner) {
            QDir(parent.path()).mkpath(name + u"/data"_s);
            if (!owner.isNull()) {
                QFile file(parent.filePath(name + u"/owner.pid"_s));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(owner);
            }
        };
        make(u"oakharbor-demo-killed"_s, QByteArray::number(endedPid));
        make(u"oakharbor-demo-running"_s, QByteArray::number(QCoreApplication::applicationPid()));
        make(u"oakharbor-demo-starting"_s, QByteArray());
        make(u"oakharbor-demo-garbled"_s, "12ab");
        make(u"something-else"_s, QByteArray::number(endedPid));

        DemoHomelab::Options options;
        options.parentFolder = parent.path();
        options.startAgent = false;
        options.startQbittorrent = false;
        DemoHomelab demo(options);
        QStringList left = QDir(parent.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        left.removeOne(QFileInfo(demo.folder()).fileName());
        QCOMPARE(left, (QStringList { u"oakharbor-demo-garbled"_s, u"oakharbor-demo-running"_s,
                           u"oakharbor-demo-starting"_s, u"something-else"_s }));
    }

    void refusesRealDataBeside_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("settings") << QStringList { u"--demo"_s, u"--settings"_s, u"/tmp/x.ini"_s };
        QTest::newRow("data folder") << QStringList { u"--data-dir"_s, u"/tmp/x"_s, u"--demo"_s };
    }

    void refusesRealDataBeside()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir temp;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, temp.path());
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(OAKHARBOR_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 2);
        QVERIFY(program.readAllStandardError().contains("--demo"));
        QVERIFY(demoFolderIn(temp.path()).isEmpty());
    }

    // `oakharbor --demo` as a user starts it, stopped as a closed terminal would stop it.
    void programStartsAndStopsClean()
    {
        QTemporaryDir temp;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, temp.path());
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(OAKHARBOR_PROGRAM), { u"--demo"_s });
        QByteArray output;
        QVERIFY(QTest::qWaitFor(
            [&] {
                output += program.readAllStandardOutput();
                return output.contains("\nEverything") || program.state() == QProcess::NotRunning;
            },
            30000));
        const QByteArray line = output.split('\n').value(0);
        QVERIFY2(line.startsWith("Oakharbor demo: dashboard http://127.0.0.1:"), line.constData());
        const QString folder = temp.filePath(demoFolderIn(temp.path()));
        QVERIFY(QFileInfo(folder + u"/oakharbor.ini"_s).exists() || QFileInfo(folder + u"/data"_s).isDir());
        QVERIFY(!processesMentioning(folder).isEmpty());

        HttpClient http;
        QVERIFY(get(QString::fromUtf8(line.mid(line.indexOf("http"))), http).body.contains("homepage.ico"));
        // The window is up once the vault folder holds the pages' profile.
        QTest::qWait(1500);

        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(demoFolderIn(temp.path()).isEmpty(), qPrintable(QDir(temp.path()).entryList().join(u' ')));
        QVERIFY(QTest::qWaitFor([&] { return processesMentioning(folder).isEmpty(); }, 5000));
    }
};

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
