#pragma once

#include <QFile>
#include <QString>

// What support needs to see what happened in a run: one line per request and per sign-in or
// sign-out, with the time. Never a token, a password or a body. The previous run's log is kept
// beside it; a log that reaches its limit starts over the same way, so two files of at most
// the limit are all there is.
class RunLog {
public:
    static RunLog &shared();

    // The platform's folder for state that outlives a run: $XDG_STATE_HOME/clientes-tezo, or
    // ~/.local/state/clientes-tezo.
    static QString defaultDir();
    static constexpr qint64 kDefaultLimitBytes = 2 << 20;
    // An event longer than this (a server's text, say) is cut, so one line never crowds out the rest.
    static constexpr qsizetype kMaxEventChars = 400;

    // Starts this run's log in `dir`; the last run's becomes clientes-tezo.1.log.
    bool open(const QString &dir, qint64 limitBytes = kDefaultLimitBytes);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_path; }
    QString previousPath() const { return m_previous; }

    void write(const QString &event);

private:
    void rotate();

    QFile m_file;
    QString m_path;
    QString m_previous;
    qint64 m_limit = kDefaultLimitBytes;
    qint64 m_written = 0; // this file's size, without asking the file system per line
};
