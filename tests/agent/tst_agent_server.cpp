// The real oakharbor-agent process on loopback, driven over HTTP: by the program's own agent
// client through a whole round of changes, and by raw requests for what the client never sends.
// The Docker Engine is a unix socket served by the test.
#include "agent_fixtures.h"
#include "agent_process.h"
#include "app/app_strings.h"
#include "homepage_admin/homepage_agent_client.h"
#include "homepage_admin/homepage_agent_pairing.h"
#include "homepage_admin/homepage_agent_setup_dialog.h"
#include "homepage_admin/homepage_order_dialog.h"
#include "homepage_admin/homepage_service_editor.h"
#include "services/certificate_pin_store.h"
#include "support/temp_settings.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What became of one awaited call: its value, the agent's error or another program error. A task
// without a result stores true, as an optional cannot hold void, so a test checks `value` the same
// way for both kinds.
template<typename T>
struct Outcome
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::optional<HomepageAgentException> agentError;
    std::optional<QString> otherError;
};

// Turns the exceptions of a task into data, so that none has to cross the event loop. The task and
// the shared outcome are taken by value: they then live in the coroutine's frame for as long as it
// is suspended. The agent's error is caught first, which keeps its status code apart from a plain
// message.
template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value = true;
        } else {
            outcome->value = co_await task;
        }
    } catch (const HomepageAgentException &error) {
        outcome->agentError = error;
    } catch (const AppException &error) {
        outcome->otherError = error.message();
    }
}

// Runs the event loop until the task is done, which lets a test written as ordinary steps await a
// coroutine. Local sockets of the test, such as the fake engine, are served during that wait.
template<typename T>
Outcome<T> finish(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    QCoro::waitFor(capture(std::move(task), outcome));
    return *outcome;
}

