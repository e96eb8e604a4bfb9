// The vault's plaintext written and read without the JSON tree: the same bytes as the tree's
// dump and the same records (or the same refusal) as reading through the tree, for awkward
// text and for every way a content can be odd.
#include "core/errors.h"
#include "vault/vault_codec.h"
#include "vault/vault_models.h"
#include "vault/vault_repository.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks the vault codec, which works on bytes directly, against the slower route through a JSON
// tree. The reference side dumps and reads the same content through the tree, and the tests then
// demand equal bytes, equal statuses and equal records from the codec. A table row therefore holds
// only an input and the expected status; the expected records come from the tree at run time. The
// outer vault file is tested apart, by respelling a written file piece by piece and comparing the
// fields or the error message.
Q_DECLARE_METATYPE(VaultData)

namespace {

using Status = vaultcodec::Decoded::Status;

// JSON written with single quotes, so that it reads without escapes.
QByteArray q(const char *text)
{
    // Every single quote is turned, so a text given here cannot hold an apostrophe. Backslashes
    // pass through untouched: a doubled backslash in the C++ source reaches the parser as one,
    // which starts a JSON escape.
    return QByteArray(text).replace('\'', '"');
}

std::string treeText(const VaultData &data)
{
    return data.toJson().dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// What reading through the tree gives.
vaultcodec::Decoded throughTheTree(const QByteArray &text)
{
    // The data stays default-constructed unless fromJson returns, because a throw skips the
    // assignment. Each refusal therefore carries empty records, and the codec is held to the same.
    vaultcodec::Decoded result;
    const std::optional<OrderedJson> json = json::parse(text);
    if (!json) {
        result.status = Status::notJson;
    } else if (!json->is_object()) {
        result.status = Status::notObject;
    } else {
        try {
            result.data = VaultData::fromJson(*json);
            result.status = Status::ok;
        } catch (const FormatException &) {
            // Two kinds of exception mean the same refusal here: the program's own for content it
            // rejects, and the JSON library's, thrown for instance when a member is missing or has
            // another type.
            result.status = Status::invalid;
        } catch (const OrderedJson::exception &) {
            result.status = Status::invalid;
        }
    }
    return result;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without it, which then runs once per row; QFETCH must use the column's
// name and type.
class TestVaultCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesWhatTheTreeWrites_data()
    {
        QTest::addColumn<VaultData>("data");

        const QString awkward = u"quote \" backslash \\ slash / tab \t nl \n cr \r ff \f bs \b nul "_s + QChar(0)
            + u" unit-sep \x1f del \x7f é ß € 漢 😀 end"_s;
        VaultData empty;
        QTest::newRow("empty") << empty;
        VaultData plain;
        plain.credentials = { { u"1718000000000000"_s, u"qBittorrent"_s, u"http://nas.local:8080"_s, u"admin"_s,
            u"s3cret!"_s, { u"https://nas.tail1234.ts.net"_s, u"http://192.168.1.10:8080"_s } } };
        plain.homepageAgent = HomepageAgentConnection { u"https://agent.example:3001"_s, u"http://192.168.1.10:3001"_s,
            u"token"_s };
        QTest::newRow("credential and agent") << plain;
        VaultData odd;
        odd.credentials = { { awkward, awkward, awkward, awkward, awkward, { awkward, QString() } },
            { QString(), QString(), QString(), QString(), u"  spaces kept  "_s, {} } };
        odd.homepageAgent = HomepageAgentConnection { awkward, QString(), awkward };
        QTest::newRow("awkward text, agent without local address") << odd;
        VaultData surrogates;
        const QChar high(0xD83D);
        const QChar low(0xDE00);
        // The two halves form one character only as high followed by low. The fields put a lone
        // half at the end, at the start, before a whole pair, in reversed order and by itself, so
        // a writer that looks one unit ahead is tried at each border.
        surrogates.credentials = { { u"a"_s + high, QString(low) + u"b"_s, QString(high) + high + low,
            QString(low) + high, QString(high), {} } };
        QTest::newRow("lone surrogates") << surrogates;
        VaultData used = plain;
        // The last value does not fit in 32 bits (the unsigned limit is 4294967295), so a writer
        // that narrows it would change the digits.
        used.credentials.append({ u"1718000000000001"_s, u"qBittorrent"_s, u"http://nas.local:8080"_s, u"guest"_s,
            u"other"_s, {}, 1767225600123 });
        QTest::newRow("credential last used") << used;
    }

    void writesWhatTheTreeWrites()
    {
        QFETCH(VaultData, data);
        // Bytes are compared, not parsed values, so member order, blanks and the choice of escape
        // all have to agree.
        QCOMPARE(QByteArray::fromStdString(vaultcodec::encode(data)), QByteArray::fromStdString(treeText(data)));
        // And reads back what the tree reads.
        const QByteArray text = QByteArray::fromStdString(vaultcodec::encode(data));
        const vaultcodec::Decoded decoded = vaultcodec::decode(text);
        QCOMPARE(decoded.status, Status::ok);
        // Compared with the tree's reading rather than with the data that went in: a lone
        // surrogate has no UTF-8 form, so it cannot come back as it was.
        QCOMPARE(decoded.data, throughTheTree(text).data);
    }

    void readsWhatTheTreeReads_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Status>("status");

        const QByteArray one = q("{'id':'1','name':'N','origin':'https://a.example','username':'u','password':'p'}");
        QTest::newRow("plain") << q("{'version':1,'credentials':[") + one + q("]}") << Status::ok;
        // The token comes before the url and the version comes last, so a reader may not count on
        // the order in which the writer puts members.
        QTest::newRow("keys in any order, blanks")
            << q(" { 'credentials' : [ ") + one + q(" ] ,\n 'homepageAgent': {'token':'t','url':'u'}, 'version' : 1 } ")
            << Status::ok;
        // The version is compared as a number: 1.0 equals 1 and passes, while the text '1' and
        // true are refused although they look alike.
        QTest::newRow("version 1.0") << q("{'version':1.0,'credentials':[]}") << Status::ok;
        QTest::newRow("version 2") << q("{'version':2,'credentials':[]}") << Status::invalid;
        QTest::newRow("version as text") << q("{'version':'1','credentials':[]}") << Status::invalid;
        QTest::newRow("version true") << q("{'version':true,'credentials':[]}") << Status::invalid;
        QTest::newRow("no version") << q("{'credentials':[]}") << Status::invalid;
        // A reader that refuses at the first version it meets would fail here. The verdict has to
        // wait until the object ends, since a later member of the same name replaces the earlier
        // one.
        QTest::newRow("last version counts") << q("{'version':2,'credentials':[],'version':1}") << Status::ok;
        QTest::newRow("credentials an object") << q("{'version':1,'credentials':{}}") << Status::invalid;
        QTest::newRow("no credentials") << q("{'version':1}") << Status::invalid;
        // Exactly one credential results. The one inside the nested array is skipped together with
        // that array, so a reader that looks for objects at any depth would wrongly find two.
        QTest::newRow("elements that are not objects are skipped")
            << q("{'version':1,'credentials':[1,'x',null,[") + one + q("],") + one + q("]}") << Status::ok;
        QTest::newRow("a credential without password")
            << q("{'version':1,'credentials':[{'id':'1','name':'N','origin':'o','username':'u'}]}") << Status::invalid;
        QTest::newRow("a null user name")
            << q("{'version':1,'credentials':[{'id':'1','name':'N','origin':'o','username':null,'password':'p'}]}")
            << Status::invalid;
        QTest::newRow("a numeric id")
            << q("{'version':1,'credentials':[{'id':1,'name':'N','origin':'o','username':'u','password':'p'}]}")
            << Status::invalid;
        // Reads as id '2' and password 'q'. The number and the object that came first have the
        // wrong type, but a later value wipes out that fault as well as the value.
        QTest::newRow("the last of a repeated member counts")
            << q("{'version':1,'credentials':[{'id':1,'id':'2','name':'N','origin':'o','username':'u',")
                + q("'password':{'x':[1]},'password':'p','password':'q'}]}")
            << Status::ok;
        // The same rule for a whole list: a second list discards both the records and the fault of
        // the first. The next row turns it round, where an earlier good list does not save a later
        // bad one.
        QTest::newRow("a repeated credentials list replaces a faulty one")
            << q("{'version':1,'credentials':[{'id':1}],'credentials':[") + one + q("]}") << Status::ok;
        QTest::newRow("a faulty credentials list replaces a good one")
            << q("{'version':1,'credentials':[") + one + q("],'credentials':[{'id':1}]}") << Status::invalid;
        // Leaves 'a' and 'e'. The strings 'c' and 'd' sit deeper, inside skipped elements, and
        // must not be picked up.
        QTest::newRow("origins: strings kept, the rest skipped")
            << q("{'version':1,'credentials':[{'id':'1','name':'N','origin':'o','username':'u','password':'p',")
                + q("'origins':['a',1,null,{'b':['c']},['d'],'e']}]}")
            << Status::ok;
        QTest::newRow("origins null") << q("{'version':1,'credentials':[{'id':'1','name':'N','origin':'o',")
                + q("'username':'u','password':'p','origins':null}]}")
                                      << Status::ok;
        QTest::newRow("origins a text") << q("{'version':1,'credentials':[{'id':'1','name':'N','origin':'o',")
                + q("'username':'u','password':'p','origins':'a'}]}")
                                        << Status::invalid;
        // The second list replaces the first, so the result is 'b' and 'c', not all three.
        QTest::newRow("repeated origins") << q("{'version':1,'credentials':[{'id':'1','name':'N','origin':'o',")
                + q("'username':'u','password':'p','origins':['a'],'origins':['b','c']}]}")
                                          << Status::ok;
        // Known names count only at their own level: the version 2 inside 'x' and the id 5 inside
        // 'extra' must not overwrite the real ones.
        QTest::newRow("unknown members, nested") << q("{'x':{'credentials':5,'version':2},'version':1,'credentials':[{")
                + q("'id':'1','extra':{'id':5},'name':'N','origin':'o','username':'u','password':'p'}],'y':[[{}]]}")
                                                 << Status::ok;
        // When a credential was last used: added later, anything but a positive integer is never.
        for (const char *value : { "1767225600123", "0", "-5", "5.0", "'5'", "null", "[5]", "{'a':5}",
                 "18446744073709551615", "1e3" }) {
            // Each value must be accepted; what it turns into is settled by comparing the records
            // with the tree's. 18446744073709551615 is the largest unsigned 64-bit number and
            // overflows a signed one, and 1e3 is a whole number that JSON libraries parse as
            // floating point.
            QTest::newRow(qPrintable(u"last used "_s + QString::fromLatin1(value)))
                << q("{'version':1,'credentials':[{'id':'1','name':'N','origin':'o','username':'u',")
                    + q("'password':'p','lastUsedAt':") + q(value) + q("}]}")
                << Status::ok;
        }
        QTest::newRow("agent with null local address")
            << q("{'version':1,'credentials':[],'homepageAgent':{'url':'u','localUrl':null,'token':'t'}}") << Status::ok;
        QTest::newRow("agent with numeric local address")
            << q("{'version':1,'credentials':[],'homepageAgent':{'url':'u','localUrl':5,'token':'t'}}")
            << Status::invalid;
        QTest::newRow("agent without token") << q("{'version':1,'credentials':[],'homepageAgent':{'url':'u'}}")
                                             << Status::invalid;
        // Something other than an object counts as no agent at all, whereas an object with a
        // missing or mistyped member refuses the whole vault. The two rows after this one combine
        // that with repetition.
        QTest::newRow("agent not an object reads as none")
            << q("{'version':1,'credentials':[],'homepageAgent':[1]}") << Status::ok;
        QTest::newRow("a faulty agent replaced by a text")
            << q("{'version':1,'credentials':[],'homepageAgent':{'url':1},'homepageAgent':'x'}") << Status::ok;
        QTest::newRow("a good agent replaced by a faulty one")
            << q("{'version':1,'credentials':[],'homepageAgent':{'url':'u','token':'t'},'homepageAgent':{}}")
            << Status::invalid;
        QTest::newRow("an array") << q("[1,2]") << Status::notObject;
        QTest::newRow("a number") << q("1") << Status::notObject;
        QTest::newRow("a text") << q("'x'") << Status::notObject;
        QTest::newRow("empty") << QByteArray() << Status::notJson;
        QTest::newRow("cut short") << q("{'version':1,'credentials':[") << Status::notJson;
        // The object is complete before the stray letter, so the reader has to go on past the
        // closing brace to see the fault.
        QTest::newRow("trailing text") << q("{'version':1,'credentials':[]} x") << Status::notJson;
        // The byte 0xff cannot occur in UTF-8. It sits in a member the vault does not know, so
        // skipped text has to be validated too.
        QTest::newRow("bad UTF-8") << QByteArray("{\"version\":1,\"credentials\":[],\"x\":\"\xff\"}") << Status::notJson;
        // The id joins an escaped surrogate pair into one character, the user name is a single
        // nul, and the password ends up as a backslash followed by a double quote.
        QTest::newRow("escapes") << q("{'version':1,'credentials':[{'id':'\\u00e9\\ud83d\\ude00','name':'\\n\\t\\/',")
                + q("'origin':'o','username':'\\u0000','password':'\\\\\\''}]}")
                                 << Status::ok;
    }

    void readsWhatTheTreeReads()
    {
        QFETCH(QByteArray, text);
        QFETCH(Status, status);
        const vaultcodec::Decoded expected = throughTheTree(text);
        QCOMPARE(expected.status, status); // the table says what the tree does
        const vaultcodec::Decoded decoded = vaultcodec::decode(text);
        QCOMPARE(decoded.status, status);
        // Runs for refused texts as well, where the expected data is empty: records read before
        // the fault was found may not be left in the result.
        QCOMPARE(decoded.data, expected.data);
    }

    // The outer file: the program's own files take a short way past the general parser; every
    // other spelling of the same object must read the same, and every fault give the same fault.
    void readsTheOuterFile_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error"); // "" when it reads

        // Repeated letters keep the base64 easy to recognise: 'sss' becomes c3Nz, 'nnn' bm5u and
        // 'mmm' bW1t. Nothing here is really encrypted, as parsing only unpacks the fields.
        const VaultFileContent content { QByteArray(16, 's'), QByteArray(12, 'n'), QByteArray("secret text"),
            QByteArray(16, 'm') };
        const QByteArray written = encodeVaultFile(content);
        const QString corrupt = u"Le coffre local est illisible ou corrompu."_s;
        const QString unsupported = u"Format du coffre non pris en charge."_s;
        // The written file with one piece of it spelt otherwise (single quotes for double).
        const auto with = [&written](const char *from, const char *to) { return QByteArray(written).replace(q(from), q(to)); };
        QTest::newRow("as written") << written << QString();
        QTest::newRow("compact, keys in another order")
            << q("{'mac':'bW1tbW1tbW1tbW1tbW1tbQ==','cipherText':'c2VjcmV0IHRleHQ=','nonce':'bm5ubm5ubm5ubm5u',")
                + q("'cipher':'aes-256-gcm','salt':'c3Nzc3Nzc3Nzc3Nzc3Nzcw==','kdf':'argon2id','format':1}")
            << QString();
        QTest::newRow("format 1.0") << with("'format': 1,", "'format': 1.0,") << QString();
        QTest::newRow("format 2") << with("'format': 1,", "'format': 2,") << unsupported;
        QTest::newRow("format as text") << with("'format': 1,", "'format': '1',") << unsupported;
        // JSON allows no leading zero, so this is broken text and not another format number, hence
        // the other message.
        QTest::newRow("format 01") << with("'format': 1,", "'format': 01,") << corrupt;
        QTest::newRow("an escaped kdf") << with("'argon2id'", "'\\u0061rgon2id'") << QString();
        QTest::newRow("an escape in the salt") << with("'salt': 'c3Nz", "'salt': 'c3N\\u007a") << QString();
        QTest::newRow("a repeated key keeps the last") << with("'format': 1,", "'format': 2, 'format': 1,") << QString();
        QTest::newRow("salt a number") << with("'salt': 'c3Nzc3Nzc3Nzc3Nzc3Nzcw=='", "'salt': 5") << corrupt;
        QTest::newRow("a nested member") << with("'format': 1,", "'format': 1, 'x': [1],") << QString();
        // Qt's base64 decoding skips foreign characters unless told otherwise, which would let a
        // damaged ciphertext through; this row and the next require a strict reading.
        QTest::newRow("a stray character in the ciphertext") << with("'c2VjcmV0", "'c2Vj*mV0") << corrupt;
        QTest::newRow("padding inside the ciphertext") << with("'c2VjcmV0", "'c2Vj=mV0") << corrupt;
        // Twenty base64 characters without padding make 15 bytes. The encoding is valid, so only a
        // check of the length can refuse it.
        QTest::newRow("a salt one byte short") << with("'c3Nzc3Nzc3Nzc3Nzc3Nzcw=='", "'c3Nzc3Nzc3Nzc3Nzc3Nz'") << corrupt;
        QTest::newRow("true as format") << with("'format': 1,", "'format': true,") << unsupported;
        // Counts on the last byte being part of the object; if the file ended with a line break,
        // cutting it off would leave a readable file.
        QTest::newRow("the file cut short") << written.left(written.size() - 1) << corrupt;
        QTest::newRow("text after the file") << written + "x" << corrupt;
        QTest::newRow("not an object") << q("['format']") << unsupported;
        QTest::newRow("an empty object") << q("{}") << unsupported;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + written << QString();
    }

