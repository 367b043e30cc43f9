/*
 * Exercises the holders behind the create-user and edit-user forms: what they send, when they show
 * errors and what they keep afterwards. The form tests bind a holder to a Recorder in place of the
 * real call, type values through the change methods, submit, and then check the recorded arguments
 * and the error texts read from the state. A submission has to run to its end before its result is
 * checked. The last test instead obtains holders through a Registry, to see which of them survive
 * when their subscriptions end.
 */
#include "fake_portal.h"
#include "run_to_end.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/users/presentation/providers/create_user_form_provider.h"
#include "features/users/presentation/providers/create_user_provider.h"
#include "features/users/presentation/providers/update_user_form_provider.h"
#include "features/users/presentation/providers/users_provider.h"

#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace users;

namespace {

const QString kRequired = QStringLiteral("El campo es requerido");
const QString kTooLong = QStringLiteral("El campo no debe ser mayor a 8 caracteres");

// Stands for the holder a form is bound to: records each call and answers as told.
struct Recorder {
    QList<QStringList> calls;
    bool answer = true;
    bool fail = false;
    QList<bool> postingAtCall;
    // Set by createForm only; edit forms leave it empty, and postingAtCall then stays empty too.
    std::function<bool()> isPosting;

    QCoro::Task<bool> call(QStringList args)
    {
        calls.append(args);
        // Read during the call because isPosting is false again once the submission has ended.
        if (isPosting)
            postingAtCall.append(isPosting());
        // Thrown inside a coroutine, so the exception is kept in the task and reaches the form
        // when it awaits the result; the arguments are already recorded by then.
        if (fail)
            throw std::runtime_error("broken");
        co_return answer;
    }
};

std::shared_ptr<CreateUserFormNotifier> createForm(std::shared_ptr<Recorder> rec)
{
    auto form = std::make_shared<CreateUserFormNotifier>(
        [rec](QString u, QString p, QString n, QString r, QString f) { return rec->call({u, p, n, r, f}); });
    // The form holds the recorder through its callback, so the recorder gets only a raw pointer
    // back: a shared_ptr would make a cycle and free neither. The hook must therefore not run
    // after the form is gone.
    rec->isPosting = [raw = form.get()] { return raw->state().isPosting; };
    return form;
}

std::shared_ptr<UpdateUserFormNotifier> updateForm(std::shared_ptr<Recorder> rec, const User &user)
{
    return std::make_shared<UpdateUserFormNotifier>(
        user, [rec](QString u, QString p, QString n, QString r) { return rec->call({u, p, n, r}); });
}

QString errorsOf(const CreateUserFormState &s)
{
    // Five slots, with rfc before role, unlike the order of sending. No errors gives ||||, and a
    // wrong password alone fills the second slot.
    return QStringList{s.userErrorText(), s.passwordErrorText(), s.nameErrorText(), s.rfcErrorText(), s.roleErrorText()}
        .join(QLatin1Char('|'));
}

QString errorsOf(const UpdateUserFormState &s)
{
    return QStringList{s.passwordErrorText(), s.nameErrorText(), s.roleErrorText()}.join(QLatin1Char('|'));
}

QCoro::Task<bool> done(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

const User kGil{7, QStringLiteral("gil@tezo.mx"), QStringLiteral("Gil"), QStringLiteral("interno")};

} // namespace

class UsersFormsTest : public QObject {
    Q_OBJECT
private slots:
    void anEmptyCreateFormSendsNothingAndMarksEveryControl()
    {
        auto rec = std::make_shared<Recorder>();
        auto form = createForm(rec);
        // Empty inputs are already unfit to send, but errors stay hidden until a submission.
        QCOMPARE(errorsOf(form->state()), QStringLiteral("||||"));
        runToEnd(done(form->onFormSubmit()));
        QCOMPARE(rec->calls.size(), 0);
        QVERIFY(form->state().isFormPosted);
        QVERIFY(!form->state().isValid);
        QVERIFY(!form->state().isPosting);
        QCOMPARE(errorsOf(form->state()), QStringList(5, kRequired).join(QLatin1Char('|')));
    }

