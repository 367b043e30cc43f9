#pragma once

// Files as tests see them: whole contents, and every entry under a folder.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

namespace test_files {

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every entry under a folder with its size, so any stray write shows up.
inline QStringList tree(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << QDir(root).relativeFilePath(it.filePath()) + QLatin1Char(':') + QString::number(it.fileInfo().size());
    }
    out.sort();
    return out;
}

// The downloads waiting in a cache folder (ours are tezo-download-*), also in its runs' folders,
// so leftovers show.
inline QStringList downloadsIn(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, {QStringLiteral("tezo-download-*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace test_files
