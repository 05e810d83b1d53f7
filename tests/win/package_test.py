#!/usr/bin/env python3
"""The Windows package as `make windows` leaves it: the zip's listing, the line ends of its texts
and the bytes of the files the door reads, no DLL beyond the system's in the programs, and the
programs run from it (skorcfg's piped answers, skorwall without pictures), and the start script
run by Wine's cmd with a stand-in for the door that writes down how it was started.

    package_test.py BUILD SOURCE SHOWARGS.exe
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

BUILD, SOURCE, SHOWARGS = (os.path.abspath(a) for a in sys.argv[1:4])
ZIP = os.path.join(BUILD, "skoriv-win64.zip")
PROGRAMS = ["skoriv.exe", "skorcfg.exe", "skorwall.exe"]
# Texts for the sysop: CR LF, as Notepad and the editors of DOS-born boards want them.
TEXTS = {
    "skoriv/skoriv.bat": "share/door-template/skoriv.bat",
    "skoriv/README.txt": "share/windows/README.txt",
    "skoriv/docs/sysop-guide.md": "docs/sysop-guide.md",
}
# What the door reads: byte for byte the template's.
DATA = {
    "skoriv/WALL1.SKV": "share/door-template/WALL1.SKV",
    "skoriv/cmenu.ans": "share/door-template/cmenu.ans",
}
# The DLLs every Windows has; a static build needs no other (libstdc++, libgcc, winpthread).
SYSTEM_DLL = re.compile(
    r"(kernel32|user32|advapi32|ws2_32|shell32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll",
    re.IGNORECASE)


def source(path):
    with open(os.path.join(SOURCE, path), "rb") as f:
        return f.read()


def dll_names(exe):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], check=True,
                          capture_output=True, text=True).stdout
    return re.findall(r"DLL Name: (\S+)", dump)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Package(unittest.TestCase):
    def setUp(self):
        self.zip = zipfile.ZipFile(ZIP)

    def test_the_listing_is_a_door_directory(self):
        files = sorted(n for n in self.zip.namelist() if not n.endswith("/"))
        expected = sorted(["skoriv/" + p for p in PROGRAMS] + list(TEXTS) + list(DATA))
        self.assertEqual(files, expected)

    def test_texts_have_cr_lf_and_data_files_their_bytes(self):
        for name, path in TEXTS.items():
            text = self.zip.read(name)
            with self.subTest(name):
                self.assertNotRegex(text, rb"(?<!\r)\n", "a line without its CR")
                self.assertEqual(text.replace(b"\r\n", b"\n"), source(path))
        for name, path in DATA.items():
            with self.subTest(name):
                self.assertEqual(self.zip.read(name), source(path))

    def test_programs_need_only_system_dlls(self):
        with tempfile.TemporaryDirectory() as work:
            for program in PROGRAMS:
                exe = self.zip.extract("skoriv/" + program, work)
                with self.subTest(program):
                    with open(exe, "rb") as f:
                        self.assertEqual(f.read(2), b"MZ")
                    names = dll_names(exe)
                    self.assertIn("KERNEL32.dll", names)
                    self.assertEqual([n for n in names if not SYSTEM_DLL.fullmatch(n)], [])


def wine(program, *arguments, cwd, stdin=b""):
    """A Windows program under Wine, in the build directory's prefix."""
    runner = os.path.join(SOURCE, "scripts", "wine-run.sh")
    return subprocess.run([runner, os.path.join(BUILD, "wine"), program, *arguments],
                          cwd=cwd, input=stdin, capture_output=True, timeout=120)


