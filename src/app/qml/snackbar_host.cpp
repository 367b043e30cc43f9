#include "snackbar_host.h"
