"""pip's build of the module `borvex`: CMake builds the extension _borvex
from the project's own sources, with the project's flags, for the Python
that runs pip; setuptools installs it beside the package's Python files."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    """The version CMakeLists.txt gives the project, so that the two never differ."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(borvex VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Builds each extension as CMake's target borvex_python, the module alone."""

    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DBORVEX_PYTHON_ONLY=ON", "-DBORVEX_TESTS=OFF", "-DBORVEX_BENCH=OFF",
            "-DPython3_EXECUTABLE=" + sys.executable,
            "-Dpybind11_DIR=" + pybind11.get_cmake_dir(),
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(len(os.sched_getaffinity(0)))
        subprocess.run(["cmake", "--build", str(build), "--target", "borvex_python", "-j", jobs], check=True)
        built = list((build / "python" / "borvex").glob("_borvex*" + pathlib.Path(target).suffix))
        if len(built) != 1:
            sys.exit("setup.py: CMake made %d extension modules, not one" % len(built))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("borvex._borvex", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
