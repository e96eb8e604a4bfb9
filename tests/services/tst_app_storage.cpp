/*
 * Checks how AppStorage reads and writes a QSettings store: the defaults for absent keys, the
 * fallbacks for garbled ones, the exact text written for lists, and the report of a failed write.
 * The tests work from two ends. Read tests put raw text under a key with QSettings and then load
 * it through AppStorage, while write tests save through AppStorage and inspect the raw keys or
 * load them back. Table rows of single values pass through one text reader, so they can share a
 * single comparison. Tests build their own settings, so they hand no state to one another.
 */
#include "core/json.h"
#include "services/app_storage.h"
#include "support/manual_clock.h"
#include "support/temp_settings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// An empty optional becomes "none", which keeps it apart from a stored 0 or -1 in the expected
// column.
QString describe(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : u"none"_s;
}

// A plain integer passed to describe() would land here, because integer to bool is a built-in
// conversion and wins over the one to std::optional. A time of 1700000000000 would then read
// "true", so callers with a plain number wrap it in std::optional first.
QString describe(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// What the store reads for `key`, written as text so that one table covers every type.
QString readAsText(const AppStorage &storage, const QString &key)
{
    if (key == u"app_locale")
        return storage.loadLocale();
    if (key == u"app_theme_mode")
        return themeModeName(storage.loadThemeMode());
    // The display profile and the automatic network flag are read out of load(), so their rows
    // also run the reading of tabs and mappings on a store that lacks both.
    if (key == u"display_profile")
        return displayProfileName(storage.load().experience.displayProfile);
    if (key == u"automatic_network")
        return describe(storage.load().experience.automaticNetwork);
    if (key == u"vault_lock_on_background")
        return describe(storage.loadLockSettings().lockOnBackground);
    if (key == u"vault_inactivity_minutes") {
        const auto minutes = storage.loadLockSettings().inactivityMinutes;
        // Widens the minutes to qint64 by hand and carries an empty value across as empty, so "no
        // limit" prints as "none" and not as a number.
        return describe(minutes ? std::optional<qint64>(*minutes) : std::nullopt);
    }
    if (key == u"vault_biometric_enabled")
        return describe(storage.loadBiometricEnabled());
    if (key == u"vault_automatic_unlock_enabled")
        return describe(storage.loadAutomaticUnlockEnabled());
    if (key == u"vault_device_unlock_storage_v1")
        return describe(storage.loadDeviceUnlockStorage());
    if (key == u"public_update_last_check")
        return describe(std::optional(storage.loadUpdateLastCheck()));
    if (key == u"public_update_deferred_build")
        return describe(storage.loadUpdateDeferredBuild());
    if (key == u"public_update_defer_until")
        return describe(std::optional(storage.loadUpdateDeferUntil()));
    if (key == u"tab_hibernate_minutes") {
        const auto minutes = storage.loadHibernateMinutes();
        return describe(minutes ? std::optional<qint64>(*minutes) : std::nullopt);
    }
    if (key == u"trusted_certificates") {
        QStringList read;
        // Four digits of the fingerprint are enough here, since the two used in the table begin
        // with "aaaa" and "0123". The origins and their order are part of the text, so a dropped,
        // added or moved entry changes the result.
        for (const TrustedCertificate &certificate : storage.loadTrustedCertificates())
            read.append(certificate.origin + u' ' + certificate.sha256.left(4));
        return read.join(u", "_s);
    }
    // A key without a branch ends the run here, so a misspelled key in the table can't pass by
    // matching an empty expected text. A new key in the table needs a branch above.
    qFatal("no reader for this key");
}

// The name is made from the id, so mapping "9" is called "Service 9". The exact JSON expected in
// listsAreCompactJsonInKeyOrder() depends on that wording.
ServiceEndpointMapping mapping(const QString &id, const QString &local, const QString &remote)
{
    return { id, u"Service "_s + id, local, remote };
}

// Fields not given here keep BrowserTab's own defaults. Tests compare whole loaded tabs with
// these, so the loader has to leave those fields at their defaults too. The title "Tab 1" for id
// "1" also appears in the expected JSON.
BrowserTab tab(const QString &id, const QString &url, bool isHome = false)
{
    return { id, u"Tab "_s + id, url, isHome };
}

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order declared. A slot
// whose name ends in _data isn't a test itself: it fills the table for the slot of the same name,
// which then runs once per row.
class TestAppStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyStore();
    void scalarReads_data();
    void scalarReads();
    void storedTabs_data();
    void storedTabs();
    void tabsWithoutHomeGetOneFirst();
    void unusableTabListsFallBackToHomeTab_data();
    void unusableTabListsFallBackToHomeTab();
    void mappingsStopAtFirstUnreadable_data();
    void mappingsStopAtFirstUnreadable();
    void listsAreCompactJsonInKeyOrder();
    void lockSettingsNeverLockIsMinusOne();
    void optionalKeysAreRemovedWhenNone();
    void roundTripAcrossRestart();
    void failedWriteIsReported();
};

