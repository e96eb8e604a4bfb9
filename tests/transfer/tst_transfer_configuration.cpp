// The configuration a transfer carries: its JSON form, the strict reading of another device's
// copy, what applying it writes into this device's settings, and what it would change here.
#include "services/app_storage.h"
#include "support/temp_settings.h"
#include "vault/configuration_review.h"
#include "vault/velmora_transfer_configuration.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The shared baseline: jsonForm, apply and review_data all start from these values. Changing one
// means changing the literal text in jsonForm and the rows that lean on it, such as the review
// rows where 5 minutes is shorter and 60 longer than the 15 set here.
VelmoraTransferConfiguration sample()
{
    VelmoraTransferConfiguration configuration;
    configuration.homeUrl = u"https://nas.example.ts.net/"_s;
    // The members of a tab are id, title, url and isHome, in that order. One tab is the home tab
    // and one is not, because the review treats a different home tab id and a different service
    // tab address differently.
    configuration.tabs = { { u"1"_s, u"Home"_s, u"https://nas.example.ts.net/"_s, true },
        { u"2"_s, u"Plex"_s, u"http://192.168.1.10:32400/web"_s, false } };
    // Selects the second tab, so that a kept selection can be told apart from the fallback to the
    // first tab in apply.
    configuration.selectedTabId = u"2"_s;
    configuration.localHomeUrl = u"http://192.168.1.10:3000/"_s;
    configuration.automaticNetwork = true;
    configuration.displayProfile = DisplayProfile::tablet;
    configuration.serviceMappings
        = { { u"10"_s, u"Plex"_s, u"http://192.168.1.10:32400"_s, u"https://plex.example.ts.net"_s } };
    configuration.locale = u"de"_s;
    configuration.lockOnBackground = true;
    configuration.inactivityMinutes = 15;
    return configuration;
}

} // namespace

