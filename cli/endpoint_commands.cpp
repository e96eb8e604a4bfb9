#include "cli/cli.h"
#include "services/home_endpoint_resolver.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

CliCommandGroup probeCommands()
{
    return { u"probe"_s,
        u"  probe URL                        {\"reachable\", \"ms\"}: does the address answer a HEAD\n"_s,
        [](CliContext &, const QStringList &arguments) -> OrderedJson {
            const QString url = takeArgument(arguments, 0, "URL");
            QElapsedTimer clock;
            clock.start();
            const bool reachable = awaitBlocking(HomeEndpointResolver::probeUrl(url));
            OrderedJson result;
            result["reachable"] = reachable;
            result["ms"] = clock.elapsed();
            return result;
        } };
}

CliCommandGroup resolveCommands()
{
    return { u"resolve"_s,
        u"  resolve [--automatic] --local URL --remote URL\n"
        u"                                   {\"url\"}: the address the program would load\n"_s,
        [](CliContext &, const QStringList &arguments) -> OrderedJson {
            const bool automatic = arguments.contains(u"--automatic"_s);
            const auto local = optionValue(arguments, u"--local"_s);
            const auto remote = optionValue(arguments, u"--remote"_s);
            if (!local || !remote)
                throw CliUsageError(u"resolve needs --local and --remote"_s);
            const HomeEndpointResolver resolver;
            OrderedJson result;
            result["url"] = awaitBlocking(resolver.resolve(automatic, *local, *remote)).toStdString();
            return result;
        } };
}