void TestAppStorage::emptyStore()
{
    TempProfile profile;
    // A fixed clock makes the id of the generated tab predictable: the id is this reading written
    // in decimal.
    const ManualClock clock(5'000'000'000'000'000);
    AppStorage storage(profile.settings(), clock);

    const StoredSession session = storage.load();

    QCOMPARE(session.homeUrl, QString());
    QCOMPARE(session.tabs.size(), 1);
    const BrowserTab &home = session.tabs.first();
    QVERIFY(home.isHome);
    QCOMPARE(home.title, u"Home"_s);
    QCOMPARE(home.url, QString());
    QCOMPARE(home.id, u"5000000000000000"_s);
    // The generated tab starts out as loading, with no history and no error.
    QVERIFY(home.isLoading);
    QVERIFY(!home.canGoBack && !home.canGoForward && !home.errorMessage);
    QVERIFY(!session.selectedTabId);
    QCOMPARE(session.experience, ExperienceSettings {});
    // The comparison with a default-constructed ExperienceSettings would still pass if those
    // defaults changed. Spelling out the values from here on fixes what the defaults are.
    QCOMPARE(session.experience.displayProfile, DisplayProfile::computer);
    QVERIFY(!session.experience.automaticNetwork);
    QVERIFY(session.experience.serviceMappings.isEmpty());
    // Reading never writes.
    QVERIFY(profile.settings().allKeys().isEmpty());
}

// Values are stored as text, the way an INI file hands them back after a restart.
void TestAppStorage::scalarReads_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored"); // invalid: absent
    QTest::addColumn<QString>("expected");

    QTest::newRow("locale absent") << u"app_locale"_s << QVariant() << u"en"_s;
    QTest::newRow("locale") << u"app_locale"_s << QVariant(u"pt"_s) << u"pt"_s;
    QTest::newRow("theme absent") << u"app_theme_mode"_s << QVariant() << u"system"_s;
    QTest::newRow("theme dark") << u"app_theme_mode"_s << QVariant(u"dark"_s) << u"dark"_s;
    // Names are matched with their case, so "Dark" counts as unknown and gives the default, as
    // "sepia" does.
    QTest::newRow("theme in capitals") << u"app_theme_mode"_s << QVariant(u"Dark"_s) << u"system"_s;
    QTest::newRow("theme unknown") << u"app_theme_mode"_s << QVariant(u"sepia"_s) << u"system"_s;
    QTest::newRow("profile absent") << u"display_profile"_s << QVariant() << u"computer"_s;
    QTest::newRow("profile wall") << u"display_profile"_s << QVariant(u"wall"_s) << u"wall"_s;
    QTest::newRow("profile tablet") << u"display_profile"_s << QVariant(u"tablet"_s) << u"tablet"_s;
    QTest::newRow("profile unknown") << u"display_profile"_s << QVariant(u"kiosk"_s) << u"computer"_s;
    QTest::newRow("profile in capitals") << u"display_profile"_s << QVariant(u"Wall"_s) << u"computer"_s;
    QTest::newRow("automatic network absent") << u"automatic_network"_s << QVariant() << u"false"_s;
    QTest::newRow("automatic network") << u"automatic_network"_s << QVariant(u"true"_s) << u"true"_s;
    QTest::newRow("lock on background absent") << u"vault_lock_on_background"_s << QVariant() << u"false"_s;
    QTest::newRow("lock on background") << u"vault_lock_on_background"_s << QVariant(u"true"_s) << u"true"_s;
    // QVariant::toBool() would turn the text "yes" into true. This row requires false, so a plain
    // conversion isn't enough in the reader.
    QTest::newRow("lock on background garbled")
        << u"vault_lock_on_background"_s << QVariant(u"yes"_s) << u"false"_s;
    QTest::newRow("inactivity absent") << u"vault_inactivity_minutes"_s << QVariant() << u"60"_s;
    QTest::newRow("inactivity -1") << u"vault_inactivity_minutes"_s << QVariant(u"-1"_s) << u"none"_s;
    // -30 reads as no limit, just like the -1 that saving writes.
    QTest::newRow("inactivity other negative")
        << u"vault_inactivity_minutes"_s << QVariant(u"-30"_s) << u"none"_s;
    QTest::newRow("inactivity 15") << u"vault_inactivity_minutes"_s << QVariant(u"15"_s) << u"15"_s;
    // Zero is kept as a real value here, while the hibernate setting further down replaces it with
    // its default.
    QTest::newRow("inactivity 0") << u"vault_inactivity_minutes"_s << QVariant(u"0"_s) << u"0"_s;
    QTest::newRow("inactivity not a number")
        << u"vault_inactivity_minutes"_s << QVariant(u"abc"_s) << u"60"_s;
    // 99999999999 is above 2147483647, the largest 32-bit int. It has to fall back to 60, the
    // value for an absent key, and must not be cut down to some other number or taken for "none".
    QTest::newRow("inactivity too large")
        << u"vault_inactivity_minutes"_s << QVariant(u"99999999999"_s) << u"60"_s;
    QTest::newRow("biometric absent") << u"vault_biometric_enabled"_s << QVariant() << u"false"_s;
    QTest::newRow("biometric") << u"vault_biometric_enabled"_s << QVariant(u"true"_s) << u"true"_s;
    QTest::newRow("automatic unlock")
        << u"vault_automatic_unlock_enabled"_s << QVariant(u"true"_s) << u"true"_s;
    QTest::newRow("device unlock storage absent")
        << u"vault_device_unlock_storage_v1"_s << QVariant() << u"false"_s;
    QTest::newRow("device unlock storage")
        << u"vault_device_unlock_storage_v1"_s << QVariant(u"true"_s) << u"true"_s;
    QTest::newRow("last check absent") << u"public_update_last_check"_s << QVariant() << u"0"_s;
    QTest::newRow("last check") << u"public_update_last_check"_s << QVariant(u"1700000000000"_s)
                                << u"1700000000000"_s;
    QTest::newRow("last check garbled") << u"public_update_last_check"_s << QVariant(u"soon"_s) << u"0"_s;
    QTest::newRow("deferred build absent") << u"public_update_deferred_build"_s << QVariant() << u"none"_s;
    QTest::newRow("deferred build") << u"public_update_deferred_build"_s << QVariant(u"42"_s) << u"42"_s;
    // An unreadable build gives "none", whereas the unreadable time above gives 0: the build is
    // optional and the times are plain numbers.
    QTest::newRow("deferred build garbled")
        << u"public_update_deferred_build"_s << QVariant(u"x"_s) << u"none"_s;
    QTest::newRow("defer until absent") << u"public_update_defer_until"_s << QVariant() << u"0"_s;
    QTest::newRow("defer until") << u"public_update_defer_until"_s << QVariant(u"1700086400000"_s)
                                 << u"1700086400000"_s;
    QTest::newRow("hibernate absent") << u"tab_hibernate_minutes"_s << QVariant() << u"15"_s;
    QTest::newRow("hibernate never") << u"tab_hibernate_minutes"_s << QVariant(u"-1"_s) << u"none"_s;
    QTest::newRow("hibernate 5") << u"tab_hibernate_minutes"_s << QVariant(u"5"_s) << u"5"_s;
    QTest::newRow("hibernate 15") << u"tab_hibernate_minutes"_s << QVariant(u"15"_s) << u"15"_s;
    QTest::newRow("hibernate 30") << u"tab_hibernate_minutes"_s << QVariant(u"30"_s) << u"30"_s;
    // This row stores a number instead of text, the type a value still has when it is read in the
    // process that wrote it.
    QTest::newRow("hibernate 60") << u"tab_hibernate_minutes"_s << QVariant(60) << u"60"_s;
    // 7 is a valid number but not one of the accepted choices, so the default of 15 is used. It
    // isn't rounded to the nearby 5.
    QTest::newRow("hibernate not offered") << u"tab_hibernate_minutes"_s << QVariant(u"7"_s) << u"15"_s;
    QTest::newRow("hibernate 0") << u"tab_hibernate_minutes"_s << QVariant(u"0"_s) << u"15"_s;
    QTest::newRow("hibernate not a number") << u"tab_hibernate_minutes"_s << QVariant(u"soon"_s) << u"15"_s;
    // As a number, true would be 1, which is not an accepted choice either, so the result is the
    // default.
    QTest::newRow("hibernate boolean") << u"tab_hibernate_minutes"_s << QVariant(true) << u"15"_s;
    QTest::newRow("hibernate too large")
        << u"tab_hibernate_minutes"_s << QVariant(u"99999999999"_s) << u"15"_s;
    // A list of {"origin", "sha256"}; what is not of that shape is skipped, the rest is read.
    const QString a = QString(64, u'a');
    // Sixteen digits repeated four times give the 64 digits of a SHA-256 fingerprint, the same
    // length as the one above.
    const QString b = u"0123456789abcdef"_s.repeated(4);
    // Joins the texts without escaping, so neither argument may contain a quote or a backslash.
    const auto entry = [](const QString &origin, const QString &sha256) -> QString {
        return u"{\"origin\":\""_s + origin + u"\",\"sha256\":\""_s + sha256 + u"\"}"_s;
    };
    QTest::newRow("trusted certificates absent") << u"trusted_certificates"_s << QVariant() << QString();
    QTest::newRow("trusted certificates")
        << u"trusted_certificates"_s
        << QVariant(u"["_s + entry(u"https://192.168.1.5:8006"_s, a) + u","_s + entry(u"https://nas.local"_s, b) + u"]"_s)
        << u"https://192.168.1.5:8006 aaaa, https://nas.local 0123"_s;
    // Ten entries are skipped: a number, a string, one without a fingerprint, one with a number as
    // origin, then a capitalised host, plain http, a spelled-out default port, capital hex digits,
    // 63 digits and a path. The entry that remains uses the other fingerprint, so "0123" can't
    // have come from one of the rejected entries.
    QTest::newRow("trusted certificates, wrong shapes skipped")
        << u"trusted_certificates"_s
        << QVariant(u"[1,\"x\",{\"origin\":\"https://nas.local\"},{\"origin\":5,\"sha256\":\""_s + a + u"\"},"_s
               + entry(u"https://NAS.local"_s, a) + u","_s + entry(u"http://nas.local"_s, a) + u","_s
               + entry(u"https://nas.local:443"_s, a) + u","_s + entry(u"https://nas.local"_s, a.toUpper()) + u","_s
               + entry(u"https://nas.local"_s, a.left(63)) + u","_s + entry(u"https://nas.local/admin"_s, a) + u","_s
               + entry(u"https://nas.local"_s, b) + u"]"_s)
        << u"https://nas.local 0123"_s;
    // Both entries are well formed, but the first one for an origin wins: "aaaa" is kept and
    // "0123" is dropped.
    QTest::newRow("trusted certificates, second entry of an origin skipped")
        << u"trusted_certificates"_s
        << QVariant(u"["_s + entry(u"https://nas.local"_s, a) + u","_s + entry(u"https://nas.local"_s, b) + u"]"_s)
        << u"https://nas.local aaaa"_s;
    QTest::newRow("trusted certificates not JSON") << u"trusted_certificates"_s << QVariant(u"[{"_s) << QString();
    QTest::newRow("trusted certificates not a list")
        << u"trusted_certificates"_s << QVariant(entry(u"https://nas.local"_s, a)) << QString();
}

