// How an import merges received credentials into the stored ones, and the cap on a bundle's size.
#include "platform/fake_network_interfaces.h"
#include "vault/credential_merge.h"
#include "vault/vault_transfer_service.h"

#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Fills a VaultCredential by position, so the arguments must follow the order of its fields. The
// second value is derived from the id ("Service 1" for "1"); none of the tests compares it.
VaultCredential credential(const QString &id, const QString &origin, const QString &username,
    const QString &password, QStringList origins = {})
{
    return { id, u"Service "_s + id, origin, username, password, std::move(origins) };
}

using Credentials = QList<VaultCredential>;

} // namespace

class TestCredentialMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the two lists, the merged result in its exact order, and the count that
    // countUpdates must report for the same lists.
    void merge_data()
    {
        QTest::addColumn<Credentials>("stored");
        QTest::addColumn<Credentials>("received");
        // The credentials after the merge, each as "id?:origin:user:password:extra origins"; an id
        // written "?" is a fresh one, neither received nor stored before.
        QTest::addColumn<QStringList>("expected");
        // Counts received credentials that match a stored one. One that only matches another
        // received credential does not count, as the row "received ones merge into each other"
        // shows.
        QTest::addColumn<int>("updates");

        QTest::newRow("replaced in place, origins kept")
            << Credentials { credential(u"1"_s, u"https://a.example"_s, u"bob"_s, u"old"_s),
                   credential(u"2"_s, u"http://192.168.1.10:8080"_s, u"alice"_s, u"old"_s,
                       { u"https://b.example"_s }) }
            << Credentials { credential(
                   u"9"_s, u"https://b.example"_s, u"alice"_s, u"new"_s, { u"https://c.example"_s }) }
            << QStringList { u"1:https://a.example:bob:old:"_s,
                   u"9:https://b.example:alice:new:http://192.168.1.10:8080,https://c.example"_s }
            << 1;
        // A match needs the user name as well as an origin: eve is appended after bob, and nothing
        // counts as an update.
        QTest::newRow("another user name is another credential")
            << Credentials { credential(u"1"_s, u"https://a.example"_s, u"bob"_s, u"old"_s) }
            << Credentials { credential(u"2"_s, u"https://a.example"_s, u"eve"_s, u"x"_s) }
            << QStringList { u"1:https://a.example:bob:old:"_s, u"2:https://a.example:eve:x:"_s } << 0;
        // Credential 3 matches both stored ones, 1 by its extra origin and 2 by its main one. Only
        // the first in list order is replaced, so 2 keeps password "b" although it has the same
        // site and user name, and the count is 1, not 2.
        QTest::newRow("the first match wins, through an extra origin too")
            << Credentials { credential(
                                 u"1"_s, u"https://x.example"_s, u"u"_s, u"a"_s, { u"https://a.example"_s }),
                   credential(u"2"_s, u"https://a.example"_s, u"u"_s, u"b"_s) }
            << Credentials { credential(u"3"_s, u"https://a.example"_s, u"u"_s, u"c"_s) }
            << QStringList { u"3:https://a.example:u:c:https://x.example"_s, u"2:https://a.example:u:b:"_s }
            << 1;
        // The second received credential finds the first already merged in and replaces it, id
        // included. The update count stays 0 because nothing was stored.
        QTest::newRow("received ones merge into each other")
            << Credentials {}
            << Credentials { credential(u"1"_s, u"https://a.example"_s, u"u"_s, u"first"_s),
                   credential(u"2"_s, u"https://a.example"_s, u"u"_s, u"second"_s) }
            << QStringList { u"2:https://a.example:u:second:"_s } << 0;
        // A re-sync after the service moved on the other device: no origin is shared any more, so
        // the credential comes in as a new one, and the id it kept must not be taken twice.
        QTest::newRow("re-sync after an address change: taken id")
            << Credentials { credential(u"1"_s, u"https://old.example"_s, u"u"_s, u"p"_s) }
            << Credentials { credential(u"1"_s, u"https://new.example"_s, u"u"_s, u"p"_s) }
            << QStringList { u"1:https://old.example:u:p:"_s, u"?:https://new.example:u:p:"_s } << 0;
        QTest::newRow("replacement takes an id another credential holds")
            << Credentials { credential(u"1"_s, u"https://a.example"_s, u"u"_s, u"p"_s),
                   credential(u"2"_s, u"https://b.example"_s, u"u"_s, u"p"_s) }
            << Credentials { credential(u"2"_s, u"https://a.example"_s, u"u"_s, u"new"_s) }
            << QStringList { u"?:https://a.example:u:new:"_s, u"2:https://b.example:u:p:"_s } << 1;
        // The id alone never makes a match: the sites differ, so both stay, and the later one
        // gives up the shared id.
        QTest::newRow("two received with one id and different sites")
            << Credentials {}
            << Credentials { credential(u"7"_s, u"https://a.example"_s, u"u"_s, u"p"_s),
                   credential(u"7"_s, u"https://b.example"_s, u"u"_s, u"q"_s) }
            << QStringList { u"7:https://a.example:u:p:"_s, u"?:https://b.example:u:q:"_s } << 0;
        // The credential being replaced must not count as another holder of its id, or this plain
        // update would end with a fresh id.
        QTest::newRow("a replacement keeps its own id")
            << Credentials { credential(u"1"_s, u"https://a.example"_s, u"u"_s, u"p"_s) }
            << Credentials { credential(u"1"_s, u"https://a.example"_s, u"u"_s, u"q"_s) }
            << QStringList { u"1:https://a.example:u:q:"_s } << 1;
    }

    void merge()
    {
        QFETCH(Credentials, stored);
        QFETCH(Credentials, received);
        QFETCH(QStringList, expected);
        QFETCH(int, updates);

        // Both counts are taken from the lists as they were, before anything is merged.
        QCOMPARE(CredentialMerge::countUpdates(stored, received), updates);
        // Ids from either list. A merged id outside this set was made during the merge, so the
        // table cannot name it and writes "?".
        QSet<QString> known;
        for (const Credentials &list : { stored, received }) {
            for (const VaultCredential &credential : list)
                known.insert(credential.id);
        }
        // The merge changes the list it is given, so it works on a copy and the result is read
        // from `merged`.
        Credentials merged = stored;
        CredentialMerge(merged).mergeAll(received);

        QStringList actual;
        QSet<QString> ids;
        for (const VaultCredential &credential : std::as_const(merged)) {
            // Checked on the real ids, before fresh ones are masked: two equal fresh ids would
            // both read "?" in the compared lines.
            QVERIFY2(!ids.contains(credential.id), qPrintable(u"two credentials with id "_s + credential.id));
            ids.insert(credential.id);
            const QString id = known.contains(credential.id) ? credential.id : u"?"_s;
            actual.append(QStringList { id, credential.origin, credential.username, credential.password,
                credential.origins.join(u',') }
                              .join(u':'));
        }
        // An origin holds a colon: compare whole lines.
        QCOMPARE(actual, expected);
    }

    // A new vault takes a bundle's credentials whole, in order: only a repeated id changes.
    void makeIdsUnique()
    {
        // Rows 0 and 1 share id, site and user name, which merging would fold into one; here both
        // must survive. Row 2 has no id at all and must get one.
        Credentials list { credential(u"1"_s, u"https://a.example"_s, u"u"_s, u"p"_s),
            credential(u"1"_s, u"https://a.example"_s, u"u"_s, u"q"_s),
            credential(QString(), u"https://b.example"_s, u"u"_s, u"r"_s),
            credential(u"2"_s, u"https://c.example"_s, u"u"_s, u"s"_s) };
        // The four passwords differ, so comparing them row by row shows a credential that was
        // moved, dropped or overwritten.
        const Credentials before = list;
        CredentialMerge::makeIdsUnique(list);
        QCOMPARE(list.size(), before.size());
        QSet<QString> ids;
        for (qsizetype row = 0; row < list.size(); ++row) {
            QVERIFY(!list.at(row).id.isEmpty() && !ids.contains(list.at(row).id));
            ids.insert(list.at(row).id);
            QCOMPARE(list.at(row).password, before.at(row).password);
        }
        // The first holder of a repeated id keeps it, and an id that was already unique is left
        // alone.
        QCOMPARE(list.at(0).id, u"1"_s);
        QCOMPARE(list.at(3).id, u"2"_s);
    }

    // A bundle may carry 10,000 credentials and no more, read from another device or sent to it;
    // the refusal says so instead of calling the transfer invalid.
    void bundleCap_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("refused");
        // The limit itself must pass and one more must fail. The casts match the column's type,
        // which QTest checks for each value.
        QTest::newRow("at the cap") << int(transferCredentialLimit) << false;
        QTest::newRow("over the cap") << int(transferCredentialLimit) + 1 << true;
    }

    void bundleCap()
    {
        QFETCH(int, count);
        QFETCH(bool, refused);
        // Ids and user names all differ, so the number of credentials is the only thing that can
        // get the bundle refused.
        OrderedJson list = OrderedJson::array();
        for (int n = 0; n < count; ++n)
            list.push_back(
                credential(QString::number(n), u"https://a.example"_s, QString::number(n), u"p"_s).toJson());
        const OrderedJson json { { "version", 3 }, { "credentials", std::move(list) } };
        // Either way out is checked: a normal return is right only when no refusal is expected, an
        // exception only when one is, and then it must carry the message about the cap.
        try {
            const VaultTransferBundle bundle = VaultTransferBundle::fromJson(json);
            QVERIFY(!refused);
            QCOMPARE(bundle.credentials.size(), count);
        } catch (const VaultTransferException &error) {
            QVERIFY(refused);
            QCOMPARE(error.message(), transfermessage::tooManyCredentials);
        }

        // The sending side refuses before it offers anything.
        VaultTransferBundle bundle;
        // fill() also resizes the list to `count`. The copies are identical, since only their
        // number matters to this check.
        bundle.credentials.fill(credential(u"1"_s, u"https://a.example"_s, u"u"_s, u"p"_s), count);
        // Declared before the service that is given it, so it is destroyed after it.
        FakeNetworkInterfaces interfaces;
        const VaultTransferService service(interfaces);
        try {
            const auto host = service.share(bundle, QHostAddress(QHostAddress::LocalHost));
            QVERIFY(!refused && host->isListening());
        } catch (const VaultTransferException &error) {
            QVERIFY(refused);
            QCOMPARE(error.message(), transfermessage::tooManyCredentials);
        }
    }
};

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestCredentialMerge)
#include "tst_credential_merge.moc"
