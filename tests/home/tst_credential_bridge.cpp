// Saving logins that pages report and filling stored ones, against fake pages: which pages take
// part, the save and update question, what a declined or repeated login does, the looks for a
// late login form, the fill by hand and the vault dialog opened from the shell. Nothing here
// reaches the network: the pages are fakes and no address is ever probed.
#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "home/credential_bridge.h"
#include "home/home_shell.h"
#include "services/app_storage.h"
#include "support/fake_browser_handle.h"
#include "support/scripted_dialog_host.h"
#include "support/scripted_prompt_service.h"
#include "support/temp_settings.h"
#include "vault/credential_editor.h"
#include "vault/vault_dialog.h"
#include "vault/vault_repository.h"

#include <QDir>
#include <QElapsedTimer>
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(LoginCandidate)
Q_DECLARE_METATYPE(VaultCredential)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString home = u"http://192.168.1.2:3000/"_s;
const QString files = u"http://192.168.1.10:8080"_s;
// A mapped service: its local address and its remote one.
const QString mediaLocal = u"http://192.168.1.20:8096"_s;
const QString mediaRemote = u"https://media.tail1234.ts.net"_s;

VaultCredential credential(const QString &id, const QString &origin, const QString &username,
    const QString &password, const QStringList &origins = {})
{
    return { id, u"Service "_s + id, origin, username, password, origins };
}

// The shell with fake pages, an unlocked vault kept in a folder the test can block, scripted
// questions and dialogs, and the short messages it posts.
struct Fixture
{
    TempProfile profile;
    AppStrings strings { u"en"_s };
    QString vaultDir = profile.dataDir();
    VaultRepository repository { [this] { return vaultDir; } };
    VaultSession session;
    ScriptedPromptService scripted;
    PromptService *prompts = &scripted;
    MessageChannel messages;
    QStringList posted;
    ScriptedDialogHost dialogs;
    int activity = 0;
    std::unique_ptr<HomeShell> shell;

    Fixture()
    {
        session.key = SecretBytes::random(32);
        session.salt = SecretBytes::random(16).view().toByteArray();
        QObject::connect(&messages, &MessageChannel::messagePosted, [this](const QString &text) { posted.append(text); });
        AppStorage storage(profile.settings());
        storage.save(home, u"h"_s, { BrowserTab { u"h"_s, u"Home"_s, home, true } });
        ExperienceSettings experience;
        experience.serviceMappings = { { u"m"_s, u"Media"_s, mediaLocal, mediaRemote } };
        storage.saveExperienceSettings(experience);
    }

    // A new shell on the same vault, as after the next unlock.
    HomeShell &start()
    {
        shell.reset();
        HomeShell::Configuration configuration;
        configuration.repository = &repository;
        configuration.session = &session;
        configuration.onActivity = [this] { ++activity; };
        HomeShell::Services services;
        services.preferences = &profile.settings();
        services.strings = &strings;
        services.paneFactory = FakeBrowserHandle::factory();
        services.credentials = { prompts, &messages, &dialogs, 20ms };
        shell = std::make_unique<HomeShell>(std::move(configuration), std::move(services));
        shell->start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!shell->loading(), 10000); }();
        return *shell;
    }

    CredentialBridge &bridge() { return *shell->credentials(); }

    // A new selected tab on `url` and its page.
    FakeBrowserHandle *open(const QString &url)
    {
        awaitBlocking(shell->_openResolvedServiceTab(url, std::nullopt));
        return page(shell->currentTabId());
    }
    FakeBrowserHandle *page(const QString &tabId) const
    {
        const qsizetype row = shell->tabList().indexOf(tabId);
        return row < 0 ? nullptr : dynamic_cast<FakeBrowserHandle *>(shell->tabList().paneAt(row));
    }

    // What the page reports when its login form is submitted; waits for the capture to end.
    void submit(FakeBrowserHandle *page, const QString &url, const QString &username, const QString &password)
    {
        page->login({ url, username, password });
        [&] { QTRY_VERIFY(bridge().pendingLoginPrompts().isEmpty()); }();
    }

    // The vault file as the next unlock reads it.
    VaultData onDisk() { return awaitBlocking(repository.unlockWithSecretKey(session.key.view())).data; }
};

} // namespace

class TestCredentialBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void capture_data();
    void capture();
    void notNowSuppressesUntilTheNextShell();
    void twoReportsOfOneSubmitAskOnce();
    void failedSaveKeepsTheCredentialForTheNextSave();
    void automaticFill_data();
    void automaticFill();
    void reloadFillsAgain();
    void severalAccountsForOneSite();
    void newLoginsAreNamedAfterTheService_data();
    void newLoginsAreNamedAfterTheService();
    void fillByHand_data();
    void fillByHand();
    void credentialFor_data();
    void credentialFor();
    void vaultDialogFromTheShell();
};

void TestCredentialBridge::capture_data()
{
    // "When it was last used" is the time of the capture: any time of this run.
    const qint64 now = -1;
    QTest::addColumn<QList<VaultCredential>>("stored");
    QTest::addColumn<QString>("page");
    QTest::addColumn<LoginCandidate>("login");
    // The title of the question asked ("" for none); it is answered yes.
    QTest::addColumn<QString>("question");
    QTest::addColumn<QList<VaultCredential>>("expected");

    const LoginCandidate filesLogin { files + u"/login?next=%2F"_s, u"alice"_s, u"s3cret!"_s };
    QTest::newRow("a new login on the home network is saved")
        << QList<VaultCredential>() << files + u"/login"_s << filesLogin << u"save_password_question"_s
        << QList<VaultCredential> { { u"*"_s, u"192.168.1.10"_s, files, u"alice"_s, u"s3cret!"_s, {}, now } };
    // Named as the dashboard names the service.
    QTest::newRow("a mapped service's other address comes along")
        << QList<VaultCredential>() << mediaLocal + u"/"_s
        << LoginCandidate { mediaLocal + u"/web/login"_s, u"bob"_s, u"pw"_s } << u"save_password_question"_s
        << QList<VaultCredential> { { u"*"_s, u"Media"_s, mediaLocal, u"bob"_s, u"pw"_s, { mediaRemote }, now } };
    QTest::newRow("https anywhere")
        << QList<VaultCredential>() << u"https://mail.example.com/"_s
        << LoginCandidate { u"https://mail.example.com/"_s, u""_s, u"pw"_s } << u"save_password_question"_s
        << QList<VaultCredential> { { u"*"_s, u"mail.example.com"_s, u"https://mail.example.com"_s, u""_s, u"pw"_s, {}, now } };

    const QList<VaultCredential> three { credential(u"1"_s, files, u"bob"_s, u"old"_s),
        credential(u"2"_s, files, u"alice"_s, u"old"_s), credential(u"3"_s, u"https://other.example"_s, u"alice"_s, u"old"_s) };
    // A sign-in with a stored login makes it the one filled next.
    QList<VaultCredential> used = three;
    used[1].lastUsedAt = now;
    QTest::newRow("the same password asks nothing, the login counts as used")
        << three << files + u"/"_s << LoginCandidate { files + u"/"_s, u"alice"_s, u"old"_s } << QString() << used;
    QList<VaultCredential> updated = three;
    updated[1].password = u"new"_s;
    updated[1].lastUsedAt = now;
    QTest::newRow("a new password updates that credential only")
        << three << files + u"/"_s << LoginCandidate { files + u"/"_s, u"alice"_s, u"new"_s }
        << u"update_password_question"_s << updated;
    const QList<VaultCredential> further { credential(u"1"_s, u"https://nas.example"_s, u"alice"_s, u"old"_s, { files }) };
    QList<VaultCredential> furtherUpdated = further;
    furtherUpdated[0].password = u"new"_s;
    furtherUpdated[0].lastUsedAt = now;
    QTest::newRow("a further origin knows the login too")
        << further << files + u"/"_s << LoginCandidate { files + u"/"_s, u"alice"_s, u"new"_s }
        << u"update_password_question"_s << furtherUpdated;

    QTest::newRow("plain http of a public host is never captured")
        << QList<VaultCredential>() << u"http://public.example.com/"_s
        << LoginCandidate { u"http://public.example.com/login"_s, u"alice"_s, u"pw"_s } << QString()
        << QList<VaultCredential>();
    QTest::newRow("a login of another origin than the tab's")
        << QList<VaultCredential>() << files + u"/"_s
        << LoginCandidate { u"http://192.168.1.11/login"_s, u"alice"_s, u"pw"_s } << QString()
        << QList<VaultCredential>();
    QTest::newRow("no password") << QList<VaultCredential>() << files + u"/"_s
                                 << LoginCandidate { files + u"/"_s, u"alice"_s, u""_s } << QString()
                                 << QList<VaultCredential>();
    QTest::newRow("an address that does not parse")
        << QList<VaultCredential>() << files + u"/"_s << LoginCandidate { u"http://[::1/"_s, u"alice"_s, u"pw"_s }
        << QString() << QList<VaultCredential>();
}