// The value of a call that must succeed; the test fails with the error otherwise.
#define AWAIT_VALUE(variable, call)                                                                               \
    auto variable##Outcome = finish(call);                                                                        \
    if (!variable##Outcome.value) {                                                                               \
        QFAIL(qPrintable(variable##Outcome.agentError                                                            \
                ? variable##Outcome.agentError->message() + u" status "_s                                        \
                    + QString::number(variable##Outcome.agentError->statusCode().value_or(-1))                   \
                : variable##Outcome.otherError.value_or(u"?"_s)));                                               \
    }                                                                                                             \
    auto variable = *variable##Outcome.value

// "<status> <message>" of a call that must fail.
template<typename T>
QString refusalOf(QCoro::Task<T> task)
{
    // A call that succeeds gives "no failure" and an error without a status gives -1, so a
    // comparison that fails shows what happened instead.
    const Outcome<T> outcome = finish(std::move(task));
    if (outcome.agentError)
        return QString::number(outcome.agentError->statusCode().value_or(-1)) + u' ' + outcome.agentError->message();
    return outcome.otherError ? u"other: "_s + *outcome.otherError : u"no failure"_s;
}

// The agent's revision of a file is the SHA-256 of its bytes in lower-case hex. Computing it here
// from the bytes lets the tests check the agent's value independently, and build requests with a
// current or an outdated one.
QString revisionOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Gives the first service with exactly this name, or null. The pointer leads into `configuration`,
// so it is valid only while that object lives unchanged; groups inside groups are not searched.
const HomepageService *findService(const HomepageConfiguration &configuration, const QString &name)
{
    for (const HomepageGroup &group : configuration.groups) {
        for (const HomepageService &service : group.services) {
            if (service.name == name)
                return &service;
        }
    }
    return nullptr;
}

// Builds a request's head down to the blank line that ends it. Each header in `extra` must bring
// its own line end, since the "\r\n" added last is that blank line.
QByteArray requestHead(const QByteArray &method, const QByteArray &path, const QByteArray &extra = {},
    const QByteArray &token = AgentProcess::token)
{
    QByteArray head = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // An empty token leaves the whole header out, which is how a request without credentials is
    // made.
    if (!token.isEmpty())
        head += "Authorization: Bearer " + token + "\r\n";
    return head + extra + "\r\n";
}

} // namespace

// Drives one agent per test: init() and cleanup() run around each test function and each of its
// data rows, so no change to services.yaml, the backups or the pins reaches the next one. Most
// tests go through HomepageAgentClient, some through rawExchange() or a command of the agent or
// the command line. Refusals are compared with their exact French text, because the program
// translates the agent's messages by that text.
class TestAgentServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<AgentProcess> _agent;
    // Built for each test but not listening until the test calls start(): by default the agent
    // finds no engine.
    std::unique_ptr<FakeDockerEngine> _docker;
    // Owns the settings that the pin store works on, so it must outlive `_pins`.
    std::unique_ptr<TempProfile> _profile;
    // The store that the client's TLS checks look in, once init() has installed it.
    std::unique_ptr<CertificatePinStore> _pins;

    // The agent's Tailscale address is a port where nothing listens: the client reaches the
    // agent through its local address, as at home, with its certificate pinned as the pairing
    // pins it.
    [[nodiscard]] HomepageAgentConnection _connection(const QString &token = QString::fromLatin1(AgentProcess::token)) const
    {
        // The token can be replaced, to build a client that the agent must turn away.
        return { u"https://127.0.0.1:9/"_s, _agent->url().toString(), token };
    }

private Q_SLOTS:
    // The order matters: the agent's folder gives the engine's socket path, and the port and the
    // fingerprint are known only once the agent has started. The pin comes last, as it needs both
    // of them and the installed store.
    void init()
    {
        _agent = std::make_unique<AgentProcess>(dashboard);
        _docker = std::make_unique<FakeDockerEngine>(_agent->path(u"docker.sock"_s));
        QVERIFY2(_agent->start(_agent->path(u"docker.sock"_s)), _agent->output().constData());
        _profile = std::make_unique<TempProfile>();
        _pins = std::make_unique<CertificatePinStore>(_profile->settings());
        // The store is installed as a plain pointer for the whole process, so cleanup() has to
        // take it out again before the object goes.
        CertificatePinStore::install(_pins.get());
        QVERIFY(_pins->trust(_agent->url().toString(), _agent->fingerprint()));
    }

    void cleanup()
    {
        // Taken out before it is destroyed, so that nothing can reach a dead store. The store then
        // goes before the profile whose settings it uses.
        CertificatePinStore::install(nullptr);
        _pins.reset();
        _profile.reset();
        _agent.reset();
        _docker.reset();
    }

    // The agent's own commands: the certificate beside the token is owner-only, the pairing text
    // names what the agent serves, and the setup pins it from that text alone.
    void pairsFromItsOwnPairingText()
    {
        // init() has already pinned this certificate. With that pin removed, the one found at the
        // end can only come from the pairing.
        QVERIFY(_pins->remove(normalizedOrigin(_agent->url().toString())));
        // The key is its owner's alone.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        // Of the permission bits only those of the group and of others are kept, and none may be
        // set; the owner's own bits are not compared.
        QCOMPARE(QFileInfo(_agent->path(u"agent.key"_s)).permissions() & others, QFile::Permissions());
        QProcess command;
        // A second process of the same binary reads the same folder while the agent serves, prints
        // the text and ends.
        command.start(QString::fromUtf8(OAKHARBOR_AGENT_BINARY),
            { u"--config-dir"_s, _agent->folder(), u"--pairing-text"_s, u"--pairing-address"_s,
                _agent->url().toString() });
        QVERIFY(command.waitForFinished(15000));
        QCOMPARE(command.exitCode(), 0);
        const QString text = QString::fromUtf8(command.readAllStandardOutput());
        // The text must carry three things that match the running agent: its address, its token
        // and the fingerprint it printed at start.
        const auto pairing = HomepageAgentPairing::parse(text);
        QVERIFY2(pairing, qPrintable(text));
        QCOMPARE(pairing->address, _agent->url().toString());
        QCOMPARE(pairing->token, QString::fromLatin1(AgentProcess::token));
        QCOMPARE(pairing->sha256, _agent->fingerprint());

        HomepageAgentSetupDialog setup({}, {}, std::nullopt, { std::chrono::seconds(10) });
        // White space around the text, as a paste may bring it, must not matter.
        setup.setPairingText(u"\n  "_s + text + u"  "_s);
        QCoro::waitFor(setup._testAndSave(false));
        QVERIFY2(setup.result(), qPrintable(setup.errorMessage()));
        QCOMPARE(setup.result()->localUrl, _agent->url().toString());
        QCOMPARE(_pins->pinFor(_agent->url().toString()), _agent->fingerprint());
        // The client is built from nothing but the dialog's result, so this call proves that the
        // saved address, token and pin work together.
        HomepageAgentClient client(*setup.result());
        QVERIFY(finish(client.checkHealth()).value);
    }

    // Plain HTTP would carry the token in clear across a network: only loopback may serve it,
    // behind a proxy on the same machine.
    void plainHttpOnlyOnLoopback_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<bool>("serves");
        QTest::newRow("every address") << u"0.0.0.0:0"_s << false;
        QTest::newRow("loopback") << u"127.0.0.1:0"_s << true;
    }

    // Starts the binary directly rather than through AgentProcess, since the refused case has to
    // be seen as an exit code and a message.
    void plainHttpOnlyOnLoopback()
    {
        QFETCH(QString, listen);
        QFETCH(bool, serves);
        // The fixture's agent makes way first, so that one agent at a time works from the folder.
        _agent->stop();
        QProcess agent;
        agent.start(QString::fromUtf8(OAKHARBOR_AGENT_BINARY),
            { u"--config-dir"_s, _agent->folder(), u"--listen"_s, listen, u"--plain-http"_s, u"--docker-socket"_s,
                _agent->path(u"docker.sock"_s) });
        // The refusal must end the process by itself: an agent that went on running would make the
        // wait time out.
        if (!serves) {
            QVERIFY(agent.waitForFinished(15000));
            QCOMPARE(agent.exitCode(), 1);
            QVERIFY(agent.readAllStandardError().contains("--plain-http only on a loopback address"));
            return;
        }
        QByteArray line;
        // Collects output until a whole line is there, or until the agent is silent for 15 seconds
        // or ends.
        while (!line.contains('\n') && agent.waitForReadyRead(15000))
            line += agent.readAllStandardOutput();
        QVERIFY2(line.startsWith("Listening on http://127.0.0.1:"), line.constData());
        const quint16 port = quint16(line.trimmed().split(':').last().toUInt());
        // No fingerprint is passed, so this exchange uses a bare socket without TLS.
        QCOMPARE(rawExchange(port, requestHead("GET", "/v1/health")).status, 200);
        agent.terminate();
        QVERIFY(agent.waitForFinished(5000));
    }

    // A new certificate (after a key leaked) ends every pairing: the program refuses the agent
    // until it is paired again, and plain HTTP gets no answer from the agent at all.
    void newCertificateEndsThePairing()
    {
        // The system chose this port. The new start must reuse it, because the pin belongs to the
        // address with its port: on another port the client would meet an unknown service, not a
        // changed certificate.
        const quint16 port = _agent->port();
        _agent->stop();
        QProcess command;
        command.start(QString::fromUtf8(OAKHARBOR_AGENT_BINARY),
            { u"--config-dir"_s, _agent->folder(), u"--new-certificate"_s });
        QVERIFY(command.waitForFinished(15000));
        QCOMPARE(command.exitCode(), 0);
        const auto pairing = HomepageAgentPairing::parse(QString::fromUtf8(command.readAllStandardOutput()));
        QVERIFY(pairing);
        // The pin store still holds the old fingerprint at this point, and nothing below renews
        // it.
        QVERIFY(pairing->sha256 != _pins->pinFor(_agent->url().toString()));
        QVERIFY2(_agent->start(_agent->path(u"docker.sock"_s), port), _agent->output().constData());
        QCOMPARE(_agent->fingerprint(), pairing->sha256);

        HomepageAgentClient client(_connection());
        // The status is -1 because the connection is refused during the TLS handshake, before
        // there is any HTTP answer.
        QCOMPARE(refusalOf(client.checkHealth()), u"-1 Le certificat de ce service a changé."_s);
        // The same port first without TLS, which yields no HTTP answer and so status 0, then with
        // the new fingerprint, which yields 200: the agent itself works, and only the old pairing
        // has ended.
        QCOMPARE(rawExchange(port, requestHead("GET", "/v1/health")).status, 0);
        QCOMPARE(rawExchange(port, requestHead("GET", "/v1/health"), {}, pairing->sha256).status, 200);
    }

    // What the manager page does, in order, against the real agent: every change previewed with
    // the summary the program translates, applied with the revision just read, backed up first.
    void administersTheDashboard()
    {
        // One long sequence on purpose: each step passes on the revision that the step before
        // returned, and the counts of backups at the end depend on the number of changes applied.
        HomepageAgentClient client(_connection());
        const AppStrings english(u"en"_s);
        // A summary that comes back unchanged from the English strings counts as not translated.
        const auto translated = [&](const QString &summary) { return english.serverMessage(summary) != summary; };
        QVERIFY(finish(client.checkHealth()).value);

        // AWAIT_VALUE declares `original` itself and, when the call fails, leaves the test
        // function at once, so the lines after it can use the value unchecked.
        AWAIT_VALUE(original, client.getConfiguration());
        QCOMPARE(original.revision, revisionOf(dashboard));
        QCOMPARE(original.groups.size(), 3);

        // 1. Add.
        const HomepageService sonarr { {}, u"Media"_s, u"Sonarr"_s, u"http://192.168.1.20:8989"_s, u"Séries"_s, {}, {}, {}, false };
        // The empty first field is the id: a service that is still to be added has none.
        AWAIT_VALUE(addPreview, client.preview(u"add"_s, original.revision, sonarr));
        QCOMPARE(addPreview.summary, u"Ajout de « Sonarr » dans « Media »."_s);
        QVERIFY(translated(addPreview.summary));
        QCOMPARE(_agent->servicesFile(), dashboard); // a preview changes nothing
        // The revision from before the preview is still accepted, which it would not be had the
        // preview written anything.
        AWAIT_VALUE(added, client.apply(u"add"_s, original.revision, sonarr));
        // The revision returned must be that of the new bytes on disk, or the next change would be
        // refused as outdated.
        QCOMPARE(added.revision, revisionOf(_agent->servicesFile()));
        QVERIFY(findService(added, u"Sonarr"_s));
        QVERIFY(_agent->servicesFile().contains("description: Séries"));

        // 2. Update: the widget and the fields the program does not know stay.
        HomepageService plex = *findService(added, u"Plex"_s);
        QVERIFY(plex.hasWidget);
        plex.description = u"Films et séries"_s;
        AWAIT_VALUE(updatePreview, client.preview(u"update"_s, added.revision, plex));
        QCOMPARE(updatePreview.summary, u"Mise à jour de « Plex » vers « Plex »."_s);
        QVERIFY(translated(updatePreview.summary));
        QVERIFY(updatePreview.service && updatePreview.service->hasWidget);
        AWAIT_VALUE(updated, client.apply(u"update"_s, added.revision, plex));
        QCOMPARE(findService(updated, u"Plex"_s)->description, u"Films et séries"_s);
        QVERIFY(findService(updated, u"Plex"_s)->hasWidget);
        // The id is the same after the edit, so a program that holds it still finds the service.
        QCOMPARE(findService(updated, u"Plex"_s)->id, plex.id);
        const QByteArray afterUpdate = _agent->servicesFile();
        // The quotes around "0123" must survive: without them YAML readers may take the value for
        // a number and lose the leading zero.
        QVERIFY2(afterUpdate.contains("key: \"0123\"") && afterUpdate.contains("siteMonitor:"), afterUpdate.constData());

        // 3. Delete.
        const HomepageService jellyfin = *findService(updated, u"Jellyfin"_s);
        // The service comes from the configuration just returned, so its id belongs to the
        // revision sent with it.
        AWAIT_VALUE(deletePreview, client.preview(u"delete"_s, updated.revision, jellyfin));
        QCOMPARE(deletePreview.summary, u"Suppression de « Jellyfin » dans « Media »."_s);
        QVERIFY(translated(deletePreview.summary));
        AWAIT_VALUE(deleted, client.apply(u"delete"_s, updated.revision, jellyfin));
        QVERIFY(!findService(deleted, u"Jellyfin"_s));

        // 4. Reorder: groups reversed, and the services of the first group too.
        QList<HomepageGroup> order(deleted.groups.rbegin(), deleted.groups.rend());
        std::reverse(order.last().services.begin(), order.last().services.end());
        AWAIT_VALUE(orderPreview, client.previewOrder(order, deleted.revision));
        QCOMPARE(orderPreview.summary, u"Réorganisation des groupes et services."_s);
        QVERIFY(translated(orderPreview.summary));
        AWAIT_VALUE(reordered, client.applyOrder(order, deleted.revision));
        QCOMPARE(reordered.groups.first().name, u"Empty"_s);
        QCOMPARE(reordered.groups.last().name, u"Media"_s);
        QCOMPARE(reordered.groups.last().services.first().name, u"Sonarr"_s);
        // A fresh read must equal what the apply returned: the answer describes the file as it was
        // written, not merely as it was asked for.
        AWAIT_VALUE(reread, client.getConfiguration());
        QCOMPARE(reread, reordered);

        // 5. Backups: one per apply, the newest first, each the file as it was before.
        AWAIT_VALUE(backups, client.getBackups());
        // Four changes were applied: add, update, delete and reorder. The previews between them
        // leave no backup.
        QCOMPARE(backups.size(), 4);
        // With the newest first, the last one was taken before the first change and so has the
        // size of the original file.
        QCOMPARE(backups.last().bytes, dashboard.size());
        // Neighbours may carry the same time, since changes can follow each other very quickly;
        // only a newer one further down is an error.
        for (qsizetype n = 1; n < backups.size(); ++n)
            QVERIFY(backups.at(n - 1).createdAt >= backups.at(n).createdAt);
        const QStringList files = QDir(_agent->path(u"backups"_s)).entryList(QDir::Files);
        QCOMPARE(files.size(), 4);

        // 6. Rollback to the file as it first was: byte for byte, and itself backed up first.
        const QByteArray beforeRollback = _agent->servicesFile();
        AWAIT_VALUE(restored, client.rollback(backups.last().id));
        QCOMPARE(_agent->servicesFile(), dashboard);
        // Equal bytes give an equal revision, so the file is back at its first revision rather
        // than at a new one.
        QCOMPARE(restored.revision, original.revision);
        QCOMPARE(restored.groups, original.groups);
        AWAIT_VALUE(afterRollback, client.getBackups());
        // The four from before and the one the rollback took, which now comes first.
        QCOMPARE(afterRollback.size(), 5);
        QCOMPARE(afterRollback.first().bytes, beforeRollback.size());
        client.close();
    }

    // The order dialog lists a group inside a group by its path, after the top-level groups; its
    // services move, it keeps its place in its parent, and the real agent writes just that.
    void reordersInsideANestedGroup()
    {
        const QByteArray file = "- Media:\n"
                                "    - Plex:\n"
                                "        href: http://192.168.1.20:32400\n"
                                "    - Lab:\n"
                                "        - Pi:\n"
                                "            href: http://192.168.1.30\n"
                                "        - NUC:\n"
                                "            href: http://192.168.1.31\n"
                                "- Tools:\n"
                                "    - Wiki:\n"
                                "        href: http://192.168.1.40\n";
        // A second agent beside the fixture's, with its own folder, port and certificate, because
        // this test needs another services.yaml.
        AgentProcess agent(file);
        QVERIFY2(agent.start(agent.path(u"docker.sock"_s)), agent.output().constData());
        // It needs a pin of its own: the one from init() is for the fixture agent's port and
        // certificate.
        QVERIFY(_pins->trust(agent.url().toString(), agent.fingerprint()));
        HomepageAgentClient client({ u"https://127.0.0.1:9/"_s, agent.url().toString(), QString::fromLatin1(AgentProcess::token) });
        AWAIT_VALUE(configuration, client.getConfiguration());
        QCOMPARE(configuration.nestedGroups.size(), 1);

        HomepageOrderDialog dialog(configuration.groups, configuration.nestedGroups);
        // Media is at 0 and Tools at 1, so the nested group Lab follows at 2.
        const QVariantMap lab = dialog.groups().value(2).toMap();
        QCOMPARE(lab.value(u"name"_s), nestedGroupLabel({ u"Media"_s, u"Lab"_s }));
        QCOMPARE(lab.value(u"movable"_s), false);
        dialog.moveGroup(2, -1); // not a top-level group: nothing
        // In Lab, the service at index 1 goes up by one: Pi, NUC becomes NUC, Pi.
        dialog.moveService(2, 1, -1);
        // Tools, at index 1, goes up by one and so comes before Media.
        dialog.moveGroup(1, -1);
        dialog.submit();
        QVERIFY(dialog.result());
        AWAIT_VALUE(reordered, client.applyOrder(*dialog.result(), configuration.revision));
        // The whole file is compared, which also shows that Lab stayed after Plex inside Media and
        // that no line changed its indentation.
        QCOMPARE(agent.servicesFile(), QByteArray("- Tools:\n"
                                                  "    - Wiki:\n"
                                                  "        href: http://192.168.1.40\n"
                                                  "- Media:\n"
                                                  "    - Plex:\n"
                                                  "        href: http://192.168.1.20:32400\n"
                                                  "    - Lab:\n"
                                                  "        - NUC:\n"
                                                  "            href: http://192.168.1.31\n"
                                                  "        - Pi:\n"
                                                  "            href: http://192.168.1.30\n"));
        QCOMPARE(reordered.nestedGroups.first().services.first().name, u"NUC"_s);
        client.close();
    }

    // The network settings have a revision of their own, apart from that of services.yaml, and
    // follow the same rule: a change must name the revision it was based on.
    void sharesTheNetworkSettings()
    {
        HomepageAgentClient client(_connection());
        AWAIT_VALUE(initial, client.getEndpointConfiguration());
        // An agent with a new folder answers with empty settings that still carry a revision,
        // which the first change has to send.
        QVERIFY(!initial.configured);

        // The copy keeps the revision of `initial`, which makes it valid for the first apply and
        // outdated for the second.
        const SharedEndpointConfiguration wanted = initial.copyWith(false, u"https://home.example.ts.net/"_s,
            u"http://192.168.1.20:3000/"_s,
            { ServiceEndpointMapping { u"7"_s, u"Plex"_s, u"http://192.168.1.20:32400"_s, u"https://plex.example.ts.net"_s } });
        // The preview is followed by an apply with the same revision, which succeeds only if the
        // preview stored nothing.
        QVERIFY(finish(client.previewEndpointConfiguration(wanted)).value);
        AWAIT_VALUE(stored, client.applyEndpointConfiguration(wanted));
        QVERIFY(stored.configured);
        QVERIFY(stored.revision != initial.revision);
        QCOMPARE(stored.serviceMappings, wanted.serviceMappings);
        AWAIT_VALUE(again, client.getEndpointConfiguration());
        QCOMPARE(again, stored);
        // The second device still holds the first revision.
        QCOMPARE(refusalOf(client.applyEndpointConfiguration(wanted)),
            u"409 La configuration a changé. Rechargez avant de continuer."_s);
        client.close();
    }

    // Each refusal is checked with its status and its message, and the end of the test checks that
    // none of them left a trace on disk.
    void refusesThroughTheClient()
    {
        HomepageAgentClient client(_connection());
        AWAIT_VALUE(configuration, client.getConfiguration());
        // A service the agent would accept, so that the revision alone can be the reason for the
        // refusals below.
        const HomepageService extra { {}, u"Media"_s, u"Radarr"_s, {}, {}, {}, {}, {}, false };

        // An apply with a text that is no hash at all, then a preview with a well-formed hash of
        // other bytes: both are answered as a conflict, so the form of a revision makes no
        // difference.
        QCOMPARE(refusalOf(client.apply(u"add"_s, u"stale"_s, extra)),
            u"409 La configuration a changé. Rechargez avant de continuer."_s);
        QCOMPARE(refusalOf(client.preview(u"add"_s, revisionOf("- Other:\n"), extra)),
            u"409 La configuration a changé. Rechargez avant de continuer."_s);
        // An id that is not in the right form is refused with 400 before it can serve as a path,
        // also when it begins like a real one. The right form without such a backup gives 404.
        QCOMPARE(refusalOf(client.rollback(u"../services.yaml"_s)), u"400 Identifiant de sauvegarde invalide."_s);
        QCOMPARE(refusalOf(client.rollback(u"20240501T101530250Z/../../agent.env"_s)),
            u"400 Identifiant de sauvegarde invalide."_s);
        QCOMPARE(refusalOf(client.rollback(u"20240501T101530250Z"_s)), u"404 Sauvegarde introuvable."_s);

        // This token shares its beginning with the real one, then differs in a digit and is
        // shorter; a comparison of the first characters alone would not be enough.
        HomepageAgentClient stranger(_connection(u"agent-test-token_0123456788"_s));
        QCOMPARE(refusalOf(stranger.getConfiguration()), u"401 Authentification requise."_s);
        QCOMPARE(refusalOf(stranger.checkHealth()), u"401 Authentification requise."_s);
        stranger.close();

        // Nothing of it reached the file or the backups.
        QCOMPARE(_agent->servicesFile(), dashboard);
        // Backups are made just before a write, so an empty folder shows that no refused change
        // came that far.
        QVERIFY(QDir(_agent->path(u"backups"_s)).entryList(QDir::Files).isEmpty());
        client.close();
    }

    // Requests the client never sends: wrong routes, bad bodies, bodies over the limit.
    void refusesRawRequests_data()
    {
        // Each row holds the head, the pieces of the body, and the status and message that the
        // agent must answer with.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QList<QByteArray>>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Announces exactly the bytes of the body, so that the agent reads it whole and judges its
        // content rather than its length.
        const auto json = [](const QByteArray &body) -> QByteArray {
            return "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        };
        QTest::newRow("unknown route") << requestHead("GET", "/v1/services") << QList<QByteArray>() << 404
                                       << u"Route introuvable."_s;
        QTest::newRow("wrong method") << requestHead("DELETE", "/v1/config") << QList<QByteArray>() << 404
                                      << u"Route introuvable."_s;
        // Sent raw because a URL class would resolve the ".." before the request left.
        QTest::newRow("path outside the API") << requestHead("GET", "/../agent.env") << QList<QByteArray>() << 404
                                              << u"Route introuvable."_s;
        // The last argument, an empty token, leaves out the Authorization header.
        QTest::newRow("no token") << requestHead("GET", "/v1/config", {}, {}) << QList<QByteArray>() << 401
                                  << u"Authentification requise."_s;
        // The token is checked before the route: 401 and not 404, so a caller without it cannot
        // find out which routes exist.
        QTest::newRow("no token, unknown route")
            << requestHead("GET", "/v1/services", {}, {}) << QList<QByteArray>() << 401 << u"Authentification requise."_s;
        QTest::newRow("not JSON") << requestHead("POST", "/v1/preview", json("{revision")) << QList<QByteArray> { "{revision" }
                                  << 400 << u"JSON invalide."_s;
        // Valid JSON, but not an object: a different message from that of a text that cannot be
        // parsed.
        QTest::newRow("an array") << requestHead("POST", "/v1/preview", json("[]")) << QList<QByteArray> { "[]" } << 400
                                  << u"Objet JSON attendu."_s;
        // The byte 0xff occurs nowhere in UTF-8, so this body fails before its JSON is looked at.
        QTest::newRow("not UTF-8") << requestHead("POST", "/v1/rollback", json("{\"x\":\"\xff\"}"))
                                   << QList<QByteArray> { "{\"x\":\"\xff\"}" } << 400 << u"Corps de requête invalide."_s;
        // A complete and current change except for "confirm", so the missing confirmation is the
        // one reason left to refuse it.
        const QByteArray unconfirmed = "{\"revision\":\"" + revisionOf(dashboard).toLatin1()
            + "\",\"action\":\"add\",\"service\":{\"group\":\"Media\",\"name\":\"X\"}}";
        QTest::newRow("apply without confirmation")
            << requestHead("PUT", "/v1/config", json(unconfirmed)) << QList<QByteArray> { unconfirmed } << 400
            << u"Confirmation explicite requise."_s;
        QTest::newRow("rollback without confirmation")
            << requestHead("POST", "/v1/rollback", json("{\"backupId\":\"x\"}"))
            << QList<QByteArray> { "{\"backupId\":\"x\"}" } << 400 << u"Confirmation explicite requise."_s;
        // Over 1 MiB: refused at the announced length, before a byte of the body is read ...
        QTest::newRow("announced over 1 MiB")
            << requestHead("PUT", "/v1/config", "Content-Type: application/json\r\nContent-Length: 1048577\r\n")
            << QList<QByteArray>() << 413
            << u"Taille invalide."_s;
        // ... or while it streams, without a length.
        QList<QByteArray> chunks;
        // Twenty pieces of 65536 bytes are 1310720, over the limit of 1048576, which the
        // seventeenth piece crosses. The closing chunk of size 0 is never sent, so the agent has
        // to answer while the body is still open, and rawExchange() stops sending once it does.
        const QByteArray piece(64 * 1024, 'a');
        for (int n = 0; n < 20; ++n)
            chunks.append(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        QTest::newRow("streamed over 1 MiB")
            << requestHead("PUT", "/v1/config", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n")
            << chunks << 413 << u"Taille invalide."_s;
        // A body must be said to be JSON: a form or text that a page elsewhere may send without
        // asking is refused before it is read.
        const QByteArray confirmed = "{\"revision\":\"" + revisionOf(dashboard).toLatin1()
            + "\",\"action\":\"add\",\"confirm\":true,\"service\":{\"group\":\"Media\",\"name\":\"X\"}}";
        // An empty type leaves the header out altogether, which is the first of the rows below.
        const auto typed = [&confirmed](const QByteArray &type) -> QByteArray {
            return (type.isEmpty() ? QByteArray() : QByteArray("Content-Type: " + type + "\r\n")) + "Content-Length: "
                + QByteArray::number(confirmed.size()) + "\r\n";
        };
        // The body is one the agent would apply if its type were right, so a check that let a type
        // through would show as a changed file. "application/jsonx" is there because a comparison
        // of the beginning alone would accept it.
        for (const QByteArray &type : { QByteArray(), QByteArray("text/plain"), QByteArray("application/x-www-form-urlencoded"),
                 QByteArray("application/jsonx"), QByteArray("multipart/form-data; boundary=x") }) {
            QTest::newRow(QByteArray("apply as " + (type.isEmpty() ? QByteArray("no type") : type)).constData())
                << requestHead("PUT", "/v1/config", typed(type)) << QList<QByteArray> { confirmed } << 415
                << u"Le corps de la requête doit être du JSON (application/json)."_s;
        }
        // The message about the object, not the one about the type, shows that the header was
        // accepted in spite of capitals, a space and a parameter, and that the body was read.
        QTest::newRow("JSON type in capitals, with a charset")
            << requestHead("POST", "/v1/preview", "Content-Type: Application/JSON ; charset=utf-8\r\nContent-Length: 2\r\n")
            << QList<QByteArray> { "[]" }
            << 400 << u"Objet JSON attendu."_s;
    }

    // Runs once per row, over TLS with the agent's certificate pinned.
    void refusesRawRequests()
    {
        QFETCH(QByteArray, head);
        QFETCH(QList<QByteArray>, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        const RawAnswer answer = rawExchange(_agent->port(), head, body, _agent->fingerprint());
        QCOMPARE(answer.status, status);
        // The whole body is compared, so an answer with any further detail in it would fail.
        QCOMPARE(QString::fromUtf8(answer.body), u"{\"error\":\""_s + error + u"\"}"_s);
        QCOMPARE(_agent->servicesFile(), dashboard);
    }

    void listsTheContainers_data()
    {
        // The same list in both framings must give the same containers, so that the agent reads
        // the engine's answer whichever way it is sent.
        QTest::addColumn<bool>("chunked");
        QTest::newRow("with a length") << false;
        QTest::newRow("in chunks") << true;
    }

    void listsTheContainers()
    {
        QFETCH(bool, chunked);
        // Set before the engine listens, as the fake sends whatever `answer` holds when a request
        // comes in.
        _docker->answer = chunked ? FakeDockerEngine::chunkedAnswer(engineContainerList)
                                  : FakeDockerEngine::plainAnswer(engineContainerList);
        QVERIFY(_docker->start());
        HomepageAgentClient client(_connection());
        AWAIT_VALUE(containers, client.getContainers());
        // One call makes exactly one request to the engine, and all=1 asks for stopped containers
        // as well as running ones.
        QCOMPARE(_docker->requestLines, QList<QByteArray> { "GET /containers/json?all=1 HTTP/1.1" });
        QCOMPARE(containers.size(), 3);
        const DockerContainerSummary &plex = containers.at(1);
        QCOMPARE(plex.name, u"plex"_s);
        QCOMPARE(plex.state, u"running"_s);
        QCOMPARE(plex.homepageName, u"Plex"_s);
        QCOMPARE(plex.homepageGroup, u"Media"_s);
        QCOMPARE(plex.homepageIcon, u"plex.png"_s);
        QCOMPARE(plex.homepageHref, u"http://192.168.1.20:32400/web"_s);
        QCOMPARE(containers.at(2).name, u"qbittorrent"_s);
        // The ports come in this order and without repeats.
        QCOMPARE(containers.at(2).publishedPorts, (QList<qint64> { 8080, 6881 }));
        // A container without the label has no name at all, which is not the same as an empty one.
        QCOMPARE(containers.at(2).homepageName, std::nullopt);
        client.close();
    }

    void dockerUnavailable_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: no socket at all
        QTest::newRow("no socket") << QByteArray();
        // Three ways for an engine that does listen to fail: an error status, 7 bytes where 100
        // were announced, and valid JSON that is an object instead of a list.
        QTest::newRow("engine refuses") << FakeDockerEngine::plainAnswer("{\"message\":\"permission denied\"}", 403);
        QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[{\"Id\":");
        QTest::newRow("not a list") << FakeDockerEngine::plainAnswer("{\"message\":\"x\"}");
    }

    // A script makes Manage Homepage's changes with oakharbor-cli: the preview and the apply as
    // JSON, and services.yaml changed in the one entry's lines, comments and all.
    void changesFromTheCommandLine()
    {
        AgentProcess agent(handWritten);
        QVERIFY2(agent.start(agent.path(u"docker.sock"_s)), agent.output().constData());
        const QString tokenFile = agent.path(u"token"_s);
        {
            // The inner block closes the file, so its bytes are on disk before a command reads it.
            QFile file(tokenFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(AgentProcess::token) + '\n');
        }
        // The command line trusts the agent's certificate through the pins of its settings file,
        // as the program does.
        const QString settingsFile = agent.path(u"cli.ini"_s);
        {
            // The settings are written out when this block ends. The command line runs as another
            // process and would not see a pin that was still held in memory.
            QSettings settings(settingsFile, QSettings::IniFormat);
            CertificatePinStore pins(settings);
            QVERIFY(pins.trust(agent.url().toString(), agent.fingerprint()));
        }
        // Runs one command to its end and returns its standard output as JSON, or an empty value
        // when that is not JSON. The settings go before "agent" and the connection after the
        // command's own arguments; the token is passed as a file, so it does not appear among the
        // arguments.
        const auto cli = [&](const QStringList &arguments, int *exitCode = nullptr) {
            QProcess process;
            process.start(QString::fromUtf8(OAK_CLI_PATH),
                QStringList { u"--settings"_s, settingsFile, u"agent"_s } + arguments
                    + QStringList { u"--url"_s, u"https://127.0.0.1:9/"_s, u"--local-url"_s, agent.url().toString(),
                        u"--token-file"_s, tokenFile });
            process.waitForFinished(60000);
            if (exitCode)
                *exitCode = process.exitCode();
            return json::parse(process.readAllStandardOutput()).value_or(OrderedJson());
        };
        const OrderedJson configuration = cli({ u"config"_s });
        // Jellyfin is the second service of the first group. Its id is reused to the end of the
        // test, since its name and group stay the same.
        const QString jellyfin = QString::fromStdString(configuration["groups"][0]["services"][1]["id"].get<std::string>());

        const OrderedJson preview = cli({ u"preview"_s, u"edit"_s, u"--id"_s, jellyfin, u"--href"_s, u"http://192.168.1.20:8097"_s });
        QCOMPARE(QString::fromStdString(preview["summary"].get<std::string>()), u"Mise à jour de « Jellyfin » vers « Jellyfin »."_s);
        QCOMPARE(QString::fromStdString(preview["service"]["href"].get<std::string>()), u"http://192.168.1.20:8097"_s);
        QVERIFY(preview["keepsText"] == true);
        QCOMPARE(agent.servicesFile(), handWritten); // a preview changes nothing

        // Sends the revision that the preview returned, so the apply holds only if the file is
        // still the one previewed.
        const OrderedJson applied = cli({ u"apply"_s, u"edit"_s, u"--id"_s, jellyfin, u"--href"_s, u"http://192.168.1.20:8097"_s,
            u"--revision"_s, QString::fromStdString(preview["revision"].get<std::string>()) });
        QVERIFY(applied["applied"] == true);
        // The expected file is the original with one quoted address exchanged, so a lost comment
        // or a changed indentation anywhere fails the comparison.
        QByteArray expected = handWritten;
        expected.replace("'http://192.168.1.20:8096'", "'http://192.168.1.20:8097'");
        QCOMPARE(agent.servicesFile(), expected);

        // Added at the end of its group, then the backup taken before the edit restored.
        cli({ u"apply"_s, u"add"_s, u"--group"_s, u"Sandbox"_s, u"--name"_s, u"Pi-hole"_s, u"--href"_s, u"http://192.168.1.5/admin"_s });
        QVERIFY(agent.servicesFile().endsWith("- Sandbox:\n    - Pi-hole:\n        href: http://192.168.1.5/admin\n"));
        const OrderedJson backups = cli({ u"backups"_s });
        // One backup from the edit and one from the add. The newest comes first, so index 1 is the
        // one taken before the edit: the file as it was written by hand.
        QCOMPARE(backups.size(), std::size_t(2));
        cli({ u"apply"_s, u"restore"_s, u"--backup"_s, QString::fromStdString(backups[1]["id"].get<std::string>()) });
        QCOMPARE(agent.servicesFile(), handWritten);

        // An edit on a revision that is no longer the file's is refused, and nothing changes.
        int exitCode = 0;
        // After the restore the file has its first bytes again, so the preview's revision would be
        // current; the added "0" makes it wrong.
        const OrderedJson stale = cli({ u"apply"_s, u"delete"_s, u"--id"_s, jellyfin, u"--revision"_s,
                                          QString::fromStdString(preview["revision"].get<std::string>()) + u"0"_s },
            &exitCode);
        // A refusal gives exit code 1 and still prints JSON, with the agent's message in it, for a
        // script to read.
        QCOMPARE(exitCode, 1);
        QCOMPARE(QString::fromStdString(stale["error"]["message"].get<std::string>()),
            u"La configuration a changé. Rechargez avant de continuer."_s);
        QCOMPARE(agent.servicesFile(), handWritten);
    }

    void dockerUnavailable()
    {
        QFETCH(QByteArray, answer);
        // With an empty row the fake engine is never started, so the agent finds nothing at the
        // socket's path.
        if (!answer.isEmpty()) {
            _docker->answer = answer;
            QVERIFY(_docker->start());
        }
        HomepageAgentClient client(_connection());
        // The four causes give one and the same answer; the engine's own message, such as
        // "permission denied", is not passed on.
        QCOMPARE(refusalOf(client.getContainers()), u"503 La liste Docker est temporairement indisponible."_s);
        // The agent goes on serving.
        QVERIFY(finish(client.checkHealth()).value);
        client.close();
    }
};

// Runs without a GUI application: the dialogs are driven through their methods, and the event loop
// that the sockets and coroutines need comes with the core application.
QTEST_GUILESS_MAIN(TestAgentServer)
#include "tst_agent_server.moc"
