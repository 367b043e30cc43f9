/*
 * Runs the create-user form: each edit replaces one input in an immutable state and recomputes
 * validity before publishing. Submitting first marks all inputs as touched, so that hidden errors
 * appear, and calls the injected callback only when the form is valid. The outcome is announced
 * through submitEnded, after which the inputs are emptied on success or kept on failure. The
 * provider at the end connects the callback to the create-user notifier.
 */
#include "create_user_form_provider.h"

#include "create_user_provider.h"

namespace users {

using form_input::shownError;

CreateUserFormState CreateUserFormState::copyWith(Changes c) const
{
    // Starts from a full copy; an unset member of the changes means "leave as it is". Clearing a
    // value therefore needs one that is set but empty, such as selectedRole = QString().
    CreateUserFormState s = *this;
    if (c.isPosting)
        s.isPosting = *c.isPosting;
    if (c.isFormPosted)
        s.isFormPosted = *c.isFormPosted;
    if (c.isValid)
        s.isValid = *c.isValid;
    if (c.user)
        s.user = *c.user;
    if (c.password)
        s.password = *c.password;
    if (c.name)
        s.name = *c.name;
    if (c.rfc)
        s.rfc = *c.rfc;
    if (c.role)
        s.role = *c.role;
    if (c.selectedRole)
        s.selectedRole = *c.selectedRole;
    return s;
}

bool CreateUserFormState::allValid() const
{
    // Looks at the rules alone, so an untouched required field already counts as invalid.
    return user.isValid() && password.isValid() && name.isValid() && rfc.isValid() && role.isValid();
}

QString CreateUserFormState::userErrorText() const { return shownError(isFormPosted, user); }
QString CreateUserFormState::passwordErrorText() const { return shownError(isFormPosted, password); }
QString CreateUserFormState::nameErrorText() const { return shownError(isFormPosted, name); }
QString CreateUserFormState::rfcErrorText() const { return shownError(isFormPosted, rfc); }
QString CreateUserFormState::roleErrorText() const { return shownError(isFormPosted, role); }

CreateUserFormNotifier::CreateUserFormNotifier(CreateUserCallback createUser)
    : StateNotifier<CreateUserFormState>(CreateUserFormState{}), m_createUser(std::move(createUser))
{
}

void CreateUserFormNotifier::publishWithValidity(CreateUserFormState next)
{
    // isValid is stored rather than derived on reading, so changes to an input must come through
    // here to keep it in step.
    next.isValid = next.allValid();
    setState(std::move(next));
}

void CreateUserFormNotifier::onUserChange(const QString &value)
{
    publishWithValidity(state().copyWith({.user = Email::dirty(value)}));
}

void CreateUserFormNotifier::onPasswordChange(const QString &value)
{
    publishWithValidity(state().copyWith({.password = Password::dirty(value)}));
}

void CreateUserFormNotifier::onNameChange(const QString &value)
{
    publishWithValidity(state().copyWith({.name = Name::dirty(value)}));
}

void CreateUserFormNotifier::onRfcChange(const QString &value)
{
    publishWithValidity(state().copyWith({.rfc = Rfc::dirty(value)}));
}

void CreateUserFormNotifier::onRoleChange(const QVariant &value)
{
    // A cleared selection arrives as a null variant and becomes an empty text, which the role's
    // rule then judges like any other value.
    const QString role = value.isNull() ? QString() : value.toString();
    publishWithValidity(state().copyWith({.role = Role::dirty(role), .selectedRole = role}));
}

void CreateUserFormNotifier::_touchedEveryField()
{
    const CreateUserFormState &s = state();
    // Rewraps each text as dirty without altering it. On a form nobody typed in, the password goes
    // from pure to dirty(""), and with isFormPosted set its required message appears. The copy is
    // complete before the state is replaced, so reading through s is sound.
    publishWithValidity(s.copyWith({.isFormPosted = true,
                                    .user = Email::dirty(s.user.value()),
                                    .password = Password::dirty(s.password.value()),
                                    .name = Name::dirty(s.name.value()),
                                    .rfc = Rfc::dirty(s.rfc.value()),
                                    .role = Role::dirty(s.role.value())}));
}

QCoro::Task<> CreateUserFormNotifier::onFormSubmit()
{
    // Holds a reference across the await, so the notifier still exists when the answer arrives
    // even if its provider has let go of it.
    auto self = keepAlive(this);
    _touchedEveryField();
    if (!state().isValid)
        co_return;
    // Set only after the validity check, so a rejected submit never shows as posting.
    setState(state().copyWith({.isPosting = true}));
    const CreateUserFormState sent = state();
    // The role goes before the RFC, unlike the order in the form. Both are QString, so swapping
    // them would compile and send each in the other's place.
    const bool created = co_await m_createUser(sent.user.value(), sent.password.value(), sent.name.value(),
                                               sent.role.value(), sent.rfc.value());
    // Only this form's own request speaks to it, before its inputs are emptied.
    if (!isDisposed())
        emit submitEnded(created);
    if (!created) {
        // Only the posting flag is lowered; the typed values stay, so the user can correct them
        // and submit again.
        setState(state().copyWith({.isPosting = false}));
        co_return;
    }
    // isFormPosted stays true, so it is the pure inputs that keep the emptied form free of error
    // messages. Resetting them with dirty("") would show the required errors right after a
    // success.
    setState(state().copyWith({.isPosting = false,
                               .user = Email::pure(),
                               .password = Password::pure(),
                               .name = Name::pure(),
                               .rfc = Rfc::pure(),
                               .role = Role::pure(),
                               .selectedRole = QString()}));
}

const Provider<CreateUserFormNotifier> createUserFormProvider =
    Provider<CreateUserFormNotifier>::autoDispose(QStringLiteral("createUserFormProvider"), [](Ref &ref) {
        // The create-user holder is kept for the application's life; holding it here is safe.
        std::shared_ptr<create_user::UserNotifier> creator = ref.read(create_user::userProvider);
        // The lambda is not a coroutine; it passes on the task from createUser, so its capture is
        // not needed once it has returned. Its parameters keep the order onFormSubmit uses, with
        // the role before the RFC.
        return std::make_shared<CreateUserFormNotifier>(
            [creator](QString usuario, QString password, QString nombre, QString role, QString rfc) {
                return creator->createUser(std::move(usuario), std::move(password), std::move(nombre), std::move(role),
                                           std::move(rfc));
            });
    });

} // namespace users