void TestCredentialBridge::capture()
{
    QFETCH(QList<VaultCredential>, stored);
    QFETCH(QString, page);
    QFETCH(LoginCandidate, login);
    QFETCH(QString, question);
    QFETCH(QList<VaultCredential>, expected);

    Fixture fixture;
    fixture.session.data.credentials = stored;
    fixture.start();
    FakeBrowserHandle *tab = fixture.open(page);
    QVERIFY(tab);
    if (!question.isEmpty())
        fixture.scripted.script(true);
    const int activityBefore = fixture.activity;
    fixture.submit(tab, login.url, login.username, login.password);
    QCOMPARE(fixture.activity, activityBefore + 1);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // A time of this run reads as "now" (-1).
    const auto withNow = [before](QList<VaultCredential> credentials) {
        for (VaultCredential &credential : credentials) {
            if (credential.lastUsedAt >= before - 60'000)
                credential.lastUsedAt = -1;
        }
        return credentials;
    };
    if (question.isEmpty()) {
        QVERIFY(fixture.scripted.asked().isEmpty());
        QCOMPARE(withNow(fixture.session.data.credentials), expected);
        QVERIFY(fixture.posted.isEmpty());
        if (expected != stored)
            QTRY_COMPARE(withNow(fixture.onDisk().credentials), expected);
        return;
    }
    QCOMPARE(fixture.scripted.asked().size(), 1);
    const PromptRequest::Question &asked = fixture.scripted.asked().first();
    QCOMPARE(asked.title, question);
    QCOMPARE(asked.acceptText, question == u"save_password_question" ? u"save"_s : u"update"_s);
    QCOMPARE(asked.rejectText, u"not_now"_s);
    QVERIFY(asked.acceptFocused);
    QVERIFY(asked.message.contains(QUrl(login.url).host()));
    // The user name it will keep, when there is one.
    QCOMPARE(asked.message.contains(u"“"_s + login.username + u"”"_s), !login.username.isEmpty());
    QTRY_COMPARE(fixture.posted, QStringList { u"Credentials saved in the encrypted vault."_s });

    // A new credential gets a fresh id; everything else is as expected, in memory and on disk.
    QList<VaultCredential> actual = withNow(fixture.session.data.credentials);
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype index = 0; index < actual.size(); ++index) {
        if (expected.at(index).id == u"*") {
            QVERIFY(actual.at(index).id.toLongLong() > 1'600'000'000'000'000LL);
            actual[index].id = u"*"_s;
        }
    }
    QCOMPARE(actual, expected);
    QCOMPARE(fixture.onDisk(), fixture.session.data);
}

void TestCredentialBridge::newLoginsAreNamedAfterTheService_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("the dashboard's name for the service") << mediaLocal + u"/web/"_s << u"Jellyfin"_s << u"Media"_s;
    QTest::newRow("the page's title") << files + u"/login"_s << u"  Nextcloud  "_s << u"Nextcloud"_s;
    QTest::newRow("no title of its own") << files + u"/login"_s << files + u"/login"_s << u"192.168.1.10"_s;
}

