/*
 * Shows from the command line how the program treats addresses: probe tries one address and
 * reports the certificates involved, and resolve picks between a local and a remote one. Both wait
 * for HomeEndpointResolver to finish and then build their JSON. Only probe reads the settings, for
 * the certificates trusted there.
 */
#include "cli/cli.h"
#include "services/certificate_pin_store.h"
#include "services/home_endpoint_resolver.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

CliCommandGroup probeCommands()
{
    return { u"probe"_s,
        u"  probe URL                        {\"reachable\", \"ms\", \"trustedSha256\", \"certificate\"}: does the\n"
        u"                                   address answer a HEAD; the certificate trusted for its origin\n"
        u"                                   and, when one was refused, that certificate\n"_s,
        [](CliContext &context, const QStringList &arguments) -> OrderedJson {
            const QString url = takeArgument(arguments, 0, "URL");
            const CertificatePinStore pins(*context.settings);
            QElapsedTimer clock;
            clock.start();
            const ProbeResult probe = awaitBlocking(HomeEndpointResolver::probe(url, {}, pins.lookup()));
            OrderedJson result;
            result["reachable"] = probe.reachable;
            // Read right after the wait, so it covers the probe and not the lookup of the trusted
            // certificate below.
            result["ms"] = clock.elapsed();
            const QString trusted = pins.pinFor(url);
            result["trustedSha256"] = trusted.isEmpty() ? OrderedJson(nullptr) : OrderedJson(trusted.toStdString());
            // Set to null first so that the key is there in every answer; it is filled only when a
            // certificate was refused.
            result["certificate"] = nullptr;
            if (!probe.certificate.isNull()) {
                const CertificateRefusal &refused = probe.certificate;
                // This reference points into result, whose members may move when a key is added.
                // Add new keys to result before this line or after the last use of the reference.
                OrderedJson &certificate = result["certificate"];
                // "changed" and "untrusted" are two different refusals, so a script can treat them
                // differently.
                certificate["status"] = refused.changed() ? "changed" : "untrusted";
                certificate["sha256"] = refused.sha256.toStdString();
                certificate["subject"] = refused.subject.toStdString();
                certificate["notBefore"] = refused.notBefore.toUTC().toString(Qt::ISODate).toStdString();
                certificate["notAfter"] = refused.notAfter.toUTC().toString(Qt::ISODate).toStdString();
            }
            return result;
        } };
}

CliCommandGroup resolveCommands()
{
    return { u"resolve"_s,
        u"  resolve [--automatic] --local URL --remote URL\n"
        u"                                   {\"url\"}: the address the program would load\n"_s,
        [](CliContext &, const QStringList &arguments) -> OrderedJson {
            // A plain flag without a value, so its mere presence counts, wherever it stands among
            // the words.
            const bool automatic = arguments.contains(u"--automatic"_s);
            const auto local = optionValue(arguments, u"--local"_s);
            const auto remote = optionValue(arguments, u"--remote"_s);
            if (!local || !remote)
                throw CliUsageError(u"resolve needs --local and --remote"_s);
            const HomeEndpointResolver resolver;
            OrderedJson result;
            result["url"] = awaitBlocking(resolver.resolve(automatic, *local, *remote)).toStdString();
            return result;
        },
        { u"--automatic"_s, u"--local"_s, u"--remote"_s } };
}
