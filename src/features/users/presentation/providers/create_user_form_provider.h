/*
 * Holds the input of the create-user form and whether it can be sent, as one value-type state that
 * QML reads through the notifier. Edits arrive through the change methods, a submission through
 * submit() or onFormSubmit(), and results go back to the screen as a new state announced by
 * stateChanged. The request itself is a callback given to the constructor, so this form depends on
 * no repository or storage. A screen reaches the notifier through the provider handle at the end.
 */
#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/state_notifier.h"
#include "features/shared/inputs/email.h"
#include "features/shared/inputs/name.h"
#include "features/shared/inputs/password.h"
#include "features/shared/inputs/rfc.h"
#include "features/shared/inputs/role.h"

#include <QCoroTask>
#include <QVariant>

#include <functional>
#include <optional>

namespace users {

class CreateUserFormState {
    Q_GADGET
    QML_VALUE_TYPE(createUserFormState)
    Q_PROPERTY(bool isPosting MEMBER isPosting)
    Q_PROPERTY(bool isFormPosted MEMBER isFormPosted)
    Q_PROPERTY(bool isValid MEMBER isValid)
    Q_PROPERTY(QString selectedRole MEMBER selectedRole)
    Q_PROPERTY(QString userErrorText READ userErrorText)
    Q_PROPERTY(QString passwordErrorText READ passwordErrorText)
    Q_PROPERTY(QString nameErrorText READ nameErrorText)
    Q_PROPERTY(QString rfcErrorText READ rfcErrorText)
    Q_PROPERTY(QString roleErrorText READ roleErrorText)
public:
    bool isPosting = false;
    bool isFormPosted = false;
    bool isValid = false;
    // The five inputs start pure. QML has no property for the inputs themselves: it sees them
    // through the error-text getters, which also take isFormPosted into account.
    Email user = Email::pure();
    Password password = Password::pure();
    Name name = Name::pure();
    Rfc rfc = Rfc::pure();
    Role role = Role::pure();
    // The role as plain text for the screen, kept beside the validated role input, which has no
    // property of its own.
    QString selectedRole;

    // An unset optional means "not mentioned", so false and an empty string remain values that a
    // change can carry.
    struct Changes {
        std::optional<bool> isPosting;
        std::optional<bool> isFormPosted;
        std::optional<bool> isValid;
        std::optional<Email> user;
        std::optional<Password> password;
        std::optional<Name> name;
        std::optional<Rfc> rfc;
        std::optional<Role> role;
        std::optional<QString> selectedRole;
    };
    CreateUserFormState copyWith(Changes c) const;

    // isValid is a stored flag and does not follow the inputs by itself, so a state with changed
    // inputs needs it set again.
    bool allValid() const;

    // What the controls show: nothing until the form has been submitted once.
    QString userErrorText() const;
    QString passwordErrorText() const;
    QString nameErrorText() const;
    QString rfcErrorText() const;
    QString roleErrorText() const;
};

class CreateUserFormNotifier : public TEZO_HOLDER_BASE(StateNotifier<CreateUserFormState>) {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(users::CreateUserFormState state READ state NOTIFY stateChanged)
public:
    using CreateUserCallback = std::function<QCoro::Task<bool>(QString, QString, QString, QString, QString)>;
    // The callback takes five strings of one type, so the compiler cannot catch a swapped pair.
    // create_user::UserNotifier::createUser has this signature, in the order usuario, password,
    // nombre, role, rfc.
    explicit CreateUserFormNotifier(CreateUserCallback createUser);

    Q_INVOKABLE void onUserChange(const QString &value);
    Q_INVOKABLE void onPasswordChange(const QString &value);
    Q_INVOKABLE void onNameChange(const QString &value);
    Q_INVOKABLE void onRfcChange(const QString &value);
    // An absent value (null, undefined) counts as "".
    Q_INVOKABLE void onRoleChange(const QVariant &value);
    // A QCoro task starts running at the call and goes on when its handle is dropped, which is
    // what lets submit() ignore the result.
    QCoro::Task<> onFormSubmit();
    // For screens: starts a submission; its outcome arrives as state.
    Q_INVOKABLE void submit() { onFormSubmit(); }

signals:
    // The request this form sent has ended; the create-user holder already holds its texts.
    void submitEnded(bool saved);

private:
    void _touchedEveryField();
    void publishWithValidity(CreateUserFormState next);
    // Whatever the callable captures lives at least as long as this form.
    CreateUserCallback m_createUser;
};

extern const Provider<CreateUserFormNotifier> createUserFormProvider;

// A screen's handle on createUserFormProvider.
class CreateUserFormProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(users::CreateUserFormNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit CreateUserFormProviderRef(QObject *parent = nullptr) : ProviderHandle(createUserFormProvider.declaration(), parent) {}
    users::CreateUserFormNotifier *notifier() const { return current<users::CreateUserFormNotifier>(); }
};

} // namespace users
