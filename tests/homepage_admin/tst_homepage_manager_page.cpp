// The Homepage manager against the fixture agent on loopback, with scripted questions and
// dialogs: loading, adding, editing and deleting with the address mappings kept in step, the
// refusals before anything is sent, 409 answers, reordering, backups, the connection and the
// title bar's refresh.
#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "homepage_admin/homepage_backup_dialog.h"
#include "homepage_admin/homepage_manager_page.h"
#include "homepage_admin/homepage_order_dialog.h"
#include "homepage_admin/homepage_service_editor.h"
#include "support/fixture_agent.h"
#include "support/paired_agent.h"
#include "support/manual_clock.h"
#include "support/scripted_dialog_host.h"
#include "support/scripted_prompt_service.h"
#include "support/temp_settings.h"
#include "vault/vault_repository.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Lets delete__data() carry a list of mappings as a test column.
Q_DECLARE_METATYPE(QList<ServiceEndpointMapping>)

// JSON values compared whole, both shown when they differ.
#define QCOMPARE_JSON(actual, expected)                                                                    \
    QVERIFY2(OrderedJson(actual) == OrderedJson(expected),                                                  \
        QByteArray(json::dump(OrderedJson(actual)) + " != " + json::dump(OrderedJson(expected))).constData())

namespace {

// 38 characters long, kept as bytes for the agent; the vault's copy is converted from Latin-1 and
// must stay identical for requests to be accepted.
const QByteArray token = "0123456789abcdef0123456789abcdef-token";
// Fixture::open() passes this as both the main and the local dashboard address. Its host also
// turns up in the addresses suggested for containers, so changing it changes those expectations.
const QString homeUrl = u"http://192.168.1.2:3000/"_s;
// The local address is a bare origin, while the dashboard lists the same service under "/web".
// Several tests depend on that difference to show that mappings are matched by origin and not by
// the full address.
const ServiceEndpointMapping plexMapping { u"m-plex"_s, u"Plex"_s, u"http://192.168.1.20:32400"_s,
    u"https://plex.tail1234.ts.net"_s };

// An https address on which nothing listens: the agent is reached at its local address.
QString refusedHttps()
{
    // The port is free because the system chose it, and it refuses connections once this local
    // server is destroyed on return.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return u"https://127.0.0.1:"_s + QString::number(server.serverPort()) + u'/';
}

OrderedJson bodyOf(const TestHttpRequest &request)
{
    return OrderedJson::parse(request.body.toStdString());
}

// The agent with a jellyfin container besides its own, an unlocked vault that holds the agent's
// connection, and the page with scripted questions and dialogs.
struct Fixture
{
    // Members are destroyed in reverse order, so the page goes first, while the repository,
    // session, prompts and dialogs it points to still exist. Keep it last when adding members.
    TempProfile profile;
    FixtureAgent agent { token };
    // The agent serves its own certificate, pinned as the pairing pins it.
    PairedAgent paired { agent };
    AppStrings strings { u"en"_s };
    ManualClock clock;
    VaultRepository repository { [this] { return profile.dataDir(); } };
    VaultSession session;
    ScriptedPromptService prompts;
    ScriptedDialogHost dialogs;
    MessageChannel messages;
    QStringList posted;
    int applied = 0;
    // Copied into the page by open(), so a test has to fill it before opening. What the page hands
    // back afterwards is collected in the list below, one entry for each save.
    QList<ServiceEndpointMapping> mappings;
    QList<QList<ServiceEndpointMapping>> stored;
    // Makes the callback that stores mappings throw, which stands for a shell that rejects an
    // address shared by two services.
    bool refuseMappings = false;
    std::unique_ptr<HomepageManagerPage> page;

    Fixture()
    {
        if (!paired.start())
            qFatal("the fixture agent did not start");
        agent.containers.push_back(OrderedJson::parse(
            R"({"id":"j1","name":"jellyfin","image":"jellyfin/jellyfin","state":"running","publishedPorts":[8096]})"));
        session.key = SecretBytes::random(32);
        session.salt = SecretBytes::random(16).view().toByteArray();
        // The main address refuses connections, so requests have to fall back to the local one,
        // where the agent listens. A test that needs another connection changes this session
        // before it opens the page.
        session.data.homepageAgent = HomepageAgentConnection { refusedHttps(), agent.url().toString(),
            QString::fromLatin1(token) };
        QObject::connect(&messages, &MessageChannel::messagePosted, [this](const QString &text) { posted.append(text); });
    }

    // Builds a new set each time, so a test can replace one service, such as setupConnection,
    // before passing it to open().
    HomepageManagerPage::Services services()
    {
        HomepageManagerPage::Services services;
        services.repository = &repository;
        services.prompts = &prompts;
        services.dialogs = &dialogs;
        services.messages = &messages;
        services.strings = &strings;
        services.clock = &clock;
        services.agentRequestTimeout = 5s;
        return services;
    }

    // The page as the shell opens it; waits until the first load has ended.
    HomepageManagerPage &open(HomepageManagerPage::Services withServices)
    {
        HomepageManagerPage::Inputs inputs;
        inputs.homeUrl = homeUrl;
        inputs.localHomeUrl = homeUrl;
        inputs.onConfigurationApplied = [this] { ++applied; };
        inputs.serviceMappings = mappings;
        inputs.onServiceMappingsChanged = [this](QList<ServiceEndpointMapping> list) -> QCoro::Task<> {
            // Thrown before the list is recorded. As this is a coroutine, the exception reaches
            // the page when it awaits the task, not at the moment of the call.
            if (refuseMappings)
                throw FormatException(u"unique_service_address"_s);
            stored.append(list);
            co_return;
        };
        // The page works on the fixture's own session, not a copy: tests change the connection
        // there after opening, and find there the one the page saved.
        page = std::make_unique<HomepageManagerPage>(std::move(withServices), session, std::move(inputs));
        page->start();
        // The waiting macro contains a bare return, which does not compile in a function returning
        // a reference; the lambda gives it a void function. On a timeout the failure is recorded,
        // but open() still returns the page.
        [this] { QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000); }();
        return *page;
    }
    HomepageManagerPage &open() { return open(services()); }

