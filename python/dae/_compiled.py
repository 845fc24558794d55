"""Compiled callables: C functions in place of Python residuals, Jacobians
and event functions, and the user data passed to them.

A residual, ``jac`` or event function may be a C function with the
library's signature, all arguments pointers (numba's signature strings
below; ``int32`` is C's ``int32_t``):

residual
    ``void g(const double *t, const double *y, const double *yp,
    double *delta, int32_t *ires, double *user_reals, int32_t *user_ints)``
    stores G(t, y, y') in ``delta[0 .. n-1]``; ``*ires`` is 0 on entry and
    may be set to -1 (G cannot be evaluated here: a smaller step is tried)
    or -2 (end the integration).
jac
    ``void jac(const double *t, const double *y, const double *yp,
    double *pd, const double *cj, double *user_reals, int32_t *user_ints)``
    stores dG/dy + cj dG/dy' into ``pd``, which is zero on entry: dense,
    entry (i, j) at ``pd[j*n + i]`` (column by column); with ``band=(ml, mu)``
    at ``pd[j*(2*ml + mu + 1) + i - j + ml + mu]``.
event
    ``void g(const double *t, const double *y, const double *yp,
    double *value, double *user_reals, int32_t *user_ints)`` stores the
    function's value in ``*value``.  ``terminal`` and ``direction`` are set
    as attributes of the compiled function, as for a Python one.

Accepted are a ``numba.cfunc`` compiled with the signature string, a
``ctypes`` function pointer (``CFUNCTYPE(None, POINTER(c_double), ...)``
or a function of a loaded library), and a ``scipy.LowLevelCallable`` of any
of these.  ``args`` give the user data: ``(reals,)`` or ``(reals, ints)``,
a float64 and an int32 array passed as ``user_reals`` and ``user_ints``
(without a copy when they already have that type and are C-contiguous, so
the function may keep values there); without ``args`` both are NULL.  A
LowLevelCallable's ``user_data``, if any, is passed as ``user_reals``.

With a compiled residual (and a compiled jac and compiled events, if
given), the integration runs without the interpreter lock, and dae.solve
runs its whole loop in C++: other Python threads go on meanwhile.
"""

import ctypes

import numpy as np

from . import _core

_P = "CPointer(float64)"
_I = "CPointer(int32)"
RESIDUAL_SIGNATURE = f"void({_P}, {_P}, {_P}, {_P}, {_I}, {_P}, {_I})"
JACOBIAN_SIGNATURE = f"void({_P}, {_P}, {_P}, {_P}, {_P}, {_P}, {_I})"
EVENT_SIGNATURE = f"void({_P}, {_P}, {_P}, {_P}, {_P}, {_I})"

_RESIDUAL, _JACOBIAN, _EVENT = 0, 1, 2
# Per kind: its name, and the argument types as "d" (double *) and "i"
# (int32_t *).
_KINDS = {
    _RESIDUAL: ("residual", "ddddidi", RESIDUAL_SIGNATURE),
    _JACOBIAN: ("jac", "ddddddi", JACOBIAN_SIGNATURE),
    _EVENT: ("event function", "dddddi", EVENT_SIGNATURE),
}


def is_compiled(f):
    """Whether f is a C function this module accepts (or already wraps)."""
    return (isinstance(f, _core.CompiledFunction) or _is_numba_cfunc(f)
            or _is_ctypes_function(f) or _is_low_level_callable(f))


def bind(residual, jac, events, args):
    """The callables as the core takes them, with ``args`` applied.

    Python callables get ``args`` appended to their arguments; compiled
    ones become CompiledFunction objects carrying the user data.  Returns
    (residual, jac, events, compiled), compiled being True when the
    residual, jac and every event function are compiled.
    """
    args = () if args is None else args
    if not isinstance(args, tuple):
        raise TypeError(f"args must be a tuple, got {type(args).__name__}")
    if not is_compiled(residual):
        if jac is not None and is_compiled(jac):
            raise TypeError("jac is a compiled function but the residual is not: "
                            "give both as compiled functions, or both in Python")
        return _bind_python(residual, jac, events, args)
    if jac is not None and not is_compiled(jac):
        raise TypeError("the residual is a compiled function but jac is not: "
                        "give both as compiled functions, or both in Python")
    reals, ints = _user_data(args)
    residual = _compiled(residual, _RESIDUAL, reals, ints)
    if jac is not None:
        jac = _compiled(jac, _JACOBIAN, reals, ints)
    compiled = True
    if events is not None:
        functions = [events] if callable(events) or is_compiled(events) else list(events)
        bound = []
        for g in functions:
            if is_compiled(g):
                bound.append(_compiled(g, _EVENT, reals, ints))
            else:
                compiled = False   # a Python event function: Python in the loop
                bound.append(_with_args(g, args))
        events = bound
    return residual, jac, events, compiled


# ---- Python callables with args ------------------------------------------

class WithArgs:
    """f(t, y, yp, ..., *args): a picklable partial application that keeps
    an event function's ``terminal`` and ``direction``."""

    def __init__(self, f, args):
        self.f = f
        self.args = args
        for name in ("terminal", "direction"):
            if hasattr(f, name):
                setattr(self, name, getattr(f, name))

    def __call__(self, *values):
        return self.f(*values, *self.args)

    def __repr__(self):
        return f"WithArgs({self.f!r}, {self.args!r})"


