#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/state_notifier.h"
#include "features/shared/inputs/email.h"
#include "features/shared/inputs/name.h"
#include "features/shared/inputs/password.h"
#include "features/shared/inputs/role.h"
#include "features/users/domain/entities/user.h"

#include <QCoroTask>
#include <QVariant>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <optional>

// A user as a family key: one canonical JSON text of its four fields, so that equal users
// share one entry whether the key comes from C++ or from a screen (QML hands maps over as
// script values, which would not tell users apart).
template <>
struct FamilyKey<users::User> {
    static QVariant toVariant(const users::User &u)
    {
        const QJsonObject o{{QStringLiteral("id"), u.id},
                            {QStringLiteral("email"), u.email},
                            {QStringLiteral("nombre"), u.nombre},
                            {QStringLiteral("role"), u.role}};
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    static users::User fromVariant(const QVariant &v)
    {
        const QJsonObject o = QJsonDocument::fromJson(v.toString().toUtf8()).object();
        return users::User{.id = o.value(QStringLiteral("id")).toInteger(),
                           .email = o.value(QStringLiteral("email")).toString(),
                           .nombre = o.value(QStringLiteral("nombre")).toString(),
                           .role = o.value(QStringLiteral("role")).toString()};
    }
};

namespace users {

class UpdateUserFormState {
    Q_GADGET
    QML_VALUE_TYPE(updateUserFormState)
    Q_PROPERTY(bool isFormPosted MEMBER isFormPosted)
    Q_PROPERTY(bool isValid MEMBER isValid)
    Q_PROPERTY(QString email READ email)
    Q_PROPERTY(QString nameValue READ nameValue)
    Q_PROPERTY(QString roleValue READ roleValue)
    Q_PROPERTY(QString passwordErrorText READ passwordErrorText)
    Q_PROPERTY(QString nameErrorText READ nameErrorText)
    Q_PROPERTY(QString roleErrorText READ roleErrorText)
public:
    bool isFormPosted = false;
    bool isValid = false;
    Email user = Email::pure();
    Password password = Password::pure();
    Name name = Name::pure();
    Role role = Role::pure();

    // The e-mail never changes after creation.
    struct Changes {
        std::optional<bool> isFormPosted;
        std::optional<bool> isValid;
        std::optional<Password> password;
        std::optional<Name> name;
        std::optional<Role> role;
    };
    UpdateUserFormState copyWith(Changes c) const;

    bool editableValid() const;

    QString email() const { return user.value(); }
    QString nameValue() const { return name.value(); }
    QString roleValue() const { return role.value(); }
    // What the controls show: nothing until the form has been submitted once.
    QString passwordErrorText() const;
    QString nameErrorText() const;
    QString roleErrorText() const;
};

class UpdateUserFormNotifier : public TEZO_HOLDER_BASE(StateNotifier<UpdateUserFormState>) {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(users::UpdateUserFormState state READ state NOTIFY stateChanged)
public:
    using UpdateUserCallback = std::function<QCoro::Task<bool>(QString, QString, QString, QString)>;
    UpdateUserFormNotifier(const User &user, UpdateUserCallback updateUser);

    Q_INVOKABLE void onPasswordChange(const QString &value);
    Q_INVOKABLE void onNameChange(const QString &value);
    // An absent value (null, undefined) counts as "".
    Q_INVOKABLE void onRoleChange(const QVariant &value);
    // Nothing when the form is invalid; otherwise the update's answer, no on a failure.
    QCoro::Task<std::optional<bool>> onFormSubmit();
    // For screens: starts a submission; its outcome arrives as state.
    Q_INVOKABLE void submit() { onFormSubmit(); }

private:
    void _touchedEveryField();
    void publishWithValidity(UpdateUserFormState next);
    UpdateUserCallback m_updateUser;
};

// One form per loaded user, bound to the users list's holder and re-made when that is replaced.
extern const Family<UpdateUserFormNotifier, User> updateUserFormProvider;

// A screen's handle on updateUserFormProvider, one holder per `key`.
class UpdateUserFormProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(users::UpdateUserFormNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit UpdateUserFormProviderRef(QObject *parent = nullptr) : ProviderHandle(updateUserFormProvider.declaration(), parent) {}
    users::UpdateUserFormNotifier *notifier() const { return current<users::UpdateUserFormNotifier>(); }
};

} // namespace users
