// The settings dialog of the home shell and what a Save does, the household's shared network
// settings through the fixture agent, the isolated tabs and their retry, and overlapping network
// refreshes. Every address probed is on 127.0.0.0/8; "remote" addresses are loopback hosts on
// ports where nothing listens.
#include "app/app_locale.h"
#include "app/app_scope.h"
#include "app/app_strings.h"
#include "app/app_theme.h"
#include "browser/address_rules.h"
#include "core/await_blocking.h"
#include "core/errors.h"
#include "home/home_shell.h"
#include "home/server_settings.h"
#include "services/certificate_pin_store.h"
#include "platform/package_info.h"
#include "services/app_storage.h"
#include "support/fake_browser_handle.h"
#include "support/fixture_agent.h"
#include "support/paired_agent.h"
#include "support/scripted_dialog_host.h"
#include "support/scripted_prompt_service.h"
#include "support/temp_settings.h"
#include "support/test_http_server.h"
#include "vault/vault_repository.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(OakharborPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_AppPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_CorePlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_HomePlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_UpdatePlugin)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

quint16 refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QString refusedUrl(const QString &host = u"127.0.0.1"_s, const QString &path = u"/"_s)
{
    return u"http://"_s + host + u':' + QString::number(refusedPort()) + path;
}

BrowserTab storedTab(const QString &id, const QString &title, const QString &url, bool isHome = false)
{
    BrowserTab tab;
    tab.id = id;
    tab.title = title;
    tab.url = url;
    tab.isHome = isHome;
    return tab;
}

// A bare HTTP peer on 127.0.0.1: every request gets an empty 200 after `delay`. It can be told
// to listen on a given port, so that an address that did not answer can answer later.
class DelayedAnswerServer : public QObject
{
public:
    explicit DelayedAnswerServer(std::chrono::milliseconds delay = 0ms)
        : _delay(delay)
    {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                ++connections;
                QTimer::singleShot(_delay, socket, [socket] {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
    }

    bool start(quint16 port = 0) { return _server.listen(QHostAddress::LocalHost, port); }
    // Takes no further connection; those accepted still get their answer.
    void stopListening() { _server.close(); }
    [[nodiscard]] QString url(const QString &path = u"/"_s) const
    {
        return u"http://127.0.0.1:"_s + QString::number(_server.serverPort()) + path;
    }

    int connections = 0;

private:
    QTcpServer _server;
    std::chrono::milliseconds _delay;
};

// The shell with what the program gives it: the language and theme controllers, prompts and
// dialogs played by scripts, the messages at the bottom recorded, an unlocked vault kept in
// memory until something saves it, and the gate's callbacks recorded.
struct Fixture
{
    TempProfile profile;
    AppLocaleController locale { u"en"_s, &profile.settings() };
    AppThemeController theme { ThemeMode::light, &profile.settings() };
    ScriptedPromptService prompts;
    MessageChannel messages;
    AppScope scope { &locale, &theme, &prompts, &messages };
    ScriptedDialogHost dialogs;
    QStringList said;
    VaultRepository repository { [this] { return profile.dataDir(); } };
    VaultSession session;
    std::chrono::milliseconds networkInterval { 45s };
    HomeShell::Configuration configuration;
    QList<VaultLockSettings> lockSettingsHanded;
    QList<bool> automaticUnlockAsked;
    std::optional<QString> automaticUnlockRefusal;
    std::unique_ptr<HomeShell> shell;

    Fixture()
    {
        session.key = SecretBytes::random(32);
        session.salt = SecretBytes::random(16).view().toByteArray();
        QObject::connect(&messages, &MessageChannel::messagePosted, [this](const QString &text) { said.append(text); });
        configuration.repository = &repository;
        configuration.session = &session;
        configuration.onLockSettingsChanged
            = [this](const VaultLockSettings &settings) { lockSettingsHanded.append(settings); };
        configuration.onAutomaticUnlockChanged = [this](bool enabled) -> QCoro::Task<std::optional<QString>> {
            automaticUnlockAsked.append(enabled);
            // Copied: co_return moves from what it is given.
            std::optional<QString> refusal = automaticUnlockRefusal;
            co_return refusal;
        };
    }

    void store(const QString &homeUrl, const QList<BrowserTab> &tabs, const ExperienceSettings &experience = {},
        const std::optional<QString> &selected = {})
    {
        AppStorage storage(profile.settings());
        storage.save(homeUrl, selected, tabs);
        storage.saveExperienceSettings(experience);
    }

    HomeShell &start()
    {
        HomeShell::Services services;
        services.preferences = &profile.settings();
        services.strings = scope.strings();
        services.paneFactory = FakeBrowserHandle::factory();
        services.probeTimings = { 1000ms, 1000ms, 1000ms };
        services.networkInterval = networkInterval;
        services.agentRequestTimeout = 5s;
        services.serverSettings = { &prompts, &messages, &dialogs, &locale, &theme, &PackageInfo::current() };
        shell = std::make_unique<HomeShell>(configuration, std::move(services));
        shell->start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!shell->loading(), 15000); }();
        return *shell;
    }

    [[nodiscard]] ServerSettings &settings() { return *shell->serverSettings(); }
    [[nodiscard]] FakeBrowserHandle *page(int row) const
    {
        return dynamic_cast<FakeBrowserHandle *>(shell->tabList().paneAt(row));
    }
    [[nodiscard]] StoredSession stored() { return AppStorage(profile.settings()).load(); }

    // Opens the settings through the shell; `edit` plays the user, then Save is pressed.
    void saveDialog(const std::function<void(ServerSettingsDialog &)> &edit = {})
    {
        dialogs.script([edit](DialogController *dialog) {
            auto *settings = qobject_cast<ServerSettingsDialog *>(dialog);
            QVERIFY(settings);
            if (edit)
                edit(*settings);
            settings->save();
        });
        awaitBlocking(settings()._showServerSettings());
    }