void TestAppStorage::scalarReads()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    TempProfile profile;
    // An invalid variant means the key is left out of the store altogether, which is how the
    // "absent" rows differ from rows with an unreadable value.
    if (stored.isValid())
        profile.settings().setValue(key, stored);

    QCOMPARE(readAsText(AppStorage(profile.settings()), key), expected);
}

void TestAppStorage::storedTabs_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("expected"); // "title|url|home" per tab; "*" marks a fresh id
    // The first tab has neither id nor title, so it gets a fresh id and the title "Tab". Tabs 7, 8
    // and 9 go because their address has no authority, and the four entries that aren't objects go
    // too. Tab 10 has a good address, but its isHome is a string, which drops the whole tab
    // instead of reading as false. Tab 11 is a home tab, so none is added in front.
    QTest::newRow("read rules, unusable tabs dropped")
        << uR"([{"url":"https://a.example/"},
               {"id":"7","title":"Blank","url":"about:blank","isHome":true},
               {"id":"8","title":"No address","url":""},
               {"id":"9","title":"Missing address"},
               5, "text", null, [],
               {"id":"10","title":"Bad flag","url":"https://b.example/","isHome":"yes"},
               {"id":"11","title":"Dashboard","url":"https://dash.example/","isHome":true}])"_s
        << QStringList { u"*|Tab|https://a.example/|false"_s, u"11|Dashboard|https://dash.example/|true"_s };
    // Two home tabs both stay as they are, in their places. The list isn't reduced to one home tab
    // or sorted to put it first.
    QTest::newRow("order kept, several home tabs")
        << uR"([{"id":"1","title":"A","url":"http://10.0.0.5:8080/","isHome":false},
               {"id":"2","title":"B","url":"https://dash.example/","isHome":true},
               {"id":"3","title":"C","url":"https://dash.example/other","isHome":true}])"_s
        << QStringList { u"1|A|http://10.0.0.5:8080/|false"_s, u"2|B|https://dash.example/|true"_s,
               u"3|C|https://dash.example/other|true"_s };
}

