#pragma once

#include "core/clock.h"
#include "qbittorrent/qbittorrent_client.h"
#include "qbittorrent/qbittorrent_details_page.h"
#include "qbittorrent/qbittorrent_sync.h"
#include "qbittorrent/qbittorrent_torrent_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppStrings;
class PromptService;
class QSettings;

// The account the page logs in with: the vault credential stored for the tab's address. A
// credential without a username whose password is a qBittorrent API key ("qbt_...", 5.2 and
// later) signs in with the key instead; the vault keeps it as the password, so its file format
// stays as it is.
struct QbittorrentCredential
{
    QString username;
    QString password;

    bool operator==(const QbittorrentCredential &) const = default;

    [[nodiscard]] bool isApiKey() const { return username.isEmpty() && looksLikeApiKey(password); }
    [[nodiscard]] static bool looksLikeApiKey(const QString &text) { return text.trimmed().startsWith(QStringLiteral("qbt_")); }
};

// The views of the torrent list, in the order of its chips.
enum class QbittorrentFilter { all, downloading, completed, stopped, error };

// The native torrent list of one qBittorrent tab: logs in with the tab's credential, lists the
// torrents and refreshes them every few seconds without a sound (through sync/maindata: only
// what changed comes, and a large answer is read on a worker thread), filters and searches them,
// pauses, resumes and deletes one or a selection, adds by link or file, and opens the details
// of one torrent. It owns its one qBittorrent client and hands it to the details page.
//
// Every failure shows one banner with "Retry" and "Open web interface"; the list keeps what it
// showed. Work that finishes after the page or its client went away is dropped.
class QbittorrentMobilePage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell for a qBittorrent tab")
    Q_PROPERTY(QString url READ url NOTIFY inputsChanged)
    Q_PROPERTY(bool hasCredential READ hasCredential NOTIFY inputsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    // The catalogue key of the banner's message.
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorChanged)
    Q_PROPERTY(QString filter READ filterName NOTIFY filterChanged)
    Q_PROPERTY(QStringList filters READ filterNames CONSTANT)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QbittorrentTorrentListModel *torrents READ torrentModel CONSTANT)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QbittorrentDetailsPage *details READ details NOTIFY detailsChanged)
    // The server's global speeds of the last ten minutes, oldest first: {"age": seconds before
    // the last sample, "down": bytes per second, "up": bytes per second}.
    Q_PROPERTY(QVariantList speedHistory READ speedHistory NOTIFY speedChanged)
    Q_PROPERTY(QString downloadRate READ downloadRate NOTIFY speedChanged)
    Q_PROPERTY(QString uploadRate READ uploadRate NOTIFY speedChanged)
    // Desktop notices of finished downloads, one setting for every qBittorrent tab.
    Q_PROPERTY(bool completionNotices READ completionNotices WRITE setCompletionNotices NOTIFY completionNoticesChanged)

