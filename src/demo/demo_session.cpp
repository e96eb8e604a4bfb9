#include "demo/demo_session.h"

#include "core/ids.h"
#include "demo/demo_homelab.h"
#include "vault/vault_repository.h"

using namespace Qt::StringLiterals;

bool addDemoAccess(VaultData &data, const DemoHomelab &demo)
{
    bool changed = false;
    if (!data.homepageAgent && !demo.agentLocalUrl().isEmpty()) {
        // The client takes the agent's HTTPS address as its last resort and its local one first.
        // The demo has no HTTPS address: the same port stands there, so that a stopped agent
        // reads as unreachable rather than as a setup to finish.
        QString https = demo.agentLocalUrl();
        https.replace(0, 4, u"https"_s);
        data.homepageAgent = HomepageAgentConnection { https, demo.agentLocalUrl(), demo.agentToken() };
        changed = true;
    }
    if (const auto login = demo.qbittorrentLogin()) {
        const QString origin = normalizedOrigin(login->url);
        const bool known = std::any_of(data.credentials.cbegin(), data.credentials.cend(),
            [&origin](const VaultCredential &credential) { return credential.allowedOrigins().contains(origin); });
        if (!known) {
            data.credentials.append({ newId(), login->name, origin, login->username, login->password, {} });
            changed = true;
        }
    }
    return changed;
}

QCoro::Task<> saveDemoAccess(const VaultRepository &repository, const VaultSession &session)
{
    const VaultSession copy { session.data, session.key.clone(), session.salt };
    try {
        co_await repository.save(copy);
    } catch (const std::exception &) {
        // See the header: the session in memory still has the access.
    }
}
