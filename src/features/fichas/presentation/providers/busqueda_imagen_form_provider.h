#pragma once

#include "busqueda_form_provider.h"

// The images page's search form behaves as the sheets page's does.
using BusquedaImagenFormState = BusquedaFormState;
using BusquedaImagenFormnotifier = BusquedaFormnotifier;

// Rebuilt with the images holder it searches through.
extern const Provider<BusquedaImagenFormnotifier> busquedaImagenFormProvider;
