#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "app/app_strings.h"
#include "app/text_catalogue.h"

using namespace Qt::StringLiterals;

class TestAppStrings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every language has every key, in the reference order, with the same placeholders.
    void catalogueIsComplete()
    {
        const TextCatalogue &catalogue = TextCatalogue::builtIn();
        QCOMPARE(catalogue.keys().size(), 457);
        QCOMPARE(catalogue.keys().first(), u"windows_hello_unlock"_s);
        QCOMPARE(catalogue.keys().last(), u"demo_banner_text"_s);
        QCOMPARE(QSet(catalogue.keys().begin(), catalogue.keys().end()).size(), 457);

        static const QRegularExpression placeholder(u"\\{([A-Za-z]+)\\}"_s);
        auto placeholders = [](const QString &text) {
            QSet<QString> names;
            for (auto it = placeholder.globalMatch(text); it.hasNext();)
                names.insert(it.next().captured(1));
            return names;
        };
        for (const QString &key : catalogue.keys()) {
            const auto english = catalogue.text(key, u"en"_s);
            QVERIFY2(english && !english->trimmed().isEmpty(), qPrintable(key));
            for (const char16_t *code : TextCatalogue::languageCodes) {
                const auto text = catalogue.text(key, QString::fromUtf16(code));
                QVERIFY2(text && !text->trimmed().isEmpty(), qPrintable(key + u' ' + QString::fromUtf16(code)));
                QVERIFY2(placeholders(*text) == placeholders(*english),
                         qPrintable(key + u' ' + QString::fromUtf16(code)));
            }
        }
    }

    // The French messages the program raises are all translated, and French readers see
    // exactly those messages.
    void frenchMessagesMapToKeys()
    {
        const TextCatalogue &catalogue = TextCatalogue::builtIn();
        QCOMPARE(AppStrings::frenchMessages().size(), 43);
        QCOMPARE(AppStrings::agentMessages().size(), 32);
        AppStrings french(u"fr"_s);
        for (const auto &[message, key] : AppStrings::frenchMessages()) {
            QVERIFY2(catalogue.contains(key), qPrintable(key));
            if (message != u"Version du coffre non prise en charge." && message != u"Adresse HTTP(S) invalide.")
                QCOMPARE(french.error(message), message);
        }
    }

    void text_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("english") << u"en"_s << u"wrong_master_password"_s << u"Incorrect master password."_s;
        QTest::newRow("french") << u"fr"_s << u"wrong_master_password"_s << u"Mot de passe maître incorrect."_s;
        QTest::newRow("unknown key shows itself") << u"de"_s << u"no_such_key"_s << u"no_such_key"_s;
        QTest::newRow("unsupported language is English") << u"es"_s << u"home"_s << u"Home"_s;
    }

    void text()
    {
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(AppStrings(code).text(key), expected);
    }

    void format()
    {
        AppStrings strings(u"en"_s);
        QCOMPARE(strings.format(u"isolated_tabs_count"_s, { { u"count"_s, 3 } }), u"Isolated tabs (3)"_s);
        QCOMPARE(strings.format(u"step"_s, { { u"current"_s, 1 } }), u"Step 1 of {total}"_s);
        // Values are applied in their order: a value that looks like a later placeholder is
        // filled by that later value.
        QCOMPARE(strings.format(u"add_summary"_s, { { u"name"_s, u"{group}"_s }, { u"group"_s, u"Media"_s } }),
                 u"Will add “Media” to “Media”."_s);
        QCOMPARE(strings.format(u"add_summary"_s, { { u"group"_s, u"Media"_s }, { u"name"_s, u"{group}"_s } }),
                 u"Will add “{group}” to “Media”."_s);
    }

    void error_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");

        QTest::newRow("a key") << u"en"_s << u"vault_save_failed"_s << u"The vault could not be saved locally."_s;
        QTest::newRow("mapped, en") << u"en"_s << u"Le coffre doit être déverrouillé."_s
                                    << u"The vault must be unlocked."_s;
        QTest::newRow("mapped, fr") << u"fr"_s << u"Le coffre doit être déverrouillé."_s
                                    << u"Le coffre doit être déverrouillé."_s;
        QTest::newRow("second message of a key") << u"en"_s << u"Adresse HTTP(S) invalide."_s
                                                 << u"Invalid HTTP or HTTPS address."_s;
        // A failed load in the user's words, never the engine's name for it.
        QTest::newRow("page load, name not found") << u"en"_s << u"Impossible de charger cette page (hostNameNotResolved)."_s
                                          << u"This address could not be found. Check it, and that this network reaches the server."_s;
        QTest::newRow("page load, refused") << u"en"_s << u"Impossible de charger cette page (cannotConnect)."_s
            << u"The server did not accept the connection. The service may be stopped, or listen on another port."_s;
        QTest::newRow("page load, refused, fr") << u"fr"_s << u"Impossible de charger cette page (cannotConnect)."_s
            << u"Le serveur a refusé la connexion. Le service est peut-être arrêté, ou écoute sur un autre port."_s;
        QTest::newRow("page load, no period")
            << u"en"_s << u"Impossible de charger cette page (timeout)"_s << u"The server took too long to answer."_s;
        QTest::newRow("page load, reset") << u"de"_s << u"Impossible de charger cette page (connectionReset)."_s
                                          << u"Die Verbindung zum Server wurde unterbrochen."_s;
        QTest::newRow("page load, certificate") << u"pt"_s << u"Impossible de charger cette page (certificateExpired)."_s
                                                << u"O certificado do servidor não é válido para este endereço."_s;
        QTest::newRow("page load, unknown name") << u"en"_s << u"Impossible de charger cette page (unknown)."_s
                                                 << u"The server’s answer could not be shown."_s;
        QTest::newRow("start failure detail") << u"en"_s << u"WebView2 ne peut pas démarrer (0x80004005)."_s
                                              << u"The web engine could not start (0x80004005)."_s;
        QTest::newRow("last parentheses only") << u"en"_s << u"Impossible de charger cette page (timeout) (cannotConnect)."_s
            << u"The server did not accept the connection. The service may be stopped, or listen on another port."_s;
        QTest::newRow("no detail stays as is")
            << u"en"_s << u"Impossible de charger cette page."_s << u"Impossible de charger cette page."_s;
        QTest::newRow("agent refusal, en") << u"en"_s << u"Ordre des groupes invalide."_s
                                           << u"The companion refused the request."_s;
        QTest::newRow("agent refusal, fr") << u"fr"_s << u"Ordre des groupes invalide."_s
                                           << u"Ordre des groupes invalide."_s;
        QTest::newRow("agent set, exact") << u"en"_s << u"Sauvegarde introuvable."_s
                                          << u"The companion refused the request."_s;
        QTest::newRow("any ' invalide.'") << u"de"_s << u"Champ invalide."_s
                                          << AppStrings(u"de"_s).text(u"agent_refused"_s);
        // The agent's own refusal with a text of its own, not the generic one.
        QTest::newRow("docker unavailable, en")
            << u"en"_s << u"La liste Docker est temporairement indisponible."_s
            << u"The Docker container list is temporarily unavailable."_s;
        QTest::newRow("docker unavailable, de") << u"de"_s << u"La liste Docker est temporairement indisponible."_s
                                                << AppStrings(u"de"_s).text(u"docker_list_unavailable"_s);
        QTest::newRow("'invalide.' without blank") << u"en"_s << u"Xinvalide."_s << u"Xinvalide."_s;
        QTest::newRow("unknown stays, en") << u"en"_s << u"timeout"_s << u"timeout"_s;
        QTest::newRow("unknown stays, pt") << u"pt"_s << u"timeout"_s << u"timeout"_s;
    }

    void error()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(AppStrings(code).error(message), expected);
    }

    // Counts take the language's singular where it has one: French for 0 and 1, the others for 1.
    void pluralForms_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en 0") << u"en"_s << 0 << u"0 services"_s;
        QTest::newRow("en 1") << u"en"_s << 1 << u"1 service"_s;
        QTest::newRow("en 2") << u"en"_s << 2 << u"2 services"_s;
        QTest::newRow("fr 0") << u"fr"_s << 0 << u"0 service"_s;
        QTest::newRow("fr 1") << u"fr"_s << 1 << u"1 service"_s;
        QTest::newRow("fr 2") << u"fr"_s << 2 << u"2 services"_s;
        QTest::newRow("de 1") << u"de"_s << 1 << u"1 Dienst"_s;
        QTest::newRow("de 3") << u"de"_s << 3 << u"3 Dienste"_s;
        QTest::newRow("pt 1") << u"pt"_s << 1 << u"1 serviço"_s;
        QTest::newRow("pt 0") << u"pt"_s << 0 << u"0 serviços"_s;
    }

    void pluralForms()
    {
        QFETCH(QString, code);
        QFETCH(int, count);
        const AppStrings strings(code);
        QTEST(strings.format(u"services_count"_s, { { u"count"_s, count } }), "expected");
        // A text without a singular form is the same for every count.
        QCOMPARE(strings.format(u"minutes_count"_s, { { u"count"_s, 1 } }).startsWith(u"1 "_s), true);
    }

    void serverMessage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reorder") << u"en"_s << u"Réorganisation des groupes et services."_s
                                 << u"Will reorder the groups and services."_s;
        QTest::newRow("restored") << u"en"_s << u"Configuration précédente restaurée."_s
                                  << u"Previous configuration restored."_s;
        QTest::newRow("added") << u"en"_s << u"Ajout de « Plex » dans « Media »."_s
                               << u"Will add “Plex” to “Media”."_s;
        QTest::newRow("updated") << u"en"_s << u"Mise à jour de « Plex » vers « Jellyfin »."_s
                                 << u"Will update “Plex” to “Jellyfin”."_s;
        QTest::newRow("removed") << u"en"_s << u"Suppression de « Plex » dans « Media »."_s
                                 << u"Will remove “Plex” from “Media”."_s;
        QTest::newRow("names with guillemets")
            << u"en"_s << u"Ajout de « A » dans « B » dans « C »."_s << u"Will add “A » dans « B” to “C”."_s;
        QTest::newRow("no trailing period falls to error")
            << u"en"_s << u"Ajout de « Plex » dans « Media »"_s << u"Ajout de « Plex » dans « Media »"_s;
        QTest::newRow("refusal falls to error") << u"en"_s << u"Service introuvable."_s
                                                << u"The companion refused the request."_s;
    }

    void serverMessage()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(AppStrings(code).serverMessage(message), expected);
    }

    void deviceUnlockTextsAreTheDesktopKeys()
    {
        AppStrings strings(u"en"_s);
        QCOMPARE(strings.deviceUnlockTitle(), strings.text(u"windows_hello_unlock"_s));
        QCOMPARE(strings.deviceUnlockHelp(), strings.text(u"windows_hello_help"_s));
    }
};

QTEST_GUILESS_MAIN(TestAppStrings)
#include "tst_app_strings.moc"