    // Looks a service up by name in the top-level groups and returns a copy, which stays valid
    // when the page replaces its configuration. Services in nested groups are not found here.
    HomepageService service(const QString &name) const
    {
        for (const HomepageGroup &group : page->configuration()->groups) {
            for (const HomepageService &service : group.services) {
                if (service.name == name)
                    return service;
            }
        }
        // A wrong name is a mistake in the test itself, so it aborts rather than returning an
        // empty service that could be sent to the agent.
        qFatal("no such service");
    }

    // The next editor the page shows gets `fill` and is submitted.
    void editWith(std::function<void(HomepageServiceEditor &)> fill)
    {
        // The function is moved into the script because the dialog appears later, after editWith()
        // has returned. A failed check inside it leaves only that function, so the editor is still
        // submitted and the test goes on.
        dialogs.script([fill = std::move(fill)](DialogController *dialog) {
            auto *editor = qobject_cast<HomepageServiceEditor *>(dialog);
            QVERIFY(editor);
            fill(*editor);
            editor->submit();
        });
    }

    // Filters by method as well as path. The agent's requestCount() takes only a path, so for the
    // configuration it adds reads and writes together.
    QList<TestHttpRequest> requests(const QByteArray &method, const QString &path) const
    {
        QList<TestHttpRequest> found;
        for (const TestHttpRequest &request : agent.requests()) {
            if (request.method == method && request.path == path)
                found.append(request);
        }
        return found;
    }
};

} // namespace

// Each test queues its scripted dialog and answers first, then runs one page action such as
// _edit(), _delete() or _reorder() to its end with awaitBlocking(). A change passes through the
// dialog, a preview request, the question and the apply request, so the checks can show at which
// of these steps it stopped.
class TestHomepageManagerPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsConfigurationAndContainers();
    void addWithRemoteAddress();
    void closedDuringTheApply();
    void editKeepsTheMappingId();
    void addressOfAnotherServiceSendsNothing_data();
    void addressOfAnotherServiceSendsNothing();
    void delete__data();
    void delete_();
    void cancelledChangeSendsNoApply();
    void conflictAfterApplyReloads();
    void storingMappingsFailsAfterApply();
    void reorder();
    void reorderCancelledSendsNothing();
    void nestedGroups();
    void backups();
    void emptyBackupList();
    void refreshWhileLoading_data();
    void refreshWhileLoading();
    void notConfigured();
    void loadFailureShowsTheAgentMessage();
    void containerListRefused_data();
    void containerListRefused();
    void configureConnectionSavesTheVaultAndReconnects();
    void closingWhileLoading_data();
    void closingWhileLoading();
    void formatDate_data();
    void formatDate();
};

void TestHomepageManagerPage::loadsConfigurationAndContainers()
{
    Fixture f;
    HomepageManagerPage &page = f.open();
    QCOMPARE(page.errorMessage(), QString());
    QVERIFY(page.hasConfiguration());
    QCOMPARE(page.configuration()->revision, u"r1"_s);
    // Two containers the fixture agent brings along, plus the one added by the fixture's
    // constructor.
    QCOMPARE(page.containers().size(), 3);
    // The same configuration as nested variant lists and maps, the form a view can bind to, so the
    // keys are looked up by name.
    const QVariantList groups = page.groups();
    QCOMPARE(groups.size(), 2);
    const QVariantMap media = groups.first().toMap();
    QCOMPARE(media.value(u"name"_s), u"Media"_s);
    const QVariantMap plex = media.value(u"services"_s).toList().first().toMap();
    QCOMPARE(plex.value(u"id"_s), u"media-plex"_s);
    QCOMPARE(plex.value(u"container"_s), u"plex"_s);
    QCOMPARE(plex.value(u"hasWidget"_s), true);
    // Both reads went to the local address, and only there.
    QCOMPARE(f.agent.requestCount(u"/v1/config"_s), 1);
    QCOMPARE(f.agent.requestCount(u"/v1/containers"_s), 1);
}

