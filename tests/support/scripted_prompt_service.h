#pragma once

#include <QList>
#include <QVariant>

#include "core/prompt_service.h"

// Answers prompts from a script instead of a user. Each question takes the next answer:
// for confirm a bool, for chooseOne an int (or invalid to dismiss), for askText a QString
// (or invalid to dismiss), for inform anything (it closes). Asking with no answer left fails
// the test.
class ScriptedPromptService : public PromptService
{
    Q_OBJECT

public:
    using PromptService::PromptService;

    void script(QVariant answer) { _answers.append(std::move(answer)); }
    [[nodiscard]] const QList<PromptRequest::Question> &asked() const { return _asked; }
    [[nodiscard]] int remaining() const { return int(_answers.size()); }

protected:
    QCoro::Task<PromptRequest *> ask(PromptRequest::Question question) override;

private:
    QList<QVariant> _answers;
    QList<PromptRequest::Question> _asked;
};