void TestAppStorage::storedTabs()
{
    QFETCH(QString, json);
    QFETCH(QStringList, expected);
    TempProfile profile;
    profile.settings().setValue(u"browser_tabs"_s, json);
    // This reading has to match the id that the loop below replaces with "*".
    const ManualClock clock(6'000'000'000'000'000);

    const StoredSession session = AppStorage(profile.settings(), clock).load();

    QStringList actual;
    for (const BrowserTab &tab : session.tabs) {
        // A missing id is filled from the clock, so it is shown as "*" to tell it from a stored
        // one. A row can hold just one such tab without the fixed clock making the ids ambiguous.
        const QString id = tab.id == u"6000000000000000" ? u"*"_s : tab.id;
        actual << id + u'|' + tab.title + u'|' + tab.url + u'|' + (tab.isHome ? u"true"_s : u"false"_s);
    }
    QCOMPARE(actual, expected);
}

void TestAppStorage::tabsWithoutHomeGetOneFirst()
{
    TempProfile profile;
    AppStorage storage(profile.settings());
    // Neither saved tab is a home tab, which is what makes load() add one. The selected tab is the
    // second, so the added tab shifts its position.
    QVERIFY(storage.save(u"https://dash.example/"_s, u"2"_s,
        { tab(u"1"_s, u"http://10.0.0.5:8080/"_s), tab(u"2"_s, u"https://sonarr.example/"_s) }));

    const StoredSession session = storage.load();

    // Two saved tabs and the added one make three. The added tab takes its address from the saved
    // home address. Its id isn't checked because it depends on the clock, which isn't fixed here.
    QCOMPARE(session.tabs.size(), 3);
    QVERIFY(session.tabs[0].isHome);
    QCOMPARE(session.tabs[0].url, u"https://dash.example/"_s);
    QCOMPARE(session.tabs[0].title, u"Home"_s);
    QCOMPARE(session.tabs[1], tab(u"1"_s, u"http://10.0.0.5:8080/"_s));
    QCOMPARE(session.tabs[2], tab(u"2"_s, u"https://sonarr.example/"_s));
    // The selection is held by id and not by position, so it still names tab "2", now at index 2
    // instead of 1.
    QCOMPARE(session.selectedTabId, std::optional(u"2"_s));
}

void TestAppStorage::unusableTabListsFallBackToHomeTab_data()
{
    QTest::addColumn<QString>("json");
    QTest::newRow("not JSON") << uR"([{"id":"1","url":"https://a/")"_s;
    QTest::newRow("JSON but not an array") << uR"({"id":"1","url":"https://a/"})"_s;
    QTest::newRow("empty array") << u"[]"_s;
    // Being marked as home doesn't save a tab whose address has no authority. Once both are
    // dropped, the list counts as empty.
    QTest::newRow("only tabs without authority") << uR"([{"url":"about:blank","isHome":true},{"url":"x"}])"_s;
}

void TestAppStorage::unusableTabListsFallBackToHomeTab()
{
    QFETCH(QString, json);
    TempProfile profile;
    // This address differs from those in the lists, so the check on the fallback tab shows that it
    // came from this key.
    profile.settings().setValue(u"home_url"_s, u"https://dash.example/"_s);
    profile.settings().setValue(u"browser_tabs"_s, json);

    const StoredSession session = AppStorage(profile.settings()).load();

    QCOMPARE(session.tabs.size(), 1);
    QVERIFY(session.tabs[0].isHome);
    QCOMPARE(session.tabs[0].url, u"https://dash.example/"_s);
}

void TestAppStorage::mappingsStopAtFirstUnreadable_data()
{
    const QString first
        = uR"({"id":"1","name":"Sonarr","localUrl":"http://10.0.0.5:8989","remoteUrl":"https://sonarr.ts.net"})"_s;
    // An empty remoteUrl is readable. Reading stops at a missing field or one of the wrong type,
    // not at an empty string.
    const QString second
        = uR"({"id":"2","name":"Radarr","localUrl":"http://10.0.0.5:7878","remoteUrl":""})"_s;
    const QString fourth = uR"({"id":"4","name":"Plex","localUrl":"","remoteUrl":"https://plex.ts.net"})"_s;

    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("ids");
    // The third entry has no remoteUrl, so reading ends there with 1 and 2. The fourth is well
    // formed but is lost, unlike in the tab list, where bad entries are passed over.
    QTest::newRow("third lacks remoteUrl") << u'[' + first + u',' + second
            + uR"(,{"id":"3","name":"Lidarr","localUrl":"http://10.0.0.5:8686"},)"_s + fourth
            + u']' << QStringList { u"1"_s, u"2"_s };
    QTest::newRow("number where a string belongs")
        << u'[' + first + uR"(,{"id":3,"name":"x","localUrl":"","remoteUrl":""},)"_s + second + u']'
        << QStringList { u"1"_s };
    QTest::newRow("null field") << uR"([{"id":"1","name":null,"localUrl":"","remoteUrl":""}])"_s
                                << QStringList {};
    // Entries that aren't objects don't end the reading: 1, "x" and null are passed over and
    // mapping 4 is still reached. Only an object with an unreadable field stops it.
    QTest::newRow("non-objects skipped")
        << u"[1,\"x\"," + first + u",null," + fourth + u']' << QStringList { u"1"_s, u"4"_s };
    // The closing bracket is missing, so the text as a whole doesn't parse and the complete first
    // mapping isn't rescued from it.
    QTest::newRow("not JSON") << u'[' + first << QStringList {};
    QTest::newRow("not an array") << first << QStringList {};
}

void TestAppStorage::mappingsStopAtFirstUnreadable()
{
    QFETCH(QString, json);
    QFETCH(QStringList, ids);
    TempProfile profile;
    profile.settings().setValue(u"service_endpoint_mappings"_s, json);

    // Copies the list, so it stays valid after the temporary store and session are gone.
    const auto mappings = AppStorage(profile.settings()).load().experience.serviceMappings;

    QStringList actual;
    for (const auto &mapping : mappings)
        actual << mapping.id;
    QCOMPARE(actual, ids);
    // Rows that yield anything begin with the same mapping, so its four fields can be checked here
    // once. The parentheses around the braced value keep its commas from splitting the macro's
    // arguments.
    if (!mappings.isEmpty())
        QCOMPARE(mappings.first(),
            (ServiceEndpointMapping {
                u"1"_s, u"Sonarr"_s, u"http://10.0.0.5:8989"_s, u"https://sonarr.ts.net"_s }));
}

void TestAppStorage::listsAreCompactJsonInKeyOrder()
{
    TempProfile profile;
    AppStorage storage(profile.settings());
    QVERIFY(storage.save(u"https://dash.example/"_s, std::nullopt,
        { tab(u"1"_s, u"https://dash.example/"_s, true), tab(u"2"_s, u"http://10.0.0.5/"_s) }));
    QVERIFY(storage.saveExperienceSettings({ u"http://10.0.0.5:3000/"_s, true, DisplayProfile::wall,
        { mapping(u"9"_s, u"http://10.0.0.5:8989"_s, u"https://sonarr.ts.net"_s) } }));

    // The text is compared character by character, so spacing and field order count. QJsonObject
    // sorts its keys and would put isHome before title, which this order rules out. Passing states
    // such as isLoading aren't written.
    const QString tabsJson
        = uR"([{"id":"1","title":"Tab 1","url":"https://dash.example/","isHome":true},{"id":"2","title":"Tab 2","url":"http://10.0.0.5/","isHome":false}])"_s;
    const QString mappingsJson
        = uR"([{"id":"9","name":"Service 9","localUrl":"http://10.0.0.5:8989","remoteUrl":"https://sonarr.ts.net"}])"_s;
    // Reads the raw keys instead of loading them back, since a loader would accept other spacing
    // or another field order as well.
    QSettings &settings = profile.settings();
    QCOMPARE(settings.value(u"browser_tabs"_s).toString(), tabsJson);
    QCOMPARE(settings.value(u"service_endpoint_mappings"_s).toString(), mappingsJson);
    QCOMPARE(settings.value(u"display_profile"_s).toString(), u"wall"_s);
}

void TestAppStorage::lockSettingsNeverLockIsMinusOne()
{
    TempProfile profile;
    AppStorage storage(profile.settings());

    QVERIFY(storage.saveLockSettings({ true, std::nullopt }));
    // An absent key would give 0 from toInt(), so -1 also proves that the value was written. If
    // the key were left out, the next load would give the 60 minutes of an empty store instead of
    // no limit.
    QCOMPARE(profile.settings().value(u"vault_inactivity_minutes"_s).toInt(), -1);
    QCOMPARE(storage.loadLockSettings(), (VaultLockSettings { true, std::nullopt }));

    // Saving a limit after "never" has to replace the -1, and the flag has to go back to false
    // with it.
    QVERIFY(storage.saveLockSettings({ false, 5 }));
    QCOMPARE(storage.loadLockSettings(), (VaultLockSettings { false, 5 }));
}

void TestAppStorage::optionalKeysAreRemovedWhenNone()
{
    TempProfile profile;
    AppStorage storage(profile.settings());
    QVERIFY(storage.save(u"https://dash.example/"_s, u"1"_s, {}));
    QVERIFY(storage.saveUpdateDeferredBuild(12));
    // The selected id comes back although the saved tab list is empty: load() doesn't check it
    // against the tabs.
    QCOMPARE(storage.load().selectedTabId, std::optional(u"1"_s));
    QCOMPARE(storage.loadUpdateDeferredBuild(), std::optional<qint64>(12));

    // The same keys are saved again without a value, so what was written above has to be taken
    // away and not just left alone.
    QVERIFY(storage.save(u"https://dash.example/"_s, std::nullopt, {}));
    QVERIFY(storage.saveUpdateDeferredBuild(std::nullopt));

    QVERIFY(!storage.load().selectedTabId);
    QVERIFY(!storage.loadUpdateDeferredBuild());
    // Loading "none" isn't proof enough, because an unreadable build also loads as none. The keys
    // themselves have to be gone.
    QVERIFY(!profile.settings().contains(u"selected_tab"_s));
    QVERIFY(!profile.settings().contains(u"public_update_deferred_build"_s));
}

void TestAppStorage::roundTripAcrossRestart()
{
    TempProfile profile;
    // One address has a query and a fragment, and one title has accents and quotation marks, to
    // try the escaping in both JSON and the INI file. The list includes a home tab, so load() adds
    // none and the lists can be compared whole.
    const QList<BrowserTab> tabs { tab(u"100"_s, u"https://dash.example/"_s, true),
        tab(u"101"_s, u"http://10.0.0.5:8989/calendar?x=1#y"_s),
        { u"102"_s, u"Titre « accentué »"_s, u"https://plex.ts.net/web"_s, false } };
    const ExperienceSettings experience { u"http://10.0.0.5:3000/"_s, true, DisplayProfile::tablet,
        { mapping(u"1"_s, u"http://10.0.0.5:8989"_s, u"https://sonarr.ts.net"_s),
            mapping(u"2"_s, u"http://10.0.0.5:32400"_s, QString()) } };
    {
        // The values saved here differ from what an empty store gives, such as "fr" against "en"
        // or dark against system. A save that wrote nothing would therefore show up below. The
        // block ends the store's life before the settings are reopened.
        AppStorage storage(profile.settings());
        QVERIFY(storage.save(u"https://dash.example/"_s, u"101"_s, tabs));
        QVERIFY(storage.saveExperienceSettings(experience));
        QVERIFY(storage.saveLocale(u"fr"_s));
        QVERIFY(storage.saveThemeMode(ThemeMode::dark));
        QVERIFY(storage.saveLockSettings({ true, std::nullopt }));
        QVERIFY(storage.saveBiometricEnabled(true));
        QVERIFY(storage.saveAutomaticUnlockEnabled(true));
        QVERIFY(storage.saveDeviceUnlockStorage(true));
        // Too large for 32 bits, and ending in 123 so that rounding to seconds would be noticed as
        // well.
        QVERIFY(storage.saveUpdateLastCheck(1'700'000'000'123));
        QVERIFY(storage.saveUpdateDeferredBuild(57));
        QVERIFY(storage.saveUpdateDeferUntil(1'700'086'400'123));
        QVERIFY(storage.saveHibernateMinutes(std::nullopt));
    }

    // QSettings shares an open file's values within the process, typed as they were written.
    // A copy at a path never opened before is read from its text, as after a restart.
    profile.reopen();
    // Declared before the QSettings that uses it, so the folder is removed after that object has
    // been destroyed.
    QTemporaryDir restart;
    const QString copy = restart.filePath(u"settings.ini"_s);
    QVERIFY(QFile::copy(profile.settingsPath(), copy));
    QSettings fromDisk(copy, QSettings::IniFormat);

    // Both passes have the same expectations. In the second, values arrive as text, so a flag is
    // "true" and a time is a string of digits.
    for (QSettings *settings : { &profile.settings(), &fromDisk }) {
        const AppStorage storage(*settings);
        const StoredSession session = storage.load();
        QCOMPARE(session.homeUrl, u"https://dash.example/"_s);
        QCOMPARE(session.tabs, tabs);
        QCOMPARE(session.selectedTabId, std::optional(u"101"_s));
        QCOMPARE(session.experience, experience);
        QCOMPARE(storage.loadLocale(), u"fr"_s);
        QCOMPARE(storage.loadThemeMode(), ThemeMode::dark);
        QCOMPARE(storage.loadLockSettings(), (VaultLockSettings { true, std::nullopt }));
        QVERIFY(storage.loadBiometricEnabled());
        QVERIFY(storage.loadAutomaticUnlockEnabled());
        QVERIFY(storage.loadDeviceUnlockStorage());
        QCOMPARE(storage.loadUpdateLastCheck(), 1'700'000'000'123);
        QCOMPARE(storage.loadUpdateDeferredBuild(), std::optional<qint64>(57));
        QCOMPARE(storage.loadUpdateDeferUntil(), 1'700'086'400'123);
        // An absent key would give 15 minutes, so an empty result shows that "never" was stored
        // and read back.
        QCOMPARE(storage.loadHibernateMinutes(), std::nullopt);
    }
}

void TestAppStorage::failedWriteIsReported()
{
    QTemporaryDir dir;
    // A file where the settings' folder should be: no one, root included, can write there.
    QFile blocker(dir.filePath(u"profile"_s));
    // Opening for writing creates the file, and its name then stands where the settings path needs
    // a folder.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSettings settings(dir.filePath(u"profile/settings.ini"_s), QSettings::IniFormat);
    AppStorage storage(settings);

    // QSettings::setValue() returns nothing, and a write error shows in status() after a sync. The
    // failure therefore has to come back from the save call itself, both for a single key and for
    // the session saved below.
    QVERIFY(!storage.saveLocale(u"de"_s));
    QVERIFY(!storage.save(u"https://dash.example/"_s, std::nullopt, {}));
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The include after
// it is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAppStorage)
#include "tst_app_storage.moc"
