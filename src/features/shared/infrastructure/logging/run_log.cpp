#include "run_log.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The folder and any missing folder above it are made 0700 whatever the umask, as the state
// folders of a desktop are; the log's own folder, when it is there already and ours, is made so.
static bool makePrivateFolder(const QString &dir)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(dir).absolutePath()));
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        struct stat st;
        if (::stat(part.constData(), &st) != 0) {
            // A umask can only take bits away from 0700; the chmod gives back any it took.
            if (::mkdir(part.constData(), S_IRWXU) != 0 && errno != EEXIST)
                return false;
            if (::chmod(part.constData(), S_IRWXU) != 0)
                return false;
        } else if (!S_ISDIR(st.st_mode)) {
            return false;
        } else if (slash < 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != S_IRWXU) {
            if (::chmod(part.constData(), S_IRWXU) != 0)
                return false;
        }
        if (slash < 0)
            return true;
    }
}

bool RunLog::open(const QString &dir, qint64 limitBytes)
{
    close();
    m_limit = limitBytes;
    if (!makePrivateFolder(dir))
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
    if (QFile::rename(m_path, m_previous))
        QFile::setPermissions(m_previous, QFile::ReadOwner | QFile::WriteOwner);
    m_written = 0;
    // Only the user reads what happened in the user's session, from the file's first moment:
    // created 0600, and a file left at the name is cut to nothing and made so before a write.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        ::close(fd);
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
