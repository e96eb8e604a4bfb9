// The vault's records and their JSON: the form inside the encrypted file and inside a transfer.
#include "core/errors.h"
#include "vault/vault_models.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// JSON written with single quotes, so that it reads without escapes.
QByteArray q(const char *text)
{
    // Every apostrophe turns into a double quote, so the text cannot hold a literal apostrophe. A
    // backslash stays as it is: \' becomes \", an escaped quote inside a JSON string.
    return QByteArray(text).replace('\'', '"');
}

VaultCredential credential(const QString &id, QStringList origins = {})
{
    return { id, u"Service "_s + id, u"https://s"_s + id + u".example"_s, u"user"_s + id, u"p\"w\\ "_s + id,
        std::move(origins) };
}

// "" when fromJson accepts the text, otherwise the FormatException's message.
QString readError(const QByteArray &text, VaultData *data = nullptr)
{
    const auto json = json::parse(text);
    if (!json)
        return u"not JSON"_s;
    // Only FormatException becomes a result; another exception type would escape and fail the
    // test.
    try {
        VaultData read = VaultData::fromJson(*json);
        // Reached only when fromJson did not throw, so after an error the caller's `data` keeps
        // what it held before.
        if (data)
            *data = std::move(read);
        return QString();
    } catch (const FormatException &error) {
        return error.message();
    }
}

} // namespace

