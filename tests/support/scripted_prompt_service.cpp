/*
 * Settles each question at once from the queue, so the caller resumes with a request already
 * accepted or rejected.
 */
#include "scripted_prompt_service.h"

#include <QTest>

QCoro::Task<PromptRequest *> ScriptedPromptService::ask(PromptRequest::Question question)
{
    _asked.append(question);
    auto *request = new PromptRequest(std::move(question), this);
    // Deletion waits for the event loop, so the caller can still read the request right after
    // co_await.
    request->deleteLater();
    if (_answers.isEmpty()) {
        QTest::qFail("a prompt was shown that the test did not script", __FILE__, __LINE__);
        request->reject();
        co_return request;
    }
    const QVariant answer = _answers.takeFirst();
    if (answer.typeId() == QMetaType::Bool)
        answer.toBool() ? request->accept() : request->reject();
    else if (answer.isValid())
        request->accept(answer);
    else
        request->reject();
    co_return request;
}
