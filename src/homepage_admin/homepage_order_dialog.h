#pragma once

#include "core/dialog_host.h"
#include "homepage_admin/homepage_agent_models.h"

#include <QList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The order of the dashboard's groups, and of the services inside each group, rearranged by
// moving one step up or down at a time. Groups inside a group come after the top-level ones,
// named by their path: their services move, and they keep their place in their parent. It works
// on a copy: the manager's configuration stays as the agent sent it until the agent has applied
// the new order.
class HomepageOrderDialog : public DialogController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the homepage manager")
    // One entry per group, the top-level ones in the current order, then the groups inside
    // groups: {name, movable, canMoveUp, canMoveDown, services}, each service {id, name,
    // canMoveUp, canMoveDown}. A group inside a group is named by its path and is not movable.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)

public:
    explicit HomepageOrderDialog(QList<HomepageGroup> groups, QList<HomepageGroup> nestedGroups = {}, QObject *parent = nullptr);

    [[nodiscard]] QVariantList groups() const;
    [[nodiscard]] const QList<HomepageGroup> &_currentGroups() const { return _groups; }

    // The top-level groups in their new order, then the groups inside groups (with their path);
    // none while open and after a cancel.
    [[nodiscard]] const std::optional<QList<HomepageGroup>> &result() const { return _result; }

    // delta -1 (up) or +1 (down); a move past either end, or of a group inside a group, does
    // nothing. Services stay in their group. Indexes are those of `groups`.
    Q_INVOKABLE void moveGroup(int index, int delta) { _moveGroup(index, delta); }
    Q_INVOKABLE void moveService(int groupIndex, int index, int delta) { _moveService(groupIndex, index, delta); }
    Q_INVOKABLE void submit() { _submit(); }

    void _moveGroup(int index, int delta);
    void _moveService(int groupIndex, int index, int delta);
    void _submit();

Q_SIGNALS:
    void groupsChanged();

private:
    QList<HomepageGroup> _groups;
    QList<HomepageGroup> _nested;
    std::optional<QList<HomepageGroup>> _result;
};
