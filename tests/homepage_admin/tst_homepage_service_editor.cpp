// The service editor: what a container fills in, what a submit accepts and refuses, the address
// tests (against a real listener on loopback), new groups and the icon drop-down.
#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "homepage_admin/homepage_agent_client.h"
#include "homepage_admin/homepage_group_dialog.h"
#include "homepage_admin/homepage_service_editor.h"
#include "support/fixture_agent.h"
#include "support/scripted_dialog_host.h"
#include "support/test_release.h"

#include <QCoroSignal>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Both macros specialise a Qt template, so they stand at global scope, outside the unnamed
// namespace. The "chosen" column of containerFillsTheForm carries a DockerContainerSummary through
// QVariant and needs the second one.
Q_DECLARE_METATYPE(HomepageService)
Q_DECLARE_METATYPE(DockerContainerSummary)

namespace {

const QString serverHost = u"192.168.1.10"_s;

// Ports come second here because most rows give them, while the aggregate takes them last. A hint
// left out is an empty optional, which stands for a container without that hint.
DockerContainerSummary container(const QString &name, QList<qint64> ports = {},
    std::optional<QString> homepageName = {}, std::optional<QString> homepageGroup = {},
    std::optional<QString> homepageIcon = {}, std::optional<QString> homepageHref = {})
{
    return { name, u"running"_s, homepageName, homepageGroup, homepageIcon, homepageHref, ports };
}

// A service with every positional value filled in, for tests that edit rather than create. Tests
// compare against it as a whole, so changing a value here changes what several of them expect.
HomepageService plex()
{
    // The last two values, "srv" and true, differ from the empty string and false that a new
    // service gets in submit(), so an edit that dropped them would fail the comparison.
    return { u"media-plex"_s, u"Media"_s, u"Plex"_s, u"http://192.168.1.20:32400/web"_s, u"Films"_s,
        u"plex.png"_s, u"plex"_s, u"srv"_s, true };
}

HomepageServiceEditor::EndpointTest answering(
    bool reachable, std::chrono::milliseconds elapsed, const QString &reason = {}, int status = 0)
{
    // Captures live in the lambda object and not in the coroutine's frame. The body reads them
    // without a co_await in between, so no suspension separates the call from the read.
    return [reachable, elapsed, reason, status](QString) -> QCoro::Task<HomepageEndpointTest> {
        co_return HomepageEndpointTest { reachable, elapsed, reason, status };
    };
}

// An editor over the groups Media and Tools, with `containers`, on the dashboard's host.
std::unique_ptr<HomepageServiceEditor> editorFor(std::optional<HomepageService> service,
    QList<DockerContainerSummary> containers = {}, AppStrings *strings = nullptr, DialogHost *dialogs = nullptr,
    std::optional<ServiceEndpointMapping> mapping = {})
{
    HomepageServiceEditor::Inputs inputs;
    inputs.service = std::move(service);
    inputs.mapping = std::move(mapping);
    // Media comes first on purpose: the tests expect it to be selected when neither a service nor
    // a container hint names a group.
    inputs.groups = { u"Media"_s, u"Tools"_s };
    inputs.containers = std::move(containers);
    inputs.serverHost = serverHost;
    // Keeps an editor made here off the network, whichever address a test gives it.
    inputs.testEndpoint = answering(true, 12ms);
    return std::make_unique<HomepageServiceEditor>(std::move(inputs), HomepageServiceEditor::Services { dialogs, strings });
}

} // namespace

// Qt Test runs a slot once for each row that its "_data" partner adds, with a fresh editor built
// inside the slot. Editors made without AppStrings report bare keys such as "reachable_ms", which
// lets most checks compare keys and leaves the wording to the tests that pass an AppStrings.
class TestHomepageServiceEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void containerFillsTheForm_data();
    void containerFillsTheForm();
    void prettify_data();
    void prettify();
    void submit_data();
    void submit();
    void editedServiceKeepsWhatTheFormDoesNotShow();
    void descriptionKeepsItsLineBreaks_data();
    void descriptionKeepsItsLineBreaks();
    void inheritedFieldsAndNestedGroups();
    void addressTests_data();
    void addressTests();
    void placeholderAddress();
    void errorGoesOnceTheFieldIsFilled();
    void remoteTestNeedsTextAndNoRunningTest();
    void testReachesARealListener();
    void createGroup_data();
    void createGroup();
    void groupNameStopsAtEightyCharacters();
    void iconNotInTheCatalogueStaysOffered();
};

