// The agent's own pieces without the network: services.yaml read and changed through yaml-cpp,
// the backups, the shared settings file, the token and the Docker Engine's list.
#include "agent/agent_api.h"
#include "agent/agent_error.h"
#include "agent/agent_server.h"
#include "agent/agent_token.h"
#include "agent/backup_store.h"
#include "agent/docker_client.h"
#include "agent/endpoint_store.h"
#include "agent/revision.h"
#include "agent/services_document.h"
#include "agent/yaml_single_document.h"
#include "agent_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Wraps a literal in the type the QByteArray columns need: a bare const char * streamed into a
// QTest row is stored as a QString and would not match its column. The length stops at the first
// NUL byte. text("") would be empty but not null, a difference some rows below depend on.
QByteArray text(const char *value)
{
    return QByteArray(value);
}

// How a call that must fail failed: "<status> <message>", or "no failure".
QString failureOf(const std::function<void()> &call)
{
    // Catches AgentError alone. Any other exception, such as one from the JSON parser or yaml-cpp,
    // passes through and makes QTest fail the test, so a wrong exception type cannot look like an
    // expected refusal.
    try {
        call();
    } catch (const AgentError &error) {
        // The status comes first, so one string comparison checks both parts: status 404 with
        // "Service introuvable." gives "404 Service introuvable.".
        return QString::number(error.status()) + u' ' + error.message();
    }
    return u"no failure"_s;
}

// Builds the {"service": {...}} body that plan() reads for add, update and delete. The content is
// whatever toMutationJson() puts out, so an entry taken from a document carries the id that update
// and delete look it up by.
OrderedJson serviceBody(const HomepageService &service)
{
    return { { "service", service.toMutationJson() } };
}

// Plans and applies a change on a copy and returns it, so one parsed document can be the starting
// point of many changes in the same test. Either step may throw an AgentError, in which case the
// copy is dropped and the original stays as it was. Tests of refusals that arise when a change is
// applied go through here; those of refusals in planning call plan() directly.
ServicesDocument changed(const ServicesDocument &original, const QString &action, const OrderedJson &request)
{
    ServicesDocument document = original;
    document.apply(document.plan(action, request));
    return document;
}

// The text written, read back: what Homepage will see.
ServicesDocument reread(const ServicesDocument &document)
{
    // Throws if the serialized text no longer parses, so each test that goes through here also
    // checks that the written file is readable.
    return ServicesDocument::parse(document.serialize());
}

// Returns a reference into the document's own list, so the document must outlive it; copy the
// result when the document is a temporary. The group index counts the top-level groups first and
// the nested ones after them: in the dashboard fixture 0 is Media, 1 Tools, 2 Empty and 3 the
// group inside Tools.
const HomepageService &service(const ServicesDocument &document, qsizetype group, qsizetype index)
{
    return document.groups().at(group).services.at(index);
}


// The lines `before` had and `after` has in their place, each part as one text: the changes
// of a line diff (longest common subsequence), hunks one after the other.
QPair<QByteArray, QByteArray> changedLines(const QByteArray &before, const QByteArray &after)
{
    // Splitting at '\n' alone leaves a '\r' at the end of each CRLF line, so a changed line end
    // shows up as a changed line. A text that ends in a line break yields one last empty element,
    // which the common tail normally absorbs.
    const QList<QByteArray> a = before.split('\n');
    const QList<QByteArray> b = after.split('\n');
    qsizetype head = 0;
    // Strips the common first lines, and the loop below the common last ones, before the quadratic
    // part. In the file of 2,000 services this leaves little more than the edited entry to
    // compare.
    while (head < a.size() && head < b.size() && a.at(head) == b.at(head))
        ++head;
    qsizetype tail = 0;
    // The tail is bounded by what the head left over, so no line is counted twice. From "x\nx\n"
    // to "x\n" the head takes one line and the tail the final empty element; left is then one "x"
    // and right is empty, which reads as one line removed.
    while (tail < a.size() - head && tail < b.size() - head && a.at(a.size() - 1 - tail) == b.at(b.size() - 1 - tail))
        ++tail;
    const QList<QByteArray> left = a.mid(head, a.size() - head - tail);
    const QList<QByteArray> right = b.mid(head, b.size() - head - tail);
    const qsizetype n = left.size();
    const qsizetype m = right.size();
    QPair<QByteArray, QByteArray> changes;
    // The table below has about n * m cells. 2,000 by 2,000 lines is exactly the limit and still
    // gets a line-by-line diff; beyond it the whole differing stretch is reported, with any
    // unchanged lines in its middle.
    if (n * m > 4'000'000) { // one hunk: what lies between the common first and last lines
        for (const QByteArray &line : left)
            changes.first += line + '\n';
        for (const QByteArray &line : right)
            changes.second += line + '\n';
        return changes;
    }
    // common[i][j] is the length of the longest common subsequence of left from i on and right
    // from j on. The extra last row and column stay 0, so the backward fill can read i + 1 and j +
    // 1 without a bounds check.
    std::vector<std::vector<int>> common(std::size_t(n + 1), std::vector<int>(std::size_t(m + 1), 0));
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j) {
            common[i][j] = left.at(i) == right.at(j) ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    // Walks the table forward, following the longer remainder. On a tie the right side's line is
    // taken as added first. From lines a, b to b, a both choices are worth 1, so b is added, a
    // matches and the old b is removed: a swap is reported as the later block moving up, which the
    // reorder tests count on.
    qsizetype i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && left.at(i) == right.at(j)) {
            ++i;
            ++j;
        } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            // The test for i == n comes before the table is read, because common[i + 1] does not
            // exist there. The last branch is reached only while i < n, so left.at(i) is in range.
            changes.second += right.at(j++) + '\n';
        } else {
            changes.first += left.at(i++) + '\n';
        }
    }
    return changes;
}

// The services of a document by id, but those named.
QList<HomepageService> servicesBut(const ServicesDocument &document, const QStringList &ids)
{
    // Flattens the groups, nested ones included, so two documents can be compared service by
    // service wherever their groups stand.
    QList<HomepageService> services;
    for (const HomepageGroup &group : document.groups()) {
        for (const HomepageService &service : group.services) {
            if (!ids.contains(service.id))
                services.append(service);
        }
    }
    // Sorted by id because a reorder changes the order in the file but not the ids; without the
    // sort, equal sets would compare as different.
    std::sort(services.begin(), services.end(), [](const auto &a, const auto &b) { return a.id < b.id; });
    return services;
}

