/*
 * Answers a view's queries by turning a custom role number into an index into m_roles and leaving
 * the value itself to the subclass's cell().
 */
#include "rows_model.h"

SyncedRows::SyncedRows(QStringList roles, QObject *parent) : QAbstractListModel(parent), m_roles(std::move(roles)) {}

int SyncedRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SyncedRows::data(const QModelIndex &index, int role) const
{
    // Qt::UserRole + 2 gives column 2; built-in roles such as Qt::DisplayRole come out negative
    // and yield an empty QVariant.
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= count() || column < 0 || column >= m_roles.size())
        return {};
    return cell(index.row(), column);
}

QHash<int, QByteArray> SyncedRows::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + i, m_roles.at(i).toUtf8());
    return names;
}
