/*
 * Lets the command line look up the program's texts: the catalogue's keys, the text of a key, and
 * the wording a user sees for a message. The handler answers keys first, as it needs no further
 * word, then takes one subject that the other actions share. Keys are checked against the built-in
 * catalogue, while the texts themselves come from the strings object in the context.
 */
#include "app/app_strings.h"
#include "app/text_catalogue.h"
#include "cli/cli.h"

using namespace Qt::StringLiterals;

CliCommandGroup stringsCommands()
{
    return { u"strings"_s,
             u"  strings keys                     the catalogue keys in table order\n"
             u"  strings text KEY                 the text of KEY in the chosen language\n"
             u"  strings format KEY name=value... the text with its placeholders filled\n"
             u"  strings error MESSAGE            what the user reads for an internal message\n"
             u"  strings server-message MESSAGE   the same for a companion summary\n"_s,
             [](CliContext &context, const QStringList &arguments) -> OrderedJson {
                 const QString action = takeArgument(arguments, 0, "strings action");
                 const AppStrings &strings = *context.strings;
                 if (action == u"keys") {
                     OrderedJson keys = OrderedJson::array();
                     for (const QString &key : TextCatalogue::builtIn().keys())
                         keys.push_back(key.toStdString());
                     return keys;
                 }
                 const QString subject = takeArgument(arguments, 1, "KEY or MESSAGE");
                 // A key the catalogue lacks would come back as itself and pass for a text.
                 if ((action == u"text" || action == u"format") && !TextCatalogue::builtIn().contains(subject))
                     throw AppException(u"unknown catalogue key: "_s + subject);
                 if (action == u"text")
                     return strings.text(subject).toStdString();
                 // A message is free text and not a key, so error and server-message are left out
                 // of the catalogue check above.
                 if (action == u"error")
                     return strings.error(subject).toStdString();
                 if (action == u"server-message")
                     return strings.serverMessage(subject).toStdString();
                 if (action == u"format") {
                     FormatValues values;
                     for (const QString &pair : arguments.mid(2)) {
                         // The first equals sign splits the pair, so "url=a=b" gives the name
                         // "url" and the value "a=b".
                         const qsizetype equals = pair.indexOf(u'=');
                         // Covers both a missing sign (-1) and an empty name (0). "name=" passes
                         // and fills the placeholder with an empty text.
                         if (equals <= 0)
                             throw CliUsageError(u"expected name=value, got "_s + pair);
                         values.append({ pair.left(equals), pair.mid(equals + 1) });
                     }
                     return strings.format(subject, values).toStdString();
                 }
                 throw CliUsageError(u"unknown strings action: "_s + action);
             } };
}
