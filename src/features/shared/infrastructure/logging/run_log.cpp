#include "run_log.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

RunLog &RunLog::shared()
{
    static RunLog log;
    return log;
}

QString RunLog::defaultDir()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.local/state");
    return base + QStringLiteral("/clientes-tezo");
}

bool RunLog::open(const QString &dir, qint64 limitBytes)
{
    close();
    m_limit = limitBytes;
    if (!QDir().mkpath(dir))
        return false;
    m_path = dir + QStringLiteral("/clientes-tezo.log");
    m_previous = dir + QStringLiteral("/clientes-tezo.1.log");
    rotate();
    return m_file.isOpen();
}

void RunLog::close()
{
    if (m_file.isOpen())
        m_file.close();
}

void RunLog::rotate()
{
    m_file.close();
    QFile::remove(m_previous);
    QFile::rename(m_path, m_previous);
    m_file.setFileName(m_path);
    // Only the user reads what happened in the user's session.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        m_file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    m_written = 0;
}

void RunLog::write(const QString &event)
{
    if (!m_file.isOpen())
        return;
    QString text = event;
    if (text.size() > kMaxEventChars) {
        qsizetype cut = kMaxEventChars;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + QStringLiteral("... (%1 caracteres)").arg(event.size());
    }
    QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + text.toUtf8();
    line.replace('\n', ' ').replace('\r', ' ');
    line += '\n';
    if (m_written + line.size() > m_limit)
        rotate();
    if (const qint64 n = m_file.write(line); n > 0)
        m_written += n;
    m_file.flush();
}
