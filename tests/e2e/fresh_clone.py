"""A throwaway clone of the source (its files as they are now, untracked
ones included), built as a sysop's machine builds it, with the README's own
build and install commands as it gives them:

- scripts/demo on a machine whose npm cannot reach its registry (an npm on
  PATH that fails, and a registry nobody answers) sets up and builds only
  the program, says what it does while it builds, and starts the local
  session; npm is never run;
- a deliberate compile error: scripts/demo fails and shows the compiler's
  message;
- the CMake commands by hand, then `cmake --install build --strip` into a
  staging directory and the uninstall by the install manifest;
- scripts/package, and apt's simulated install of the package it makes
  (nothing is installed on this machine: `sudo` is dropped and apt only
  simulates).

scripts/test runs this after the other tests; DOCUMENTED lists the README
commands it runs, for test_documented_commands.py."""

import os
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import documents  # noqa: E402
import harness  # noqa: E402
from harness import Door  # noqa: E402

SOURCE = harness.SOURCE
TITLE = "*** B O O K ***"
BUILD_TIMEOUT = 300

# The README's build and install commands that this test runs.
DOCUMENTED = [
    r"^scripts/demo$",
    r"^scripts/package$",
    r"^sudo apt install \./build/package/bbsbook_\*\.deb$",
    r"^sudo apt remove bbsbook$",
    r"^cmake -S \. -B build\b",
    r"^cmake --build build$",
    r"^sudo cmake --install build --strip$",
    r"^sudo xargs rm -f < build/install_manifest\.txt$",
]


def readme_command(pattern):
    """The README's command matching pattern, as the README now gives it."""
    found = [c for c in documents.documented_commands()
             if c.document == "README.md" and re.search(pattern, c.text)]
    assert len(found) == 1, (pattern, found)
    return found[0].text


def without_sudo(text):
    return text[len("sudo "):] if text.startswith("sudo ") else text


def make_clone():
    """The source's files, as they are now, in a fresh directory."""
    clone = os.path.join(harness.workdir(), "bbsbook")
    listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True).stdout
    names = [n for n in listed.decode().split("\0") if n and os.path.lexists(os.path.join(SOURCE, n))]
    os.makedirs(clone)
    packed = subprocess.run(["tar", "-C", SOURCE, "-cf", "-", "--null", "-T", "-"],
                            input="\0".join(names).encode(), capture_output=True, check=True)
    subprocess.run(["tar", "-C", clone, "-xf", "-"], input=packed.stdout, check=True)
    return clone


def offline_npm_env(work):
    """npm that cannot reach its registry: the first npm on PATH fails (and
    leaves a mark that it was run), and the registry is a port nobody
    answers on."""
    fake = os.path.join(work, "fake-bin")
    os.makedirs(fake)
    mark = os.path.join(work, "npm-was-run")
    with open(os.path.join(fake, "npm"), "w") as f:
        f.write("#!/bin/sh\ntouch %s\necho 'npm: the registry cannot be reached' >&2\nexit 1\n"
                % shlex.quote(mark))
    os.chmod(os.path.join(fake, "npm"), 0o755)
    env = {"PATH": fake + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
           "npm_config_registry": "http://127.0.0.1:9/"}
    return env, mark


def sh(command, cwd, env=None, timeout=BUILD_TIMEOUT):
    return subprocess.run(["/bin/bash", "-c", command], cwd=cwd, env=dict(os.environ, **(env or {})),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)


