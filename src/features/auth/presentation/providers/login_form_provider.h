#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/state_notifier.h"
#include "features/shared/inputs/password.h"
#include "features/shared/inputs/user.h"

#include <QCoroTask>

#include <functional>

class LoginFormState {
    Q_GADGET
    QML_VALUE_TYPE(loginFormState)
    Q_PROPERTY(bool isPosting MEMBER isPosting)
    Q_PROPERTY(bool isFormPosted MEMBER isFormPosted)
    Q_PROPERTY(bool isValid MEMBER isValid)
    Q_PROPERTY(QString userErrorText READ userErrorText)
    Q_PROPERTY(QString passwordErrorText READ passwordErrorText)
public:
    bool isPosting = false;
    bool isFormPosted = false;
    bool isValid = false;
    Usuario user = Usuario::pure();
    Password password = Password::pure();

    struct Changes {
        std::optional<bool> isFormPosted;
        std::optional<bool> isPosting;
        std::optional<bool> isValid;
        std::optional<Password> password;
        std::optional<Usuario> user;
    };
    LoginFormState copyWith(Changes c) const;

    // What the fields show: nothing until the form has been submitted once.
    QString userErrorText() const;
    QString passwordErrorText() const;
};

class LoginFormNotifier : public TEZO_HOLDER_BASE(StateNotifier<LoginFormState>) {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(LoginFormState state READ state NOTIFY stateChanged)
public:
    using LoginCallback = std::function<QCoro::Task<>(QString, QString)>;
    explicit LoginFormNotifier(LoginCallback loginUserCallback);

    Q_INVOKABLE void onUserChange(const QString &value);
    Q_INVOKABLE void onPasswordChange(const QString &value);
    QCoro::Task<> onFormSubmit();
    // For screens: starts a submission; its outcome arrives as state.
    Q_INVOKABLE void submit() { onFormSubmit(); }

private:
    void _touchedEveryField();
    LoginCallback m_loginUserCallback;
};

extern const Provider<LoginFormNotifier> loginFormProvider;

// A screen's handle on loginFormProvider.
class LoginFormProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LoginFormNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit LoginFormProviderRef(QObject *parent = nullptr) : ProviderHandle(loginFormProvider.declaration(), parent) {}
    LoginFormNotifier *notifier() const { return current<LoginFormNotifier>(); }
};
