"""Builds the extension from the library's own sources in the tree above this folder.

The version is the project's, read from the top CMakeLists.txt; the compiler keeps floating
point as the CMake build does (no contraction, no fast-math, SSE on 32-bit x86), so the
results are the C library's bit for bit.
"""
import os
import platform
import re

import numpy
from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


VERSION = re.search(r"project\(QuelvarWindSpeed\s+VERSION\s+([0-9.]+)",
                    read("CMakeLists.txt")).group(1)

# The version header the CMake build generates, made the same way.
GENERATED = os.path.join(HERE, "build", "generated")
os.makedirs(GENERATED, exist_ok=True)
with open(os.path.join(GENERATED, "quelvarwind_version.h"), "w", encoding="utf-8") as f:
    f.write(read("cmake", "quelvarwind_version.h.in").replace("@PROJECT_VERSION@", VERSION))

# No variable tracking for the debug information Python's flags ask for: on the array
# kernels' large functions of vectors it takes GCC minutes (the code is the same).
flags = ["-ffp-contract=off", "-fno-fast-math", "-fno-var-tracking"]
if platform.machine() in ("i386", "i486", "i586", "i686", "x86"):
    flags += ["-msse2", "-mfpmath=sse"]


# The library's parts the extension is made of, each folder's sources all of them, as the
# CMake build compiles them: the numeric library, the decimal reading and printing, the
# logs' lines and times, the calibration, the pipeline, the stream engine, the column reader.
PARTS = ["numeric", "decimal", "logs", "calibrate", "pipeline", "stream", "columns", "quality"]
SOURCES = sorted(os.path.join("src", part, name) for part in PARTS
                 for name in os.listdir(os.path.join(ROOT, "src", part)) if name.endswith(".cpp"))


def relative(*parts):
    return os.path.relpath(os.path.join(ROOT, *parts), HERE)


setup(
    version=VERSION,
    ext_modules=[
        Pybind11Extension(
            "quelvarwind._core",
            ["quelvarwind/_core.cpp"] + [relative(path) for path in SOURCES],
            include_dirs=[relative("include"), relative("src"), os.path.relpath(GENERATED, HERE),
                          numpy.get_include()],
            define_macros=[("QUELVARWIND_STATIC", None), ("TOML_ENABLE_WINDOWS_COMPAT", "0"),
                           ("TOML_HEADER_ONLY", "1")],
            extra_compile_args=flags if os.name != "nt" else [],
            cxx_std=17,
        )
    ],
    cmdclass={"build_ext": build_ext},
)
