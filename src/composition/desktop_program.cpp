#include "composition/desktop_program.h"

#include "composition/app_composition.h"
#include "core/durable_file.h"
#include "demo/demo_homelab.h"
#include "home/transfer_link_router.h"
#include "platform/process_control.h"
#include "platform/single_instance.h"
#include "vault/vault_gate.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QHostAddress>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QSettings>
#include <QStandardPaths>
#include <QWindow>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

int runDesktopProgram(int argc, char *argv[])
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Oakharbor, the companion of your home server."_s);
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption settingsOption(
        u"settings"_s, u"Keep the settings in this INI file."_s, u"file"_s);
    const QCommandLineOption dataDirOption(
        u"data-dir"_s, u"Keep the vault and data in this folder."_s, u"dir"_s);
    const QCommandLineOption transferAddressOption(u"transfer-address"_s,
        u"Offer device transfers on this IPv4 address instead of the ones found on the network interfaces."_s,
        u"ip"_s);
    // For measuring and trying hibernation without waiting minutes; the settings offer minutes.
    const QCommandLineOption hibernateOption(u"hibernate-after"_s,
        u"Hibernate background tabs after this many seconds, whatever the settings say."_s, u"seconds"_s);
    const QCommandLineOption demoOption(u"demo"_s,
        u"Try Oakharbor without a server: a small home server on this computer, deleted on exit."_s);
    parser.addOptions({ settingsOption, dataDirOption, transferAddressOption, demoOption, hibernateOption });
    parser.addPositionalArgument(
        u"link"_s, u"An Oakharbor transfer link (velmora://vault-transfer?...) to open."_s, u"[link]"_s);

    // The version and the help are answered on the terminal alone, before the graphical
    // application exists: it needs a display, which a terminal may not have.
    {
        QStringList arguments;
        for (int index = 0; index < argc; ++index)
            arguments.append(QString::fromLocal8Bit(argv[index]));
        parser.parse(arguments);
        if (parser.isSet(versionOption) || parser.isSet(helpOption)) {
            QCoreApplication terminal(argc, argv);
            if (parser.isSet(versionOption))
                parser.showVersion();
            parser.showHelp(EXIT_SUCCESS);
        }
    }

    // The web engine shares the OpenGL context with the views: before the application exists.
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    // A misused command line exits with 2, as the command line tool does: the toolkit's own
    // options are gone from the application's arguments by now.
    if (!parser.parse(app.arguments()) || parser.positionalArguments().size() > 1) {
        const QString error = parser.errorText().isEmpty() ? u"Only one link can be opened."_s : parser.errorText();
        std::fprintf(stderr, "%s\n%s", qPrintable(error), qPrintable(parser.helpText()));
        return 2;
    }
    // What is left for the toolkit to answer: --help-all.
    parser.process(app);

    // The demo keeps its settings and vault in its own throwaway folder: a folder or settings
    // file given beside it would mix the user's real data into it, so the mix is refused.
    std::unique_ptr<DemoHomelab> demo;
    if (parser.isSet(demoOption)) {
        if (parser.isSet(settingsOption) || parser.isSet(dataDirOption)) {
            std::fputs("--demo keeps its own throwaway settings and data: leave out --settings and --data-dir.\n", stderr);
            return 2;
        }
        try {
            demo = std::make_unique<DemoHomelab>(DemoHomelab::Options {});
        } catch (const DemoException &error) {
            std::fprintf(stderr, "The demo cannot start: %s\n", error.what());
            return 1;
        }
        // Closing its terminal or stopping it from outside still cleans the demo up.
        ProcessControl::system().quitOnTerminationRequests();
        std::printf("Oakharbor demo: dashboard %s\nEverything stops and is deleted when Oakharbor closes.\n",
            qPrintable(demo->dashboardUrl()));
        std::fflush(stdout);
    }

    AppCompositionOptions options;
    options.demo = demo.get();
    options.dataDir = demo ? demo->dataFolder()
        : parser.isSet(dataDirOption)
        ? parser.value(dataDirOption)
        : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (parser.isSet(hibernateOption)) {
        bool valid = false;
        const double seconds = parser.value(hibernateOption).toDouble(&valid);
        if (!valid || seconds <= 0 || seconds > 86400) {
            std::fputs("--hibernate-after takes a number of seconds between 0 and 86400.\n", stderr);
            return 2;
        }
        options.hibernationDelay = std::chrono::milliseconds(qint64(seconds * 1000));
    }
    if (parser.isSet(transferAddressOption)) {
        const QHostAddress address(parser.value(transferAddressOption));
        if (address.protocol() != QAbstractSocket::IPv4Protocol) {
            std::fputs("--transfer-address takes an IPv4 address.\n", stderr);
            return 2;
        }
        options.transferAddress = address;
    }
    // The vault and the pages' cookies live here: what the program makes is this user's alone,
    // and its own folder is tightened when an older run left it open. A folder given on the
    // command line is the user's to set.
    durable::makeOwnerOnlyFolder(
        options.dataDir, parser.isSet(dataDirOption) ? ExistingFolder::Keep : ExistingFolder::Tighten);
    const QString link = parser.positionalArguments().value(0);

    // One program per profile: a second start hands its link (or only its wish to be seen) to the
    // running one, rather than opening the same vault twice.
    SingleInstance instance(SingleInstance::keyFor(options.dataDir));
    if (instance.sendToRunning(TransferLinkRouter::isTransferLink(link) ? link : QString()))
        return 0;
    instance.listen();

    // The preferences store: the platform's own by default, a private INI file when asked.
    const std::unique_ptr<QSettings> preferences = demo
        ? std::make_unique<QSettings>(demo->settingsFile(), QSettings::IniFormat)
        : parser.isSet(settingsOption) ? std::make_unique<QSettings>(parser.value(settingsOption), QSettings::IniFormat)
                                       : std::make_unique<QSettings>();
    options.preferences = preferences.get();
    AppComposition composition(std::move(options));

    QQuickStyle::setStyle(u"Material"_s);
    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    QWindow *window = composition.load(engine);
    if (engine.rootObjects().isEmpty())
        return 1;
    TransferLinkRouter links(composition.gate());
    QObject::connect(
        &instance, &SingleInstance::messageReceived, &app, [window, &links](const QString &message) {
            if (window) {
                if (window->visibility() == QWindow::Minimized || window->visibility() == QWindow::Hidden)
                    window->showNormal();
                window->raise();
                window->requestActivate();
            }
            links.deliver(message);
        });
    composition.gate().start();
    links.deliver(link);
    return app.exec();
}