void TestHomepageManagerPage::addWithRemoteAddress()
{
    Fixture f;
    HomepageManagerPage &page = f.open();
    f.editWith([](HomepageServiceEditor &editor) {
        QVERIFY(!editor.editing());
        // Entry 0 stands for "no container", so 3 is the last of the three containers. The address
        // checked next is built from the dashboard's host and the container's published port,
        // 8096.
        editor.chooseContainer(3); // jellyfin
        QCOMPARE(editor.href(), u"http://192.168.1.2:8096/"_s);
        editor.setRemoteHref(u"https://jellyfin.tail1234.ts.net"_s);
    });
    f.prompts.script(true);
    awaitBlocking(page._edit(std::nullopt));

    QCOMPARE(f.prompts.asked().size(), 1);
    const PromptRequest::Question &question = f.prompts.asked().first();
    QCOMPARE(question.title, u"confirm_change"_s);
    QCOMPARE(question.acceptText, u"apply"_s);
    QCOMPARE(question.message,
        u"Will add “Jellyfin” to “Media”.\n\nGroup: Media\nService: Jellyfin\nAddress: http://192.168.1.2:8096/\n\n"
        u"A services.yaml backup will be created before applying."_s);

    const QList<TestHttpRequest> applies = f.requests("PUT", u"/v1/config"_s);
    QCOMPARE(applies.size(), 1);
    const OrderedJson body = bodyOf(applies.first());
    // The apply names the revision the page had loaded, which lets the agent detect that the file
    // has changed since. Afterwards the page holds the next one, "r2".
    QCOMPARE_JSON(body["revision"], "r1");
    QCOMPARE_JSON(body["action"], "add");
    QCOMPARE_JSON(body["confirm"], true);
    QCOMPARE_JSON(body["service"]["href"], "http://192.168.1.2:8096/");
    // A new service is sent without an id; an edit does send one, as editKeepsTheMappingId()
    // checks.
    QVERIFY(!body["service"].contains("id"));

    QCOMPARE(page.configuration()->revision, u"r2"_s);
    QCOMPARE(page.configuration()->groups.first().services.last().name, u"Jellyfin"_s);
    QCOMPARE(f.applied, 1);
    QCOMPARE(f.posted, QStringList { u"Configuration saved. Refresh Homepage if necessary."_s });
    QCOMPARE(f.stored.size(), 1);
    QCOMPARE(f.stored.first().size(), 1);
    const ServiceEndpointMapping created = f.stored.first().first();
    // The new mapping's id is a number no smaller than the clock's microseconds, so it has to
    // parse as an integer.
    QVERIFY(created.id.toLongLong() >= f.clock.nowMicros());
    QCOMPARE(created.name, u"Jellyfin"_s);
    QCOMPARE(created.localUrl, u"http://192.168.1.2:8096/"_s);
    QCOMPARE(created.remoteUrl, u"https://jellyfin.tail1234.ts.net"_s);
    // The page keeps the same list it handed to the shell, so the next edit starts from the new
    // mapping.
    QCOMPARE(page.serviceMappings(), f.stored.first());
    QVERIFY(!page.busy());
}

// The page closes while the agent still applies: the apply ends, the dashboard reloads and the
// mapping is saved as if the page were open, and nothing is shown any more.
void TestHomepageManagerPage::closedDuringTheApply()
{
    Fixture f;
    // Has to be set before the page opens, because the first load creates its client from this
    // address. The 300 ms delay then leaves time to close the page while a request is under way.
    f.session.data.homepageAgent->localUrl = f.agent.slowUrl().toString();
    f.agent.setSlowDelay(300);
    HomepageManagerPage &page = f.open();
    QVERIFY(page.hasConfiguration());
    f.editWith([](HomepageServiceEditor &editor) {
        editor.chooseContainer(3); // jellyfin
        editor.setRemoteHref(u"https://jellyfin.tail1234.ts.net"_s);
    });
    f.prompts.script(true);
    // Started but not awaited: awaiting here would let the apply finish before the page could be
    // closed. The task is kept so its end can be awaited below.
    QCoro::Task<> edit = page._edit(std::nullopt);
    // Once the scripted answer has been used, the change is confirmed and the apply follows.
    // Closing earlier would test a cancelled edit instead.
    QTRY_COMPARE_WITH_TIMEOUT(f.prompts.remaining(), 0, 10000);
    page.close();
    QTRY_COMPARE_WITH_TIMEOUT(f.stored.size(), 1, 10000);
    QCOMPARE(f.stored.first().first().remoteUrl, u"https://jellyfin.tail1234.ts.net"_s);
    QCOMPARE(f.applied, 1);
    QCOMPARE(f.posted, QStringList());
    // Lets the coroutine run out before the fixture is torn down, since it still refers to the
    // page and the session.
    awaitBlocking(std::move(edit));
}

void TestHomepageManagerPage::editKeepsTheMappingId()
{
    Fixture f;
    f.mappings = { plexMapping };
    HomepageManagerPage &page = f.open();
    f.editWith([](HomepageServiceEditor &editor) {
        QVERIFY(editor.editing());
        // The editor finds the remote address although the service's own address has an additional
        // path: the mapping is matched by origin.
        QCOMPARE(editor.remoteHref(), plexMapping.remoteUrl);
        editor.setDescription(u"Films and series"_s);
    });
    f.prompts.script(true);
    awaitBlocking(page._edit(f.service(u"Plex"_s)));

    const OrderedJson body = bodyOf(f.requests("PUT", u"/v1/config"_s).value(0));
    QCOMPARE_JSON(body["action"], "update");
    QCOMPARE_JSON(body["service"]["id"], "media-plex");
    QCOMPARE_JSON(body["service"]["description"], "Films and series");
    // The same mapping, now on the service's address as the dashboard holds it.
    const QList<ServiceEndpointMapping> expected { { u"m-plex"_s, u"Plex"_s, u"http://192.168.1.20:32400/web"_s,
        plexMapping.remoteUrl } };
    // The id and remote address stay and only the local address follows the service. A new id
    // would make the shell see a different service in place of the known one.
    QCOMPARE(f.stored, QList<QList<ServiceEndpointMapping>> { expected });
    QCOMPARE(page.serviceMappings(), expected);
}

