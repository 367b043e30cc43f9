/*
 * Models form fields as small values: each holds its text and whether it is still untouched, and
 * asks its InputTraits specialisation for the rule and the message each time. A change makes a new
 * value through dirty; pure gives the empty starting one. Validity ignores whether the field was
 * touched, while the message depends on it, so a form can be invalid and still show nothing. The
 * macro at the end builds a complete input type for the plain required case.
 */
#pragma once

#include <QString>

#include <optional>

// An immutable form field value that knows its rule and the message for a broken rule.
// Traits<Error> gives `static std::optional<Error> validator(const QString &)` and
// `static QString message(Error)`.
template <class Error>
struct InputTraits;

template <class Error>
class FormInput {
public:
    static FormInput pure() { return FormInput(QString(), true); }
    static FormInput dirty(QString value) { return FormInput(std::move(value), false); }

    const QString &value() const { return m_value; }
    bool isPure() const { return m_isPure; }
    // Computed on each call and never stored, so it cannot drift from the text. The InputTraits
    // specialisation must be visible before this is instantiated.
    std::optional<Error> error() const { return InputTraits<Error>::validator(m_value); }
    bool isValid() const { return !error().has_value(); }
    std::optional<QString> errorMessage() const
    {
        const auto e = error();
        // An untouched field stays silent even when its rule is broken: pure() of a required input
        // has isValid() false and no message, while dirty("") gives the message.
        if (!e || m_isPure)
            return std::nullopt;
        return InputTraits<Error>::message(*e);
    }

    // Compares the untouched flag along with the text, so pure() and dirty("") differ although
    // both are empty.
    bool operator==(const FormInput &) const = default;

private:
    FormInput(QString value, bool isPure) : m_value(std::move(value)), m_isPure(isPure) {}
    QString m_value;
    bool m_isPure;
};

namespace form_input {
inline bool isBlank(const QString &text)
{
    // Whitespace alone counts as blank, but the stored value itself is not trimmed.
    return text.trimmed().isEmpty();
}
inline QString requiredMessage()
{
    return QStringLiteral("El campo es requerido");
}
// What a form shows under a field: nothing until it was posted.
template <class Input>
QString shownError(bool isFormPosted, const Input &input)
{
    // Two gates apply, the form's posted flag and the input's own untouched flag, so a submit must
    // also turn its inputs dirty or an empty one shows no error.
    return isFormPosted ? input.errorMessage().value_or(QString()) : QString();
}
} // namespace form_input

// The rule every input shares: a blank text is empty.
#define TEZO_REQUIRED_INPUT(Name, ErrorName)                                                                          \
    enum class ErrorName { empty };                                                                                    \
    template <>                                                                                                        \
    struct InputTraits<ErrorName> {                                                                                    \
        static std::optional<ErrorName> validator(const QString &t)                                                    \
        {                                                                                                              \
            return form_input::isBlank(t) ? std::optional<ErrorName>(ErrorName::empty) : std::nullopt;                 \
        }                                                                                                              \
        static QString message(ErrorName) { return form_input::requiredMessage(); }                                    \
    };                                                                                                                 \
    using Name = FormInput<ErrorName>;
