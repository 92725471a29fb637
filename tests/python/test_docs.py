"""Every example in README and docs/ runs: the Python ones as written (their printed output
as the comments under each print show it), and each windspeed command on the fixtures it
names, which must not fail (exit status 2)."""
import contextlib
import io
import os
import pathlib
import re
import shlex
import subprocess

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
            after_print = line.startswith("print(") or (after_print and line.startswith(" "))
    return shown


# The dask example starts a cluster: Debian's tornado is newer than its distributed.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
@pytest.mark.parametrize("page", [p for p in PAGES if blocks(p, "python")],
                         ids=lambda p: p.name)
def test_python_examples_run_and_print_what_they_say(page, monkeypatch):
    pd = pytest.importorskip("pandas")
    monkeypatch.chdir(ROOT)
    namespace = {}
    for code in blocks(page, "python"):
        out = io.StringIO()
        # As a terminal shows a frame: wide enough for its columns.
        with contextlib.redirect_stdout(out), pd.option_context("display.width", 200,
                                                                "display.max_columns", 50):
            exec(compile(code, str(page), "exec"), namespace)
        shown = expected_output(code)
        if shown:
            assert [l.rstrip() for l in out.getvalue().splitlines()] == shown, code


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



def c_programs():
    """The C examples of the numeric API: whole programs as written, and fragments (README's
    one line) inside a main that prints nothing."""
    for page in PAGES:
        for code in blocks(page, "c"):
            if "quelvarwind.h" not in code and "qw_" not in code:
                continue  # the legacy module's examples need the module loaded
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