void TestCredentialBridge::newLoginsAreNamedAfterTheService()
{
    QFETCH(QString, page);
    QFETCH(QString, title);
    QFETCH(QString, name);
    Fixture fixture;
    fixture.start();
    FakeBrowserHandle *tab = fixture.open(page);
    tab->title(title);
    fixture.scripted.script(true);
    fixture.submit(tab, page, u"alice"_s, u"pw"_s);
    QTRY_COMPARE(fixture.session.data.credentials.size(), 1);
    QCOMPARE(fixture.session.data.credentials.first().name, name);
}

void TestCredentialBridge::notNowSuppressesUntilTheNextShell()
{
    Fixture fixture;
    fixture.start();
    FakeBrowserHandle *tab = fixture.open(files + u"/"_s);
    fixture.scripted.script(false);
    fixture.submit(tab, files + u"/"_s, u"alice"_s, u"pw"_s);
    QCOMPARE(fixture.scripted.asked().size(), 1);
    QVERIFY(fixture.session.data.credentials.isEmpty());

    // The same login again: not asked (an unscripted question would fail the test).
    fixture.submit(tab, files + u"/login"_s, u"alice"_s, u"pw"_s);
    QCOMPARE(fixture.scripted.asked().size(), 1);
    // Another password is another login.
    fixture.scripted.script(false);
    fixture.submit(tab, files + u"/"_s, u"alice"_s, u"pw2"_s);
    QCOMPARE(fixture.scripted.asked().size(), 2);

    // After the next unlock the first one is asked about again.
    fixture.start();
    tab = fixture.open(files + u"/"_s);
    fixture.scripted.script(true);
    fixture.submit(tab, files + u"/"_s, u"alice"_s, u"pw"_s);
    QCOMPARE(fixture.scripted.asked().size(), 3);
    QTRY_COMPARE(fixture.session.data.credentials.size(), 1);
}

void TestCredentialBridge::twoReportsOfOneSubmitAskOnce()
{
    Fixture fixture;
    PromptService held; // questions stay open until answered here
    QList<PromptRequest *> requests;
    connect(&held, &PromptService::requested, this, [&requests](PromptRequest *r) { requests.append(r); });
    fixture.prompts = &held;
    fixture.start();
    FakeBrowserHandle *tab = fixture.open(files + u"/"_s);

    // The click on the submit button and the form's submit event.
    tab->login({ files + u"/"_s, u"alice"_s, u"pw"_s });
    tab->login({ files + u"/"_s, u"alice"_s, u"pw"_s });
    QCOMPARE(requests.size(), 1);
    QCOMPARE(fixture.bridge().pendingLoginPrompts().size(), 1);
    requests.first()->accept();
    QTRY_COMPARE(fixture.posted.size(), 1);
    QVERIFY(fixture.bridge().pendingLoginPrompts().isEmpty());
    QCOMPARE(fixture.session.data.credentials.size(), 1);
    // Once saved, the same login is known and asks nothing.
    tab->login({ files + u"/"_s, u"alice"_s, u"pw"_s });
    QCOMPARE(requests.size(), 1);
}

void TestCredentialBridge::failedSaveKeepsTheCredentialForTheNextSave()
{
    Fixture fixture;
    // A file where the vault's folder should be: no save can make the folder, not even as root.
    const QString blocker = fixture.profile.dataDir() + u"/blocked"_s;
    QVERIFY(QFile(blocker).open(QIODevice::WriteOnly));
    fixture.vaultDir = blocker + u"/vault"_s;
    fixture.start();
    FakeBrowserHandle *tab = fixture.open(files + u"/"_s);
    fixture.scripted.script(true);
    fixture.submit(tab, files + u"/"_s, u"alice"_s, u"pw"_s);
    QTRY_COMPARE(fixture.session.data.credentials.size(), 1);
    QTest::qWait(200);
    QVERIFY(fixture.posted.isEmpty());

    // The next save that succeeds writes both.
    fixture.vaultDir = fixture.profile.dataDir() + u"/vault"_s;
    fixture.scripted.script(true);
    fixture.submit(tab, files + u"/"_s, u"bob"_s, u"pw"_s);
    QTRY_COMPARE(fixture.posted.size(), 1);
    const VaultData disk = fixture.onDisk();
    QCOMPARE(disk.credentials.size(), 2);
    QCOMPARE(disk.credentials.at(0).username, u"alice"_s);
}

