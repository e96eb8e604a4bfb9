/*
 * Rearranges copies of the dashboard's groups and services in memory. The view draws the rows
 * built from both lists and sends row indexes back with each step; a step that changed something
 * emits groupsChanged, and the rows are built anew. Submitting joins the two lists into the result
 * and closes the dialog.
 */
#include "homepage_admin/homepage_order_dialog.h"

#include "homepage_admin/homepage_service_editor.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {

// Moves the element at `index` to `index + delta` when both lie inside the list.
template<typename T>
bool moveWithin(QList<T> &list, int index, int delta)
{
    // Computed as qsizetype so that index plus delta cannot overflow an int.
    const qsizetype target = qsizetype(index) + delta;
    if (index < 0 || index >= list.size() || target < 0 || target >= list.size() || delta == 0)
        return false;
    list.move(index, target);
    return true;
}

} // namespace

HomepageOrderDialog::HomepageOrderDialog(QList<HomepageGroup> groups, QList<HomepageGroup> nestedGroups, QObject *parent)
    : DialogController(parent)
    , _groups(std::move(groups))
    , _nested(std::move(nestedGroups))
{
}

QVariantList HomepageOrderDialog::groups() const
{
    QVariantList groups;
    const auto append = [&groups](const HomepageGroup &group, bool movable, bool canMoveUp, bool canMoveDown) {
        QVariantList services;
        for (qsizetype s = 0; s < group.services.size(); ++s) {
            services.append(QVariantMap { { u"id"_s, group.services.at(s).id },
                { u"name"_s, group.services.at(s).name }, { u"canMoveUp"_s, s > 0 },
                { u"canMoveDown"_s, s + 1 < group.services.size() } });
        }
        groups.append(QVariantMap { { u"name"_s, group.path.isEmpty() ? group.name : nestedGroupLabel(group.path) },
            { u"movable"_s, movable }, { u"canMoveUp"_s, canMoveUp }, { u"canMoveDown"_s, canMoveDown },
            { u"services"_s, services } });
    };
    for (qsizetype g = 0; g < _groups.size(); ++g)
        append(_groups.at(g), true, g > 0, g + 1 < _groups.size());
    for (const HomepageGroup &group : _nested)
        append(group, false, false, false);
    return groups;
}

void HomepageOrderDialog::_moveGroup(int index, int delta)
{
    if (moveWithin(_groups, index, delta))
        Q_EMIT groupsChanged();
}

void HomepageOrderDialog::_moveService(int groupIndex, int index, int delta)
{
    // Rows count through the top-level groups first: with three of them, row 4 gives nested 1, the
    // second nested group, while row 2 gives -1 and stays in _groups. This must match the order in
    // which groups() appends.
    const qsizetype nested = qsizetype(groupIndex) - _groups.size();
    if (groupIndex < 0 || nested >= _nested.size())
        return;
    HomepageGroup &group = nested < 0 ? _groups[groupIndex] : _nested[nested];
    if (moveWithin(group.services, index, delta))
        Q_EMIT groupsChanged();
}

void HomepageOrderDialog::_submit()
{
    if (isClosed())
        return;
    // Set before closing, so the result is there once the dialog has ended.
    _result = _groups + _nested;
    close();
}
