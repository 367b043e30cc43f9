/*
 * Splits values between a hash in memory and an INI-backed QSettings, with isSecret choosing the
 * side. Reads and writes ask the same question, so a key whose answer changes would no longer be
 * found where it was put. Ordinary keys sit under a "session/" prefix, which callers never pass
 * themselves.
 */
#include "preference_store.h"

#include <QCoreApplication>

PreferenceStore::PreferenceStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("ClientesTezo"), QStringLiteral("clientes-tezo")))
{
}

PreferenceStore::PreferenceStore(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

bool PreferenceStore::isSecret(const QString &key)
{
    return key == QLatin1String("token");
}

void PreferenceStore::set(const QString &key, const QVariant &value)
{
    if (isSecret(key))
        m_secrets.insert(key, value);
    else
        m_settings->setValue(QStringLiteral("session/") + key, value);
}

std::optional<QVariant> PreferenceStore::get(const QString &key) const
{
    if (isSecret(key)) {
        auto it = m_secrets.constFind(key);
        return it == m_secrets.constEnd() ? std::nullopt : std::optional<QVariant>(*it);
    }
    // The prefix has to match the one set and remove use: "theme" is kept as "session/theme".
    const QString k = QStringLiteral("session/") + key;
    if (!m_settings->contains(k))
        return std::nullopt;
    return m_settings->value(k);
}

bool PreferenceStore::remove(const QString &key)
{
    m_secrets.remove(key);
    // A secret may still sit in the file from elsewhere; removing it there too costs nothing.
    m_settings->remove(QStringLiteral("session/") + key);
    // Forces the change to disk now, so that the status below covers this write. An absent key is
    // no error, but an earlier failure of the same QSettings still yields false.
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
