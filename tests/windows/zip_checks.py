"""The Windows zip as a user gets it: its name and files, and the program in
it, unpacked, checked as the built one is and stripped."""

import atexit
import os
import shutil
import tempfile
import zipfile

import pe_checks
from pe_checks import check


def tests(package_dir, build_dir, source_dir):
    """(name, function) for each check of the win32 zip in package_dir."""
    version = pe_checks.project_version(f"{source_dir}/CMakeLists.txt")
    folder = "tavrel-{}.{}.{}-win32".format(*version[:3])
    archive = os.path.join(package_dir, folder + ".zip")
    if not os.path.exists(archive):
        def missing():
            raise AssertionError(f"there is no {archive}: cpack --preset win32-zip")
        return [("win32-zip.Files", missing)]

    unpacked = tempfile.mkdtemp(prefix="tavrel-zip-")
    atexit.register(shutil.rmtree, unpacked, True)
    with zipfile.ZipFile(archive) as opened:
        listed = sorted(name for name in opened.namelist() if not name.endswith("/"))
        opened.extractall(unpacked)
    program = os.path.join(unpacked, folder, "Tavrel.exe")

    def files():
        expected = [f"{folder}/{name}" for name in ("LICENSE", "README.txt", "Tavrel.exe")]
        check(listed == expected, f"the zip holds {listed}, expected {expected}")
        with open(os.path.join(source_dir, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        with open(os.path.join(unpacked, folder, "LICENSE"), encoding="utf-8",
                  newline="") as f:
            check(f.read() == licence.replace("\n", "\r\n"),
                  "LICENSE is not the project's, with Windows' line ends")
        with open(os.path.join(unpacked, folder, "README.txt"), encoding="utf-8") as f:
            check("Tavrel.exe" in f.read(), "README.txt does not say what to start")

    return [("win32-zip.Files", files),
            ("win32-zip.Stripped",
             lambda: pe_checks.check_stripped(pe_checks.Program(program), "win32"))
            ] + pe_checks.program_tests("win32-zip", "win32", program,
                                        f"{build_dir}/Main/Main.dfm", version)
