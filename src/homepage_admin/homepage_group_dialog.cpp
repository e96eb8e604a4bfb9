#include "homepage_admin/homepage_group_dialog.h"

void HomepageGroupDialog::setName(const QString &name)
{
    // Pasted text is cut like typed text: the field never holds an 81st character.
    const QString kept = name.left(maxNameLength);
    if (kept == _name)
        return;
    _name = kept;
    Q_EMIT nameChanged();
}

void HomepageGroupDialog::create()
{
    const QString trimmed = _name.trimmed();
    if (trimmed.isEmpty() || isClosed())
        return;
    _result = trimmed;
    close();
}
