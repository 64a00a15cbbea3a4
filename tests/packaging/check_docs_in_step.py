#!/usr/bin/env python3
"""Every command and long option that a program's --help lists appears in its
manual page and is offered by its bash completion, so that the three stay in
step when an option is added.

usage: check_docs_in_step.py cli|vrec PROGRAM MANPAGE COMPLETION [PLUGIN]

The manual page is the roff source: an option --foo-bar must be written
\\-\\-foo\\-bar there (so that it can be copied from the page), and a command
must start a line set in bold (.B, .BR, .BI). The completion is asked as bash
asks it: COMP_WORDS and COMP_CWORD set, the completion function called, and
COMPREPLY read.
"""
import os
import re
import subprocess
import sys
import tempfile

OPTION = re.compile(r"(?<![\w-])--[a-z0-9][a-z0-9-]*")

failures = []


def fail(text):
    failures.append(text)


def run(args, env=None):
    result = subprocess.run(args, capture_output=True, text=True, env=env, timeout=60)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} exited with {result.returncode}: {result.stderr}")
    return result.stdout


def section(text, title):
    """The lines of the help section that starts with the line 'title'."""
    lines = text.splitlines()
    start = lines.index(title) + 1
    end = start
    while end < len(lines) and lines[end].strip():
        end += 1
    return lines[start:end]


def roff(name):
    return name.replace("-", "\\-")


def check_page(page, program, commands, options):
    for command in commands:
        if not re.search(r"^\.B[IR]? " + re.escape(roff(command)) + r"(\s|$)", page, re.M):
            fail(f"{program}(1) has no entry for the command {command}")
    for option in sorted(options):
        if not re.search(re.escape(roff(option)) + r"(?![a-z0-9]|\\-)", page):
            fail(f"{program}(1) does not mention {option} (written {roff(option)})")


class Completion:
    def __init__(self, script, function, env):
        self.script = script
        self.function = function
        self.env = env

    def offers(self, words):
        """What the completion offers for the last of words (the word being typed)."""
        quoted = " ".join("'" + w.replace("'", "'\\''") + "'" for w in words)
        code = (
            f"source '{self.script}'; COMP_WORDS=({quoted}); COMP_CWORD={len(words) - 1}; "
            f"{self.function}; printf '%s\\n' \"${{COMPREPLY[@]}}\""
        )
        result = subprocess.run(["bash", "--norc", "--noprofile", "-c", code], capture_output=True, text=True,
                                env=self.env, timeout=60)
        if result.returncode != 0:
            sys.exit(f"the completion failed for {words}: {result.stderr}")
        return set(result.stdout.split())

    def expect(self, words, wanted, what):
        offered = self.offers(words)
        for w in sorted(set(wanted) - offered):
            fail(f"the completion does not offer {w} {what} (words: {' '.join(words)})")


def check_cli(program, page, completion, plugin, env):
    top = run([program, "--help"], env)
    commands = []
    for line in section(top, "Commands:"):
        head = line.split("  ", 2)[1] if line.startswith("  ") else ""
        words = head.split()
        commands += [words[0]] + [words[i + 1] for i, w in enumerate(words[:-1]) if w == "|"]
    global_options = set(OPTION.findall("\n".join(section(top, "Global options:"))))
    if len(commands) < 5 or "--drive" not in global_options:
        sys.exit(f"cannot read the commands and options from {program} --help")

    # A command's help may name a global option ("what --drive takes").
    options = {c: set(OPTION.findall(run([program, c, "--help"], env))) - global_options for c in commands}
    check_page(page, "corvana-cli", commands, global_options.union(*options.values()))

    comp = Completion(completion, "_corvana_cli", env)
    comp.expect(["corvana-cli", ""], commands, "as a command")
    comp.expect(["corvana-cli", "--"], global_options, "as a global option")
    for c in commands:
        comp.expect(["corvana-cli", "--yes", c, "--"], options[c] | {"--help"}, f"for {c}")
    # Values: speeds, and the drive indexes the program itself lists.
    comp.expect(["corvana-cli", "burn", "--speed", ""], ["16X", "2.4X"], "as a speed")
    comp.expect([program, "--aspi", plugin, "--drive", ""], ["0"], "as a drive")


def check_vrec(program, page, completion, env):
    top = run([program, "--help"], env)
    commands = [line.split()[0] for line in section(top, "Commands:") if re.match(r"^  \S", line)]
    global_options = set(OPTION.findall("\n".join(section(top, "Global options:"))))
    if len(commands) < 5 or "--dir" not in global_options:
        sys.exit(f"cannot read the commands and options from {program} --help")

    helps = {c: run([program, c, "--help"], env) for c in commands}
    all_options = global_options.union(*(set(OPTION.findall(h)) for h in helps.values())) - {"--help"}
    check_page(page, "corvana-vrec", commands + ["help"], all_options)

    comp = Completion(completion, "_corvana_vrec", env)
    comp.expect(["corvana-vrec", ""], commands + ["help"], "as a command")
    comp.expect(["corvana-vrec", "--"], global_options, "as a global option")
    for c, text in helps.items():
        if c == "fault":
            # Each kind of fault has its own options: "  fault KIND --option ...".
            kinds = {}
            for line in text.splitlines():
                m = re.match(r"^\s+fault ([a-z-]+)(.*)", line)
                if m:
                    kinds.setdefault(m.group(1), set()).update(OPTION.findall(m.group(2)))
            comp.expect(["corvana-vrec", "fault", ""], kinds, "as a fault")
            for kind, kind_options in kinds.items():
                comp.expect(["corvana-vrec", "fault", kind, "--"], kind_options, f"for fault {kind}")
            continue
        comp.expect(["corvana-vrec", c, "--"], set(OPTION.findall(text)) - global_options, f"for {c}")
    media = "cd-r cd-rw dvd-r dvd-rw dvd-rw-seq dvd-ram dvd+r dvd+rw dvd+r-dl bd-r bd-r-dl bd-re bd-re-dl".split()
    comp.expect(["corvana-vrec", "insert", ""], media, "as a medium")
    comp.expect(["corvana-vrec", "insert-image", "a.iso", "--media", ""], ["cd-rom", "dvd-rom", "bd-rom"], "as a medium")
    comp.expect(["corvana-vrec", "configure", "--bufe", ""], ["on", "off"], "for --bufe")
    comp.expect([program, "--drive", ""], ["0"], "as a drive")


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    kind, program, page_path, completion = sys.argv[1:5]
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    with tempfile.TemporaryDirectory() as state:
        # The virtual recorder's drives live in a folder of the test's own.
        env = dict(os.environ, CORVANA_VREC_DIR=state, LC_ALL="C.UTF-8")
        if kind == "cli":
            check_cli(program, page, completion, sys.argv[5], env)
        else:
            check_vrec(program, page, completion, env)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
