/*
 * Turns the two typed vault calls into invokeMethod() calls and accepts an answer only in its
 * exact type, so a null or unexpected value becomes an empty string or false. Exceptions from
 * invokeMethod() pass on to the awaiting caller.
 */
#include "platform/android_vault_channel.h"

using namespace Qt::StringLiterals;

PlatformChannelException::PlatformChannelException(QString code, const QString &message)
    : std::runtime_error(message.toStdString())
    , _code(std::move(code))
{ }

QCoro::Task<QString> AndroidVaultChannel::getVaultAuthMode()
{
    const QVariant result = co_await invokeMethod(QString(getVaultAuthModeMethod), {});
    co_return result.typeId() == QMetaType::QString ? result.toString() : QString();
}

QCoro::Task<bool> AndroidVaultChannel::verifyVaultIdentity(
    bool deviceCredential, QString title, QString cancel)
{
    const QVariantMap arguments {
        { u"deviceCredential"_s, deviceCredential },
        { u"title"_s, title },
        { u"cancel"_s, cancel },
    };
    const QVariant result = co_await invokeMethod(QString(verifyVaultIdentityMethod), arguments);
    // toBool() also converts other types, so without the type check a number 1 would count as
    // verified.
    co_return result.typeId() == QMetaType::Bool &&result.toBool();
}
