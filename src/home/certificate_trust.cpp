/*
 * Keeps the latest certificate refusal of each tab and turns the current tab's one into the texts
 * and flags a panel binds to. The panel's getters go through _current(), which looks the tab up in
 * the map at every call, and currentChanged tells the bindings to read again. Trusting runs the
 * other way: from trustCurrent() through a confirmation in _trust() to the pin store, then a
 * reload of the tab.
 */
#include "home/certificate_trust.h"

#include "app/app_strings.h"
#include "browser/address_rules.h"
#include "core/prompt_service.h"
#include "home/tab_set.h"
#include "services/certificate_pin_store.h"

#include <QLocale>
#include <QPointer>
#include <QSettings>

using namespace Qt::StringLiterals;

CertificateTrust::CertificateTrust(TabSet &tabs, Services services)
    : _tabs(tabs)
    , _services(services)
{
    // Switching tabs changes which refusal the getters find, so the tab set's signal is passed on
    // as this object's own.
    connect(&_tabs, &TabSet::currentChanged, this, &CertificateTrust::currentChanged);
}

CertificatePinLookup CertificateTrust::lookup() const
{
    if (!_services.preferences)
        return {};
    return CertificatePinStore(*_services.preferences).lookup();
}

std::optional<PageCertificateRefusal> CertificateTrust::_current() const
{
    const auto tab = _tabs.current();
    if (!tab)
        return std::nullopt;
    const auto refusal = _refusals.find(tab->id);
    if (refusal == _refusals.end())
        return std::nullopt;
    // A copy: the caller's values stand even if the map entry is replaced or erased later.
    return refusal->second;
}

bool CertificateTrust::changed() const
{
    const auto current = _current();
    return current && current->certificate.changed();
}

bool CertificateTrust::canTrust() const
{
    const auto current = _current();
    return current && _services.prompts && _services.preferences
        && isCertificateTrustAllowedUrl(current->origin);
}

QString CertificateTrust::origin() const
{
    const auto current = _current();
    return current ? current->origin : QString();
}

QString CertificateTrust::subject() const
{
    const auto current = _current();
    return current ? current->certificate.subject : QString();
}

QString CertificateTrust::_date(const QDateTime &date) const
{
    if (!date.isValid())
        return {};
    // Without a string table the dates are formatted for English.
    const QLocale locale(_services.strings ? _services.strings->code() : u"en"_s);
    return locale.toString(date.toLocalTime(), QLocale::ShortFormat);
}

QString CertificateTrust::validFrom() const
{
    const auto current = _current();
    return current ? _date(current->certificate.notBefore) : QString();
}

QString CertificateTrust::validUntil() const
{
    const auto current = _current();
    return current ? _date(current->certificate.notAfter) : QString();
}

QString CertificateTrust::fingerprint() const
{
    const auto current = _current();
    return current ? displayedFingerprint(current->certificate.sha256) : QString();
}

QString CertificateTrust::previousFingerprint() const
{
    const auto current = _current();
    return current ? displayedFingerprint(current->certificate.pinned) : QString();
}

void CertificateTrust::_onRefused(const QString &tabId, const std::optional<PageCertificateRefusal> &refusal)
{
    // A new refusal replaces the tab's older one. Clearing a tab that had no entry ends without a
    // signal. A background tab's refusal does signal, and the getters then give the same values as
    // before.
    if (refusal)
        _refusals[tabId] = *refusal;
    else if (_refusals.erase(tabId) == 0)
        return;
    Q_EMIT currentChanged();
}

void CertificateTrust::trustCurrent()
{
    const auto tab = _tabs.current();
    // _asking keeps a second click from opening a second question. The tab id is fixed here, so
    // switching tabs while the question is open does not change which tab is meant.
    if (!tab || !canTrust() || _asking)
        return;
    QCoro::connect(_trust(tab->id), this, [] {});
}

QCoro::Task<> CertificateTrust::_trust(QString tabId)
{
    const auto refusal = _refusals.find(tabId);
    // The conditions of canTrust() are checked again for this tab id, since _trust() is public and
    // can be started without trustCurrent().
    if (refusal == _refusals.end() || !_services.prompts || !_services.preferences
        || !isCertificateTrustAllowedUrl(refusal->second.origin))
        co_return;
    // What is asked about is what gets trusted, even should the page be refused again meanwhile.
    const PageCertificateRefusal asked = refusal->second;
    QPointer guard(this);

    PromptRequest::Question question;
    question.title
        = asked.certificate.changed() ? u"certificate_replace_question"_s : u"certificate_trust_question"_s;
    const FormatValues values { { u"origin"_s, asked.origin },
        { u"fingerprint"_s, displayedFingerprint(asked.certificate.sha256) } };
    question.message = _services.strings ? _services.strings->format(u"certificate_trust_message"_s, values)
                                         : u"certificate_trust_message"_s;
    question.acceptText = u"certificate_trust"_s;
    question.rejectText = u"cancel"_s;
    question.icon = u"lock"_s;
    _asking = true;
    const bool yes = co_await _services.prompts->confirm(question);
    // If the object was destroyed during the wait, no member may be touched, _asking included.
    if (!guard)
        co_return;
    _asking = false;
    if (!yes)
        co_return;

    if (!CertificatePinStore(*_services.preferences).trust(asked.origin, asked.certificate.sha256))
        co_return;
    // The page loads again and now meets the certificate it trusts; the refusal goes with the
    // new load.
    if (BrowserHandle *handle = _tabs.handleFor(tabId))
        co_await handle->reload();
}
