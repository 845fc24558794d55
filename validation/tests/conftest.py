"""Shared fixtures of the validation tests.

Run by CTest (make test), which passes the built programs through the
environment:
  PIPEHEAT_EXE         the pipeheat program
  PIPEHEAT_TUBE_MODEL  pipeheat's model residual as a loadable library
Run by hand (`python3 -m pytest validation/tests`) without them, the tests
that need them are skipped and the rest read the committed golden file.
"""

import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

REPOSITORY = os.path.dirname(os.path.dirname(HERE))
GOLDEN_RECORDS = os.path.join(REPOSITORY, "Programas", "pipeheat", "tests", "data", "pipeheat.dat")


@pytest.fixture(scope="session")
def golden_records_path():
    return GOLDEN_RECORDS


@pytest.fixture(scope="session")
def pipeheat_exe():
    path = os.environ.get("PIPEHEAT_EXE")
    if not path:
        pytest.skip("PIPEHEAT_EXE not set: run through ctest (make test) to use the built pipeheat")
    return path


@pytest.fixture(scope="session")
def tube_model_library():
    path = os.environ.get("PIPEHEAT_TUBE_MODEL")
    if not path:
        pytest.skip("PIPEHEAT_TUBE_MODEL not set: run through ctest (make test), not in a sanitizer build")
    return path