public:
    // What the owner provides.
    struct Services
    {
        PromptService *prompts = nullptr;
        AppStrings *strings = nullptr;
        // Shows the tab's web interface instead of this page.
        std::function<void()> onOpenWeb;
        // The user did something: restarts the vault's inactivity countdown.
        std::function<void()> onActivity;
        std::chrono::milliseconds refreshInterval { 5000 };
        // Behind another tab: often enough that the session stays alive and the notices of
        // finished downloads come in time.
        std::chrono::milliseconds backgroundInterval { 30000 };
        // qBittorrent applies a start, stop or add a moment after it answers, so the refresh that
        // follows a change may still show the old state: one more look comes after this delay.
        std::chrono::milliseconds settleDelay { 400 };
        QbittorrentClient::Timeouts timeouts;
        // Where the notices setting is kept; none: on, and not kept.
        QSettings *preferences = nullptr;
        // The time of the speed samples.
        const Clock *clock = &Clock::system();
    };

    // One sample of the global speeds.
    struct SpeedSample
    {
        qint64 atMillis = 0;
        QbittorrentServerState speeds;
    };
    static constexpr qint64 speedHistoryMillis = 10 * 60 * 1000;

    static inline const QString completionNoticesKey = QStringLiteral("qbittorrent/completionNotices");

    // A torrent file larger than this is refused before it is read (qBittorrent's own limit).
    static constexpr qint64 maxTorrentFileBytes = 100 * 1024 * 1024;

    QbittorrentMobilePage(QString url, std::optional<QbittorrentCredential> credential, Services services,
        QObject *parent = nullptr);
    // Stops the timer and closes the client.
    ~QbittorrentMobilePage() override;

    // Connects; the first call only (the page is first shown).
    Q_INVOKABLE void start();
    // The tab's address or credential changed: connects again when either differs.
    void setInputs(QString url, std::optional<QbittorrentCredential> credential);
    // In front (the default) or behind another tab: a page in the background refreshes every
    // backgroundInterval, and at once when it comes back.
    void setActive(bool active);
    [[nodiscard]] bool active() const { return _active; }

    [[nodiscard]] const QString &url() const { return _url; }
    [[nodiscard]] bool hasCredential() const { return _credential.has_value(); }
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool hasError() const { return _error.has_value(); }
    // The last failure's internal text; never shown.
    [[nodiscard]] const std::optional<QString> &error() const { return _error; }
    [[nodiscard]] QString errorKey() const;
    [[nodiscard]] QbittorrentFilter filter() const { return _filter; }
    [[nodiscard]] QString filterName() const;
    [[nodiscard]] static QStringList filterNames();
    [[nodiscard]] const QString &search() const { return _search; }
    [[nodiscard]] bool completionNotices() const;
    [[nodiscard]] const QList<SpeedSample> &speedSamples() const { return _speeds; }
    [[nodiscard]] QVariantList speedHistory() const;
    [[nodiscard]] QString downloadRate() const { return _rate(_sync.serverState().downloadSpeed); }
    [[nodiscard]] QString uploadRate() const { return _rate(_sync.serverState().uploadSpeed); }
    void setCompletionNotices(bool on);
    void setSearch(const QString &search);
    [[nodiscard]] QbittorrentTorrentListModel *torrentModel() { return &_model; }
    [[nodiscard]] const QList<QbittorrentTorrent> &allTorrents() const { return _torrents; }
    [[nodiscard]] const QStringList &selection() const { return _selection; }
    [[nodiscard]] int selectedCount() const { return int(_selection.size()); }
    [[nodiscard]] QbittorrentDetailsPage *details() const { return _details; }
    [[nodiscard]] const std::shared_ptr<QbittorrentClient> &client() const { return _client; }
    [[nodiscard]] bool refreshTimerRunning() const { return _timer.isActive(); }
    [[nodiscard]] std::chrono::milliseconds refreshTimerInterval() const { return _timer.intervalAsDuration(); }

    // What the view forwards.
    Q_INVOKABLE void retry() { _run(_connect()); }
    Q_INVOKABLE void refresh() { _run(_refresh(false)); }
    Q_INVOKABLE void setFilter(const QString &name);
    Q_INVOKABLE void tap(const QString &hash);
    Q_INVOKABLE void longPress(const QString &hash) { _toggleSelection(hash); }
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void toggleRunning(const QString &hash);
    Q_INVOKABLE void deleteTorrent(const QString &hash);
    Q_INVOKABLE void bulkRunning(bool running) { _run(_bulkRunning(running)); }
    Q_INVOKABLE void bulkDelete() { _run(_bulkDelete()); }
    Q_INVOKABLE void chooseAdd() { _run(_chooseAdd()); }
    // The file the view's file dialog picked.
    Q_INVOKABLE void addFile(const QUrl &file) { _run(_addFile(file.toLocalFile())); }
    Q_INVOKABLE void openWeb();
    // The details page was left.
    Q_INVOKABLE void closeDetails();

    // The page's steps, public for the tests.
    QCoro::Task<> _connect();
    QCoro::Task<> _refresh(bool silent = false);
    QCoro::Task<> _toggle(QbittorrentTorrent torrent);
    QCoro::Task<> _delete(QbittorrentTorrent torrent);
    QCoro::Task<> _bulkDelete();
    QCoro::Task<> _bulkRunning(bool running);
    QCoro::Task<> _chooseAdd();
    QCoro::Task<> _addUrl();
    QCoro::Task<> _addFile(QString path);
    void _toggleSelection(const QString &hash);
    void _showDetails(const QbittorrentTorrent &torrent);
    // A list that arrived: it replaces the last one, and the view shows what passes.
    void _receive(QList<QbittorrentTorrent> torrents);
    // An answer of sync/maindata asked for from `fromRid`: merged into the list unless a later
    // answer was applied meanwhile.
    void _applySync(QbittorrentSyncAnswer answer, qint64 fromRid);
    [[nodiscard]] const QbittorrentSyncState &syncState() const { return _sync; }
    // Answers from this size on are read on a worker thread.
    static constexpr qsizetype parseOnWorkerFrom = 256 * 1024;
    // Reads an answer, on a worker thread when it is large; touches nothing of the page.
    static QCoro::Task<QbittorrentSyncAnswer> _parseAnswer(QByteArray body);
    // The torrents that pass the filter and the search, in qBittorrent's order.
    [[nodiscard]] QList<QbittorrentTorrent> _visible() const;
    [[nodiscard]] static bool _passes(const QbittorrentTorrent &torrent, QbittorrentFilter filter);
    [[nodiscard]] static QString _rate(qint64 bytesPerSecond);

