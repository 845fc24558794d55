"""Draws the figures of docs/python.md from the examples:

    PYTHONPATH=build/python /usr/bin/python3 python/examples/make_figures.py docs/figures

writes python_robertson.png, python_pendulum.png, python_heat.png and
python_dense_output.png into the folder given (make python-figures does exactly this).
"""

import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dense_output  # noqa: E402
import heat  # noqa: E402
import pendulum  # noqa: E402
import robertson  # noqa: E402


def save(figure, folder, name):
    path = os.path.join(folder, name)
    figure.tight_layout()
    figure.savefig(path, dpi=90, metadata={"Software": None})
    plt.close(figure)
    print("wrote", path)


def main(folder):
    os.makedirs(folder, exist_ok=True)

    figure, axes = plt.subplots(figsize=(7, 4))
    robertson.plot(robertson.solve(), axes)
    save(figure, folder, "python_robertson.png")

    figure, (path, drift) = plt.subplots(1, 2, figsize=(10, 4))
    pendulum.plot(pendulum.solve(), path, drift)
    save(figure, folder, "python_pendulum.png")

    figure, (u, error) = plt.subplots(1, 2, figsize=(10, 4))
    heat.plot(heat.solve(jac=heat.band_jacobian), u, error)
    save(figure, folder, "python_heat.png")

    figure, axes = plt.subplots(figsize=(7, 4))
    dense_output.plot(dense_output.solve(), axes)
    save(figure, folder, "python_dense_output.png")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
