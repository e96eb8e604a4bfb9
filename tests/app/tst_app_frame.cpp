// The language and theme controllers: what they start with, and when they store and notify.
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include "app/app_locale.h"
#include "app/app_scope.h"
#include "app/app_theme.h"
#include "app/oakharbor_brand.h"
#include "core/dialog_host.h"
#include "core/prompt_service.h"
#include "services/app_storage.h"
#include "support/contrast.h"
#include "support/temp_settings.h"

using namespace Qt::StringLiterals;

namespace {

// An application scope in English and the light theme, on a profile of its own.
struct ScopeFixture
{
    // Member order matters here. The controllers below take a pointer to this profile's settings,
    // so the profile is built first and, since C++ destroys members in reverse, goes away last.
    TempProfile profile;
    AppLocaleController locale { u"en"_s, &profile.settings() };
    // Starting from explicit values, not from the store or the system, means that a later change
    // to German or dark is a real change and has to notify.
    AppThemeController theme { ThemeMode::light, &profile.settings() };
    PromptService prompts;
    MessageChannel messages;
    // The scope holds the addresses of the four objects above, so it is declared last: they exist
    // when it is built and are still alive while it is destroyed.
    AppScope scope { &locale, &theme, &prompts, &messages };
};

} // namespace

// QTest runs each private slot as a test. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row and reads its values with
// QFETCH.
class TestAppFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first two columns are what lies in the store, the last two what the controllers must
    // report. An invalid QVariant stands for a key that was never written.
    void startupValues_data()
    {
        QTest::addColumn<QVariant>("storedLocale");
        QTest::addColumn<QVariant>("storedTheme");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("theme");
        QTest::newRow("empty store") << QVariant() << QVariant() << u"en"_s << u"system"_s;
        QTest::newRow("stored values") << QVariant(u"de"_s) << QVariant(u"dark"_s) << u"de"_s << u"dark"_s;
        // Spanish resolves to "en" while the valid theme beside it is kept.
        QTest::newRow("spanish is english") << QVariant(u"es"_s) << QVariant(u"light"_s) << u"en"_s << u"light"_s;
        // One bad value must not spoil the other: "sepia" falls back to "system", but "pt" comes
        // through unchanged.
        QTest::newRow("unknown theme is system") << QVariant(u"pt"_s) << QVariant(u"sepia"_s) << u"pt"_s << u"system"_s;
    }

    // What main() does: read through the store, then build the controllers.
    void startupValues()
    {
        QFETCH(QVariant, storedLocale);
        QFETCH(QVariant, storedTheme);
        QFETCH(QString, locale);
        QFETCH(QString, theme);
        TempProfile profile;
        // Skipping the write leaves the key absent, so the first row covers a missing key and not
        // one stored with an empty value.
        if (storedLocale.isValid())
            profile.settings().setValue(u"app_locale"_s, storedLocale);
        if (storedTheme.isValid())
            profile.settings().setValue(u"app_theme_mode"_s, storedTheme);
        const AppStorage storage(profile.settings());
        AppLocaleController localeController(storage.loadLocale(), &profile.settings());
        AppThemeController themeController(storage.loadThemeMode(), &profile.settings());
        // The codes are compared after both the load and the constructor, so the test fixes the
        // result of the two together and not which of them applies a fallback.
        QCOMPARE(localeController.code(), locale);
        QCOMPARE(themeController.modeName(), theme);
    }

    // The language is stored before anyone hears of it; the same code changes nothing.
    void localeChange()
    {
        TempProfile profile;
        AppLocaleController controller(u"en"_s, &profile.settings());
        QString storedWhenNotified;
        // This handler reads the store while the signal is being delivered, the only moment at
        // which the order of storing and notifying can be seen. Reading it after change() returns
        // would pass with either order.
        connect(&controller, &AppLocaleController::codeChanged, this,
                [&] { storedWhenNotified = profile.settings().value(u"app_locale"_s).toString(); });
        QSignalSpy spy(&controller, &AppLocaleController::codeChanged);

        // Both calls ask for the language already in use: "en" directly, and "es" because it
        // resolves to "en". Neither may emit, nor leave a key behind.
        controller.change(u"en"_s);
        controller.change(u"es"_s);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!profile.settings().contains(u"app_locale"_s));

        controller.change(u"fr"_s);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(storedWhenNotified, u"fr"_s);
        profile.reopen();
        // Reading back through AppStorage ties the two sides together: the key and format the
        // controller writes must be those loadLocale() understands at the next start.
        QCOMPARE(AppStorage(profile.settings()).loadLocale(), u"fr"_s);
    }

    // The toolkit follows the chosen language from the start and on every change: dates and
    // numbers are formatted for it, whatever the system's locale.
    void toolkitFollowsTheLanguage()
    {
        TempProfile profile;
        AppLocaleController controller(u"fr"_s, &profile.settings());
        // A default-constructed QLocale copies the default of the whole process. It is kept here
        // and put back at the end, so that the tests after this one do not run with the language
        // set here.
        const QLocale before;
        {
            ToolkitTranslations toolkit(&controller);
            QCOMPARE(QLocale().language(), QLocale::French);
            controller.change(u"de"_s);
            QCOMPARE(QLocale().language(), QLocale::German);
            // German groups thousands with a dot and uses a decimal comma, so 1234.5 with one
            // decimal becomes "1.234,5". This checks the formatting itself and not just the
            // locale's name.
            QCOMPARE(QLocale().toString(1234.5, 'f', 1), u"1.234,5"_s);
            controller.change(u"en"_s);
            QCOMPARE(QLocale().language(), QLocale::English);
        }
        QLocale::setDefault(before);
    }

    // The theme switches first and is stored afterwards; the same mode changes nothing.
    void themeChange()
    {
        TempProfile profile;
        AppThemeController controller(ThemeMode::system, &profile.settings());
        // Starts as true so that the check for false below proves two things: the handler ran, and
        // it found no key at that moment.
        bool storedWhenNotified = true;
        connect(&controller, &AppThemeController::modeChanged, this,
                [&] { storedWhenNotified = profile.settings().contains(u"app_theme_mode"_s); });
        QSignalSpy spy(&controller, &AppThemeController::modeChanged);

        controller.change(ThemeMode::system);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!profile.settings().contains(u"app_theme_mode"_s));

        // The mode is passed by name here and as an enum value above, so both forms of change()
        // are exercised.
        controller.change(u"dark"_s);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!storedWhenNotified);
        QVERIFY(controller.isDark());
        profile.reopen();
        QCOMPARE(AppStorage(profile.settings()).loadThemeMode(), ThemeMode::dark);
    }

    // The version and the help answer on a terminal without any display: the graphical part of
    // the program is not even loaded for them.
    void versionAndHelpWithoutDisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("version") << u"--version"_s << u"oakharbor "_s;
        QTest::newRow("help") << u"--help"_s << u"--data-dir <dir>"_s;
        QTest::newRow("short help") << u"-h"_s << u"--settings <file>"_s;
    }

    // Starts the real program as a child process, since the point is what it does before any
    // application object of this test could help it.
    void versionAndHelpWithoutDisplay()
    {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With these removed, the child inherits neither a display to connect to nor a platform
        // plugin chosen for the test run, such as offscreen.
        for (const QString &name : { u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s })
            environment.remove(name);
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(OAKHARBOR_PROGRAM), { option });
        // This is also false when the program could not be started, or is still running after 20
        // seconds.
        QVERIFY(program.waitForFinished(20000));
        const QString output = QString::fromLocal8Bit(program.readAllStandardOutput());
        // The exit code means something only after a normal exit, so both are checked. On failure
        // the child's error output becomes the message.
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
            qPrintable(QString::fromLocal8Bit(program.readAllStandardError())));
        QVERIFY2(output.contains(expected), qPrintable(output));
    }

    // A misused command line is refused with 2 and says what was wrong, before anything starts:
    // no window, no folder made, no demo.
    void usageErrorsExitTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown option") << QStringList { u"--bogus"_s } << u"bogus"_s;
        QTest::newRow("option without its value") << QStringList { u"--settings"_s } << u"settings"_s;
        QTest::newRow("two links") << QStringList { u"velmora://a"_s, u"velmora://b"_s } << u"one link"_s;
        QTest::newRow("hibernation not a number")
            << QStringList { u"--hibernate-after"_s, u"soon"_s } << u"--hibernate-after"_s;
        // "::1" is a well-formed address, but an IPv6 one, so the row shows that being a valid
        // address is not enough.
        QTest::newRow("transfer address not IPv4")
            << QStringList { u"--transfer-address"_s, u"::1"_s } << u"--transfer-address"_s;
        QTest::newRow("demo with a settings file")
            << QStringList { u"--demo"_s, u"--settings"_s, u"x.ini"_s } << u"--demo"_s;
    }

    void usageErrorsExitTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString dataDir = dir.filePath(u"data"_s);
        // The extra option gives the child a data folder whose absence can be checked at the end.
        // It is left out for the rows with --settings or --demo: after a bare --settings it would
        // be taken as the missing value, and in the demo row it would add a second option to the
        // combination under test.
        if (!arguments.contains(u"--demo"_s) && !arguments.contains(u"--settings"_s))
            arguments += { u"--data-dir"_s, dataDir };
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen plugin lets the child run on a machine without a display, so a missing
        // display cannot be the reason for its exit.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"OAKHARBOR_UPDATE_HOST"_s, u"127.0.0.1:9"_s);
        program.setProcessEnvironment(environment);
        // The relative "x.ini" resolves inside the temporary folder, which is removed when dir
        // goes out of scope.
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(OAKHARBOR_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(20000));
        const QString error = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 2, qPrintable(QString::number(program.exitCode()) + u' ' + error));
        // The code alone would not tell one misuse from another, so the message must also name the
        // offending part.
        QVERIFY2(error.contains(expected), qPrintable(error));
        QVERIFY(!QFileInfo::exists(dataDir));
    }

    // The window's chrome follows the theme, and what a person reads on it stands out: 4.5:1 for
    // text and tooltips, 3:1 for icons and the marks beside the address.
    void chromeContrast_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("pair");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("minimum");
        // Eleven pairs for each of the two themes make 22 rows, named like "dark tooltip".
        for (const bool dark : { false, true }) {
            const BrandTheme t = dark ? OakharborBrand::darkTheme() : OakharborBrand::lightTheme();
            // The minimum is a double parameter, so the plain 3 in the last rows is converted
            // before it reaches the table. QTest requires a value's type to match its column's.
            const auto row = [&](const char *pair, QColor fg, QColor bg, double minimum) {
                QTest::addRow("%s %s", dark ? "dark" : "light", pair) << dark << QString::fromLatin1(pair) << fg << bg
                                                                     << minimum;
            };
            row("tooltip", t.tooltipText, t.tooltipBackground, 4.5);
            row("title", t.chromeText, t.chrome, 4.5);
            row("address", t.chromeTextSoft, t.chromeField, 4.5);
            row("selected chip", t.chromeText, t.chipCurrent, 4.5);
            row("other chip", t.chromeTextDim, t.chipBackground, 4.5);
            row("other chip hovered", t.chromeTextDim, t.chipHover, 4.5);
            // Both icon rows are held to 4.5, the same as text; only the three rows after them use
            // 3.
            row("toolbar icon", t.chromeIcon, t.chrome, 4.5);
            row("strip icon", t.chromeIcon, t.chromeStrip, 4.5);
            row("selected chip border", t.chromeAccent, t.chromeStrip, 3);
            row("padlock", t.secureMark, t.chromeField, 3);
            row("network sign", t.insecureMark, t.chromeField, 3);
        }
    }

    void chromeContrast()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(double, minimum);
        // A ratio equal to the minimum passes. A failure names both colours and the ratio with two
        // decimals, so white on black would read "#ffffff on #000000: 21.00:1".
        QVERIFY2(contrastRatio(foreground, background) >= minimum,
            qPrintable(u"%1 on %2: %3:1"_s.arg(foreground.name(), background.name()).arg(contrastRatio(foreground, background), 0, 'f', 2)));
    }

    // The contrast rows would also pass if both themes were the same palette; this asks that the
    // main surfaces, the icons and the tooltip really differ.
    void chromeFollowsTheTheme()
    {
        const BrandTheme light = OakharborBrand::lightTheme();
        const BrandTheme dark = OakharborBrand::darkTheme();
        QVERIFY(light.chrome != dark.chrome);
        QVERIFY(light.chromeStrip != dark.chromeStrip);
        QVERIFY(light.chromeField != dark.chromeField);
        QVERIFY(light.chromeIcon != dark.chromeIcon);
        QVERIFY(light.tooltipBackground != dark.tooltipBackground);
    }

    // Dialogs and questions count as layers above the window until they close or go away, once
    // each, so a tooltip can tell that its control was covered.
    void modalDepth()
    {
        ScopeFixture fixture;
        AppScope &scope = fixture.scope;
        PromptService &prompts = fixture.prompts;
        QSignalSpy depth(&scope, &AppScope::modalDepthChanged);
        QCOMPARE(scope.modalDepth(), 0);

        PromptRequest *asked = nullptr;
        // The request is caught from the signal so that the test can answer it in place of a
        // person. It must arrive during confirm(), as it is checked right after the call.
        connect(&prompts, &PromptService::requested, this, [&](PromptRequest *request) { asked = request; });
        auto confirm = prompts.confirm({ .title = u"Sure?"_s });
        QVERIFY(asked);
        QCOMPARE(scope.modalDepth(), 1);

        auto *dialog = new DialogController;
        auto shown = scope.dialogs()->show(dialog);
        QCOMPARE(scope.modalDepth(), 2);

        // The question was opened first and is answered first, while the dialog is still up.
        // Layers may therefore end in any order, and the count drops by one, from 2 to 1.
        asked->reject();
        QCOMPARE(scope.modalDepth(), 1);
        dialog->close();
        delete dialog; // closed, then deleted: still one layer less, not two
        QCOMPARE(scope.modalDepth(), 0);

        auto *dropped = new DialogController;
        auto droppedShown = scope.dialogs()->show(dropped);
        QCOMPARE(scope.modalDepth(), 1);
        delete dropped; // its owner went away without closing it
        QCOMPARE(scope.modalDepth(), 0);
        // The depth went 0, 1, 2, 1, 0, 1, 0: six changes and six signals. A seventh would mean
        // that deleting the closed dialog was counted again.
        QCOMPARE(depth.count(), 6);
    }

    // Views re-read texts and colours when the scope says so.
    void scopeNotifiesViews()
    {
        ScopeFixture fixture;
        AppScope &scope = fixture.scope;
        QSignalSpy strings(&scope, &AppScope::stringsChanged);
        QSignalSpy brand(&scope, &AppScope::brandChanged);

        QCOMPARE(scope.strings()->text(u"close"_s), u"Close"_s);
        // The changes go through the controllers and not the scope, so the signals counted below
        // show that the scope passes them on, once for each.
        fixture.locale.change(u"de"_s);
        fixture.theme.change(ThemeMode::dark);
        QCOMPARE(strings.count(), 1);
        QCOMPARE(brand.count(), 1);
        // A signal alone is not enough: by now the scope must also hand out the German strings and
        // the dark colours, or views reading again would get the old ones.
        QCOMPARE(scope.strings()->code(), u"de"_s);
        QVERIFY(scope.brand().dark);
        QCOMPARE(scope.brand().background, QColor::fromRgb(0x07, 0x12, 0x25));
    }
};

// Supplies main(), which creates the application object and runs the slots above. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAppFrame)
#include "tst_app_frame.moc"
