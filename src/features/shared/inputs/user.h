/*
 * A required text input whose only rule is not being blank.
 */
#pragma once

#include "form_input.h"

TEZO_REQUIRED_INPUT(Usuario, UsuarioError)
