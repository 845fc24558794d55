"""The validation table as text (a Markdown table, readable as it is)."""

from .deviations import RESOLVED_UNIT


def _e(value, digits=3):
    return f"{value:.{digits}e}"


def deviation_table(deviations, reference_name):
    """One row per column: the largest deviation from the reference and where
    it occurs, then the largest in units of the last printed digit, where it
    occurs and the two values there.  The units are counted where the digit
    is worth at least RESOLVED_UNIT (below it the absolute deviation is what
    counts, see resolved_lines)."""
    lines = [
        f"| column | max deviation from the {reference_name} | at z "
        f"| max in units of the last digit | at z | printed there | reference there |",
        "|---|---|---|---|---|---|---|",
    ]
    for d in deviations:
        lines.append(
            f"| {d.name} | {_e(d.max_abs, 2)} | {d.z_max_abs:.4g} "
            f"| {d.max_units_resolved:.3g} | {d.z_max_units_resolved:.4g} "
            f"| {_e(d.printed_at_resolved, 3)} | {_e(d.reference_at_resolved, 6)} |")
    return "\n".join(lines)


def resolved_lines(deviations, in_units=True):
    """Where the last printed digit is finer than the integrator resolves, the
    absolute deviation; elsewhere the largest in units."""
    lines = []
    for d in deviations:
        if d.unresolved_count:
            lines.append(
                f"  {d.name}: {d.unresolved_count} records whose last digit is worth less than"
                f" {RESOLVED_UNIT:.0e} deviate by {d.max_abs_unresolved:.2e} at most"
                f" (z = {d.z_max_abs_unresolved:.4g})"
                + (f"; in their own units by {d.max_units_unresolved:.3g}"
                   f" (z = {d.z_max_units_unresolved:.4g})" if in_units else ""))
    return lines


def full_report(summary):
    """The whole text printed by the tool, from a cli.Summary."""
    s = summary
    out = [
        f"pipeheat validation: {s.record_count} records of {s.records_path}",
        "",
        "Exact solution of the 80-node semi-discrete system M Y' = A Y + b (the integrator's error):",
        f"  matrix exponential against eigen-decomposition: max |dY| = {s.expm_vs_eigen:.1e}",
        f"  matrix exponential against uniformization:     max relative |dY| = {s.expm_vs_uniformization:.1e}"
        f" over every component (the smallest {s.smallest_component:.2e})",
        "",
        deviation_table(s.semi_discrete, "exact semi-discrete solution"),
        "",
        *resolved_lines(s.semi_discrete),
        "Every record within one unit of the last printed digit where that digit is worth at least"
        f" {RESOLVED_UNIT:.0e}, and within {RESOLVED_UNIT:.0e} elsewhere:"
        f" {'yes' if s.records_pass else 'NO'}",
        "",
        f"Continuous Graetz series, {s.mode_count} modes (lambda up to {s.largest_lambda:.1f})"
        " (the model's discretisation error):",
        "  lambda_0..4 = " + ", ".join(f"{v:.5f}" for v in s.first_lambdas),
        "  G_0..4      = " + ", ".join(f"{v:.5f}" for v in s.first_g),
        f"  Nu at z = {s.last_z:.4g}: {s.last_nusselt:.6f} (lambda_0^2 / 2 = {s.fully_developed:.6f})",
        f"  C_n by roots and by quadrature agree to {s.coefficient_agreement:.1e}",
        f"  converged for z >= 1e-4: leaving out the last {s.dropped_modes} modes changes Nu by"
        f" {s.convergence['nusselt']:.1e} (relative), S by {s.convergence['bulk']:.1e},"
        f" theta(r) by {s.convergence['profile']:.1e}",
        "",
        deviation_table(s.graetz, "Graetz series"),
        *resolved_lines(s.graetz, in_units=False),
        "  (the record at z = 0 is left out: the series does not converge at the inlet)",
    ]
    if s.figures:
        out += ["", "Figures:"] + [f"  {path}" for path in s.figures]
    return "\n".join(out)