    void readsTheOuterFile()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        try {
            const VaultFileContent content = parseVaultFile(text);
            QVERIFY2(error.isEmpty(), "read a file it should refuse");
            QCOMPARE(content.salt, QByteArray(16, 's'));
            QCOMPARE(content.cipherText, QByteArray("secret text"));
            QCOMPARE(content.mac, QByteArray(16, 'm'));
        } catch (const VaultException &failure) {
            // Also catches a good file that is refused: its expected error is empty, and no real
            // message equals that.
            QCOMPARE(failure.message(), error);
        }
    }

    // A large vault through both paths.
    void aThousandCredentials()
    {
        VaultData data;
        for (int n = 0; n < 1000; ++n) {
            const QString id = QString::number(1700000000000000LL + n);
            // Every password holds a quote, a two-byte letter and a backslash, so each of the
            // thousand records goes through escaping.
            data.credentials.append({ id, u"Service "_s + QString::number(n), u"https://s"_s + id + u".example"_s,
                u"user@example.org"_s, u"pass-\"é\\"_s + id, { u"http://192.168.1."_s + QString::number(n % 250) } });
        }
        const std::string text = vaultcodec::encode(data);
        QCOMPARE(text, treeText(data));
        // The view does not copy, so the text has to outlive the call.
        const vaultcodec::Decoded decoded = vaultcodec::decode(QByteArrayView(text.data(), qsizetype(text.size())));
        QCOMPARE(decoded.status, Status::ok);
        // Here the original data can be the yardstick, since none of these strings loses anything
        // in UTF-8.
        QCOMPARE(decoded.data, data);
    }
};

QTEST_GUILESS_MAIN(TestVaultCodec)
#include "tst_vault_codec.moc"
