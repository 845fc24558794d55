"""Conversions of the input shared by dae.solve and dae.Integrator.

The values are turned into what the C++ integrator takes (float arrays,
integers, callables) and checked here only as far as the conversion needs;
every option is then checked by the C++ layer itself, once, in the names
used here (``_core.check_options``, a ValueError listing every problem).
The initial values and the interval, which are no options, are checked here.
Every check raises ValueError (TypeError for something that is not
callable) naming the argument, before anything is integrated.
"""

import math
import numbers

import numpy as np


# Numbers of these types are real: no numpy call is needed to tell (np.float64
# is what indexing a float array gives).
_REAL_SCALARS = (float, int, bool, np.float64)


def refuse_complex(value, what):
    """ValueError for complex numbers, which float() and numpy would
    otherwise turn into their real parts with only a warning."""
    if _is_real(value):
        return
    try:
        is_complex = np.iscomplexobj(value)
    except (TypeError, ValueError):
        return        # not numbers at all: the conversion that follows says so
    if is_complex:
        raise ValueError(f"{what} complex values; the integrator works in real numbers only")


def _is_real(value):
    """True when value is known to hold no complex number without the
    array np.iscomplexobj would make of it: a real scalar, a real array
    (np.iscomplexobj reads its dtype too), or a flat list or tuple of real
    scalars, which is what y0, atol and t_span mostly are.  False means
    np.iscomplexobj has to decide."""
    kind = type(value)
    if kind in _REAL_SCALARS:
        return True
    if kind is np.ndarray:
        return value.dtype.kind != "c"
    if kind is list or kind is tuple:
        return all(type(v) in _REAL_SCALARS for v in value)
    return False


def finite_real(value, name):
    """A finite float, or ValueError."""
    refuse_complex(value, f"{name} has")
    try:
        x = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a real number, got {value!r}") from None
    if not math.isfinite(x):
        raise ValueError(f"{name} must be finite, got {x}")
    return x


def t_span(span):
    """(t0, t_end) from a pair of distinct finite numbers."""
    refuse_complex(span, "t_span has")
    try:
        values = np.asarray(span, dtype=float)
    except (TypeError, ValueError):
        raise ValueError(f"t_span must be a pair (t0, t_end) of numbers, got {span!r}") from None
    if values.shape != (2,):
        raise ValueError(f"t_span must be a pair (t0, t_end), got an array of shape {values.shape}")
    t0 = finite_real(values[0], "t_span[0]")
    t_end = finite_real(values[1], "t_span[1]")
    if t0 == t_end:
        raise ValueError(f"t_span has zero length: t0 = t_end = {t0}")
    return t0, t_end


def state_vector(values, name, size=None):
    """A new one-dimensional float array of finite values."""
    refuse_complex(values, f"{name} has")
    try:
        array = np.array(values, dtype=float)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be an array of real numbers") from None
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, got shape {array.shape}")
    if size is None and array.size == 0:
        raise ValueError(f"{name} is empty: the problem needs at least one equation")
    if size is not None and array.size != size:
        raise ValueError(f"{name} has shape {array.shape}; expected ({size},) like y0")
    finite = np.isfinite(array)
    if np.count_nonzero(finite) < array.size:   # counting is cheaper than finite.all()
        bad = np.flatnonzero(~finite)[0]
        raise ValueError(f"{name}[{bad}] is {array[bad]}: initial values must be finite")
    return array


def tolerance(value, name):
    """A scalar or per-equation tolerance as a float array of 1 or more
    values (their number and range are the C++ layer's to check)."""
    refuse_complex(value, f"{name} has")
    try:
        array = np.array(value, dtype=float)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a number or one number per equation") from None
    if array.ndim == 0:
        array = array.reshape(1)
    elif array.ndim != 1:
        raise ValueError(f"{name} has shape {array.shape}; expected a scalar or one value "
                         f"per equation")
    return array


def tolerances(rtol, atol):
    return tolerance(rtol, "rtol"), tolerance(atol, "atol")



def _integer(value, name, what, bits=32):
    """An integer that fits the integrator's integers, or ValueError."""
    if not isinstance(value, numbers.Integral) or isinstance(value, bool):
        raise ValueError(f"{name} must be {what}, got {value!r}")
    if not -(2 ** (bits - 1)) <= value < 2 ** (bits - 1):
        raise ValueError(f"{name} = {value} does not fit the integrator's {bits}-bit integers")
    return int(value)


def band(value):
    """(ml, mu) as integers, or None."""
    if value is None:
        return None
    try:
        ml, mu = value
    except (TypeError, ValueError):
        raise ValueError(f"band must be a pair (ml, mu), got {value!r}") from None
    return (_integer(ml, "band: ml", "an integer"), _integer(mu, "band: mu", "an integer"))


def max_order(value):
    """An integer (1 to 5, which the C++ layer checks)."""
    return _integer(value, "max_order", "an integer from 1 to 5")


