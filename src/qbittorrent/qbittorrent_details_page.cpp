/*
 * Loads one torrent's properties, files and trackers through the shared client, offers them to the
 * view as a list model and maps, and sends the user's edits. Work runs in coroutines started by
 * _run(); an edit goes through _change(), which sends it, reloads with _load() and then calls the
 * callback given at construction. Content is replaced only when the three requests of a load have
 * succeeded; otherwise the earlier content stays and the error is set. Coroutines that use the
 * page again after a wait hold a QPointer and test it first, since the page may have been
 * destroyed meanwhile.
 */
#include "qbittorrent/qbittorrent_details_page.h"

#include "core/prompt_service.h"
#include "qbittorrent/qbittorrent_format.h"

#include <QPointer>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

QString orDash(const QString &text)
{
    return text.isEmpty() ? u"—"_s : text;
}

// A limit in bytes per second as the dialog shows it: whole KiB/s, empty for unlimited.
QString limitField(qint64 bytesPerSecond)
{
    // Whole division drops the remainder: 1536 becomes "1" and 1048576 becomes "1024".
    return bytesPerSecond > 0 ? QString::number(bytesPerSecond / 1024) : QString();
}

// The dialog's KiB/s as bytes per second: 0 (unlimited) for anything that is not a whole number.
qint64 limitValue(const QString &field)
{
    bool ok = false;
    const qint64 kibibytes = field.trimmed().toLongLong(&ok);
    if (!ok)
        return 0;
    // Clamping before the multiplication keeps a huge entry from overflowing qint64, which would
    // be undefined behaviour. An ordinary entry is unaffected: "500" gives 512000.
    constexpr qint64 most = std::numeric_limits<qint64>::max() / 1024;
    return std::clamp(kibibytes, -most, most) * 1024;
}

} // namespace

int QbittorrentFileListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invalid root index has children, so a row reports none.
    return parent.isValid() ? 0 : int(_files.size());
}

QVariant QbittorrentFileListModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes of another model, out of range or with a parent, so the at() below gets an
    // existing row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QbittorrentFile &file = _files.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return file.name;
    case DetailRole:
        // The % operator yields a string builder expression, so it is turned into a QString before
        // it becomes a QVariant.
        return QString(qbittorrentText::percent(file.progress) % u" • "_s % qbittorrentText::bytes(file.size));
    case PriorityChoiceRole:
        return QbittorrentDetailsPage::priorityChoice(file.priority);
    default:
        return {};
    }
}

QHash<int, QByteArray> QbittorrentFileListModel::roleNames() const
{
    // These names replace the default ones, so a QML delegate reads "name" rather than "display".
    return { { NameRole, "name" }, { DetailRole, "detail" }, { PriorityChoiceRole, "priorityChoice" } };
}

// Works in three steps: cut the surplus rows, update the shared ones, append the new ones. Rows
// are matched by position, not by file. Going from 5 files to 3 removes rows 3 and 4 and then
// compares rows 0 to 2; going from 3 to 5 compares the same rows and inserts 3 and 4.
void QbittorrentFileListModel::replace(const QList<QbittorrentFile> &files)
{
    const qsizetype oldCount = _files.size();
    const qsizetype common = std::min(files.size(), _files.size());
    if (_files.size() > files.size()) {
        // Views must be told the range before the list shrinks, hence the last row is computed
        // from the old size.
        beginRemoveRows(QModelIndex(), int(common), int(_files.size() - 1));
        _files.resize(common);
        endRemoveRows();
    }
    for (qsizetype row = 0; row < common; ++row) {
        // Only rows that differ are signalled, so after a priority change the untouched delegates
        // are not refreshed.
        if (!(_files.at(row) == files.at(row))) {
            _files[row] = files.at(row);
            Q_EMIT dataChanged(index(int(row)), index(int(row)));
        }
    }
    if (files.size() > common) {
        beginInsertRows(QModelIndex(), int(common), int(files.size() - 1));
        _files.append(files.mid(common));
        endInsertRows();
    }
    if (_files.size() != oldCount)
        Q_EMIT countChanged();
}

QbittorrentDetailsPage::QbittorrentDetailsPage(std::shared_ptr<QbittorrentClient> client, QbittorrentTorrent torrent,
    std::function<void()> onChanged, Services services, QObject *parent)
    : QObject(parent)
    , _client(std::move(client))
    , _torrent(std::move(torrent))
    , _onChanged(std::move(onChanged))
    , _services(services)
{
    Q_ASSERT(_client && _services.prompts);
}

void QbittorrentDetailsPage::start()
{
    if (_started)
        return;
    // Set before the load begins, so a second call during the first load does nothing. retry()
    // does not look at this flag.
    _started = true;
    _run(_load());
}

QString QbittorrentDetailsPage::progressText() const
{
    return qbittorrentText::percent(_torrent.progress);
}

QString QbittorrentDetailsPage::_rate(qint64 bytesPerSecond)
{
    return qbittorrentText::rate(bytesPerSecond, qbittorrentText::Units::Binary);
}

