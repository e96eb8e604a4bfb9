/*
 * Searches the local network for dashboards and prints them as a JSON array, or with --candidates
 * prints the hosts that would be tried, without contacting them.
 */
#include "cli/cli.h"
#include "platform/network_interfaces.h"
#include "services/homepage_discovery_service.h"

using namespace Qt::StringLiterals;

CliCommandGroup discoverCommands()
{
    return { u"discover"_s,
        u"  discover                         [{\"url\", \"label\"}]: dashboards found on the local network\n"
        u"  discover --candidates            [host]: the hosts discover would probe, in order; none is probed\n"_s,
        [](CliContext &, const QStringList &arguments) -> OrderedJson {
            const bool candidatesOnly = arguments.contains(u"--candidates"_s);
            // The flag itself is the one word allowed: "--candidates x" has two words against a
            // limit of 1, and a lone "x" has one against a limit of 0.
            if (arguments.size() > (candidatesOnly ? 1 : 0))
                throw CliUsageError(u"discover takes no argument but --candidates"_s);
            const QtNetworkInterfaces interfaces;
            const HomepageDiscoveryService discovery(interfaces);
            // Begins as an array so that a search without results prints [] and not null.
            OrderedJson result = OrderedJson::array();
            if (candidatesOnly) {
                for (const QString &host : discovery.candidates())
                    result.push_back(host.toStdString());
                return result;
            }
            const QList<DiscoveredHomepage> found = awaitBlocking(discovery.discover());
            for (const DiscoveredHomepage &homepage : found)
                result.push_back(
                    { { "url", homepage.url.toStdString() }, { "label", homepage.label.toStdString() } });
            return result;
        },
        { u"--candidates"_s } };
}
