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

// Where overlapping requests are not a person's choices (a screen's own loads, the reloads after
// deletions), every answer is shown as it arrives, except one that is older than a list already
// shown: a failed later load then leaves the earlier answer on screen, and a late answer never
// brings back what a newer one replaced.
class NewestShown {
public:
    quint64 next() { return ++m_serial; }
    bool mayShow(quint64 ticket) const { return ticket > m_shown; }
    void shown(quint64 ticket) { m_shown = ticket > m_shown ? ticket : m_shown; }

private:
    quint64 m_serial = 0;
    quint64 m_shown = 0;
};
