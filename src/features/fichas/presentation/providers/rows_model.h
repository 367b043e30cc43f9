#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariantMap>

// A state's list as rows for a list view. A new state that carries the same rows changes
// nothing, and one that only adds rows at the end inserts them, so the view keeps its
// delegates, pictures and scroll position.
class RowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit RowsModel(QStringList roles, QObject *parent = nullptr);

    void sync(const QList<QVariantMap> &rows);
    void append(const QList<QVariantMap> &rows);

    int count() const { return int(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QStringList m_roles;
    QList<QVariantMap> m_rows;
};
