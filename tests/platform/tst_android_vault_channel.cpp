/*
 * Checks how the vault channel's typed calls turn into a method name with an argument map, and how
 * raw answers turn back into a bool or a string. A test sets an answer under a method name, runs
 * the call through result(), then inspects the calls the fake recorded.
 */
#include "platform/fake_android_vault_channel.h"

#include <QCoroTask>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

template<typename T>
T result(QCoro::Task<T> task)
{
    // Empty means not answered yet, which a plain T could not tell from an answer of false or an
    // empty string. It is declared before the context, so the context dies first and a late answer
    // cannot write into it.
    std::optional<T> value;
    QObject context;
    QCoro::connect(std::move(task), &context, [&value](T v) { value = std::move(v); });
    [[maybe_unused]] const bool answered = QTest::qWaitFor([&value] { return value.has_value(); }, 1000);
    // After a second without an answer this throws std::bad_optional_access, so a stuck task
    // cannot pass for a result.
    return value.value();
}

} // namespace

class TestAndroidVaultChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void verifyVaultIdentitySendsTheArguments()
    {
        FakeAndroidVaultChannel channel;
        channel.setAnswer(u"verifyVaultIdentity"_s, true);
        QVERIFY(result(channel.verifyVaultIdentity(true, u"Déverrouiller"_s, u"Annuler"_s)));

        QCOMPARE(channel.calls().size(), 1);
        const auto &call = channel.calls().first();
        QCOMPARE(call.method, u"verifyVaultIdentity"_s);
        const QVariantMap expected {
            { u"deviceCredential"_s, true },
            { u"title"_s, u"Déverrouiller"_s },
            { u"cancel"_s, u"Annuler"_s },
        };
        QCOMPARE(call.arguments, expected);
        // QVariant equality converts between numeric kinds, so 1 would equal true in the map
        // comparison; this pins a real bool.
        QCOMPARE(call.arguments.value(u"deviceCredential"_s).typeId(), QMetaType::Bool);
    }

    // Only an explicit true verifies the user; no answer, or an answer of another kind, does not.
    void verifyVaultIdentityAnswers_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("verified");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("no answer") << QVariant() << false;
        // QVariant::toBool() would turn this text, and the number 1 below, into true, so the kind
        // has to be checked before the value.
        QTest::newRow("text \"true\"") << QVariant(u"true"_s) << false;
        QTest::newRow("number 1") << QVariant(1) << false;
    }

    void verifyVaultIdentityAnswers()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, verified);
        FakeAndroidVaultChannel channel;
        channel.setAnswer(u"verifyVaultIdentity"_s, answer);
        QCOMPARE(result(channel.verifyVaultIdentity(false, u"t"_s, u"c"_s)), verified);
    }

    void getVaultAuthMode()
    {
        FakeAndroidVaultChannel channel;
        // With no answer set, the mode is an empty string, and the call is still recorded.
        QCOMPARE(result(channel.getVaultAuthMode()), QString());
        channel.setAnswer(u"getVaultAuthMode"_s, u"biometricStrong"_s);
        QCOMPARE(result(channel.getVaultAuthMode()), u"biometricStrong"_s);
        QCOMPARE(channel.calls().size(), 2);
        QCOMPARE(channel.calls().first().method, u"getVaultAuthMode"_s);
        QVERIFY(channel.calls().first().arguments.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAndroidVaultChannel)
#include "tst_android_vault_channel.moc"
