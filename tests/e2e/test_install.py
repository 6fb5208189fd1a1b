"""Installing the door as a sysop would: `cmake --install` into a staging
directory (DESTDIR) with the default prefix and with --prefix, the Debian
package that CPack builds from the same install (its files, its name and
version, its dependencies from the binary's libraries, its copyright file
and the compressed manual page and changelog that Debian asks for), the
manual page (lint-clean, naming every setting the program reads), and --help
and --version."""

import gzip
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

SOURCE = harness.SOURCE
BUILD = os.environ.get("BBSBOOK_BUILD") or os.path.dirname(harness.BIN)
MAN_PAGE = os.path.join(SOURCE, "bbsbook.1")
# The drop file (or files) of each BBS type, under examples/drop/.
DROP_FILES = {"gap": ["DOOR.SYS"], "pcb": ["PCBOARD.SYS", "USERS"], "rbbs": ["DORINFO1.DEF"],
              "sf": ["SFDOORS.DAT"], "tribbs": ["TRIBBS.SYS"], "wc": ["CALLINFO.BBS"],
              "wwiv": ["CHAIN.TXT"], "door32": ["DOOR32.SYS"]}


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kwargs)


def project_version():
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", f.read(), re.M).group(1)


def files_under(top):
    """Every file below top, as paths relative to it."""
    found = set()
    for d, _, names in os.walk(top):
        found.update(os.path.relpath(os.path.join(d, n), top) for n in names)
    return found


def expected_files():
    """What an install puts below its prefix: the program, its manual page,
    and the README, docs/ and examples/ as they are in the source tree."""
    files = {"bin/bbsbook", "share/man/man1/bbsbook.1.gz", "share/doc/bbsbook/README.md",
             "share/doc/bbsbook/copyright", "share/doc/bbsbook/changelog.gz"}
    for folder in ("docs", "examples"):
        files.update(os.path.join("share/doc/bbsbook", folder, f)
                     for f in files_under(os.path.join(SOURCE, folder)))
    return files


def gzip_header(path):
    """The fields of a gzip member's fixed header (RFC 1952) that say how it
    was made: its flags, time stamp and compression level."""
    with open(path, "rb") as f:
        head = f.read(10)
    return {"magic": head[:2], "name stored": bool(head[3] & 0x08),
            "mtime": int.from_bytes(head[4:8], "little"), "best compression": head[8] == 2}


def assert_gzip_9n_of(test, path, source):
    """path holds source as gzip -9n makes it: best compression, with neither
    the file's name nor its time, so that a build is reproducible."""
    test.assertEqual(gzip_header(path), {"magic": b"\x1f\x8b", "name stored": False, "mtime": 0,
                                         "best compression": True}, path)
    with gzip.open(path, "rb") as packed, open(os.path.join(SOURCE, source), "rb") as plain:
        test.assertEqual(packed.read(), plain.read(), path)


def assert_compressed_docs(test, prefix_dir):
    assert_gzip_9n_of(test, os.path.join(prefix_dir, "share/man/man1/bbsbook.1.gz"), "bbsbook.1")
    assert_gzip_9n_of(test, os.path.join(prefix_dir, "share/doc/bbsbook/changelog.gz"), "changelog")


class Install(harness.TestCase):
    def assert_installed(self, prefix_dir):
        self.assertEqual(files_under(prefix_dir), expected_files())
        for bbs_type, names in DROP_FILES.items():
            for name in names:
                self.assertTrue(os.path.isfile(os.path.join(
                    prefix_dir, "share/doc/bbsbook/examples/drop", bbs_type, name)), (bbs_type, name))
        assert_compressed_docs(self, prefix_dir)
        program = os.path.join(prefix_dir, "bin/bbsbook")
        self.assertTrue(os.access(program, os.X_OK))
        self.assertEqual(run([program, "--version"]).stdout, "bbsbook %s\n" % project_version())

    def test_default_prefix_into_destdir(self):
        stage = harness.workdir()
        result = run(["cmake", "--install", BUILD], env=dict(os.environ, DESTDIR=stage))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(stage), ["usr"])
        self.assertEqual(os.listdir(os.path.join(stage, "usr")), ["local"])
        self.assert_installed(os.path.join(stage, "usr/local"))

    def test_prefix_given(self):
        stage = harness.workdir()
        result = run(["cmake", "--install", BUILD, "--prefix", "/opt/bbsbook"],
                     env=dict(os.environ, DESTDIR=stage))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(stage), ["opt"])
        self.assert_installed(os.path.join(stage, "opt/bbsbook"))


