#pragma once

#include "qbittorrent/qbittorrent_client.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class PromptService;

// The files of the torrent the details page shows. A reload changes the rows in place, so the
// list keeps its scroll position after a priority change.
class QbittorrentFileListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the torrent details page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        // "45.0% • 1.2 MiB"
        DetailRole,
        // The entry of the priority drop-down: skip, normal, high, maximum.
        PriorityChoiceRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(_files.size()); }
    [[nodiscard]] const QList<QbittorrentFile> &files() const { return _files; }
    void replace(const QList<QbittorrentFile> &files);

Q_SIGNALS:
    void countChanged();

private:
    QList<QbittorrentFile> _files;
};

// The details of one torrent: its properties, files and trackers on three tabs under a header
// with the figures the list had when it was opened. It changes file priorities, category, tags
// and speed limits, renames, moves, rechecks and reannounces the torrent and moves it in the
// queue; after each change it reloads and tells the list page. It uses the list page's client
// and never closes it.
class QbittorrentDetailsPage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the torrent list page")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(double progress READ progress CONSTANT)
    Q_PROPERTY(QString progressText READ progressText CONSTANT)
    Q_PROPERTY(QString torrentState READ torrentState CONSTANT)
    // The catalogue key of the state in words.
    Q_PROPERTY(QString torrentStateKey READ torrentStateKey CONSTANT)
    Q_PROPERTY(QString downloadSpeedText READ downloadSpeedText CONSTANT)
    Q_PROPERTY(QString uploadSpeedText READ uploadSpeedText CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(bool detailsLoaded READ detailsLoaded NOTIFY contentChanged)
    Q_PROPERTY(QVariantList overview READ overview NOTIFY contentChanged)
    Q_PROPERTY(QbittorrentFileListModel *files READ fileModel CONSTANT)
    Q_PROPERTY(QVariantList trackers READ trackerList NOTIFY contentChanged)
    Q_PROPERTY(QStringList priorityKeys READ priorityKeys CONSTANT)

public:
    struct Services
    {
        PromptService *prompts = nullptr;
    };

    // The priorities of the drop-down, in its order.
    static constexpr std::array<qint64, 4> priorities { 0, 1, 6, 7 };

    QbittorrentDetailsPage(std::shared_ptr<QbittorrentClient> client, QbittorrentTorrent torrent,
        std::function<void()> onChanged, Services services, QObject *parent = nullptr);

    // Loads; the first call only (the page is first shown).
    Q_INVOKABLE void start();

    [[nodiscard]] const QbittorrentTorrent &torrent() const { return _torrent; }
    [[nodiscard]] QString name() const { return _torrent.name; }
    [[nodiscard]] double progress() const { return _torrent.progress; }
    [[nodiscard]] QString progressText() const;
    [[nodiscard]] QString torrentState() const { return _torrent.state; }
    [[nodiscard]] QString torrentStateKey() const;
    [[nodiscard]] QString downloadSpeedText() const { return _rate(_torrent.downloadSpeed); }
    [[nodiscard]] QString uploadSpeedText() const { return _rate(_torrent.uploadSpeed); }
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool hasError() const { return _error.has_value(); }
    [[nodiscard]] const std::optional<QString> &error() const { return _error; }
    [[nodiscard]] bool detailsLoaded() const { return _details.has_value(); }
    [[nodiscard]] const std::optional<QbittorrentDetails> &loadedDetails() const { return _details; }
    // The overview's cards: {labelKey, value} each; none before the details are loaded.
    [[nodiscard]] QVariantList overview() const;
    [[nodiscard]] QbittorrentFileListModel *fileModel() { return &_files; }
    [[nodiscard]] const QList<QbittorrentTracker> &trackers() const { return _trackers; }
    // {url, working, peers, message} each.
    [[nodiscard]] QVariantList trackerList() const;
    [[nodiscard]] static QStringList priorityKeys();
    // The drop-down entry that shows `priority`: normal for any value it does not list.
    [[nodiscard]] static int priorityChoice(qint64 priority);

    // What the view forwards.
    Q_INVOKABLE void retry() { _run(_load()); }
    // `choice` indexes `priorities`.
    Q_INVOKABLE void setPriority(int row, int choice);
    Q_INVOKABLE void advancedAction(const QString &action) { _run(_advancedAction(action)); }
    Q_INVOKABLE void editOptions() { _run(_editOptions()); }

    // The page's steps, public for the tests.
    QCoro::Task<> _load();
    QCoro::Task<> _setPriority(QbittorrentFile file, qint64 priority);
    QCoro::Task<> _advancedAction(QString action);
    QCoro::Task<> _editOptions();
    [[nodiscard]] static QString _rate(qint64 bytesPerSecond);
    [[nodiscard]] static QString _bytes(qint64 count);

Q_SIGNALS:
    void loadingChanged();
    void errorChanged();
    void contentChanged();

private:
    // Runs the change, then reloads and tells the list page; a failure of the change becomes
    // the error.
    QCoro::Task<> _change(std::function<QCoro::Task<>(QbittorrentClient &)> request);
    void _run(QCoro::Task<> task);
    void _setLoading(bool loading);
    void _setError(std::optional<QString> error);

    std::shared_ptr<QbittorrentClient> _client;
    QbittorrentTorrent _torrent;
    std::function<void()> _onChanged;
    Services _services;
    std::optional<QbittorrentDetails> _details;
    QbittorrentFileListModel _files;
    QList<QbittorrentTracker> _trackers;
    std::optional<QString> _error;
    bool _loading = true;
    bool _started = false;
};
