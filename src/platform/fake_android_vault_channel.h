#pragma once

#include "platform/android_vault_channel.h"

#include <QHash>
#include <QList>

#include <optional>

// An AndroidVaultChannel for tests: answers each method as it is told (a null QVariant, "no
// answer", by default) and records every call with its arguments.
class FakeAndroidVaultChannel final : public AndroidVaultChannel
{
public:
    struct Call
    {
        QString method;
        QVariantMap arguments;
    };

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override
    {
        _calls.append({ method, arguments });
        if (const auto error = _errors.constFind(method); error != _errors.cend())
            throw PlatformChannelException(*error, QStringLiteral("The fake channel was told to fail."));
        co_return _answers.value(method);
    }

    void setAnswer(const QString &method, QVariant answer) { _answers.insert(method, std::move(answer)); }
    // Calls of `method` get an error answer with this code; std::nullopt ends it.
    void setError(const QString &method, std::optional<QString> code)
    {
        if (code)
            _errors.insert(method, *code);
        else
            _errors.remove(method);
    }

    [[nodiscard]] const QList<Call> &calls() const { return _calls; }

private:
    QHash<QString, QVariant> _answers;
    QHash<QString, QString> _errors;
    QList<Call> _calls;
};
