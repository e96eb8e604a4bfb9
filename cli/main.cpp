// oakharbor-cli: a scriptable front end over the program's own code. It prints exactly one
// JSON document on standard output. Exit codes: 0 done, 1 failed (the document is
// {"error": {"message", "text"}}), 2 wrong usage (the usage text goes to standard error).
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

#include "app/app_locale.h"
#include "app/app_strings.h"
#include "cli/cli.h"
#include "platform/core_dumps.h"
#include "services/certificate_pin_store.h"

using namespace Qt::StringLiterals;

namespace {

// Writes by length and flushes at once, so the text is out before the program goes on or ends.
void print(FILE *stream, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

QString usageText(const QList<CliCommandGroup> &groups)
{
    QString text = u"usage: oakharbor-cli [--lang en|fr|de|pt] [--settings FILE] [--data-dir DIR] COMMAND ...\n"_s
                   u"commands:\n"_s;
    for (const auto &group : groups)
        text += group.usage;
    return text;
}

// Indents by two spaces unless the command asked for one compact line per document. Bytes that are
// not valid UTF-8 are replaced, because dump would otherwise throw on them.
void printDocument(const CliContext &context, const OrderedJson &document)
{
    if (context.jsonLines)
        printJsonLine(document);
    else
        print(stdout, QByteArray::fromStdString(document.dump(2, ' ', false, OrderedJson::error_handler_t::replace)));
}

// "message" is the text as thrown, the same in every language, and "text" is what AppStrings makes
// of it in the language chosen with --lang. It goes to standard output like a result, in the same
// layout.
void printError(const CliContext &context, const QString &message)
{
    OrderedJson document;
    document["error"]["message"] = message.toStdString();
    document["error"]["text"] = context.strings->error(message).toStdString();
    printDocument(context, document);
}

} // namespace

int main(int argc, char *argv[])
{
    disableCoreDumps(); // before any secret is in memory
    // Both names have to be set before the default data folder is looked up and the default
    // QSettings is made below, since Qt derives their locations from them.
    QCoreApplication::setApplicationName(u"oakharbor"_s);
    QCoreApplication::setOrganizationName(u"oakharbor"_s);
    QCoreApplication app(argc, argv);

    // The order here is the order of the help text. A new command group has to be added to this
    // list to be found at all.
    const QList<CliCommandGroup> groups { versionCommands(), stringsCommands(), urlCommands(), settingsCommands(),
                                          vaultCommands(), probeCommands(), resolveCommands(), agentCommands(),
                                          discoverCommands(), updateCommands(), transferCommands(),
                                          qbittorrentCommands() };

    QStringList arguments = app.arguments().mid(1);
    QString language = u"en"_s;
    QString settingsFile;
    QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Global options come before the command.
    while (!arguments.isEmpty() && arguments.first().startsWith(u"--")) {
        const QString option = arguments.takeFirst();
        if (option == u"--help") {
            print(stdout, usageText(groups).toUtf8());
            return 0;
        }
        // Covers an unknown option and one whose value is missing: "--lang" as the last word ends
        // here with code 2.
        if (arguments.isEmpty() || !QList { u"--lang"_s, u"--settings"_s, u"--data-dir"_s }.contains(option)) {
            print(stderr, usageText(groups).toUtf8());
            return 2;
        }
        // The next word is the value whatever it looks like, so "--lang de probe URL" leaves
        // "probe" as the command.
        const QString value = arguments.takeFirst();
        if (option == u"--lang") {
            if (!AppLocaleController::isSupported(value)) {
                print(stderr, "unsupported language: " + value.toUtf8() + '\n' + usageText(groups).toUtf8());
                return 2;
            }
            language = value;
        } else if (option == u"--settings") {
            settingsFile = value;
        } else {
            dataDir = value;
        }
    }

    AppStrings strings(language);
    // Without --settings the program's own settings are used; with it, the given file is read as
    // INI on every platform.
    auto settings = settingsFile.isEmpty() ? std::make_unique<QSettings>()
                                           : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
    // Holds plain pointers to objects owned by main, which outlive every command run below.
    CliContext context { &strings, settings.get(), dataDir };
    // The certificates trusted in these settings count for the probe and the clients, as they
    // do in the program.
    CertificatePinStore pins(*settings);
    // Has to come before a command runs, so that its requests already find the trusted
    // certificates. The store is a local of main and stays alive until the program ends.
    CertificatePinStore::install(&pins);

    if (arguments.isEmpty()) {
        print(stderr, usageText(groups).toUtf8());
        return 2;
    }
    const QString command = arguments.takeFirst();
    for (const auto &group : groups) {
        if (group.name != command)
            continue;
        try {
            // Global options go before the command; after it, only the command's own count.
            for (const QString &word : std::as_const(arguments)) {
                // Looks at every word, values included: "--name --x" is refused as well, because
                // "--x" is not an option of the group.
                if (word.startsWith(u"--") && !group.options.contains(word))
                    throw CliUsageError(u"unknown option: "_s + word);
            }
            // The context is passed by reference, so a command can switch on jsonLines while it
            // runs; an error document printed afterwards is then compact too.
            const OrderedJson result = group.run(context, arguments);
            printDocument(context, result);
            return 0;
        } catch (const CliUsageError &error) {
            // Caught before std::exception, from which CliUsageError derives; in the other order
            // wrong words would end with code 1 and a JSON error.
            print(stderr, QByteArray(error.what()) + '\n' + usageText(groups).toUtf8());
            return 2;
        } catch (const AppException &error) {
            printError(context, error.message());
            return 1;
        } catch (const std::exception &error) {
            printError(context, QString::fromUtf8(error.what()));
            return 1;
        }
    }
    // Reached only when no group has this name, as each path through a matching group returns.
    print(stderr, "unknown command: " + command.toUtf8() + '\n' + usageText(groups).toUtf8());
    return 2;
}