void TestHomepageServiceEditor::containerFillsTheForm_data()
{
    QTest::addColumn<bool>("editing");
    // Empty means that the test does not call setName, so the name is left for the container to
    // fill.
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<DockerContainerSummary>("chosen");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("icon");

    // Port 8123 is no default port, so it stays in the address. The name is the prettified
    // container name, and no icon is expected for it.
    QTest::newRow("home-assistant without hints")
        << false << QString() << container(u"home-assistant"_s, { 8123 }) << u"Home Assistant"_s
        << u"http://192.168.1.10:8123/"_s << u"Media"_s << QString();
    // With 443 listed ahead of 80 the address becomes https, and the port is dropped because 443
    // is the https default.
    QTest::newRow("port 443 is https without a port")
        << false << QString() << container(u"nextcloud"_s, { 443, 80 }) << u"Nextcloud"_s
        << u"https://192.168.1.10/"_s << u"Media"_s << u"nextcloud.png"_s;
    QTest::newRow("port 80 is http without a port")
        << false << QString() << container(u"komga"_s, { 80 }) << u"Komga"_s << u"http://192.168.1.10/"_s
        << u"Media"_s << u"komga.png"_s;
    QTest::newRow("hints win; the group is trimmed and added")
        << false << QString()
        << container(u"qbittorrentvpn"_s, { 8080 }, u"Downloads"_s, u"  Torrents  "_s, u"qb.svg"_s,
               u" https://qb.example.org/ "_s)
        << u"Downloads"_s << u"https://qb.example.org/"_s << u"Torrents"_s << u"qb.svg"_s;
    // The icon's name is shorter than the container's and the container is in mixed case, so the
    // icon is not simply the name plus ".png".
    QTest::newRow("well-known container name gives its icon")
        << false << QString() << container(u"QbittorrentVPN"_s, { 8080 }) << u"QbittorrentVPN"_s
        << u"http://192.168.1.10:8080/"_s << u"Media"_s << u"qbittorrent.png"_s;
    // Only the name is protected by having been typed: the address and the icon still come from
    // the container.
    QTest::newRow("a typed name stays") << false << u"My films"_s << container(u"jellyfin"_s, { 8096 })
                                        << u"My films"_s << u"http://192.168.1.10:8096/"_s << u"Media"_s
                                        << u"jellyfin.png"_s;
    QTest::newRow("no port, no hint: the address stays empty")
        << false << QString() << container(u"my__app-"_s) << u"My App"_s << QString() << u"Media"_s << QString();
    QTest::newRow("editing never moves the address nor the name")
        << true << QString() << container(u"jellyfin"_s, { 8096 }, u"Jellyfin"_s, u"Media"_s) << u"Plex"_s
        << u"http://192.168.1.20:32400/web"_s << u"Media"_s << u"plex.png"_s;
}

// Chooses one container and compares the whole form with the row, then takes the choice back to
// see that the filled fields survive it.
void TestHomepageServiceEditor::containerFillsTheForm()
{
    QFETCH(bool, editing);
    QFETCH(QString, typedName);
    QFETCH(DockerContainerSummary, chosen);
    // The row's container is put second, behind a decoy, so an editor that took the wrong entry
    // would show "Other" values.
    const auto editor = editorFor(editing ? std::optional(plex()) : std::nullopt, { container(u"other"_s), chosen });
    // The name must be set before the container is chosen; set afterwards, it would replace the
    // filled name and prove nothing.
    if (!typedName.isEmpty())
        editor->setName(typedName);
    // Entry 0 means no container, so the list is shifted by one: "other" is 1 and the row's
    // container is 2.
    editor->chooseContainer(2);

    QCOMPARE(editor->selectedContainer(), chosen.name);
    QCOMPARE(editor->containerIndex(), 2);
    QTEST(editor->name(), "name");
    QTEST(editor->href(), "href");
    QTEST(editor->selectedGroup(), "group");
    // A selected group that is missing from the list could not be shown. This matters for the row
    // whose hint brings in a new group.
    QVERIFY(editor->groups().contains(editor->selectedGroup()));
    QTEST(editor->selectedIcon(), "icon");

    // "No associated container" clears the choice and nothing else.
    const QString name = editor->name();
    editor->chooseContainer(0);
    QCOMPARE(editor->selectedContainer(), std::nullopt);
    QCOMPARE(editor->name(), name);
}

