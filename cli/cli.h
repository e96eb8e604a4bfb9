#pragma once

#include <QCoroTask>
#include <QSettings>
#include <QString>
#include <QStringList>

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
};

// A command takes its words (after its own name) and returns the one JSON document it prints.
// It throws AppException (or another std::exception) on failure and CliUsageError on bad words.
using CliCommand = std::function<OrderedJson(CliContext &, const QStringList &)>;

struct CliCommandGroup
{
    QString name; // first word ("strings", "url", ...)
    QString usage; // lines for the help text
    CliCommand run;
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

// Helpers for command implementations.
QString takeArgument(const QStringList &arguments, qsizetype index, const char *what);

// Runs `task` to its end in a nested event loop and returns its value or rethrows its
// failure (QCoro::waitFor alone never returns when the task throws).
template<typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr failure;
    const auto run
        = [](QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &failure) -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::waitFor(run(std::move(task), result, failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}
