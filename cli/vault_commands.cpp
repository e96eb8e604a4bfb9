#include "cli/cli.h"
#include "core/secret_bytes.h"
#include "platform/secure_store.h"
#include "services/app_storage.h"
#include "vault/device_unlock_services.h"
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
    // An empty input would be tried as the password and reported as a wrong one.
    if (line.empty())
        throw AppException(u"No master password was given on standard input."_s);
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

// What the unlock screen's switch does, for machines nobody types on (a wall display that must
// come up unlocked after a reboot): the key goes to the system's keyring under the program's own
// store name and the flag goes to the settings the program reads at start.
OrderedJson setAutomaticUnlock(CliContext &context, const VaultRepository &repository, bool enabled)
{
    KeychainSecureStore store(kAutomaticUnlockStoreName);
    AutomaticVaultService service(store);
    AppStorage storage(*context.settings);
    const QString unwritable
        = u"The settings could not be written to "_s + context.settings->fileName() + u"."_s;
    if (!enabled) {
        awaitBlocking(service.disable());
        if (!storage.saveAutomaticUnlockEnabled(false))
            throw AppException(unwritable);
        return { { "ok", true }, { "automaticUnlock", false } };
    }

    // The two ways of opening without the password exclude each other, as on the unlock screen.
    if (storage.loadBiometricEnabled())
        throw AppException(u"disable_device_first"_s);
    QString password = readMasterPassword();
    const auto wipePassword = qScopeGuard([&password] { wipe(password); });
    const VaultSession session = awaitBlocking(repository.unlock(password));
    awaitBlocking(service.enable(session));
    if (!storage.saveAutomaticUnlockEnabled(true)) {
        // A key the program will never read back must not stay in the keyring.
        try {
            awaitBlocking(service.disable());
        } catch (const std::exception &) { }
        throw AppException(unwritable);
    }
    return { { "ok", true }, { "automaticUnlock", true } };
}

} // namespace

CliCommandGroup vaultCommands()
{
    return { u"vault"_s,
        u"  vault create                     new empty vault in --data-dir; password on stdin\n"
        u"  vault show                       credentials and agent, without secrets; password on stdin\n"
        u"  vault check                      {\"ok\": true} when the vault opens; password on stdin\n"
        u"  vault automatic-unlock on|off    open by itself at start (key in the system keyring);\n"
        u"                                   password on stdin for on\n"_s,
        [](CliContext &context, const QStringList &arguments) -> OrderedJson {
            const QString action = takeArgument(arguments, 0, "vault action");
            if (action == u"automatic-unlock") {
                const QString state = takeArgument(arguments, 1, "on or off");
                if (state != u"on" && state != u"off")
                    throw CliUsageError(u"expected on or off: "_s + state);
                if (arguments.size() > 2)
                    throw CliUsageError(u"unexpected argument: "_s + arguments.at(2));
                const QString dataDir = context.dataDir;
                const VaultRepository repository([dataDir] { return dataDir; });
                return setAutomaticUnlock(context, repository, state == u"on");
            }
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