QString QbittorrentDetailsPage::_bytes(qint64 count)
{
    return qbittorrentText::bytes(count);
}

QVariantList QbittorrentDetailsPage::overview() const
{
    // The save path, totals and tags come from the loaded properties, so there are no cards until
    // a load has succeeded.
    if (!_details)
        return {};
    const auto card = [](const QString &labelKey, const QString &value) {
        return QVariantMap { { u"labelKey"_s, labelKey }, { u"value"_s, value } };
    };
    return {
        card(u"qb_save_path"_s, _details->savePath),
        card(u"qb_total_downloaded"_s, _bytes(_details->totalDownloaded)),
        card(u"qb_total_uploaded"_s, _bytes(_details->totalUploaded)),
        card(u"qb_ratio"_s, QString::number(_torrent.ratio, 'f', 2)),
        card(u"qb_category"_s, orDash(_torrent.category)),
        card(u"qb_tags"_s, orDash(_details->tags)),
    };
}

QVariantList QbittorrentDetailsPage::trackerList() const
{
    QVariantList list;
    for (const QbittorrentTracker &tracker : _trackers) {
        // qBittorrent's status: 0 disabled, 1 not contacted yet, 2 working, 3 updating, 4 not working.
        list.append(QVariantMap { { u"url"_s, tracker.url }, { u"working"_s, tracker.status >= 2 },
            { u"peers"_s, tracker.peers }, { u"message"_s, tracker.message } });
    }
    return list;
}

QStringList QbittorrentDetailsPage::priorityKeys()
{
    // Must stay in the order of `priorities`: the view's chosen position in this list comes back
    // as `choice` in setPriority().
    return { u"qb_skip"_s, u"qb_normal"_s, u"qb_high"_s, u"qb_maximum"_s };
}

int QbittorrentDetailsPage::priorityChoice(qint64 priority)
{
    // The position in `priorities` is the entry: 6 gives 2 and 7 gives 3, while an unlisted value
    // such as 4 falls back to 1, normal.
    const auto found = std::find(priorities.cbegin(), priorities.cend(), priority);
    return found == priorities.cend() ? 1 : int(std::distance(priorities.cbegin(), found));
}

void QbittorrentDetailsPage::_run(QCoro::Task<> task)
{
    // The callback is empty because the coroutines report through members and signals, not through
    // a result.
    QCoro::connect(std::move(task), this, [] {});
}

void QbittorrentDetailsPage::_setLoading(bool loading)
{
    if (loading == _loading)
        return;
    _loading = loading;
    Q_EMIT loadingChanged();
}

void QbittorrentDetailsPage::_setError(std::optional<QString> error)
{
    // Two empty optionals compare equal, so clearing an error that is not there emits nothing.
    if (error == _error)
        return;
    _error = std::move(error);
    Q_EMIT errorChanged();
}