void TestHomepageServiceEditor::prettify_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dashes") << u"home-assistant"_s << u"Home Assistant"_s;
    QTest::newRow("doubled and trailing separators") << u"my__app-"_s << u"My App"_s;
    // Only the first letter of a piece is raised. Lowering the rest would turn "qBittorrent_VPN"
    // into "Qbittorrent Vpn".
    QTest::newRow("rest of a piece unchanged") << u"qBittorrent_VPN"_s << u"QBittorrent VPN"_s;
    // Empty pieces are dropped rather than joined, so no stray spaces are left and the result is
    // an empty string.
    QTest::newRow("only separators") << u"-_-"_s << QString();
}

void TestHomepageServiceEditor::prettify()
{
    QFETCH(QString, name);
    QTEST(HomepageServiceEditor::_prettify(name), "expected");
}

void TestHomepageServiceEditor::submit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<bool>("withGroups");
    QTest::addColumn<QString>("error"); // "" when the editor closes

    // Blanks alone count as no remote address, which is allowed. The padded name and local address
    // are accepted too, and submit() expects them back trimmed.
    QTest::newRow("remote address empty") << u" Jellyfin "_s << u" http://192.168.1.10:8096/ "_s << u"  "_s
                                          << true << QString();
    QTest::newRow("remote address https") << u"Jellyfin"_s << u"http://192.168.1.10:8096/"_s
                                          << u"https://jellyfin.tail1234.ts.net"_s << true << QString();
    // Plain http is accepted for the local address in this very row; only the remote one must be
    // https.
    QTest::newRow("remote address on http") << u"Jellyfin"_s << u"http://192.168.1.10:8096/"_s
                                            << u"http://jellyfin.tail1234.ts.net"_s << true
                                            << u"tailscale_requires_https"_s;
    // The scheme is right but nothing follows it, so checking the prefix alone would let this
    // through.
    QTest::newRow("remote address without a host") << u"Jellyfin"_s << u"http://192.168.1.10:8096/"_s
                                                   << u"https://"_s << true << u"tailscale_requires_https"_s;
    QTest::newRow("local address without a scheme") << u"Jellyfin"_s << u"192.168.1.10:8096"_s << QString()
                                                    << true << u"group_name_address_required"_s;
    QTest::newRow("local address on ftp") << u"Jellyfin"_s << u"ftp://192.168.1.10/"_s << QString() << true
                                          << u"group_name_address_required"_s;
    QTest::newRow("blank name") << u"   "_s << u"http://192.168.1.10:8096/"_s << QString() << true
                                << u"group_name_address_required"_s;
    // Neither the inputs nor the container offers a group, so there is nothing to select and the
    // submit is refused although the other fields are good.
    QTest::newRow("no group") << u"Jellyfin"_s << u"http://192.168.1.10:8096/"_s << QString() << false
                              << u"group_name_address_required"_s;
}