class FreshClone(harness.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.clone = make_clone()
        cls.work = harness.workdir()

    def test_1_demo_builds_the_program_without_npm_and_starts(self):
        env, npm_mark = offline_npm_env(self.work)
        with Door([], cwd=self.clone, env=env, program=os.path.join(self.clone, readme_command(
                r"^scripts/demo$"))) as demo:
            demo.wait_for("scripts/demo: building build/bbsbook", timeout=30)
            demo.wait_for("Please enter your name:", timeout=BUILD_TIMEOUT)
            said = demo.raw.decode("utf-8", "replace")
            self.assertRegex(said, r"\[\d+/\d+\] ")  # the build's progress
            demo.send("Casey Tester\r")
            demo.wait_for(TITLE, timeout=10)
            demo.send("Q")
            self.assertEqual(demo.wait_exit(10), 0)
        self.assertFalse(os.path.exists(npm_mark), "scripts/demo ran npm")
        with open(os.path.join(self.clone, "build", "CMakeCache.txt")) as f:
            cache = f.read()
        for option in ("BBSBOOK_TESTS", "BBSBOOK_BENCH", "BBSBOOK_WERROR"):
            self.assertRegex(cache, r"\n%s:BOOL=OFF\n" % option)

    def test_2_a_compile_error_shows_its_message(self):
        source = os.path.join(self.clone, "src", "bbsbook", "bbsbook.cpp")
        with open(source) as f:
            good = f.read()
        try:
            with open(source, "a") as f:
                f.write("\nthis_is_not_cplusplus here;\n")
            result = sh("scripts/demo", self.clone, timeout=BUILD_TIMEOUT)
        finally:
            with open(source, "w") as f:
                f.write(good)
        said = result.stdout + result.stderr
        self.assertNotEqual(result.returncode, 0)
        self.assertRegex(said, r"bbsbook\.cpp:\d+:\d+: error: .*this_is_not_cplusplus")
        self.assertIn("scripts/build: the build failed", said)
        self.assertNotIn("Please enter your name", said)

    def test_3_build_install_and_uninstall_by_hand(self):
        for pattern in (r"^cmake -S \. -B build\b", r"^cmake --build build$"):
            result = sh(readme_command(pattern), self.clone)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        built = sh("build/bbsbook --version", self.clone)
        self.assertRegex(built.stdout, r"^bbsbook \d")

        stage = harness.workdir()
        install = without_sudo(readme_command(r"^sudo cmake --install build --strip$"))
        result = sh(install, self.clone, env={"DESTDIR": stage})
        self.assertEqual(result.returncode, 0, result.stderr)
        program = os.path.join(stage, "usr/local/bin/bbsbook")
        kind = subprocess.run(["file", "-b", program], capture_output=True, text=True).stdout
        self.assertIn("ELF", kind)
        self.assertNotIn("not stripped", kind)
        with open(os.path.join(self.clone, "build", "install_manifest.txt")) as f:
            installed = [stage + line for line in f.read().split()]
        self.assertIn(program, installed)
        self.assertTrue(all(os.path.isfile(p) for p in installed))

        # The uninstall, on the staged files that the manifest lists.
        uninstall = without_sudo(readme_command(r"^sudo xargs rm -f < build/install_manifest\.txt$"))
        self.assertEqual(uninstall, "xargs rm -f < build/install_manifest.txt")
        result = subprocess.run(["xargs", "rm", "-f"], input="\n".join(installed), text=True,
                                capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([p for p in installed if os.path.exists(p)], [])

    def test_4_package_and_its_install(self):
        result = sh(readme_command(r"^scripts/package$"), self.clone)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("scripts/package: making the package", result.stdout)
        packages = [n for n in os.listdir(os.path.join(self.clone, "build", "package"))
                    if n.endswith(".deb")]
        self.assertEqual(len(packages), 1, packages)
        # apt, simulating, takes the package file with its dependencies.
        install = without_sudo(readme_command(r"^sudo apt install "))
        simulated = sh(install.replace("apt install ", "apt-get install --simulate ", 1), self.clone)
        self.assertEqual(simulated.returncode, 0, simulated.stdout + simulated.stderr)
        self.assertRegex(simulated.stdout, r"(?m)^Inst bbsbook ")
        # The removal names the package by the name it carries.
        name = subprocess.run(["dpkg-deb", "-f", os.path.join(self.clone, "build", "package",
                                                              packages[0]), "Package"],
                              capture_output=True, text=True).stdout.strip()
        self.assertEqual(without_sudo(readme_command(r"^sudo apt remove ")), "apt remove " + name)


if __name__ == "__main__":
    harness.HARD_TIMEOUT = 900
    harness.main()
