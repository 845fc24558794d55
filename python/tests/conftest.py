"""The tests import the package dae from build/python (PYTHONPATH, set by
CTest and by `make python`) and the shared problems from this folder."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
