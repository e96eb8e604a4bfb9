#include "support/paired_agent.h"

#include "core/certificate_pin.h"
#include "support/test_http_server.h"

PairedAgent::PairedAgent(FixtureAgent &agent)
    : _agent(agent)
{
    _agent.useTls(tls());
}

PairedAgent::~PairedAgent()
{
    if (_pins && CertificatePinStore::installed() == _pins.get())
        CertificatePinStore::install(nullptr);
}

bool PairedAgent::start(QSettings &settings, quint16 port)
{
    if (!_agent.start(port))
        return false;
    _pins = std::make_unique<CertificatePinStore>(settings);
    CertificatePinStore::install(_pins.get());
    return _pins->trust(_agent.url().toString(), fingerprint()) && _pins->trust(_agent.slowUrl().toString(), fingerprint());
}

QString PairedAgent::fingerprint() const
{
    return certificateFingerprint(tls().localCertificate());
}

const QSslConfiguration &PairedAgent::tls()
{
    static const QSslConfiguration configuration = selfSignedServerConfiguration();
    return configuration;
}