def owning_package(library_path):
    """The Debian package that holds a shared library (merged /usr or not)."""
    real = os.path.realpath(library_path)
    for path in (library_path, real, "/usr" + library_path, "/usr" + real):
        result = run(["dpkg-query", "-S", path])
        if result.returncode == 0:
            return result.stdout.split(":")[0]
    raise AssertionError("no package holds " + library_path)


def linked_libraries(program):
    """The paths of the shared libraries the program itself names."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", run(["readelf", "-d", program]).stdout)
    paths = dict(re.findall(r"^\s*(\S+) => (\S+)", run(["ldd", program]).stdout, re.M))
    return [paths[name] for name in needed]


class Package(harness.TestCase):
    @classmethod
    def setUpClass(cls):
        out = harness.workdir()
        # What scripts/package runs once the build is current.
        result = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                      "-B", out])
        assert result.returncode == 0, result.stdout + result.stderr
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        cls.deb = os.path.join(out, "bbsbook_%s_%s.deb" % (project_version(), arch))
        assert os.path.isfile(cls.deb), sorted(os.listdir(out))
        cls.root = harness.workdir()
        result = run(["dpkg-deb", "-x", cls.deb, cls.root])
        assert result.returncode == 0, result.stderr

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_name_and_version(self):
        self.assertEqual(self.field("Package"), "bbsbook")
        self.assertEqual(self.field("Version"), project_version())

    def test_files_are_the_install_under_usr(self):
        listing = run(["dpkg-deb", "-c", self.deb]).stdout.splitlines()
        files = {line.split()[-1][len("./usr/"):] for line in listing if line.startswith("-")}
        self.assertEqual(files, expected_files())

    def test_depends_on_the_package_of_every_library_linked(self):
        depends = {re.match(r"[^ (]+", d.strip()).group(0) for d in self.field("Depends").split(",")}
        linked = {owning_package(path) for path in linked_libraries(harness.BIN)}
        self.assertIn("libc6", linked)
        self.assertEqual(depends, linked)

    def test_packaged_program_runs(self):
        result = run([os.path.join(self.root, "usr/bin/bbsbook"), "--version"])
        self.assertEqual((result.returncode, result.stdout), (0, "bbsbook %s\n" % project_version()))

    def test_copyright_file_is_machine_readable(self):
        # Debian's copyright format: a header paragraph naming the format and
        # the program, then one for the files with their holder and terms.
        with open(os.path.join(self.root, "usr/share/doc/bbsbook/copyright"), encoding="utf-8") as f:
            paragraphs = [dict(re.findall(r"^([A-Za-z-]+):[ \t]*(.*)$", p, re.M))
                          for p in f.read().strip().split("\n\n")]
        header, files = paragraphs[0], paragraphs[1]
        self.assertEqual(header.get("Format"),
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header.get("Upstream-Name"), "bbsbook")
        self.assertEqual(files.get("Files"), "*")
        self.assertRegex(files.get("Copyright", ""), r"^\d{4}(-\d{4})? \S")
        # The MIT licence, under the name Debian gives it, with its whole
        # text as LICENSE at the source's root has it.
        self.assertEqual(files.get("License"), "Expat")
        licence = [p for p in paragraphs[2:] if p.get("License") == "Expat"]
        self.assertEqual(len(licence), 1, paragraphs)
        with open(os.path.join(self.root, "usr/share/doc/bbsbook/copyright"), encoding="utf-8") as f:
            text = f.read().split("\nLicense: Expat\n", 2)[-1]
        # A line of a lone "." is a blank line of the text.
        stated = " ".join(line.strip() for line in text.splitlines() if line.strip() not in ("", "."))
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
            root = f.read()
        self.assertTrue(root.startswith("MIT License\n"), root[:40])
        terms = " ".join(line.strip() for line in root.split("\n\n", 2)[2].splitlines() if line.strip())
        self.assertEqual(stated, terms)

    def test_manual_page_and_changelog_compressed(self):
        usr = os.path.join(self.root, "usr")
        assert_compressed_docs(self, usr)
        # man finds the page by name where the package puts it.
        man = run(["man", "-M", os.path.join(usr, "share/man"), "-P", "cat", "bbsbook"],
                  env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual((man.returncode, man.stderr), (0, ""))
        self.assertRegex(man.stdout, re.compile(r"^NAME\n\s+bbsbook\b", re.M))
        # The changelog's latest entry is this version (a native package's).
        with gzip.open(os.path.join(usr, "share/doc/bbsbook/changelog.gz"), "rb") as packed:
            plain = harness.workdir({"changelog": packed.read()})
        version = run(["dpkg-parsechangelog", "-l", os.path.join(plain, "changelog"), "-S", "Version"])
        self.assertEqual((version.returncode, version.stdout.strip()), (0, project_version()))


def rendered_man_page():
    result = run(["man", "-l", "-P", "cat", MAN_PAGE], env=dict(os.environ, MANWIDTH="100"))
    assert result.returncode == 0, result.stderr
    return result.stdout


def settings_read():
    """The environment settings that the program's sources name (the
    numbered ones by their common start: BBSBOOK_COMn as BBSBOOK_COM)."""
    settings = {"COMSPEC"}
    for d, _, names in os.walk(os.path.join(SOURCE, "src")):
        if os.path.basename(d) == "scripted":
            continue  # the test host's own
        for name in names:
            with open(os.path.join(d, name), encoding="utf-8") as f:
                settings.update(re.findall(r'"(BBSBOOK_[A-Z0-9_]+)', f.read()))
    assert "BBSBOOK_LOG" in settings, settings
    return settings


class ManualPage(harness.TestCase):
    def test_lint_clean(self):
        # Notes about the machine's own manual database (a cross-reference
        # that its mandoc.db does not list) are not the page's; style
        # notes, warnings and errors are.
        mandoc = run(["mandoc", "-T", "lint", "-W", "style", MAN_PAGE])
        notes = [line for line in (mandoc.stdout + mandoc.stderr).splitlines()
                 if not re.search(r"outdated mandoc\.db|mandoc\.db lacks", line)]
        self.assertEqual(notes, [])
        man = run(["man", "--warnings", "-l", MAN_PAGE], env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual((man.returncode, man.stderr), (0, ""))

    def test_names_the_program_and_its_version(self):
        with open(MAN_PAGE, encoding="utf-8") as f:
            os_line = re.search(r"^\.Os(.*)$", f.read(), re.M).group(1).strip()
        self.assertEqual(os_line, "bbsbook %s" % project_version())

    def test_sections_and_parameters(self):
        page = rendered_man_page()
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "CONFIGURATION FILE", "BBS TYPES",
                        "SESSION LOG", "ENVIRONMENT", "SYSOP KEYS", "EXIT STATUS", "FILES",
                        "EXAMPLES"):
            self.assertRegex(page, re.compile("^" + section + "$", re.M))
        for word in ("CONFIG", "/L", "IRQ", "/D:PATH", "--help", "--version", "F6", "F7", "F9",
                     "F10", "HOME", "ALT+D"):
            self.assertIn(word, page)
        for names in DROP_FILES.values():
            for name in names:
                self.assertIn(name, page)

    def test_names_every_setting_the_program_reads(self):
        page = rendered_man_page()
        for setting in sorted(settings_read() | {"TERM"}):
            self.assertIn(setting, page)


class Options(harness.TestCase):
    def test_help_and_version(self):
        cases = [
            ("--help", re.compile(r"\AUsage: bbsbook CONFIG .*bbsbook\(1\)\.\n\Z", re.S)),
            ("--version", re.compile(r"\Abbsbook %s\n\Z" % re.escape(project_version()))),
        ]
        for option, expected in cases:
            with self.subTest(option):
                result = run([harness.BIN, option], env=dict(os.environ, BBSBOOK_LOG=""))
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertRegex(result.stdout, expected)

    def test_help_names_each_parameter_and_setting(self):
        text = run([harness.BIN, "--help"]).stdout
        for word in ["CONFIG", "/L", "IRQ", "/D:PATH", "--help", "--version"] + sorted(settings_read()):
            self.assertIn(word, text)

    def test_output_that_cannot_be_written_fails(self):
        with open("/dev/full", "w") as full:
            result = subprocess.run([harness.BIN, "--help"], stdout=full, timeout=60)
        self.assertEqual(result.returncode, 1)

    def test_other_first_parameters_are_the_configuration_file(self):
        work = harness.workdir()
        for arg in ("-h", "--HELP", "--version=1", "help"):
            with self.subTest(arg):
                result = run([harness.BIN, arg], cwd=work, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, "\a\a\u25a0 ERROR: Unable to open file '%s'!\n"
                                                "  %s: No such file or directory\n" % (arg, arg))


if __name__ == "__main__":
    harness.main()
