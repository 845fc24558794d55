"""Test problems with known solutions, shared by the tests, the examples and
the bench."""

import numpy as np

# ---- Robertson's chemical kinetics, stiff, as a DAE: two rate equations and
# the mass balance y1 + y2 + y3 = 1 in place of the third.

ROBERTSON_Y0 = np.array([1.0, 0.0, 0.0])
ROBERTSON_YP0 = np.array([-0.04, 0.04, 0.0])


def robertson(t, y, yp):
    r1, r2, r3 = 0.04 * y[0], 1e4 * y[1] * y[2], 3e7 * y[1] ** 2
    return np.array([yp[0] + r1 - r2,
                     yp[1] - r1 + r2 + r3,
                     y[0] + y[1] + y[2] - 1.0])


def robertson_jac(t, y, yp, cj):
    return np.array([[0.04 + cj, -1e4 * y[2], -1e4 * y[1]],
                     [-0.04, 1e4 * y[2] + 6e7 * y[1] + cj, 1e4 * y[1]],
                     [1.0, 1.0, 1.0]])


def robertson_ode(t, y):
    """The same kinetics as an explicit ODE, for solvers of y' = f(t, y)."""
    r1, r2, r3 = 0.04 * y[0], 1e4 * y[1] * y[2], 3e7 * y[1] ** 2
    return np.array([-r1 + r2, r1 - r2 - r3, r3])


def robertson_ode_jac(t, y):
    return np.array([[-0.04, 1e4 * y[2], 1e4 * y[1]],
                     [0.04, -1e4 * y[2] - 6e7 * y[1], -1e4 * y[1]],
                     [0.0, 6e7 * y[1], 0.0]])


# Reference solution at t = 0.4 * 10**k, k = 0 .. 11, computed once by an
# independent method: scipy.integrate.solve_ivp(method="Radau") (implicit
# Runge-Kutta, Radau IIA of order 5) on robertson_ode with its exact
# Jacobian, rtol=1e-12, atol=[1e-20, 1e-24, 1e-20]; a second run at rtol=1e-13
# agrees to a relative 1e-12 in every component (make_robertson_reference.py
# prints the table again).
ROBERTSON_REFERENCE_T = 0.4 * 10.0 ** np.arange(12)
ROBERTSON_REFERENCE_Y = np.array([
    [0.9851721138609916, 3.386395378974942e-05, 0.014794022185219623],
    [0.9055186785842619, 2.2404756875603168e-05, 0.09445891665886369],
    [0.7158270687193947, 9.18553476455669e-06, 0.2841637457458424],
    [0.45051866847109456, 3.2229014416748038e-06, 0.5494781086274658],
    [0.18320225777670107, 8.942371252775635e-07, 0.8167968479861737],
    [0.038983377085481385, 1.6217683159096166e-07, 0.9610164607376863],
    [0.004938274520979802, 1.9849940879543703e-08, 0.995061705629079],
    [0.000516809601493, 2.0682944912267023e-09, 0.999483188330213],
    [5.203071844120939e-05, 2.0813357318926864e-10, 0.9999479690734265],
    [5.207702103571981e-06, 2.0830915594148837e-11, 0.9999947922770678],
    [5.208276611432646e-07, 2.0833117166032534e-12, 0.9999994791702572],
    [5.208345176797852e-08, 2.0833381779249337e-13, 0.9999999479163401],
]).T


# ---- The heat equation u_t = u_xx on 0 < x < 1, u = 0 at both ends,
# u(x, 0) = sin(pi x), by the method of lines on n nodes including the ends.
# The end nodes are algebraic equations u = 0, the interior ones
# u_i' = (u_{i-1} - 2 u_i + u_{i+1}) / dx^2: a tridiagonal system, band (1, 1).

class Heat:
    def __init__(self, nodes):
        self.n = nodes
        self.x = np.linspace(0.0, 1.0, nodes)
        self.dx = self.x[1] - self.x[0]
        self.y0 = np.sin(np.pi * self.x)
        self.y0[[0, -1]] = 0.0
        self.yp0 = -self.decay_rate() * self.y0

    def residual(self, t, u, up):
        g = np.empty(self.n)
        g[0] = u[0]
        g[-1] = u[-1]
        g[1:-1] = up[1:-1] - (u[:-2] - 2.0 * u[1:-1] + u[2:]) / self.dx ** 2
        return g

    def band_jac(self, t, u, up, cj):
        """dG/du + cj dG/du' in band storage (ml = mu = 1): row 0 holds the
        superdiagonal, row 1 the diagonal, row 2 the subdiagonal."""
        a = 1.0 / self.dx ** 2
        ab = np.zeros((3, self.n))
        ab[1, :] = 2.0 * a + cj
        ab[1, 0] = ab[1, -1] = 1.0
        ab[0, 2:] = -a      # (i, i + 1) for interior rows i
        ab[2, :-2] = -a     # (i, i - 1) for interior rows i
        return ab

    def decay_rate(self):
        """The semi-discrete system's eigenvalue for sin(pi x_i): exactly
        u_i(t) = exp(-rate t) sin(pi x_i)."""
        return 4.0 / self.dx ** 2 * np.sin(np.pi * self.dx / 2.0) ** 2

    def discrete_solution(self, t):
        return np.outer(self.y0, np.exp(-self.decay_rate() * np.asarray(t)))

    def exact_solution(self, t):
        """Of the partial differential equation itself."""
        return np.outer(np.sin(np.pi * self.x), np.exp(-np.pi ** 2 * np.asarray(t)))


# ---- An index-1 DAE: y1' = y2, 0 = y1 + y2, so y1 = exp(-t), y2 = -exp(-t).
# Its consistent initial derivative is (-1, 1).

INDEX1_Y0 = np.array([1.0, -1.0])


def index1(t, y, yp):
    return np.array([yp[0] - y[1], y[0] + y[1]])


def index1_solution(t):
    e = np.exp(-np.asarray(t))
    return np.array([e, -e])


# ---- A pendulum of length 1 in index-1 form: positions x, y, velocities
# u, v, and the rod's force per unit length lam from the twice differentiated
# constraint x^2 + y^2 = 1.

GRAVITY = 9.81


def pendulum(t, s, sp):
    x, y, u, v, lam = s
    return np.array([sp[0] - u,
                     sp[1] - v,
                     sp[2] + lam * x,
                     sp[3] + lam * y + GRAVITY,
                     lam * (x * x + y * y) - (u * u + v * v) + GRAVITY * y])
