#pragma once

#include "core/dialog_host.h"

#include <QList>
#include <QPointer>

#include <functional>

// Shows dialogs to a script instead of a user. Each dialog shown runs the next step of the
// script with it (a step may fill in an editor and submit it, or close it); a dialog the step
// leaves open stays open until the test closes it. With no step left the dialog stays open too.
class ScriptedDialogHost : public DialogHost
{
    Q_OBJECT

public:
    using Step = std::function<void(DialogController *dialog)>;

    using DialogHost::DialogHost;

    void script(Step step) { _steps.append(std::move(step)); }
    // Every dialog shown so far, oldest first (null once deleted).
    [[nodiscard]] const QList<QPointer<DialogController>> &shown() const { return _shown; }
    [[nodiscard]] int remaining() const { return int(_steps.size()); }

    QCoro::Task<> show(DialogController *dialog) override;

private:
    QList<Step> _steps;
    QList<QPointer<DialogController>> _shown;
};