void TestCredentialBridge::automaticFill_data()
{
    QTest::addColumn<QString>("page");
    // The look at which the page first shows a login form (0: never).
    QTest::addColumn<int>("formFromCheck");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<int>("looks");

    // The looks are 600 ms apart: the fourth comes about 2 s after the load, and there is none
    // after the fifth (3 s).
    QTest::newRow("a form at once") << files + u"/login"_s << 1 << true << 1;
    QTest::newRow("a form after about 2 s") << files + u"/login"_s << 4 << true << 4;
    QTest::newRow("a form at the last look") << files + u"/login"_s << 5 << true << 5;
    QTest::newRow("a form after about 4 s") << files + u"/login"_s << 7 << false << 5;
    QTest::newRow("no credential for the origin") << u"http://192.168.1.11/"_s << 1 << false << 0;
    QTest::newRow("plain http of a public host") << u"http://public.example.com/"_s << 1 << false << 0;
}

void TestCredentialBridge::automaticFill()
{
    QFETCH(QString, page);
    QFETCH(int, formFromCheck);
    QFETCH(bool, filled);
    QFETCH(int, looks);

    Fixture fixture;
    fixture.session.data.credentials = { credential(u"1"_s, files, u"alice"_s, u"first"_s),
        credential(u"2"_s, u"http://public.example.com"_s, u"carol"_s, u"public"_s),
        credential(u"3"_s, files, u"bob"_s, u"second"_s) };
    fixture.start();
    FakeBrowserHandle *tab = fixture.open(page);
    tab->formFromCheck = formFromCheck;
    QElapsedTimer clock;
    clock.start();
    tab->loading(false);

    // The earlier of the two credentials of the origin, never submitted.
    const QList<QPair<QString, QString>> fills = filled ? QList<QPair<QString, QString>> { { u"alice"_s, u"first"_s } }
                                                        : QList<QPair<QString, QString>>();
    if (filled)
        QTRY_COMPARE(tab->fills, fills);
    else
        QTest::qWait(20 * 8);
    QCOMPARE(tab->fills, fills);
    QCOMPARE(tab->formChecks, looks);
    // A pause before the first look and between the looks.
    QVERIFY(clock.elapsed() >= 20 * looks);
    QCOMPARE(fixture.posted,
        filled ? QStringList { u"Credentials prefilled. Press Enter to sign in."_s } : QStringList());
}

void TestCredentialBridge::reloadFillsAgain()
{
    Fixture fixture;
    fixture.session.data.credentials = { credential(u"1"_s, files, u"alice"_s, u"pw"_s) };
    fixture.start();
    FakeBrowserHandle *tab = fixture.open(files + u"/login"_s);
    tab->loginForm = true;
    tab->loading(false);
    QTRY_COMPARE(tab->fills.size(), 1);
    // A reload ends loading again on the same address, with the form empty again.
    tab->loading(true);
    tab->loading(false);
    QTRY_COMPARE(tab->fills.size(), 2);
    // The login page with another query is a page of the same origin too.
    tab->url(files + u"/login?failed=1"_s);
    tab->loading(false);
    QTRY_COMPARE(tab->fills.size(), 3);
    // A tab that left the origin while its form was looked for gets nothing.
    tab->formFromCheck = 3;
    tab->loginForm = false;
    tab->formChecks = 0;
    tab->onFormCheck = [tab](int look) {
        if (look == 2)
            tab->url(u"https://elsewhere.example/login"_s);
    };
    tab->url(files + u"/other"_s);
    tab->loading(false);
    QTRY_COMPARE(tab->formChecks, 3);
    QTest::qWait(100);
    QCOMPARE(tab->fills.size(), 3);
}