// Fills a new service's form and submits it. A row with no error must close the editor with a
// result; a row with an error must leave it open without one.
void TestHomepageServiceEditor::submit()
{
    QFETCH(QString, name);
    QFETCH(QString, href);
    QFETCH(QString, remote);
    QFETCH(bool, withGroups);
    QFETCH(QString, error);
    HomepageServiceEditor::Inputs inputs;
    if (withGroups)
        inputs.groups = { u"Media"_s };
    inputs.containers = { container(u"jellyfin"_s, { 8096 }) };
    // With no AppStrings the editor keeps error keys, which is what the "error" column holds.
    HomepageServiceEditor editor(std::move(inputs), {});
    // Choosing comes before the setters because it fills the name and address itself. In the other
    // order the "blank name" row could end up with "Jellyfin" and pass the check it is meant to
    // fail.
    editor.chooseContainer(1);
    editor.setName(name);
    editor.setHref(href);
    editor.setRemoteHref(remote);
    editor.setDescription(u" Films "_s);
    editor.submit();

    QCOMPARE(editor.errorMessage(), error);
    // Closing, having a result and having no error go together: each pair of checks here would
    // catch an editor that closes on a refused submit.
    QCOMPARE(editor.isClosed(), error.isEmpty());
    QCOMPARE(editor.result().has_value(), error.isEmpty());
    if (!error.isEmpty())
        return;
    const HomepageServiceEditResult &result = *editor.result();
    QCOMPARE(result.remoteHref, remote.trimmed());
    // The group and the icon were never set by the test: Media is the only group offered and
    // jellyfin.png comes from the container.
    const HomepageService expected { QString(), u"Media"_s, name.trimmed(), href.trimmed(), u"Films"_s,
        u"jellyfin.png"_s, u"jellyfin"_s, QString(), false };
    QCOMPARE(result.service, expected);
    // A new service has an empty id, and the JSON must leave the key out rather than send it
    // empty.
    QVERIFY(!result.service.toMutationJson().contains("id"));
}

// Changes one field of an existing service and compares the whole result, so a field lost on the
// way through the form shows up. The remote address comes from the mapping, not from the service.
void TestHomepageServiceEditor::editedServiceKeepsWhatTheFormDoesNotShow()
{
    const auto editor = editorFor(plex(), {}, nullptr, nullptr,
        ServiceEndpointMapping { u"m1"_s, u"Plex"_s, u"http://192.168.1.20:32400"_s, u"https://plex.tail1234.ts.net"_s });
    QCOMPARE(editor->remoteHref(), u"https://plex.tail1234.ts.net"_s);
    QCOMPARE(editor->selectedContainer(), u"plex"_s);
    // The server lists no such container any more: nothing is shown as chosen.
    QCOMPARE(editor->containerIndex(), -1);
    editor->setDescription(u"Films and series"_s);
    editor->submit();
    QVERIFY(editor->result());
    HomepageService expected = plex();
    expected.description = u"Films and series"_s;
    QCOMPARE(editor->result()->service, expected);
    QCOMPARE(editor->result()->remoteHref, u"https://plex.tail1234.ts.net"_s);
}

// What the agent is sent for a description: a block scalar's final line break, which the form
// does not show, stays unless the text is emptied, so an edit of another field leaves the
// description alone and an edit of the description keeps its `|` or `>` without `-`.
void TestHomepageServiceEditor::descriptionKeepsItsLineBreaks_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed"); // null: the field is not touched, another one is
    QTest::addColumn<QString>("sent");

    // A default QString is null, which differs from an empty one. That difference lets the rows
    // tell a field left alone from one that was cleared.
    const QString untouched;
    QTest::newRow("plain, untouched") << u"Films"_s << untouched << u"Films"_s;
    QTest::newRow("plain, edited") << u"Films"_s << u" Series "_s << u"Series"_s;
    QTest::newRow("literal block, untouched") << u"Gateway\nand DNS\n"_s << untouched << u"Gateway\nand DNS\n"_s;
    // The typed text has no final break; the stored one is put back, giving "Gateway\nDNS and
    // DHCP\n".
    QTest::newRow("literal block, edited") << u"Gateway\nand DNS\n"_s << u"Gateway\nDNS and DHCP"_s
                                           << u"Gateway\nDNS and DHCP\n"_s;
    // All the trailing breaks are carried over, not just one: "Three" is sent as "Three\n\n".
    QTest::newRow("kept breaks, edited") << u"Two\n\n"_s << u"Three"_s << u"Three\n\n"_s;
    // Trimming gives "Films" and the stored break is added again, so the text sent equals the
    // stored one.
    QTest::newRow("retyped with blanks") << u"Films\n"_s << u" Films "_s << u"Films\n"_s;
    QTest::newRow("emptied") << u"Films\n"_s << u"  "_s << QString();
}

void TestHomepageServiceEditor::descriptionKeepsItsLineBreaks()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    HomepageService service = plex();
    service.description = stored;
    const auto editor = editorFor(service);
    // This has to test for null and not for empty. The other branch edits the name, so that the
    // submit still carries a change while the description stays untouched.
    if (!typed.isNull())
        editor->setDescription(typed);
    else
        editor->setName(u"Plex server"_s);
    editor->submit();
    QVERIFY(editor->result());
    QCOMPARE(editor->result()->service.description, sent);
}

