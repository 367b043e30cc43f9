#pragma once

// A random walker over the real window: at each step it does one thing a person can do
// (press a visible, enabled control, type into a field, press a key or shortcut, scroll,
// resize, wait), chosen by a seeded generator, and answers the folder and file dialogs at random.

#include "unruly_portal.h"

#include <QPointer>
#include <QQuickItem>
#include <QStringList>

#include <random>

class AppHarness;

namespace monkey {

class Walker {
public:
    Walker(AppHarness &app, UnrulyPortal &portal, quint32 seed, const QString &root);

    void step();
    int steps() const { return int(m_journal.size()); }
    // One line per step, in order.
    const QStringList &journal() const { return m_journal; }
    // Folders a dialog answered with (the walker's own), so the files in them are expected.
    const QStringList &chosenFolders() const { return m_chosen; }
    QString page() const;

    // Calms the portal and tries to reach the home page in a few keys and clicks, signing in
    // again if the session is over. Returns what it did, or why it could not.
    bool reachHome(QString &how);

private:
    QList<QQuickItem *> reachable(QQuickItem *within = nullptr) const;
    QList<QQuickItem *> visibleOf(const char *className) const;
    QString describe(QQuickItem *item) const;
    QString click(QQuickItem *item, bool twice = false);
    QString type(QQuickItem *field, const QString &text);
    QString pressKey();
    QString signIn(bool right);
    QString scroll();
    QString resize();
    void scriptDialogs();
    void settle(int ms);
    int roll(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_rng); }
    template <typename T> const T &pick(const QList<T> &from) { return from.at(roll(int(from.size()))); }

    AppHarness &m_app;
    UnrulyPortal &m_portal;
    std::mt19937 m_rng;
    QString m_root;
    QStringList m_journal;
    QStringList m_chosen;
    QString m_offered; // the folder the dialog answers with at this step
    int m_foldersOpened = 0;
};

} // namespace monkey