// Takes the text by value because replace() changes it in place. The input must have plain "\n"
// line ends, as "\r\n" would become "\r\r\n". A null array has to come out null, since
// changesTouchOnlyTheirLines tells its group moves by isNull().
QByteArray withLineEnds(QByteArray text, bool crlf)
{
    return crlf ? text.replace("\n", "\r\n") : text;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data fills the rows
// for the slot of the same name. The class has no fields: each test parses its own document or
// makes its own temporary folder, so the tests can run alone and in any order.
class TestAgentServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fixes how the parsed model is laid out, which the later tests use through their group and
    // service indexes.
    void readsGroupsAndServices()
    {
        const ServicesDocument document = ServicesDocument::parse(dashboard);
        // The top-level groups, then the one inside a group.
        QCOMPARE(document.groups().size(), 4);
        QCOMPARE(document.groups().at(0).name, u"Media"_s);
        // An empty path marks a top-level group, even one without services. A nested group carries
        // the names from the top down to and including its own.
        QVERIFY(document.groups().at(2).path.isEmpty());
        QCOMPARE(document.groups().at(3).path, QStringList({ document.groups().at(1).name, document.groups().at(3).name }));
        QCOMPARE(document.groups().at(2).name, u"Empty"_s);
        QVERIFY(document.groups().at(2).services.isEmpty());

        const HomepageService &plex = service(document, 0, 0);
        QCOMPARE(plex.group, u"Media"_s);
        QCOMPARE(plex.name, u"Plex"_s);
        QCOMPARE(plex.href, u"http://192.168.1.20:32400/web"_s);
        QCOMPARE(plex.description, u"Films"_s);
        QCOMPARE(plex.icon, u"plex.png"_s);
        QCOMPARE(plex.container, u"plex"_s);
        QCOMPARE(plex.server, QString());
        QVERIFY(plex.hasWidget);
        QVERIFY(!service(document, 0, 1).hasWidget);
        QVERIFY(service(document, 1, 0).hasWidget); // "widgets"
        // The nested group is no service of its parent; it stays in the file untouched.
        QCOMPARE(document.groups().at(1).services.size(), 1);

        // The dump is compared as text, so the order of the keys is checked as well as the values.
        // An entry of a top-level group with no merged fields gets neither a "groupPath" nor an
        // "inherited" key, and missing fields are sent as empty strings, not left out.
        const OrderedJson json = document.toJson(u"r"_s);
        QCOMPARE(json::dump(json["groups"][0]["services"][1]),
            QByteArray("{\"id\":\"") + ServicesDocument::serviceId(u"Media"_s, u"Jellyfin"_s).toLatin1()
                + "\",\"group\":\"Media\",\"name\":\"Jellyfin\",\"href\":\"http://192.168.1.20:8096\","
                  "\"description\":\"\",\"icon\":\"\",\"container\":\"\",\"server\":\"\",\"hasWidget\":false}");
    }

    // The failures here have status 500, as the fault lies in the file on disk; a bad request
    // against a good file gives 400 or 404 in refusesChanges. Each expected text is status and
    // message as failureOf joins them.
    void refusesWhatIsNoListOfGroups_data()
    {
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<QString>("failure");
        // An empty file, one with comments alone and an empty list are all valid: they mean a
        // dashboard with no groups yet, to which emptyFileGetsItsFirstGroup can add.
        QTest::newRow("empty file") << QByteArray() << u"no failure"_s;
        QTest::newRow("comments only") << text("# nothing yet\n") << u"no failure"_s;
        QTest::newRow("empty list") << text("[]\n") << u"no failure"_s;
        QTest::newRow("not YAML") << text("- Media: [\n") << u"500 services.yaml contient un YAML invalide."_s;
        QTest::newRow("two documents") << text("- A:\n---\n- B:\n") << u"500 services.yaml contient un YAML invalide."_s;
        // yaml-cpp 0.7 reads empty documents from these for ever, taking more memory each time.
        QTest::newRow("endless documents") << text(",:") << u"500 services.yaml contient un YAML invalide."_s;
        QTest::newRow("endless documents after groups")
            << text(", A:\n    - X: {href: http://a}\n   :- Z\n") << u"500 services.yaml contient un YAML invalide."_s;
        // Aliases that would send every walk of the tree round in circles, or unfold it a
        // thousand million times.
        QTest::newRow("alias to its own group")
            << text("- A: &g\n      - B: *g\n") << u"500 services.yaml contient un YAML invalide."_s;
        // The text stays small while its meaning grows tenfold per level: l0 holds 10 scalars, l1
        // ten aliases of l0 and so 100, and l8 10 to the power of 9. A limit on the file's size
        // would not stop it.
        QByteArray laughs = "- A:\n    - l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
        // Levels 1 to 8 each refer to the level just above them, so every alias follows its anchor
        // and the text is valid YAML apart from its size when unfolded.
        for (int level = 1; level < 9; ++level) {
            const QByteArray previous = "*l" + QByteArray::number(level - 1);
            laughs += "    - l" + QByteArray::number(level) + ": &l" + QByteArray::number(level) + " ["
                + QList<QByteArray>(10, previous).join(", ") + "]\n";
        }
        QTest::newRow("aliases unfolding beyond reason") << laughs << u"500 services.yaml contient un YAML invalide."_s;
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("- Media\xff:\n    - Plex: {}\n") << u"500 services.yaml contient un YAML invalide."_s;
        QTest::newRow("a control character")
            << QByteArray("- Me\x08dia:\n    - Plex: {}\n") << u"500 services.yaml contient un YAML invalide."_s;
        // yaml-cpp reads on past a lone carriage return, where YAML and Homepage end the line.
        QTest::newRow("a carriage return alone")
            << text("- Media:\n    - Plex x:\r") << u"500 services.yaml contient un YAML invalide."_s;
        QTest::newRow("tabs, CRLF and accents")
            << text("- Médias:\r\n    - Plex: {description: \"a\tb\"}\r\n") << u"no failure"_s;
        // The counterpart of the alias rows above: sharing a node is allowed, and only a cycle or
        // an excessive unfolding is refused.
        QTest::newRow("an alias used twice")
            << text("- A:\n    - X: &x {href: http://a}\n    - Y: *x\n") << u"no failure"_s;
        // From here on the YAML itself is well formed and the shape is wrong, so the message names
        // the broken rule and not invalid YAML.
        QTest::newRow("a map at the root")
            << text("Media:\n  - Plex: {}\n") << u"500 La racine de services.yaml doit être une liste."_s;
        QTest::newRow("a scalar at the root")
            << text("services\n") << u"500 La racine de services.yaml doit être une liste."_s;
        QTest::newRow("group with two names")
            << text("- Media: []\n  Tools: []\n") << u"500 Chaque groupe Homepage doit contenir un seul nom."_s;
        QTest::newRow("group that is a word")
            << text("- Media\n") << u"500 Chaque groupe Homepage doit contenir un seul nom."_s;
        QTest::newRow("services as a map")
            << text("- Media:\n    Plex: {}\n") << u"500 Les services d’un groupe doivent former une liste."_s;
    }

    // Only the exception counts, so the parsed document is thrown away.
    void refusesWhatIsNoListOfGroups()
    {
        QFETCH(QByteArray, yaml);
        QFETCH(QString, failure);
        QCOMPARE(failureOf([&] { (void)ServicesDocument::parse(yaml); }), failure);
    }

    // The file is read in one pass by a tree builder of our own: what it builds must be what
    // yaml-cpp's own loader builds, down to tags, styles and the nodes that aliases share (the
    // dump writes those as anchors).
    void readsTheTreeTheLibraryReads_data()
    {
        // There is no column for an expected value: the test takes it from YAML::Load on the same
        // text. Each row must therefore be something that yaml-cpp's loader reads to an end and
        // that readSingleDocument accepts.
        QTest::addColumn<QByteArray>("yaml");
        QTest::newRow("a dashboard") << dashboard;
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a lone marker") << text("---\n");
        QTest::newRow("markers and directive") << text("%YAML 1.2\n--- # top\n- A:\n...\n# after the end\n");
        QTest::newRow("flow and block") << text("- A: [x, {y: 1, z: [2, 3]}]\n- B:\n    - C: {}\n    - D: []\n");
        QTest::newRow("tags") << text("- !!str 12: !custom {k: !!int 3}\n- \"q\": !<tag:x> [a]\n- 'single': \"double\"\n");
        QTest::newRow("nulls") << text("- A:\n- B: ~\n- C: null\n- ? D\n- {E: , F: }\n");
        QTest::newRow("anchors and aliases")
            << text("- A: &list\n    - X: &fields {href: &h http://a, key: *h}\n    - Y: *fields\n- B: *list\n- &k K: *k\n");
        QTest::newRow("alias as a key") << text("- &n name: 1\n- {*n : 2}\n");
        // The root is a map here, which ServicesDocument::parse refuses. readSingleDocument works
        // below that rule and must still build the tree as the library does.
        QTest::newRow("complex keys") << text("? [a, b]\n: c\n? {d: e}\n: [f]\n");
        QTest::newRow("duplicate keys") << text("- A:\n    - X: {href: http://a, href: http://b}\n");
        QTest::newRow("block scalars") << text("- A:\n    - X:\n        description: |\n          two\n          lines\n        icon: >-\n          folded\n          text\n");
        // By YAML's rules an alias means the last anchor of that name before it, so the builder
        // has to let a later anchor replace an earlier one and not keep the first.
        QTest::newRow("an anchor redefined") << text("- &a A: 1\n- &a B: *a\n- C: *a\n");
    }

    void readsTheTreeTheLibraryReads()
    {
        QFETCH(QByteArray, yaml);
        const std::string text = yaml.toStdString();
        // Both trees go through the same emitter and are compared as text. Comparing the nodes
        // with == would not do: for YAML::Node that asks whether both are the same node in memory,
        // not whether they hold the same content.
        const std::optional<YAML::Node> root = readSingleDocument(text);
        QVERIFY(root);
        QCOMPARE(QByteArray::fromStdString(YAML::Dump(*root)), QByteArray::fromStdString(YAML::Dump(YAML::Load(text))));
    }

    // Ids follow the group's and the service's names, nothing else.
    void idsAreStable()
    {
        const ServicesDocument document = ServicesDocument::parse(dashboard);
        const QString plex = service(document, 0, 0).id;
        const QString jellyfin = service(document, 0, 1).id;
        // The same text parsed a second time gives the same id, so an id handed out earlier still
        // finds its entry after the file has been read again.
        QCOMPARE(ServicesDocument::parse(dashboard).groups().at(0).services.at(0).id, plex);

        // Another service edited, the order changed: Plex keeps its id.
        HomepageService renamed = service(document, 0, 1);
        // The request still carries the old id, which is how the entry is found; the new name then
        // gives it a new id. A client that keeps the old id after a rename would get "Service
        // introuvable.".
        renamed.name = u"Jellyfin 10"_s;
        ServicesDocument after = reread(changed(document, u"update"_s, serviceBody(renamed)));
        QCOMPARE(service(after, 0, 0).id, plex);
        QVERIFY(service(after, 0, 1).id != jellyfin);
        QCOMPARE(service(after, 0, 1).id, ServicesDocument::serviceId(u"Media"_s, u"Jellyfin 10"_s));

        // The same name twice in a group (by hand): both are told apart.
        const ServicesDocument twice = ServicesDocument::parse("- A:\n    - X: {}\n    - X: {}\n");
        // The first of two equal names keeps the plain id and the second gets "-2" after it, so an
        // edit or a deletion can name either one.
        QCOMPARE(service(twice, 0, 1).id, service(twice, 0, 0).id + u"-2"_s);
    }

    // A change rewrites the file: what the program does not edit must read back the same.
    void changeKeepsWhatItDoesNotEdit()
    {
        // Edits one field and then checks the result three ways: as raw text, as the parsed model,
        // and as a YAML tree for the fields and styles the model does not show.
        const ServicesDocument document = ServicesDocument::parse(dashboard);
        HomepageService plex = service(document, 0, 0);
        plex.description = u"Films et séries"_s;
        const ServicesDocument after = changed(document, u"update"_s, serviceBody(plex));
        const QByteArray written = after.serialize();

        // The document marker, the comments above the first group and the blank line after them
        // come before any entry and must survive byte for byte.
        QVERIFY2(written.startsWith("---\n# For configuration options and examples, please see:\n"
                                    "# https://gethomepage.dev/latest/configs/services\n\n"),
            written.constData());
        // Still strings for Homepage: the widget key and our own texts.
        QVERIFY2(written.contains("key: \"0123\""), written.constData());
        QVERIFY2(written.contains("description: Films et séries"), written.constData());

        const ServicesDocument back = ServicesDocument::parse(written);
        QCOMPARE(service(back, 0, 0).description, u"Films et séries"_s);
        QVERIFY(service(back, 0, 0).hasWidget);
        // Everything else is the same, field for field and in order.
        QList<HomepageGroup> expected = document.groups();
        // The expected groups are the original ones with the single edit made by hand, so the
        // comparison covers every other service, its place and the nested group. Changing this
        // copy leaves the document itself alone.
        expected[0].services[0].description = u"Films et séries"_s;
        QCOMPARE(back.groups(), expected);
        // The raw tree shows fields such as siteMonitor and ping, which a change has to carry
        // along although the request does not edit them.
        const YAML::Node root = YAML::Load(written.toStdString());
        const YAML::Node fields = root[0]["Media"][0]["Plex"];
        // yaml-cpp gives a quoted scalar the tag "!". Without the quotes a reader may take 0123
        // for a number and lose the leading zero.
        QCOMPARE(fields["widget"]["key"].Tag(), std::string("!"));
        QCOMPARE(fields["siteMonitor"].as<std::string>(), std::string("http://192.168.1.20:32400"));
        // The order of the keys shows that the description was replaced where it stood, not
        // removed and added at the end.
        QStringList keys;
        for (const auto &member : fields)
            keys.append(QString::fromStdString(member.first.Scalar()));
        QCOMPARE(keys, QStringList({ u"href"_s, u"description"_s, u"icon"_s, u"container"_s, u"siteMonitor"_s, u"widget"_s }));
        QCOMPARE(root[0]["Media"][1]["Jellyfin"]["ping"].as<std::string>(), std::string("http://192.168.1.20:32400"));
        QVERIFY(root[1]["Tools"][1]["Storage"].IsSequence());
        // A group written with no value stays null; writing it as an empty list would be a change
        // nobody asked for.
        QVERIFY(root[2]["Empty"].IsNull());
    }

    // A node reached through an alias is shared in memory: changing one place must not change the
    // other.
    void aliasedFieldsChangeInOnePlace()
    {
        const ServicesDocument document = ServicesDocument::parse(
            "- A:\n    - Plex: &same\n        href: http://10.0.0.2/\n    - Plex copy: *same\n");
        // The edit goes to the second entry, the one that is only an alias in the file. It has to
        // get an address of its own, ending in 3, while the anchored entry keeps the one ending in
        // 2.
        HomepageService copy = service(document, 0, 1);
        copy.href = u"http://10.0.0.3/"_s;
        const ServicesDocument after = reread(changed(document, u"update"_s, serviceBody(copy)));
        QCOMPARE(service(after, 0, 0).href, u"http://10.0.0.2/"_s);
        QCOMPARE(service(after, 0, 1).href, u"http://10.0.0.3/"_s);
    }

    // Walks through the four kinds of change. All of them start from the same parsed document
    // except the second addition, which builds on the result of the first, so the indexes below
    // refer to the fixture's layout unless the groups were just reordered.
    void addUpdateDeleteReorder()
    {
        const ServicesDocument document = ServicesDocument::parse(dashboard);

        // Added at the end of an existing group; values that read as numbers stay strings.
        HomepageService sonarr { {}, u"Media"_s, u"Sonarr"_s, u"http://192.168.1.20:8989"_s, u"8989"_s, {}, {}, {}, true };
        // plan() works on a const document: it checks the request and returns the summary and the
        // resulting service without changing anything, and apply() does the change. The request
        // says hasWidget is true, but a new entry has no widget in the file, so the planned
        // service says false.
        ServicesChange add = document.plan(u"add"_s, serviceBody(sonarr));
        QCOMPARE(add.summary, u"Ajout de « Sonarr » dans « Media »."_s);
        // The request carries no id. The planned one is derived from group and name, so a client
        // knows it before the file is written.
        QCOMPARE(add.service->id, ServicesDocument::serviceId(u"Media"_s, u"Sonarr"_s));
        QVERIFY(!add.service->hasWidget);
        ServicesDocument after = reread(changed(document, u"add"_s, serviceBody(sonarr)));
        QCOMPARE(service(after, 0, 2).name, u"Sonarr"_s);
        QCOMPARE(service(after, 0, 2).description, u"8989"_s);
        // A group that does not exist yet is made at the end.
        sonarr.group = u"Séries"_s;
        // Now five groups: Media, Tools, Empty, the new one at index 3, and the nested group
        // pushed from index 3 to 4.
        after = reread(changed(after, u"add"_s, serviceBody(sonarr)));
        QCOMPARE(after.groups().at(3).name, u"Séries"_s); // after the top-level groups, before the nested one
        QCOMPARE(after.groups().at(3).services.size(), 1);

        // Renamed and moved to another group: its widget and other fields go with it.
        HomepageService torrent = service(document, 1, 0);
        // Only group, name and icon change; the id still belongs to the entry in Tools. It names
        // the source, while the other fields describe the target, so one update can rename and
        // move at once.
        torrent.group = u"Empty"_s;
        torrent.name = u"qBittorrent 5"_s;
        torrent.icon = u"qbittorrent.png"_s;
        ServicesChange update = document.plan(u"update"_s, serviceBody(torrent));
        QCOMPARE(update.summary, u"Mise à jour de « qBittorrent » vers « qBittorrent 5 »."_s);
        QVERIFY(update.service->hasWidget);
        after = reread(changed(document, u"update"_s, serviceBody(torrent)));
        // Moving the last service out of a top-level group leaves the group in place. A nested
        // group may not be emptied this way, as nestedGroups shows.
        QVERIFY(after.groups().at(1).services.isEmpty());
        const HomepageService &moved = service(after, 2, 0);
        QCOMPARE(moved.name, u"qBittorrent 5"_s);
        QCOMPARE(moved.icon, u"qbittorrent.png"_s);
        QCOMPARE(moved.href, u"http://192.168.1.20:8080"_s);
        QVERIFY(moved.hasWidget);
        // The entry had no icon, so the new field goes after its last one. The widgets block,
        // which the request does not contain, has moved with the entry unchanged.
        QVERIFY(after.serialize().contains("- Empty:\n    - qBittorrent 5:\n        href: http://192.168.1.20:8080\n"
                                           "        widgets:\n          - type: qbittorrent\n        icon: qbittorrent.png\n"));
        // Plex holds the anchor that Jellyfin's alias uses: after Jellyfin the alias would come
        // first and the file would no longer read, so the move is refused.
        HomepageService plex = service(document, 0, 0);
        plex.group = u"Empty"_s;
        // Status 422 marks a request that is valid in itself but whose result could not be written
        // so that it reads back as planned. It differs from the 400 that a malformed request gets.
        QCOMPARE(failureOf([&] { (void)changed(document, u"update"_s, serviceBody(plex)); }),
            u"422 "_s + AgentMessage::changeNotConfined);

        const ServicesChange removal = document.plan(u"delete"_s, serviceBody(service(document, 1, 0)));
        QCOMPARE(removal.summary, u"Suppression de « qBittorrent » dans « Tools »."_s);
        after = reread(changed(document, u"delete"_s, serviceBody(service(document, 1, 0))));
        QVERIFY(after.groups().at(1).services.isEmpty());
        QVERIFY(after.serialize().contains("Storage")); // the nested group stays

        // Groups in a new order; the nested group stays where it was.
        const auto orderOf = [&document](const QList<qsizetype> &media) {
            // media lists positions within the Media group, so { 0, 1 } is the present order and {
            // 1, 0 } swaps Plex and Jellyfin.
            OrderedJson ids = OrderedJson::array();
            for (const qsizetype index : media)
                ids.push_back(json::toStd(service(document, 0, index).id));
            // An order must name each top-level group once and all of its services. The group
            // inside Tools is not listed, as it is not a service of Tools. In these initializer
            // lists, a list of pairs that start with a string becomes a JSON object and other
            // lists become arrays.
            return OrderedJson { { "order",
                { { { "name", "Empty" }, { "serviceIds", OrderedJson::array() } },
                    { { "name", "Tools" }, { "serviceIds", { json::toStd(service(document, 1, 0).id) } } },
                    { { "name", "Media" }, { "serviceIds", ids } } } } };
        };
        const OrderedJson order = orderOf({ 0, 1 });
        QCOMPARE(document.plan(u"reorder"_s, order).summary, u"Réorganisation des groupes et services."_s);
        after = reread(changed(document, u"reorder"_s, order));
        // Requested as Empty, Tools, Media, so Media has gone from index 0 to 2 and Tools stays at
        // 1.
        QCOMPARE(after.groups().at(0).name, u"Empty"_s);
        QCOMPARE(after.groups().at(2).services.at(0).name, u"Plex"_s);
        // The raw tree shows that the nested group is still the second item of Tools, behind the
        // one service.
        const YAML::Node root = YAML::Load(after.serialize().toStdString());
        QVERIFY(root[1]["Tools"][1]["Storage"].IsSequence());
        // Jellyfin's alias before Plex's anchor would no longer read.
        QCOMPARE(failureOf([&] { (void)changed(document, u"reorder"_s, orderOf({ 1, 0 })); }),
            u"422 "_s + AgentMessage::changeNotConfined);
    }

    // Every kind of change on a file written by hand, as written, with a byte-order mark and with
    // CRLF line ends: the text changes in the entry's lines alone, and read again, every other
    // service is as it was.
    void changesTouchOnlyTheirLines_data()
    {
        // The request travels as dumped JSON text and is parsed again by the test. removed and
        // added are the two halves that changedLines must return.
        QTest::addColumn<bool>("bom");
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("removed");
        QTest::addColumn<QByteArray>("added");

        // The ids used in the requests come from the plain text. They hold for the other three
        // variants too, because an id depends on names alone and not on line ends or a byte-order
        // mark.
        const ServicesDocument document = ServicesDocument::parse(handWritten);
        const HomepageService plex = service(document, 0, 0);
        const HomepageService jellyfin = service(document, 0, 1);
        const HomepageService router = service(document, 1, 0);
        const HomepageService switchEntry = service(document, 1, 1);
        // Infrastructure holds Storage, which holds Backups: groups inside groups, two deep.
        const HomepageService nas = service(document, 3, 0);
        // In this fixture the groups are 0 Media, 1 Infrastructure, 2 Sandbox, then the nested 3
        // Storage and 4 Backups.
        const HomepageService offsite = service(document, 4, 0);
        // One change and the exact lines it may remove and add, written with "\n" line ends. An
        // empty literal means that no line is expected on that side; a null array on both sides
        // marks a move of whole groups, which the test checks in another way.
        struct Row
        {
            const char *name;
            QString action;
            OrderedJson request;
            QByteArray removed;
            QByteArray added;
        };
        // Takes the service by value, so the edit works on a copy and the services above stay
        // usable for the following rows.
        const auto edited = [](HomepageService service, const std::function<void(HomepageService &)> &edit) {
            edit(service);
            return serviceBody(service);
        };
        // A new entry in a top-level group with nothing but a name and an address. The id and the
        // group path stay empty.
        const auto added = [](const char *group, const char *name, const char *href) {
            return serviceBody({ {}, QString::fromUtf8(group), QString::fromUtf8(name), QString::fromUtf8(href), {}, {}, {}, {}, false });
        };
        // Jellyfin exactly as the file has it, quotes and trailing comment included. Deleting,
        // moving and reordering must carry these bytes as they are, so the three rows share one
        // constant.
        const QByteArray jellyfinLines = "    - 'Jellyfin':\n"
                                         "        href: 'http://192.168.1.20:8096'\n"
                                         "        description: 'Free software'   # moved from Emby\n"
                                         "        icon: jellyfin.png\n";
        // The group's own name is the last element of its path, and both are sent. path.last() is
        // read before the path is moved into the service; the other way round it would read from
        // an emptied list.
        const auto addedInside = [](QStringList path, const char *name, const char *href) {
            HomepageService service { {}, path.last(), QString::fromUtf8(name), QString::fromUtf8(href), {}, {}, {}, {}, false };
            service.groupPath = std::move(path);
            return serviceBody(service);
        };
        const QStringList storage { u"Infrastructure"_s, u"Storage"_s };
        // Entries in this group start at 12 spaces, those in a top-level group at 4. Jellyfin
        // moved here is expected with all its lines shifted by 8 spaces, and with its quotes and
        // comment unchanged.
        const QStringList backups { u"Infrastructure"_s, u"Storage"_s, u"Backups"_s };
        // NAS starts at 8 spaces inside Storage. Moved out to Sandbox it is expected at 4, with
        // the widget block shifted by the same amount so that its inner structure stays the same.
        const QByteArray nasLines = "        - NAS:\n"
                                    "            href: http://192.168.1.2\n"
                                    "            widget:\n"
                                    "              type: truenas\n"
                                    "              key: \"{{HOMEPAGE_FILE_TRUENAS_KEY}}\"\n";
        // Takes the services in the order wanted and returns their ids, the form that "serviceIds"
        // needs.
        const auto ids = [](std::initializer_list<HomepageService> services) {
            OrderedJson list = OrderedJson::array();
            for (const HomepageService &service : services)
                list.push_back(json::toStd(service.id));
            return list;
        };
        // Each row fixes how a value's written style outlives the edit. In the literal description
        // "Gateway" is unchanged, so only its second line is replaced. A quoted one-line value
        // given a line break becomes a literal block, with "|-" because the new text has no line
        // break at its end. An icon given to the entry that merges the router's fields is added as
        // a line of its own and does not touch the router's.
        const std::vector<Row> rows {
            { "folded description", u"update"_s,
                edited(plex, [](auto &s) { s.description = u"Films, shows and music\n"_s; }),
                "          Films and shows\n          for the family\n", "          Films, shows and music\n" },
            { "single-quoted address", u"update"_s,
                edited(jellyfin, [](auto &s) { s.href = u"http://192.168.1.20:8097"_s; }),
                "        href: 'http://192.168.1.20:8096'\n", "        href: 'http://192.168.1.20:8097'\n" },
            { "quoted name", u"update"_s, edited(jellyfin, [](auto &s) { s.name = u"Jellyfin 10"_s; }),
                "    - 'Jellyfin':\n", "    - 'Jellyfin 10':\n" },
            { "value before a comment", u"update"_s,
                edited(jellyfin, [](auto &s) { s.description = u"Free software, at last"_s; }),
                "        description: 'Free software'   # moved from Emby\n",
                "        description: 'Free software, at last'   # moved from Emby\n" },
            { "literal description", u"update"_s,
                edited(router, [](auto &s) { s.description = u"Gateway\nDNS and DHCP\n"_s; }), "          and DNS\n",
                "          DNS and DHCP\n" },
            { "line breaks where one line was", u"update"_s,
                edited(switchEntry, [](auto &s) { s.description = u"Core switch\nRack 1"_s; }),
                "        description: \"Core switch\"\n", "        description: |-\n          Core switch\n          Rack 1\n" },
            { "double-quoted description", u"update"_s,
                edited(switchEntry, [](auto &s) { s.description = u"Core switch, rack 1"_s; }),
                "        description: \"Core switch\"\n", "        description: \"Core switch, rack 1\"\n" },
            { "the anchored entry", u"update"_s, edited(router, [](auto &s) { s.icon = u"router.svg"_s; }),
                "        icon: router.png\n", "        icon: router.svg\n" },
            { "own field over a merged one", u"update"_s,
                edited(switchEntry, [](auto &s) { s.icon = u"switch.png"_s; }), "", "        icon: switch.png\n" },
            { "placeholder address", u"update"_s,
                edited(router, [](auto &s) { s.href = u"{{HOMEPAGE_VAR_GATEWAY_URL}}"_s; }),
                "        href: {{HOMEPAGE_VAR_ROUTER_URL}}\n", "        href: {{HOMEPAGE_VAR_GATEWAY_URL}}\n" },
            { "field removed", u"update"_s, edited(plex, [](auto &s) { s.icon.clear(); }), "        icon: plex.png\n", "" },
            { "field added", u"update"_s, edited(jellyfin, [](auto &s) { s.container = u"jellyfin"_s; }), "",
                "        container: jellyfin\n" },
            { "moved to another group", u"update"_s, edited(jellyfin, [](auto &s) { s.group = u"Sandbox"_s; }),
                jellyfinLines, jellyfinLines },
            { "delete before a commented-out service", u"delete"_s, serviceBody(jellyfin), jellyfinLines, "" },
            { "delete with its inner comments", u"delete"_s, serviceBody(plex),
                "    - Plex:\n"
                "        href: \"{{HOMEPAGE_VAR_PLEX_URL}}\"\n"
                "        description: >\n"
                "          Films and shows\n"
                "          for the family\n"
                "        icon: plex.png\n"
                "        widget:\n"
                "          type: plex\n"
                "          url: http://192.168.1.20:32400\n"
                "          key: {{HOMEPAGE_VAR_PLEX_KEY}}\n"
                "          # fields: [movies, shows]\n",
                "" },
            { "add to a group", u"add"_s, added("Media", "Sonarr", "http://192.168.1.20:8989"), "",
                "    - Sonarr:\n        href: http://192.168.1.20:8989\n" },
            { "add after a nested group", u"add"_s, added("Infrastructure", "Proxmox", "{{HOMEPAGE_VAR_PVE_URL}}"), "",
                "    - Proxmox:\n        href: {{HOMEPAGE_VAR_PVE_URL}}\n" },
            { "add to an empty group", u"add"_s, added("Sandbox", "Pi-hole", "http://192.168.1.5/admin"), "",
                "    - Pi-hole:\n        href: http://192.168.1.5/admin\n" },
            { "add to a new group", u"add"_s, added("Games", "Steam", "http://192.168.1.30"), "",
                "- Games:\n    - Steam:\n        href: http://192.168.1.30\n" },
            { "edit in a nested group", u"update"_s, edited(nas, [](auto &s) { s.name = u"NAS 2"_s; }),
                "        - NAS:\n", "        - NAS 2:\n" },
            { "edit two deep", u"update"_s, edited(offsite, [](auto &s) { s.href = u"https://backup.example.com:8443"_s; }),
                "                href: https://backup.example.com\n", "                href: https://backup.example.com:8443\n" },
            { "delete in a nested group", u"delete"_s, serviceBody(nas), nasLines, "" },
            { "add to a nested group", u"add"_s, addedInside(storage, "Scrutiny", "http://192.168.1.2:8080"), "",
                "        - Scrutiny:\n            href: http://192.168.1.2:8080\n" },
            { "add two deep", u"add"_s, addedInside(backups, "Restic", "https://restic.example.com"), "",
                "            - Restic:\n                href: https://restic.example.com\n" },
            { "moved into a nested group", u"update"_s,
                edited(jellyfin, [&backups](auto &s) { s.group = u"Backups"_s; s.groupPath = backups; }), jellyfinLines,
                "            - 'Jellyfin':\n"
                "                href: 'http://192.168.1.20:8096'\n"
                "                description: 'Free software'   # moved from Emby\n"
                "                icon: jellyfin.png\n" },
            { "moved out of a nested group", u"update"_s,
                edited(nas, [](auto &s) { s.group = u"Sandbox"_s; s.groupPath.clear(); }), nasLines,
                "    - NAS:\n"
                "        href: http://192.168.1.2\n"
                "        widget:\n"
                "          type: truenas\n"
                "          key: \"{{HOMEPAGE_FILE_TRUENAS_KEY}}\"\n" },
            { "services reordered", u"reorder"_s,
                { { "order",
                    { { { "name", "Media" }, { "serviceIds", ids({ jellyfin, plex }) } },
                        { { "name", "Infrastructure" }, { "serviceIds", ids({ router, switchEntry }) } },
                        { { "name", "Sandbox" }, { "serviceIds", OrderedJson::array() } } } } },
                "\n" + jellyfinLines, jellyfinLines + "\n" },
            { "groups reordered", u"reorder"_s,
                { { "order",
                    { { { "name", "Infrastructure" }, { "serviceIds", ids({ router, switchEntry }) } },
                        { { "name", "Sandbox" }, { "serviceIds", OrderedJson::array() } },
                        { { "name", "Media" }, { "serviceIds", ids({ plex, jellyfin }) } } } } },
                QByteArray(), QByteArray() },
        };
        // Each row runs four times, with and without a byte-order mark and with both kinds of line
        // end, because an edit by position in the text could go wrong in any of them.
        for (const bool bom : { false, true }) {
            for (const bool crlf : { false, true }) {
                for (const Row &row : rows) {
                    // Starting from a QByteArray makes + join texts; with two plain literals it
                    // would not compile. The suffix keeps the row names distinct in the test's
                    // output.
                    const QByteArray name = QByteArray(row.name) + (bom ? ", byte-order mark" : "") + (crlf ? ", CRLF" : "");
                    QTest::newRow(name.constData()) << bom << crlf << row.action << json::dump(row.request)
                                                    << withLineEnds(row.removed, crlf) << withLineEnds(row.added, crlf);
                }
            }
        }
    }

    void changesTouchOnlyTheirLines()
    {
        QFETCH(bool, bom);
        QFETCH(bool, crlf);
        QFETCH(QString, action);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, removed);
        QFETCH(QByteArray, added);

        // The three bytes are the UTF-8 byte-order mark. It goes in front after the line ends are
        // converted, so it is the very start of the file.
        const QByteArray input = (bom ? "\xef\xbb\xbf" : "") + withLineEnds(handWritten, crlf);
        const ServicesDocument document = ServicesDocument::parse(input);
        const OrderedJson body = OrderedJson::parse(request);
        // Planned here to get the service the change promises. changed() plans again on its own
        // copy, so the two must agree for the comparisons below to hold.
        const ServicesChange change = document.plan(action, body);
        const ServicesDocument after = changed(document, action, body);
        const QByteArray written = after.serialize();
        // Checks both directions: a mark that was there is kept, and none is put in where there
        // was none.
        QCOMPARE(written.startsWith("\xef\xbb\xbf"), bom);
        // Tests for null, not for emptiness: a row that adds or removes nothing on one side holds
        // an empty but non-null text and belongs in the other branch.
        if (removed.isNull() && added.isNull()) {
            // Whole groups move: each keeps its own lines, comments and blank lines.
            QCOMPARE(written.size(), input.size());
            QVERIFY2(written.contains(withLineEnds("- Infrastructure:\n    - Router: &router\n", crlf)), written.constData());
            QVERIFY2(written.contains(withLineEnds("# Still to sort out\n- Sandbox:\n\n- Media:   # films and shows\n", crlf)),
                written.constData());
        } else {
            // Compared against the input with its real line ends, so a change that turned CRLF
            // into LF elsewhere in the file would appear here as extra lines.
            const auto lines = changedLines(input, written);
            QCOMPARE(lines.first, removed);
            QCOMPARE(lines.second, added);
        }

        // Read again: every other service is as it was, the changed one as asked.
        const ServicesDocument back = ServicesDocument::parse(written);
        // Holds both the planned id and the one in the request, because a rename or a move gives
        // the entry a new id: the old one is left out of the original and the new one out of the
        // file read back. An addition has no id in its request, and the empty string then matches
        // nothing.
        QStringList touched;
        if (change.service)
            touched = { change.service->id, QString::fromStdString(body["service"].value("id", std::string())) };
        // An entry that merges the changed one in takes the change too (mergedFieldsPassOn).
        if (change.service && change.service->name == u"Router")
            touched.append(service(document, 1, 1).id);
        QCOMPARE(servicesBut(back, touched), servicesBut(document, touched));
        // A deletion has no entry left to look for, and a reorder changes none, so only these two
        // kinds go on.
        if (change.kind == ServicesChange::Kind::Add || change.kind == ServicesChange::Kind::Update) {
            // Name and path are both compared, since a nested group can have the same name as a
            // group elsewhere.
            const auto found = std::find_if(back.groups().begin(), back.groups().end(), [&change](const HomepageGroup &group) {
                return group.name == change.service->group && group.path == change.service->groupPath;
            });
            QVERIFY(found != back.groups().end());
            HomepageService expected = *change.service;
            const auto same = std::find_if(found->services.begin(), found->services.end(),
                [&expected](const HomepageService &service) { return service.id == expected.id; });
            QVERIFY(same != found->services.end());
            // The widget flag is taken from what was read back, so the comparison covers the
            // remaining fields.
            expected.hasWidget = same->hasWidget;
            QCOMPARE(*same, expected);
        }
    }

    // Groups inside groups are listed apart, with their path, so a program that knows none of
    // them reads the groups as before; a reorder moves services, and nested groups keep their place.
    void nestedGroups()
    {
        // Lab stands before the services of Home, and Rack between two services of Lab, so a
        // reorder has to leave a group in place both at the start and in the middle. The name
        // Router occurs in Home and in Rack.
        const QByteArray input = "- Home:\n"
                                 "    - Lab:\n"
                                 "        - Pi:\n"
                                 "            href: http://10.0.0.2\n"
                                 "        - Rack:   # two deep\n"
                                 "            - Switch:\n"
                                 "                href: http://10.0.0.3\n"
                                 "            - Router:\n"
                                 "                href: http://10.0.0.1\n"
                                 "        - NUC:\n"
                                 "            href: http://10.0.0.4\n"
                                 "    - Router:\n"
                                 "        href: http://10.0.0.1\n"
                                 "    - Printer:\n"
                                 "        href: http://10.0.0.9\n";
        // The groups come out as 0 Home, 1 Lab, 2 Rack.
        const ServicesDocument document = ServicesDocument::parse(input);
        const OrderedJson json = document.toJson(u"r"_s);
        // "groups" holds the top-level groups alone, and the two entries of Home do not include
        // Lab. "nestedGroups" is a list of its own, with Lab at 0 and Rack at 1.
        QCOMPARE(json["groups"].size(), 1u);
        QCOMPARE(json["groups"][0]["services"].size(), 2u);
        QCOMPARE(json::dump(json["nestedGroups"][1]["path"]), QByteArray(R"(["Home","Lab","Rack"])"));
        QCOMPARE(json::dump(json["nestedGroups"][1]["services"][0]["groupPath"]), QByteArray(R"(["Home","Lab","Rack"])"));
        const HomepageService pi = service(document, 1, 0);
        const HomepageService nuc = service(document, 1, 1);
        const HomepageService rackSwitch = service(document, 2, 0);
        const HomepageService rackRouter = service(document, 2, 1);
        // The same name in another group is another service.
        QVERIFY(rackRouter.id != service(document, 0, 0).id);

        // Wraps group entries as the body of a reorder, in the order given.
        const auto order = [](std::initializer_list<OrderedJson> groups) {
            return OrderedJson { { "order", OrderedJson(groups) } };
        };
        // Turns services into the list of ids in the order wanted, as "serviceIds" expects it.
        const auto ids = [](std::initializer_list<HomepageService> services) {
            OrderedJson list = OrderedJson::array();
            for (const HomepageService &service : services)
                list.push_back(json::toStd(service.id));
            return list;
        };
        // Printer at index 1 comes first, then Router. A top-level group needs no "path", and Lab
        // is not mentioned: nested groups that an order leaves out keep their services as they
        // are.
        const OrderedJson home { { "name", "Home" }, { "serviceIds", ids({ service(document, 0, 1), service(document, 0, 0) }) } };
        // The top-level services swap; Lab stays first, with all its lines.
        const QByteArray printer = "    - Printer:\n        href: http://10.0.0.9\n";
        const QByteArray swapped = changed(document, u"reorder"_s, order({ home })).serialize();
        // The two entries have two lines each, so the diff is a tie and changedLines reports
        // Printer, which moved up, as both added and removed. Lab's lines appear on neither side.
        QCOMPARE(changedLines(input, swapped), qMakePair(printer, printer));
        QVERIFY(swapped.startsWith("- Home:\n    - Lab:\n        - Pi:\n"));
        // Two deep, and one deep around a nested group that keeps its place.
        const OrderedJson rack { { "name", "Rack" }, { "path", { "Home", "Lab", "Rack" } }, { "serviceIds", ids({ rackRouter, rackSwitch }) } };
        // A nested group is named by its full path from the top. Its services are listed without
        // Rack, which sits between them.
        const OrderedJson lab { { "name", "Lab" }, { "path", { "Home", "Lab" } }, { "serviceIds", ids({ nuc, pi }) } };
        // All three levels change in one request, and the groups need not be listed in the order
        // of the file: Rack comes before Lab, which holds it.
        const QByteArray reordered = changed(document, u"reorder"_s, order({ home, rack, lab })).serialize();
        // In Lab the services trade places around Rack: Pi, Rack, NUC becomes NUC, Rack, Pi. Rack
        // keeps its comment and its place while its own two services swap inside it.
        QCOMPARE(reordered, QByteArray("- Home:\n"
                                       "    - Lab:\n"
                                       "        - NUC:\n"
                                       "            href: http://10.0.0.4\n"
                                       "        - Rack:   # two deep\n"
                                       "            - Router:\n"
                                       "                href: http://10.0.0.1\n"
                                       "            - Switch:\n"
                                       "                href: http://10.0.0.3\n"
                                       "        - Pi:\n"
                                       "            href: http://10.0.0.2\n"
                                       "    - Printer:\n"
                                       "        href: http://10.0.0.9\n"
                                       "    - Router:\n"
                                       "        href: http://10.0.0.1\n"));

        // Refused: a nested group named without its path (an older program would make a top-level
        // group the dashboard does not show), a path that leads nowhere, a nested group left empty.
        HomepageService added { {}, u"Rack"_s, u"NAS"_s, u"http://10.0.0.5"_s, {}, {}, {}, {}, false };
        QCOMPARE(failureOf([&] { (void)document.plan(u"add"_s, serviceBody(added)); }), u"400 "_s + AgentMessage::nestedGroup);
        // Rack exists, but inside Lab. A path that skips a level is refused and not completed, and
        // the path below fails the same way because Lab holds no second Lab.
        added.groupPath = QStringList { u"Home"_s, u"Rack"_s };
        QCOMPARE(failureOf([&] { (void)document.plan(u"add"_s, serviceBody(added)); }), u"400 "_s + AgentMessage::invalidGroup);
        added.groupPath = QStringList { u"Home"_s, u"Lab"_s, u"Lab"_s };
        QCOMPARE(failureOf([&] { (void)document.plan(u"add"_s, serviceBody(added)); }), u"400 "_s + AgentMessage::invalidGroup);
        // With Switch gone, Router is the last service of Rack. Both deleting it and moving it
        // away would leave the nested group empty, so both are refused.
        const ServicesDocument oneLeft = changed(document, u"delete"_s, serviceBody(rackSwitch));
        QCOMPARE(failureOf([&] { (void)oneLeft.plan(u"delete"_s, serviceBody(rackRouter)); }), u"400 "_s + AgentMessage::lastNestedService);
        HomepageService away = rackRouter;
        away.group = u"Home"_s;
        away.groupPath.clear();
        // Home already has a Router. The new name keeps the name check from refusing the move, so
        // the failure can only come from the rule about the last service.
        away.name = u"Core router"_s;
        QCOMPARE(failureOf([&] { (void)oneLeft.plan(u"update"_s, serviceBody(away)); }), u"400 "_s + AgentMessage::lastNestedService);
        // A path in the order that names no group.
        const OrderedJson nowhere { { "name", "Rack" }, { "path", { "Home", "Rack" } }, { "serviceIds", OrderedJson::array() } };
        QCOMPARE(failureOf([&] { (void)document.plan(u"reorder"_s, order({ home, nowhere })); }), u"400 "_s + AgentMessage::invalidGroup);
    }

    // The same on a file of 2,000 services: one entry's lines, nothing else.
    void largeFileChangesOneEntry()
    {
        // Builds the text by hand with comments, blank lines and widgets at different intervals,
        // so that the entries do not all look alike and an edit that miscounts lines is noticed.
        QByteArray input = "# 2,000 services\n\n";
        // 40 groups of 50 services. The number runs on across the groups as group * 50 + index, so
        // each service name occurs once in the file.
        for (int group = 0; group < 40; ++group) {
            input += "- Group " + QByteArray::number(group) + ":\n";
            for (int index = 0; index < 50; ++index) {
                const QByteArray number = QByteArray::number(group * 50 + index);
                if (index % 10 == 0)
                    input += "    # Rack " + number + "\n";
                input += "    - \"Service " + number + "\":\n        href: 'http://10.0." + QByteArray::number(group)
                    + "." + QByteArray::number(index + 1) + ":8080'\n        description: 'Number " + number + "'\n";
                // The three intervals fall differently. Index 21 is a multiple of 7 and gets a
                // widget, but it has no comment above it, as 21 is not a multiple of 10, and no
                // blank line after it, as 21 % 5 is 1.
                if (index % 7 == 0)
                    input += "        widget:\n          type: customapi\n          key: {{HOMEPAGE_VAR_KEY_" + number + "}}\n";
                if (index % 5 == 4)
                    input += "\n";
            }
        }
        const ServicesDocument document = ServicesDocument::parse(input);
        QCOMPARE(document.groups().size(), 40);
        // Group 30, index 21 is number 30 * 50 + 21 = 1521, and its address ends in 30 and 22, as
        // the last part is the index plus one.
        HomepageService target = service(document, 30, 21);
        target.description = u"Number 1521, edited"_s;
        ServicesDocument after = changed(document, u"update"_s, serviceBody(target));
        QCOMPARE(changedLines(input, after.serialize()),
            qMakePair(QByteArray("        description: 'Number 1521'\n"), QByteArray("        description: 'Number 1521, edited'\n")));
        // Starts again from the unedited document, so the removed description is the original one.
        after = changed(document, u"delete"_s, serviceBody(target));
        QCOMPARE(changedLines(input, after.serialize()).second, QByteArray());
        // Six lines go: the three that every entry has and the three of its widget. The comments
        // and blank lines around it belong to its neighbours and stay.
        QCOMPARE(changedLines(input, after.serialize()).first,
            QByteArray("    - \"Service 1521\":\n        href: 'http://10.0.30.22:8080'\n        description: 'Number 1521'\n"
                       "        widget:\n          type: customapi\n          key: {{HOMEPAGE_VAR_KEY_1521}}\n"));
        // A new entry takes the quoting of the ones around it: double quotes for the name and
        // single quotes for the address, though neither needs them. In a group of the hand-written
        // file a new entry is written plain.
        after = changed(document, u"add"_s, serviceBody({ {}, u"Group 39"_s, u"Service 2000"_s, u"http://10.0.40.1"_s, {}, {}, {}, {}, false }));
        QCOMPARE(changedLines(input, after.serialize()),
            qMakePair(QByteArray(), QByteArray("    - \"Service 2000\":\n        href: 'http://10.0.40.1'\n")));
    }

    // A merge key's fields are shown as the entry's, marked inherited; an edit writes only the
    // entry's own fields, and one of the entry merged in reaches every entry that merges it.
    // An entry with a "name" field is listed, checked for duplicates and renamed by that field,
    // as Homepage shows it; its key stays as written.
    void nameFieldNamesTheEntry_data()
    {
        // index is the entry's place in the only group used. An empty name or href means that the
        // row leaves that field as it is.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("href");
        QTest::addColumn<QByteArray>("removed");
        QTest::addColumn<QByteArray>("added");

        QTest::newRow("renamed by its field") << 0 << u"Jellyfin 10"_s << QString()
                                              << text("        name: Jellyfin   # the name the dashboard shows\n")
                                              << text("        name: Jellyfin 10   # the name the dashboard shows\n");
        QTest::newRow("other field, name kept") << 0 << QString() << u"http://192.168.1.21:8096"_s
                                                << text("        href: http://192.168.1.20:8096\n")
                                                << text("        href: http://192.168.1.21:8096\n");
        // A flow map is written again as one, on the entry's own line.
        QTest::newRow("renamed in flow style") << 2 << u"Audiobooks"_s << QString()
                                               << text("    - ab: { name: Audiobookshelf, href: \"http://192.168.1.20:13378\" }\n")
                                               << text("    - ab: {name: Audiobooks, href: http://192.168.1.20:13378}\n");
        // With no "name" field the key itself is the shown name, so here a rename does change the
        // key.
        QTest::newRow("without a field, the key") << 1 << u"Plex Server"_s << QString() << text("    - Plex:\n")
                                                  << text("    - Plex Server:\n");
    }

    void nameFieldNamesTheEntry()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, href);
        QFETCH(QByteArray, removed);
        QFETCH(QByteArray, added);
        // The third entry shows the rule: its key is "ab", but it is listed as Audiobookshelf. The
        // edit below starts from that shown name, so sending it back unchanged must not count as a
        // rename.
        const ServicesDocument document = ServicesDocument::parse(namedEntries);
        QStringList names;
        for (const HomepageService &entry : document.groups().first().services)
            names.append(entry.name);
        QCOMPARE(names, (QStringList { u"Jellyfin"_s, u"Plex"_s, u"Audiobookshelf"_s }));

        // The rows count entries in the order of the file, and an update does not move an entry
        // within its group, so the same index finds it again afterwards.
        HomepageService edited = service(document, 0, index);
        if (!name.isEmpty())
            edited.name = name;
        if (!href.isEmpty())
            edited.href = href;
        const QByteArray written = changed(document, u"update"_s, serviceBody(edited)).serialize();
        QCOMPARE(changedLines(namedEntries, written), qMakePair(removed, added));
        // Copied, not held by reference: the document parsed here is gone at the end of the
        // statement.
        const HomepageService back = service(ServicesDocument::parse(written), 0, index);
        QCOMPARE(back.name, edited.name);
        QCOMPARE(back.href, edited.href);

        // The dashboard's name is the one a new entry may not take.
        const HomepageService twin { {}, u"Media"_s, u"Jellyfin"_s, u"http://192.168.1.30"_s, {}, {}, {}, {}, false };
        // left(3) keeps the status alone. The address differs from the existing entry's, so it is
        // the shown name that makes the new entry a duplicate.
        QCOMPARE(failureOf([&] { (void)document.plan(u"add"_s, serviceBody(twin)); }).left(3), u"400"_s);
    }

    // Uses the two entries of Infrastructure: the router at index 0 holds the anchor, and the
    // switch at index 1 merges its fields in and overrides some of them.
    void mergedFieldsPassOn()
    {
        const ServicesDocument document = ServicesDocument::parse(handWritten);
        const HomepageService &switchEntry = service(document, 1, 1);
        QCOMPARE(switchEntry.icon, u"router.png"_s);
        QCOMPARE(switchEntry.href, u"http://192.168.1.3"_s); // its own wins
        // Lists the names of the fields whose value comes from the merge. The address is not among
        // them, because the entry has its own and that one wins.
        QCOMPARE(switchEntry.inherited, QStringList { u"icon"_s });
        QVERIFY(service(document, 1, 0).inherited.isEmpty());
        QCOMPARE(json::dump(document.toJson(u"r"_s)["groups"][1]["services"][1]["inherited"]), QByteArray("[\"icon\"]"));

        // The edit is made to the router alone. The switch shows the new icon after reading again
        // because the file still holds the merge and not a copied value, which is why the icon is
        // still listed as inherited.
        HomepageService router = service(document, 1, 0);
        router.icon = u"router.svg"_s;
        const ServicesDocument after = reread(changed(document, u"update"_s, serviceBody(router)));
        QCOMPARE(service(after, 1, 1).icon, u"router.svg"_s);
        QCOMPARE(service(after, 1, 1).inherited, QStringList { u"icon"_s });

        // The merged value sent back unchanged writes nothing; a new one becomes the entry's own.
        HomepageService edited = switchEntry;
        // The request carries the merged icon along, since a client sends back the whole entry it
        // was shown.
        edited.description = u"Core switch, rack 2"_s;
        const ServicesChange change = document.plan(u"update"_s, serviceBody(edited));
        QCOMPARE(change.service->inherited, QStringList { u"icon"_s });
        // One line changes. An extra icon line here would cut the switch off from later changes of
        // the router's icon.
        const QByteArray written = changed(document, u"update"_s, serviceBody(edited)).serialize();
        QCOMPARE(changedLines(handWritten, written),
            qMakePair(QByteArray("        description: \"Core switch\"\n"), QByteArray("        description: \"Core switch, rack 2\"\n")));
    }

    // Homepage orders the groups by settings.yaml's layout when it names any; the agent only reads it.
    void layoutOrdersGroups_data()
    {
        // The null array in the first row stands for a file that does not exist, not for an empty
        // one.
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("orders");
        QTest::newRow("no settings.yaml") << QByteArray() << false;
        QTest::newRow("layout as a map") << text("title: Home\nlayout:\n  Media:\n    style: row\n  Tools:\n") << true;
        QTest::newRow("layout as a list") << text("layout:\n  - Media:\n      columns: 4\n") << true;
        QTest::newRow("empty layout") << text("layout: {}\n") << false;
        QTest::newRow("no layout") << text("title: Home\ntheme: dark\n") << false;
        QTest::newRow("a placeholder in the settings") << text("title: {{HOMEPAGE_VAR_TITLE}}\nlayout:\n  Media:\n") << true;
        QTest::newRow("not YAML") << text("layout: [\n") << false;
    }

    void layoutOrdersGroups()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, orders);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"settings.yaml"_s);
        // isNull() tells the row without a file from a row with an empty one. The QFile lives in
        // this block on purpose: its destructor flushes and closes the file before the settings
        // are read below.
        if (!settings.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        // A missing or broken file gives false and no exception, so faults in the settings cannot
        // keep the services from being shown.
        QCOMPARE(AgentApi::layoutOrdersGroups(path), orders);
    }

    // Files on which fuzzing once made the agent write a file it then refused: now a change is
    // either refused or written as a text that reads again.
    void writesOnlyWhatReadsAgain_data()
    {
        // Each text either ends or begins in a way that makes adding an entry difficult: a tag
        // with nothing after it, a missing last line break, a directive or a document end marker.
        // The rows do not say which outcome is expected, only that it is one of the two allowed.
        QTest::addColumn<QByteArray>("yaml");
        QTest::newRow("a tag at the very end") << text("- A:\n    - X:\n        href: http://a\n!");
        QTest::newRow("a tag alone at the end") << text("- A:\n    - X: {}\n- B: !");
        QTest::newRow("a percent line after the marker") << text("---\n%x\n- A:\n    - X: {}\n");
        QTest::newRow("a directive") << text("%YAML 1.2\n---\n- A:\n    - X: {}\n");
        QTest::newRow("no final line break") << text("- A:\n    - X:\n        href: http://a");
        QTest::newRow("a document end") << text("- A:\n    - X: {}\n...\n# done\n");
    }

    void writesOnlyWhatReadsAgain()
    {
        QFETCH(QByteArray, yaml);
        std::optional<ServicesDocument> document;
        // A text that is refused when read also satisfies the rule, so the test ends there. The
        // optional holds the document because it has to be used after the try block.
        try {
            document = ServicesDocument::parse(yaml);
        } catch (const AgentError &) {
            return; // refused as it is: nothing can be written to it
        }
        // One addition to the group that the texts have and one to a new group at the end. They
        // insert at different places in the text, the second of them right where the difficult
        // endings are.
        const QList<std::pair<QString, OrderedJson>> changes {
            { u"add"_s, serviceBody({ {}, u"A"_s, u"Y"_s, u"http://b"_s, {}, {}, {}, {}, false }) },
            { u"add"_s, serviceBody({ {}, u"New"_s, u"Y"_s, {}, {}, {}, {}, {}, false }) },
        };
        for (const auto &[action, body] : changes) {
            // Each change gets a fresh copy, so a first change that fails or succeeds has no
            // effect on the second.
            ServicesDocument copy = *document;
            try {
                copy.apply(copy.plan(action, body));
            } catch (const AgentError &error) {
                // Both requests are valid, so the only acceptable refusal is 422, that the result
                // could not be written. Any other status fails the test.
                QCOMPARE(error.status(), 422);
                continue;
            }
            // Outside the try block on purpose: if the written text is refused here, the exception
            // fails the test. That is the very case the test is for.
            const ServicesDocument back = ServicesDocument::parse(copy.serialize());
            QCOMPARE(back.groups(), copy.groups());
            // Guards against a change that is dropped without an error: the text would then read
            // back the same, yet the new service would be missing.
            QVERIFY(std::any_of(back.groups().begin(), back.groups().end(), [](const HomepageGroup &group) {
                return std::any_of(group.services.begin(), group.services.end(), [](const auto &s) { return s.name == u"Y"; });
            }));
        }
    }

    // The agent reads placeholders as Homepage does: as text, whether quoted or not.
    void readsPlaceholdersAsWritten()
    {
        const ServicesDocument document = ServicesDocument::parse(handWritten);
        // The first address is quoted in the file and the second is not. Without special
        // treatment, YAML would read the unquoted braces as maps inside maps.
        QCOMPARE(service(document, 0, 0).href, u"{{HOMEPAGE_VAR_PLEX_URL}}"_s);
        QCOMPARE(service(document, 1, 0).href, u"{{HOMEPAGE_VAR_ROUTER_URL}}"_s);
        // A folded block joins its lines with a space, a literal one keeps the break between them,
        // and both end in one line break. An edit must send that last break back or the block's
        // style has to change.
        QCOMPARE(service(document, 0, 0).description, u"Films and shows for the family\n"_s);
        QCOMPARE(service(document, 1, 0).description, u"Gateway\nand DNS\n"_s);
        QCOMPARE(document.groups().at(1).services.size(), 2); // Storage is a nested group
        // A file that holds the letters the placeholders stand in with still reads as written.
        const ServicesDocument letters = ServicesDocument::parse(
            "- A:\n    - \"\xcb\xb9x\xcb\xba\":\n        href: {{HOMEPAGE_VAR_A}}\n");
        // The four escaped bytes are the UTF-8 form of U+02F9 and U+02FA. They must come back as
        // text even though the same file also holds a real placeholder.
        QCOMPARE(service(letters, 0, 0).name, u"\u02f9x\u02fa"_s);
        QCOMPARE(service(letters, 0, 0).href, u"{{HOMEPAGE_VAR_A}}"_s);
    }

    void emptyFileGetsItsFirstGroup()
    {
        // The file has a comment and no list, so there is no entry whose indentation or style the
        // new one could follow.
        const ServicesDocument empty = ServicesDocument::parse("# services\n");
        const HomepageService first { {}, u"Home"_s, u"Router"_s, u"http://192.168.1.1"_s, {}, {}, {}, {}, false };
        const ServicesDocument after = changed(empty, u"add"_s, serviceBody(first));
        // The comment stays at the top, the group is written as the first item, and services are
        // indented by four spaces. No document marker is added.
        QCOMPARE(after.serialize(), QByteArray("# services\n- Home:\n    - Router:\n        href: http://192.168.1.1\n"));
    }

    // Each request is refused with the message of the first rule it breaks. 400 stands for a
    // request that is wrong in itself or does not fit the document, 404 for an id that no service
    // has.
    void refusesChanges_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("failure");
        // Computed from the names and not written out, so the rows keep testing the rule they are
        // meant for if the way ids are made should change.
        const QByteArray plexId = ServicesDocument::serviceId(u"Media"_s, u"Plex"_s).toLatin1();
        const QByteArray jellyfinId = ServicesDocument::serviceId(u"Media"_s, u"Jellyfin"_s).toLatin1();
        const QByteArray qbId = ServicesDocument::serviceId(u"Tools"_s, u"qBittorrent"_s).toLatin1();
        QTest::newRow("unknown action") << u"rename"_s << text("{}") << u"400 Action non prise en charge."_s;
        QTest::newRow("no service") << u"add"_s << text("{}") << u"400 Service manquant."_s;
        QTest::newRow("service not an object") << u"add"_s << text("{\"service\":[]}") << u"400 Service manquant."_s;
        QTest::newRow("name not a string")
            << u"add"_s << text("{\"service\":{\"group\":\"Media\",\"name\":5}}") << u"400 Corps de requête invalide."_s;
        // They would be written as they are, and the file would no longer read.
        QTest::newRow("control characters")
            << u"add"_s << text("{\"service\":{\"group\":\"Media\",\"name\":\"X\",\"description\":\"a\\u007fb\"}}")
            << u"400 Corps de requête invalide."_s;
        QTest::newRow("a line break in a name")
            << u"add"_s << text("{\"service\":{\"group\":\"Media\",\"name\":\"X\\r\\nY\"}}")
            << u"400 Corps de requête invalide."_s;
        QTest::newRow("blank group")
            << u"add"_s << text("{\"service\":{\"group\":\" \",\"name\":\"X\"}}") << u"400 Groupe invalide."_s;
        QTest::newRow("no name") << u"add"_s << text("{\"service\":{\"group\":\"Media\"}}") << u"400 Service manquant."_s;
        QTest::newRow("javascript address")
            << u"add"_s << text("{\"service\":{\"group\":\"Media\",\"name\":\"X\",\"href\":\"javascript:alert(1)\"}}")
            << u"400 Adresse du service invalide."_s;
        QTest::newRow("address without host")
            << u"add"_s << text("{\"service\":{\"group\":\"Media\",\"name\":\"X\",\"href\":\"http://\"}}")
            << u"400 Adresse du service invalide."_s;
        // Names are compared within one group, so the same name in another group would be
        // accepted.
        QTest::newRow("name taken")
            << u"add"_s << text("{\"service\":{\"group\":\"Media\",\"name\":\"Plex\"}}")
            << u"400 Ce service existe déjà dans ce groupe."_s;
        QTest::newRow("into a group inside a group")
            << u"add"_s << text("{\"service\":{\"group\":\"Storage\",\"name\":\"X\"}}")
            << u"400 "_s + AgentMessage::nestedGroup;
        QTest::newRow("moved into a group inside a group")
            << u"update"_s
            << QByteArray("{\"service\":{\"id\":\"" + jellyfinId + "\",\"group\":\"Storage\",\"name\":\"Jellyfin\"}}")
            << u"400 "_s + AgentMessage::nestedGroup;
        QTest::newRow("unknown id")
            << u"update"_s << text("{\"service\":{\"id\":\"nope\",\"group\":\"Media\",\"name\":\"X\"}}")
            << u"404 Service introuvable."_s;
        // A missing id is treated like an unknown one; the group and name are not used to guess
        // which entry is meant.
        QTest::newRow("update without id")
            << u"update"_s << text("{\"service\":{\"group\":\"Media\",\"name\":\"X\"}}") << u"404 Service introuvable."_s;
        // The id is Jellyfin's and the name is Plex's. Renaming onto another entry is refused just
        // as adding a second one is.
        QTest::newRow("renamed onto another")
            << u"update"_s
            << QByteArray("{\"service\":{\"id\":\"" + jellyfinId + "\",\"group\":\"Media\",\"name\":\"Plex\"}}")
            << u"400 Ce service existe déjà dans ce groupe."_s;
        QTest::newRow("delete unknown") << u"delete"_s << text("{\"service\":{\"id\":\"x\"}}") << u"404 Service introuvable."_s;
        QTest::newRow("no order") << u"reorder"_s << text("{}") << u"400 Ordre des groupes manquant."_s;
        QTest::newRow("order not a list") << u"reorder"_s << text("{\"order\":{}}") << u"400 Ordre des groupes invalide."_s;
        // Media's own services are missing here too, but the message is about the groups: the set
        // of groups is checked before the services in them.
        QTest::newRow("a group left out")
            << u"reorder"_s << text("{\"order\":[{\"name\":\"Media\",\"serviceIds\":[]}]}")
            << u"400 La liste des groupes est incomplète."_s;
        // Correct entries for the three top-level groups, from which the rows below build orders
        // with one fault each.
        const QByteArray tools = "{\"name\":\"Tools\",\"serviceIds\":[\"" + qbId + "\"]}";
        const QByteArray media = "{\"name\":\"Media\",\"serviceIds\":[\"" + plexId + "\",\"" + jellyfinId + "\"]}";
        const QByteArray empty = "{\"name\":\"Empty\",\"serviceIds\":[]}";
        // Three entries, as many as the document has groups, so counting them is not enough: the
        // unknown name has to be noticed.
        QTest::newRow("unknown group")
            << u"reorder"_s << QByteArray("{\"order\":[" + tools + "," + media + ",{\"name\":\"Games\",\"serviceIds\":[]}]}")
            << u"400 Groupe invalide."_s;
        // Again the right number of entries, but Tools appears twice and Empty not at all. The
        // repetition is what gets reported.
        QTest::newRow("a group twice")
            << u"reorder"_s << QByteArray("{\"order\":[" + tools + "," + media + "," + tools + "]}")
            << u"400 Ordre des groupes invalide."_s;
        QTest::newRow("one group too many")
            << u"reorder"_s << QByteArray("{\"order\":[" + tools + "," + media + "," + empty + "," + empty + "]}")
            << u"400 Ordre des groupes invalide."_s;
        QTest::newRow("group entry not an object")
            << u"reorder"_s << QByteArray("{\"order\":[" + tools + "," + media + ",3]}")
            << u"400 Ordre des groupes invalide."_s;
        // An empty group must still send an empty list. Leaving the key out is refused, so that a
        // forgotten list cannot pass for a group without services.
        QTest::newRow("no service ids")
            << u"reorder"_s << QByteArray("{\"order\":[" + tools + "," + media + ",{\"name\":\"Empty\"}]}")
            << u"400 Ordre des groupes incomplet."_s;
        // A reorder cannot move a service between groups; an update with a new group does that.
        QTest::newRow("service of another group")
            << u"reorder"_s
            << QByteArray("{\"order\":[" + tools + ",{\"name\":\"Media\",\"serviceIds\":[\"" + plexId + "\",\"" + qbId
                   + "\"]}," + empty + "]}")
            << u"400 Ordre des services invalide."_s;
        QTest::newRow("service twice")
            << u"reorder"_s
            << QByteArray("{\"order\":[" + tools + ",{\"name\":\"Media\",\"serviceIds\":[\"" + plexId + "\",\"" + plexId
                   + "\"]}," + empty + "]}")
            << u"400 Ordre des services invalide."_s;
        QTest::newRow("a service left out")
            << u"reorder"_s << QByteArray("{\"order\":[" + tools + ",{\"name\":\"Media\",\"serviceIds\":[\"" + plexId + "\"]}," + empty + "]}")
            << u"400 La liste des services est incomplète."_s;
    }

    void refusesChanges()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, request);
        QFETCH(QString, failure);
        const ServicesDocument document = ServicesDocument::parse(dashboard);
        // Only plan() runs, on a const document, so each refusal comes before anything could be
        // changed. The request is parsed inside the call, but a text that is not JSON would throw
        // another type and fail the test.
        QCOMPARE(failureOf([&] { (void)document.plan(action, OrderedJson::parse(request)); }), failure);
    }

    void backupIds_data()
    {
        // An id is a UTC time down to the millisecond, with an optional counter. It becomes part
        // of a file name, so anything that could lead to another folder must be refused.
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("made by the store") << u"20240501T101530250Z"_s << true;
        QTest::newRow("second in a millisecond") << u"20240501T101530250Z-2"_s << true;
        QTest::newRow("parent folder") << u"../services"_s << false;
        QTest::newRow("id then a path") << u"20240501T101530250Z/../../agent.env"_s << false;
        QTest::newRow("absolute path") << u"/etc/passwd"_s << false;
        QTest::newRow("file name") << u"services-20240501T101530250Z.yaml"_s << false;
        // The right number of digits in the right places, but month 13 and day 99: the value is
        // checked as a date and not only as a pattern.
        QTest::newRow("no such day") << u"20241399T101530250Z"_s << false;
        QTest::newRow("empty") << QString() << false;
        // In many regular expressions "$" also matches just before a final line break, so a
        // pattern ending in it would accept this row.
        QTest::newRow("line break") << u"20240501T101530250Z\n"_s << false;
    }

    void backupIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, wellFormed);
        QCOMPARE(BackupStore::isWellFormed(id), wellFormed);
    }

    void backupsKeepTheNewest()
    {
        // Limits the store to three copies and makes five, so the limit is passed twice. The
        // folder does not exist yet, and listing it must give an empty list and no failure.
        QTemporaryDir folder;
        BackupStore store(folder.filePath(u"backups"_s), 3);
        QVERIFY(store.list().isEmpty());
        QStringList ids;
        // Each new id is put in front, so ids.at(0) is the newest copy, "version 4", and ids.at(4)
        // the oldest, "version 0". This is the same order as list(), which allows comparing by
        // index.
        for (int n = 0; n < 5; ++n)
            ids.prepend(store.create(QByteArray("version " + QByteArray::number(n))));
        const QList<HomepageBackup> backups = store.list();
        QCOMPARE(backups.size(), 3);
        QCOMPARE(backups.at(0).id, ids.at(0));
        QCOMPARE(backups.at(2).id, ids.at(2));
        // "version 4" has nine characters.
        QCOMPARE(backups.at(0).bytes, 9);
        // Not a strict comparison, because two copies can be made in the same millisecond; the
        // counter in the id then tells them apart.
        QVERIFY(backups.at(0).createdAt >= backups.at(1).createdAt);
        QCOMPARE(store.read(ids.at(0)), std::optional<QByteArray>("version 4"));
        // A dropped copy and an id that is not well formed both read as nullopt, so a caller
        // handles the two cases in the same way.
        QCOMPARE(store.read(ids.at(4)), std::nullopt); // dropped
        QCOMPARE(store.read(u"../backups/services-"_s + ids.at(0)), std::nullopt);
        // Owner-only, like the widget keys they may hold.
        QCOMPARE(QFileInfo(folder.filePath(u"backups/services-"_s + ids.at(0) + u".yaml"_s)).permissions()
                & (QFile::ReadGroup | QFile::ReadOther),
            QFile::Permissions());
    }

    // What a killed agent left behind: temporary copies stay no longer than the next copy or
    // start, and no more copies are listed than are kept, even when more lie in the folder.
    void backupsCleanUpAfterAKill()
    {
        QTemporaryDir folder;
        const QString backups = folder.filePath(u"backups"_s);
        // The folder is filled by hand, as if an earlier run had stopped in the middle of its
        // work.
        QVERIFY(QDir().mkpath(backups));
        // Three forms a temporary name can take: the suffix alone, a leading dot that hides the
        // file, and random letters after the suffix.
        const QStringList leftovers { u"services-20240501T101530250Z.yaml.tmp"_s, u".services-20240501T101530251Z.yaml.tmp"_s,
            u"services-20240501T101530252Z.yaml.tmp.a1B2c3"_s };
        // notes.txt is not the store's file and stands for whatever else lies in the folder; it
        // must still be there at the end.
        for (const QString &name : leftovers + QStringList { u"notes.txt"_s }) {
            QFile file(backups + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Five finished copies dated 1 to 5 May 2024, two more than the store below may keep.
        for (int n = 0; n < 5; ++n) {
            QFile file(backups + u"/services-2024050" + QString::number(n + 1) + u"T101530250Z.yaml"_s);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        BackupStore store(backups, 3);
        // Listing stops at three although five files are there, and clean() has not run yet. The
        // limit holds for the list by itself and does not depend on the tidying up.
        QCOMPARE(store.list().size(), 3);
        QCOMPARE(store.list().first().id, u"20240505T101530250Z"_s);
        store.clean();
        // Hidden files are listed too; without that flag the leftover with the leading dot could
        // remain unnoticed. The copies of 1 and 2 May are gone along with the three temporary
        // files.
        QCOMPARE(QDir(backups).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            QStringList({ u"notes.txt"_s, u"services-20240503T101530250Z.yaml"_s, u"services-20240504T101530250Z.yaml"_s,
                u"services-20240505T101530250Z.yaml"_s }));
        // The number kept stays within reason.
        QCOMPARE(BackupStore(backups, 0).keep(), BackupStore::minimumKeep);
        // A number outside the range is moved to the nearest limit and not refused, so a wrong
        // setting neither turns the copies off nor lets them pile up.
        QCOMPARE(BackupStore(backups, 1'000'000).keep(), BackupStore::maximumKeep);
    }

    void sharedSettings()
    {
        QTemporaryDir folder;
        EndpointStore store(folder.filePath(u"shared-endpoints-v1.json"_s));
        // There is no file yet. Reading gives the default settings with the revision of an empty
        // content, so even the first change has a revision to refer to.
        const OrderedJson initial = store.read();
        QCOMPARE(json::dump(initial),
            QByteArray("{\"revision\":\"") + revisionOf({}).toLatin1()
                + "\",\"configured\":false,\"homeUrl\":\"\",\"localHomeUrl\":\"\",\"automaticNetwork\":true,"
                  "\"serviceMappings\":[]}");

        // A change must carry the revision it was based on and an explicit "confirm". The revision
        // keeps two devices from overwriting each other's settings unnoticed.
        OrderedJson change { { "revision", initial["revision"] }, { "confirm", true },
            { "homeUrl", "https://home.example.ts.net/" }, { "localHomeUrl", "http://192.168.1.20:3000/" },
            { "automaticNetwork", false },
            { "serviceMappings",
                { { { "id", "7" }, { "name", "Plex" }, { "localUrl", "http://192.168.1.20:32400" },
                    { "remoteUrl", "https://plex.example.ts.net" } } } } };
        // apply() returns what was stored, with its new revision, and reading the file again must
        // give exactly the same text. A client can therefore go on from the answer without another
        // read.
        const OrderedJson stored = store.apply(change);
        QVERIFY(stored["configured"] == true);
        QVERIFY(stored["revision"] != initial["revision"]);
        QCOMPARE(json::dump(store.read()), json::dump(stored));
        // Stale, unconfirmed, of the wrong shape, or with an address no device can use.
        QCOMPARE(failureOf([&] { store.apply(change); }), u"409 La configuration a changé. Rechargez avant de continuer."_s);
        // The change was just refused because it still carried the revision from before the first
        // apply(). With the current one in place, the next failures come from the fault each step
        // puts in.
        change["revision"] = stored["revision"];
        change.erase("confirm");
        QCOMPARE(failureOf([&] { store.apply(change); }), u"400 Confirmation explicite requise."_s);
        // With false as second argument check() does not ask for the confirmation, so the body
        // that apply() just refused passes here.
        QCOMPARE(failureOf([&] { (void)store.check(change, false); }), u"no failure"_s);
        // A string where a boolean belongs is refused and not converted. The value is put right
        // again below, so that it does not hide the next fault.
        change["automaticNetwork"] = "yes";
        QCOMPARE(failureOf([&] { (void)store.check(change, false); }), u"400 Corps de requête invalide."_s);
        change["automaticNetwork"] = true;
        change["serviceMappings"][0]["remoteUrl"] = "ftp://plex.example";
        QCOMPARE(failureOf([&] { (void)store.check(change, false); }), u"400 Adresse du service invalide."_s);
        // Both addresses of a mapping must be present. A missing one is reported as a malformed
        // body, an unusable one as an invalid address.
        change["serviceMappings"][0].erase("remoteUrl");
        QCOMPARE(failureOf([&] { (void)store.check(change, false); }), u"400 Corps de requête invalide."_s);
    }

    void tokenFile_data()
    {
        // An empty token column means that nothing usable is found, whether the reader returns an
        // empty value or throws.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("plain") << text("VELMORA_AGENT_TOKEN=abc_DEF-123\n") << text("abc_DEF-123");
        QTest::newRow("among others") << text("# agent\nTZ=UTC\nVELMORA_AGENT_TOKEN=abc\nPORT=3001") << text("abc");
        QTest::newRow("exported and quoted") << text("export VELMORA_AGENT_TOKEN=\"abc\"\n") << text("abc");
        // Blanks around the name and the equals sign are not trimmed away: such a line does not
        // count as setting the token.
        QTest::newRow("blanks") << text("  VELMORA_AGENT_TOKEN = abc \n") << QByteArray();
        QTest::newRow("empty value") << text("VELMORA_AGENT_TOKEN=\n") << QByteArray();
        QTest::newRow("other name") << text("AGENT_TOKEN=abc\n") << QByteArray();
    }

    void tokenFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, token);
        QTemporaryDir folder;
        QFile file(AgentToken::envFilePath(folder.path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed before it is read, as the content might otherwise still be in the buffer and not
        // in the file.
        file.close();
        QByteArray read;
        // AgentSetupError is how the reader says that there is no token. It leaves read empty,
        // which is what the rows without a token expect; other exceptions fail the test.
        try {
            read = AgentToken::readFromEnvFile(folder.path());
        } catch (const AgentSetupError &) {
        }
        QCOMPARE(read, token);
    }

    void tokenGeneratedAndChecked()
    {
        const QByteArray token = AgentToken::generate();
        // 32 bytes are 256 bits, and at 6 bits per character base64 needs 43 characters for them.
        // A length of 43 and not 44 shows that there is no padding at the end.
        QCOMPARE(token.size(), 43);
        // The flag makes decoding fail at a character outside the URL alphabet. Without it such
        // characters would be skipped and a wrong token could still decode.
        const auto decoded = QByteArray::fromBase64Encoding(
            token, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(decoded);
        QCOMPARE(decoded.decoded.size(), 32);
        QVERIFY(AgentToken::generate() != token);

        QTemporaryDir folder;
        // The file already has a token and another setting. Writing must replace the old token on
        // its own line and keep the other line as it is.
        QFile other(AgentToken::envFilePath(folder.path()));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("TZ=UTC\nVELMORA_AGENT_TOKEN=old\n");
        other.close();
        AgentToken::writeToEnvFile(folder.path(), token);
        QFile written(AgentToken::envFilePath(folder.path()));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), "TZ=UTC\nVELMORA_AGENT_TOKEN=" + token + '\n');
        // On Unix, Qt reports the current user's rights in addition to the owner's, so those two
        // bits are masked out first. What remains must be read and write for the owner; a single
        // bit for the group or others fails the comparison.
        QCOMPARE(written.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
            QFile::ReadOwner | QFile::WriteOwner);

        const QByteArray digest = AgentToken::digest(token);
        QVERIFY(AgentToken::matches(digest, token));
        // A token that is one character short must not match, so a correct beginning is not
        // enough, and neither is an empty token.
        QVERIFY(!AgentToken::matches(digest, token.chopped(1)));
        QVERIFY(!AgentToken::matches(digest, QByteArray()));
        // The scheme's name may be written in either case, while the token itself is returned
        // exactly as sent. Another scheme, or a token with no scheme before it, gives an empty
        // result.
        QCOMPARE(AgentToken::bearerToken(QByteArray("Bearer " + token)), token);
        QCOMPARE(AgentToken::bearerToken(QByteArray("bearer " + token)), token);
        QCOMPARE(AgentToken::bearerToken(QByteArray("Basic " + token)), QByteArray());
        QCOMPARE(AgentToken::bearerToken(token), QByteArray());
    }

    void containersFromTheEngine()
    {
        QCOMPARE(json::dump(DockerClient::containersFromEngine(engineContainerList)),
            containersFromEngineList);
        // The Engine answers an error with an object in place of the list. That becomes a 503 with
        // a fixed message, and the Engine's own text is not passed on.
        QCOMPARE(failureOf([] { (void)DockerClient::containersFromEngine("{\"message\":\"denied\"}"); }),
            u"503 La liste Docker est temporairement indisponible."_s);
    }

    void listenAddress_data()
    {
        // A refused row leaves the address empty, and its port is then not looked at.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // "" when refused
        QTest::addColumn<int>("port");
        QTest::newRow("every IPv4 address") << u"0.0.0.0:3001"_s << u"0.0.0.0"_s << 3001;
        // Port 0 is valid: it asks the system for a free port.
        QTest::newRow("loopback, any port") << u"127.0.0.1:0"_s << u"127.0.0.1"_s << 0;
        QTest::newRow("IPv6 in brackets") << u"[::1]:3001"_s << u"::1"_s << 3001;
        // Without brackets the last colon could belong to the address or come before the port, so
        // the form is refused and not guessed at.
        QTest::newRow("IPv6 without brackets") << u"::1:3001"_s << QString() << 0;
        QTest::newRow("no port") << u"127.0.0.1"_s << QString() << 0;
        // One more than 65535, the largest port that fits in 16 bits. Cutting it down to size
        // would silently give port 0.
        QTest::newRow("port too large") << u"127.0.0.1:65536"_s << QString() << 0;
        QTest::newRow("negative port") << u"127.0.0.1:-1"_s << QString() << 0;
        // Only a literal address is accepted, so no name has to be looked up before the server can
        // listen.
        QTest::newRow("a name") << u"localhost:3001"_s << QString() << 0;
        QTest::newRow("no host") << u":3001"_s << QString() << 0;
    }

    void listenAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(int, port);
        const auto parsed = AgentServer::parseListenAddress(text);
        // Checks first whether the text was accepted at all, and then, for an accepted one,
        // compares both parts.
        QCOMPARE(parsed.has_value(), !address.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->first, QHostAddress(address));
            QCOMPARE(int(parsed->second), port);
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAgentServices)
#include "tst_agent_services.moc"
