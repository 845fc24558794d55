"""Builds the Python package dae for `pip install .` through the CMake build.

The extension module dae._core is built by the repository's own CMake
project (python/CMakeLists.txt), with the library's sources, compile options
and BLAS exactly as `cmake` builds them, so that an installed package
computes the same bits as the CMake build.  The version is the CMake
project's.  CMake's output is streamed while it builds (`pip install -v`
shows it), and every build file goes to a temporary directory, not to the
source tree.

    /usr/bin/python3 -m venv --system-site-packages .venv
    .venv/bin/pip install --no-build-isolation .

Environment: CMAKE (the cmake program), DAE_CMAKE_ARGS (more -D options for
the configure step), DAE_BUILD_JOBS (parallel compile jobs).
"""

import atexit
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The version in CMakeLists.txt's project() call."""
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(\s*dae\s+VERSION\s+([0-9.]+)", f.read())
    if not found:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found.group(1)


# setuptools' own build and metadata directories, outside the source tree.
SCRATCH = tempfile.mkdtemp(prefix="dae-setup-")
atexit.register(shutil.rmtree, SCRATCH, ignore_errors=True)


class CMakeExtension(Extension):
    """An extension that CMake builds: no sources of setuptools' own."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        cmake = os.environ.get("CMAKE", "cmake")
        build_dir = os.path.join(SCRATCH, "cmake")
        jobs = os.environ.get("DAE_BUILD_JOBS", str(os.cpu_count() or 2))
        configure = [
            cmake, "-S", HERE, "-B", build_dir,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DDAE_BUILD_PYTHON=ON",
            "-DDAE_PYTHON_EXECUTABLE=" + sys.executable,
            "-DDAE_BUILD_TESTS=OFF", "-DDAE_BUILD_PROGRAMS=OFF", "-DDAE_BUILD_EXAMPLES=OFF",
            "-DDAE_BUILD_BENCHMARKS=OFF", "-DDAE_BUILD_FORTRAN=OFF", "-DDAE_INSTALL=OFF",
        ] + shlex.split(os.environ.get("DAE_CMAKE_ARGS", ""))
        build = [cmake, "--build", build_dir, "--target", ext.target, "-j", jobs]
        for command in (configure, build):
            print("dae: " + " ".join(shlex.quote(c) for c in command), flush=True)
            subprocess.run(command, check=True)

        # The package CMake laid out: the module and the generated files
        # beside setuptools' copy of python/dae.
        package = os.path.join(build_dir, "python", "dae")
        destination = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        os.makedirs(destination, exist_ok=True)
        for name in os.listdir(package):
            if name.startswith("_core.") or name == "_version.py":
                shutil.copy2(os.path.join(package, name), destination)
                print("dae: " + os.path.join(destination, name), flush=True)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("dae._core", target="dae_python")],
    cmdclass={"build_ext": CMakeBuild},
    options={
        "build": {"build_base": os.path.join(SCRATCH, "build")},
        "egg_info": {"egg_base": SCRATCH},
    },
)
