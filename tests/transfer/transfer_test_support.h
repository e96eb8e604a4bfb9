#pragma once

// Shared pieces of the transfer tests: scripted answers to the transfer dialogs, and a raw
// loopback client for the hosts.

#include "vault/transfer_dialogs.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>

#include <functional>

// Answers each dialog a transfer screen shows with the next step of the script, after the screen
// has started to wait for it. A step may leave the dialog open for the test to drive.
class DialogScript : public QObject
{
public:
    using Step = std::function<void(TransferDialog *dialog)>;

    explicit DialogScript(TransferDialogHost *host)
    {
        connect(host, &TransferDialogHost::requested, this, [this](TransferDialog *dialog) {
            shown.append(dialog->kind());
            if (steps.isEmpty()) {
                QTest::qFail("a dialog was shown that the script does not expect", __FILE__, __LINE__);
                dialog->reject();
                return;
            }
            Step step = steps.takeFirst();
            QPointer<TransferDialog> watched(dialog);
            QMetaObject::invokeMethod(
                this,
                [step = std::move(step), watched] {
                    if (watched)
                        step(watched);
                },
                Qt::QueuedConnection);
        });
    }

    DialogScript &then(Step step)
    {
        steps.append(std::move(step));
        return *this;
    }

    QList<Step> steps;
    QList<TransferDialog::Kind> shown;
};

inline DialogScript::Step accept()
{
    return [](TransferDialog *dialog) { dialog->accept(); };
}

inline DialogScript::Step reject()
{
    return [](TransferDialog *dialog) { dialog->reject(); };
}

inline DialogScript::Step typePassword(const QString &password)
{
    return [password](TransferDialog *dialog) {
        static_cast<TransferPasswordDialog *>(dialog)->setPassword(password);
        dialog->accept();
    };
}

// Keeps the dialog open and hands it to the test.
template<typename Dialog>
DialogScript::Step keep(QPointer<Dialog> &target)
{
    return [&target](TransferDialog *dialog) { target = qobject_cast<Dialog *>(dialog); };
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
