#!/usr/bin/env python3
"""Fails when a text the user can see has no English translation.

Usage: check_translations.py LUPDATE SOURCE_DIR

Two ways a text escapes the translation: it goes through tr() but the English
is missing (lupdate, run over src/ into a copy of translations/corvana_en.ts,
finds it unfinished), or it is a Russian literal shown without tr() at all (no
translated source text holds it). Both are listed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

CYRILLIC = re.compile("[\u0400-\u04ff]")
PRINTF = re.compile(r"%[-+ #0-9.]*[a-zA-Z]|%[1-9]")


def literals(text):
    """The string literals of a C++ source with their line numbers (comments skipped)."""
    i, line, n = 0, 1, len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif c == "R" and text.startswith('R"', i) and not (i and (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_end = text.find("(", i + 2)
            delim = ")" + text[i + 2:open_end] + '"'
            end = text.find(delim, open_end)
            yield line, text[open_end + 1:end]
            line += text.count("\n", i, end)
            i = end + len(delim)
        elif c == "'":
            # a character literal, or a digit separator: skip a quoted char only
            m = re.match(r"'(\\.|[^'\\\n])'", text[i:])
            i += len(m.group(0)) if m else 1
        elif c == '"':
            j, out = i + 1, []
            while j < n and text[j] != '"':
                if text[j] == "\\":
                    nxt = text[j + 1]
                    out.append({"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\"}.get(nxt, "\\" + nxt))
                    j += 2
                else:
                    out.append(text[j])
                    j += 1
            yield line, "".join(out)
            i = j + 1
        else:
            i += 1


def text_of(element):
    """An element's text; lupdate writes a carriage return as <byte value="xd"/>."""
    if element is None:
        return ""
    out = element.text or ""
    for child in element:
        if child.tag == "byte":
            out += chr(int(child.get("value").lstrip("x"), 16))
        out += child.tail or ""
    return out


def main():
    lupdate, source_dir = sys.argv[1], sys.argv[2]
    committed = os.path.join(source_dir, "translations", "corvana_en.ts")
    src = os.path.join(source_dir, "src")
    with tempfile.TemporaryDirectory() as tmp:
        ts = os.path.join(tmp, "corvana_en.ts")
        shutil.copy(committed, ts)
        run = subprocess.run([lupdate, "-silent", "-locations", "none", "-no-obsolete", src, "-ts", ts],
                             capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout + run.stderr)
            return 1
        root = ET.parse(ts).getroot()

    translated, missing = [], []
    for context in root.iter("context"):
        for message in context.iter("message"):
            source = text_of(message.find("source"))
            tr = message.find("translation")
            if tr is None or tr.get("type") in ("unfinished", "obsolete", "vanished") or not text_of(tr).strip():
                missing.append(source)
            else:
                translated.append(source)

    outside = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for line, literal in literals(text):
                if not CYRILLIC.search(literal):
                    continue
                # The engine's parts: a printf field, a line break or the log's
                # ">>> " mark separates what is translated.
                pieces = [p.removeprefix(">>> ") for p in re.split(PRINTF.pattern + r"|[\r\n]+", literal)]
                pieces = [p for p in pieces if CYRILLIC.search(p)]
                if not all(any(p in t for t in translated) for p in pieces):
                    outside.append(f"{os.path.relpath(path, source_dir)}:{line}: \"{literal}\"")

    if missing:
        print(f"{len(missing)} text(s) without an English translation in translations/corvana_en.ts "
              "(scripts/update-translations adds them; then translate):")
        for source in missing:
            print("  " + source.replace("\n", "\\n"))
    if outside:
        print(f"{len(outside)} Russian literal(s) shown without translation (wrap them in tr()):")
        for entry in outside:
            print("  " + entry.replace("\n", "\\n"))
    return 1 if missing or outside else 0


if __name__ == "__main__":
    sys.exit(main())