void TestHomepageManagerPage::addressOfAnotherServiceSendsNothing_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<bool>("conflict");
    // The remote address differs from the stored one in letter case and path, yet has the same
    // origin, so it counts as taken. The following row does the same with the local origin.
    QTest::newRow("Plex's remote address")
        << u"http://192.168.1.30:8096/"_s << u"https://PLEX.tail1234.ts.net/other"_s << true;
    QTest::newRow("Plex's local origin, another path")
        << u"http://192.168.1.20:32400/other"_s << u"https://new.tail1234.ts.net"_s << true;
    // The local origin is shared here too, but without a remote address no mapping would be
    // created, so there is nothing to conflict with.
    QTest::newRow("without a remote address no mapping is made") << u"http://192.168.1.20:32400/other"_s
                                                                  << QString() << false;
    QTest::newRow("addresses of nobody") << u"http://192.168.1.30:8096/"_s << u"https://new.tail1234.ts.net"_s
                                         << false;
}

void TestHomepageManagerPage::addressOfAnotherServiceSendsNothing()
{
    QFETCH(QString, href);
    QFETCH(QString, remote);
    QFETCH(bool, conflict);
    Fixture f;
    f.mappings = { plexMapping };
    HomepageManagerPage &page = f.open();
    f.editWith([&](HomepageServiceEditor &editor) {
        editor.setName(u"New"_s);
        editor.setHref(href);
        editor.setRemoteHref(remote);
    });
    // Only the rows without a conflict get as far as the question. Answering no there ends the
    // test after the preview, with nothing applied.
    if (!conflict)
        f.prompts.script(false);
    awaitBlocking(page._edit(std::nullopt));
    if (conflict) {
        QCOMPARE(f.posted, QStringList { u"One of these addresses already belongs to “Plex”."_s });
        // The conflict is found before the first request, so the agent does not even see a
        // preview.
        QCOMPARE(f.agent.requestCount(u"/v1/preview"_s), 0);
        QVERIFY(f.prompts.asked().isEmpty());
    } else {
        QCOMPARE(f.agent.requestCount(u"/v1/preview"_s), 1);
    }
    QVERIFY(f.stored.isEmpty());
}

// "delete" is a reserved word, hence the underscore after the test's name. Qt looks for the data
// function under that name plus "_data", which gives the double underscore.
void TestHomepageManagerPage::delete__data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<ServiceEndpointMapping>>("left"); // what is stored; none: nothing stored
    QTest::newRow("with a mapping") << u"Plex"_s << QList<ServiceEndpointMapping> {};
    QTest::newRow("without a mapping") << u"qBittorrent"_s << QList<ServiceEndpointMapping> { plexMapping };
}

void TestHomepageManagerPage::delete_()
{
    QFETCH(QString, name);
    QFETCH(QList<ServiceEndpointMapping>, left);
    Fixture f;
    f.mappings = { plexMapping };
    HomepageManagerPage &page = f.open();
    f.prompts.script(true);
    awaitBlocking(page._delete(f.service(name)));

    // value(0) gives a default question if none was asked, so a missing question fails the checks
    // below instead of reading past the end of the list.
    const PromptRequest::Question &question = f.prompts.asked().value(0);
    QVERIFY(question.destructive);
    QVERIFY2(question.message.startsWith(u"Will remove “"_s + name), qPrintable(question.message));
    // A deleted service has no address to show.
    QVERIFY(!question.message.contains(u"Address:"_s));
    QCOMPARE_JSON(bodyOf(f.requests("PUT", u"/v1/config"_s).value(0))["action"], "delete");
    QCOMPARE(f.applied, 1);
    QCOMPARE(page.serviceMappings(), left);
    // Removing the only mapping still calls the shell once, with an empty list. A service without
    // a mapping leaves the list as it was, and the shell is not called.
    QCOMPARE(f.stored.size(), left.isEmpty() ? 1 : 0);
}

void TestHomepageManagerPage::cancelledChangeSendsNoApply()
{
    Fixture f;
    f.mappings = { plexMapping };
    HomepageManagerPage &page = f.open();
    f.prompts.script(false);
    // The preview is sent before the question because the question shows its result. Declining
    // gives false, and the configuration is not written.
    const bool applied = awaitBlocking(page._previewAndApply(u"delete"_s, f.service(u"Plex"_s)));
    QVERIFY(!applied);
    QCOMPARE(f.agent.requestCount(u"/v1/preview"_s), 1);
    QCOMPARE(f.requests("PUT", u"/v1/config"_s).size(), 0);
    QCOMPARE(f.applied, 0);
    QVERIFY(f.posted.isEmpty());
}

void TestHomepageManagerPage::conflictAfterApplyReloads()
{
    Fixture f;
    HomepageManagerPage &page = f.open();
    // services.yaml changed on the server after the page read it; the agent refuses the apply.
    f.agent.configuration["groups"].push_back(OrderedJson::parse(R"({"name":"Added elsewhere","services":[]})"));
    // Only the PUT is given a fixed answer. Reading the same path still works normally, which the
    // reload after the conflict depends on.
    f.agent.setAnswer("PUT", u"/v1/config"_s,
        FixtureAgent::Answer::error(u"La configuration a changé. Rechargez avant de continuer."_s, 409));
    f.editWith([](HomepageServiceEditor &editor) { editor.setDescription(u"Downloads"_s); });
    f.prompts.script(true);
    awaitBlocking(page._edit(f.service(u"qBittorrent"_s)));

    QCOMPARE(f.posted, QStringList { u"The companion refused the request."_s });
    QCOMPARE(f.agent.requestCount(u"/v1/config"_s), 3); // the load, the refused apply, the reload
    // Two original groups plus the one added on the server, which shows that the page took over
    // the newer configuration.
    QCOMPARE(page.configuration()->groups.size(), 3);
    // The refusal is shown once as a message. It must not remain as the page's load error, since
    // the reload succeeded.
    QCOMPARE(page.errorMessage(), QString());
    QCOMPARE(f.applied, 0);
    QVERIFY(f.stored.isEmpty());
}