Q_SIGNALS:
    void inputsChanged();
    void loadingChanged();
    void errorChanged();
    void filterChanged();
    void searchChanged();
    void selectionChanged();
    void detailsChanged();
    // The user chose to add a torrent file: the view shows its file dialog and answers with
    // addFile().
    void fileRequested();
    // A torrent that was downloading is complete. Once per torrent for the page's life, and
    // never for those already complete when the list first loaded.
    void torrentCompleted(const QString &hash, const QString &name);
    void completionNoticesChanged();
    void speedChanged();

private:
    // One request on the current client, then a refresh. A failure becomes the error unless the
    // page or the client changed meanwhile.
    QCoro::Task<> _act(std::function<QCoro::Task<>(QbittorrentClient &)> request, bool clearSelection = false);
    void _run(QCoro::Task<> task);
    // One silent refresh of the timer's, unless one is still running or the page is behind.
    void _tick();
    void _activity();
    void _setLoading(bool loading);
    void _setError(std::optional<QString> error);
    void _setSelection(QStringList selection);
    void _showVisible();
    void _stopClient();
    void _dropDetails();
    [[nodiscard]] std::optional<QbittorrentTorrent> _torrentByHash(const QString &hash) const;

    QString _url;
    std::optional<QbittorrentCredential> _credential;
    Services _services;
    std::shared_ptr<QbittorrentClient> _client;
    // Raised at every connect: work begun for an earlier client is dropped.
    quint64 _generation = 0;
    QList<QbittorrentTorrent> _torrents;
    QbittorrentSyncState _sync;
    QbittorrentTorrentListModel _model;
    QbittorrentFilter _filter = QbittorrentFilter::all;
    QString _search;
    std::optional<QString> _error;
    bool _loading = true;
    QStringList _selection;
    QTimer _timer;
    QTimer _settle;
    QPointer<QbittorrentDetailsPage> _details;
    bool _started = false;
    bool _tickRunning = false;
    bool _active = true;
    QList<SpeedSample> _speeds;
    // The torrents whose completion was told.
    QSet<QString> _toldComplete;
};
