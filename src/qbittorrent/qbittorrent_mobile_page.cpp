/*
 * Keeps a torrent list in step with one server connection. Connecting signs in, loads once and
 * starts a timer; a refresh merges the changes into the sync state, and the resulting torrents
 * pass through filter and search into the model. User actions share one path: send the request,
 * refresh at once, look again after a short delay. Coroutines that talk to the server note the
 * generation before they wait and drop their result if the page is gone or the number has moved
 * on.
 */
#include "qbittorrent/qbittorrent_mobile_page.h"

#include "app/app_strings.h"
#include "core/prompt_service.h"
#include "core/secret_bytes.h"
#include "qbittorrent/qbittorrent_details_page.h"
#include "qbittorrent/qbittorrent_format.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>
#include <QtConcurrent>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// A torrent counts as complete from 99.99 %: the progress is a rounded fraction, and a
// finished torrent may report a hair below 1.
constexpr double completeFrom = 0.9999;

// The one place that pairs filters with their names, read in both directions. The row order is
// also the order filterNames() returns.
const QList<std::pair<QbittorrentFilter, QString>> &filterTable()
{
    static const QList<std::pair<QbittorrentFilter, QString>> table {
        { QbittorrentFilter::all, u"all"_s },
        { QbittorrentFilter::downloading, u"downloading"_s },
        { QbittorrentFilter::completed, u"completed"_s },
        { QbittorrentFilter::stopped, u"stopped"_s },
        { QbittorrentFilter::error, u"error"_s },
    };
    return table;
}

} // namespace

QbittorrentMobilePage::QbittorrentMobilePage(
    QString url, std::optional<QbittorrentCredential> credential, Services services, QObject *parent)
    : QObject(parent)
    , _url(std::move(url))
    , _credential(std::move(credential))
    , _services(std::move(services))
{
    // Prompts and strings are used later without a null check, so the owner must set both; the
    // callbacks and the preferences may be absent.
    Q_ASSERT(_services.prompts && _services.strings);
    _model.setStrings(_services.strings);
    _timer.setInterval(_services.refreshInterval);
    connect(&_timer, &QTimer::timeout, this, &QbittorrentMobilePage::_tick);
    // Starting a running single-shot timer begins its delay anew, so several quick actions end in
    // one further look.
    _settle.setSingleShot(true);
    _settle.setInterval(_services.settleDelay);
    connect(&_settle, &QTimer::timeout, this, &QbittorrentMobilePage::_tick);
}

void QbittorrentMobilePage::_tick()
{
    // A slow server may still be answering the previous tick: the requests must not pile up.
    if (_tickRunning)
        return;
    _tickRunning = true;
    // The flag is cleared when the task ends, which includes its early returns; if it stayed set,
    // no later tick would refresh.
    QCoro::connect(_refresh(true), this, [this] { _tickRunning = false; });
}

void QbittorrentMobilePage::setActive(bool active)
{
    if (active == _active)
        return;
    _active = active;
    // On a running timer this begins the countdown again with the new interval; a stopped timer
    // stays stopped.
    _timer.setInterval(_active ? _services.refreshInterval : _services.backgroundInterval);
    // The timer runs only while connected; what the list missed meanwhile comes at once.
    if (_active && _timer.isActive())
        _tick();
}

QbittorrentMobilePage::~QbittorrentMobilePage()
{
    _timer.stop();
    // Requests still running end inside close(); their steps see the new generation and stop.
    ++_generation;
    _stopClient();
    if (_credential)
        wipe(_credential->password);
}

void QbittorrentMobilePage::start()
{
    if (_started)
        return;
    _started = true;
    _run(_connect());
}

void QbittorrentMobilePage::setInputs(QString url, std::optional<QbittorrentCredential> credential)
{
    if (url == _url && credential == _credential)
        return;
    _url = std::move(url);
    // The old password is wiped before the assignment, because afterwards the page no longer has
    // hold of it.
    if (_credential)
        wipe(_credential->password);
    _credential = std::move(credential);
    Q_EMIT inputsChanged();
    // The details belong to the client that goes.
    _dropDetails();
    // _connect() raises the generation, so requests begun with the old address or account can no
    // longer change the page.
    _run(_connect());
}

