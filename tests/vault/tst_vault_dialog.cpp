// The vault dialog and the credential editor: the order of the list, fill, add, edit and delete
// with their saves, and the editor's rules, on a real repository in a private folder.
#include "core/await_blocking.h"
#include "core/dialog_host.h"
#include "support/scripted_dialog_host.h"
#include "support/scripted_prompt_service.h"
#include "vault/credential_editor.h"
#include "vault/vault_dialog.h"
#include "vault/vault_repository.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Drives the vault dialog and the credential editor without any window, through their controllers.
// The fixture joins a real repository in a temporary folder to scripted answers, opens a dialog on
// a session it shares with the test, and records each request to fill a page. A test queues the
// answers first, then runs one of the dialog's tasks to its end, and afterwards looks at the
// session, the rows shown, the error and the file on disk. Saves can be made to fail by moving the
// vault's path.
Q_DECLARE_METATYPE(VaultCredential)

namespace {

VaultCredential credential(const QString &id, const QString &name, const QString &origin,
    const QStringList &origins = {})
{
    // User name and password are derived from the id, so id '1' gives 'user1' and 'pw1' and
    // records stay distinguishable in a failed comparison.
    return { id, name, origin, u"user"_s + id, u"pw"_s + id, origins };
}

// A dialog on a vault in a private folder, with scripted questions and dialogs and a fill action
// that records what it was asked.
struct Fixture
{
    // Members are built in this order and destroyed in reverse. The folder must exist before the
    // path taken from it, and the dialog stands last so that it goes before the repository,
    // session and scripted services it works with.
    QTemporaryDir dir;
    QString vaultDir = dir.path();
    // The repository gets a function instead of a fixed path, which is how a test can redirect a
    // later save. The function captures this, so a fixture must stay where it was built.
    VaultRepository repository { [this] { return vaultDir; } };
    VaultSession session;
    ScriptedPromptService prompts;
    ScriptedDialogHost dialogs;
    QList<VaultCredential> fills;
    bool fillFinds = true;
    std::unique_ptr<VaultDialog> dialog;

    Fixture()
    {
        // The session is put together directly with a random key, with no password to derive it
        // from. Reading the file back has to use this same key.
        session.key = SecretBytes::random(32);
        session.salt = SecretBytes::random(16).view().toByteArray();
    }

    // Puts the records into the session without saving them, so there is nothing to read back from
    // disk until the dialog has saved. The dialog belongs to the fixture, and opening another one
    // destroys it.
    VaultDialog &open(const QString &address, const QList<VaultCredential> &stored = {})
    {
        session.data.credentials = stored;
        QSet<QString> origins;
        try {
            // An address without a usable origin, such as about:blank, throws here and leaves the
            // set empty: the dialog then opens for a page that matches no credential.
            origins.insert(normalizedOrigin(address));
        } catch (const FormatException &) { }
        VaultDialog::Services services;
        services.repository = &repository;
        services.prompts = &prompts;
        services.dialogs = &dialogs;
        dialog = std::make_unique<VaultDialog>(services, session, address, origins,
            [this](VaultCredential credential) -> QCoro::Task<bool> {
                // Noted before the answer is given, so an attempt that finds no form still counts
                // as asked.
                fills.append(credential);
                co_return fillFinds;
            });
        return *dialog;
    }

    [[nodiscard]] QStringList shownIds() const
    {
        QStringList ids;
        for (const CredentialListModel::Row &row : dialog->credentials()->rows())
            ids.append(row.id);
        return ids;
    }

    // Decrypts the file anew through the repository, so a comparison with the session proves what
    // was really written. It needs an earlier save with the session's key.
    VaultData onDisk() { return awaitBlocking(repository.unlockWithSecretKey(session.key.view())).data; }

    // Makes saves fail: a file where the vault's folder should be (root can write anywhere else).
    void blockSaves()
    {
        // Opening for writing creates the file, and the temporary QFile closes it at the end of
        // the statement. A folder cannot be created below a plain file, whatever the user's
        // rights.
        QFile(dir.filePath(u"blocked"_s)).open(QIODevice::WriteOnly);
        vaultDir = dir.filePath(u"blocked/vault"_s);
    }
    void allowSaves() { vaultDir = dir.path(); }