// Qt Test runs the private slots and pairs a slot with its _data slot by name, so reading, apply
// and review must be renamed together with theirs. No state is kept in the class; what a test
// needs, it builds itself.
class TestTransferConfiguration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Exactly the ten members, in order, with null for what is none.
    void jsonForm()
    {
        VelmoraTransferConfiguration configuration = sample();
        // Comparing the dumped text rather than parsed values also pins the order of the members
        // and the compact form without spaces.
        QCOMPARE(QString::fromStdString(configuration.toJson().dump()),
            u"{\"homeUrl\":\"https://nas.example.ts.net/\",\"tabs\":[{\"id\":\"1\",\"title\":\"Home\",\"url\":\"https://nas.example.ts.net/\",\"isHome\":true},{\"id\":\"2\",\"title\":\"Plex\",\"url\":\"http://192.168.1.10:32400/web\",\"isHome\":false}],\"selectedTabId\":\"2\",\"localHomeUrl\":\"http://192.168.1.10:3000/\",\"automaticNetwork\":true,\"displayProfile\":\"tablet\",\"serviceMappings\":[{\"id\":\"10\",\"name\":\"Plex\",\"localUrl\":\"http://192.168.1.10:32400\",\"remoteUrl\":\"https://plex.example.ts.net\"}],\"locale\":\"de\",\"lockOnBackground\":true,\"inactivityMinutes\":15}"_s);
        // Empties both optional members: they must then appear as null instead of being left out,
        // and null must read back as an empty optional.
        configuration.selectedTabId.reset();
        configuration.inactivityMinutes.reset();
        const OrderedJson json = configuration.toJson();
        QVERIFY(json.at("selectedTabId").is_null() && json.at("inactivityMinutes").is_null());
        QCOMPARE(VelmoraTransferConfiguration::fromJson(json), configuration);
        // The round trip once more with both optionals filled, so neither the null form nor the
        // value form is lost in reading.
        QCOMPARE(VelmoraTransferConfiguration::fromJson(sample().toJson()), sample());
    }

    // Apart from the rows about the home address itself and the last one, the rows carry a valid
    // homeUrl, so a refusal can only come from the member under test.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("json");
        // The field read, as text; "fails" when the whole configuration is refused.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // The values are streamed in the order in which the columns were added: json, field,
        // expected.
        const auto row
            = [](const char *name, const char *json, const QString &field, const QString &expected) {
                  QTest::newRow(name) << QByteArray(json) << field << expected;
              };
        const QString fails = u"fails"_s;
        // The home address is the one member that must be there: the row "inactivity absent"
        // passes with nothing but homeUrl.
        row("home address missing", "{}", u"homeUrl"_s, fails);
        row("home address empty", "{\"homeUrl\":\"\"}", u"homeUrl"_s, fails);
        row("home address ftp", "{\"homeUrl\":\"ftp://nas.local/\"}", u"homeUrl"_s, fails);
        row("home address not a string", "{\"homeUrl\":7}", u"homeUrl"_s, fails);
        // A bare host name is completed rather than refused: nas.local gains the https scheme and
        // a closing slash.
        row("bare host name", "{\"homeUrl\":\"nas.local\"}", u"homeUrl"_s, u"https://nas.local/"_s);
        // Of three entries one survives: the about:blank tab is dropped, the number 3 is skipped
        // as it is not an object, and tab 2 stays.
        row("about:blank tab dropped",
            "{\"homeUrl\":\"nas.local\",\"tabs\":[{\"id\":\"1\",\"url\":\"about:blank\"},{\"id\":\"2\","
            "\"url\":\"http://192.168.1.5/\"},3]}",
            u"tabs"_s, u"2"_s);
        row("tabs not a list", "{\"homeUrl\":\"nas.local\",\"tabs\":{}}", u"tabs"_s, fails);
        // An entry that is an object but has a number as its id refuses the whole configuration,
        // unlike the bare number above, which is only skipped.
        row("tab of the wrong shape",
            "{\"homeUrl\":\"nas.local\",\"tabs\":[{\"id\":1,\"url\":\"http://a/\"}]}", u"tabs"_s, fails);
        row("tabs null", "{\"homeUrl\":\"nas.local\",\"tabs\":null}", u"tabs"_s, QString());
        // A language that is not taken over falls back to en instead of refusing the
        // configuration, and so does a value of the wrong type two rows below.
        row("language es", "{\"homeUrl\":\"nas.local\",\"locale\":\"es\"}", u"locale"_s, u"en"_s);
        row("language pt", "{\"homeUrl\":\"nas.local\",\"locale\":\"pt\"}", u"locale"_s, u"pt"_s);
        row("language not a string", "{\"homeUrl\":\"nas.local\",\"locale\":4}", u"locale"_s, u"en"_s);
        // The display profile is as lenient as the language: an unknown name or a value that is
        // not a string becomes computer.
        row("profile phone", "{\"homeUrl\":\"nas.local\",\"displayProfile\":\"phone\"}", u"displayProfile"_s,
            u"computer"_s);
        row("profile wall", "{\"homeUrl\":\"nas.local\",\"displayProfile\":\"wall\"}", u"displayProfile"_s,
            u"wall"_s);
        row("profile not a string", "{\"homeUrl\":\"nas.local\",\"displayProfile\":true}",
            u"displayProfile"_s, u"computer"_s);
        row("inactivity null", "{\"homeUrl\":\"nas.local\",\"inactivityMinutes\":null}",
            u"inactivityMinutes"_s, u"none"_s);
        row("inactivity absent", "{\"homeUrl\":\"nas.local\"}", u"inactivityMinutes"_s, u"none"_s);
        row("inactivity 15", "{\"homeUrl\":\"nas.local\",\"inactivityMinutes\":15}", u"inactivityMinutes"_s,
            u"15"_s);
        // A fraction is refused, not rounded to 15 or 16.
        row("inactivity 15.5", "{\"homeUrl\":\"nas.local\",\"inactivityMinutes\":15.5}",
            u"inactivityMinutes"_s, fails);
        row("inactivity as text", "{\"homeUrl\":\"nas.local\",\"inactivityMinutes\":\"15\"}",
            u"inactivityMinutes"_s, fails);
        // 99999999999 is above 2147483647, the largest 32-bit int, and must be refused rather than
        // cut down to some other delay.
        row("inactivity too large", "{\"homeUrl\":\"nas.local\",\"inactivityMinutes\":99999999999}",
            u"inactivityMinutes"_s, fails);
        row("automatic network as text", "{\"homeUrl\":\"nas.local\",\"automaticNetwork\":\"yes\"}",
            u"automaticNetwork"_s, fails);
        // Null counts as not given and reads as false, while the text "yes" in the row above is a
        // wrong type and refuses everything.
        row("lock on background null", "{\"homeUrl\":\"nas.local\",\"lockOnBackground\":null}",
            u"lockOnBackground"_s, u"false"_s);
        row("selected tab a number", "{\"homeUrl\":\"nas.local\",\"selectedTabId\":2}", u"selectedTabId"_s,
            fails);
        row("local address trimmed",
            "{\"homeUrl\":\"nas.local\",\"localHomeUrl\":\"  http://192.168.1.5:3000/ \"}", u"localHomeUrl"_s,
            u"http://192.168.1.5:3000/"_s);
        // The mapping has no remoteUrl member at all, which refuses the configuration instead of
        // dropping just this mapping.
        row("mapping incomplete",
            "{\"homeUrl\":\"nas.local\",\"serviceMappings\":[{\"id\":\"1\",\"name\":\"a\",\"localUrl\":\"\"}]"
            "}",
            u"serviceMappings"_s, fails);
        row("mapping to an ftp address",
            "{\"homeUrl\":\"nas.local\",\"serviceMappings\":[{\"id\":\"1\",\"name\":\"a\",\"localUrl\":\"ftp:"
            "//x/\",\"remoteUrl\":\"\"}]}",
            u"serviceMappings"_s, fails);
        // The text "x" is skipped and the mapping after it is still read, the same rule as for the
        // number among the tabs.
        row("mappings skip what is not an object",
            "{\"homeUrl\":\"nas.local\",\"serviceMappings\":[\"x\",{\"id\":\"1\",\"name\":\"a\",\"localUrl\":"
            "\"http://192.168.1.5\",\"remoteUrl\":\"\"}]}",
            u"serviceMappings"_s, u"1"_s);
        row("not an object", "[]", u"homeUrl"_s, fails);
    }

    void reading()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        VelmoraTransferConfiguration read;
        // The texts in the rows are all valid JSON, so the exception expected here comes from
        // fromJson. Only FormatException counts as a refusal; another exception type is not caught
        // and does not pass as one.
        try {
            read = VelmoraTransferConfiguration::fromJson(OrderedJson::parse(json.constData()));
        } catch (const FormatException &) {
            // Also catches the opposite case: a row that expects a value but was refused ends here
            // with "fails" against that value.
            QCOMPARE(u"fails"_s, expected);
            return;
        }
        // automaticNetwork and selectedTabId have no branch below. Their rows expect a refusal, so
        // if reading went through, the text would stay empty and differ from "fails". A row
        // expecting a value for one of them needs a branch first.
        QString actual;
        if (field == u"homeUrl")
            actual = read.homeUrl;
        else if (field == u"tabs")
            actual = [&read] {
                // Joining the ids checks in one comparison which tabs were kept and in what order.
                QStringList ids;
                for (const BrowserTab &tab : read.tabs)
                    ids.append(tab.id);
                return ids.join(u',');
            }();
        else if (field == u"locale")
            actual = read.locale;
        else if (field == u"displayProfile")
            actual = displayProfileName(read.displayProfile);
        else if (field == u"inactivityMinutes")
            actual = read.inactivityMinutes ? QString::number(*read.inactivityMinutes) : u"none"_s;
        else if (field == u"lockOnBackground")
            actual = read.lockOnBackground ? u"true"_s : u"false"_s;
        else if (field == u"localHomeUrl")
            actual = read.localHomeUrl;
        else if (field == u"serviceMappings")
            actual = read.serviceMappings.isEmpty() ? QString() : read.serviceMappings.first().id;
        QCOMPARE(actual, expected);
    }

    // Applying writes everything; the tabs only when there are any, then with a selected tab that
    // exists. A restart reads back what was applied.
    void apply_data()
    {
        QTest::addColumn<bool>("withTabs");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("expectedSelected");
        QTest::newRow("tabs, selected one of them") << true << u"2"_s << u"2"_s;
        // No tab has the id 9, so the selection moves to tab 1, the first of the two in the
        // sample.
        QTest::newRow("tabs, selected none of them") << true << u"9"_s << u"1"_s;
        // Without received tabs the received selection "2" has nothing to point to, so the stored
        // tab and its selection "local" both stay.
        QTest::newRow("no tabs keeps this device's") << false << u"2"_s << u"local"_s;
    }

    void apply()
    {
        QFETCH(bool, withTabs);
        QFETCH(QString, selected);
        QFETCH(QString, expectedSelected);
        TempProfile profile;
        {
            AppStorage storage(profile.settings());
            // Seeds an earlier state that differs from the sample in home address, tabs, selection
            // and language, so the checks below cannot pass on what was there before.
            storage.save(u"https://old.example/"_s, u"local"_s,
                { { u"local"_s, u"Home"_s, u"https://old.example/"_s, true } });
            storage.saveLocale(u"fr"_s);
        }
        VelmoraTransferConfiguration configuration = sample();
        configuration.selectedTabId = selected;
        // Tests the case of no inactivity lock, which has a stored form of its own, checked below.
        configuration.inactivityMinutes.reset();
        if (!withTabs)
            configuration.tabs.clear();
        configuration.apply(profile.settings());
        // Reopening between writing and reading makes the checks see what was stored, as after a
        // restart; the settings are therefore fetched from the profile again afterwards.
        profile.reopen();

        const AppStorage storage(profile.settings());
        const StoredSession session = storage.load();
        QCOMPARE(session.homeUrl, configuration.homeUrl);
        QCOMPARE(session.experience.serviceMappings, configuration.serviceMappings);
        QCOMPARE(session.experience.displayProfile, DisplayProfile::tablet);
        QCOMPARE(session.experience.localHomeUrl, configuration.localHomeUrl);
        QVERIFY(session.experience.automaticNetwork);
        QCOMPARE(storage.loadLocale(), u"de"_s);
        QCOMPARE(storage.loadLockSettings(), (VaultLockSettings { true, std::nullopt }));
        // "Never" is written as -1. A missing key would give 0 from toInt, so this also proves
        // that the value was stored and not merely left out.
        QCOMPARE(profile.settings().value(u"vault_inactivity_minutes"_s).toInt(), -1);
        QCOMPARE(session.selectedTabId, std::optional(expectedSelected));
        // Two tabs from the sample replace the seeded one; they are not added to it, which would
        // give three.
        QCOMPARE(session.tabs.size(), withTabs ? 2 : 1);
        if (withTabs) {
            // What a restart finds is what capture sends on.
            QCOMPARE(VelmoraTransferConfiguration::capture(profile.settings()).tabs, configuration.tabs);
        } else {
            QCOMPARE(session.tabs.first().id, u"local"_s);
        }
    }

    // What a received configuration changes here, and whether that replaces something set on
    // this device (the import then offers it unticked).
    void review_data()
    {
        QTest::addColumn<VelmoraTransferConfiguration>("current");
        QTest::addColumn<VelmoraTransferConfiguration>("received");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<bool>("changesExisting");
        QTest::addColumn<bool>("weakensLock");

        const VelmoraTransferConfiguration here = sample();
        // Copies the sample and applies one change to the copy, so a row differs from it only in
        // what its lambda touches and rows cannot affect each other.
        const auto changed = [&here](const std::function<void(VelmoraTransferConfiguration &)> &change) {
            VelmoraTransferConfiguration configuration = here;
            change(configuration);
            return configuration;
        };
        QTest::newRow("the same") << here << here << QStringList() << false << false;

        // What a device that was never set up captures: a home tab on no address, the default lock.
        VelmoraTransferConfiguration fresh;
        fresh.tabs = { { u"h"_s, u"Home"_s, QString(), true } };
        fresh.inactivityMinutes = 60;
        // Five changes, yet nothing is replaced: the addresses were not set and the home tab had
        // none. The lock becomes stricter, from 60 to 15 minutes and from off to on in the
        // background, so it does not count as weakened.
        QTest::newRow("nothing set here, a stricter lock")
            << fresh << changed([](auto &c) { c.serviceMappings.clear(); })
            << QStringList { u"homeUrl"_s, u"localHomeUrl"_s, u"lockOnBackground"_s, u"inactivity"_s, u"tabs"_s }
            << false << false;
        QTest::newRow("another dashboard address")
            << here << changed([](auto &c) { c.homeUrl = u"https://evil.example/"_s; })
            << QStringList { u"homeUrl"_s } << true << false;
        // The mapping already here stays untouched, but an addition still counts as changing what
        // exists.
        QTest::newRow("an added mapping")
            << here << changed([](auto &c) { c.serviceMappings.append({ u"11"_s, u"Bank"_s, QString(), u"https://evil.example"_s }); })
            << QStringList { u"mappingAdded"_s } << true << false;
        // Mapping 10 is on both sides with a different remoteUrl, and 11 is only on this device.
        // The review lists the change before the removal, and the comparison depends on that
        // order.
        QTest::newRow("a changed and a dropped mapping")
            << changed([](auto &c) { c.serviceMappings.append({ u"11"_s, u"Wiki"_s, u"http://192.168.1.10:80"_s, QString() }); })
            << changed([](auto &c) { c.serviceMappings.first().remoteUrl = u"https://evil.example"_s; })
            << QStringList { u"mappingChanged"_s, u"mappingRemoved"_s } << true << false;
        QTest::newRow("lock on background turned off")
            << here << changed([](auto &c) { c.lockOnBackground = false; })
            << QStringList { u"lockOnBackground"_s } << true << true;
        QTest::newRow("a longer delay")
            << here << changed([](auto &c) { c.inactivityMinutes = 60; })
            << QStringList { u"inactivity"_s } << true << true;
        // An empty optional means never locking for inactivity, so it ranks as weaker than 15
        // minutes although it holds no larger number.
        QTest::newRow("never for inactivity")
            << here << changed([](auto &c) { c.inactivityMinutes = std::nullopt; })
            << QStringList { u"inactivity"_s } << true << true;
        // Going from 15 to 5 minutes is listed as a change, but a stricter lock sets neither flag.
        QTest::newRow("a shorter delay")
            << here << changed([](auto &c) { c.inactivityMinutes = 5; })
            << QStringList { u"inactivity"_s } << false << false;
        QTest::newRow("other service tabs")
            << here << changed([](auto &c) { c.tabs.last().url = u"https://evil.example/"_s; })
            << QStringList { u"tabs"_s } << true << false;
        // The id of the home tab may differ between devices, so a different one alone is not
        // reported as a change of tabs.
        QTest::newRow("only the home tab's id differs")
            << here << changed([](auto &c) { c.tabs.first().id = u"other"_s; })
            << QStringList() << false << false;
        QTest::newRow("the display and the language are this device's business")
            << here << changed([](auto &c) {
                   c.locale = u"pt"_s;
                   c.displayProfile = DisplayProfile::wall;
               })
            << QStringList() << false << false;
    }

    // Compares the kinds by name and in order, so a failure shows readable words and a row must
    // list its kinds in the order in which the review reports them.
    void review()
    {
        QFETCH(VelmoraTransferConfiguration, current);
        QFETCH(VelmoraTransferConfiguration, received);
        QFETCH(QStringList, kinds);
        QFETCH(bool, changesExisting);
        QFETCH(bool, weakensLock);
        const ConfigurationReview review = ConfigurationReview::of(current, received);
        QStringList actual;
        for (const ConfigurationReview::Change &change : review.changes)
            actual.append(ConfigurationReview::kindName(change.kind));
        QCOMPARE(actual, kinds);
        QCOMPARE(review.changesExisting, changesExisting);
        QCOMPARE(review.weakensLock(), weakensLock);
    }

    // Without the yes for a weaker lock, each part of the lock is the stricter of both.
    void stricterLock()
    {
        // The leading :: is needed because this slot has the same name and would hide the free
        // function. The result mixes both sides: background locking from the second, 60 minutes
        // from the first, since no value means never.
        QCOMPARE(::stricterLock({ false, 60 }, { true, std::nullopt }), (VaultLockSettings { true, 60 }));
        // The strict value may come from either side: 5 minutes win here as the second argument,
        // 15 in the next line as the first.
        QCOMPARE(::stricterLock({ false, std::nullopt }, { false, 5 }), (VaultLockSettings { false, 5 }));
        QCOMPARE(::stricterLock({ true, 15 }, { false, 60 }), (VaultLockSettings { true, 15 }));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file included after
// it belongs to the Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(TestTransferConfiguration)
#include "tst_transfer_configuration.moc"
