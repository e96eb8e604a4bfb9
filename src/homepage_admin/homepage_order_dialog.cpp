/*
 * Keeps a working copy of the groups and lets it be reordered one element at a time. Both kinds of
 * move go through one range-checked helper and emit groupsChanged only when something really
 * moved, after which groups() builds a fresh list of maps from the copy. Submitting stores the
 * copy as the result and closes the dialog, once.
 */
#include "homepage_admin/homepage_order_dialog.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {

// Moves the element at `index` to `index + delta` when both lie inside the list.
template<typename T>
bool moveWithin(QList<T> &list, int index, int delta)
{
    // Widened before adding, so the sum cannot overflow int. With 3 elements, index 2 and delta 1
    // give target 3, which is refused.
    const qsizetype target = qsizetype(index) + delta;
    if (index < 0 || index >= list.size() || target < 0 || target >= list.size() || delta == 0)
        return false;
    list.move(index, target);
    return true;
}

} // namespace

HomepageOrderDialog::HomepageOrderDialog(QList<HomepageGroup> groups, QObject *parent)
    : DialogController(parent)
    , _groups(std::move(groups))
{
}

QVariantList HomepageOrderDialog::groups() const
{
    QVariantList groups;
    for (qsizetype g = 0; g < _groups.size(); ++g) {
        const HomepageGroup &group = _groups.at(g);
        QVariantList services;
        for (qsizetype s = 0; s < group.services.size(); ++s) {
            services.append(QVariantMap { { u"id"_s, group.services.at(s).id },
                { u"name"_s, group.services.at(s).name }, { u"canMoveUp"_s, s > 0 },
                { u"canMoveDown"_s, s + 1 < group.services.size() } });
        }
        groups.append(QVariantMap { { u"name"_s, group.name }, { u"canMoveUp"_s, g > 0 },
            { u"canMoveDown"_s, g + 1 < _groups.size() }, { u"services"_s, services } });
    }
    return groups;
}

void HomepageOrderDialog::_moveGroup(int index, int delta)
{
    if (moveWithin(_groups, index, delta))
        Q_EMIT groupsChanged();
}

void HomepageOrderDialog::_moveService(int groupIndex, int index, int delta)
{
    if (groupIndex < 0 || groupIndex >= _groups.size())
        return;
    if (moveWithin(_groups[groupIndex].services, index, delta))
        Q_EMIT groupsChanged();
}

void HomepageOrderDialog::_submit()
{
    if (isClosed())
        return;
    // Set before close(), so whoever waits for the dialog to close finds the order.
    _result = _groups;
    close();
}