    void aCreateFormIsSentOnlyWhenAllFiveInputsHoldText_data()
    {
        QTest::addColumn<QStringList>("typed"); // e-mail, password, name, rfc
        QTest::addColumn<QVariant>("role");
        QTest::addColumn<QString>("expected"); // "sent" or the five error texts
        // The blanks and the ñ have to come through unchanged; the e-mail isn't checked for its
        // form, only for being there.
        const QStringList good{" x ", "clave ñ", " Ana ", "RFC1"};
        QTest::newRow("any e-mail text, sent as typed") << good << QVariant("user") << "sent";
        // The limit lies between this row and the next: ten characters are sent, eleven refused.
        QTest::newRow("password of 10") << QStringList{"x", "1234567890", "Ana", "R"} << QVariant("admin") << "sent";
        QTest::newRow("password of 11") << QStringList{"x", "12345678901", "Ana", "R"} << QVariant("admin")
                                        << "|" + kTooLong + "|||";
        QTest::newRow("Selecciona una opcion") << good << QVariant("") << "||||" + kRequired;
        // A QVariant without a value has to count as no role, just like the empty text above.
        QTest::newRow("no role chosen") << good << QVariant() << "||||" + kRequired;
        // Three blanks count as an empty name, although the blanks around Ana are sent as typed.
        QTest::newRow("blank name and rfc") << QStringList{"x", "p", "   ", ""} << QVariant("interno")
                                            << "||" + kRequired + "|" + kRequired + "|";
    }
    void aCreateFormIsSentOnlyWhenAllFiveInputsHoldText()
    {
        QFETCH(QStringList, typed);
        QFETCH(QVariant, role);
        QFETCH(QString, expected);
        auto rec = std::make_shared<Recorder>();
        auto form = createForm(rec);
        form->onUserChange(typed[0]);
        form->onPasswordChange(typed[1]);
        form->onNameChange(typed[2]);
        form->onRfcChange(typed[3]);
        form->onRoleChange(role);
        runToEnd(done(form->onFormSubmit()));
        if (expected == QLatin1String("sent")) {
            QCOMPARE(rec->calls.size(), 1);
            // The callback gets role before rfc, while typed holds no role and ends with rfc,
            // hence the role put in between.
            QCOMPARE(rec->calls[0], (QStringList{typed[0], typed[1], typed[2], role.toString(), typed[3]}));
        } else {
            QCOMPARE(rec->calls.size(), 0);
            QCOMPARE(errorsOf(form->state()), expected);
        }
    }

    void createErrorsShowAfterTheFirstSubmitAndFollowEachChange()
    {
        auto rec = std::make_shared<Recorder>();
        auto form = createForm(rec);
        form->onUserChange("a");
        form->onUserChange("");
        QCOMPARE(errorsOf(form->state()), QStringLiteral("||||"));
        runToEnd(done(form->onFormSubmit()));
        form->onNameChange("Ana");
        form->onRoleChange(QVariant("admin"));
        // Name and role are filled after the failed submit, so their slots, third and fifth, clear
        // at once; the other three keep the required text without another submission.
        QCOMPARE(errorsOf(form->state()), kRequired + "|" + kRequired + "||" + kRequired + "|");
        QCOMPARE(form->state().selectedRole, QStringLiteral("admin"));
    }

