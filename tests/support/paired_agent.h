#pragma once

#include "services/certificate_pin_store.h"
#include "support/fixture_agent.h"
#include "support/temp_settings.h"

#include <QSettings>
#include <QSslConfiguration>
#include <QString>

#include <memory>

// The fixture agent as a paired device reaches it: both its addresses serve TLS with a
// certificate of their own, which this device pins for them in a pin store installed (as the
// program installs its own) while this object lives.
class PairedAgent
{
public:
    // Call before the agent starts.
    explicit PairedAgent(FixtureAgent &agent);
    ~PairedAgent();
    PairedAgent(const PairedAgent &) = delete;
    PairedAgent &operator=(const PairedAgent &) = delete;

    // Starts the agent and pins its certificate in the settings given (a private file of its
    // own when none); false when either failed.
    bool start(QSettings &settings, quint16 port = 0);
    bool start() { return start(_profile.settings()); }
    [[nodiscard]] QString fingerprint() const;
    [[nodiscard]] CertificatePinStore *pins() const { return _pins.get(); }

    // One certificate for the whole test process (made once the application exists).
    static const QSslConfiguration &tls();

private:
    FixtureAgent &_agent;
    TempProfile _profile;
    std::unique_ptr<CertificatePinStore> _pins;
};