    // The editor the dialog shows next gets these fields and is saved.
    void scriptEditor(const QString &name, const QString &address, const QString &username, const QString &password)
    {
        // Captures by value because the function runs later, when the dialog shows its editor and
        // the caller's strings may be gone.
        dialogs.script([=](DialogController *shown) {
            auto *editor = qobject_cast<CredentialEditor *>(shown);
            // A failed check returns from this function only. It is still recorded as a failure,
            // but the test itself goes on.
            QVERIFY(editor);
            editor->setName(name);
            editor->setAddress(address);
            editor->setUsername(username);
            editor->setPassword(password);
            editor->submit();
        });
    }
};

} // namespace

class TestVaultDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void order_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("ids");

        // "b" and "A" do not match; "c" matches through a further origin; "d" by its origin.
        QTest::newRow("the page's own first, then by name ignoring case")
            << u"https://nas.example/login"_s << QStringList { u"c"_s, u"d"_s, u"A"_s, u"b"_s };
        // Ignoring case gives Alpha, beta, charlie, Zulu. Sorting by character code would put Zulu
        // before beta, as capitals come first.
        QTest::newRow("a page of no credential: all by name") << u"https://other.example"_s
                                                              << QStringList { u"A"_s, u"b"_s, u"c"_s, u"d"_s };
    }

    void order()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, ids);
        Fixture fixture;
        // Stored as b, d, A, c, which is neither of the expected orders. On the nas.example page,
        // c and d match and come first as charlie and Zulu, followed by Alpha and beta.
        VaultDialog &dialog = fixture.open(page,
            { credential(u"b"_s, u"beta"_s, u"https://b.example"_s), credential(u"d"_s, u"Zulu"_s, u"https://nas.example"_s),
                credential(u"A"_s, u"Alpha"_s, u"https://a.example"_s),
                credential(u"c"_s, u"charlie"_s, u"http://192.168.1.10"_s, { u"https://nas.example"_s }) });
        // Checks the model's structure at once and again whenever it signals a change.
        QAbstractItemModelTester tester(dialog.credentials());
        QCOMPARE(fixture.shownIds(), ids);
        // In this data c comes first only when the page matches it; on the other page A leads,
        // without a match.
        QCOMPARE(dialog.credentials()->rows().first().matches, ids.first() == u"c");
        // The stored list keeps its own order.
        QCOMPARE(fixture.session.data.credentials.first().id, u"b"_s);
    }

    void pageRules_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("secure");

        // Shows what normalizing removes: capitals in scheme and host, the port 443 that https
        // implies, and the path. The next row keeps 8080, as it is not the default for http.
        QTest::newRow("https") << u"HTTPS://NAS.example:443/x"_s << u"https://nas.example"_s << true;
        // Plain http is accepted for an address in a private network but refused in the next row
        // for a host name that could be anywhere.
        QTest::newRow("http at home") << u"http://192.168.1.10:8080/"_s << u"http://192.168.1.10:8080"_s << true;
        QTest::newRow("plain http elsewhere") << u"http://nas.example/"_s << u"http://nas.example"_s << false;
        QTest::newRow("no http address") << u"about:blank"_s << QString() << false;
    }

    // The page shown, whether it may take a credential, and what fill does there.
    void pageRules()
    {
        QFETCH(QString, page);
        QFETCH(QString, origin);
        QFETCH(bool, secure);
        Fixture fixture;
        // The credential belongs to the page whenever the page has an origin, so in the plain http
        // row it is the insecure page alone that stops the fill.
        const VaultCredential stored = credential(u"1"_s, u"NAS"_s, origin.isEmpty() ? u"https://x.example"_s : origin);
        VaultDialog &dialog = fixture.open(page, { stored });
        QCOMPARE(dialog.currentOrigin(), origin);
        QCOMPARE(dialog.securePage(), secure);
        awaitBlocking(dialog._fill(stored));
        QCOMPARE(fixture.fills.size(), secure ? 1 : 0);
        // A successful fill closes the dialog; a refused one leaves it open.
        QCOMPARE(dialog.isClosed(), secure);
    }

    void fillFindsNoForm()
    {
        Fixture fixture;
        fixture.fillFinds = false;
        const VaultCredential mine = credential(u"1"_s, u"NAS"_s, u"https://nas.example"_s);
        const VaultCredential other = credential(u"2"_s, u"Other"_s, u"https://other.example"_s);
        VaultDialog &dialog = fixture.open(u"https://nas.example/"_s, { mine, other });
        // The origin is checked before the fill action is called, so the record of fills stays
        // empty even though the page itself is secure.
        awaitBlocking(dialog._fill(other)); // not this page's: nothing happens
        QVERIFY(fixture.fills.isEmpty());
        awaitBlocking(dialog._fill(mine));
        QCOMPARE(fixture.fills.size(), 1);
        QCOMPARE(dialog.errorMessage(), u"no_login_form"_s);
        QVERIFY(!dialog.isClosed());
        // Busy has to be cleared on this path too, or the dialog would stay open without being
        // usable.
        QVERIFY(!dialog.busy());
    }

    void addAndEdit()
    {
        Fixture fixture;
        const VaultCredential stored
            = credential(u"1"_s, u"NAS"_s, u"https://nas.example"_s, { u"http://192.168.1.10"_s });
        VaultDialog &dialog = fixture.open(u"http://192.168.1.20:8096/web/"_s, { stored });

        // Adding starts on the page's host and origin.
        fixture.dialogs.script([](DialogController *shown) {
            auto *editor = qobject_cast<CredentialEditor *>(shown);
            QVERIFY(!editor->editing());
            // The name proposed is the host without its port, while the address keeps port 8096
            // and loses the path /web/.
            QCOMPARE(editor->name(), u"192.168.1.20"_s);
            QCOMPARE(editor->address(), u"http://192.168.1.20:8096"_s);
            editor->setUsername(u"bob"_s);
            editor->setPassword(u" pw "_s);
            editor->submit();
        });
        // No credential means a new one. The script has to be queued beforehand, since the call
        // returns only when the editor is done.
        awaitBlocking(dialog._edit(std::nullopt));
        QCOMPARE(fixture.session.data.credentials.size(), 2);
        const VaultCredential added = fixture.session.data.credentials.at(1);
        QCOMPARE(added.origin, u"http://192.168.1.20:8096"_s);
        QCOMPARE(added.password, u" pw "_s);
        QCOMPARE(fixture.shownIds().first(), added.id);

        // Editing the address keeps the further origins and the id; the row moves by its name.
        fixture.scriptEditor(u"  Storage "_s, u"https://storage.example:8443/login"_s, u" alice "_s, u"new"_s);
        awaitBlocking(dialog._edit(stored));
        const VaultCredential edited = fixture.session.data.credentials.at(0);
        // The name and user name lose their outer spaces and the address its path, but port 8443
        // stays. The id and the further origin, which the editor was not given, come from the old
        // record.
        QCOMPARE(edited, (VaultCredential { u"1"_s, u"Storage"_s, u"https://storage.example:8443"_s, u"alice"_s,
                             u"new"_s, { u"http://192.168.1.10"_s } }));
        // Compares everything, so it covers the earlier addition as well as this edit.
        QCOMPARE(fixture.onDisk(), fixture.session.data);

        // A cancelled editor changes nothing.
        fixture.dialogs.script([](DialogController *shown) { shown->close(); });
        awaitBlocking(dialog._edit(edited));
        QCOMPARE(fixture.session.data.credentials.at(0), edited);
    }

    void editorRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");

        QTest::newRow("complete") << u"NAS"_s << u"http://nas.local:5000"_s << u"u"_s << u"p"_s
                                  << QString();
        // Name and user name are trimmed before the check for emptiness, so spaces alone count as
        // missing. A password is taken literally, as a later row shows with two spaces.
        QTest::newRow("a name of spaces") << u"   "_s << u"https://nas.example"_s << u"u"_s << u"p"_s
                                          << u"required_fields"_s;
        QTest::newRow("a user name of spaces") << u"NAS"_s << u"https://nas.example"_s << u" "_s << u"p"_s
                                               << u"required_fields"_s;
        QTest::newRow("no password") << u"NAS"_s << u"https://nas.example"_s << u"u"_s << QString()
                                     << u"required_fields"_s;
        QTest::newRow("a password of spaces is a password")
            << u"NAS"_s << u"https://nas.example"_s << u"u"_s << u"  "_s << QString();
        QTest::newRow("not an http address") << u"NAS"_s << u"ftp://nas.example"_s << u"u"_s << u"p"_s
                                             << u"Adresse HTTP ou HTTPS invalide."_s;
        // A bare host is refused like a foreign scheme; no https is added on the user's behalf.
        QTest::newRow("no scheme") << u"NAS"_s << u"nas.example"_s << u"u"_s << u"p"_s
                                   << u"Adresse HTTP ou HTTPS invalide."_s;
    }

    void editorRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, error);
        CredentialEditor editor(std::nullopt, std::nullopt);
        QCOMPARE(editor.name(), QString());
        editor.setName(name);
        editor.setAddress(address);
        editor.setUsername(username);
        editor.setPassword(password);
        editor.submit();
        QCOMPARE(editor.errorMessage(), error);
        QCOMPARE(editor.isClosed(), error.isEmpty());
        // Three signs must agree: no error, closed, and a result present. A refused submit leaves
        // the editor open with no result.
        QCOMPARE(editor.result().has_value(), error.isEmpty());
        // Guards the access, because rows that expect an error have no result to look into.
        if (editor.result())
            QCOMPARE(editor.result()->password, password);
    }

    // A qBittorrent API key is chosen explicitly: it is kept as the password of an account
    // without a username; a stored one opens with the choice on.
    void apiKeyChoice_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("apiKey");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("storedUsername");
        // The accepted key is 'qbt_' followed by 28 letters and digits, 32 characters in all.
        QTest::newRow("a key") << QString() << u"qbt_0123456789abcdefghijklmnopqr"_s << true << QString() << QString();
        QTest::newRow("a username typed before the choice is dropped")
            << u"admin"_s << u"qbt_0123456789abcdefghijklmnopqr"_s << true << QString() << QString();
        QTest::newRow("not a key") << QString() << u"hunter22"_s << true << u"qb_api_key_invalid"_s << QString();
        QTest::newRow("no key") << QString() << QString() << true << u"required_fields"_s << QString();
        QTest::newRow("a key-like password without the choice needs a username")
            << QString() << u"qbt_0123456789abcdefghijklmnopqr"_s << false << u"required_fields"_s << QString();
        // Neither the prefix nor the look of a password turns the choice on: with a user name it
        // remains an ordinary account, also when opened again.
        QTest::newRow("a password that starts like a key, with a username")
            << u"admin"_s << u"qbt_password"_s << false << QString() << u"admin"_s;
    }

    void apiKeyChoice()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, apiKey);
        QFETCH(QString, error);
        QFETCH(QString, storedUsername);
        CredentialEditor editor(std::nullopt, u"http://127.0.0.1:8080"_s);
        QVERIFY(!editor.apiKey());
        QSignalSpy changes(&editor, &CredentialEditor::apiKeyChanged);
        editor.setUsername(username);
        editor.setPassword(password);
        // Set after the user name, to show that a name already typed is dropped. Setting false on
        // a fresh editor changes nothing and so sends no signal, hence the count of 0.
        editor.setApiKey(apiKey);
        QCOMPARE(changes.size(), apiKey ? 1 : 0);
        editor.submit();
        QCOMPARE(editor.errorMessage(), error);
        QCOMPARE(editor.result().has_value(), error.isEmpty());
        if (!editor.result())
            return;
        QCOMPARE(editor.result()->username, storedUsername);
        QCOMPARE(editor.result()->password, password);
        // Opened from the saved record alone, so the choice has to be recognised from what was
        // stored.
        CredentialEditor reopened(editor.result(), std::nullopt);
        QCOMPARE(reopened.apiKey(), apiKey);
    }

    void deleteAsksFirst()
    {
        Fixture fixture;
        VaultDialog &dialog = fixture.open(u"https://nas.example"_s,
            { credential(u"1"_s, u"NAS"_s, u"https://nas.example"_s), credential(u"2"_s, u"Mail"_s, u"https://m.example"_s) });
        // The refusal comes first: both records must survive it, and the question is examined
        // before the same deletion is tried again with a yes.
        fixture.prompts.script(false);
        awaitBlocking(dialog._delete(fixture.session.data.credentials.at(0)));
        QCOMPARE(fixture.session.data.credentials.size(), 2);
        const PromptRequest::Question asked = fixture.prompts.asked().first();
        QCOMPARE(asked.title, u"delete_credential"_s);
        QCOMPARE(asked.acceptText, u"delete"_s);
        QCOMPARE(asked.rejectText, u"cancel"_s);
        QVERIFY(asked.destructive);
        fixture.prompts.script(true);
        awaitBlocking(dialog._delete(fixture.session.data.credentials.at(0)));
        // Checked in the list as well as on disk, since removing the row alone would bring the
        // credential back at the next unlock.
        QCOMPARE(fixture.shownIds(), QStringList { u"2"_s });
        QCOMPARE(fixture.onDisk().credentials.size(), 1);
    }

    void failedSaveKeepsTheListAndSays()
    {
        Fixture fixture;
        VaultDialog &dialog = fixture.open(u"https://nas.example"_s, { credential(u"1"_s, u"NAS"_s, u"https://nas.example"_s) });
        fixture.blockSaves();
        fixture.scriptEditor(u"Mail"_s, u"https://mail.example"_s, u"me"_s, u"pw"_s);
        awaitBlocking(dialog._edit(std::nullopt));
        QCOMPARE(dialog.errorMessage(), u"vault_save_failed"_s);
        QVERIFY(!dialog.busy());
        // The new credential stays in the session and in the list although it could not be
        // written; the user's input is not thrown away with the failed save.
        QCOMPARE(dialog.credentials()->count(), 2);
        QVERIFY(!dialog.isClosed());

        // The next save that succeeds writes the change that failed.
        fixture.allowSaves();
        fixture.prompts.script(true);
        // Deletes NAS, the first record. Two records less one leaves Mail, which reaches the disk
        // only because a save writes the whole session and not just the latest change.
        awaitBlocking(dialog._delete(fixture.session.data.credentials.at(0)));
        QCOMPARE(dialog.errorMessage(), QString());
        const VaultData disk = fixture.onDisk();
        QCOMPARE(disk.credentials.size(), 1);
        QCOMPARE(disk.credentials.first().name, u"Mail"_s);
    }

    void boxFromSixHundredPixels()
    {
        Fixture fixture;
        VaultDialog &dialog = fixture.open(u"https://nas.example"_s);
        dialog.setAvailableWidth(599);
        QVERIFY(dialog.fullScreen());
        // The limit belongs to the box: 599 fills the screen, 600 no longer does.
        dialog.setAvailableWidth(600);
        QVERIFY(!dialog.fullScreen());
        // The editor takes the form the dialog has.
        dialog.setAvailableWidth(420);
        fixture.dialogs.script([](DialogController *shown) {
            QVERIFY(shown->fullScreen());
            shown->close();
        });
        awaitBlocking(dialog._edit(std::nullopt));
        // Proves that the editor was really shown; otherwise the check inside the script would
        // never have run and the test would pass without it.
        QCOMPARE(fixture.dialogs.shown().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestVaultDialog)
#include "tst_vault_dialog.moc"
