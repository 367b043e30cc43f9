/*
 * Checks what the form inputs report for a given text. A data row names an input and an optional
 * value; shownFor builds that input through its pure or dirty factory, and shown flattens its
 * state into one line that is compared with the expected text. A mismatch therefore shows value,
 * purity, error, validity and message together. Four common rows are made for each name in
 * kInputs, and the rows after them pin down how the password's length is counted.
 */
#include "features/shared/inputs/email.h"
#include "features/shared/inputs/name.h"
#include "features/shared/inputs/password.h"
#include "features/shared/inputs/rfc.h"
#include "features/shared/inputs/role.h"
#include "features/shared/inputs/user.h"

#include <QTest>

#include <optional>

namespace {

using Message = std::optional<QString>;

// What an input shows, in one comparable line: value, purity, error, validity, message.
template <class Error>
QString shown(const FormInput<Error> &input, QString (*errorName)(Error))
{
    const auto e = input.error();
    // Error and message are separate columns because they can differ: an untouched input gives "[]
    // pure empty invalid -", an error without a message.
    return QStringLiteral("[%1] %2 %3 %4 %5")
        .arg(input.value(), input.isPure() ? "pure" : "dirty", e ? errorName(*e) : "none",
             input.isValid() ? "valid" : "invalid", input.errorMessage().value_or("-"));
}

// Serves the inputs for which the rows expect a single kind of error, so the argument is ignored.
template <class Error>
QString emptyOnly(Error)
{
    return QStringLiteral("empty");
}

QString passwordError(PasswordError e)
{
    return e == PasswordError::length ? QStringLiteral("length") : QStringLiteral("empty");
}

// Builds the named input, pure when `value` has no value.
QString shownFor(const QString &input, const std::optional<QString> &value)
{
    // Takes the addresses of the type's two static factories and calls one of them, so the types
    // need no common base here.
    auto make = [&](auto pure, auto dirty, auto errorName) {
        return shown(value ? dirty(*value) : pure(), errorName);
    };
// #Type turns the class name into the text that is compared, so a row's input must be spelled like
// the class. A name without a case ends in the "unknown input" text, which no row expects.
#define TEZO_INPUT_CASE(Type, ErrorFn)                                                                                 \
    if (input == QLatin1String(#Type))                                                                                 \
        return make(&Type::pure, &Type::dirty, ErrorFn);
    TEZO_INPUT_CASE(Usuario, &emptyOnly<UsuarioError>)
    TEZO_INPUT_CASE(Password, &passwordError)
    TEZO_INPUT_CASE(Name, &emptyOnly<NameError>)
    TEZO_INPUT_CASE(Email, &emptyOnly<EmailError>)
    TEZO_INPUT_CASE(Rfc, &emptyOnly<RfcError>)
    TEZO_INPUT_CASE(Role, &emptyOnly<RoleError>)
#undef TEZO_INPUT_CASE
    return QStringLiteral("unknown input ") + input;
}

// Each name needs a matching TEZO_INPUT_CASE above.
const QStringList kInputs = {"Usuario", "Password", "Name", "Email", "Rfc", "Role"};

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class FormInputsTest : public QObject {
    Q_OBJECT

private slots:
    void inputs_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<std::optional<QString>>("value"); // no value: the pure form
        QTest::addColumn<QString>("expected");
        const QString required = QStringLiteral("El campo es requerido");
        const QString tooLong = QStringLiteral("El campo no debe ser mayor a 8 caracteres");

        for (const QString &input : kInputs) {
            const QByteArray in = input.toLatin1();
            QTest::addRow("%s pure", in.constData()) << input << std::optional<QString>() << "[] pure empty invalid -";
            QTest::addRow("%s empty", in.constData()) << input << std::optional<QString>("") << "[] dirty empty invalid " + required;
            QTest::addRow("%s blanks", in.constData())
                << input << std::optional<QString>(" \t ") << "[ \t ] dirty empty invalid " + required;
            // Blanks are ignored when judging emptiness, yet the value itself keeps them.
            QTest::addRow("%s kept untrimmed", in.constData())
                << input << std::optional<QString>(" x ") << "[ x ] dirty none valid -";
        }

        auto row = [](const char *name, const QString &input, const QString &value, const QString &expected) {
            QTest::newRow(name) << input << std::optional<QString>(value) << expected;
        };
        // This row and the next fix the limit: 10 characters pass and 11 do not.
        row("password 10", "Password", "abcdefghij", "[abcdefghij] dirty none valid -");
        row("password 11", "Password", "abcdefghijk", "[abcdefghijk] dirty length invalid " + tooLong);
        row("password 3 blanks", "Password", "   ", "[   ] dirty empty invalid " + required);
        // Too long and blank at once: the expected error is empty, so emptiness takes precedence
        // over length.
        row("password 11 blanks", "Password", QString(11, ' '), "[           ] dirty empty invalid " + required);
        // Nine letters and two blanks count as 11, so the length is taken without trimming.
        row("password trailing blanks count", "Password", "abcdefghi  ",
            "[abcdefghi  ] dirty length invalid " + tooLong);
        // Ten accented letters are 20 bytes in UTF-8 but count as 10.
        row("password 10 accents", "Password", QString(10, QChar(0xF1)),
            QStringLiteral("[ññññññññññ] dirty none valid -"));
        // The emoji takes two UTF-16 units, as QString counts: 8 + 2 = 10 passes, and 9 + 2 = 11
        // in the next row does not.
        row("password emoji makes 10", "Password", QStringLiteral("abcdefgh😀"),
            QStringLiteral("[abcdefgh😀] dirty none valid -"));
        row("password emoji makes 11", "Password", QStringLiteral("abcdefghi😀"),
            QStringLiteral("[abcdefghi😀] dirty length invalid ") + tooLong);
        row("email without form", "Email", "x", "[x] dirty none valid -");
        row("rfc without form", "Rfc", "x", "[x] dirty none valid -");
        row("role placeholder value", "Role", "", "[] dirty empty invalid " + required);
        row("role any text", "Role", "cualquier cosa", "[cualquier cosa] dirty none valid -");
    }
    void inputs()
    {
        QFETCH(QString, input);
        QFETCH(std::optional<QString>, value);
        QFETCH(QString, expected);
        QCOMPARE(shownFor(input, value), expected);
    }
};

QTEST_GUILESS_MAIN(FormInputsTest)
#include "form_inputs_test.moc"
