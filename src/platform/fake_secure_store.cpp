/*
 * Keeps the entries in a map and sends read, write and remove through _enter() first, which logs
 * the call and then returns, fails or hangs. Each operation touches the map only after _enter()
 * has returned, so a call made to fail changes no entry but still shows in calls().
 */
#include "platform/fake_secure_store.h"

#include <QCoroTimer>

using namespace Qt::StringLiterals;

FakeSecureStore::FakeSecureStore(QString serviceName)
    : _serviceName(std::move(serviceName))
{ }

void FakeSecureStore::setFailure(std::optional<SecureStoreException::Kind> kind)
{
    for (const auto operation : { Operation::Read, Operation::Write, Operation::Remove })
        setFailure(operation, kind);
}

void FakeSecureStore::setFailure(Operation operation, std::optional<SecureStoreException::Kind> kind)
{
    if (kind)
        _failures.insert(operation, *kind);
    else
        _failures.remove(operation);
}

void FakeSecureStore::setHang(std::optional<std::chrono::milliseconds> timeout)
{
    _hang = timeout;
}

QCoro::Task<> FakeSecureStore::_enter(Operation operation, const QString &line)
{
    _calls.append(line);
    // Checked before the failures: while a hang is set, a call ends in TimedOut even if its
    // operation has another failure set.
    if (_hang) {
        const auto timeout = *_hang;
        // A call already waiting here still ends in TimedOut when setHang() is reset meanwhile.
        co_await QCoro::sleepFor(timeout);
        throw SecureStoreException(SecureStoreException::Kind::TimedOut, u"The fake store hung."_s);
    }
    if (const auto failure = _failures.constFind(operation); failure != _failures.cend())
        throw SecureStoreException(*failure, u"The fake store was told to fail."_s);
}

QCoro::Task<QString> FakeSecureStore::read(QString key)
{
    co_await _enter(Operation::Read, u"read "_s + key);
    const auto entry = _entries.constFind(key);
    if (entry == _entries.cend())
        throw SecureStoreException(SecureStoreException::Kind::NotFound, u"No entry."_s);
    co_return *entry;
}

QCoro::Task<> FakeSecureStore::write(QString key, QString value)
{
    co_await _enter(Operation::Write, u"write "_s + key);
    _entries.insert(key, value);
}

QCoro::Task<> FakeSecureStore::remove(QString key)
{
    co_await _enter(Operation::Remove, u"remove "_s + key);
    // Removing a key without an entry succeeds too, unlike reading one.
    _entries.remove(key);
}
