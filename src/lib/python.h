// The one place that includes Python.h, so that every file of the module
// agrees on the stable-ABI settings.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
