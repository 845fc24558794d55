"""A pendulum of length 1 in index-1 form.

Positions x, y, velocities u, v and the rod's force per unit mass and length
lam.  The constraint x^2 + y^2 = 1, differentiated twice, gives an algebraic
equation for lam (index 1):

    x' = u,  y' = v,  u' = -lam x,  v' = -lam y - g
    0  = lam (x^2 + y^2) - (u^2 + v^2) + g y

The length itself is no longer an equation, so it drifts with the
integration error: the figure shows how little.
"""

import numpy as np

import dae

G = 9.81


def residual(t, s, sp):
    x, y, u, v, lam = s
    return np.array([sp[0] - u,
                     sp[1] - v,
                     sp[2] + lam * x,
                     sp[3] + lam * y + G,
                     lam * (x * x + y * y) - (u * u + v * v) + G * y])


def solve(rtol=1e-8):
    # Released from rest at 30 degrees below the horizontal.  The state is
    # consistent (at rest, the last equation gives lam = -g y); the
    # derivatives are left for consistent_yp0 to find.
    angle = np.radians(-30.0)
    x0, y0 = np.cos(angle), np.sin(angle)
    s0 = [x0, y0, 0.0, 0.0, -G * y0]
    return dae.solve(residual, (0.0, 10.0), s0, None, consistent_yp0=True,
                     t_eval=np.linspace(0.0, 10.0, 1001), rtol=rtol, atol=rtol)


def plot(res, axes_path, axes_drift):
    x, y = res.y[0], res.y[1]
    axes_path.plot(res.t, x, label="x")
    axes_path.plot(res.t, y, label="y")
    axes_path.plot(res.t, res.y[4] / 10.0, label=r"$\lambda / 10$")
    axes_path.set_xlabel("t")
    axes_path.set_title("Pendulum, index-1 form")
    axes_path.legend(loc="upper right")
    axes_drift.plot(res.t, np.hypot(x, y) - 1.0)
    axes_drift.set_xlabel("t")
    axes_drift.set_title(r"length drift $\sqrt{x^2+y^2} - 1$")
    axes_drift.ticklabel_format(axis="y", style="sci", scilimits=(0, 0))


if __name__ == "__main__":
    res = solve()
    print(res)
    print("largest length drift:", np.max(np.abs(np.hypot(res.y[0], res.y[1]) - 1.0)))
