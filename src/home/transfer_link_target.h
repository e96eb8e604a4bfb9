#pragma once

#include <QObject>
#include <QString>

// What the screen of an unlocked vault offers the transfer links the program is handed: it
// shows such a link on its transfer page. The link router finds it on the gate's screen with
// qobject_cast, without knowing the screen.
class TransferLinkTarget
{
public:
    virtual ~TransferLinkTarget() = default;
    // Shows `link` on the transfer page; nothing goes over the network before the user confirms.
    virtual void openTransferLink(const QString &link) = 0;
};

#define TransferLinkTarget_iid "app.oakharbor.TransferLinkTarget"
Q_DECLARE_INTERFACE(TransferLinkTarget, TransferLinkTarget_iid)
