#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <algorithm>

// A state's list as rows for a list view, named by `roles`. A new state that carries the same
// list changes nothing, and one that only adds elements at the end inserts them, so the view
// keeps its delegates, pictures and scroll position.
class SyncedRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rows belong to their page holder")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit SyncedRows(QStringList roles, QObject *parent = nullptr);

    virtual int count() const = 0;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

protected:
    // The text of one role for the row at `row`, which is in range.
    virtual QVariant cell(int row, int column) const = 0;

    template <class T>
    void syncList(QList<T> &shown, const QList<T> &next)
    {
        if (next == shown)
            return;
        const auto before = shown.size();
        if (next.size() > before && std::equal(shown.cbegin(), shown.cend(), next.cbegin())) {
            appendList(shown, next.mid(before));
            return;
        }
        beginResetModel();
        shown = next;
        endResetModel();
        if (shown.size() != before)
            emit countChanged();
    }

    template <class T>
    void appendList(QList<T> &shown, const QList<T> &more)
    {
        if (more.isEmpty())
            return;
        beginInsertRows({}, int(shown.size()), int(shown.size() + more.size() - 1));
        shown.append(more);
        endInsertRows();
        emit countChanged();
    }

    const QStringList m_roles;
};

// Rows given whole, as maps from role to value.
class RowsModel : public SyncedRows {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using SyncedRows::SyncedRows;

    void sync(const QList<QVariantMap> &rows) { syncList(m_rows, rows); }
    void append(const QList<QVariantMap> &rows) { appendList(m_rows, rows); }
    int count() const override { return int(m_rows.size()); }

protected:
    QVariant cell(int row, int column) const override { return m_rows.at(row).value(m_roles.at(column)); }

private:
    QList<QVariantMap> m_rows;
};
