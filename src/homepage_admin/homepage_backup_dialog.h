#pragma once

#include "core/dialog_host.h"
#include "homepage_admin/homepage_agent_models.h"

#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The copies of services.yaml the agent keeps, newest as the agent lists them, one of which the
// user picks to restore. Choosing closes the dialog with that backup.
class HomepageBackupDialog : public DialogController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the homepage manager")
    // One entry per backup, in the agent's order: {date, bytes}.
    Q_PROPERTY(QVariantList backups READ backups CONSTANT)

public:
    // `dates` holds the creation time of each backup as shown to the user, in the same order.
    HomepageBackupDialog(QList<HomepageBackup> backups, QStringList dates, QObject *parent = nullptr);

    [[nodiscard]] QVariantList backups() const;

    // The chosen backup; none while open and after a dismissal.
    [[nodiscard]] const std::optional<HomepageBackup> &result() const { return _result; }

    Q_INVOKABLE void choose(int index);

private:
    QList<HomepageBackup> _backups;
    QStringList _dates;
    std::optional<HomepageBackup> _result;
};
