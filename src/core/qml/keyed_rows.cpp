#include "keyed_rows.h"

#include <QHash>

KeyedRows::KeyedRows(QStringList roles, QString key, QObject *parent)
    : SyncedRows(std::move(roles), parent), m_key(std::move(key))
{
}

void KeyedRows::sync(const QList<QVariantMap> &next)
{
    if (next == m_rows)
        return;
    const int before = count();
    removeGone(next);
    // Every row left is in `next` as well; how many of each key are still to be placed.
    QHash<QString, int> left;
    for (const QVariantMap &row : std::as_const(m_rows))
        ++left[keyOf(row)];
    int i = 0;
    while (i < next.size()) {
        const QString key = keyOf(next.at(i));
        if (left.value(key) > 0) {
            // Usually already in place; otherwise it comes up from further down.
            int at = int(i);
            while (keyOf(m_rows.at(at)) != key)
                ++at;
            if (at != i) {
                beginMoveRows({}, at, at, {}, i);
                m_rows.move(at, i);
                endMoveRows();
            }
            --left[key];
            update(i, next.at(i));
            ++i;
            continue;
        }
        // New rows side by side come in as one insertion.
        int end = i + 1;
        while (end < next.size() && left.value(keyOf(next.at(end))) == 0)
            ++end;
        beginInsertRows({}, i, end - 1);
        for (int j = i; j < end; ++j)
            m_rows.insert(j, next.at(j));
        endInsertRows();
        i = end;
    }
    if (count() != before)
        emit countChanged();
}

// Drops the rows whose key `next` no longer has (or has fewer times), a run at a time.
void KeyedRows::removeGone(const QList<QVariantMap> &next)
{
    QHash<QString, int> wanted;
    for (const QVariantMap &row : next)
        ++wanted[keyOf(row)];
    QList<bool> keep(m_rows.size(), false);
    for (int r = 0; r < m_rows.size(); ++r) {
        int &n = wanted[keyOf(m_rows.at(r))];
        if (n > 0) {
            --n;
            keep[r] = true;
        }
    }
    for (int last = int(m_rows.size()) - 1; last >= 0; --last) {
        if (keep.at(last))
            continue;
        int first = last;
        while (first > 0 && !keep.at(first - 1))
            --first;
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
}

void KeyedRows::update(int row, const QVariantMap &value)
{
    if (m_rows.at(row) == value)
        return;
    QList<int> changed;
    for (int i = 0; i < m_roles.size(); ++i)
        if (m_rows.at(row).value(m_roles.at(i)) != value.value(m_roles.at(i)))
            changed.append(Qt::UserRole + i);
    m_rows[row] = value;
    if (!changed.isEmpty())
        emit dataChanged(index(row), index(row), changed);
}