// A service whose icon comes through a merge key shows it as inherited; one in a group inside a
// group shows that group by its path and keeps the path when saved there.
void TestHomepageServiceEditor::inheritedFieldsAndNestedGroups()
{
    HomepageService nas = plex();
    // The group holds only the innermost name; the path holds every level, with that name last.
    nas.group = u"Storage"_s;
    nas.groupPath = QStringList { u"Tools"_s, u"Storage"_s };
    nas.inherited = QStringList { u"icon"_s };
    HomepageServiceEditor::Inputs inputs;
    inputs.service = nas;
    inputs.groups = { u"Media"_s, u"Tools"_s, nestedGroupLabel(nas.groupPath) };
    // The label is the key that leads back to the path, so it must be the same text as the entry
    // in the group list.
    inputs.nestedGroups.insert(nestedGroupLabel(nas.groupPath), nas.groupPath);
    inputs.serverHost = serverHost;
    HomepageServiceEditor editor(std::move(inputs), {});
    QCOMPARE(editor.inheritedFields(), QStringList { u"icon"_s });
    QCOMPARE(editor.selectedGroup(), u"Tools \u203a Storage"_s);
    // Nothing was edited, so the label shown must turn back into the group "Storage" and its
    // two-level path, not be saved as a group name itself.
    editor.submit();
    QVERIFY(editor.result());
    QCOMPARE(editor.result()->service.group, u"Storage"_s);
    QCOMPARE(editor.result()->service.groupPath, nas.groupPath);
    // Moved to a top-level group, it leaves the path behind.
    HomepageServiceEditor moved({ nas, {}, { u"Media"_s, nestedGroupLabel(nas.groupPath) }, {}, {}, {}, serverHost, {} }, {});
    moved.setSelectedGroup(u"Media"_s);
    moved.submit();
    QVERIFY(moved.result());
    QCOMPARE(moved.result()->service.group, u"Media"_s);
    // A leftover path would still point into Tools although the group now says Media.
    QVERIFY(moved.result()->service.groupPath.isEmpty());
    QVERIFY(editorFor(plex())->inheritedFields().isEmpty());
}

void TestHomepageServiceEditor::addressTests_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    QTest::newRow("reachable") << u"en"_s << true << 12 << QString() << 0 << u"Reachable in 12 ms"_s;
    QTest::newRow("unreachable") << u"en"_s << false << 12 << QString() << 0 << u"Unreachable after 12 ms"_s;
    // The reason, and a time under a millisecond said as such.
    QTest::newRow("refused at once") << u"en"_s << false << 0 << u"test_connection_failed"_s << 0
                                     << u"Unreachable after < 1 ms: the connection was refused or the name is unknown"_s;
    // Long times are not turned into seconds: 5000 stays "5000 ms".
    QTest::newRow("timed out") << u"en"_s << false << 5000 << u"test_timed_out"_s << 0
                               << u"Unreachable after 5000 ms: no answer in time"_s;
    // The status appears only in the wording of this reason, where 502 is put into the sentence;
    // the other rows pass 0.
    QTest::newRow("server error") << u"fr"_s << false << 30 << u"test_server_error"_s << 502
                                  << u"Injoignable après 30 ms : le serveur a répondu par l’erreur 502"_s;
    QTest::newRow("certificate") << u"de"_s << false << 8 << u"test_tls_refused"_s << 0
                                 << u"Nach 8 ms nicht erreichbar: sein Zertifikat wurde abgelehnt"_s;
}

