// Matching a classic call (a tuple and a dict, as constructors and call slots receive
// them) against a text signature, with the same texts as the fast-call matcher.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/args.h"

namespace vo::py {

// As match_arguments; `kwargs` may be nullptr. With `ignore_unknown`, keyword arguments
// the signature does not name are accepted and dropped (a trailing **kwargs).
bool match_call_arguments(const Signature& signature, PyObject* args, PyObject* kwargs, PyObject** out,
                          bool ignore_unknown = false);

}  // namespace vo::py
