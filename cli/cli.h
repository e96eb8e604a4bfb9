#pragma once

#include <QCoroTask>
#include <QSettings>
#include <QString>
#include <QStringList>

#include "core/await_blocking.h"
#include "core/errors.h"
#include "core/json.h"

#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

class AppStrings;

// Wrong words on the command line: exit code 2 with the usage text.
class CliUsageError : public std::runtime_error
{
public:
    explicit CliUsageError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// What every command may use: the chosen language, the settings and the data folder.
struct CliContext
{
    AppStrings *strings = nullptr;
    QSettings *settings = nullptr;
    QString dataDir;
    // The command prints one JSON document per line (compact), as it goes.
    bool jsonLines = false;
};

// A command takes its words (after its own name) and returns the one JSON document it prints.
// It throws AppException (or another std::exception) on failure and CliUsageError on bad words.
using CliCommand = std::function<OrderedJson(CliContext &, const QStringList &)>;

struct CliCommandGroup
{
    QString name; // first word ("strings", "url", ...)
    QString usage; // lines for the help text
    CliCommand run;
    // The options its commands take ("--url"); any other word starting with "--" is refused.
    QStringList options;
};

// Command groups, one per file.
CliCommandGroup versionCommands();
CliCommandGroup stringsCommands();
CliCommandGroup urlCommands();
CliCommandGroup settingsCommands();
CliCommandGroup vaultCommands();
CliCommandGroup probeCommands();
CliCommandGroup resolveCommands();
CliCommandGroup agentCommands();
CliCommandGroup discoverCommands();
CliCommandGroup qbittorrentCommands();
CliCommandGroup updateCommands();
CliCommandGroup transferCommands();

// Helpers for command implementations.
QString takeArgument(const QStringList &arguments, qsizetype index, const char *what);
// "--name value" anywhere in `arguments`; none when absent.
std::optional<QString> optionValue(const QStringList &arguments, const QString &name);
// Prints `document` compactly on one line of standard output, flushed at once.
void printJsonLine(const OrderedJson &document);

// Async commands run their task with awaitBlocking (core/await_blocking.h).
