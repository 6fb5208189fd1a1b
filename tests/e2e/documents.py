"""The commands that the project's documents give a sysop, as the documents
stand: every line of a fenced ```sh block in README.md and docs/*.md, and
every line of the manual page's EXAMPLES that a `.\\" commands` comment marks
as commands. The tests that run them take them from here, so that a changed
document is tested as it now reads.

A command is one line; a line ending in a backslash goes on on the next. A
`#` that starts a line, or follows a blank outside quotes, begins a remark,
which is not part of the command."""

import glob
import os
import re
import shlex

SOURCE = os.environ.get("BBSBOOK_SOURCE") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

MARKDOWN = ["README.md"] + sorted(os.path.relpath(p, SOURCE)
                                  for p in glob.glob(os.path.join(SOURCE, "docs", "*.md")))
MAN_PAGE = "bbsbook.1"


class Command:
    def __init__(self, document, line, text):
        self.document = document
        self.line = line
        self.text = text

    def where(self):
        return "%s:%d: %s" % (self.document, self.line, self.text)

    def __repr__(self):
        return self.where()


class Block:
    """A fenced block: its language, first line number and lines."""

    def __init__(self, document, line, language, lines):
        self.document = document
        self.line = line
        self.language = language
        self.lines = lines


def without_remark(line):
    """The line up to a remark: a # at its start or after a blank, outside
    quotes."""
    quote = None
    for i, c in enumerate(line):
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "#" and (i == 0 or line[i - 1] in " \t"):
            return line[:i].rstrip()
    return line.rstrip()


def commands_of(document, first_line, lines):
    found = []
    pending, start = "", None
    for n, raw in enumerate(lines, first_line):
        text = without_remark(raw.strip())
        if start is None:
            start = n
        if text.endswith("\\"):
            pending += text[:-1].rstrip() + " "
            continue
        text = (pending + text).strip()
        if text:
            found.append(Command(document, start, text))
        pending, start = "", None
    return found


def markdown_blocks(document):
    """Every fenced block of a Markdown document, indented ones included."""
    with open(os.path.join(SOURCE, document), encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, current = [], None
    for n, line in enumerate(lines, 1):
        fence = re.match(r"^\s*```(\S*)\s*$", line)
        if fence and current is None:
            current = Block(document, n + 1, fence.group(1), [])
        elif fence:
            blocks.append(current)
            current = None
        elif current is not None:
            current.lines.append(line)
    assert current is None, "%s: a fenced block is never closed" % document
    return blocks


def man_page_examples():
    """The manual page's literal displays in EXAMPLES: (marked as commands,
    first line number, lines as they read when rendered)."""
    with open(os.path.join(SOURCE, MAN_PAGE), encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, in_examples, marked, current = [], False, False, None
    for n, line in enumerate(lines, 1):
        if line.startswith(".Sh "):
            in_examples = line == ".Sh EXAMPLES"
        if not in_examples:
            continue
        if line.strip() == '.\\" commands':
            marked = True
        elif line.startswith(".Bd -literal"):
            current = Block(MAN_PAGE, n + 1, "sh" if marked else "text", [])
            marked = False
        elif line.startswith(".Ed") and current is not None:
            blocks.append(current)
            current = None
        elif current is not None:
            current.lines.append(line.replace("\\e", "\\"))
    return blocks


def all_blocks():
    blocks = []
    for document in MARKDOWN:
        blocks += markdown_blocks(document)
    return blocks + man_page_examples()


def documented_commands():
    """Every command of every document, in order."""
    found = []
    for block in all_blocks():
        if block.language == "sh":
            found += commands_of(block.document, block.line, block.lines)
    return found


def words(command):
    return shlex.split(command.text)


if __name__ == "__main__":
    for c in documented_commands():
        print(c.where())
