#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class VaultGate;

// Takes the "velmora://" links the program is opened with, or that a second start hands over, to
// where they can be used: the transfer page of an unlocked vault, or the setup screen's import on a
// device without a vault. A link that arrives while the vault is locked waits for the unlock. The
// link is only shown there; nothing goes over the network before the user confirms it.
class TransferLinkRouter : public QObject
{
    Q_OBJECT

public:
    explicit TransferLinkRouter(VaultGate &gate, QObject *parent = nullptr);

    // Whether `argument` is a link for this router (the scheme "velmora", in any case).
    static bool isTransferLink(const QString &argument);

    // Delivers `link` now if the gate shows a screen that takes it, else when it does; a newer
    // link replaces one still waiting. Anything that is not a transfer link is ignored.
    void deliver(const QString &link);
    [[nodiscard]] const QString &pending() const { return _pending; }

private:
    void _tryDeliver();

    QPointer<VaultGate> _gate;
    QString _pending;
};
