/*
 * Holds a flat list of maps, one key per role, and reports a new list to views as no change, rows
 * added at the end, or a full reset.
 */
#include "rows_model.h"

#include <algorithm>

RowsModel::RowsModel(QStringList roles, QObject *parent) : QAbstractListModel(parent), m_roles(std::move(roles)) {}

void RowsModel::sync(const QList<QVariantMap> &rows)
{
    if (rows == m_rows)
        return;
    const auto before = m_rows.size();
    // With 10 rows held and 12 given, the first 10 equal, rows 10 and 11 are inserted; a shorter
    // or altered list resets the model.
    if (rows.size() > before && std::equal(m_rows.cbegin(), m_rows.cend(), rows.cbegin())) {
        append(rows.mid(before));
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
    if (m_rows.size() != before)
        emit countChanged();
}

void RowsModel::append(const QList<QVariantMap> &rows)
{
    // Without rows the last index would fall before the first, a range beginInsertRows does not
    // accept.
    if (rows.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
    m_rows.append(rows);
    endInsertRows();
    emit countChanged();
}

int RowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RowsModel::data(const QModelIndex &index, int role) const
{
    // Qt::UserRole + 1 is column 1; Qt's built-in roles come out negative and get an empty value.
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= m_rows.size() || column < 0 || column >= m_roles.size())
        return {};
    return m_rows.at(index.row()).value(m_roles.at(column));
}

QHash<int, QByteArray> RowsModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + i, m_roles.at(i).toUtf8());
    return names;
}
