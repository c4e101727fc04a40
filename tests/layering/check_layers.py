#!/usr/bin/env python3
"""Checks that every library depends only downwards.

The layers are folders named from the bottom up (RUNNER_LAYERS in the root
CMakeLists.txt). A file belongs to the deepest layer folder that holds it, so
src/platform/skeleton is part of src/platform and src/script/object part of
src/script. Two things may only point to the same layer or one below:

- an include of a file of the tree (quoted, found beside the including file
  or under an include root; or in angle brackets, found under an include root);
- a library that a CMakeLists.txt of a layer links (runner_library's DEPS,
  target_link_libraries), when the library is defined in one of the layers.

Every breach is printed as FILE:LINE with the include or the link and the two
layers, and the exit status is 1. Where a lower library must reach up, it
declares a hook that the composition root fills.

Usage: check_layers.py --root SOURCE_DIR [--include-root DIR]... LAYER...
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".def")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
DEFINITION = re.compile(r"\b(?:runner_library|add_library)\s*\(\s*([A-Za-z_][\w-]*)")
CALL = re.compile(r"\b(runner_library|target_link_libraries)\s*\(")
# Words of a call that are keywords, not libraries.
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "DEPS", "DIRS", "SYSTEM", "STATIC", "SHARED", "MODULE"}


class Layers:
    def __init__(self, root, folders):
        self.root = os.path.realpath(root)
        self.folders = [f.strip("/") for f in folders]
        self.rank = {f: i for i, f in enumerate(self.folders)}

    def of(self, path):
        """The layer folder of a path under the root, or None outside every layer."""
        rel = os.path.relpath(os.path.realpath(path), self.root).replace(os.sep, "/")
        best = None
        for folder in self.folders:
            if rel == folder or rel.startswith(folder + "/"):
                if best is None or len(folder) > len(best):
                    best = folder
        return best

    def files(self):
        seen = set()
        for folder in self.folders:
            for here, dirs, names in os.walk(os.path.join(self.root, folder)):
                dirs.sort()
                for name in sorted(names):
                    path = os.path.join(here, name)
                    if path not in seen and (name.endswith(SOURCE_SUFFIXES) or name == "CMakeLists.txt"):
                        seen.add(path)
                        yield path


# Literals first, so that a "/*" inside a string opens no comment.
TOKENS = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', re.S)


def strip_comments(text):
    """Blanks comments, keeping the line breaks so that line numbers hold."""
    def blank(match):
        token = match.group(0)
        return re.sub(r"[^\n]", " ", token) if token.startswith("/") else token
    return TOKENS.sub(blank, text)


def resolve(name, including, include_roots, quoted):
    candidates = [os.path.dirname(including)] if quoted else []
    candidates += include_roots
    for base in candidates:
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path):
            return path
    return None


def check_includes(layers, include_roots, path, breaches):
    layer = layers.of(path)
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_comments(f.read())
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        quoted = match.group(1) is not None
        name = match.group(1) if quoted else match.group(2)
        target = resolve(name, path, include_roots, quoted)
        if target is None:
            continue  # a system or generated header
        above = layers.of(target)
        if above is not None and layers.rank[above] > layers.rank[layer]:
            written = f'"{name}"' if quoted else f"<{name}>"
            breaches.append(f"{os.path.relpath(path, layers.root)}:{number}: includes {written}, "
                            f"which is in {above}, above {layer}")


def cmake_calls(text):
    """(name, first line, argument words) of each library-linking call of a CMakeLists.txt."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in CALL.finditer(text):
        depth, at = 1, match.end()
        while depth and at < len(text):
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            at += 1
        words = text[match.end():at - 1].split()
        yield match.group(1), text.count("\n", 0, match.start()) + 1, words


def library_layers(layers):
    defined = {}
    for path in layers.files():
        if os.path.basename(path) == "CMakeLists.txt":
            with open(path, encoding="utf-8") as f:
                for name in DEFINITION.findall(re.sub(r"#[^\n]*", "", f.read())):
                    defined[name] = layers.of(path)
    return defined


def check_links(layers, defined, path, breaches):
    layer = layers.of(path)
    with open(path, encoding="utf-8") as f:
        calls = list(cmake_calls(f.read()))
    for call, number, words in calls:
        if not words:
            continue
        # runner_library's DIRS are folders, not libraries.
        if call == "runner_library":
            linked, listing = [], False
            for word in words[1:]:
                if word in LINK_KEYWORDS:
                    listing = word in ("DEPS", "SYSTEM")
                elif listing:
                    linked.append(word)
        else:
            linked = [w for w in words[1:] if w not in LINK_KEYWORDS]
        for library in linked:
            above = defined.get(library)
            if above is not None and layers.rank[above] > layers.rank[layer]:
                breaches.append(f"{os.path.relpath(path, layers.root)}:{number}: {words[0]} links {library}, "
                                f"which is in {above}, above {layer}")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="the source tree")
    parser.add_argument("--include-root", action="append", default=[],
                        help="a folder the build searches for includes, relative to the root (default: src)")
    parser.add_argument("layers", nargs="+", help="the layer folders, from the bottom up")
    args = parser.parse_args(argv)

    layers = Layers(args.root, args.layers)
    missing = [f for f in layers.folders if not os.path.isdir(os.path.join(layers.root, f))]
    if missing:
        print("check_layers: no such layer folder: " + ", ".join(missing), file=sys.stderr)
        return 2
    include_roots = [os.path.join(layers.root, r) for r in (args.include_root or ["src"])]
    defined = library_layers(layers)

    breaches, files = [], 0
    for path in layers.files():
        files += 1
        if os.path.basename(path) == "CMakeLists.txt":
            check_links(layers, defined, path, breaches)
        else:
            check_includes(layers, include_roots, path, breaches)
    for breach in breaches:
        print(breach)
    if breaches:
        print(f"{len(breaches)} upward dependencies in {files} files: a lower library must reach up through a hook "
              "that the composition root fills")
        return 1
    print(f"{files} files of {len(layers.folders)} layers depend only downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
