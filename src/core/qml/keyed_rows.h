#pragma once

#include "rows_model.h"

// A state's list as the rows of a list view, each row known by the text of one role, its key
// (an id, a file name). A new list comes in as the rows that went, came, moved or changed, never
// as a reset: the view keeps its scroll position, its delegates and the focus in them.
class KeyedRows : public SyncedRows {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rows belong to their page holder")
public:
    // Each row is a map from role to value; `key` is one of `roles`.
    KeyedRows(QStringList roles, QString key, QObject *parent = nullptr);

    void sync(const QList<QVariantMap> &next);
    QList<QVariantMap> rows() const { return m_rows; }

    int count() const override { return int(m_rows.size()); }

protected:
    QVariant cell(int row, int column) const override { return m_rows.at(row).value(m_roles.at(column)); }

private:
    QString keyOf(const QVariantMap &row) const { return row.value(m_key).toString(); }
    void removeGone(const QList<QVariantMap> &next);
    void update(int row, const QVariantMap &value);

    const QString m_key;
    QList<QVariantMap> m_rows;
};
