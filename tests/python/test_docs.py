"""Every example in README and docs/ runs: each Python one as written, saved as a script of
its own (its printed output as the comments under each print show it); each windspeed
command on the fixtures it names, which must not fail (exit status 2); each of the package's
commands (python3 -m quelvarwind), which must write what it says."""
import os
import pathlib
import re
import shlex
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "windspeed" / "fixtures"
PAGES = [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))


def blocks(page, language):
    return re.findall(r"^```" + language + r"\n(.*?)^```", page.read_text(), re.S | re.M)


def expected_output(code):
    """The comment lines right under each print: what it shows."""
    shown, after_print = [], False
    for line in code.splitlines():
        if line.startswith("#") and after_print:
            shown.append(line[2:].rstrip())
        else:
            after_print = line.lstrip().startswith("print(") or (after_print and line.startswith(" "))
    return shown


# Each example as a reader would save and run it: a script of its own, as __main__, in the
# project's top folder (a dask cluster's workers start by importing it, so a recipe without a
# __main__ guard would start clusters without end); bounded, so that such a hang fails. A
# frame prints as a terminal wide enough for its columns shows it.
RUN_AS_SCRIPT = """
import runpy, sys, warnings
script = sys.argv[1]
sys.argv = [script]
try:
    import pandas
    pandas.set_option("display.width", 200)
    pandas.set_option("display.max_columns", 50)
except ImportError:
    pass
# Debian's tornado is newer than its distributed, which says so as it starts a cluster.
warnings.filterwarnings("ignore", "make_current is deprecated", DeprecationWarning)
runpy.run_path(script, run_name="__main__")
"""


def python_examples():
    for page in PAGES:
        for number, code in enumerate(blocks(page, "python"), 1):
            yield pytest.param(code, id=f"{page.name} #{number}")


@pytest.mark.parametrize("code", list(python_examples()))
def test_python_examples_run_and_print_what_they_say(code, tmp_path):
    pytest.importorskip("pandas")
    if "distributed" in code:
        pytest.importorskip("distributed")
    script = tmp_path / "example.py"
    script.write_text(code)
    try:
        run = subprocess.run([sys.executable, "-c", RUN_AS_SCRIPT, str(script)], cwd=ROOT,
                             capture_output=True, text=True, timeout=240)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the example did not end within 240 s:\n{code}")
    assert run.returncode == 0, run.stderr
    shown = expected_output(code)
    if shown:
        assert [l.rstrip() for l in run.stdout.splitlines()] == shown, code


def commands():
    for page in PAGES:
        for code in blocks(page, "sh"):
            for command in re.sub(r"\\\n\s*", " ", code).splitlines():
                command = re.sub(r"\s+#.*$", "", command).strip()
                if not command.startswith("windspeed ") or re.search(r"[<>|\[]", command):
                    continue
                words = shlex.split(command)[1:]
                files = [w for w in words if re.search(r"\.(csv|tsv|nmea|log)$", w)]
                where = next((d for d in (ROOT, FIXTURES) if all((d / f).exists() for f in files)),
                             None)
                if where is not None:
                    yield pytest.param(words, where, id=f"{page.name}: {command[:60]}")


@pytest.mark.parametrize("words,where", list(commands()))
def test_command_examples_run(windspeed, words, where):
    run = subprocess.run([windspeed] + words, cwd=where, capture_output=True, text=True)
    assert run.returncode in (0, 1), run.stderr
    assert run.stdout



def package_commands():
    """The package's own command lines in the pages' shell examples."""
    for page in PAGES:
        for code in blocks(page, "sh"):
            for command in re.sub(r"\\\n\s*", " ", code).splitlines():
                command = re.sub(r"\s+#.*$", "", command).strip()
                if command.startswith("python3 -m quelvarwind "):
                    yield pytest.param(shlex.split(command)[1:], id=f"{page.name}: {command[:60]}")


@pytest.mark.parametrize("words", list(package_commands()))
def test_package_command_examples_run(words, tmp_path):
    pytest.importorskip("matplotlib")
    # In a folder laid out as the project's (its tests and an empty docs), so that what the
    # example writes lands there and not over the project's own files.
    (tmp_path / "tests").symlink_to(ROOT / "tests")
    (tmp_path / "docs").mkdir()
    run = subprocess.run([sys.executable, *words], cwd=tmp_path, capture_output=True, text=True,
                         timeout=240)
    assert run.returncode == 0, run.stderr
    written = words[words.index("-o") + 1]
    assert (tmp_path / written).stat().st_size > 10000


def c_programs():
    """The C examples of the numeric API: whole programs as written, and fragments (README's
    one line) inside a main that prints nothing."""
    for page in PAGES:
        for code in blocks(page, "c"):
            if "quelvarwind.h" not in code and "qw_" not in code:
                continue  # the legacy module's examples need the module loaded
            if "quelvarwind_pipeline.h" in code:
                continue  # the pipeline is a static library: tests/pipeline builds and runs it
            if "int main" not in code:
                code = "#include <quelvarwind.h>\nint main(void) {\n" + code + \
                       "\n  (void)w;\n  return 0;\n}\n"
            yield pytest.param(code, id=page.name)


@pytest.mark.parametrize("code", list(c_programs()))
def test_c_examples_build_run_and_print_what_they_say(code, tmp_path):
    import shutil
    library = os.environ.get("QUELVARWIND_LIBRARY")
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not library or not compiler:
        pytest.skip("QUELVARWIND_LIBRARY names no built library, or no C compiler")
    source = tmp_path / "example.c"
    source.write_text(code)
    program = tmp_path / "example"
    subprocess.run([compiler, "-std=c99", "-Wall", "-Werror", "-I", str(ROOT / "include"),
                    str(source), library, f"-Wl,-rpath,{pathlib.Path(library).parent}", "-lm",
                    "-o", str(program)], check=True, capture_output=True, text=True)
    out = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout
    # Each printf's comment under it: what it prints.
    shown = [m.strip() for m in re.findall(r"printf\(.*?\);\n\s*/\* (.*?) \*/", code, re.S)]
    assert out.splitlines() == shown
