#pragma once

// Shared pieces of the transfer tests: scripted answers to the transfer dialogs, and a raw
// loopback client for the hosts.

#include "support/scripted_dialog_host.h"
#include "vault/transfer_dialogs.h"

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>

// Steps of a ScriptedDialogHost's script for the transfer dialogs. A step given a dialog of
// another kind fails the test.
inline ScriptedDialogHost::Step accept()
{
    return [](DialogController *dialog) {
        auto *transfer = qobject_cast<TransferDialog *>(dialog);
        QVERIFY(transfer);
        transfer->accept();
    };
}

inline ScriptedDialogHost::Step typePassword(const QString &password)
{
    return [password](DialogController *dialog) {
        auto *asked = qobject_cast<TransferPasswordDialog *>(dialog);
        QVERIFY(asked);
        asked->setPassword(password);
        asked->accept();
    };
}

inline ScriptedDialogHost::Step pasteLink(const QString &link)
{
    return [link](DialogController *dialog) {
        auto *scan = qobject_cast<TransferScanDialog *>(dialog);
        QVERIFY(scan);
        scan->setLink(link);
        scan->accept();
    };
}

// Keeps the dialog open and hands it to the test.
template<typename Dialog>
ScriptedDialogHost::Step keep(QPointer<Dialog> &target)
{
    return [&target](DialogController *dialog) {
        target = qobject_cast<Dialog *>(dialog);
        QVERIFY(target);
    };
}

// Sends raw bytes to 127.0.0.1:`port` and returns what comes back before the server closes, or
// before `timeoutMs`.
inline QByteArray exchange(quint16 port, const QByteArray &request, int timeoutMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    QByteArray answer;
    // A server that never closes is the caller's to judge from what came back.
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    answer += socket.readAll();
    return answer;
}

// The status code of a raw HTTP answer; 0 when there was none.
inline int statusOf(const QByteArray &answer)
{
    if (!answer.startsWith("HTTP/1.1 "))
        return 0;
    return answer.mid(9, 3).toInt();
}