// Of several accounts for one site the one used last is filled; the toolbar offers them all,
// the one used last preselected, and the one chosen is filled and counts as used from then on,
// on disk too.
void TestCredentialBridge::severalAccountsForOneSite()
{
    Fixture fixture;
    VaultCredential bob = credential(u"2"_s, files, u"bob"_s, u"bob-pw"_s);
    bob.lastUsedAt = 1'700'000'000'000;
    fixture.session.data.credentials = { credential(u"1"_s, files, u"alice"_s, u"alice-pw"_s), bob,
        credential(u"3"_s, u"https://other.example"_s, u"carol"_s, u"carol-pw"_s),
        credential(u"4"_s, files, QString(), u"pin"_s) };
    fixture.start();
    QSignalSpy accountsChanged(&fixture.bridge(), &CredentialBridge::currentAccountsChanged);
    FakeBrowserHandle *tab = fixture.open(files + u"/login"_s);
    QVERIFY(accountsChanged.count() > 0);
    QCOMPARE(fixture.bridge().currentAccounts(), 3);
    tab->loginForm = true;
    tab->loading(false);
    QTRY_COMPARE(tab->fills, (QList<QPair<QString, QString>> { { u"bob"_s, u"bob-pw"_s } }));
    // The page shown takes the keys: Enter signs in.
    QCOMPARE(tab->focusRequests, 1);

    fixture.scripted.script(2);
    awaitBlocking(fixture.bridge()._chooseAccount());
    const PromptRequest::Question &asked = fixture.scripted.asked().last();
    QCOMPARE(asked.kind, PromptRequest::Kind::ChooseOne);
    QCOMPARE(asked.title, u"choose_account"_s);
    // A credential without a user name goes by its name.
    QCOMPARE(asked.options, (QStringList { u"bob"_s, u"alice"_s, u"Service 4"_s }));
    QCOMPARE(asked.selectedIndex, 0);
    QCOMPARE(tab->fills.last(), (QPair<QString, QString> { QString(), u"pin"_s }));
    QCOMPARE(tab->focusRequests, 2);
    QTRY_VERIFY(fixture.onDisk().credentials.at(3).lastUsedAt > bob.lastUsedAt);

    // Dismissed: nothing filled.
    fixture.scripted.script(QVariant());
    awaitBlocking(fixture.bridge()._chooseAccount());
    QCOMPARE(tab->fills.size(), 2);

    // Signing in as alice makes her the one filled next time.
    fixture.submit(tab, files + u"/login"_s, u"alice"_s, u"alice-pw"_s);
    tab->loading(true);
    tab->loading(false);
    QTRY_COMPARE(tab->fills.size(), 3);
    QCOMPARE(tab->fills.last(), (QPair<QString, QString> { u"alice"_s, u"alice-pw"_s }));

    // A page of another origin has one account: no choice offered.
    fixture.open(u"https://other.example/"_s);
    QCOMPARE(fixture.bridge().currentAccounts(), 1);
}

void TestCredentialBridge::fillByHand_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<VaultCredential>("credential");
    QTest::addColumn<bool>("pageFills");
    QTest::addColumn<bool>("filled");

    const VaultCredential stored = credential(u"1"_s, files, u"alice"_s, u"pw"_s, { u"https://files.example"_s });
    QTest::newRow("its own origin") << files + u"/login"_s << stored << true << true;
    QTest::newRow("a further origin") << u"https://files.example/"_s << stored << true << true;
    QTest::newRow("no login form") << files + u"/login"_s << stored << false << false;
    QTest::newRow("another origin") << u"http://192.168.1.11/"_s << stored << true << false;
    QTest::newRow("plain http of a public host")
        << u"http://public.example.com/"_s << credential(u"2"_s, u"http://public.example.com"_s, u"a"_s, u"b"_s)
        << true << false;
}

void TestCredentialBridge::fillByHand()
{
    QFETCH(QString, page);
    QFETCH(VaultCredential, credential);
    QFETCH(bool, pageFills);
    QFETCH(bool, filled);

    Fixture fixture;
    fixture.start();
    FakeBrowserHandle *tab = fixture.open(page);
    tab->fillSucceeds = pageFills;
    QCOMPARE(awaitBlocking(fixture.bridge()._fillCredential(credential)), filled);
    QCOMPARE(tab->fills.isEmpty(), !filled && pageFills);
}

