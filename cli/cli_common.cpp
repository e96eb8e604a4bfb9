#include "cli/cli.h"

#include "platform/package_info.h"

using namespace Qt::StringLiterals;

QString takeArgument(const QStringList &arguments, qsizetype index, const char *what)
{
    if (index >= arguments.size())
        throw CliUsageError(u"missing "_s + QLatin1String(what));
    return arguments.at(index);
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
