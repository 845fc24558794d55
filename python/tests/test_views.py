"""The residual sees the integrator's own storage, without copies, read-only,
and views it keeps stay valid memory."""

import gc

import numpy as np

import dae


def test_residual_gets_read_only_views_of_float64():
    seen = []

    def residual(t, y, yp):
        seen.append((type(y), y.dtype, y.flags.c_contiguous, y.flags.writeable,
                     y.flags.owndata, yp.flags.writeable, yp.flags.owndata))
        return yp + y

    dae.solve(residual, (0.0, 1.0), [1.0, 2.0], [-1.0, -2.0])
    for kind, dtype, contiguous, y_writeable, y_owns, yp_writeable, yp_owns in seen[1:]:
        assert kind is np.ndarray and dtype == np.float64 and contiguous
        assert not y_writeable and not yp_writeable
        assert not y_owns and not yp_owns     # views of the integrator's arrays


def test_the_integrator_moves_y_in_place():
    # Every evaluation during the integration sees one of a few fixed
    # buffers: nothing is copied for the call.
    addresses = set()

    def residual(t, y, yp):
        addresses.add(y.__array_interface__["data"][0])
        return yp + y

    res = dae.solve(residual, (0.0, 1.0), [1.0, 2.0], [-1.0, -2.0])
    assert res.nres > 20
    assert len(addresses) <= 4


def test_writing_into_y_is_refused():
    def residual(t, y, yp):
        y[0] = 0.0
        return yp + y

    try:
        dae.solve(residual, (0.0, 1.0), [1.0], [-1.0])
    except ValueError as error:
        assert "read-only" in str(error)
    else:
        raise AssertionError("writing into y was allowed")


def test_a_kept_view_outlives_the_integrator():
    kept = []

    def residual(t, y, yp):
        kept.append(y)
        return yp + y

    integ = dae.Integrator(residual, 0.0, [1.0], [-1.0], t_bound=1.0)
    integ.step()
    last = float(kept[-1][0])
    del integ
    gc.collect()
    # The storage is still there (the view keeps it alive), with its values.
    assert float(kept[-1][0]) == last
    assert np.isfinite(np.array(kept[1:]).sum())


def test_a_model_holding_its_integrator_is_collected():
    # The residual is a method of the object that holds the integrator: a
    # cycle through the extension that the garbage collector must see.
    import weakref

    class Model:
        def __init__(self):
            self.integ = dae.Integrator(self.residual, 0.0, [1.0], [-1.0], t_bound=1.0,
                                        events=self.event)

        def residual(self, t, y, yp):
            return yp + y

        def event(self, t, y, yp):
            return y[0] - 0.5

    model = Model()
    model.integ.advance_to(1.0)
    alive = weakref.ref(model)
    del model
    gc.collect()
    assert alive() is None