QString QbittorrentMobilePage::filterName() const
{
    for (const auto &[filter, name] : filterTable()) {
        if (filter == _filter)
            return name;
    }
    return {};
}

QStringList QbittorrentMobilePage::filterNames()
{
    QStringList names;
    for (const auto &entry : filterTable())
        names.append(entry.second);
    return names;
}

void QbittorrentMobilePage::setFilter(const QString &name)
{
    for (const auto &[filter, filterName] : filterTable()) {
        // An unknown name matches no row, and the filter already in force is skipped, so neither
        // emits a signal or rebuilds the list.
        if (filterName != name || filter == _filter)
            continue;
        _filter = filter;
        Q_EMIT filterChanged();
        _showVisible();
    }
}

void QbittorrentMobilePage::setSearch(const QString &search)
{
    if (search == _search)
        return;
    _search = search;
    Q_EMIT searchChanged();
    // The search works on the torrents already held; no request is sent.
    _showVisible();
}

// The views overlap: a stopped torrent at 0.99995 appears under completed and stopped, but not
// under downloading. Downloading is the remainder, whatever is neither complete, stopped nor in
// error.
bool QbittorrentMobilePage::_passes(const QbittorrentTorrent &torrent, QbittorrentFilter filter)
{
    const bool complete = torrent.progress >= completeFrom;
    switch (filter) {
    case QbittorrentFilter::all:
        return true;
    case QbittorrentFilter::downloading:
        return !complete && !torrent.isStopped() && !torrent.hasError();
    case QbittorrentFilter::completed:
        return complete;
    case QbittorrentFilter::stopped:
        return torrent.isStopped();
    case QbittorrentFilter::error:
        return torrent.hasError();
    }
    return false;
}

QList<QbittorrentTorrent> QbittorrentMobilePage::_visible() const
{
    QList<QbittorrentTorrent> visible;
    for (const QbittorrentTorrent &torrent : _torrents) {
        // An empty search passes every name, since a string always contains the empty string.
        if (torrent.name.contains(_search, Qt::CaseInsensitive) && _passes(torrent, _filter))
            visible.append(torrent);
    }
    return visible;
}

QString QbittorrentMobilePage::_rate(qint64 bytesPerSecond)
{
    return qbittorrentText::rate(bytesPerSecond, qbittorrentText::Units::Short);
}

void QbittorrentMobilePage::_receive(QList<QbittorrentTorrent> torrents)
{
    _torrents = std::move(torrents);
    _showVisible();
}

void QbittorrentMobilePage::_showVisible()
{
    _model.update(_visible());
}

// Returns a copy, so a caller can keep the torrent across a wait while a refresh replaces the
// list.
std::optional<QbittorrentTorrent> QbittorrentMobilePage::_torrentByHash(const QString &hash) const
{
    for (const QbittorrentTorrent &torrent : _torrents) {
        if (torrent.hash == hash)
            return torrent;
    }
    return std::nullopt;
}

