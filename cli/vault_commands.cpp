#include "cli/cli.h"
#include "core/secret_bytes.h"
#include "vault/vault_repository.h"

#include <QCoroTask>
#include <QScopeGuard>

#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// The master password: the first line of standard input, without its line ending. Keeping it
// off the command line keeps it out of the process list and the shell history.
QString readMasterPassword()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QString password = QString::fromStdString(line);
    wipe(line);
    return password;
}

// What `vault show` prints: never a password or the agent's token.
OrderedJson describe(const VaultData &data)
{
    OrderedJson credentials = OrderedJson::array();
    for (const VaultCredential &credential : data.credentials) {
        OrderedJson origins = OrderedJson::array();
        for (const QString &origin : credential.origins)
            origins.push_back(origin.toStdString());
        credentials.push_back({
            { "id", credential.id.toStdString() },
            { "name", credential.name.toStdString() },
            { "origin", credential.origin.toStdString() },
            { "username", credential.username.toStdString() },
            { "origins", std::move(origins) },
        });
    }
    OrderedJson agent = nullptr;
    if (data.homepageAgent)
        agent = { { "url", data.homepageAgent->url.toStdString() },
            { "localUrl", data.homepageAgent->localUrl.toStdString() } };
    return { { "credentials", std::move(credentials) }, { "homepageAgent", std::move(agent) } };
}

} // namespace

CliCommandGroup vaultCommands()
{
    return { u"vault"_s,
        u"  vault create                     new empty vault in --data-dir; password on stdin\n"
        u"  vault show                       credentials and agent, without secrets; password on stdin\n"
        u"  vault check                      {\"ok\": true} when the vault opens; password on stdin\n"_s,
        [](CliContext &context, const QStringList &arguments) -> OrderedJson {
            const QString action = takeArgument(arguments, 0, "vault action");
            if (action != u"create" && action != u"show" && action != u"check")
                throw CliUsageError(u"unknown vault action: "_s + action);
            if (arguments.size() > 1)
                throw CliUsageError(u"unexpected argument: "_s + arguments.at(1));

            const QString dataDir = context.dataDir;
            const VaultRepository repository([dataDir] { return dataDir; });
            // Creating over an existing vault would destroy every credential in it.
            if (action == u"create" && awaitBlocking(repository.exists()))
                throw AppException(u"A vault already exists in "_s + dataDir + u"."_s);

            QString password = readMasterPassword();
            const auto wipePassword = qScopeGuard([&password] { wipe(password); });
            if (action == u"create") {
                awaitBlocking(repository.create(password));
                return { { "ok", true } };
            }
            const VaultSession session = awaitBlocking(repository.unlock(password));
            if (action == u"show")
                return describe(session.data);
            return { { "ok", true } };
        } };
}