    void aCreatedUserEmptiesTheFormAndAFailureKeepsIt()
    {
        auto rec = std::make_shared<Recorder>();
        auto form = createForm(rec);
        const auto fill = [&] {
            form->onUserChange("a@x");
            form->onPasswordChange("clave");
            form->onNameChange("Ana");
            form->onRfcChange("RFC1");
            form->onRoleChange(QVariant("interno"));
        };
        fill();
        rec->answer = false;
        runToEnd(done(form->onFormSubmit()));
        // One entry, since only one submission has run so far; isPosting was true while the call
        // was in progress.
        QCOMPARE(rec->postingAtCall, QList<bool>{true});
        QVERIFY(!form->state().isPosting);
        QCOMPARE(form->state().user.value(), QStringLiteral("a@x"));
        QCOMPARE(form->state().rfc.value(), QStringLiteral("RFC1"));
        QCOMPARE(form->state().selectedRole, QStringLiteral("interno"));

        // Nothing is typed again: the second submission reaches the recorder only because the
        // refused one kept all five inputs.
        rec->answer = true;
        runToEnd(done(form->onFormSubmit()));
        QCOMPARE(rec->calls.size(), 2);
        const CreateUserFormState &s = form->state();
        QVERIFY(!s.isPosting);
        for (bool pure : {s.user.isPure(), s.password.isPure(), s.name.isPure(), s.rfc.isPure(), s.role.isPure()})
            QVERIFY(pure);
        QCOMPARE(s.user.value() + s.password.value() + s.name.value() + s.rfc.value() + s.role.value(), QString());
        QCOMPARE(s.selectedRole, QString());
        // The reset doesn't clear isFormPosted, yet no error shows for the five empty, pure
        // inputs; in a form submitted empty the same values give five errors.
        QVERIFY(s.isFormPosted);
        QCOMPARE(errorsOf(s), QStringLiteral("||||"));
    }

    void theEditFormStartsFromTheLoadedUser()
    {
        auto rec = std::make_shared<Recorder>();
        auto form = updateForm(rec, kGil);
        const UpdateUserFormState &s = form->state();
        QCOMPARE(s.email(), QStringLiteral("gil@tezo.mx"));
        QCOMPARE(s.nameValue(), QStringLiteral("Gil"));
        QCOMPARE(s.roleValue(), QStringLiteral("interno"));
        QCOMPARE(s.password.value(), QString());
        // Loaded inputs don't count as pure, unlike those of a create form after its reset; errors
        // still wait for the first submission.
        for (bool pure : {s.user.isPure(), s.password.isPure(), s.name.isPure(), s.role.isPure()})
            QVERIFY(!pure);
        QVERIFY(!s.isFormPosted);
        QVERIFY(!s.isValid);
        QCOMPARE(errorsOf(s), QStringLiteral("||"));
    }

    void theEditFormSendsOnlyWithAValidPasswordNameAndRole_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("role");
        QTest::addColumn<QString>("expected"); // "sent" or the three error texts
        // The null string makes the test skip onPasswordChange, so this row submits an untouched
        // password.
        QTest::newRow("no password typed") << QString() << "Gil" << QVariant("interno") << kRequired + "||";
        QTest::newRow("password of 11") << "12345678901" << "Gil" << QVariant("interno") << kTooLong + "||";
        QTest::newRow("Selecciona una opcion") << "nueva" << "Gil" << QVariant("") << "||" + kRequired;
        QTest::newRow("no role chosen") << "nueva" << "Gil" << QVariant() << "||" + kRequired;
        QTest::newRow("blank name") << "nueva" << " " << QVariant("user") << "|" + kRequired + "|";
        // Only an empty role is refused: gerente isn't among the options and is still sent.
        QTest::newRow("a role outside the options") << "nueva" << "Gil" << QVariant("gerente") << "sent";
    }
    void theEditFormSendsOnlyWithAValidPasswordNameAndRole()
    {
        QFETCH(QString, password);
        QFETCH(QString, name);
        QFETCH(QVariant, role);
        QFETCH(QString, expected);
        auto rec = std::make_shared<Recorder>();
        auto form = updateForm(rec, User{7, "gil@tezo.mx", "Gil", "gerente"});
        if (!password.isNull())
            form->onPasswordChange(password);
        form->onNameChange(name);
        form->onRoleChange(role);
        // No value means the form sent nothing; true or false is the outcome of a call that was
        // made.
        const std::optional<bool> answer = runToEnd(form->onFormSubmit());
        if (expected == QLatin1String("sent")) {
            QCOMPARE(answer, std::optional<bool>(true));
            QCOMPARE(rec->calls, (QList<QStringList>{{"gil@tezo.mx", password, name, role.toString()}}));
        } else {
            QCOMPARE(answer, std::nullopt);
            QCOMPARE(rec->calls.size(), 0);
            QCOMPARE(errorsOf(form->state()), expected);
        }
    }