// Runs the same canned answer through the local and then the remote field. The label given to
// _test decides which of the two results is written, and the other must stay as it was.
void TestHomepageServiceEditor::addressTests()
{
    QFETCH(QString, language);
    QFETCH(bool, reachable);
    QFETCH(int, ms);
    QFETCH(QString, reason);
    QFETCH(int, status);
    AppStrings strings(language);
    HomepageServiceEditor::Inputs inputs;
    inputs.testEndpoint = answering(reachable, std::chrono::milliseconds(ms), reason, status);
    HomepageServiceEditor editor(std::move(inputs), { nullptr, &strings });
    editor.setHref(u"http://192.168.1.10:8096/"_s);
    editor.setRemoteHref(u"https://jellyfin.tail1234.ts.net"_s);
    // Awaiting _test directly means that the result is in place when the call returns, with no
    // need to wait for the event loop afterwards.
    awaitBlocking(editor._test(editor.href(), u"local"_s));
    QTEST(editor.localTestResult(), "expected");
    // Checked before the remote test runs, since both fields would get the same sentence and a
    // mix-up would go unseen later.
    QCOMPARE(editor.remoteTestResult(), QString());
    QVERIFY(!editor.testing());

    awaitBlocking(editor._test(editor.remoteHref(), u"remote"_s));
    QTEST(editor.remoteTestResult(), "expected");
    // Typing in the remote field drops its result; the local one stays.
    editor.setRemoteHref(u"https://jellyfin2.tail1234.ts.net"_s);
    QCOMPARE(editor.remoteTestResult(), QString());
    QTEST(editor.localTestResult(), "expected");
}

// An address Homepage fills in from its settings is kept as written, and is not tried from here.
void TestHomepageServiceEditor::placeholderAddress()
{
    AppStrings strings(u"en"_s);
    HomepageServiceEditor::Inputs inputs;
    inputs.groups = { u"Network"_s };
    // Counts calls to the test function, so the check below proves that the address was never
    // tried and not merely that the message is right.
    int tried = 0;
    inputs.testEndpoint = [&tried](QString) -> QCoro::Task<HomepageEndpointTest> {
        ++tried;
        co_return HomepageEndpointTest { true, 1ms };
    };
    HomepageServiceEditor editor(std::move(inputs), { nullptr, &strings });
    editor.setSelectedGroup(u"Network"_s);
    editor.setName(u"Router"_s);
    editor.setHref(u"{{HOMEPAGE_VAR_ROUTER_URL}}/admin"_s);
    awaitBlocking(editor._test(editor.href(), u"local"_s));
    QCOMPARE(editor.localTestResult(), u"Homepage fills this address in from its settings: it cannot be tried from here."_s);
    QCOMPARE(tried, 0);
    QVERIFY(!editor.testing());

    // A placeholder does not excuse the rest of the address: the blank and the "x" after it make
    // the submit fail.
    editor.setHref(u"{{HOMEPAGE_VAR_ROUTER_URL}} x"_s);
    editor.submit();
    QCOMPARE(editor.errorMessage(), u"group_name_address_required"_s);
    // Blanks around the placeholder are trimmed while the braces stay, so the saved address is the
    // bare "{{HOMEPAGE_VAR_ROUTER_URL}}".
    editor.setHref(u" {{HOMEPAGE_VAR_ROUTER_URL}} "_s);
    editor.submit();
    QVERIFY(editor.result());
    QCOMPARE(editor.result()->service.href, u"{{HOMEPAGE_VAR_ROUTER_URL}}"_s);
}

// A submit's error stays while it holds and goes as soon as the field it names is filled in.
void TestHomepageServiceEditor::errorGoesOnceTheFieldIsFilled()
{
    HomepageServiceEditor::Inputs inputs;
    inputs.groups = { u"Media"_s };
    HomepageServiceEditor editor(std::move(inputs), {});
    editor.setSelectedGroup(u"Media"_s);
    editor.setHref(u"http://192.168.1.10:8096/"_s);
    // The group and the address are good, so the missing name is the only cause of this error.
    editor.submit();
    QCOMPARE(editor.errorMessage(), u"group_name_address_required"_s);
    editor.setName(u"  "_s); // still blank
    QCOMPARE(editor.errorMessage(), u"group_name_address_required"_s);
    editor.setName(u"Jellyfin"_s);
    QCOMPARE(editor.errorMessage(), QString());

    editor.setRemoteHref(u"http://jellyfin.tail1234.ts.net"_s);
    // The name is now valid, so this submit gets as far as the remote address and reports a
    // different error.
    editor.submit();
    QCOMPARE(editor.errorMessage(), u"tailscale_requires_https"_s);
    editor.setHref(u"http://192.168.1.10:8097/"_s); // another field: the error holds
    QCOMPARE(editor.errorMessage(), u"tailscale_requires_https"_s);
    editor.setRemoteHref(u"https://jellyfin.tail1234.ts.net"_s);
    QCOMPARE(editor.errorMessage(), QString());
    // Neither refused submit closed the editor, and clearing an error does not submit again by
    // itself.
    QVERIFY(!editor.isClosed());
}

