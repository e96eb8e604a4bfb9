#pragma once

#include "core/dialog_host.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The small dialog of the service editor that names a new group. The name is cut at
// `maxNameLength` characters as it is typed; Create closes with the trimmed name and does
// nothing while that is empty.
class HomepageGroupDialog : public DialogController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the service editor")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(int maximumLength READ maximumLength CONSTANT)

public:
    static constexpr int maxNameLength = 80;

    using DialogController::DialogController;

    [[nodiscard]] QString name() const { return _name; }
    void setName(const QString &name);
    [[nodiscard]] int maximumLength() const { return maxNameLength; }

    // The trimmed name the dialog closed with; none while open and after a cancel.
    [[nodiscard]] const std::optional<QString> &result() const { return _result; }

    // The Create button and Enter in the field.
    Q_INVOKABLE void create();

Q_SIGNALS:
    void nameChanged();

private:
    QString _name;
    std::optional<QString> _result;
};