void TestHomepageManagerPage::storingMappingsFailsAfterApply()
{
    Fixture f;
    HomepageManagerPage &page = f.open();
    // Switched on after the page has loaded; the refusal then strikes at the last step, when the
    // agent has already written its change.
    f.refuseMappings = true;
    f.editWith([](HomepageServiceEditor &editor) {
        editor.setName(u"New"_s);
        editor.setHref(u"http://192.168.1.30/"_s);
        editor.setRemoteHref(u"https://new.tail1234.ts.net"_s);
    });
    f.prompts.script(true);
    awaitBlocking(page._edit(std::nullopt));
    // The agent's change stands; the user learns why the addresses were not kept.
    QCOMPARE(f.applied, 1);
    // The order counts: first the confirmation that the agent saved the service, then the reason
    // its addresses were not kept.
    QCOMPARE(f.posted, QStringList({ u"Configuration saved. Refresh Homepage if necessary."_s,
                           u"An address can only belong to one service."_s }));
    // The page's own list changes only once the shell has accepted it, so after a refusal it is
    // still empty.
    QVERIFY(page.serviceMappings().isEmpty());
}

// Groups inside groups come after their parent, by their path, and an edit can move a service
// into one; an agent that lists none offers none.
void TestHomepageManagerPage::nestedGroups()
{
    Fixture f;
    // Two nested groups, one holding a service and one empty, set before the page opens so that
    // the first load reads them.
    f.agent.configuration["nestedGroups"] = OrderedJson::parse(R"([
        {"name":"Lab","path":["Media","Lab"],"services":[
          {"id":"lab-pi","group":"Lab","groupPath":["Media","Lab"],"name":"Pi","href":"http://192.168.1.30"}]},
        {"name":"Rack","path":["Media","Lab","Rack"],"services":[]}])");
    HomepageManagerPage &page = f.open();
    QVERIFY(page.configuration()->nestedGroupsOffered);
    const QVariantList groups = page.groups();
    // The order is Media, Lab, Rack, Tools. The depth is the length of the path less one, so Rack
    // with its three names has depth 2, and a top-level group has 0.
    QCOMPARE(groups.size(), 4);
    QCOMPARE(groups.at(0).toMap().value(u"depth"_s), 0);
    QCOMPARE(groups.at(1).toMap().value(u"path"_s), nestedGroupLabel({ u"Media"_s, u"Lab"_s }));
    QCOMPARE(groups.at(2).toMap().value(u"depth"_s), 2);
    QCOMPARE(groups.at(3).toMap().value(u"name"_s), u"Tools"_s);

    const QString rack = nestedGroupLabel({ u"Media"_s, u"Lab"_s, u"Rack"_s });
    f.editWith([&rack](HomepageServiceEditor &editor) {
        QCOMPARE(editor.selectedGroup(), nestedGroupLabel({ u"Media"_s, u"Lab"_s }));
        QVERIFY(editor.groups().contains(rack));
        editor.setSelectedGroup(rack);
    });
    // Searched for by hand because the fixture's service() looks only at top-level groups. Just
    // one nested group has a service, so the loop has a single match.
    HomepageService pi;
    for (const HomepageGroup &group : page.configuration()->nestedGroups) {
        if (!group.services.isEmpty())
            pi = group.services.first();
    }
    // No answer is scripted: the preview is refused, so the edit ends before a question would be
    // asked.
    awaitBlocking(page._edit(pi));
    // What the page asks the agent (this test's agent knows no nested groups and refuses it).
    QCOMPARE(f.requests("POST", u"/v1/preview"_s).size(), 1);
    const OrderedJson body = bodyOf(f.requests("POST", u"/v1/preview"_s).value(0));
    // The group field carries only the last name of the path. The full path travels beside it,
    // which keeps apart two groups of the same name under different parents.
    QCOMPARE_JSON(body["service"]["group"], "Rack");
    QCOMPARE(json::dump(body["service"]["groupPath"]), QByteArray(R"(["Media","Lab","Rack"])"));

    // An older agent: no nested groups, and a top-level service is sent as it always was.
    Fixture older;
    HomepageManagerPage &olderPage = older.open();
    QVERIFY(!olderPage.configuration()->nestedGroupsOffered);
    // The key is left out altogether rather than sent empty.
    QVERIFY(!olderPage.configuration()->groups.first().services.first().toMutationJson().contains("groupPath"));
}