// Starts a task nobody waits for. A QCoro task runs at once up to its first suspension, so what it
// sets before that is in place when this returns.
void QbittorrentMobilePage::_run(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

void QbittorrentMobilePage::_activity()
{
    if (_services.onActivity)
        _services.onActivity();
}

QVariantList QbittorrentMobilePage::speedHistory() const
{
    QVariantList history;
    history.reserve(_speeds.size());
    // Ages count back from the newest sample, not from the present: samples at 1000, 6000 and
    // 11000 ms give 10, 5 and 0.
    const qint64 last = _speeds.isEmpty() ? 0 : _speeds.last().atMillis;
    for (const SpeedSample &sample : _speeds) {
        history.append(QVariantMap { { u"age"_s, double(last - sample.atMillis) / 1000.0 },
            { u"down"_s, double(sample.speeds.downloadSpeed) }, { u"up"_s, double(sample.speeds.uploadSpeed) } });
    }
    return history;
}

bool QbittorrentMobilePage::completionNotices() const
{
    return !_services.preferences || _services.preferences->value(completionNoticesKey, true).toBool();
}

void QbittorrentMobilePage::setCompletionNotices(bool on)
{
    // Compares with the stored value, or with the default of true if none is stored. Without
    // preferences there is nowhere to keep the choice, so the call has no effect.
    if (!_services.preferences || on == completionNotices())
        return;
    _services.preferences->setValue(completionNoticesKey, on);
    _services.preferences->sync();
    Q_EMIT completionNoticesChanged();
}

// The stored text is compared as a whole; any text not listed here gets the general connection
// message.
QString QbittorrentMobilePage::errorKey() const
{
    if (!_error)
        return {};
    if (*_error == QbittorrentException::banned)
        return u"qb_banned"_s;
    if (*_error == QbittorrentException::authenticationFailed)
        return u"qb_login_refused"_s;
    // qBittorrent took nothing of a link, or refused a file as no torrent (415).
    if (*_error == QbittorrentException::notAdded || *_error == u"http_415")
        return u"qb_link_invalid"_s;
    return u"qb_connection_failed"_s;
}

void QbittorrentMobilePage::_setLoading(bool loading)
{
    if (loading == _loading)
        return;
    _loading = loading;
    Q_EMIT loadingChanged();
}

void QbittorrentMobilePage::_setError(std::optional<QString> error)
{
    if (error == _error)
        return;
    _error = std::move(error);
    Q_EMIT errorChanged();
}

void QbittorrentMobilePage::_setSelection(QStringList selection)
{
    if (selection == _selection)
        return;
    _selection = std::move(selection);
    // The model gets a set, which has no order, while the page keeps the order of selecting. The
    // model is updated before the signal, so a listener finds both in agreement.
    _model.setSelected(QSet<QString>(_selection.cbegin(), _selection.cend()));
    Q_EMIT selectionChanged();
}

// May be called without a client. Coroutines hold their own shared pointer, so the object lives on
// until they let go, although its connection is closed here.
void QbittorrentMobilePage::_stopClient()
{
    if (_client) {
        _client->close();
        _client.reset();
    }
}

QCoro::Task<> QbittorrentMobilePage::_connect()
{
    // The coroutine can outlast the page, so after a wait the guard must be tested before any
    // member is touched, _generation included.
    QPointer guard(this);
    // Raised before the old client closes: its requests end inside close() and must see it.
    const quint64 generation = ++_generation;
    // Both timers stay off until the new connection has had its first refresh, so no tick falls in
    // the middle of signing in.
    _timer.stop();
    _settle.stop();
    _stopClient();
    // Without a credential the client stays null, which makes refreshes and actions return at
    // once.
    if (!_credential) {
        _setLoading(false);
        co_return;
    }
    _setLoading(true);
    _setError(std::nullopt);
    // The rid counts answers of the previous connection and means nothing to a new one. _torrents
    // is left alone, so the old list stays visible until the first answer replaces it.
    _sync.reset();
    _speeds.clear();
    Q_EMIT speedChanged();
    _client = std::make_shared<QbittorrentClient>(_url, _services.timeouts);
    const std::shared_ptr<QbittorrentClient> client = _client;
    std::optional<QString> failure;
    try {
        // Setting an API key is not awaited; only the login with a name and password waits for the
        // server here.
        if (_credential->isApiKey())
            client->useApiKey(_credential->password);
        else
            co_await client->login(_credential->username, _credential->password);
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    // If the inputs change during the login, a second connect raises the generation from 1 to 2.
    // The first then resumes holding 1 and leaves without touching the error or loading state,
    // which now belong to the second.
    if (!guard || generation != _generation)
        co_return;
    if (failure) {
        // No timer: only "Retry" or new inputs connect again.
        _setError(failure);
        _setLoading(false);
        co_return;
    }
    co_await _refresh(false);
    if (!guard || generation != _generation)
        co_return;
    // Reached even when the first refresh failed, because _refresh() turns the failure into the
    // error state; the timer then keeps trying.
    _timer.start();
}

QCoro::Task<> QbittorrentMobilePage::_refresh(bool silent)
{
    if (!_client)
        co_return;
    QPointer guard(this);
    const std::shared_ptr<QbittorrentClient> client = _client;
    const quint64 generation = _generation;
    // Remembered before the wait, since another refresh may move the sync state on before this
    // answer arrives.
    const qint64 fromRid = _sync.rid();
    if (!silent)
        _setLoading(true);
    std::optional<QbittorrentSyncAnswer> answer;
    std::optional<QString> failure;
    try {
        QByteArray body = co_await client->mainData(fromRid);
        // Checked before parsing, so a large answer for a closed connection costs no work. The
        // check is repeated below because parsing may suspend as well, and because a failed
        // request skips this one.
        if (!guard || generation != _generation)
            co_return;
        answer = co_await _parseAnswer(std::move(body));
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    if (!guard || generation != _generation)
        co_return;
    if (answer) {
        _applySync(std::move(*answer), fromRid);
        // A successful refresh also clears an error that an earlier action left.
        _setError(std::nullopt);
    } else {
        // The rid stays: the next refresh asks again from there.
        _setError(failure);
    }
    _setLoading(false);
}

QCoro::Task<QbittorrentSyncAnswer> QbittorrentMobilePage::_parseAnswer(QByteArray body)
{
    // A body of 262143 bytes is read right here; from 262144 on the thread switch is taken, so
    // that parsing does not hold up the interface.
    if (body.size() < parseOnWorkerFrom)
        co_return QbittorrentSyncAnswer::parse(body);
    struct Parsed
    {
        std::optional<QbittorrentSyncAnswer> answer;
        // The exception travels as a value because QtConcurrent passes on only QException types
        // unchanged. Rethrown after the wait, it reaches the caller just as it would from the
        // direct path.
        std::exception_ptr failure;
    };
    // The worker has the body alone; the records come back to the caller's thread.
    // Named, not a temporary of the co_await: GCC 12 destroys such temporaries twice.
    QFuture<Parsed> reading = QtConcurrent::run([body = std::move(body)] {
        Parsed result;
        try {
            result.answer = QbittorrentSyncAnswer::parse(body);
        } catch (...) {
            result.failure = std::current_exception();
        }
        return result;
    });
    Parsed parsed = co_await reading;
    if (parsed.failure)
        std::rethrow_exception(parsed.failure);
    // The answer is set whenever no failure was stored, so it can be taken without another test.
    co_return std::move(*parsed.answer);
}

// Two refreshes may both ask from rid 7. Once the first answer has moved the state to 8, the
// second finds 8 instead of 7 and is dropped, so an older set of changes is never laid over a
// newer state.
void QbittorrentMobilePage::_applySync(QbittorrentSyncAnswer answer, qint64 fromRid)
{
    // A refresh that ran beside this one got its answer first and covers this one's changes.
    if (_sync.rid() != fromRid)
        return;
    const QbittorrentSyncState::Applied applied = _sync.apply(std::move(answer));
    // The list is rebuilt only when a torrent changed, but a speed sample is added for every
    // applied answer, so the history keeps moving while the list is idle.
    if (applied.torrentsChanged)
        _receive(_sync.torrents());
    const qint64 now = _services.clock->nowMillis();
    _speeds.append({ now, _sync.serverState() });
    // Samples are appended in order of arrival, so the scan can stop at the first one young
    // enough. With now at 700000 ms, those before 100000 go and one at exactly 100000 stays.
    while (!_speeds.isEmpty() && _speeds.first().atMillis < now - speedHistoryMillis)
        _speeds.removeFirst();
    Q_EMIT speedChanged();
    for (const QString &hash : applied.completed) {
        // This set is not cleared on connecting, so a new connection does not announce the same
        // torrent again.
        if (_toldComplete.contains(hash))
            continue;
        _toldComplete.insert(hash);
        // The name comes from _torrents, which is why the list has to be updated before this loop.
        if (const auto torrent = _torrentByHash(hash))
            Q_EMIT torrentCompleted(hash, torrent->name);
    }
}

// The request is taken by value: it then lives in the coroutine's frame, and the hashes or file
// bytes it captured stay valid until the server has answered.
QCoro::Task<> QbittorrentMobilePage::_act(
    std::function<QCoro::Task<>(QbittorrentClient &)> request, bool clearSelection)
{
    if (!_client)
        co_return;
    QPointer guard(this);
    const std::shared_ptr<QbittorrentClient> client = _client;
    const quint64 generation = _generation;
    std::optional<QString> failure;
    try {
        co_await request(*client);
    } catch (const std::exception &error) {
        failure = messageOf(error);
    }
    if (!guard || generation != _generation)
        co_return;
    // After a failure the selection stays as it was, so the same action can be tried again.
    if (failure) {
        _setError(failure);
        co_return;
    }
    if (clearSelection)
        _setSelection({});
    co_await _refresh(false);
    // The delayed look is started only if the connection is still the one the action was sent on;
    // _connect() has stopped the timer for any other.
    if (guard && generation == _generation)
        _settle.start();
}

void QbittorrentMobilePage::toggleRunning(const QString &hash)
{
    if (const auto torrent = _torrentByHash(hash))
        _run(_toggle(*torrent));
}

// The torrent is a copy, since a reference into the list could dangle once the coroutine suspends.
QCoro::Task<> QbittorrentMobilePage::_toggle(QbittorrentTorrent torrent)
{
    _activity();
    // Start a stopped torrent, stop any other.
    auto request = [hash = torrent.hash, running = torrent.isStopped()](QbittorrentClient &client) {
        return client.setRunning(hash, running);
    };
    co_await _act(std::move(request));
}

void QbittorrentMobilePage::deleteTorrent(const QString &hash)
{
    if (const auto torrent = _torrentByHash(hash))
        _run(_delete(*torrent));
}

QCoro::Task<> QbittorrentMobilePage::_delete(QbittorrentTorrent torrent)
{
    QPointer guard(this);
    PromptRequest::Question question;
    question.title = u"qb_delete_torrent"_s;
    question.message = torrent.name;
    question.checkLabel = u"qb_delete_files"_s;
    question.acceptText = u"delete"_s;
    const std::optional<bool> deleteFiles = co_await _services.prompts->confirmWithCheck(std::move(question));
    // An empty optional means the question was dismissed and nothing is deleted. Otherwise the
    // bool holds the check box, whether the files go too, so false is still a yes to removing the
    // torrent.
    if (!guard || !deleteFiles)
        co_return;
    _activity();
    auto request = [hash = torrent.hash, deleteFiles = *deleteFiles](QbittorrentClient &client) {
        return client.deleteTorrents(hash, deleteFiles);
    };
    co_await _act(std::move(request));
}

QCoro::Task<> QbittorrentMobilePage::_bulkRunning(bool running)
{
    if (_selection.isEmpty())
        co_return;
    _activity();
    // qBittorrent takes several hashes in one request, separated by "|". The joined string is a
    // snapshot, so selecting more while the request runs does not change it.
    auto request = [hashes = _selection.join(u'|'), running](QbittorrentClient &client) {
        return client.setRunning(hashes, running);
    };
    co_await _act(std::move(request), true);
}

QCoro::Task<> QbittorrentMobilePage::_bulkDelete()
{
    if (_selection.isEmpty())
        co_return;
    QPointer guard(this);
    PromptRequest::Question question;
    question.title = u"qb_delete_selected"_s;
    question.message = _services.strings->format(u"qb_selected_count"_s, { { u"count"_s, _selection.size() } });
    question.checkLabel = u"qb_delete_files"_s;
    question.acceptText = u"delete"_s;
    const std::optional<bool> deleteFiles = co_await _services.prompts->confirmWithCheck(std::move(question));
    // The selection may have been cleared while the question was open, hence the second test. The
    // hashes are joined only after the answer, from the selection as it then stands.
    if (!guard || !deleteFiles || _selection.isEmpty())
        co_return;
    _activity();
    auto request = [hashes = _selection.join(u'|'), deleteFiles = *deleteFiles](QbittorrentClient &client) {
        return client.deleteTorrents(hashes, deleteFiles);
    };
    co_await _act(std::move(request), true);
}

QCoro::Task<> QbittorrentMobilePage::_chooseAdd()
{
    QPointer guard(this);
    PromptRequest::Question question;
    question.title = u"qb_add_torrent"_s;
    question.options = { _services.strings->text(u"qb_magnet_or_url"_s), _services.strings->text(u"qb_torrent_file"_s) };
    const std::optional<int> choice = co_await _services.prompts->chooseOne(std::move(question));
    if (!guard || !choice)
        co_return;
    // The choice is an index into the options above, so their order decides which branch runs. The
    // file branch ends here and goes on in addFile() once the view has a file.
    if (*choice == 0)
        co_await _addUrl();
    else
        Q_EMIT fileRequested();
}

QCoro::Task<> QbittorrentMobilePage::_addUrl()
{
    QPointer guard(this);
    PromptRequest::Question question;
    question.title = u"qb_add_torrent"_s;
    question.message = u"qb_magnet_or_url"_s;
    question.multiline = true;
    question.acceptText = u"add"_s;
    const std::optional<QString> answer = co_await _services.prompts->askText(std::move(question));
    if (!guard || !answer)
        co_return;
    // Several links, one per line, go to qBittorrent as they are.
    const QString links = answer->trimmed();
    // Input of nothing but spaces or line breaks is empty after trimming and sends no request.
    if (links.isEmpty())
        co_return;
    _activity();
    auto request = [links](QbittorrentClient &client) { return client.addUrls(links); };
    co_await _act(std::move(request));
}

QCoro::Task<> QbittorrentMobilePage::_addFile(QString path)
{
    // A URL that is not a local file arrives here as an empty path and is ignored.
    if (path.isEmpty() || !_client)
        co_return;
    _activity();
    // The size is asked before opening. A missing file reports 0, passes the limit and is then
    // caught by open(). Exactly 104857600 bytes is still accepted.
    QFile file(path);
    // A torrent file is small; a large pick is a mistake that must not fill the memory.
    if (file.size() > maxTorrentFileBytes) {
        _setError(u"torrent file too large: "_s + path);
        co_return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        _setError(file.errorString());
        co_return;
    }
    QByteArray bytes = file.readAll();
    // readAll() has no way to report a failure in its result, so only error() tells a partly read
    // file from a whole one.
    if (file.error() != QFileDevice::NoError) {
        _setError(file.errorString());
        co_return;
    }
    // The file's bare name goes along with the bytes; the local folder is left out.
    auto request = [bytes = std::move(bytes), name = QFileInfo(path).fileName()](QbittorrentClient &client) {
        return client.addTorrentFile(bytes, name);
    };
    co_await _act(std::move(request));
}

void QbittorrentMobilePage::_toggleSelection(const QString &hash)
{
    // Works on a copy so that _setSelection() can compare old with new and emit the signal.
    QStringList selection = _selection;
    if (!selection.removeOne(hash))
        selection.append(hash);
    _setSelection(std::move(selection));
}

void QbittorrentMobilePage::clearSelection()
{
    _setSelection({});
}

void QbittorrentMobilePage::tap(const QString &hash)
{
    // While anything is selected, a tap selects or deselects instead of opening details.
    // Deselecting the last torrent empties the list, and the next tap opens details again.
    if (!_selection.isEmpty()) {
        _toggleSelection(hash);
        return;
    }
    if (const auto torrent = _torrentByHash(hash))
        _showDetails(*torrent);
}

void QbittorrentMobilePage::openWeb()
{
    if (_services.onOpenWeb)
        _services.onOpenWeb();
}

void QbittorrentMobilePage::_showDetails(const QbittorrentTorrent &torrent)
{
    if (!_client)
        return;
    _activity();
    _dropDetails();
    // The details page keeps this callback, so it holds a QPointer rather than a bare this and
    // does nothing once the page is gone.
    QPointer guard(this);
    auto onChanged = [guard] {
        if (guard)
            guard->_run(guard->_refresh(true));
    };
    // The details page shares this client, so it must be dropped when the inputs change. As a
    // child of this page it is destroyed along with it at the latest.
    _details = new QbittorrentDetailsPage(
        _client, torrent, std::move(onChanged), { _services.prompts }, this);
    // Announced before start(), so the view can attach to the new page before its loading begins.
    Q_EMIT detailsChanged();
    _details->start();
}

void QbittorrentMobilePage::closeDetails()
{
    if (!_details)
        return;
    _dropDetails();
    // Brings the list up to date at once instead of at the next tick. setInputs() drops the
    // details without this step because it connects anew anyway.
    _run(_refresh(true));
}

void QbittorrentMobilePage::_dropDetails()
{
    if (!_details)
        return;
    QbittorrentDetailsPage *details = _details;
    // The member is cleared before the signal, so a view that reads details in response gets null.
    // Deletion waits for the event loop, because the call may come from a handler that is still
    // using the old page.
    _details = nullptr;
    Q_EMIT detailsChanged();
    details->deleteLater();
}
