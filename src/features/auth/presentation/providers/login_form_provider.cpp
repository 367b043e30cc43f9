#include "login_form_provider.h"

#include "auth_provider.h"

LoginFormState LoginFormState::copyWith(Changes c) const
{
    LoginFormState s = *this;
    if (c.isFormPosted)
        s.isFormPosted = *c.isFormPosted;
    if (c.isPosting)
        s.isPosting = *c.isPosting;
    if (c.isValid)
        s.isValid = *c.isValid;
    if (c.password)
        s.password = *c.password;
    if (c.user)
        s.user = *c.user;
    return s;
}

QString LoginFormState::userErrorText() const
{
    return isFormPosted ? user.errorMessage().value_or(QString()) : QString();
}

QString LoginFormState::passwordErrorText() const
{
    return isFormPosted ? password.errorMessage().value_or(QString()) : QString();
}

LoginFormNotifier::LoginFormNotifier(LoginCallback loginUserCallback)
    : StateNotifier<LoginFormState>(LoginFormState{}), m_loginUserCallback(std::move(loginUserCallback))
{
    // The sign-in form belongs to no session: the login page that a sign-out brings back may
    // still hold this one, and must take what is typed into it.
    spanSessions();
}

void LoginFormNotifier::onUserChange(const QString &value)
{
    const auto user = Usuario::dirty(value);
    setState(state().copyWith({.isValid = user.isValid() && state().password.isValid(), .user = user}));
}

void LoginFormNotifier::onPasswordChange(const QString &value)
{
    const auto password = Password::dirty(value);
    setState(state().copyWith({.isValid = password.isValid() && state().user.isValid(), .password = password}));
}

void LoginFormNotifier::_touchedEveryField()
{
    const auto user = Usuario::dirty(state().user.value());
    const auto password = Password::dirty(state().password.value());
    setState(state().copyWith(
        {.isFormPosted = true, .isValid = user.isValid() && password.isValid(), .password = password, .user = user}));
}

QCoro::Task<> LoginFormNotifier::onFormSubmit()
{
    auto self = keepAlive(this);
    _touchedEveryField();
    if (!state().isValid)
        co_return;
    setState(state().copyWith({.isPosting = true}));
    co_await m_loginUserCallback(state().user.value(), state().password.value());
    setState(state().copyWith({.isPosting = false}));
}

const Provider<LoginFormNotifier> loginFormProvider =
    Provider<LoginFormNotifier>::autoDispose(QStringLiteral("loginFormProvider"), [](Ref &ref) {
        // The session holder is kept for the application's life; holding it here is safe.
        std::shared_ptr<AuthNotifier> auth = ref.read(authProvider);
        return std::make_shared<LoginFormNotifier>([auth](QString email, QString password) {
            return auth->loginUser(std::move(email), std::move(password));
        });
    });