void TestHomepageManagerPage::reorder()
{
    Fixture f;
    HomepageManagerPage &page = f.open();
    // Gives the second group two services, so that there is an order to change. The page has
    // already loaded, which is why the explicit _load() follows once the agent's flags are set.
    f.agent.configuration["groups"][1]["services"].push_back(OrderedJson::parse(
        R"({"id":"tools-sonarr","group":"Tools","name":"Sonarr","href":"http://192.168.1.20:8989"})"));
    // An agent that keeps the file's text, beside a settings.yaml whose layout orders the groups.
    f.agent.configuration["keepsText"] = true;
    f.agent.configuration["layoutOrdersGroups"] = true;
    awaitBlocking(page._load());
    f.dialogs.script([&page](DialogController *dialog) {
        auto *order = qobject_cast<HomepageOrderDialog *>(dialog);
        QVERIFY(order);
        const QVariantList groups = order->groups();
        // The flags follow position: the first entry cannot go up and the last cannot go down, for
        // groups and for the services within a group.
        QCOMPARE(groups.first().toMap().value(u"canMoveUp"_s), false);
        QCOMPARE(groups.first().toMap().value(u"canMoveDown"_s), true);
        QCOMPARE(groups.last().toMap().value(u"canMoveDown"_s), false);
        const QVariantList tools = groups.last().toMap().value(u"services"_s).toList();
        QCOMPARE(tools.first().toMap().value(u"canMoveUp"_s), false);
        QCOMPARE(tools.last().toMap().value(u"canMoveDown"_s), false);
        QCOMPARE(tools.last().toMap().value(u"canMoveUp"_s), true);
        order->moveGroup(0, -1); // past the end: nothing
        order->moveService(1, 1, 1); // past the end: nothing
        // Moves take effect at once and later indexes refer to the new order. Tools goes from 1 to
        // 0, so the next line addresses it as group 0 and lifts its second service to first place.
        order->moveGroup(1, -1);
        order->moveService(0, 1, -1);
        // The page's configuration stays as the agent sent it.
        QCOMPARE(page.configuration()->groups.first().name, u"Media"_s);
        order->submit();
    });
    f.prompts.script(true);
    awaitBlocking(page._reorder());

    QCOMPARE(f.prompts.asked().value(0).title, u"confirm_reorder"_s);
    QCOMPARE(f.prompts.asked().value(0).message,
        u"Will reorder the groups and services.\n\nOnly the lines of this change are rewritten: services.yaml keeps its "
        u"comments, placeholders and layout. A backup is made first.\n\nThe dashboard orders the groups by the layout "
        u"in settings.yaml: this order shows there only for groups the layout does not name."_s);
    const QList<TestHttpRequest> applies = f.requests("PUT", u"/v1/config"_s);
    QCOMPARE(applies.size(), 1);
    // Only the group names and service ids are sent, in their new order. Both lists are complete,
    // including the group whose services did not move.
    const OrderedJson expected = OrderedJson::parse(R"([{"name":"Tools","serviceIds":["tools-sonarr","tools-qbittorrent"]},
        {"name":"Media","serviceIds":["media-plex"]}])");
    QCOMPARE_JSON(bodyOf(applies.first())["order"], expected);
    QCOMPARE_JSON(bodyOf(applies.first())["revision"], "r1");
    QCOMPARE(page.configuration()->groups.first().name, u"Tools"_s);
    QCOMPARE(page.configuration()->groups.first().services.first().name, u"Sonarr"_s);
    QCOMPARE(f.applied, 1);
    // A successful reorder posts no message, unlike an added service.
    QVERIFY(f.posted.isEmpty());
}

void TestHomepageManagerPage::reorderCancelledSendsNothing()
{
    Fixture f;
    HomepageManagerPage &page = f.open();
    f.dialogs.script([](DialogController *dialog) {
        auto *order = qobject_cast<HomepageOrderDialog *>(dialog);
        // A real move is made before closing, so the test shows that the dialog's changes are
        // dropped and not merely that there were none.
        order->moveGroup(1, -1);
        order->close();
    });
    awaitBlocking(page._reorder());
    QCOMPARE(f.agent.requestCount(u"/v1/preview"_s), 0);
    QCOMPARE(f.requests("PUT", u"/v1/config"_s).size(), 0);
    QVERIFY(f.prompts.asked().isEmpty());
    QCOMPARE(page.configuration()->groups.first().name, u"Media"_s);
}

void TestHomepageManagerPage::backups()
{
    Fixture f;
    f.mappings = { plexMapping };
    HomepageManagerPage &page = f.open();
    // A copy of the value, because the page replaces its configuration after the deletion.
    const HomepageConfiguration before = *page.configuration();
    f.prompts.script(true);
    awaitBlocking(page._delete(f.service(u"qBittorrent"_s)));
    // The deletion has emptied the last group, and its apply also left the single backup that the
    // dialog lists below.
    QCOMPARE(page.configuration()->groups.last().services.size(), 0);

    f.dialogs.script([](DialogController *dialog) {
        auto *backups = qobject_cast<HomepageBackupDialog *>(dialog);
        QVERIFY(backups);
        QCOMPARE(backups->backups().size(), 1);
        QVERIFY(!backups->backups().first().toMap().value(u"date"_s).toString().isEmpty());
        // Choosing an entry ends the dialog. The page then asks its own question before anything
        // is restored.
        backups->choose(0);
    });
    f.prompts.script(true);
    awaitBlocking(page._showBackups());

    const PromptRequest::Question &question = f.prompts.asked().last();
    QCOMPARE(question.title, u"restore_version"_s);
    QCOMPARE(question.message, u"backup_before_restore"_s);
    QCOMPARE(question.acceptText, u"restore"_s);
    const QList<TestHttpRequest> rollbacks = f.requests("POST", u"/v1/rollback"_s);
    QCOMPARE(rollbacks.size(), 1);
    QCOMPARE_JSON(bodyOf(rollbacks.first())["backupId"], "backup-1");
    QCOMPARE_JSON(bodyOf(rollbacks.first())["confirm"], true);
    // Only the groups are compared, since the restore has to bring back their content and not the
    // earlier revision.
    QCOMPARE(page.configuration()->groups, before.groups);
    // One for the deletion and one for the restore: both change the dashboard, so both notify the
    // shell.
    QCOMPARE(f.applied, 2);
    // A backup holds services.yaml only: the mappings stay as they were.
    QVERIFY(f.stored.isEmpty());
    QCOMPARE(page.serviceMappings(), QList<ServiceEndpointMapping> { plexMapping });
}

void TestHomepageManagerPage::emptyBackupList()
{
    Fixture f;
    HomepageManagerPage &page = f.open();
    f.dialogs.script([](DialogController *dialog) {
        auto *backups = qobject_cast<HomepageBackupDialog *>(dialog);
        QVERIFY(backups);
        QVERIFY(backups->backups().isEmpty());
        // An index outside the list is ignored and leaves the dialog open; closing it afterwards
        // asks nothing and restores nothing.
        backups->choose(0); // nothing to choose
        QVERIFY(!backups->isClosed());
        backups->close();
    });
    awaitBlocking(page._showBackups());
    QVERIFY(f.prompts.asked().isEmpty());
    QCOMPARE(f.agent.requestCount(u"/v1/rollback"_s), 0);
}

void TestHomepageManagerPage::refreshWhileLoading_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<bool>("enabled");
    // While a load is under way, refresh stays available on a narrow page and is blocked on a wide
    // one. The two widths lie well to either side of the limit of 600.
    QTest::newRow("narrow") << 420.0 << true;
    QTest::newRow("wide") << 1280.0 << false;
}