class Programs(unittest.TestCase):
    """skorcfg.exe and skorwall.exe from the zip, run in the door directory it unpacks to."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="skoriv-package-")
        zipfile.ZipFile(ZIP).extractall(self.work)
        self.door = os.path.join(self.work, "skoriv")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def run_program(self, program, *arguments, stdin=b""):
        return wine(os.path.join(self.door, program), *arguments, cwd=self.door, stdin=stdin)

    def test_skorcfg_takes_its_answers_from_standard_input(self):
        cases = [
            (b"Bruce Morse\nThe Wall BBS\nN\n", 0, b"Bruce Morse\r\nThe Wall BBS\r\nN\r\n\r\n"),
            (b"Bruce Morse\r\nThe Wall BBS\r\nN\r\n", 0,
             b"Bruce Morse\r\nThe Wall BBS\r\nN\r\n\r\n"),
            (b"Bruce Morse\n", 1, None),  # the answers ended early: nothing written
        ]
        config = os.path.join(self.door, "SKORIV.CFG")
        for answers, code, written in cases:
            with self.subTest(answers=answers):
                if os.path.exists(config):
                    os.remove(config)
                result = self.run_program("skorcfg.exe", stdin=answers)
                self.assertEqual(result.returncode, code, result.stderr)
                if written is None:
                    self.assertFalse(os.path.exists(config))
                    self.assertIn(b"skoriv.cfg was not written", result.stderr)
                else:
                    with open(config, "rb") as f:
                        self.assertEqual(f.read(), written)

    def test_skorwall_lists_the_template_and_has_no_pictures(self):
        result = self.run_program("skorwall.exe", "list")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, rb"\n 1  The Main Wall +The Sko-Ri-V Wall +0 +72 ")
        result = self.run_program("skorwall.exe", "png", "1", "wall1.png")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.replace(b"\r\n", b"\n"),
                         b"skorwall: this build has no pictures (made without libansilove)\n")
        self.assertFalse(os.path.exists(os.path.join(self.door, "wall1.png")))

    def test_skoriv_bat_starts_the_door_on_its_own_directory(self):
        # Started from elsewhere with a node directory of a local DOOR32.SYS and no skoriv.cfg yet:
        # the door ends at once, naming the door directory the script gave it, and keeps its
        # error file there.
        node = os.path.join(self.work, "node3")
        os.mkdir(node)
        with open(os.path.join(node, "door32.sys"), "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in [
                b"0", b"0", b"38400", b"Mystic 1.12", b"1", b"John Smith", b"Sprayer", b"100",
                b"58", b"1", b"3"]))
        script = windows_path(os.path.join(self.door, "skoriv.bat"))
        result = wine("cmd", "/c", script, "3", windows_path(node) + "\\", cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.replace(b"\r\n", b"\n").decode(),
                         "skoriv: skoriv.cfg not found in the door directory " +
                         windows_path(self.door) + " (run skorcfg there)\n")
        self.assertTrue(os.path.exists(os.path.join(self.door, "SKORI03.ERR")))
        self.assertEqual(os.listdir(node), ["door32.sys"])


class StartScript(unittest.TestCase):
    """skoriv.bat from the zip, run by cmd in another directory, with showargs.exe as skoriv.exe."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="skoriv-package-")
        zipfile.ZipFile(ZIP).extractall(self.work)
        self.door = os.path.join(self.work, "skoriv")
        shutil.copy(SHOWARGS, os.path.join(self.door, "skoriv.exe"))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def run_script(self, *arguments):
        script = windows_path(os.path.join(self.door, "skoriv.bat"))
        return wine("cmd", "/c", script, *arguments, cwd=self.work)

    def started_with(self):
        with open(os.path.join(self.door, "args.txt")) as f:
            return f.read().splitlines()

    def test_node_drop_file_and_door_directory(self):
        door = windows_path(self.door)
        cases = [
            # a board's placeholders: the drop file itself, a name with a space
            (["3", r"C:\bbs\node 3\door32.sys"], ["-N", "3", "-D", r"C:\bbs\node 3\door32.sys"]),
            # the node directory with its last backslash, further options passed on
            (["12", "C:\\bbs\\node12\\", "--no-telnet", "-H", "844"],
             ["-N", "12", "-D", r"C:\bbs\node12", "--no-telnet", "-H", "844"]),
        ]
        for arguments, door_arguments in cases:
            with self.subTest(arguments=arguments):
                result = self.run_script(*arguments)
                self.assertEqual(result.returncode, 7, result.stderr)  # the door's exit code
                expected = [door] + door_arguments[:4] + ["-W", door] + door_arguments[4:]
                self.assertEqual(self.started_with(), expected)

    def test_without_a_drop_file_it_says_how_and_starts_nothing(self):
        result = self.run_script("3")
        self.assertEqual(result.returncode, 64)
        self.assertIn(b"usage: skoriv.bat NODE DROPFILE", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.door, "args.txt")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
