/*
 * Works out which incoming shared settings would move an address or widen a stored login, and asks
 * the user about them. The constructor does the comparing and keeps only the differences and the
 * revision, so `confirm` needs none of the original inputs. `confirm` returns the decision and
 * remembers a refusal, but applies nothing itself; that is left to its caller.
 */
#include "home/shared_settings_review.h"

#include "app/app_strings.h"
#include "core/prompt_service.h"

#include <QPointer>
#include <QSettings>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The revision of the shared settings the user last declined.
const QString declinedRevisionKey = u"declined_shared_settings_revision"_s;

// Used for comparing only, so that "home/" and "home" count as the same address. The stored change
// keeps both addresses as they were given.
QString trimmed(const QString &address)
{
    QString text = address.trimmed();
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

SharedSettingsReview::SharedSettingsReview(const QString &homeUrl, const ExperienceSettings &current,
    const SharedEndpointConfiguration &shared, const QList<VaultCredential> &credentials)
    : _revision(shared.revision)
{
    // A new or changed address; one the household removed points nowhere new.
    if (!shared.homeUrl.trimmed().isEmpty() && trimmed(shared.homeUrl) != trimmed(homeUrl))
        _home = Change { homeUrl, shared.homeUrl };
    if (!shared.localHomeUrl.trimmed().isEmpty() && trimmed(shared.localHomeUrl) != trimmed(current.localHomeUrl))
        _localHome = Change { current.localHomeUrl, shared.localHomeUrl };
    for (const VaultCredential &credential : credentials) {
        const QStringList allowed = credential.allowedOrigins();
        // Subtracting the origins the login already has leaves the new ones: with "a" allowed and
        // "a" and "b" reached through the mappings, only "b" is gained.
        QSet<QString> along = originsAlongMappings(allowed, shared.serviceMappings);
        for (const QString &origin : allowed)
            along.remove(origin);
        if (along.isEmpty())
            continue;
        QStringList gained(along.cbegin(), along.cend());
        // A set has no fixed order; sorting keeps the text the same from run to run.
        std::sort(gained.begin(), gained.end());
        _gained.append(credential.name + u" (" + credential.origin + u"): " + gained.join(u", "));
    }
}

QCoro::Task<bool> SharedSettingsReview::confirm(
    PromptService *prompts, const AppStrings *strings, QSettings &preferences) const
{
    // Comes before the look at the declined revision, so a refusal blocks only while there is
    // still something to confirm.
    if (!needsConfirmation())
        co_return true;
    // One revision is remembered at a time: declining a later one replaces the earlier, which
    // would then be asked about again.
    if (!prompts || preferences.value(declinedRevisionKey).toString() == _revision)
        co_return false;
    const auto text = [strings](const QString &key) { return strings ? strings->text(key) : key; };
    const auto change = [&](const QString &key, const std::optional<Change> &value) -> QString {
        if (!value)
            return {};
        // A first-time address has nothing before it, so a word stands in for the blank.
        const QString before = value->before.isEmpty() ? text(u"shared_settings_none"_s) : value->before;
        const QString line = strings ? strings->format(key, { { u"before"_s, before }, { u"after"_s, value->after } }) : key;
        return line + u'\n';
    };
    QString message = change(u"shared_settings_home_change"_s, _home)
        + change(u"shared_settings_local_change"_s, _localHome);
    if (!_gained.isEmpty())
        message += text(u"shared_settings_logins_gain"_s) + u'\n' + _gained.join(u'\n');
    PromptRequest::Question question;
    question.title = text(u"shared_settings_title"_s);
    // Each change line ends in a newline; trimming drops the last one when no logins follow.
    question.message = message.trimmed();
    question.acceptText = text(u"shared_settings_adopt"_s);
    question.rejectText = text(u"shared_settings_keep"_s);
    // The settings object outlives no shell; the answer is read only while it is there.
    QPointer<QSettings> guard(&preferences);
    const bool adopted = co_await prompts->confirm(question);
    // Only a refusal is written; a yes leaves the remembered revision alone.
    if (!adopted && guard)
        guard->setValue(declinedRevisionKey, _revision);
    co_return adopted;
}
