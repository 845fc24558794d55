"""Validation of pipeheat's records against two exact references.

- the exact solution of pipeheat's own 80-node semi-discrete system
  M Y' = A Y + b, which measures the integrator's error alone;
- the series solution of the continuous Graetz problem, which measures the
  error of the radial discretisation.

Modules, one job each:
  e10            reads the E10.4 records of pipeheat.dat
  tube_system    M, A, b and the derived bulk temperature and wall-gradient ratio
  semi_discrete  the exact solution of M Y' = A Y + b, by three methods
  graetz         the eigenvalues, constants and series of the continuous problem
  asymptotes     the entrance and fully developed limits of the Nusselt number
  deviations     record-by-record deviations and their maxima per column
  report         the validation table as text
  figures        the PNG figures
  cli            `python3 -m pipeheat_validation`
"""
