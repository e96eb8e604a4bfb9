#include "vault/configuration_review.h"

#include <QHash>

#include <array>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// "Never" sorts after every delay.
int delayRank(const std::optional<int> &minutes)
{
    return minutes ? *minutes : std::numeric_limits<int>::max();
}

QString addresses(const ServiceEndpointMapping &mapping)
{
    QStringList list;
    for (const QString &url : { mapping.localUrl, mapping.remoteUrl }) {
        if (!url.isEmpty())
            list.append(url);
    }
    return list.join(u" ↔ "_s);
}

QString minutesText(const std::optional<int> &minutes)
{
    return minutes ? QString::number(*minutes) : QString();
}

// The addresses of the tabs that are not home tabs, in order.
QStringList serviceTabs(const QList<BrowserTab> &tabs)
{
    QStringList urls;
    for (const BrowserTab &tab : tabs) {
        if (!tab.isHome)
            urls.append(tab.url);
    }
    return urls;
}

} // namespace

VaultLockSettings stricterLock(const VaultLockSettings &first, const VaultLockSettings &second)
{
    return { first.lockOnBackground || second.lockOnBackground,
        delayRank(first.inactivityMinutes) <= delayRank(second.inactivityMinutes)
            ? first.inactivityMinutes
            : second.inactivityMinutes };
}

bool weakensLock(const VaultLockSettings &before, const VaultLockSettings &after)
{
    return (before.lockOnBackground && !after.lockOnBackground)
        || delayRank(after.inactivityMinutes) > delayRank(before.inactivityMinutes);
}

QString ConfigurationReview::kindName(Change::Kind kind)
{
    // In the order of the enumerators.
    static const std::array<QString, 8> names { u"homeUrl"_s, u"localHomeUrl"_s, u"mappingAdded"_s,
        u"mappingChanged"_s, u"mappingRemoved"_s, u"lockOnBackground"_s, u"inactivity"_s, u"tabs"_s };
    static_assert(std::size_t(Change::Kind::tabs) + 1 == 8);
    return names.at(std::size_t(kind));
}

ConfigurationReview ConfigurationReview::of(
    const VelmoraTransferConfiguration &current, const VelmoraTransferConfiguration &received)
{
    using Kind = Change::Kind;
    ConfigurationReview review;
    const auto address = [&review](Kind kind, const QString &before, const QString &after) {
        if (before == after)
            return;
        review.changes.append({ kind, QString(), before, after });
        review.changesExisting = review.changesExisting || !before.isEmpty();
    };
    address(Kind::homeUrl, current.homeUrl, received.homeUrl);
    address(Kind::localHomeUrl, current.localHomeUrl, received.localHomeUrl);

    // Mappings go by id: the import replaces the whole list, so one missing here is dropped.
    QHash<QString, const ServiceEndpointMapping *> here;
    for (const ServiceEndpointMapping &mapping : current.serviceMappings)
        here.insert(mapping.id, &mapping);
    for (const ServiceEndpointMapping &mapping : received.serviceMappings) {
        const ServiceEndpointMapping *stored = here.take(mapping.id);
        if (!stored) {
            // A new mapping widens where the credentials stored here are filled: it counts as a
            // change to them, even with the same dashboard address.
            review.changes.append({ Kind::mappingAdded, mapping.name, QString(), addresses(mapping) });
            review.changesExisting = true;
        } else if (*stored != mapping) {
            review.changes.append(
                { Kind::mappingChanged, mapping.name, addresses(*stored), addresses(mapping) });
            review.changesExisting = true;
        }
    }
    for (const ServiceEndpointMapping &mapping : current.serviceMappings) {
        if (here.contains(mapping.id)) {
            review.changes.append({ Kind::mappingRemoved, mapping.name, addresses(mapping), QString() });
            review.changesExisting = true;
        }
    }

    review.lockBefore = { current.lockOnBackground, current.inactivityMinutes };
    review.lockAfter = { received.lockOnBackground, received.inactivityMinutes };
    if (current.lockOnBackground != received.lockOnBackground)
        review.changes.append({ Kind::lockOnBackground, QString(),
            current.lockOnBackground ? u"on"_s : u"off"_s, received.lockOnBackground ? u"on"_s : u"off"_s });
    if (current.inactivityMinutes != received.inactivityMinutes)
        review.changes.append({ Kind::inactivity, QString(), minutesText(current.inactivityMinutes),
            minutesText(received.inactivityMinutes) });
    // A weaker lock has a question of its own; a stricter one replaces nothing worth keeping.
    review.changesExisting = review.changesExisting || review.weakensLock();

    // The import keeps this device's tabs when it brings none. Home tabs follow the dashboard
    // address: only the service tabs tell two tab sets apart.
    if (!received.tabs.isEmpty()) {
        const QStringList before = serviceTabs(current.tabs);
        const QStringList after = serviceTabs(received.tabs);
        if (before != after) {
            review.changes.append(
                { Kind::tabs, QString(), QString::number(before.size()), QString::number(after.size()) });
            review.changesExisting = review.changesExisting || !before.isEmpty();
        }
    }
    return review;
}