void TestHomepageManagerPage::refreshWhileLoading()
{
    QFETCH(qreal, width);
    Fixture f;
    // An agent that never answers keeps the page loading.
    f.session.data.homepageAgent->localUrl = f.agent.slowUrl().toString();
    // Default inputs without callbacks are enough, as this page never gets as far as applying a
    // change. It is also started directly, because open() would wait for a load that is not meant
    // to end.
    HomepageManagerPage::Inputs inputs;
    HomepageManagerPage page(f.services(), f.session, inputs);
    page.setAvailableWidth(width);
    page.start();
    // Waits until the request has arrived, so the checks below really run in the middle of a load.
    QTRY_COMPARE(f.agent.requestCount(u"/v1/config"_s), 1);
    QVERIFY(page.loading());
    QTEST(page.refreshEnabled(), "enabled");
    QCOMPARE(page.narrow(), width < 600);
    page.close();
    // Closing drops the client, and with it the request still waiting for an answer.
    QVERIFY(!page.client());
}

void TestHomepageManagerPage::notConfigured()
{
    Fixture f;
    // Has to happen before opening, because the page creates its client from the session's
    // connection.
    f.session.data.homepageAgent.reset();
    HomepageManagerPage &page = f.open();
    QCOMPARE(page.errorMessage(), u"agent_not_configured"_s);
    QVERIFY(!page.hasConfiguration());
    QVERIFY(!page.client());
    // Retry without a client says the same again, and sends nothing anywhere.
    awaitBlocking(page._load());
    QCOMPARE(page.errorMessage(), u"agent_not_configured"_s);
    QVERIFY(!page.loading());
    QVERIFY(f.agent.requests().isEmpty());

    // A connection the client refuses tells why instead.
    f.session.data.homepageAgent = HomepageAgentConnection { u"http://agent.example.org/"_s, QString(), u"t"_s };
    // _load() reads the session again, so a connection set after opening is taken up without a new
    // page. The plain http address is rejected when the client is made.
    awaitBlocking(page._load());
    QCOMPARE(page.errorMessage(), u"L’adresse du compagnon doit utiliser HTTPS."_s);
}

void TestHomepageManagerPage::loadFailureShowsTheAgentMessage()
{
    Fixture f;
    f.session.data.homepageAgent->token = u"wrong-token"_s;
    HomepageManagerPage &page = f.open();
    QCOMPARE(page.errorMessage(), u"Authentification requise."_s);
    // The page keeps the agent's text as received, and AppStrings turns it into the user's
    // language for display. Comparing both shows that the raw text still works as a lookup key.
    QCOMPARE(f.strings.error(page.errorMessage()), u"The companion refused the request."_s);
    QVERIFY(!page.hasConfiguration());
}

// The last column says whether the page remains usable. Only the 503 row does; with the other two
// the refused container list makes the whole load fail, although the configuration itself could be
// read.
void TestHomepageManagerPage::containerListRefused_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("usable");
    // The agent's answer when it has no Docker socket, or the engine does not answer.
    QTest::newRow("docker unavailable") << 503 << u"La liste Docker est temporairement indisponible."_s << true;
    // Any other refusal of the listing says something is wrong with the agent itself.
    QTest::newRow("token refused") << 401 << u"Authentification requise."_s << false;
    QTest::newRow("agent failure") << 500 << u"Erreur interne."_s << false;
}