// Holds a test in flight with a signal the test controls, to look at the editor while it is busy.
void TestHomepageServiceEditor::remoteTestNeedsTextAndNoRunningTest()
{
    // Declared before the editor, so it is destroyed after it; the test function below holds a
    // reference to it.
    TestRelease release;
    HomepageServiceEditor::Inputs inputs;
    inputs.testEndpoint = [&release](QString) -> QCoro::Task<HomepageEndpointTest> {
        // Suspends until release() is called, which keeps testing() true for as long as the checks
        // need.
        co_await qCoro(&release, &TestRelease::released);
        co_return HomepageEndpointTest { true, 3ms };
    };
    HomepageServiceEditor editor(std::move(inputs), {});
    QVERIFY(!editor.canTestRemote());
    editor.setRemoteHref(u"   "_s);
    QVERIFY(!editor.canTestRemote());
    editor.setRemoteHref(u"https://a.tail1234.ts.net"_s);
    QVERIFY(editor.canTestRemote());

    editor.setHref(u"http://192.168.1.10/"_s);
    // Unlike _test, this returns nothing to wait for: it starts the test and comes back while the
    // answer is still pending.
    editor.test(u"local"_s);
    QVERIFY(editor.testing());
    QVERIFY(!editor.canTestRemote());
    editor.test(u"remote"_s); // refused while the other runs
    release.release();
    // Retries while events are processed, so the check does not depend on the waiting coroutine
    // resuming within release().
    QTRY_VERIFY(!editor.testing());
    QVERIFY(editor.canTestRemote());
    QCOMPARE(editor.localTestResult(), u"reachable_ms"_s);
    // Still empty after the first test ended, so the refused remote test was dropped and not
    // queued.
    QCOMPARE(editor.remoteTestResult(), QString());
}

// Uses the client's real test function over loopback for three outcomes: an answer, a refusal and
// an address that cannot be used.
void TestHomepageServiceEditor::testReachesARealListener()
{
    // The agent's own listener answers 404 on "/": something answers, so it is reachable.
    FixtureAgent agent;
    QVERIFY(agent.start());
    AppStrings strings(u"en"_s);
    HomepageServiceEditor::Inputs inputs;
    inputs.testEndpoint = [](QString url) { return HomepageAgentClient::testEndpoint(std::move(url)); };
    HomepageServiceEditor editor(std::move(inputs), { nullptr, &strings });
    editor.setHref(agent.url().toString());
    awaitBlocking(editor._test(editor.href(), u"local"_s));
    // Only the start is compared because the measured time differs from run to run; the refused
    // case below compares the end for the same reason.
    QVERIFY2(editor.localTestResult().startsWith(u"Reachable in "_s), qPrintable(editor.localTestResult()));

    // A loopback port where nothing listens: refused, and said so.
    quint16 closedPort = 0;
    {
        // Port 0 lets the system choose a free port. The inner block destroys the server before
        // the address is tried, which closes the port again while its number is kept.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // The address goes straight to _test, so the href field still holds the agent's address.
    awaitBlocking(editor._test(u"http://127.0.0.1:"_s + QString::number(closedPort) + u'/', u"local"_s));
    QVERIFY2(editor.localTestResult().endsWith(u": the connection was refused or the name is unknown"_s),
        qPrintable(editor.localTestResult()));

    // Not an address: the client's message, which the view shows in the user's language.
    awaitBlocking(editor._test(u"192.168.1.10:8096"_s, u"local"_s));
    // The editor stores the client's French message as it is, even with English strings;
    // strings.error() turns it into the user's language.
    QCOMPARE(editor.localTestResult(), u"Adresse HTTP(S) invalide."_s);
    QCOMPARE(strings.error(editor.localTestResult()), u"Invalid HTTP or HTTPS address."_s);
    // The busy state has to end after a failure as well, or no further test could be started.
    QVERIFY(!editor.testing());
}

void TestHomepageServiceEditor::createGroup_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("group"); // "" when nothing is created
    QTest::newRow("trimmed name") << u"  Home automation  "_s << u"Home automation"_s;
    QTest::newRow("only spaces") << u"   "_s << QString();
    QTest::newRow("an existing group is selected, not added twice") << u"Tools"_s << u"Tools"_s;
}