    // What a Save of the dialog opened now would give, with the working state as it is.
    [[nodiscard]] ServerSettingsResult unchanged()
    {
        ServerSettingsResult result;
        result.homeUrl = shell->homeUrl();
        result.lockSettings = settings().vault().lockSettings;
        result.biometricEnabled = settings().vault().biometricEnabled;
        result.automaticUnlockEnabled = settings().vault().automaticUnlockEnabled;
        result.experience = { shell->localHomeUrl(), shell->automaticNetwork(), shell->displayProfile(),
            shell->serviceMappings() };
        return result;
    }
};

ServerSettingsDialog::Initial initialState(const QList<ServiceEndpointMapping> &mappings = {})
{
    ServerSettingsDialog::Initial initial;
    initial.homeUrl = u"https://nas.tail1234.ts.net/"_s;
    initial.lockSettings = { true, 15 };
    initial.experience.serviceMappings = mappings;
    return initial;
}

// Compared as text: QtTest cannot print a JSON value.
QString dumped(const OrderedJson &value)
{
    return QString::fromStdString(value.dump());
}

OrderedJson sharedEndpoints(bool configured = false)
{
    return OrderedJson { { "revision", "e7" }, { "configured", configured }, { "homeUrl", "" },
        { "localHomeUrl", "" }, { "automaticNetwork", true }, { "serviceMappings", OrderedJson::array() } };
}

// Opens the isolated-tabs dialog through the settings, as the toolbar does: `opened` is the
// dialog, and `done` turns true once it closed.
void openIsolatedTabs(Fixture &f, QPointer<IsolatedTabsDialog> &opened, bool &done)
{
    f.dialogs.script([&opened](DialogController *dialog) { opened = qobject_cast<IsolatedTabsDialog *>(dialog); });
    QCoro::connect(f.settings()._showIsolatedTabs(), &f.settings(), [&done] { done = true; });
}

} // namespace

class TestServerSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Save normalises both addresses and checks the mappings; any fault goes under the server
    // address, in the user's language, and keeps the dialog open with nothing returned.
    void saveChecksTheAddresses_data()
    {
        QTest::addColumn<bool>("recommended");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QList<ServiceEndpointMapping>>("mappings");
        QTest::addColumn<QString>("homeUrl");
        QTest::addColumn<QString>("localHomeUrl");
        QTest::addColumn<QString>("error");
        const QString invalid = u"Invalid HTTP or HTTPS address."_s;
        const QString unique = u"An address can only belong to one service."_s;
        const ServiceEndpointMapping sonarr { u"1"_s, u"Sonarr"_s, u"http://192.168.1.20:8989/"_s, u""_s };
        const ServiceEndpointMapping shouting { u"2"_s, u"Other"_s, u"http://NAS.local:8080/"_s, u""_s };
        const ServiceEndpointMapping quiet { u"3"_s, u"Radarr"_s, u"http://nas.local:8080/x"_s, u""_s };
        const ServiceEndpointMapping sameId { u"1"_s, u"Sonarr again"_s, u""_s, u"http://192.168.1.20:8989/b"_s };

        QTest::newRow("recommended address, then Save")
            << true << u"https://nas.tail1234.ts.net/"_s << u""_s << QList<ServiceEndpointMapping>() << u""_s
            << u""_s << invalid;
        QTest::newRow("no scheme, no path") << false << u"  nas.tail1234.ts.net "_s << u""_s
                                            << QList<ServiceEndpointMapping>() << u"https://nas.tail1234.ts.net/"_s
                                            << u""_s << u""_s;
        QTest::newRow("local address of spaces") << false << u"http://192.168.1.10:3000"_s << u"   "_s
                                                 << QList<ServiceEndpointMapping>() << u"http://192.168.1.10:3000/"_s
                                                 << u""_s << u""_s;
        QTest::newRow("local address normalised") << false << u"https://nas.tail1234.ts.net/home"_s
                                                  << u"192.168.1.10:3000"_s << QList<ServiceEndpointMapping>()
                                                  << u"https://nas.tail1234.ts.net/home"_s
                                                  << u"https://192.168.1.10:3000/"_s << u""_s;
        QTest::newRow("bad local address") << false << u"https://nas.tail1234.ts.net/"_s << u"ftp://nas/"_s
                                           << QList<ServiceEndpointMapping>() << u""_s << u""_s << invalid;
        QTest::newRow("hosts differing in case") << false << u"https://nas.tail1234.ts.net/"_s << u""_s
                                                 << QList { sonarr, shouting, quiet } << u""_s << u""_s << unique;
        QTest::newRow("one service repeating its address")
            << false << u"https://nas.tail1234.ts.net/"_s << u""_s << QList { sonarr, sameId }
            << u"https://nas.tail1234.ts.net/"_s << u""_s << u""_s;
    }
    void saveChecksTheAddresses()
    {
        QFETCH(bool, recommended);
        QFETCH(QString, server);
        QFETCH(QString, local);
        QFETCH(QList<ServiceEndpointMapping>, mappings);
        QFETCH(QString, homeUrl);
        QFETCH(QString, localHomeUrl);
        QFETCH(QString, error);
        AppStrings strings(u"en"_s);
        ServerSettingsDialog dialog(initialState(mappings), {});
        QSignalSpy closed(&dialog, &DialogController::closed);
        dialog.setServerAddress(server);
        dialog.setLocalAddress(local);
        if (recommended) {
            dialog.useRecommendedAddress();
            QCOMPARE(dialog.serverAddress(), QString());
        }
        dialog.save();

        QCOMPARE(strings.error(dialog.addressError()), error);
        QCOMPARE(dialog.isClosed(), error.isEmpty());
        QCOMPARE(closed.count(), error.isEmpty() ? 1 : 0);
        QCOMPARE(dialog.result().has_value(), error.isEmpty());
        if (!error.isEmpty())
            return;
        QCOMPARE(dialog.result()->homeUrl, homeUrl);
        QCOMPARE(dialog.result()->experience.localHomeUrl, localHomeUrl);
        QCOMPARE(dialog.result()->experience.serviceMappings, mappings);
        QCOMPARE(dialog.result()->lockSettings, (VaultLockSettings { true, 15 }));
    }

    // The lock drop-down has exactly its eight entries; a stored delay that is none of them stays
    // until an entry is picked.
    void lockDropDownEntries()
    {
        ServerSettingsDialog::Initial initial = initialState();
        initial.lockSettings.inactivityMinutes = 120;
        ServerSettingsDialog dialog(initial, {});
        AppStrings strings(u"en"_s);
        QStringList texts;
        for (const QVariant &choice : dialog.inactivityChoices()) {
            const QVariantMap entry = choice.toMap();
            texts.append(strings.format(entry.value(u"key"_s).toString(),
                { { u"count"_s, entry.value(u"count"_s) } }));
        }
        QCOMPARE(texts,
            (QStringList { u"5 minutes"_s, u"15 minutes"_s, u"30 minutes"_s, u"1 hour"_s, u"4 hours"_s,
                u"1 day"_s, u"7 days"_s, u"Never"_s }));
        QCOMPARE(dialog.inactivityIndex(), -1);
        dialog.setServerAddress(u"nas.example.org"_s);
        dialog.save();
        QCOMPARE(dialog.result()->lockSettings.inactivityMinutes, std::optional(120));

        ServerSettingsDialog picked(initial, {});
        picked.setInactivityIndex(7);
        QCOMPARE(picked.inactivityMinutes(), std::nullopt);
        picked.setInactivityIndex(4);
        QCOMPARE(picked.inactivityMinutes(), std::optional(240));
        QCOMPARE(picked.inactivityIndex(), 4);

        // The hibernation drop-down: never, then the four delays.
        texts.clear();
        for (const QVariant &choice : dialog.hibernateChoices()) {
            const QVariantMap entry = choice.toMap();
            texts.append(strings.format(entry.value(u"key"_s).toString(),
                { { u"count"_s, entry.value(u"count"_s) } }));
        }
        QCOMPARE(texts,
            (QStringList { u"Never"_s, u"5 minutes"_s, u"15 minutes"_s, u"30 minutes"_s, u"1 hour"_s }));
        picked.setHibernateIndex(3);
        picked.setServerAddress(u"nas.example.org"_s);
        picked.save();
        QCOMPARE(picked.result()->hibernateMinutes, std::optional(30));
    }

    // Switching automatic unlock on asks first; "Enable anyway" also turns the lock in the
    // background off and the inactivity lock to never, Cancel changes none of the three.
    // Switching it off asks nothing.
    void automaticUnlockAsksFirst_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("enable anyway") << true;
        QTest::newRow("cancel") << false;
    }
    void automaticUnlockAsksFirst()
    {
        QFETCH(bool, confirmed);
        ScriptedPromptService prompts;
        prompts.script(confirmed);
        ServerSettingsDialog dialog(initialState(), { &prompts, nullptr, nullptr });
        dialog.setAutomaticUnlock(true);
        QTRY_COMPARE(prompts.remaining(), 0);
        QTRY_VERIFY(!dialog.busy());

        QCOMPARE(prompts.asked().size(), 1);
        QCOMPARE(prompts.asked().first().title, u"reduce_protection"_s);
        QCOMPARE(prompts.asked().first().message, u"reduce_protection_warning"_s);
        QCOMPARE(prompts.asked().first().acceptText, u"enable_anyway"_s);
        QCOMPARE(prompts.asked().first().rejectText, u"cancel"_s);
        QCOMPARE(dialog.automaticUnlock(), confirmed);
        QCOMPARE(dialog.lockInBackground(), !confirmed);
        QCOMPARE(dialog.inactivityMinutes(), confirmed ? std::nullopt : std::optional(15));

        dialog.setAutomaticUnlock(false);
        QVERIFY(!dialog.automaticUnlock());
        QCOMPARE(prompts.asked().size(), 1);
        QCOMPARE(dialog.lockInBackground(), !confirmed);
    }

    // The language changes at once, for every view bound to App.strings, and Cancel leaves it:
    // no result, nothing of the shell touched.
    void languageStaysAfterCancel()
    {
        Fixture f;
        AppScope::install(&f.scope);
        const QString home = refusedUrl();
        f.store(home, { storedTab(u"h"_s, u"Home"_s, home, true) });
        f.start();
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent elsewhere(&engine);
        elsewhere.setData("import QtQuick\nimport Oakharbor.App\nText { text: App.strings.text(\"home\") }", {});
        std::unique_ptr<QObject> label(elsewhere.create());
        QVERIFY2(label, qPrintable(elsewhere.errorString()));

        QPointer<ServerSettingsDialog> opened;
        f.dialogs.script([&opened](DialogController *dialog) { opened = qobject_cast<ServerSettingsDialog *>(dialog); });
        bool done = false;
        QCoro::connect(f.settings()._showServerSettings(), &f.settings(), [&done] { done = true; });
        QVERIFY(opened);
        QQmlComponent view(&engine, QUrl(u"qrc:/qt/qml/Oakharbor/home/ServerSettingsDialogView.qml"_s));
        std::unique_ptr<QObject> drawn(view.createWithInitialProperties({ { u"dialog"_s, QVariant::fromValue(opened.data()) } }));
        QVERIFY2(drawn, qPrintable(view.errorString()));
        auto *save = drawn->findChild<QObject *>(u"settingsSave"_s);
        QVERIFY(save);
        QCOMPARE(save->property("text").toString(), u"Save"_s);

        // Each language is named in its own, whichever is shown.
        auto *languages = drawn->findChild<QObject *>(u"languageChoice"_s);
        QVERIFY(languages);
        const QStringList names { u"English"_s, u"Français"_s, u"Deutsch"_s, u"Português"_s };
        QCOMPARE(languages->property("entries").toStringList(), names);
        QCOMPARE(languages->property("displayText").toString(), u"English"_s);

        opened->chooseLanguage(u"fr"_s);
        QCOMPARE(opened->language(), u"fr"_s);
        QCOMPARE(languages->property("entries").toStringList(), names);
        QCOMPARE(languages->property("displayText").toString(), u"Français"_s);
        QCOMPARE(save->property("text").toString(), u"Enregistrer"_s);
        QCOMPARE(label->property("text").toString(), u"Accueil"_s);
        opened->chooseTheme(u"dark"_s);
        opened->close();
        QTRY_VERIFY(done);
        drawn.reset();

        QCOMPARE(f.locale.code(), u"fr"_s);
        QCOMPARE(AppStorage(f.profile.settings()).loadLocale(), u"fr"_s);
        QCOMPARE(f.theme.mode(), ThemeMode::dark);
        QCOMPARE(label->property("text").toString(), u"Accueil"_s);
        // Cancel applied nothing: the home tab was not reloaded.
        QVERIFY(f.page(0)->loads.isEmpty());
        QVERIFY(f.lockSettingsHanded.isEmpty());
    }

    // A change of language inside the dialog retitles each drop-down's choice and keeps it: the
    // lock delay, the hibernation delay, the profile, the language and the theme shown are still
    // the ones in effect.
    void dropDownsKeepTheirChoiceAcrossALanguageChange_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("english");
        QTest::newRow("lock after inactivity") << u"inactivityChoice"_s << 3 << u"1 hour"_s;
        QTest::newRow("hibernate after") << u"hibernateChoice"_s << 4 << u"1 hour"_s;
        QTest::newRow("display profile") << u"profileChoice"_s << 1 << u"Tablet \u2014 compact controls"_s;
        QTest::newRow("theme") << u"themeChoice"_s << 2 << u"Dark mode"_s;
    }
    void dropDownsKeepTheirChoiceAcrossALanguageChange()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(QString, english);
        Fixture f;
        AppScope::install(&f.scope);
        f.theme.change(ThemeMode::dark);
        f.configuration.lockSettings = { false, 60 };
        QVERIFY(AppStorage(f.profile.settings()).saveHibernateMinutes(60));
        const QString home = refusedUrl();
        ExperienceSettings experience;
        experience.displayProfile = DisplayProfile::tablet;
        f.store(home, { storedTab(u"h"_s, u"Home"_s, home, true) }, experience);
        f.start();
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QPointer<ServerSettingsDialog> opened;
        f.dialogs.script([&opened](DialogController *dialog) { opened = qobject_cast<ServerSettingsDialog *>(dialog); });
        QCoro::connect(f.settings()._showServerSettings(), &f.settings(), [] {});
        QVERIFY(opened);
        QQmlComponent view(&engine, QUrl(u"qrc:/qt/qml/Oakharbor/home/ServerSettingsDialogView.qml"_s));
        std::unique_ptr<QObject> drawn(view.createWithInitialProperties({ { u"dialog"_s, QVariant::fromValue(opened.data()) } }));
        QVERIFY2(drawn, qPrintable(view.errorString()));
        auto *choice = drawn->findChild<QObject *>(name);
        QVERIFY(choice);
        QCOMPARE(choice->property("currentIndex").toInt(), index);
        QCOMPARE(choice->property("displayText").toString(), english);

        opened->chooseLanguage(u"fr"_s);
        QCOMPARE(choice->property("currentIndex").toInt(), index);
        const QString french = choice->property("entries").toStringList().value(index);
        QVERIFY(french != english);
        QCOMPARE(choice->property("displayText").toString(), french);
        opened->close();
        drawn.reset();
        AppScope::install(nullptr);
    }

    // A Save without any change still reloads every dashboard tab and retitles it in the current
    // language; the gate gets the lock settings and the stored settings stay as they were.
    void saveWithoutChangeReloadsHome()
    {
        Fixture f;
        auto dashboard = std::make_unique<TestHttpServer>();
        QVERIFY(dashboard->start());
        const QString home = dashboard->url().toString();
        f.store(home,
            { storedTab(u"h"_s, u"Home"_s, home, true), storedTab(u"s"_s, u"S"_s, dashboard->url(u"/s"_s).toString()),
                storedTab(u"h2"_s, u"Home"_s, home, true) },
            {}, u"s"_s);
        HomeShell &shell = f.start();
        // Home tabs first: the two dashboards, then the service.
        f.page(0)->title(u"Homepage dashboard"_s);
        f.page(0)->error(u"old"_s);
        f.page(2)->error(u"old"_s);
        f.locale.change(u"fr"_s);
        const StoredSession before = f.stored();

        f.saveDialog();

        QCOMPARE(shell.tabList().at(0).title, u"Accueil"_s);
        QCOMPARE(shell.tabList().at(1).title, u"Accueil"_s);
        QVERIFY(!shell.tabList().at(0).errorMessage);
        QCOMPARE(f.page(0)->loads, QStringList { home });
        QCOMPARE(f.page(1)->loads, QStringList { home });
        // The service tab is left as it was.
        QVERIFY(f.page(2)->loads.isEmpty());
        QCOMPARE(shell.tabList().at(2).errorMessage, std::optional(u"old"_s));
        QCOMPARE(shell.activeHomeUrl(), home);
        QCOMPARE(f.lockSettingsHanded, QList { VaultLockSettings {} });
        QVERIFY(f.automaticUnlockAsked.isEmpty());
        QVERIFY(f.said.isEmpty());
        QVERIFY(shell._savePending());
        const StoredSession after = f.stored();
        QCOMPARE(after.homeUrl, before.homeUrl);
        QCOMPARE(after.experience, before.experience);
    }

    // A Save stores every setting, hands the lock settings to the gate and takes the new
    // dashboard address and profile into use, each home tab reloaded on it.
    void saveTakesTheNewSettings()
    {
        Fixture f;
        auto dashboard = std::make_unique<TestHttpServer>();
        QVERIFY(dashboard->start());
        const QString oldHome = refusedUrl(u"127.0.0.2"_s);
        f.store(oldHome, { storedTab(u"h"_s, u"Home"_s, oldHome, true) });
        HomeShell &shell = f.start();
        const QString newHome = dashboard->url(u"/dash"_s).toString();

        f.saveDialog([&](ServerSettingsDialog &dialog) {
            dialog.setServerAddress(newHome);
            dialog.setLocalAddress(refusedUrl(u"127.0.0.3"_s));
            dialog.setAutomaticNetwork(true);
            dialog.setLockInBackground(true);
            dialog.setInactivityIndex(1);
            dialog.setDisplayProfile(u"tablet"_s);
            QCOMPARE(dialog.hibernateIndex(), 2); // 15 minutes, when nothing is stored
            dialog.setHibernateIndex(0);
        });

        QCOMPARE(shell.homeUrl(), newHome);
        QVERIFY(shell.automaticNetwork());
        QCOMPARE(shell.activeHomeUrl(), newHome); // the local address did not answer
        QCOMPARE(shell.displayProfile(), DisplayProfile::tablet);
        QCOMPARE(f.page(0)->loads.last(), newHome);
        QCOMPARE(f.page(0)->homeUrls.last(), newHome);
        QCOMPARE(f.lockSettingsHanded, (QList { VaultLockSettings { true, 15 } }));
        QCOMPARE(AppStorage(f.profile.settings()).loadLockSettings(), (VaultLockSettings { true, 15 }));
        const StoredSession stored = f.stored();
        QCOMPARE(stored.homeUrl, newHome);
        QVERIFY(stored.experience.automaticNetwork);
        QCOMPARE(stored.experience.displayProfile, DisplayProfile::tablet);
        QCOMPARE(AppStorage(f.profile.settings()).loadHibernateMinutes(), std::nullopt);
        QCOMPARE(shell.hibernation()->delay(), std::nullopt);
        // The next opening starts from what was saved.
        f.dialogs.script([&newHome](DialogController *dialog) {
            auto *settings = qobject_cast<ServerSettingsDialog *>(dialog);
            QCOMPARE(settings->serverAddress(), newHome);
            QVERIFY(settings->lockInBackground());
            QCOMPARE(settings->inactivityMinutes(), std::optional(15));
            QCOMPARE(settings->displayProfile(), u"tablet"_s);
            QCOMPARE(settings->hibernateIndex(), 0);
            dialog->close();
        });
        awaitBlocking(f.settings()._showServerSettings());
    }

    // With an agent connection the settings go to the agent: read, previewed, then applied with
    // the revision as it was read. When the agent refuses, or answers nonsense, the settings stay
    // saved here and the user is told; without a connection nothing is sent and nothing said.
    void sharedSettingsArePublished_data()
    {
        QTest::addColumn<QString>("agentState");
        QTest::addColumn<bool>("told");
        QTest::newRow("accepted") << u"accepts"_s << false;
        QTest::newRow("refused") << u"refuses"_s << true;
        QTest::newRow("changed meanwhile") << u"conflict"_s << true;
        QTest::newRow("answer of the wrong form") << u"malformed"_s << true;
        QTest::newRow("unreachable") << u"down"_s << true;
        QTest::newRow("no agent") << u"none"_s << false;
    }
    void sharedSettingsArePublished()
    {
        QFETCH(QString, agentState);
        QFETCH(bool, told);
        FixtureAgent agent;
        PairedAgent paired(agent);
        QVERIFY(paired.start());
        agent.endpoints = sharedEndpoints();
        Fixture f;
        const QString agentHttps = u"https://127.0.0.1:"_s + QString::number(refusedPort()) + u'/';
        if (agentState != u"none") {
            f.session.data.homepageAgent = HomepageAgentConnection { agentHttps,
                agentState == u"down" ? refusedUrl() : agent.url().toString(), QString::fromLatin1(agent.token()) };
        }
        const QString home = refusedUrl(u"127.0.0.2"_s);
        f.store(home, { storedTab(u"h"_s, u"Home"_s, home, true) });
        HomeShell &shell = f.start();
        // The shell reads the dashboard's services from the agent once it started (for the
        // qBittorrent tabs); that read is over before the counting starts.
        if (agentState != u"none" && agentState != u"down")
            QTRY_VERIFY(agent.requestCount(u"/v1/config"_s) > 0);
        agent.clearRequests();
        if (agentState == u"refuses")
            agent.setAnswer("PUT", u"/v1/endpoints"_s, FixtureAgent::Answer::error(u"Erreur interne."_s, 500));
        if (agentState == u"conflict")
            agent.setAnswer("POST", u"/v1/endpoints/preview"_s,
                FixtureAgent::Answer::error(u"La configuration a changé. Rechargez avant de continuer."_s, 409));
        if (agentState == u"malformed")
            agent.setAnswer("GET", u"/v1/endpoints"_s, FixtureAgent::Answer::json(OrderedJson { { "revision", 5 } }));

        const QString newHome = refusedUrl(u"127.0.0.4"_s, u"/dash/"_s);
        const ServiceEndpointMapping mapping { u"m1"_s, u"Sonarr"_s, u"http://127.0.0.5:8989/"_s,
            u"https://sonarr.tail1234.ts.net/"_s };
        ServerSettingsResult result = f.unchanged();
        result.homeUrl = newHome;
        result.experience.localHomeUrl = u"http://127.0.0.6:3000/"_s;
        result.experience.serviceMappings = { mapping };
        awaitBlocking(f.settings()._applySettings(result));

        const QString message = u"The local and Tailscale addresses were saved on this device, but could not be "
                                u"synchronized with the other Oakharbor devices."_s;
        QCOMPARE(f.said, told ? QStringList { message } : QStringList());
        // This device's settings stand in every case, and the Save went on to its end.
        QCOMPARE(f.stored().homeUrl, newHome);
        QCOMPARE(f.stored().experience.serviceMappings, QList { mapping });
        QCOMPARE(shell.homeUrl(), newHome);
        QCOMPARE(f.page(0)->loads.last(), newHome);

        if (agentState == u"none" || agentState == u"down") {
            QCOMPARE(agent.requests().size(), qsizetype(0));
            return;
        }
        QCOMPARE(agent.requests().first().method, QByteArray("GET"));
        if (agentState != u"accepts")
            return;
        QStringList seen;
        for (const TestHttpRequest &request : agent.requests())
            seen.append(QString::fromLatin1(request.method) + u' ' + request.path);
        QVERIFY2(agent.requests().size() == 3, qPrintable(seen.join(u", ")));
        const TestHttpRequest &preview = agent.requests().at(1);
        const TestHttpRequest &apply = agent.requests().at(2);
        QCOMPARE(preview.path, u"/v1/endpoints/preview"_s);
        QCOMPARE(apply.method, QByteArray("PUT"));
        const OrderedJson sent = OrderedJson::parse(apply.body.toStdString());
        QCOMPARE(dumped(sent.at("revision")), dumped(OrderedJson("e7")));
        QCOMPARE(dumped(sent.at("confirm")), dumped(OrderedJson(true)));
        QCOMPARE(json::toQString(sent.at("homeUrl").get<std::string>()), newHome);
        QCOMPARE(dumped(sent.at("localHomeUrl")), dumped(OrderedJson("http://127.0.0.6:3000/")));
        QCOMPARE(dumped(sent.at("automaticNetwork")), dumped(OrderedJson(false)));
        QCOMPARE(dumped(sent.at("serviceMappings")), dumped(OrderedJson::array({ mapping.toJson() })));
        QCOMPARE(dumped(OrderedJson::parse(preview.body.toStdString()).at("revision")), dumped(OrderedJson("e7")));
        QCOMPARE(dumped(agent.endpoints.at("configured")), dumped(OrderedJson(true)));
    }

    // Saved mappings widen a credential saved on a service's local origin to its remote one, the
    // vault written once; removing the mapping later keeps the origin and writes nothing.
    void mappedCredentialOriginsOnSave()
    {
        Fixture f;
        const QString local = u"http://192.168.1.20:8989"_s;
        const QString remote = u"https://sonarr.tail1234.ts.net"_s;
        f.session.data.credentials = { { u"c1"_s, u"Sonarr"_s, local, u"me"_s, u"pw"_s, {} } };
        const QString home = refusedUrl();
        f.store(home, { storedTab(u"h"_s, u"Home"_s, home, true) });
        f.start();
        const QString file = QDir(f.profile.dataDir()).filePath(VaultRepository::fileName);
        QVERIFY(!QFile::exists(file));

        ServerSettingsResult result = f.unchanged();
        result.experience.serviceMappings = { { u"m1"_s, u"Sonarr"_s, local + u"/"_s, remote + u"/"_s } };
        awaitBlocking(f.settings()._applySettings(result));
        QCOMPARE(f.session.data.credentials.first().origins, QStringList { remote });
        QVERIFY(QFile::exists(file));
        // A second write would have moved the first aside.
        QVERIFY(!QFile::exists(file + u".bak"_s));
        const VaultSession reopened = awaitBlocking(f.repository.unlockWithSecretKey(f.session.key.view()));
        QCOMPARE(reopened.data.credentials.first().origins, QStringList { remote });

        result.experience.serviceMappings = {};
        awaitBlocking(f.settings()._applySettings(result));
        QCOMPARE(f.session.data.credentials.first().origins, QStringList { remote });
        QVERIFY(!QFile::exists(file + u".bak"_s));
    }

    // A Save whose settings do not reach the file (here a folder now stands where the file was)
    // says so, and stops there: the gate keeps its lock settings, the hibernation its delay,
    // the shell its dashboard, and nothing acts as if the new settings were stored.
    void failedWriteIsSaidAndStopsTheSave()
    {
        Fixture f;
        auto dashboard = std::make_unique<TestHttpServer>();
        QVERIFY(dashboard->start());
        const QString oldHome = refusedUrl(u"127.0.0.2"_s);
        f.store(oldHome, { storedTab(u"h"_s, u"Home"_s, oldHome, true) });
        HomeShell &shell = f.start();
        const TabHibernation::Delay delay = shell.hibernation()->delay();
        const QString newHome = dashboard->url(u"/dash"_s).toString();
        QVERIFY(QFile::remove(f.profile.settingsPath()));
        QVERIFY(QDir().mkpath(f.profile.settingsPath()));

        f.saveDialog([&](ServerSettingsDialog &dialog) {
            dialog.setServerAddress(newHome);
            dialog.setLockInBackground(true);
            dialog.setInactivityIndex(3);
            dialog.setHibernateIndex(0);
            dialog.setDisplayProfile(u"tablet"_s);
        });

        QCOMPARE(f.said, QStringList { u"The settings could not be saved on this device."_s });
        QVERIFY(f.lockSettingsHanded.isEmpty());
        QCOMPARE(f.settings().vault().lockSettings, VaultLockSettings {});
        QCOMPARE(shell.hibernation()->delay(), delay);
        QCOMPARE(shell.homeUrl(), oldHome);
        QCOMPARE(shell.displayProfile(), DisplayProfile::computer);
        QVERIFY(f.page(0)->homeUrls.isEmpty() || f.page(0)->homeUrls.last() != newHome);
        QCOMPARE(dashboard->requestCount(), 0);
    }

    // A gate that refuses to switch automatic unlock has its message shown; the Save goes on,
    // and the switch is still off the next time the dialog opens.
    void gateRefusalIsShownAndSaveGoesOn()
    {
        Fixture f;
        f.automaticUnlockRefusal = u"Disable device authentication and save before enabling automatic unlock."_s;
        const QString home = refusedUrl();
        f.store(home, { storedTab(u"h"_s, u"Home"_s, home, true) });
        HomeShell &shell = f.start();
        f.prompts.script(true);
        const QString newHome = refusedUrl(u"127.0.0.2"_s);
        f.saveDialog([&](ServerSettingsDialog &dialog) {
            dialog.setServerAddress(newHome);
            dialog.setAutomaticUnlock(true);
            QVERIFY(dialog.automaticUnlock());
        });

        QCOMPARE(f.automaticUnlockAsked, QList { true });
        QCOMPARE(f.said, QStringList { *f.automaticUnlockRefusal });
        QCOMPARE(f.lockSettingsHanded, (QList { VaultLockSettings { false, std::nullopt } }));
        QCOMPARE(shell.homeUrl(), newHome);
        QCOMPARE(f.stored().homeUrl, newHome);
        QCOMPARE(f.page(0)->loads, QStringList { newHome });
        QVERIFY(!f.settings().vault().automaticUnlockEnabled);

        f.automaticUnlockRefusal.reset();
        f.automaticUnlockAsked.clear();
        ServerSettingsResult result = f.unchanged();
        result.automaticUnlockEnabled = true;
        awaitBlocking(f.settings()._applySettings(result));
        QCOMPARE(f.automaticUnlockAsked, QList { true });
        QVERIFY(f.settings().vault().automaticUnlockEnabled);
        // Unchanged: the gate is not asked again.
        awaitBlocking(f.settings()._applySettings(result));
        QCOMPARE(f.automaticUnlockAsked, QList { true });
    }

    // Retry brings a tab whose service answers again back at the end of the strip, selected;
    // the dialog closes after the last one. A tab still silent stays isolated, and the user is
    // told.
    void isolatedTabsComeBackOnRetry()
    {
        Fixture f;
        auto dashboard = std::make_unique<TestHttpServer>();
        QVERIFY(dashboard->start());
        const QString home = dashboard->url().toString();
        const quint16 firstPort = refusedPort();
        const quint16 secondPort = refusedPort();
        const QString first = u"http://127.0.0.1:"_s + QString::number(firstPort) + u"/app"_s;
        const QString second = u"http://127.0.0.1:"_s + QString::number(secondPort) + u"/other"_s;
        f.store(home,
            { storedTab(u"h"_s, u"Home"_s, home, true), storedTab(u"one"_s, u"One"_s, first),
                storedTab(u"a"_s, u"Alive"_s, dashboard->url(u"/a"_s).toString()),
                storedTab(u"two"_s, u"Two"_s, second) },
            {}, u"h"_s);
        HomeShell &shell = f.start();
        QCOMPARE(shell.isolatedTabCount(), 2);

        QPointer<IsolatedTabsDialog> opened;
        bool done = false;
        openIsolatedTabs(f, opened, done);
        QVERIFY(opened);
        QCOMPARE(opened->tabs()->count(), 2);

        // Still silent.
        opened->retry(u"two"_s);
        QTRY_COMPARE(f.said, QStringList { u"This service is still unavailable."_s });
        QTRY_VERIFY(opened->retrying().isEmpty());
        QCOMPARE(opened->tabs()->count(), 2);
        QCOMPARE(shell.isolatedTabCount(), 2);

        // The first answers again.
        DelayedAnswerServer firstService;
        QVERIFY(firstService.start(firstPort));
        opened->retry(u"one"_s);
        QTRY_COMPARE(shell.isolatedTabCount(), 1);
        QCOMPARE(shell.tabList().count(), 3);
        QCOMPARE(shell.tabList().at(2).id, u"one"_s);
        QCOMPARE(shell.currentTabId(), u"one"_s);
        QCOMPARE(opened->tabs()->count(), 1);
        QVERIFY(!done);

        // The last one too: the dialog closes.
        DelayedAnswerServer secondService;
        QVERIFY(secondService.start(secondPort));
        opened->retry(u"two"_s);
        QTRY_VERIFY(done);
        QCOMPARE(shell.isolatedTabCount(), 0);
        QCOMPARE(shell.currentTabId(), u"two"_s);
        QTRY_COMPARE(f.stored().selectedTabId, std::optional(u"two"_s));
        QStringList ids;
        for (const BrowserTab &tab : f.stored().tabs)
            ids.append(tab.id);
        QCOMPARE(ids, (QStringList { u"h"_s, u"a"_s, u"one"_s, u"two"_s }));

        // Nothing left: nothing opens.
        awaitBlocking(f.settings()._showIsolatedTabs());
        QCOMPARE(f.dialogs.shown().size(), 1);
    }

    // A tab set apart can be closed from the dialog: it goes from the list and from the stored
    // tabs, and the dialog closes with the last one. A tab whose retry runs is not closed under it.
    void isolatedTabsClose()
    {
        Fixture f;
        auto dashboard = std::make_unique<TestHttpServer>();
        QVERIFY(dashboard->start());
        const QString home = dashboard->url().toString();
        const QString first = u"http://127.0.0.1:"_s + QString::number(refusedPort()) + u"/app"_s;
        const QString second = u"http://127.0.0.1:"_s + QString::number(refusedPort()) + u"/other"_s;
        f.store(home,
            { storedTab(u"h"_s, u"Home"_s, home, true), storedTab(u"one"_s, u"One"_s, first),
                storedTab(u"two"_s, u"Two"_s, second) },
            {}, u"h"_s);
        HomeShell &shell = f.start();
        QCOMPARE(shell.isolatedTabCount(), 2);

        QPointer<IsolatedTabsDialog> opened;
        bool done = false;
        openIsolatedTabs(f, opened, done);
        QVERIFY(opened);

        opened->retry(u"two"_s);
        QVERIFY(!opened->retrying().isEmpty());
        opened->closeTab(u"two"_s); // waits for its retry
        QCOMPARE(opened->tabs()->count(), 2);
        QTRY_VERIFY(opened->retrying().isEmpty());

        opened->closeTab(u"one"_s);
        QCOMPARE(opened->tabs()->count(), 1);
        QCOMPARE(shell.isolatedTabCount(), 1);
        QVERIFY(!done);
        opened->closeTab(u"two"_s);
        QTRY_VERIFY(done);
        QCOMPARE(shell.isolatedTabCount(), 0);
        QCOMPARE(shell.tabList().count(), 1);
        QTRY_COMPARE(f.stored().tabs.size(), 1);
        QCOMPARE(f.stored().tabs.first().id, u"h"_s);
    }

    // Two refreshes overlap: the older one, whose probe answers last, does not overwrite what
    // the newer one applied. Nor does a refresh that started before a Save overwrite the Save.
    void staleRefreshesAreDropped()
    {
        Fixture f;
        f.networkInterval = 1h;
        DelayedAnswerServer local(600ms);
        QVERIFY(local.start());
        const QString remote = refusedUrl(u"127.0.0.2"_s);
        ExperienceSettings experience;
        experience.automaticNetwork = true;
        experience.localHomeUrl = local.url();
        f.store(remote, { storedTab(u"h"_s, u"Home"_s, remote, true) }, experience);
        HomeShell &shell = f.start();
        QCOMPARE(shell.activeHomeUrl(), local.url());

        // The older refresh reaches the local address, which answers late; meanwhile it stops
        // listening and a newer refresh falls back to the remote address.
        bool olderDone = false;
        QCoro::connect(shell._refreshNetworkEndpoint(), &shell, [&olderDone] { olderDone = true; });
        QTRY_VERIFY(local.connections == 2);
        local.stopListening();
        awaitBlocking(shell._refreshNetworkEndpoint());
        QCOMPARE(shell.activeHomeUrl(), remote);
        QTRY_VERIFY(olderDone);
        QCOMPARE(shell.activeHomeUrl(), remote);
        QCOMPARE(f.page(0)->loads, QStringList { remote });

        // A refresh still probing when a Save takes other settings over.
        DelayedAnswerServer slow(600ms);
        QVERIFY(slow.start());
        ServerSettingsResult result = f.unchanged();
        result.experience.localHomeUrl = slow.url();
        awaitBlocking(f.settings()._applySettings(result));
        QCOMPARE(shell.activeHomeUrl(), slow.url());
        bool stale = false;
        QCoro::connect(shell._refreshNetworkEndpoint(), &shell, [&stale] { stale = true; });
        QTRY_VERIFY(slow.connections == 3);
        const QString saved = refusedUrl(u"127.0.0.3"_s);
        result.homeUrl = saved;
        result.experience.automaticNetwork = false;
        awaitBlocking(f.settings()._applySettings(result));
        QCOMPARE(shell.activeHomeUrl(), saved);
        QTRY_VERIFY(stale);
        QCOMPARE(shell.activeHomeUrl(), saved);
        QCOMPARE(f.page(0)->loads.last(), saved);
    }

    // The trusted certificates are listed with their fingerprints; one removed stays trusted
    // until Save, and Save forgets it (and only it).
    void trustedCertificatesRemovedOnSave()
    {
        Fixture f;
        const QString home = refusedUrl(u"127.0.0.2"_s);
        f.store(home, { storedTab(u"h"_s, u"Home"_s, home, true) });
        CertificatePinStore pins(f.profile.settings());
        QVERIFY(pins.trust(u"https://192.168.1.5:8006/"_s, QString(64, u'a')));
        QVERIFY(pins.trust(u"https://nas.local/"_s, QString(64, u'b')));
        f.start();

        ServerSettingsDialog::Initial initial = initialState();
        initial.trustedCertificates = pins.trusted();
        ServerSettingsDialog dialog(initial, {});
        QCOMPARE(dialog.trustedCertificates().size(), 2);
        QCOMPARE(dialog.trustedCertificates().first().toMap().value(u"fingerprint"_s).toString(),
            displayedFingerprint(QString(64, u'a')));
        dialog.removeTrustedCertificate(u"https://192.168.1.5:8006"_s);
        QCOMPARE(dialog.trustedCertificates().size(), 1);
        QCOMPARE(pins.trusted().size(), 2);
        dialog.setServerAddress(home);
        dialog.save();
        QVERIFY(dialog.result());
        QCOMPARE(dialog.result()->removedCertificates, QStringList { u"https://192.168.1.5:8006"_s });

        ServerSettingsResult result = f.unchanged();
        result.removedCertificates = dialog.result()->removedCertificates;
        awaitBlocking(f.settings()._applySettings(result));
        QCOMPARE(pins.trusted(), (QList<TrustedCertificate> { { u"https://nas.local"_s, QString(64, u'b') } }));
    }
};

QTEST_MAIN(TestServerSettings)
#include "tst_server_settings.moc"