void TestCredentialBridge::credentialFor_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("id");

    QTest::newRow("its origin, any path") << files + u"/api/v2?x=1"_s << u"1"_s;
    QTest::newRow("a further origin, upper case") << u"HTTPS://Torrents.Example/"_s << u"1"_s;
    QTest::newRow("the first of two") << u"http://192.168.1.30"_s << u"2"_s;
    QTest::newRow("same host, other port") << u"http://192.168.1.10:8081/"_s << QString();
    QTest::newRow("not http") << u"ftp://192.168.1.10:8080/"_s << QString();
}

void TestCredentialBridge::credentialFor()
{
    QFETCH(QString, address);
    QFETCH(QString, id);

    Fixture fixture;
    fixture.session.data.credentials = { credential(u"1"_s, files, u"a"_s, u"b"_s, { u"https://torrents.example"_s }),
        credential(u"2"_s, u"http://192.168.1.30"_s, u"a"_s, u"b"_s),
        credential(u"3"_s, u"http://192.168.1.30"_s, u"c"_s, u"d"_s) };
    fixture.start();
    const auto found = fixture.bridge()._credentialFor(address);
    QCOMPARE(found ? found->id : QString(), id);
}

void TestCredentialBridge::vaultDialogFromTheShell()
{
    Fixture fixture;
    fixture.session.data.credentials = { credential(u"1"_s, files, u"alice"_s, u"pw"_s) };
    fixture.start();
    FakeBrowserHandle *tab = fixture.open(mediaLocal + u"/web/"_s);
    tab->loginForm = true;

    // Add a credential for the page from the dialog; when the dialog closes, the credential also
    // covers the remote address of its service.
    fixture.dialogs.script([](DialogController *dialog) { qobject_cast<VaultDialog *>(dialog)->add(); });
    fixture.dialogs.script([](DialogController *dialog) {
        auto *editor = qobject_cast<CredentialEditor *>(dialog);
        QCOMPARE(editor->name(), u"192.168.1.20"_s);
        QCOMPARE(editor->address(), mediaLocal);
        editor->setUsername(u"bob"_s);
        editor->setPassword(u"pw"_s);
        editor->submit();
    });
    fixture.bridge().showVault();
    QTRY_VERIFY(fixture.bridge().vaultDialog());
    VaultDialog *dialog = fixture.bridge().vaultDialog();
    QCOMPARE(dialog->currentOrigin(), mediaLocal);
    QTRY_COMPARE(fixture.session.data.credentials.size(), 2);
    QTRY_VERIFY(!dialog->busy());
    QCOMPARE(dialog->credentials()->rows().first().username, u"bob"_s);
    // Fill the new one into the page: the dialog closes.
    dialog->fill(dialog->credentials()->rows().first().id);
    QTRY_VERIFY(!fixture.bridge().vaultDialog());
    QCOMPARE(tab->fills, (QList<QPair<QString, QString>> { { u"bob"_s, u"pw"_s } }));
    QTRY_COMPARE(fixture.session.data.credentials.at(1).origins, QStringList { mediaRemote });
    QTRY_COMPARE(fixture.onDisk().credentials.at(1).origins, QStringList { mediaRemote });

    // On a page without an http address no credential belongs to the page.
    tab->url(u"about:blank"_s);
    fixture.bridge().showVault();
    QTRY_VERIFY(fixture.bridge().vaultDialog());
    dialog = fixture.bridge().vaultDialog();
    QCOMPARE(dialog->currentOrigin(), QString());
    for (const CredentialListModel::Row &row : dialog->credentials()->rows())
        QVERIFY(!row.matches);
    // The shell going away takes the dialog with it.
    QPointer<VaultDialog> open(dialog);
    fixture.shell.reset();
    QVERIFY(!open);
}

QTEST_GUILESS_MAIN(TestCredentialBridge)
#include "tst_credential_bridge.moc"
