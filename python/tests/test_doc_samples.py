"""The samples of the documentation run as written.

A sample that runs on its own is a ```python, ```cpp or ```c block in
README.md or docs/ preceded by the line <!-- sample: runs -->.  A Python
sample is executed in a fresh namespace against the package under test; a
C or C++ sample is compiled against the build's library and run (when
CTest passes the compilers and the library in DAE_DOC_*; a sanitizer build
does not).  Fragments (excerpts of the examples, snippets that need a
problem defined elsewhere) carry no mark.
"""

import os
import pathlib
import re
import shlex
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
MARKED = re.compile(r"^<!-- sample: runs -->\n```(python|cpp|c)\n(.*?)^```", re.S | re.M)


def _samples(language):
    for page in PAGES:
        text = page.read_text(encoding="utf-8")
        for m in MARKED.finditer(text):
            if m.group(1) == language:
                line = text.count("\n", 0, m.start()) + 3
                yield pytest.param(m.group(2), id=f"{page.relative_to(ROOT)}:{line}")


PYTHON = list(_samples("python"))
COMPILED = [(lang, s) for lang in ("c", "cpp") for s in _samples(lang)]


def test_the_pages_mark_their_samples():
    pages = {s.id.split(":")[0] for s in PYTHON}
    assert {"README.md", "docs/python.md", "docs/initial-conditions.md"} <= pages
    pages = {s.id.split(":")[0] for _, s in COMPILED}
    assert {"README.md", "docs/user-guide.md"} <= pages


@pytest.mark.parametrize("code", PYTHON)
def test_python_sample_runs(code):
    if "numba" in code:
        pytest.importorskip("numba")
    exec(compile(code, "<sample>", "exec"), {"__name__": "__sample__"})


@pytest.mark.parametrize("language, code",
                         [pytest.param(lang, s.values[0], id=s.id) for lang, s in COMPILED])
def test_compiled_sample_runs(language, code, tmp_path):
    compiler = os.environ.get("DAE_DOC_CXX" if language == "cpp" else "DAE_DOC_CC")
    if not compiler:
        pytest.skip("CTest passes the compilers and the library (not in a sanitizer build)")
    source = tmp_path / f"sample.{language}"
    source.write_text(code, encoding="utf-8")
    standard = "-std=c++20" if language == "cpp" else "-std=c99"
    program = tmp_path / "sample"
    build = [compiler, standard, "-Wall", "-Wextra", "-Werror", "-O1",
             "-I" + os.environ["DAE_DOC_INCLUDE"], str(source), "-o", str(program),
             *shlex.split(os.environ["DAE_DOC_LIBS"])]
    made = subprocess.run(build, capture_output=True, text=True)
    assert made.returncode == 0, made.stderr
    ran = subprocess.run([str(program)], capture_output=True, text=True, timeout=120,
                         cwd=tmp_path)
    assert ran.returncode == 0, ran.stdout + ran.stderr
