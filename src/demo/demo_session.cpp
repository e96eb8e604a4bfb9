#include "demo/demo_session.h"

#include "core/ids.h"
#include "demo/demo_homelab.h"
#include "services/certificate_pin_store.h"
#include "vault/vault_repository.h"

using namespace Qt::StringLiterals;

bool addDemoAccess(VaultData &data, const DemoHomelab &demo, CertificatePinStore *pins)
{
    bool changed = false;
    if (pins && !demo.agentCertificateSha256().isEmpty())
        pins->trust(demo.agentLocalUrl(), demo.agentCertificateSha256());
    if (!data.homepageAgent && !demo.agentLocalUrl().isEmpty()) {
        // The demo has no Tailscale name: its one address stands in both places, so that a
        // stopped agent reads as unreachable rather than as a setup to finish.
        data.homepageAgent
            = HomepageAgentConnection { demo.agentLocalUrl(), demo.agentLocalUrl(), demo.agentToken() };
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
