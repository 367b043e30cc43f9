#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

// A state's list as the rows of a list view, each row known by the text of one role, its key
// (an id, a file name). A new list comes in as the rows that went, came, moved or changed, never
// as a reset: the view keeps its scroll position, its delegates and the focus in them.
class KeyedRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rows belong to their page holder")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // Each row is a map from role to value; `key` is one of `roles`.
    KeyedRows(QStringList roles, QString key, QObject *parent = nullptr);

    void sync(const QList<QVariantMap> &next);
    QList<QVariantMap> rows() const { return m_rows; }

    int count() const { return int(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QString keyOf(const QVariantMap &row) const { return row.value(m_key).toString(); }
    void removeGone(const QList<QVariantMap> &next);
    void update(int row, const QVariantMap &value);

    const QStringList m_roles;
    const QString m_key;
    QList<QVariantMap> m_rows;
};
