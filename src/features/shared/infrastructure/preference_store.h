#pragma once

#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// The per-user preference store, loaded once per run. Secret keys (the access token) live
// in process memory only and never reach the settings file.
class PreferenceStore {
public:
    // The per-user settings file of the application.
    PreferenceStore();
    // A store on a given INI file (tests).
    explicit PreferenceStore(const QString &iniPath);

    static bool isSecret(const QString &key);

    void set(const QString &key, const QVariant &value);
    std::optional<QVariant> get(const QString &key) const;
    bool remove(const QString &key);
    QString fileName() const { return m_settings->fileName(); }
    void sync() { m_settings->sync(); }

private:
    std::unique_ptr<QSettings> m_settings;
    QHash<QString, QVariant> m_secrets;
};
