/*
 * Shows the session's credentials as a list and runs adding, editing, deleting and filling as
 * coroutines. A change follows one path: ask the user, alter the session's data in memory, rebuild
 * the list, then save. The dialog can be destroyed or closed while a coroutine waits, so a
 * QPointer is checked after the wait before any member is touched. Saving and filling hold the
 * busy flag, and the user's actions do nothing while it is set. What counts as the current page is
 * settled at construction.
 */
#include "vault/vault_dialog.h"

#include "app/app_strings.h"
#include "core/prompt_service.h"
#include "vault/credential_editor.h"
#include "vault/vault_repository.h"

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

// `session` is kept by reference and must outlive the dialog. `_currentOrigin` is handed to the
// editor, while `_currentOrigins` decides which credentials match. The list is filled last because
// matching reads that set.
VaultDialog::VaultDialog(Services services, VaultSession &session, const QString &currentAddress,
    QSet<QString> currentOrigins, FillAction fill, QObject *parent)
    : DialogController(parent)
    , _services(services)
    , _session(session)
    , _currentOrigin(normalizedOriginIfAny(currentAddress))
    , _securePage(isCredentialAllowedUrl(currentAddress))
    , _currentOrigins(std::move(currentOrigins))
    , _fillAction(std::move(fill))
{
    _refresh();
}

bool VaultDialog::_matches(const VaultCredential &credential) const
{
    const QStringList allowed = credential.allowedOrigins();
    return std::any_of(allowed.cbegin(), allowed.cend(),
        [this](const QString &origin) { return _currentOrigins.contains(origin); });
}

QList<VaultCredential> VaultDialog::_sorted() const
{
    // Match and lower-case name are worked out once per credential instead of at each comparison.
    // The pointers refer into the session's list, which must not change until the copies are made
    // below.
    struct Keyed
    {
        bool matches;
        QString name;
        const VaultCredential *credential;
    };
    const QList<VaultCredential> &stored = _session.data.credentials;
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(stored.size()));
    for (const VaultCredential &credential : stored)
        keyed.push_back({ _matches(credential), credential.name.toLower(), &credential });
    // Plain character order of the lower-case names; equal names keep the vault's order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        // Reached when just one of the two matches, and that one goes first. Stored as "beta",
        // "Alpha", "Zed" with only "Zed" matching, the list becomes "Zed", "Alpha", "beta".
        if (a.matches != b.matches)
            return a.matches;
        return a.name < b.name;
    });
    QList<VaultCredential> sorted;
    sorted.reserve(stored.size());
    for (const Keyed &entry : keyed)
        sorted.append(*entry.credential);
    return sorted;
}

// Rebuilds all the rows from the session, so it must run after each change to the credentials. A
// row takes only the id, name, username, origin and match flag.
void VaultDialog::_refresh()
{
    QList<CredentialListModel::Row> rows;
    for (const VaultCredential &credential : _sorted())
        rows.append({ credential.id, credential.name, credential.username, credential.origin, _matches(credential) });
    _list.reset(std::move(rows));
}

// Gives a copy, not a pointer, because the coroutines started with it wait on the user while the
// session's list may change. An unknown id gives nullopt, and the callers then do nothing.
std::optional<VaultCredential> VaultDialog::_stored(const QString &id) const
{
    for (const VaultCredential &credential : _session.data.credentials) {
        if (credential.id == id)
            return credential;
    }
    return std::nullopt;
}

void VaultDialog::edit(const QString &id)
{
    if (const auto credential = _stored(id))
        _run(_edit(*credential));
}

void VaultDialog::remove(const QString &id)
{
    if (const auto credential = _stored(id))
        _run(_delete(*credential));
}

void VaultDialog::fill(const QString &id)
{
    if (const auto credential = _stored(id))
        _run(_fill(*credential));
}

// Without a credential this adds a new one; otherwise it edits the given copy. The session is
// untouched until the editor has closed with a result.
QCoro::Task<> VaultDialog::_edit(std::optional<VaultCredential> credential)
{
    if (busy() || isClosed() || !_services.dialogs)
        co_return;
    QPointer guard(this);
    auto *editor = new CredentialEditor(std::move(credential), _currentOrigin, *_services.clock, this);
    editor->setAvailableWidth(availableWidth());
    co_await _services.dialogs->show(editor);
    // The editor is a child of this dialog and is destroyed with it, so this check has to come
    // before `editor` is used again.
    if (!guard)
        co_return;
    const std::optional<VaultCredential> result = editor->result();
    editor->deleteLater();
    if (!result || isClosed())
        co_return;

    // The entry is looked up by id only now, after the wait. An id no longer in the list, or a new
    // one, is appended.
    QList<VaultCredential> &stored = _session.data.credentials;
    const auto same = std::find_if(
        stored.begin(), stored.end(), [&result](const VaultCredential &c) { return c.id == result->id; });
    if (same != stored.end())
        *same = *result;
    else
        stored.append(*result);
    // Before the save, so the list agrees with the session even if writing fails.
    _refresh();
    co_await _save();
}

QCoro::Task<> VaultDialog::_delete(VaultCredential credential)
{
    if (busy() || isClosed() || !_services.prompts)
        co_return;
    QPointer guard(this);
    PromptRequest::Question question;
    question.title = u"delete_credential"_s;
    question.message = _services.strings
        ? _services.strings->format(u"credential_deleted_warning"_s, { { u"name"_s, credential.name } })
        : u"credential_deleted_warning"_s;
    question.acceptText = u"delete"_s;
    question.rejectText = u"cancel"_s;
    question.destructive = true;
    const bool sure = co_await _services.prompts->confirm(question);
    // The guard is tested first: isClosed() may not be called on a destroyed dialog.
    if (!guard || !sure || isClosed())
        co_return;
    _session.data.credentials.removeIf([&credential](const VaultCredential &c) { return c.id == credential.id; });
    _refresh();
    co_await _save();
}

QCoro::Task<> VaultDialog::_save()
{
    QPointer guard(this);
    _setBusy(true);
    _clearError();
    // The handler only notes the failure, because the dialog may be gone by then; the guard is
    // checked before the error is shown.
    bool failed = false;
    try {
        co_await _services.repository->save(_session);
    } catch (const std::exception &) {
        failed = true;
    }
    if (!guard)
        co_return;
    // The change stays in the session and is written with the next save that succeeds.
    if (failed)
        _setError(u"vault_save_failed"_s);
    _setBusy(false);
}

QCoro::Task<> VaultDialog::_fill(VaultCredential credential)
{
    // The page and the match are checked here as well, so an id whose credential does not belong
    // to the current page is never handed to the fill action.
    if (!_securePage || !_matches(credential) || busy() || isClosed() || !_fillAction)
        co_return;
    QPointer guard(this);
    _setBusy(true);
    _clearError();
    bool filled = false;
    try {
        filled = co_await _fillAction(std::move(credential));
    } catch (const std::exception &) {
        // An exception ends like a page without a login form: the dialog stays open and shows the
        // error. It closes only after a successful fill.
        filled = false;
    }
    if (!guard)
        co_return;
    _setBusy(false);
    if (!filled) {
        _setError(u"no_login_form"_s);
        co_return;
    }
    close();
}
