#pragma once

#include "browser/platform_browser_pane.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>

class AppStrings;
class TabSet;
class PromptService;
class QSettings;

// Certificates of self-signed services: what the unavailable-service panel shows when a page's
// certificate was refused (its subject, validity and fingerprint, and the one trusted before when
// it changed), and the action that trusts it for the page's origin after the user confirms.
// Trust is offered only where credentials may live (isCertificateTrustAllowedUrl): a public host
// with a bad certificate keeps the engine's refusal.
//
// Part of the home shell, which owns it, feeds it the refusals of each tab's page and gives each
// page the store's lookup. The trusted certificates live in the settings (CertificatePinStore);
// nothing is kept here but what the panel shows.
class CertificateTrust : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the home shell")
    // The current tab's page was refused for its certificate; the rest is about that certificate.
    Q_PROPERTY(bool refused READ refused NOTIFY currentChanged)
    // Another certificate than the one trusted for the origin.
    Q_PROPERTY(bool changed READ changed NOTIFY currentChanged)
    Q_PROPERTY(bool canTrust READ canTrust NOTIFY currentChanged)
    Q_PROPERTY(QString origin READ origin NOTIFY currentChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY currentChanged)
    // Dates in the user's language.
    Q_PROPERTY(QString validFrom READ validFrom NOTIFY currentChanged)
    Q_PROPERTY(QString validUntil READ validUntil NOTIFY currentChanged)
    Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY currentChanged)
    Q_PROPERTY(QString previousFingerprint READ previousFingerprint NOTIFY currentChanged)

public:
    struct Services
    {
        QSettings *preferences = nullptr;
        AppStrings *strings = nullptr;
        PromptService *prompts = nullptr; // none: nothing can be trusted
    };

    CertificateTrust(TabSet &tabs, Services services);

    [[nodiscard]] bool refused() const { return _current().has_value(); }
    [[nodiscard]] bool changed() const;
    [[nodiscard]] bool canTrust() const;
    [[nodiscard]] QString origin() const;
    [[nodiscard]] QString subject() const;
    [[nodiscard]] QString validFrom() const;
    [[nodiscard]] QString validUntil() const;
    [[nodiscard]] QString fingerprint() const;
    [[nodiscard]] QString previousFingerprint() const;

    // "Trust this certificate for <origin>": asks, then trusts it and reloads the page.
    Q_INVOKABLE void trustCurrent();

    // What the shell feeds it.
    [[nodiscard]] CertificatePinLookup lookup() const;
    void _onRefused(const QString &tabId, const std::optional<PageCertificateRefusal> &refusal);
    QCoro::Task<> _trust(QString tabId);

Q_SIGNALS:
    void currentChanged();

private:
    [[nodiscard]] std::optional<PageCertificateRefusal> _current() const;
    [[nodiscard]] QString _date(const QDateTime &date) const;

    TabSet &_tabs;
    Services _services;
    std::map<QString, PageCertificateRefusal> _refusals;
    bool _asking = false;
};