// Runs the group dialog through a scripted host in place of a user, then checks the list and the
// selection.
void TestHomepageServiceEditor::createGroup()
{
    QFETCH(QString, typed);
    QFETCH(QString, group);
    ScriptedDialogHost dialogs;
    // The script plays the user's part once the editor shows its dialog, so it is set up before
    // _createGroup runs.
    dialogs.script([&typed](DialogController *dialog) {
        auto *naming = qobject_cast<HomepageGroupDialog *>(dialog);
        // A failed check returns from this lambda only, which keeps the null pointer from being
        // used below.
        QVERIFY(naming);
        naming->setName(typed);
        naming->create();
        // An empty name leaves the dialog open: Cancel is the way out.
        if (!naming->isClosed())
            naming->close();
    });
    const auto editor = editorFor(std::nullopt, {}, nullptr, &dialogs);
    awaitBlocking(editor->_createGroup());
    // Rules out a pass in which no dialog was shown and the groups were simply left alone.
    QCOMPARE(dialogs.shown().size(), 1);
    if (group.isEmpty()) {
        QCOMPARE(editor->groups(), QStringList({ u"Media"_s, u"Tools"_s }));
        // Cancelling keeps the group that was selected before, which is the first one.
        QCOMPARE(editor->selectedGroup(), u"Media"_s);
        return;
    }
    // The count must be exactly 1: "Tools" is in the list already and a second copy would make it
    // 2.
    QCOMPARE(editor->groups().count(group), 1);
    QCOMPARE(editor->selectedGroup(), group);
}

void TestHomepageServiceEditor::groupNameStopsAtEightyCharacters()
{
    HomepageGroupDialog dialog;
    dialog.setName(QString(81, u'g'));
    // The cut happens as the name is set, before create(), so the 81st character never shows in
    // the field.
    QCOMPARE(dialog.name().size(), 80);
    dialog.create();
    QCOMPARE(dialog.result(), QString(80, u'g'));
}

void TestHomepageServiceEditor::iconNotInTheCatalogueStaysOffered()
{
    HomepageService service = plex();
    service.icon = u"mdi-plex.svg"_s;
    const auto editor = editorFor(service);
    QVariantList options = editor->iconOptions();
    // The extra entry is the service's own icon at the end; the "no_icon" entry at the front
    // counts towards the catalogue's size.
    QCOMPARE(options.size(), HomepageServiceEditor::iconCatalogue().size() + 1);
    QCOMPARE(options.first().toMap().value(u"key"_s), u"no_icon"_s);
    QCOMPARE(options.at(1).toMap().value(u"text"_s), u"Jellyfin — jellyfin.png"_s);
    QCOMPARE(options.last().toMap().value(u"key"_s), u"current_icon"_s);
    QCOMPARE(options.last().toMap().value(u"value"_s), u"mdi-plex.svg"_s);
    // The service's icon has no catalogue entry, so the selection must point at the added last
    // one.
    QCOMPARE(editor->iconIndex(), options.size() - 1);

    // Picking another icon keeps the service's own on offer.
    editor->chooseIcon(1);
    QCOMPARE(editor->selectedIcon(), u"jellyfin.png"_s);
    // The list depends on the icon the service came with and not on the current choice, so indexes
    // stay valid after a pick.
    QCOMPARE(editor->iconOptions(), options);
    // Goes back to the added entry by index, which must restore "mdi-plex.svg" itself and not its
    // "current_icon" key.
    editor->chooseIcon(int(options.size()) - 1);
    editor->submit();
    QVERIFY(editor->result());
    QCOMPARE(editor->result()->service.icon, u"mdi-plex.svg"_s);
}

// Gives the tests a QCoreApplication without a GUI; its event loop serves the sockets and the
// waiting coroutines. The moc include after it is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_GUILESS_MAIN(TestHomepageServiceEditor)
#include "tst_homepage_service_editor.moc"
