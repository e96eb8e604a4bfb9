#pragma once

#include "homepage_admin/homepage_agent_models.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The copies of services.yaml taken before every change and every restore, in `folder`, one file
// "services-<id>.yaml" each. The id is the UTC time of the copy ("20240501T101530250Z", with
// "-2", "-3"... when several copies share a millisecond). Only the newest `keep` are kept and
// listed. A backup is only ever found by an id the store lists, never through a path from outside.
class BackupStore
{
public:
    static constexpr int defaultKeep = 20;

    static constexpr int minimumKeep = 1;
    static constexpr int maximumKeep = 1000;

    // `keep` is held between minimumKeep and maximumKeep.
    explicit BackupStore(QString folder, int keep = defaultKeep);

    // Copies `bytes` durably, owner-only (services.yaml may hold widget keys), then drops the
    // oldest beyond `keep`. Returns the new id. Throws FileError.
    QString create(QByteArrayView bytes);
    // Newest first.
    [[nodiscard]] QList<HomepageBackup> list() const;
    // Whether `id` has the form of an id; says nothing about whether it exists.
    [[nodiscard]] static bool isWellFormed(const QString &id);
    // The bytes of a listed backup; none when `id` is not one of list().
    [[nodiscard]] std::optional<QByteArray> read(const QString &id) const;

    [[nodiscard]] const QString &folder() const { return _folder; }
    [[nodiscard]] int keep() const { return _keep; }

    // Removes what a copy cut short left behind (its temporary file, when the agent was killed
    // while writing) and the oldest copies beyond `keep`. Nothing else writes into the folder,
    // and no copy is being written while this runs.
    void clean() const;

private:
    [[nodiscard]] QString _path(const QString &id) const;
    [[nodiscard]] QList<HomepageBackup> _all() const;

    QString _folder;
    int _keep;
};