// Without Docker the dashboard can still be managed: the editor says why there is no container
// to choose from, in the user's language, and a service typed in by hand is added.
void TestHomepageManagerPage::containerListRefused()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, usable);
    Fixture f;
    // Set before the page opens, so the first load already meets the refusal. Only the container
    // list is affected; the configuration is served as usual.
    f.agent.setAnswer("GET", u"/v1/containers"_s, FixtureAgent::Answer::error(message, status));
    HomepageManagerPage &page = f.open();
    if (!usable) {
        QCOMPARE(page.errorMessage(), message);
        return;
    }
    QCOMPARE(page.errorMessage(), QString());
    QVERIFY(page.hasConfiguration());
    QVERIFY(page.containers().isEmpty());
    QCOMPARE(page.containersUnavailable(), message);

    QString shownEn, shownFr;
    // Starts at a value no list can have, so an editor that was never shown fails the comparison
    // further down.
    int options = -1;
    f.editWith([&](HomepageServiceEditor &editor) {
        options = int(editor.containerOptions().size());
        // The same stored message is put through both languages: English finds a translation,
        // while French shows the agent's own wording.
        shownEn = AppStrings(u"en"_s).error(editor.containersUnavailable());
        shownFr = AppStrings(u"fr"_s).error(editor.containersUnavailable());
        editor.setName(u"Wiki"_s);
        editor.setHref(u"http://192.168.1.2:3210/"_s);
    });
    f.prompts.script(true);
    awaitBlocking(page._edit(std::nullopt));
    QCOMPARE(options, 1); // "no container" alone
    QCOMPARE(shownEn, u"The Docker container list is temporarily unavailable."_s);
    QCOMPARE(shownFr, message);
    QCOMPARE(f.requests("PUT", u"/v1/config"_s).size(), 1);
    QCOMPARE(page.configuration()->groups.first().services.last().name, u"Wiki"_s);

    // Once the agent lists them again, a reload offers them and the note goes.
    f.agent.clearAnswers();
    awaitBlocking(page._load());
    // The reload has to do two things: bring back all three containers and clear the earlier
    // message, which would otherwise stay next to a working list.
    QCOMPARE(page.containers().size(), 3);
    QCOMPARE(page.containersUnavailable(), QString());
}

void TestHomepageManagerPage::configureConnectionSavesTheVaultAndReconnects()
{
    Fixture f;
    // Copied before the token is spoiled, so the working connection can be handed back by the
    // setup later on.
    const HomepageAgentConnection good = *f.session.data.homepageAgent;
    f.session.data.homepageAgent->token = u"wrong-token"_s;
    std::optional<HomepageAgentConnection> shownExisting;
    HomepageManagerPage::Services services = f.services();
    services.setupConnection = [&](QString home, QString local, std::optional<HomepageAgentConnection> existing)
        -> QCoro::Task<std::optional<HomepageAgentConnection>> {
        shownExisting = existing;
        // The good connection is returned only if the page passed on both dashboard addresses.
        // With a wrong one the setup yields nothing and the checks below fail.
        co_return home == homeUrl && local == homeUrl ? std::optional(good) : std::nullopt;
    };
    HomepageManagerPage &page = f.open(std::move(services));
    QVERIFY(!page.errorMessage().isEmpty());

    awaitBlocking(page._configureConnection());
    // The setup receives the connection in use, wrong token included, so the user can correct it
    // rather than start again.
    QCOMPARE(shownExisting->token, u"wrong-token"_s);
    QCOMPARE(page.errorMessage(), QString());
    QVERIFY(page.hasConfiguration());
    QCOMPARE(f.session.data.homepageAgent, good);
    // Unlocks the vault from disk, since the check on the session would also pass if nothing had
    // been written.
    const VaultSession onDisk = awaitBlocking(f.repository.unlockWithSecretKey(f.session.key.view()));
    QCOMPARE(onDisk.data.homepageAgent, good);
}

void TestHomepageManagerPage::closingWhileLoading_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("closed, then destroyed") << false;
    // The load's requests end after the page is gone (inside its destructor with QCoro 0.8, from
    // the event loop with later versions); their steps must not touch it (a sanitized build
    // reports it).
    QTest::newRow("destroyed while open") << true;
}

void TestHomepageManagerPage::closingWhileLoading()
{
    QFETCH(bool, destroyed);
    Fixture f;
    f.session.data.homepageAgent->localUrl = f.agent.slowUrl().toString();
    HomepageManagerPage::Inputs inputs;
    // Held by pointer so the test can destroy the page in the middle of its load. The fixture
    // outlives it, so whatever the load still reaches there remains valid.
    auto page = std::make_unique<HomepageManagerPage>(f.services(), f.session, inputs);
    QSignalSpy closed(page.get(), &HomepageManagerPage::closed);
    page->start();
    QTRY_COMPARE(f.agent.requestCount(u"/v1/config"_s), 1);
    if (destroyed) {
        page.reset();
        // Runs the event loop after the page is gone, which gives late endings of its requests the
        // chance to arrive and to post something by mistake.
        QTest::qWait(50);
        QVERIFY(f.posted.isEmpty());
        return;
    }
    page->close();
    // A second close has to do nothing: the signal is counted once, so a shell reacting to it does
    // not clean up twice.
    page->close();
    QCOMPARE(closed.size(), 1);
    // The closed client ended the load; its failure is nobody's to show.
    QCOMPARE(page->errorMessage(), QString());
    page.reset();
    QTest::qWait(50);
}

void TestHomepageManagerPage::formatDate_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    // English puts the month first and adds no leading zeros. The other three put the day first
    // with two digits, and German separates with dots.
    QTest::newRow("en") << u"en"_s << u"1/5/2024 14:03:59"_s;
    QTest::newRow("fr") << u"fr"_s << u"05/01/2024 14:03:59"_s;
    QTest::newRow("de") << u"de"_s << u"05.01.2024 14:03:59"_s;
    QTest::newRow("pt") << u"pt"_s << u"05/01/2024 14:03:59"_s;
}

void TestHomepageManagerPage::formatDate()
{
    QFETCH(QString, code);
    // Day and month are both single digits and differ, so a swapped order or a missing leading
    // zero changes the text. The hour lies past noon, which shows that the 24-hour clock is used.
    const QDateTime date(QDate(2024, 1, 5), QTime(14, 3, 59));
    QTEST(HomepageManagerPage::_formatDate(code, date), "expected");
}

// Runs with a core application and an event loop but no display. Including the moc output below is
// needed because the test class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestHomepageManagerPage)
#include "tst_homepage_manager_page.moc"