    void theEditFormYieldsTheUpdatesAnswer_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<bool>("expected");
        QTest::newRow("updated") << true << false << true;
        QTest::newRow("refused") << false << false << false;
        // The answer is true here, so the expected false can only come from the exception, which
        // the form must turn into a result rather than pass on.
        QTest::newRow("the call breaks") << true << true << false;
    }
    void theEditFormYieldsTheUpdatesAnswer()
    {
        QFETCH(bool, answer);
        QFETCH(bool, fail);
        QFETCH(bool, expected);
        auto rec = std::make_shared<Recorder>();
        rec->answer = answer;
        rec->fail = fail;
        auto form = updateForm(rec, kGil);
        form->onPasswordChange("nueva");
        QCOMPARE(runToEnd(form->onFormSubmit()), std::optional<bool>(expected));
        // Nothing is reset after a submission.
        QCOMPARE(form->state().password.value(), QStringLiteral("nueva"));
    }

    void formHoldersLiveAsTheirScreensNeedThem()
    {
        FakePortal portal;
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json("[]"));
        // Declared before the registry, like the portal, and so destroyed after it: holders still
        // alive at the end keep their directory and server.
        QTemporaryDir dir;
        Registry registry({Override::value(preferenceStoreProvider, std::make_shared<PreferenceStore>(dir.filePath("s.ini"))),
                           Override::value(portalConfigProvider, std::make_shared<PortalConfig>(PortalConfig{portal.baseUrl()}))});

        // The create form goes with its screen; the create-user holder stays.
        {
            Subscription screen = registry.listen(createUserFormProvider);
            screen.get<CreateUserFormNotifier>()->onUserChange("a@x");
            QVERIFY(registry.isAlive("create_user.userProvider"));
        }
        QVERIFY(!registry.isAlive("createUserFormProvider"));
        QVERIFY(registry.isAlive("create_user.userProvider"));
        Subscription again = registry.listen(createUserFormProvider);
        // The e-mail typed above is gone, so this is a new form rather than the old one found
        // again.
        QCOMPARE(again.get<CreateUserFormNotifier>()->state().user.value(), QString());

        // One edit form per user: an equal user finds the same one, another user another.
        {
            Subscription gil = registry.listen<UpdateUserFormNotifier, User>(updateUserFormProvider(kGil));
            // A copy at another address: the form is found by comparing users, so kGil and its
            // copy share one instance, while a changed nombre alone gives a second.
            Subscription same = registry.listen<UpdateUserFormNotifier, User>(updateUserFormProvider(User(kGil)));
            User renamed = kGil;
            renamed.nombre = QStringLiteral("Gilberto");
            Subscription other = registry.listen<UpdateUserFormNotifier, User>(updateUserFormProvider(renamed));
            QCOMPARE(same.instance(), gil.instance());
            QVERIFY(other.instance() != gil.instance());
            QCOMPARE(other.get<UpdateUserFormNotifier>()->state().nameValue(), QStringLiteral("Gilberto"));
            // The form keeps the users list's holder alive: it sends its updates there.
            QVERIFY(registry.isAlive("usersProvider"));
        }
        // Unlike create_user.userProvider, this holder goes once the last edit form using it has
        // gone.
        QVERIFY(!registry.isAlive("usersProvider"));
    }
};

QTEST_GUILESS_MAIN(UsersFormsTest)
#include "users_forms_test.moc"
