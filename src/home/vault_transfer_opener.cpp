/*
 * Creates the transfer page on demand, keeps at most one, and signals pageChanged when it opens or
 * closes.
 */
#include "home/vault_transfer_opener.h"

VaultTransferOpener::VaultTransferOpener(VaultRepository *repository, VaultSession *session,
    VaultTransferServices services, std::function<void()> onClosed)
    : _repository(repository)
    , _session(session)
    , _services(std::move(services))
    , _onClosed(std::move(onClosed))
{ }

VaultTransferOpener::~VaultTransferOpener()
{
    // Left to QObject's destructor, a child page would outlive this class's members; deleting null
    // does nothing.
    delete _page.data();
}

bool VaultTransferOpener::available() const
{
    return _repository && _session && _services.interfaces && _services.dialogs;
}

void VaultTransferOpener::open()
{
    if (_page || !available())
        return;
    _page = new VaultTransferPage(*_repository, *_session, _services, this);
    connect(_page, &VaultTransferPage::closeRequested, this, &VaultTransferOpener::closePage);
    connect(_page, &VaultTransferPage::configurationApplied, this, &VaultTransferOpener::configurationApplied);
    Q_EMIT pageChanged();
}

void VaultTransferOpener::openLink(const QString &link)
{
    open();
    // Still null when transfer is unavailable; a page that was already open takes the new link.
    if (_page)
        _page->openLink(link);
}

void VaultTransferOpener::closePage()
{
    if (!_page)
        return;
    VaultTransferPage *page = _page;
    // Cleared before the signal, so slots read a null page and a nested closePage returns at once.
    _page = nullptr;
    Q_EMIT pageChanged();
    // The view lets go of the page on pageChanged; the page goes after it, with its dialogs.
    page->deleteLater();
    if (_onClosed)
        _onClosed();
}
