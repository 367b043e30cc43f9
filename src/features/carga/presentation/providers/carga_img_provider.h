#pragma once

// The images screen's own upload state holder, of the same class as the sheets screen's.
#include "carga_provider.h"

extern const Provider<carga::CargaNotifier> cargaImgProvider;
