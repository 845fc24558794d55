"""The Python samples of the documentation run as written.

A sample that runs on its own is a ```python block in README.md or docs/
preceded by the line <!-- sample: runs -->; each is executed in a fresh
namespace against the package under test.  Fragments (excerpts of the
examples, snippets that need a problem defined elsewhere) carry no mark.
"""

import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
MARKED = re.compile(r"^<!-- sample: runs -->\n```python\n(.*?)^```", re.S | re.M)


def _samples():
    for page in PAGES:
        text = page.read_text(encoding="utf-8")
        for m in MARKED.finditer(text):
            line = text.count("\n", 0, m.start()) + 3
            yield pytest.param(m.group(1), id=f"{page.relative_to(ROOT)}:{line}")


SAMPLES = list(_samples())


def test_the_pages_mark_their_samples():
    pages = {s.id.split(":")[0] for s in SAMPLES}
    assert {"README.md", "docs/python.md", "docs/initial-conditions.md"} <= pages


@pytest.mark.parametrize("code", SAMPLES)
def test_sample_runs(code):
    if "numba" in code:
        pytest.importorskip("numba")
    exec(compile(code, "<sample>", "exec"), {"__name__": "__sample__"})
