/*
 * Adds the "url" command group, which runs the browser's address rules from the command line. The
 * handler takes a rule name and an address, passes the address to the matching function and
 * returns the result as a JSON value: a boolean, a string or, for a hint, an object.
 */
#include "app/app_strings.h"
#include "browser/address_rules.h"
#include "cli/cli.h"

using namespace Qt::StringLiterals;

CliCommandGroup urlCommands()
{
    return { u"url"_s,
             u"  url private|allowed|console URL  true or false\n"
             u"  url hint URL                     {\"key\", \"text\"}: what to check when it does not answer\n"
             u"  url normalize URL                the server address as it would be stored\n"
             u"  url origin URL                   the origin credentials are matched by\n"
             u"  url same-origin A B              true or false\n"_s,
             [](CliContext &context, const QStringList &arguments) -> OrderedJson {
                 const QString rule = takeArgument(arguments, 0, "url rule");
                 // Read before the rule is compared, so an unknown rule is reported only once an
                 // address has been taken.
                 const QString address = takeArgument(arguments, 1, "URL");
                 if (rule == u"private")
                     return isPrivateNetworkUrl(address);
                 if (rule == u"allowed")
                     return isCredentialAllowedUrl(address);
                 if (rule == u"console")
                     return isDetachedConsoleUrl(address);
                 if (rule == u"normalize")
                     return normalizeServerUrl(address).toStdString();
                 if (rule == u"origin")
                     return normalizedOrigin(address).toStdString();
                 // The one rule that takes a third argument, read here so the others work with a
                 // single address.
                 if (rule == u"same-origin")
                     return hasSameOrigin(address, takeArgument(arguments, 2, "second URL"));
                 if (rule == u"hint") {
                     // The hint is a key into the app's strings; both key and looked-up text are
                     // returned.
                     const QString key = serviceConnectionHint(address);
                     OrderedJson result;
                     result["key"] = key.toStdString();
                     result["text"] = context.strings->text(key).toStdString();
                     return result;
                 }
                 throw CliUsageError(u"unknown url rule: "_s + rule);
             } };
}
