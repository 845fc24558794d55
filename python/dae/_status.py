"""The integrator's result codes as a Python enumeration."""

import enum

from . import _core

_CODES = _core.STATUS_CODES


class Status(enum.IntEnum):
    """Outcome of an integrator call, by the integrator's result code.

    Positive codes are successes, negative ones failures during the
    integration.  A status prints as its name (``print(res.status)`` shows
    ``CORRECTOR_FAILED``) and compares equal to its code (``== -7``).  Illegal input given by the caller raises ``ValueError``
    instead.

    Attributes
    ----------
    STEP_TAKEN : 1
        One step was taken; the target has not been reached yet.
    TSTOP_REACHED : 2
        The integration reached ``tstop``, which it never passes.
    TOUT_REACHED : 3
        The target point was reached; the solution there is interpolated.
    TERMINAL_EVENT : 4
        A terminal event function crossed zero; the integration stopped at
        the crossing.
    TOO_MANY_STEPS : -1
        The step limit was used up before the target.
    TOO_MUCH_ACCURACY : -2
        The tolerances are too small for double precision; the integrator has
        raised them.
    BAD_WEIGHT : -3
        An error weight ``rtol*|y| + atol`` became zero or negative.
    STEP_BELOW_RESOLUTION : -4
        The step size fell below the resolution of t (t + h == t), as on a
        solution that grows without bound.
    OUTPUT_NOT_FINITE : -5
        The step's values are finite, but y or y' interpolated at the target
        is not (beyond the range of double precision); t is the end of the
        step.
    ERROR_TEST_FAILED : -6
        The error test failed repeatedly or at the smallest step size.
    CORRECTOR_FAILED : -7
        The Newton iteration failed to converge repeatedly or at the
        smallest step size.
    SINGULAR_MATRIX : -8
        The iteration matrix is singular.
    CORRECTOR_AND_ERROR_TEST : -9
        Newton failures and error-test failures together.
    RESIDUAL_CANNOT_EVALUATE : -10
        The residual could not be evaluated, repeatedly.
    STOPPED_BY_RESIDUAL : -11
        The residual asked to stop.
    INITIAL_YPRIME_FAILED : -12
        Consistent initial values could not be computed.
    ILLEGAL_INPUT : -33
        Only after steps were taken: the integrator refused to go on from
        the point it had reached (its values there are not finite, for
        example); :attr:`Integrator.message` says why.  Illegal input given
        by the caller still raises ``ValueError``.
    REFUSED_TO_CONTINUE : -34
        The integrator refused to go on from the point it had reached
        during the call (its values there are not finite, for example);
        the message says why.
    PRECONDITIONER_FAILED : -35
        With ``krylov=True``: ``psetup`` returned a negative code, the
        preconditioner cannot go on.
    """

    STEP_TAKEN = _CODES["step_taken"]
    TSTOP_REACHED = _CODES["tstop_reached"]
    TOUT_REACHED = _CODES["tout_reached"]
    TERMINAL_EVENT = _CODES["terminal_event"]
    TOO_MANY_STEPS = _CODES["too_many_steps"]
    TOO_MUCH_ACCURACY = _CODES["too_much_accuracy"]
    BAD_WEIGHT = _CODES["bad_weight"]
    STEP_BELOW_RESOLUTION = _CODES["step_below_resolution"]
    OUTPUT_NOT_FINITE = _CODES["output_not_finite"]
    ERROR_TEST_FAILED = _CODES["error_test_failed"]
    CORRECTOR_FAILED = _CODES["corrector_failed"]
    SINGULAR_MATRIX = _CODES["singular_matrix"]
    CORRECTOR_AND_ERROR_TEST = _CODES["corrector_and_error_test"]
    RESIDUAL_CANNOT_EVALUATE = _CODES["residual_cannot_evaluate"]
    STOPPED_BY_RESIDUAL = _CODES["stopped_by_residual"]
    INITIAL_YPRIME_FAILED = _CODES["initial_yprime_failed"]
    ILLEGAL_INPUT = _CODES["illegal_input"]
    REFUSED_TO_CONTINUE = _CODES["refused_to_continue"]
    PRECONDITIONER_FAILED = _CODES["preconditioner_failed"]

    def __str__(self):
        # The name, as print(status) and f"{status}" show it: an IntEnum
        # would otherwise print its number.
        return self.name

    def __format__(self, format_string):
        return format(self.name, format_string)

    @property
    def succeeded(self):
        """bool: True for the successful outcomes (codes 1 to 4)."""
        return self.value > 0
