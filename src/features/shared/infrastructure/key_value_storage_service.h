/*
 * Puts typed reads and writes on top of virtual functions that deal only in QVariant, so an
 * implementation needs no templates. Types are sorted at compile time, yet an unsupported one
 * still compiles and throws UnimplementedError when called.
 */
#pragma once

#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <type_traits>

class UnimplementedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Text and integer entries of the per-user store.
class KeyValueStorageService {
public:
    virtual ~KeyValueStorageService() = default;

    // T is deduced from the argument: a string literal arrives as a char array and throws, so text
    // must be passed as a QString.
    template <class T>
    void setKeyValue(const QString &key, const T &value)
    {
        if constexpr (std::is_same_v<T, QString> || std::is_integral_v<T>)
            store(key, QVariant::fromValue(value));
        else
            throw UnimplementedError(std::string("Set not implemented for type ") + typeid(T).name());
    }

    template <class T>
    std::optional<T> getValue(const QString &key) const
    {
        if constexpr (std::is_same_v<T, QString> || std::is_integral_v<T>) {
            const auto v = load(key);
            if (!v)
                return std::nullopt;
            if constexpr (std::is_same_v<T, QString>)
                return v->toString();
            else {
                // Stored text "12" read as int gives 12; "abc" leaves ok false and gives nullopt,
                // just like a missing key.
                bool ok = false;
                const qlonglong n = v->toLongLong(&ok);
                return ok ? std::optional<T>(T(n)) : std::nullopt;
            }
        } else {
            throw UnimplementedError(std::string("Get not implemented for type ") + typeid(T).name());
        }
    }

    virtual bool removeKey(const QString &key) = 0;

protected:
    virtual void store(const QString &key, const QVariant &value) = 0;
    virtual std::optional<QVariant> load(const QString &key) const = 0;
};
