// Links that open the program: a second start hands its link to the running one over an
// owner-only local socket, and the link reaches the screen that can use it.
#include "app/app_strings.h"
#include "core/await_blocking.h"
#include "home/gate_shell.h"
#include "home/transfer_link_router.h"
#include "platform/fake_network_interfaces.h"
#include "platform/single_instance.h"
#include "support/scripted_prompt_service.h"
#include "support/vault_gate_fixture.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString sampleLink = u"velmora://vault-transfer?v=1&m=pull&u=aHR0cDovLzEyNy4wLjAuMToxLzEyMw%3D%3D&k=x"_s;

// What a second start does, from another thread: this one keeps serving the socket.
bool sendFromAnotherStart(const QString &key, const QString &message)
{
    bool sent = false;
    std::thread second([&] {
        SingleInstance instance(key);
        sent = instance.sendToRunning(message);
    });
    // The answer is `sent` itself; the wait only gives the running side time to take it.
    (void)QTest::qWaitFor([&] { return second.joinable() && sent; }, 3000);
    second.join();
    return sent;
}

} // namespace

class TestTransferLinks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handOver()
    {
        QTemporaryDir data;
        const QString key = SingleInstance::keyFor(data.path());
        QCOMPARE(key, SingleInstance::keyFor(data.path() + u"/"_s));
        QVERIFY(key != SingleInstance::keyFor(u"/tmp/elsewhere"_s));
        SingleInstance first(key);
        // Nobody runs yet: the start goes on, and listens.
        QVERIFY(!first.sendToRunning(QString(), std::chrono::milliseconds(200)));
        QVERIFY(first.listen());
        const QFileInfo socket(first.socketPath());
        QVERIFY(socket.exists());
        QCOMPARE(socket.permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());

        QSignalSpy received(&first, &SingleInstance::messageReceived);
        QVERIFY(sendFromAnotherStart(key, sampleLink));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.takeFirst().first().toString(), sampleLink);
        QVERIFY(sendFromAnotherStart(key, QString()));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.takeFirst().first().toString(), QString());
    }

    // A socket left by a program that ended without cleaning up does not stop the next start.
    void staleSocket()
    {
        QTemporaryDir data;
        SingleInstance next(SingleInstance::keyFor(data.path()));
        // What a program killed mid-run leaves: the socket's file, with nobody behind it.
        QFile leftOver(next.socketPath());
        QVERIFY(leftOver.open(QIODevice::WriteOnly));
        leftOver.close();
        QVERIFY(!next.sendToRunning(QString(), std::chrono::milliseconds(200)));
        QVERIFY(next.listen());
    }

    // A sampleLink reaches the setup screen's scanning entry, or waits for the unlock and then opens
    // the transfer page with it; nothing else is taken for a sampleLink.
    void routing()
    {
        VaultGateFixture vault;
        AppStrings strings(u"en"_s);
        ScriptedPromptService prompts;
        FakeNetworkInterfaces interfaces;
        DialogHost dialogs;
        VaultTransferServices transfer;
        transfer.preferences = &vault.settings;
        transfer.dialogs = &dialogs;
        transfer.interfaces = &interfaces;
        VaultGate::Services services = vault.services(&strings, &prompts);
        services.transfer = transfer;
        services.makeShell = [&](VaultGate &gate) -> QObject * {
            HomeShell::Services shell;
            shell.preferences = &vault.settings;
            shell.strings = &strings;
            shell.transfer = transfer;
            return makeShellForGate(gate, std::move(shell));
        };
        auto gate = std::make_unique<VaultGate>(services);
        auto router = std::make_unique<TransferLinkRouter>(*gate);
        gate->start();
        QTRY_COMPARE(gate->state(), VaultGate::State::Setup);

        QVERIFY(!TransferLinkRouter::isTransferLink(u"--help"_s));
        QVERIFY(TransferLinkRouter::isTransferLink(u" VELMORA://vault-transfer?v=1"_s));
        router->deliver(u"https://example.com/"_s);
        QVERIFY(router->pending().isEmpty());
        router->deliver(sampleLink);
        QTRY_COMPARE(dialogs.open().size(), 1);
        auto *scan = qobject_cast<TransferScanDialog *>(dialogs.open().first());
        QVERIFY(scan);
        QCOMPARE(scan->link(), sampleLink);
        scan->reject();
        router.reset();
        gate.reset();

        // A vault exists and is locked: the sampleLink waits for the session.
        VaultSession session = awaitBlocking(vault.repository.create(u"correct horse battery"_s));
        gate = std::make_unique<VaultGate>(services);
        router = std::make_unique<TransferLinkRouter>(*gate);
        gate->start();
        QTRY_COMPARE(gate->state(), VaultGate::State::Locked);
        router->deliver(sampleLink);
        QCOMPARE(router->pending(), sampleLink);
        gate->_acceptSession(std::move(session));
        QTRY_VERIFY(router->pending().isEmpty());
        auto *shell = qobject_cast<HomeShell *>(gate->shell());
        QVERIFY(shell && shell->transfer()->page());
        QTRY_COMPARE(dialogs.open().size(), 1);
        scan = qobject_cast<TransferScanDialog *>(dialogs.open().first());
        QVERIFY(scan);
        QCOMPARE(scan->link(), sampleLink);
        scan->reject();
        shell->transfer()->closePage();
        QVERIFY(!shell->transfer()->page());
    }
};

QTEST_GUILESS_MAIN(TestTransferLinks)
#include "tst_transfer_links.moc"
