#pragma once

#include "key_value_storage_service.h"
#include "preference_store.h"

#include "core/registry/registry.h"

#include <memory>

// A stateless adapter: every instance reaches the same store.
class KeyValueStorageServiceImpl : public KeyValueStorageService {
public:
    explicit KeyValueStorageServiceImpl(std::shared_ptr<PreferenceStore> store) : m_store(std::move(store)) {}

    bool removeKey(const QString &key) override { return getSharedPrefs().remove(key); }

protected:
    void store(const QString &key, const QVariant &value) override { getSharedPrefs().set(key, value); }
    std::optional<QVariant> load(const QString &key) const override { return getSharedPrefs().get(key); }

private:
    PreferenceStore &getSharedPrefs() const { return *m_store; }
    std::shared_ptr<PreferenceStore> m_store;
};

// The one store of the run; tests override it with one on a scratch file.
inline const Provider<PreferenceStore> preferenceStoreProvider =
    Provider<PreferenceStore>::kept(QStringLiteral("preferenceStoreProvider"),
                                    [](Ref &) { return std::make_shared<PreferenceStore>(); });

inline std::shared_ptr<KeyValueStorageService> makeKeyValueStorage(Ref &ref)
{
    return std::make_shared<KeyValueStorageServiceImpl>(ref.read(preferenceStoreProvider));
}