def max_steps(value):
    """None (no limit) or an integer (at least 1, which the C++ layer checks)."""
    if value is None:
        return None
    return _integer(value, "max_steps", "a positive integer or None", bits=64)


def hmin(value):
    """The HMIN extension as (rule, value): None is the integrator's own
    4 u max(|t|, |tout|), "current_t" is 4 u |t|, a float is used as given
    (positive and finite, which the C++ layer checks)."""
    if value is None:
        return 0, 0.0
    if isinstance(value, str):
        if value == "current_t":
            return 1, 0.0
        raise ValueError(f'hmin must be None, "current_t" or a positive float, got {value!r}')
    return 2, real(value, "hmin", 'None, "current_t" or a positive float')


def real(value, name, what="a real number"):
    """A float (finite or not: the C++ layer checks the options' values)."""
    refuse_complex(value, f"{name} has")
    try:
        return float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be {what}, got {value!r}") from None


def step_size(value, name):
    """None, or a float; first_step is a magnitude (its sign follows the
    integration) and must not be negative; max_step = inf means no bound."""
    if value is None:
        return None
    x = real(value, name, "a positive number")
    if name == "max_step" and x == math.inf:
        return None
    if name == "first_step" and x < 0:
        raise ValueError(f"first_step must be positive (a magnitude; its sign follows the "
                         f"integration), got {value!r}")
    return x


def callable_or_none(value, name):
    if value is not None and not callable(value):
        raise TypeError(f"{name} must be callable, got {type(value).__name__}")
    return value


def t_eval(values, t0, t_end):
    """Points inside t_span, strictly monotonic in the direction of integration."""
    if values is None:
        return None
    refuse_complex(values, "t_eval has")
    try:
        points = np.array(values, dtype=float)
    except (TypeError, ValueError):
        raise ValueError("t_eval must be an array of numbers") from None
    if points.ndim != 1:
        raise ValueError(f"t_eval must be one-dimensional, got shape {points.shape}")
    if not np.all(np.isfinite(points)):
        raise ValueError("t_eval must be finite")
    low, high = min(t0, t_end), max(t0, t_end)
    if np.any(points < low) or np.any(points > high):
        raise ValueError(f"t_eval must lie within t_span [{t0}, {t_end}]")
    steps = np.diff(points) * (1.0 if t_end > t0 else -1.0)
    if np.any(steps <= 0):
        raise ValueError("t_eval must be strictly monotonic in the direction from t0 to t_end")
    return points


def residual_result(values, size):
    """What the residual returned at the start, checked like every later call."""
    refuse_complex(values, "the residual returned")
    array = np.asarray(values, dtype=float)
    if array.shape != (size,):
        raise ValueError(
            f"the residual returned an array of shape {array.shape}; "
            f"expected ({size},), one value per equation")


def jacobian_result(values, size, band_widths):
    """What jac returned at the start: dense (n, n) or band storage."""
    refuse_complex(values, "jac returned")
    array = np.asarray(values, dtype=float)
    if band_widths is None:
        expected, layout = (size, size), "dense (n, n)"
    else:
        expected = (band_widths[0] + band_widths[1] + 1, size)
        layout = "the band storage (ml + mu + 1, n)"
    if array.shape != expected:
        raise ValueError(f"jac returned an array of shape {array.shape}; expected {expected}, {layout}")


def events(value):
    """Event functions as solve_ivp takes them: one callable or a sequence,
    each with optional attributes `terminal` (bool) and `direction` (its sign:
    > 0 rising, < 0 falling, 0 both).  Returns [(g, direction, terminal)]."""
    if value is None:
        return []
    functions = [value] if callable(value) else list(value)
    checked = []
    for k, g in enumerate(functions):
        if not callable(g):
            raise TypeError(f"events[{k}] must be callable, got {type(g).__name__}")
        terminal = getattr(g, "terminal", False)
        if not isinstance(terminal, (bool, np.bool_)):
            raise ValueError(f"events[{k}].terminal must be True or False, got {terminal!r}")
        direction = getattr(g, "direction", 0)
        refuse_complex(direction, f"events[{k}].direction has")
        try:
            direction = float(direction)
        except (TypeError, ValueError):
            raise ValueError(f"events[{k}].direction must be a number, got {direction!r}") from None
        if math.isnan(direction):
            raise ValueError(f"events[{k}].direction is NaN")
        checked.append((g, int(np.sign(direction)), bool(terminal)))
    return checked


def event_result(value, k):
    """What event function k returned at the start: a real number."""
    refuse_complex(value, f"events[{k}] returned")
    try:
        x = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"events[{k}] returned {type(value).__name__}; expected a real number") from None
    if math.isnan(x):
        raise ValueError(f"events[{k}] returned NaN at the initial point")


METHODS = ("classic", "robust")


def method(value):
    """The method's name as the core's code: 0 classic, 1 robust."""
    if not isinstance(value, str) or value not in METHODS:
        raise ValueError(f'method must be "classic" or "robust", got {value!r}')
    return METHODS.index(value)
