#!/usr/bin/env python3
"""The layering check on small trees written here: it must name every upward
include and link, in each form the build accepts, and pass what points down."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

LAYERS = ["src/low", "src/mid", "src/top", "game", "src/app"]


class LayeringCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.write("src/low/low.h", "#pragma once\n")
        self.write("src/low/deep/part.h", '#include "low/low.h"\n')
        self.write("src/mid/mid.h", '#pragma once\n#include "low/low.h"\n')
        self.write("src/mid/mid.cpp", '#include "mid/mid.h"\n#include "low/deep/part.h"\n#include <vector>\n')
        self.write("src/top/top.h", '#include "mid.h"\n')  # not beside it: found nowhere, so a system header
        self.write("game/game_code.h", '#include "top/top.h"\n')
        self.write("src/app/main.cpp", '#include "game_code.h"\n#include "top/top.h"\n#include "low/low.h"\n')
        self.write("src/low/CMakeLists.txt", "runner_library(low SYSTEM ZLIB::ZLIB)\n")
        self.write("src/mid/CMakeLists.txt", "runner_library(mid DEPS low SYSTEM PkgConfig::JSONC)\n")
        self.write("src/top/CMakeLists.txt", "runner_library(top DIRS . DEPS mid low)\n")
        self.write("game/CMakeLists.txt", "add_library(game STATIC a.cpp)\ntarget_link_libraries(game PUBLIC top)\n")
        self.write("src/app/CMakeLists.txt", "add_executable(app main.cpp)\ntarget_link_libraries(app PRIVATE game)\n")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def run_check(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = check_layers.main(["--root", self.root, "--include-root", "src", "--include-root", "game"] +
                                       LAYERS)
        return status, out.getvalue().splitlines()

    def test_a_tree_that_points_down_passes(self):
        status, lines = self.run_check()
        self.assertEqual(status, 0, lines)
        self.assertEqual(lines, ["12 files of 5 layers depend only downwards"])

    def test_each_form_of_upward_include_is_named_with_its_file_and_line(self):
        cases = [
            ("src/low/low.cpp", '#include "low/low.h"\n#include "mid/mid.h"\n', 2, '"mid/mid.h"', "src/mid", "src/low"),
            ("src/low/deep/part.cpp", "#include <top/top.h>\n", 1, "<top/top.h>", "src/top", "src/low"),
            ("src/low/rel.cpp", '#include "../mid/mid.h"\n', 1, '"../mid/mid.h"', "src/mid", "src/low"),
            ("src/mid/up.h", '  #  include "top/top.h"\n', 1, '"top/top.h"', "src/top", "src/mid"),
            ("src/top/top.cpp", '#include "game_code.h"\n', 1, '"game_code.h"', "game", "src/top"),
            ("game/play.cpp", '// the entry\n#include "app/wiring.h"\n', 2, '"app/wiring.h"', "src/app", "game"),
        ]
        self.write("src/app/wiring.h", "#pragma once\n")
        for path, text, line, include, above, layer in cases:
            with self.subTest(path=path):
                self.write(path, text)
                status, lines = self.run_check()
                self.assertEqual(status, 1)
                self.assertIn(f"{path}:{line}: includes {include}, which is in {above}, above {layer}", lines)
                self.assertTrue(lines[-1].startswith("1 upward dependencies in "), lines)
                os.remove(os.path.join(self.root, path))

    def test_an_include_inside_a_block_comment_is_not_an_include(self):
        self.write("src/low/note.h", '/* once:\n#include "top/top.h"\n*/\n#pragma once\n// #include "mid/mid.h"\n')
        status, lines = self.run_check()
        self.assertEqual(status, 0, lines)

    def test_a_comment_opener_inside_a_string_hides_no_include(self):
        self.write("src/low/glob.cpp", 'const char* kAll = "/*";\n#include "mid/mid.h"\n// */\n')
        status, lines = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn('src/low/glob.cpp:2: includes "mid/mid.h", which is in src/mid, above src/low', lines)

    def test_an_upward_link_is_named_but_outside_libraries_and_folders_are_not(self):
        self.write("src/mid/CMakeLists.txt",
                   "runner_library(mid DIRS top DEPS low\n  top # the drawing\n  SYSTEM ZLIB::ZLIB)\n"
                   "target_link_libraries(mid PRIVATE app_helper)\n")
        self.write("src/app/CMakeLists.txt", "add_library(app_helper STATIC x.cpp)\n")
        status, lines = self.run_check()
        self.assertEqual(status, 1)
        self.assertEqual(lines[:-1], [
            "src/mid/CMakeLists.txt:1: mid links top, which is in src/top, above src/mid",
            "src/mid/CMakeLists.txt:4: mid links app_helper, which is in src/app, above src/mid",
        ])

    def test_a_missing_layer_folder_is_an_error_not_a_pass(self):
        status = check_layers.main(["--root", self.root, "src/low", "src/gone"])
        self.assertEqual(status, 2)


if __name__ == "__main__":
    unittest.main()
