"""The two limits of the local Nusselt number in pipeheat's variables."""

import math

# lambda_0^2 / 2, lambda_0 = 2.70436: the fully developed value.
FULLY_DEVELOPED_NUSSELT = 3.6568


def leveque_nusselt(z):
    """The entrance asymptote: a thin thermal layer on a linear velocity profile.

    Near the wall, with y = 1 - r and 1 - r^2 ~ 2y, the energy equation becomes
    2 y theta_z = theta_yy, whose similarity solution in eta = y (2 / (9 z))^(1/3)
    gives theta_y(wall) = (2 / (9 z))^(1/3) / Gamma(4/3) and, with the bulk
    still at 0, Nu = 2 theta_y = 1.3566 z^(-1/3) (1.0767 x*^(-1/3) with x* = z/2).
    """
    return 2.0 * (2.0 / (9.0 * z)) ** (1.0 / 3.0) / math.gamma(4.0 / 3.0)
