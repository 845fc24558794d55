"""The Krylov route's keywords of dae.solve and dae.Integrator, into the
core's options (the values are checked by the C++ layer, in these names)."""

from . import _compiled

_SIDES = {"none": 0, "left": 1, "right": 2}


def apply(options, krylov, krylov_dim, krylov_restarts, preconditioning, psetup, psolve,
          jtimes, preconditioner, args):
    """Fills the Krylov fields of ``options`` (a _core.CoreOptions)."""
    given = [name for name, value in (("psetup", psetup), ("psolve", psolve),
                                      ("jtimes", jtimes), ("preconditioner", preconditioner))
             if value is not None]
    if not krylov:
        if given:
            raise ValueError(f"{', '.join(given)} given without krylov=True: they belong to "
                             f"the Krylov route")
        return
    options.krylov = True
    options.krylov_dim = _integer(krylov_dim, "krylov_dim")
    options.krylov_restarts = _integer(krylov_restarts, "krylov_restarts")
    if preconditioning not in _SIDES:
        raise ValueError(f"preconditioning = {preconditioning!r}: must be 'left', 'right' or "
                         f"'none'")
    options.preconditioning = _SIDES[preconditioning]
    args = () if args is None else args
    for name, f in (("psetup", psetup), ("psolve", psolve), ("jtimes", jtimes)):
        if f is not None and not callable(f):
            raise TypeError(f"{name} must be callable, got {type(f).__name__}")
    options.psetup = _compiled._with_args(psetup, args) if psetup is not None else None
    options.psolve = _compiled._with_args(psolve, args) if psolve is not None else None
    options.jtimes = _compiled._with_args(jtimes, args) if jtimes is not None else None
    if preconditioner is not None:
        _builtin(options, preconditioner)


def _builtin(options, preconditioner):
    kind = preconditioner[0] if isinstance(preconditioner, tuple) and preconditioner else None
    if kind == "block" and len(preconditioner) == 2:
        options.block_size = _integer(preconditioner[1], "the preconditioner's block size")
    elif kind == "band" and len(preconditioner) == 3:
        options.preconditioner_band = (_integer(preconditioner[1], "the preconditioner's ml"),
                                       _integer(preconditioner[2], "the preconditioner's mu"))
    else:
        raise ValueError(f"preconditioner = {preconditioner!r}: must be ('block', size) or "
                         f"('band', ml, mu)")


def _integer(value, name):
    if isinstance(value, bool) or not isinstance(value, int) and not hasattr(value, "__index__"):
        raise TypeError(f"{name} must be an int, got {type(value).__name__}")
    return int(value)
