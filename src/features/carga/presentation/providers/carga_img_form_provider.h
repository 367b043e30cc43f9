#pragma once

// The images screen's own form state holder, of the same class as the sheets screen's.
#include "carga_form_provider.h"

extern const Provider<carga::CargaFormNotifier> cargaImgFormProvider;
