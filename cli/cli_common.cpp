/*
 * Reads words and options out of a command's argument list, prints compact JSON lines and answers
 * the version command. A missing word surfaces as CliUsageError, which main turns into the usage
 * text and exit code 2.
 */
#include "cli/cli.h"

#include "platform/package_info.h"

#include <cstdio>

using namespace Qt::StringLiterals;

QString takeArgument(const QStringList &arguments, qsizetype index, const char *what)
{
    if (index >= arguments.size())
        throw CliUsageError(u"missing "_s + QLatin1String(what));
    return arguments.at(index);
}

std::optional<QString> optionValue(const QStringList &arguments, const QString &name)
{
    const qsizetype index = arguments.indexOf(name);
    if (index < 0)
        return std::nullopt;
    // The word after the name is the value. A name that ends the list throws here instead of
    // counting as absent.
    return takeArgument(arguments, index + 1, qPrintable(name));
}

void printJsonLine(const OrderedJson &document)
{
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
    const std::string text = document.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    // A reader on a pipe must get the line while the command is still waiting.
    std::fflush(stdout);
}

CliCommandGroup versionCommands()
{
    return { u"version"_s, u"  version                          {\"version\", \"build\"}\n"_s,
             [](CliContext &, const QStringList &) {
                 const auto &info = PackageInfo::current();
                 OrderedJson result;
                 result["version"] = info.version().toStdString();
                 result["build"] = info.buildNumber().toStdString();
                 return result;
             } };
}
