/*
 * Keeps at most one link waiting and tries to hand it on when it arrives and again at each state
 * change of the gate.
 */
#include "home/transfer_link_router.h"

#include "home/transfer_link_target.h"
#include "vault/vault_gate.h"

using namespace Qt::StringLiterals;

TransferLinkRouter::TransferLinkRouter(VaultGate &gate, QObject *parent)
    : QObject(parent)
    , _gate(&gate)
{
    connect(&gate, &VaultGate::stateChanged, this, &TransferLinkRouter::_tryDeliver);
}

bool TransferLinkRouter::isTransferLink(const QString &argument)
{
    return argument.trimmed().startsWith(u"velmora:"_s, Qt::CaseInsensitive);
}

void TransferLinkRouter::deliver(const QString &link)
{
    if (!isTransferLink(link))
        return;
    _pending = link.trimmed();
    _tryDeliver();
}

void TransferLinkRouter::_tryDeliver()
{
    if (_pending.isEmpty() || !_gate)
        return;
    if (_gate->state() == VaultGate::State::Setup && _gate->setup()) {
        // The exchange empties _pending before openLink runs, so a state change during the call
        // cannot deliver the link twice.
        _gate->setup()->openLink(std::exchange(_pending, QString()));
    } else if (_gate->state() == VaultGate::State::Unlocked) {
        // A null shell, or one without the interface, leaves the link waiting.
        if (auto *target = qobject_cast<TransferLinkTarget *>(_gate->shell()))
            target->openTransferLink(std::exchange(_pending, QString()));
    }
}
