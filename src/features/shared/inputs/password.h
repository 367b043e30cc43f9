/*
 * Defines the password input: required, with an upper bound on its length and no lower one.
 */
#pragma once

#include "form_input.h"

enum class PasswordError { empty, length };

template <>
struct InputTraits<PasswordError> {
    // The bound is 10 UTF-16 code units although the message says 8: users rely on both.
    static constexpr qsizetype kMaxLength = 10;

    static std::optional<PasswordError> validator(const QString &t)
    {
        // Tested before the length, so eleven spaces are reported as empty, not as too long.
        if (form_input::isBlank(t))
            return PasswordError::empty;
        // Ten units pass and eleven fail; a character outside the basic plane, such as an emoji,
        // takes two.
        if (t.size() > kMaxLength)
            return PasswordError::length;
        return std::nullopt;
    }
    static QString message(PasswordError e)
    {
        return e == PasswordError::length ? QStringLiteral("El campo no debe ser mayor a 8 caracteres")
                                          : form_input::requiredMessage();
    }
};

using Password = FormInput<PasswordError>;
