"""Builds the extension module dae._core for `pip install .`.

The integrator's C++ sources compile into the extension itself, with the
repository's floating-point rules (no contraction into fused multiply-adds, no
fast maths), and the module links the reference BLAS by its full path with a
run path to its directory: the BLAS that the system's alternatives select
could sum in another order, and the results must not depend on the machine.
"""

import glob
import os

import pybind11
from setuptools import Extension, setup

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE_BLAS_DIR = "/usr/lib/x86_64-linux-gnu/blas"


def sources():
    groups = ["Lib/Dae/src/core", "Lib/Dae/src/lu", "Lib/Dae/src/messages", "Lib/Dae/src/cpp",
              "Lib/Records/src", "python/src"]
    found = []
    for group in groups:
        found += sorted(glob.glob(os.path.join(group, "*.cpp")))
    return found


def blas_link_args():
    library = os.path.join(REFERENCE_BLAS_DIR, "libblas.so.3")
    if os.path.exists(library):
        return [library, "-Wl,-rpath," + REFERENCE_BLAS_DIR]
    return ["-lblas"]  # elsewhere: the system's BLAS


core = Extension(
    "dae._core",
    sources=sources(),
    include_dirs=["Lib/Dae/include", "Lib/Dae/src", "Lib/Records/include",
                  "/usr/include/x86_64-linux-gnu", pybind11.get_include()],
    language="c++",
    extra_compile_args=["-std=c++20", "-ffp-contract=off", "-fno-fast-math",
                        "-fvisibility=hidden"],
    extra_link_args=["-fno-fast-math"] + blas_link_args(),
)

os.chdir(HERE)
setup(ext_modules=[core])
