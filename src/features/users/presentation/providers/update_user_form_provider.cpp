/*
 * Keeps the edit form of one existing user: it starts from that user's data, revalidates on each
 * change and sends the update through a callback. Every change goes through publishWithValidity,
 * so isValid always matches the inputs in the published state. The provider binds the callback to
 * the users list's updateUser, so the list's own state receives the new row and the message, while
 * this form only gets the answer.
 */
#include "update_user_form_provider.h"

#include "users_provider.h"

namespace users {

using form_input::shownError;

UpdateUserFormState UpdateUserFormState::copyWith(Changes c) const
{
    UpdateUserFormState s = *this;
    if (c.isFormPosted)
        s.isFormPosted = *c.isFormPosted;
    if (c.isValid)
        s.isValid = *c.isValid;
    if (c.password)
        s.password = *c.password;
    if (c.name)
        s.name = *c.name;
    if (c.role)
        s.role = *c.role;
    return s;
}

// The e-mail is left out because it cannot be edited here, so an invalid stored address does not
// block the form.
bool UpdateUserFormState::editableValid() const
{
    return password.isValid() && name.isValid() && role.isValid();
}

QString UpdateUserFormState::passwordErrorText() const { return shownError(isFormPosted, password); }
QString UpdateUserFormState::nameErrorText() const { return shownError(isFormPosted, name); }
QString UpdateUserFormState::roleErrorText() const { return shownError(isFormPosted, role); }

// The password starts empty because User carries none. isValid stays false until the first change
// or submission computes it.
static UpdateUserFormState initialFor(const User &user)
{
    UpdateUserFormState s;
    s.user = Email::dirty(user.email);
    s.password = Password::dirty(QString());
    s.name = Name::dirty(user.nombre);
    s.role = Role::dirty(user.role);
    return s;
}

UpdateUserFormNotifier::UpdateUserFormNotifier(const User &user, UpdateUserCallback updateUser)
    : StateNotifier<UpdateUserFormState>(initialFor(user)), m_updateUser(std::move(updateUser))
{
}

// isValid is computed on the copy before publishing, so observers never see new inputs with an old
// flag.
void UpdateUserFormNotifier::publishWithValidity(UpdateUserFormState next)
{
    next.isValid = next.editableValid();
    setState(std::move(next));
}

void UpdateUserFormNotifier::onPasswordChange(const QString &value)
{
    publishWithValidity(state().copyWith({.password = Password::dirty(value)}));
}

void UpdateUserFormNotifier::onNameChange(const QString &value)
{
    publishWithValidity(state().copyWith({.name = Name::dirty(value)}));
}

void UpdateUserFormNotifier::onRoleChange(const QVariant &value)
{
    publishWithValidity(state().copyWith({.role = Role::dirty(value.isNull() ? QString() : value.toString())}));
}

// Sets isFormPosted, which lets the error texts appear, and rebuilds each editable input from its
// own value, so the values do not change.
void UpdateUserFormNotifier::_touchedEveryField()
{
    const UpdateUserFormState &s = state();
    publishWithValidity(s.copyWith({.isFormPosted = true,
                                    .password = Password::dirty(s.password.value()),
                                    .name = Name::dirty(s.name.value()),
                                    .role = Role::dirty(s.role.value())}));
}

// Three outcomes: nullopt when validation stops the form before any request, otherwise the
// callback's answer, with an exception turned into false.
QCoro::Task<std::optional<bool>> UpdateUserFormNotifier::onFormSubmit()
{
    auto self = keepAlive(this);
    _touchedEveryField();
    if (!state().isValid)
        co_return std::nullopt;
    // A copy, so the four values sent all belong to the state just validated, whatever is typed
    // while the request runs.
    const UpdateUserFormState sent = state();
    try {
        const bool updated =
            co_await m_updateUser(sent.user.value(), sent.password.value(), sent.name.value(), sent.role.value());
        co_return updated;
    } catch (...) {
        co_return false;
    }
}

const Family<UpdateUserFormNotifier, User> updateUserFormProvider = Family<UpdateUserFormNotifier, User>::autoDispose(
    QStringLiteral("updateUserFormProvider"), [](Ref &ref, const User &user) {
        // The callback below captures this shared pointer, so the list holder exists for as long
        // as the form can call it.
        std::shared_ptr<UsersNotifier> list = ref.watch(usersProvider);
        return std::make_shared<UpdateUserFormNotifier>(
            user, [list](QString usuario, QString password, QString nombre, QString role) {
                return list->updateUser(std::move(usuario), std::move(password), std::move(nombre), std::move(role));
            });
    });

} // namespace users