// The slots share no state: each builds its own VaultData or credential. Writing is checked byte
// for byte, reading through readError, whose single string tells success from each kind of
// refusal.
class TestVaultModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesTheFixedKeyOrder()
    {
        VaultData data;
        // The first record has no extra origins and the second has one, so the expected text shows
        // both forms: without the `origins` key, and with it as the last key.
        data.credentials = { credential(u"1"_s), credential(u"2"_s, { u"https://remote.example"_s }) };
        // The middle field, the local address, is empty, and the expected JSON has no `localUrl`
        // key for it.
        data.homepageAgent = HomepageAgentConnection { u"https://agent.example"_s, QString(), u"t0ken"_s };
        QCOMPARE(json::dump(data.toJson()),
            QByteArray(q("{'version':1,'credentials':[")
                + q("{'id':'1','name':'Service 1','origin':'https://s1.example','username':'user1',")
                + q("'password':'p\\'w\\\\ 1'},")
                + q("{'id':'2','name':'Service 2','origin':'https://s2.example','username':'user2',")
                + q("'password':'p\\'w\\\\ 2','origins':['https://remote.example']}],")
                + q("'homepageAgent':{'url':'https://agent.example','token':'t0ken'}}")));

        // Once filled, the local address is written between `url` and `token`.
        data.homepageAgent->localUrl = u"http://192.168.1.2:8080"_s;
        data.credentials.clear();
        QCOMPARE(json::dump(data.toJson()),
            QByteArray(q("{'version':1,'credentials':[],'homepageAgent':")
                + q("{'url':'https://agent.example','localUrl':'http://"
                    "192.168.1.2:8080','token':'t0ken'}}")));
        // Without a connection the whole `homepageAgent` key goes, whereas an empty credential
        // list is still written as [].
        data.homepageAgent.reset();
        QCOMPARE(json::dump(data.toJson()), QByteArray(q("{'version':1,'credentials':[]}")));
    }

    void roundTrips()
    {
        VaultData data;
        // The third record covers text outside ASCII and an empty username and password: empty
        // strings must come back as valid values, not count as missing.
        data.credentials = { credential(u"1"_s), credential(u"2"_s, { u"https://a"_s, u"https://b"_s }),
            { u"3"_s, u"Été ✓"_s, u"http://nas.local:8080"_s, QString(), QString(), {} } };
        data.homepageAgent
            = HomepageAgentConnection { u"https://agent"_s, u"http://10.0.0.2"_s, u"secret"_s };
        QByteArray text = json::dump(data.toJson());
        VaultData read;
        QCOMPARE(readError(text, &read), QString());
        QCOMPARE(read, data);
    }

    void reads_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("ids");

        // Both messages are compared in full with what fromJson throws, so rewording either one
        // there means changing it here too.
        const QString version = u"Version du coffre non prise en charge."_s;
        const QString invalid = u"Contenu du coffre invalide."_s;
        // `password` comes last and the closing brace ends the text; the row with bad origins
        // relies on this to append one more key.
        const QByteArray one = q("{'id':'1','name':'n','origin':'https://o','username':'u','password':'p'}");

        QTest::newRow("version 2") << QByteArray(q("{'version':2,'credentials':[]}")) << version
                                   << QStringList();
        // The version must be a JSON number: the text '1' is refused, not converted.
        QTest::newRow("version as text")
            << QByteArray(q("{'version':'1','credentials':[]}")) << version << QStringList();
        QTest::newRow("no version") << QByteArray(q("{'credentials':[]}")) << version << QStringList();
        QTest::newRow("credentials not an array")
            << QByteArray(q("{'version':1,'credentials':{}}")) << invalid << QStringList();
        QTest::newRow("no credentials") << QByteArray(q("{'version':1}")) << invalid << QStringList();
        // An array at the top gives the content message, not the version one, although it has no
        // version either.
        QTest::newRow("not an object") << QByteArray(q("[1]")) << invalid << QStringList();
        // Elements that are not objects (3, 'x', null, []) are passed over, and the records around
        // them keep their order. The second record is a copy of `one` with its id changed from "1"
        // to "2".
        QTest::newRow("other elements skipped") << QByteArray(q("{'version':1,'credentials':[3,") + one
            + q(",'x',null,[],") + QByteArray(one).replace("\"1\"", "\"2\"") + "]}")
                                                << QString() << QStringList { u"1"_s, u"2"_s };
        // Unlike a stray element, an object with a wrong field makes the whole read fail; no
        // partial list is returned.
        QTest::newRow("password not a string") << QByteArray(
            q("{'version':1,'credentials':[{'id':'1','name':'n','origin':'o','username':'u','password':5}]}"))
                                               << invalid << QStringList();
        QTest::newRow("username missing") << QByteArray(
            q("{'version':1,'credentials':[{'id':'1','name':'n','origin':'o','password':'p'}]}"))
                                          << invalid << QStringList();
        // chopped(1) removes the closing brace of `one`, so that `origins` can be added before a
        // new one.
        QTest::newRow("origins not an array") << QByteArray(
            q("{'version':1,'credentials':[") + QByteArray(one).chopped(1) + q(",'origins':'o'}]}"))
                                              << invalid << QStringList();
        // A connection that is not an object is tolerated, but one that is an object must have
        // valid fields, as the next two rows show.
        QTest::newRow("agent not an object is none")
            << QByteArray(q("{'version':1,'credentials':[],'homepageAgent':'https://agent'}")) << QString()
            << QStringList();
        QTest::newRow("agent token missing")
            << QByteArray(q("{'version':1,'credentials':[],'homepageAgent':{'url':'u'}}")) << invalid
            << QStringList();
        QTest::newRow("agent local address a number") << QByteArray(
            q("{'version':1,'credentials':[],'homepageAgent':{'url':'u','localUrl':1,'token':'t'}}"))
                                                      << invalid << QStringList();
    }

    void reads()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QFETCH(QStringList, ids);
        VaultData data;
        QCOMPARE(readError(text, &data), error);
        QStringList read;
        // In the rows that expect an error, `data` is still empty here, which matches their empty
        // id list.
        for (const auto &credential : data.credentials)
            read.append(credential.id);
        QCOMPARE(read, ids);
    }

    void readsOptionalMembers()
    {
        VaultData data;
        // Three forms of `origins` are read: missing, null, and a list with foreign elements. The
        // first two give an empty list; in the third, 7 and null are dropped and the two strings
        // stay in order.
        QCOMPARE(readError(q("{'version':1,'credentials':[")
                         + q("{'id':'1','name':'n','origin':'https://o','username':'u','password':'p'},")
                         + q("{'id':'2','name':'n','origin':'https://"
                             "o','username':'u','password':'p','origins':null},")
                         + q("{'id':'3','name':'n','origin':'https://o','username':'u','password':'p',")
                         + q("'origins':['https://a',7,null,'https://b']}],")
                         + q("'homepageAgent':{'url':'https://agent','localUrl':null,'token':'t'}}"),
                     &data),
            QString());
        QCOMPARE(data.credentials.at(0).origins, QStringList());
        QCOMPARE(data.credentials.at(1).origins, QStringList());
        QCOMPARE(data.credentials.at(2).origins, (QStringList { u"https://a"_s, u"https://b"_s }));
        QCOMPARE(data.homepageAgent->localUrl, QString());
        // Written back, the empty list and the empty local address leave their keys out.
        const OrderedJson written = data.toJson();
        QVERIFY(!written["credentials"][0].contains("origins"));
        QVERIFY(!written["homepageAgent"].contains("localUrl"));
    }

    void allowedOrigins()
    {
        VaultCredential entry = credential(u"1"_s,
            { u"https://remote"_s, u"https://s1.example"_s, u"https://remote"_s, u"http://lan:81"_s });
        QCOMPARE(entry.allowedOrigins(),
            (QStringList { u"https://s1.example"_s, u"https://remote"_s, u"http://lan:81"_s }));
    }

    void copyWith()
    {
        const VaultCredential entry = credential(u"1"_s, { u"https://a"_s });
        QCOMPARE(entry.copyWith(), entry);

        // nullopt in the first place means "keep the origins"; only the password, the second
        // argument, changes.
        const VaultCredential newPassword = entry.copyWith(std::nullopt, u"new"_s);
        QCOMPARE(newPassword.password, u"new"_s);
        QCOMPARE(newPassword.origins, entry.origins);

        const VaultCredential newOrigins = entry.copyWith(QStringList());
        QCOMPARE(newOrigins.origins, QStringList());
        QCOMPARE(newOrigins.password, entry.password);
        QCOMPARE(newOrigins.id, entry.id);
        QCOMPARE(newOrigins.username, entry.username);
    }
};

QTEST_GUILESS_MAIN(TestVaultModels)
#include "tst_vault_models.moc"
