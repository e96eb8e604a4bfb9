/*
 * Moves a vault bundle between two devices from the command line. share and receive open a host,
 * print its invitation and block until the host has a result; pull and push take such an
 * invitation and act as the other side. The handler checks the words of an action first, then
 * reads what it needs from files and options, and only then turns to the transfer service. Bundles
 * enter through readBundle for share and push, and leave as JSON for receive and pull.
 */
#include "cli/cli.h"
#include "platform/network_interfaces.h"
#include "vault/vault_transfer_service.h"

#include <QFile>
#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace {

// A bundle file: the plaintext JSON of an envelope ({"version": 3, "credentials": [...], ...}).
VaultTransferBundle readBundle(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(u"The bundle file cannot be read: "_s + path);
    const auto document = json::parse(file.readAll());
    if (!document)
        throw AppException(u"The bundle file is not JSON: "_s + path);
    // Valid JSON may still have the wrong shape. That error is turned into one that names the
    // file, as the two failures above do.
    try {
        return VaultTransferBundle::fromJson(*document);
    } catch (const FormatException &error) {
        throw AppException(
            u"The bundle file is not a transfer bundle ("_s + error.message() + u"): "_s + path);
    }
}

// None when the option is absent, which leaves the choice to the caller: share falls back to a
// local address, receive passes the absence on to the service.
std::optional<QHostAddress> addressOption(const QStringList &arguments)
{
    const auto text = optionValue(arguments, u"--address"_s);
    if (!text)
        return std::nullopt;
    const QHostAddress address(*text);
    // Text that is no address leaves a QHostAddress without the IPv4 protocol, so this one test
    // refuses "abc" as well as "::1".
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        throw CliUsageError(u"--address takes an IPv4 address: "_s + *text);
    return address;
}

// Only the words a command knows: a mistyped option must not be taken for nothing.
void checkWords(const QStringList &arguments, qsizetype positional, const QStringList &options)
{
    // Each option is followed by its value.
    for (qsizetype index = positional; index < arguments.size(); index += 2) {
        // The walk goes in steps of two, option then value. In "share --bundle f extra" it starts
        // at 1 and refuses "extra" at 3; a final "--bundle" is refused because no value follows.
        // With an empty option list, whatever comes after the positional words is refused.
        if (!options.contains(arguments.at(index)) || index + 1 >= arguments.size())
            throw CliUsageError(u"unexpected argument: "_s + arguments.at(index));
    }
}

// Encodes the invitation into the text that pull and push decode on the other device.
OrderedJson invitationLine(const VaultTransferHost &host)
{
    return { { "invitation", host.invitation().encode().toStdString() } };
}

} // namespace

CliCommandGroup transferCommands()
{
    return { u"transfer"_s,
        u"  transfer share --bundle FILE [--address IP]\n"
        u"                                   offer the bundle once: {\"invitation\"}, then {\"served\": "
        u"true}\n"
        u"  transfer receive [--address IP]  {\"invitation\"}, then the bundle that was sent\n"
        u"  transfer pull INVITATION         the bundle a sharing device offers\n"
        u"  transfer push INVITATION --bundle FILE\n"
        u"                                   send the bundle to a receiving device: {\"sent\": true}\n"
        u"                                   (bundle files: the plaintext JSON of an envelope, version 3;\n"
        u"                                   each output line is one JSON document)\n"_s,
        [](CliContext &context, const QStringList &arguments) -> OrderedJson {
            // Set before anything is printed, because share and receive write two documents: the
            // invitation and then the result.
            context.jsonLines = true;
            const QString action = takeArgument(arguments, 0, "transfer action");
            const QtNetworkInterfaces interfaces;
            const VaultTransferService service(interfaces);
            if (action == u"share") {
                checkWords(arguments, 1, { u"--bundle"_s, u"--address"_s });
                const auto file = optionValue(arguments, u"--bundle"_s);
                if (!file)
                    throw CliUsageError(u"missing --bundle FILE"_s);
                // Read before the host exists, so that a bad file fails without an invitation
                // having been printed.
                VaultTransferBundle bundle = readBundle(*file);
                const std::optional<QHostAddress> address = addressOption(arguments);
                const QHostAddress advertised = address ? *address : service.localAddresses().first().address;
                const std::unique_ptr<VaultTransferHost> host = service.share(std::move(bundle), advertised);
                // Must come before the wait: the other device needs the invitation to connect, and
                // nothing else is printed until the transfer is over.
                printJsonLine(invitationLine(*host));
                awaitBlocking(host->result());
                return { { "served", true } };
            }
            if (action == u"receive") {
                checkWords(arguments, 1, { u"--address"_s });
                const std::unique_ptr<VaultTransferHost> host = service.receive(addressOption(arguments));
                printJsonLine(invitationLine(*host));
                std::optional<VaultTransferBundle> bundle = awaitBlocking(host->result());
                // A host that ends without a bundle gives an empty object, not an error.
                return bundle ? bundle->toJson() : OrderedJson::object();
            }
            if (action == u"pull") {
                checkWords(arguments, 2, {});
                // Trimmed, so that spaces or a line break picked up when the invitation was copied
                // do not reach the decoder.
                VaultTransferInvitation invitation
                    = VaultTransferInvitation::decode(takeArgument(arguments, 1, "INVITATION").trimmed());
                return awaitBlocking(service.pull(std::move(invitation))).toJson();
            }
            if (action == u"push") {
                checkWords(arguments, 2, { u"--bundle"_s });
                VaultTransferInvitation invitation
                    = VaultTransferInvitation::decode(takeArgument(arguments, 1, "INVITATION").trimmed());
                const auto file = optionValue(arguments, u"--bundle"_s);
                if (!file)
                    throw CliUsageError(u"missing --bundle FILE"_s);
                // The bundle is read while the arguments are built, so a bad file stops the
                // command before push is called.
                awaitBlocking(service.push(std::move(invitation), readBundle(*file)));
                return { { "sent", true } };
            }
            throw CliUsageError(u"unknown transfer action: "_s + action);
        },
        { u"--bundle"_s, u"--address"_s } };
}
