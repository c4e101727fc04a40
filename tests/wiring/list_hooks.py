#!/usr/bin/env python3
"""Lists every hook of the libraries for the hook test.

A hook table is a struct of a header under src/ with function-pointer
members (written as `R (*name)(...)` or with a function-pointer alias); a
hook is one such member. The list is written as X-macro lines,
HOOK_TABLE(Table) followed by HOOK(Table, member) for each member, so that
a table or member added later is checked without anyone listing it by hand.

Usage: list_hooks.py SRC_DIR OUT_FILE
"""

import os
import re
import sys

# Structs with function pointers that are not hooks: rows of static tables
# and records handed to a call, filled where they are written.
RECORDS = {
    "ActionBuiltinEntry", "BuiltinFunction", "BuiltinTableEntry", "BuiltinVariable", "ChunkReaderEntry",
    "ChunkTableReset", "Entry", "EventBuiltinEntry", "GameBuiltinEntry", "GameCodeEntry", "JSPreparedCall",
    "JSResourceTable",
    "ObjectBuiltinEntry", "PlatformInfoMap", "SpriteBuiltinEntry",
}

FUNCTION_POINTER = re.compile(r"\(\s*\*\s*(\w+)\s*\)\s*\(")
ALIAS = [re.compile(r"using\s+(\w+)\s*=\s*[^;]*\(\s*\*\s*\)"), re.compile(r"typedef[^;]*\(\s*\*\s*(\w+)\s*\)")]
STRUCT = re.compile(r"\bstruct\s+(\w+)\s*(?:final\s*)?(?::[^{;]*)?\{")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def body_of(text, start):
    depth, at = 1, start
    while depth and at < len(text):
        depth += {"{": 1, "}": -1}.get(text[at], 0)
        at += 1
    return text[start:at - 1]


def top_level(body):
    """The struct's own text, without nested braces (default initialisers, nested types)."""
    out, depth = [], 0
    for ch in body:
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def main():
    src, out = sys.argv[1], sys.argv[2]
    headers = []
    for folder, _, files in os.walk(src):
        headers += [os.path.join(folder, f) for f in files if f.endswith(".h")]
    headers.sort()
    texts = {h: strip_comments(open(h, encoding="utf-8").read()) for h in headers}
    aliases = set()
    for text in texts.values():
        for pattern in ALIAS:
            aliases |= set(pattern.findall(text))
    tables = {}
    for header, text in texts.items():
        for match in STRUCT.finditer(text):
            name = match.group(1)
            if name in RECORDS:
                continue
            body = top_level(body_of(text, match.end()))
            members = FUNCTION_POINTER.findall(body)
            for alias in aliases:
                members += re.findall(r"\b" + alias + r"\s+(\w+)\s*[;=]", body)
            if members:
                tables.setdefault(name, []).extend(m for m in members if m not in tables.get(name, []))
    lines = ["// Written by tests/wiring/list_hooks.py from the headers of src/; do not edit."]
    for name in sorted(tables):
        lines.append("HOOK_TABLE(%s)" % name)
        lines += ["HOOK(%s, %s)" % (name, member) for member in tables[name]]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
