"""Builds the extension with the library's own CMake build: the same targets, flags and
per-kernel instruction sets as the C library (a Release build: -O3, no contraction, no
fast-math, SSE on 32-bit x86), whatever flags the Python running pip was built with.
Debian's /usr/bin/python3 builds extensions at -O2, where the array kernels lose most of
their speed; built here, the package's ufuncs run the library's kernels as the library does.

pip drives it (`pip install ./python`); CMake (3.21 or later) must be on PATH. The version
is the project's, read from the top CMakeLists.txt.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


VERSION = re.search(r"project\(QuelvarWindSpeed\s+VERSION\s+([0-9.]+)",
                    read("CMakeLists.txt")).group(1)


class CMakeBuild(build_ext):
    """The extension as the CMake target quelvarwind_core makes it, copied where setuptools
    puts the package's modules."""

    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("quelvarwind: building the extension needs CMake 3.21 or later on PATH "
                     "(Debian: apt-get install cmake)")
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        cache = os.path.join(build, "CMakeCache.txt")
        if os.path.exists(cache):  # a build of another checkout, or by another Python
            with open(cache, encoding="utf-8", errors="replace") as f:
                text = f.read()
            wanted = (f"CMAKE_HOME_DIRECTORY:INTERNAL={ROOT}\n",
                      f"Python3_EXECUTABLE:FILEPATH={sys.executable}\n")
            if not all(line in text for line in wanted):
                shutil.rmtree(build)
        configure = [
            cmake, "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DQUELVARWINDSPEED_PYTHON=ON", "-DQUELVARWINDSPEED_BUILD_TESTS=OFF",
            "-DQUELVARWINDSPEED_BUILD_TOOLS=OFF", "-DQUELVARWINDSPEED_BUILD_BENCHMARKS=OFF",
            "-DQUELVARWINDSPEED_INSTALL=OFF", f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        compile_ = [cmake, "--build", build, "--config", "Release", "--target", "quelvarwind_core"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            compile_ += ["--parallel", str(os.cpu_count() or 1)]
        subprocess.run(configure, check=True)
        subprocess.run(compile_, check=True)
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        built = glob.glob(os.path.join(build, "python", "quelvarwind", "**", "_core" + suffix),
                          recursive=True)
        if len(built) != 1:
            sys.exit(f"quelvarwind: the CMake build made {len(built)} modules _core{suffix} "
                     f"in {build}, not one")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=VERSION,
    ext_modules=[Extension("quelvarwind._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