QCoro::Task<> QbittorrentDetailsPage::_load()
{
    // Taken before the first wait; after one, `this` may dangle and only the guard tells.
    QPointer guard(this);
    _setLoading(true);
    _setError(std::nullopt);
    const QString hash = _torrent.hash;
    // Held here: the client outlives the requests even when this page goes meanwhile.
    const std::shared_ptr<QbittorrentClient> client = _client;
    // The three requests run together; each is awaited, so none is left running unobserved.
    QCoro::Task<QbittorrentDetails> detailsTask = client->details(hash);
    // QCoro tasks start when they are called, so this request is already under way while the first
    // is awaited, and the wait lasts about as long as the slowest of the three.
    QCoro::Task<QList<QbittorrentFile>> filesTask = client->files(hash);
    QCoro::Task<QList<QbittorrentTracker>> trackersTask = client->trackers(hash);
    std::optional<QbittorrentDetails> details;
    std::optional<QList<QbittorrentFile>> files;
    std::optional<QList<QbittorrentTracker>> trackers;
    std::optional<QString> failure;
    try {
        details = co_await detailsTask;
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    try {
        files = co_await filesTask;
    } catch (const std::exception &error) {
        // The first failure in await order is kept: if both properties and files fail, the message
        // is that of the properties.
        failure = failure.value_or(messageOf(error));
    }
    try {
        trackers = co_await trackersTask;
    } catch (const std::exception &error) {
        failure = failure.value_or(messageOf(error));
    }
    if (!guard)
        co_return;
    if (failure) {
        _setError(failure);
    } else {
        // No failure means the three optionals are filled, which the dereferences below rely on.
        _details = std::move(details);
        _files.replace(*files);
        _trackers = std::move(*trackers);
        Q_EMIT contentChanged();
    }
    // Comes last, so a view reacting to loadingChanged already finds the new content or the error.
    _setLoading(false);
}

// `request` is taken by value so that the closure and its captures live in this coroutine's frame
// until the awaited call ends. A failed change returns without a reload and without the callback,
// leaving the shown content as it was.
QCoro::Task<> QbittorrentDetailsPage::_change(std::function<QCoro::Task<>(QbittorrentClient &)> request)
{
    QPointer guard(this);
    // The request receives a plain reference, so this copy keeps the client alive should the page
    // go during the wait.
    const std::shared_ptr<QbittorrentClient> client = _client;
    std::optional<QString> failure;
    try {
        co_await request(*client);
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    if (!guard)
        co_return;
    if (failure) {
        _setError(failure);
        co_return;
    }
    // The reload also clears the error of an earlier failure. _load() catches the request failures
    // itself, so the callback below is still reached.
    co_await _load();
    // The change went through even when the reload did not: the list refreshes either way.
    if (guard && _onChanged)
        _onChanged();
}

void QbittorrentDetailsPage::setPriority(int row, int choice)
{
    const QList<QbittorrentFile> &files = _files.files();
    // Also rejects negative numbers, which matters for `choice` because it is cast to an unsigned
    // index. Choice 2 sends priority 6.
    if (row < 0 || row >= files.size() || choice < 0 || choice >= int(priorities.size()))
        return;
    _run(_setPriority(files.at(row), priorities.at(std::size_t(choice))));
}

QCoro::Task<> QbittorrentDetailsPage::_setPriority(QbittorrentFile file, qint64 priority)
{
    // Sends the file's own index rather than its row, with values copied so that a reload cannot
    // alter them.
    auto request = [hash = _torrent.hash, index = file.index, priority](QbittorrentClient &client) {
        return client.setFilePriority(hash, index, priority);
    };
    co_await _change(std::move(request));
}

QCoro::Task<> QbittorrentDetailsPage::_advancedAction(QString action)
{
    QPointer guard(this);
    const QString hash = _torrent.hash;
    std::function<QCoro::Task<>(QbittorrentClient &)> request;
    if (action == u"rename" || action == u"location") {
        const bool rename = action == u"rename";
        PromptRequest::Question question;
        question.title = rename ? u"qb_rename"_s : u"qb_move"_s;
        question.text = rename ? _torrent.name : (_details ? _details->savePath : QString());
        question.acceptText = u"save"_s;
        const std::optional<QString> answer = co_await _services.prompts->askText(std::move(question));
        // The guard is tested before anything else, as the page may have closed while the prompt
        // was open. No answer ends the action without a request.
        if (!guard || !answer)
            co_return;
        const QString text = answer->trimmed();
        // A blank name or path is treated like a cancelled prompt.
        if (text.isEmpty())
            co_return;
        if (rename)
            request = [hash, text](QbittorrentClient &client) { return client.rename(hash, text); };
        else
            request = [hash, text](QbittorrentClient &client) { return client.setLocation(hash, text); };
    } else if (action == u"recheck") {
        request = [hash](QbittorrentClient &client) { return client.recheck(hash); };
    } else if (action == u"reannounce") {
        request = [hash](QbittorrentClient &client) { return client.reannounce(hash); };
    } else {
        // The client refuses any other name before sending it.
        request = [hash, action](QbittorrentClient &client) { return client.moveInQueue(hash, action); };
    }
    co_await _change(std::move(request));
}

QCoro::Task<> QbittorrentDetailsPage::_editOptions()
{
    // The dialog needs the loaded tags and limits, so nothing opens before the first successful
    // load.
    if (!_details)
        co_return;
    QPointer guard(this);
    // A copy, because a reload may replace _details while the dialog is open; setTags() must
    // remove the tags the dialog started from.
    const QbittorrentDetails loaded = *_details;
    PromptRequest::Question question;
    question.title = u"qb_torrent_options"_s;
    question.acceptText = u"save"_s;
    // The order is a contract with the request below, which reads the answers by position: 0
    // category, 1 tags, 2 download limit, 3 upload limit.
    question.fields = {
        { u"qb_category"_s, _torrent.category, QString(), false },
        { u"qb_tags"_s, loaded.tags, QString(), false },
        { u"qb_download_limit"_s, limitField(loaded.downloadLimit), u"KiB/s"_s, true },
        { u"qb_upload_limit"_s, limitField(loaded.uploadLimit), u"KiB/s"_s, true },
    };
    const std::optional<QStringList> answer = co_await _services.prompts->askFields(std::move(question));
    if (!guard || !answer)
        co_return;
    // All three go every time, changed or not, in this order; a failure stops the rest.
    auto request = [hash = _torrent.hash, oldTags = loaded.tags, fields = *answer](
                       QbittorrentClient &client) -> QCoro::Task<> {
        // This lambda is itself a coroutine and reads its captures after each wait, so the closure
        // must outlive the whole run; _change() holds it for that long.
        co_await client.setCategory(hash, fields.at(0).trimmed());
        co_await client.setTags(hash, oldTags, fields.at(1).trimmed());
        // A blank field becomes 0, which lifts the limit.
        co_await client.setSpeedLimits(hash, limitValue(fields.at(2)), limitValue(fields.at(3)));
    };
    co_await _change(std::move(request));
}

QString QbittorrentDetailsPage::torrentStateKey() const
{
    return qbittorrentText::stateKey(_torrent.state);
}
