#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The rows of the vault dialog: what each credential shows (never its password), in the order
// the dialog sorted them. The dialog replaces the whole list after every change: a change may
// move a row anywhere.
class CredentialListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the vault dialog")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        UsernameRole,
        OriginRole,
        // The credential may be filled into the page of the current tab.
        MatchesRole,
    };
    Q_ENUM(Role)

    struct Row
    {
        QString id;
        QString name;
        QString username;
        QString origin;
        bool matches = false;

        bool operator==(const Row &) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(_rows.size()); }
    [[nodiscard]] const QList<Row> &rows() const { return _rows; }
    void reset(QList<Row> rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<Row> _rows;
};
