#pragma once

#include <QtGlobal>

// Where one screen's requests overlap, the answer to the person's latest choice wins: each
// request takes a ticket as it leaves, and only the newest ticket's answer may be shown.
class LatestChoice {
public:
    quint64 next() { return ++m_serial; }
    bool isLatest(quint64 ticket) const { return ticket == m_serial; }

private:
    quint64 m_serial = 0;
};