def _with_args(f, args):
    return WithArgs(f, args) if args and callable(f) else f


def _bind_python(residual, jac, events, args):
    if events is not None:
        functions = [events] if callable(events) or is_compiled(events) else list(events)
        events = [_python_event(g, args) for g in functions]
    if not args:
        return residual, jac, events, False
    return _with_args(residual, args), _with_args(jac, args), events, False


def _python_event(g, args):
    """An event function beside a Python residual: compiled ones are taken
    without user data."""
    if not is_compiled(g):
        return _with_args(g, args)
    if args:
        raise TypeError("a compiled event function beside a Python residual gets no user "
                        "data: args go to the Python callables")
    return _compiled(g, _EVENT, None, None)


# ---- Compiled callables ----------------------------------------------------

def _user_array(values, dtype, name):
    if isinstance(values, np.ndarray) and values.dtype == dtype and \
            values.flags.c_contiguous and values.flags.writeable:
        return values
    array = np.asarray(values)
    if array.dtype.kind == "c":
        raise ValueError(f"{name} must be real, got complex values")
    if dtype == np.int32 and array.size and array.dtype.kind not in "iub":
        raise ValueError(f"{name} must be integers, got {array.dtype}")
    return np.array(array, dtype=dtype, order="C")


def user_data(args):
    """(reals, ints) of a compiled function's args: arrays or None."""
    return _user_data(args)


def _user_data(args):
    if len(args) > 2:
        raise TypeError(f"args of a compiled function are (reals,) or (reals, ints); "
                        f"got {len(args)} values")
    reals = _user_array(args[0], np.float64, "args[0] (user_reals)") if args else None
    ints = _user_array(args[1], np.int32, "args[1] (user_ints)") if len(args) > 1 else None
    return reals, ints


def _compiled(f, kind, reals, ints):
    name, types, signature = _KINDS[kind]
    if isinstance(f, _core.CompiledFunction):
        if f.kind != kind:
            raise TypeError(f"{name}: a compiled function of another kind")
        return f
    user_data = 0
    if _is_low_level_callable(f):
        address, user_data = _low_level_address(f, name, types, signature)
    elif _is_numba_cfunc(f):
        _check_numba(f, name, types, signature)
        address = f.address
    else:
        _check_ctypes(f, name, types, signature)
        address = ctypes.cast(f, ctypes.c_void_p).value
    if user_data and reals is not None:
        raise TypeError(f"{name}: a LowLevelCallable with user_data and args: give the user "
                        f"data one way")
    wrapped = _core.CompiledFunction(kind, address, f, reals, ints, user_data or 0)
    for attribute in ("terminal", "direction"):
        if hasattr(f, attribute):
            setattr(wrapped, attribute, getattr(f, attribute))
    return wrapped


def _is_numba_cfunc(f):
    return type(f).__name__ == "CFunc" and type(f).__module__.startswith("numba") and \
        hasattr(f, "address")


def _is_ctypes_function(f):
    return isinstance(f, ctypes._CFuncPtr)


def _is_low_level_callable(f):
    return type(f).__name__ == "LowLevelCallable" and type(f).__module__.startswith("scipy")


def _wrong(name, signature, got):
    return TypeError(f"{name}: a compiled function with the arguments {got}; expected the "
                     f"signature {signature} (dae.RESIDUAL_SIGNATURE, dae.JACOBIAN_SIGNATURE, "
                     f"dae.EVENT_SIGNATURE)")


# Per kind's argument types, a cfunc's arguments as numba prints them (the
# lists _check_numba compares with, made once).
_NUMBA_ARGUMENTS = {types: ["float64*" if c == "d" else "int32*" for c in types]
                    for _, types, _ in _KINDS.values()}


def _check_numba(f, name, types, signature):
    got = [str(a) for a in f._sig.args]
    if got != _NUMBA_ARGUMENTS[types] or str(f._sig.return_type) != "none":
        raise _wrong(name, signature, f"({', '.join(got)}) -> {f._sig.return_type}")


def _check_ctypes(f, name, types, signature):
    argtypes = f.argtypes
    if argtypes is None:       # a library function without a prototype: taken as declared
        return
    expected = [ctypes.c_double if c == "d" else ctypes.c_int32 for c in types]
    got = [getattr(a, "_type_", a) for a in argtypes]
    pointers = all(isinstance(a, type) and issubclass(a, ctypes._Pointer) for a in argtypes)
    if not pointers or got != expected:
        raise _wrong(name, signature, [a.__name__ for a in argtypes])


def _low_level_address(f, name, types, signature):
    text = f.signature.replace("const", "").replace(" ", "")
    text = text.replace("int32_t", "int")
    expected = "void(" + ",".join("double*" if c == "d" else "int*" for c in types) + ")"
    if text != expected:
        raise _wrong(name, signature, f.signature)
    capsule = tuple.__getitem__(f, 0)
    api = ctypes.pythonapi
    api.PyCapsule_GetName.restype = ctypes.c_char_p
    api.PyCapsule_GetName.argtypes = [ctypes.py_object]
    api.PyCapsule_GetPointer.restype = ctypes.c_void_p
    api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    api.PyCapsule_GetContext.restype = ctypes.c_void_p
    api.PyCapsule_GetContext.argtypes = [ctypes.py_object]
    address = api.PyCapsule_GetPointer(capsule, api.PyCapsule_GetName(capsule))
    return address, api.PyCapsule_GetContext(capsule) or 0
