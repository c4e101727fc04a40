#!/usr/bin/env python3
"""Turns the conformance cases of the standard objects into programs.

A case file holds one case per line (blank lines and lines starting with
"//" are skipped). A case is a few statements separated by ";", the last
an expression whose value is the case's result:

    var a = [3, 1, 2]; a.sort(function (x, y) { return x - y; }); a

For each case file NAME.js this writes, into the output folder:
  NAME.asm     one code entry per case (case0, case1, ...) in the bytecode
               assembler's text form, compiled as a game's compiler emits
               object-runtime code: globals through "@@GlobalScope@@",
               properties through the -9 and -10 scopes, method calls
               through call.v with the object as this, new through
               "@@new@@", literals through "@@NewArray@@" and
               "@@NewObject@@", functions through "@@script_ref@@"; each
               case runs under a try handler, so a thrown value is caught
               and handed to the "conform_thrown" builtin;
  NAME.duk.js  the prelude (print.js, which prints a result in the shared
               form) and the same cases as JavaScript for duk;
  NAME.cases   the case texts, one a line, in order.

The subset: number, string, boolean, null and undefined literals; array
literals (with holes) and object literals; function expressions whose body
is "return EXPR;"; identifiers (a "var" of the case, a parameter of the
function being written, else a property of the global object); member
access (a.b, a[k]); calls, method calls and new; unary - + ! typeof;
binary + - * / % < > <= >= === !== == != instanceof && || and ?:. The
arithmetic and comparison operators are the interpreter's own: the cases
apply them to numbers only (and === to values of one kind).
"""

import argparse
import os
import re
import sys

PUNCTUATORS = sorted(
    ["{", "}", "(", ")", "[", "]", ".", ",", ";", ":", "?", "+", "-", "*", "/", "%", "!",
     "===", "!==", "==", "!=", "<=", ">=", "<", ">", "&&", "||", "="],
    key=len, reverse=True)

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "b": "\b", "f": "\f", "v": "\v", "0": "\0"}


class CaseError(Exception):
    pass


class Token:
    def __init__(self, kind, value, start, end):
        self.kind = kind  # "num", "str", "name", "punct", "end"
        self.value = value
        self.start = start
        self.end = end


def tokenize(text):
    tokens = []
    i = 0
    while i < len(text):
        c = text[i]
        if c.isspace():
            i += 1
            continue
        start = i
        if c.isdigit() or (c == "." and i + 1 < len(text) and text[i + 1].isdigit()):
            m = re.compile(r"0[xX][0-9a-fA-F]+|(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?").match(text, i)
            word = m.group(0)
            value = float(int(word, 16)) if word[:2].lower() == "0x" else float(word)
            i = m.end()
            tokens.append(Token("num", value, start, i))
            continue
        if c.isalpha() or c in "_$":
            m = re.compile(r"[A-Za-z_$][A-Za-z0-9_$]*").match(text, i)
            i = m.end()
            tokens.append(Token("name", m.group(0), start, i))
            continue
        if c in "'\"":
            quote = c
            i += 1
            units = []
            while True:
                if i >= len(text):
                    raise CaseError("unterminated string")
                d = text[i]
                if d == quote:
                    i += 1
                    break
                if d != "\\":
                    units.append(d)
                    i += 1
                    continue
                e = text[i + 1]
                if e == "u":
                    units.append(chr(int(text[i + 2:i + 6], 16)))
                    i += 6
                elif e == "x":
                    units.append(chr(int(text[i + 2:i + 4], 16)))
                    i += 4
                else:
                    units.append(ESCAPES.get(e, e))
                    i += 2
            tokens.append(Token("str", "".join(units), start, i))
            continue
        for p in PUNCTUATORS:
            if text.startswith(p, i):
                i += len(p)
                tokens.append(Token("punct", p, start, i))
                break
        else:
            raise CaseError("unexpected character %r" % c)
    tokens.append(Token("end", None, len(text), len(text)))
    return tokens


# Expression nodes are tuples whose first item names the form.
BINARY = [["||"], ["&&"], ["===", "!==", "==", "!="], ["<", ">", "<=", ">=", "instanceof"], ["+", "-"],
          ["*", "/", "%"]]


class Parser:
    def __init__(self, text):
        self.text = text
        self.tokens = tokenize(text)
        self.pos = 0

    def peek(self, value=None):
        token = self.tokens[self.pos]
        if value is None:
            return token
        return token if token.kind in ("punct", "name") and token.value == value else None

    def take(self, value=None):
        token = self.tokens[self.pos]
        if value is not None and not (token.kind in ("punct", "name") and token.value == value):
            raise CaseError("expected %r at %d" % (value, token.start))
        self.pos += 1
        return token

    def statements(self):
        """A list of ("var", name, expr) and ("expr", expr, start, end)."""
        result = []
        while self.peek().kind != "end":
            if self.peek("var"):
                self.take()
                name = self.take().value
                self.take("=")
                result.append(("var", name, self.expression()))
            else:
                start = self.peek().start
                node = self.expression()
                result.append(("expr", node, start, self.tokens[self.pos - 1].end))
            if self.peek(";"):
                self.take()
            elif self.peek().kind != "end":
                raise CaseError("expected ';' at %d" % self.peek().start)
        if not result or result[-1][0] != "expr":
            raise CaseError("a case ends with an expression")
        return result

    def expression(self):
        test = self.binary(0)
        if self.peek("?"):
            self.take()
            yes = self.expression()
            self.take(":")
            no = self.expression()
            return ("cond", test, yes, no)
        return test

    def binary(self, level):
        if level == len(BINARY):
            return self.unary()
        left = self.binary(level + 1)
        while self.peek().kind in ("punct", "name") and self.peek().value in BINARY[level]:
            op = self.take().value
            right = self.binary(level + 1)
            left = ("binary", op, left, right)
        return left

    def unary(self):
        token = self.peek()
        if token.kind == "punct" and token.value in ("-", "+", "!"):
            self.take()
            return ("unary", token.value, self.unary())
        if self.peek("typeof"):
            self.take()
            return ("typeof", self.unary())
        return self.postfix(self.primary())

    def arguments(self):
        self.take("(")
        args = []
        while not self.peek(")"):
            args.append(self.expression())
            if not self.peek(")"):
                self.take(",")
        self.take(")")
        return args

    def postfix(self, node, calls=True):
        while True:
            if self.peek("."):
                self.take()
                node = ("member", node, self.take().value)
            elif self.peek("["):
                self.take()
                key = self.expression()
                self.take("]")
                node = ("index", node, key)
            elif calls and self.peek("("):
                node = ("call", node, self.arguments())
            else:
                return node

    def primary(self):
        token = self.take()
        if token.kind == "num":
            return ("num", token.value)
        if token.kind == "str":
            return ("str", token.value)
        if token.kind == "name":
            word = token.value
            if word in ("true", "false"):
                return ("bool", word == "true")
            if word == "null":
                return ("null",)
            if word == "new":
                callee = self.postfix(self.primary(), calls=False)
                args = self.arguments() if self.peek("(") else []
                return ("new", callee, args)
            if word == "function":
                self.take("(")
                params = []
                while not self.peek(")"):
                    params.append(self.take().value)
                    if not self.peek(")"):
                        self.take(",")
                self.take(")")
                self.take("{")
                self.take("return")
                body = self.expression()
                if self.peek(";"):
                    self.take()
                self.take("}")
                return ("function", params, body)
            return ("name", word)
        if token.value == "(":
            node = self.expression()
            self.take(")")
            return node
        if token.value == "[":
            elements = []
            while not self.peek("]"):
                if self.peek(","):
                    self.take()
                    elements.append(("hole",))
                    continue
                elements.append(self.expression())
                if not self.peek("]"):
                    self.take(",")
            self.take("]")
            return ("array", elements)
        if token.value == "{":
            members = []
            while not self.peek("}"):
                key = self.take()
                if key.kind == "num":
                    name = js_number_text(key.value)
                else:
                    name = key.value
                self.take(":")
                members.append((name, self.expression()))
                if not self.peek("}"):
                    self.take(",")
            self.take("}")
            return ("object", members)
        raise CaseError("unexpected %r at %d" % (token.value, token.start))


def js_number_text(value):
    if value == int(value) and abs(value) < 1e21:
        return str(int(value))
    return repr(value)


def asm_string(text):
    out = []
    for byte in text.encode("utf-8", "surrogatepass"):
        ch = chr(byte)
        if 0x20 <= byte < 0x7F and ch not in "\"\\;":
            out.append(ch)
        else:
            out.append("\\x%02x" % byte)
    return '"' + "".join(out) + '"'


BINARY_FORMS = {
    "+": "add.v.v", "-": "sub.v.v", "*": "mul.v.v", "/": "div.v.v", "%": "mod.v.v",
    "<": "set.v.v lt", ">": "set.v.v gt", "<=": "set.v.v le", ">=": "set.v.v ge",
    "===": "set.v.v eq", "==": "set.v.v eq", "!==": "set.v.v ne", "!=": "set.v.v ne",
}


class Emitter:
    """Writes the assembler text of one case file."""

    def __init__(self):
        self.entries = []  # text blocks of code entries
        self.scripts = []  # text blocks of .script entries, in script order
        self.labels = 0

    def label(self):
        self.labels += 1
        return "l%d" % self.labels

    def function(self, params, body):
        index = len(self.scripts)
        self.scripts.append(None)
        lines = [".script fn%d" % index, ".args %d" % len(params)]
        self.expr(body, lines, {"params": params, "locals": set()})
        lines.append("    ret.v")
        self.scripts[index] = "\n".join(lines)
        return index

    def expr(self, node, out, scope):
        form = node[0]
        if form == "num":
            value = node[1]
            if value != value:
                text = "nan"
            elif value in (float("inf"), float("-inf")):
                text = "inf" if value > 0 else "-inf"
            else:
                text = repr(value)
            out += ["    push.d %s" % text, "    conv.d.v"]
        elif form == "str":
            out += ["    push.s %s" % asm_string(node[1]), "    conv.s.v"]
        elif form == "bool":
            out += ["    push.b %s" % ("true" if node[1] else "false"), "    conv.b.v"]
        elif form == "null":
            out.append("    call.i conform_null, 0")
        elif form == "hole":
            out.append("    call.i conform_hole, 0")
        elif form == "name":
            name = node[1]
            if name in scope["params"]:
                out.append("    push.v -13.#%d" % scope["params"].index(name))
            elif name in scope["locals"]:
                out.append("    push.v local.%s" % name)
            else:
                out += ["    call.i @@GlobalScope@@, 0", "    push.v -9.%s" % name]
        elif form == "member":
            self.expr(node[1], out, scope)
            out.append("    push.v -9.%s" % node[2])
        elif form == "index":
            self.expr(node[2], out, scope)
            self.expr(node[1], out, scope)
            out.append("    push.v -10.x")
        elif form == "call":
            callee, args = node[1], node[2]
            for arg in reversed(args):
                self.expr(arg, out, scope)
            if callee[0] == "member":
                self.expr(callee[1], out, scope)
                out += ["    dup.v 0", "    push.v -9.%s" % callee[2]]
            else:
                out.append("    call.i @@GlobalScope@@, 0")
                self.expr(callee, out, scope)
            out.append("    call.v %d" % len(args))
        elif form == "new":
            for arg in reversed(node[2]):
                self.expr(arg, out, scope)
            self.expr(node[1], out, scope)
            out.append("    call.i @@new@@, %d" % (len(node[2]) + 1))
        elif form == "array":
            for element in reversed(node[1]):
                self.expr(element, out, scope)
            out.append("    call.i @@NewArray@@, %d" % len(node[1]))
        elif form == "object":
            for name, value in reversed(node[1]):
                self.expr(value, out, scope)
                out += ["    push.s %s" % asm_string(name), "    conv.s.v"]
            out.append("    call.i @@NewObject@@, %d" % (2 * len(node[1])))
        elif form == "function":
            index = self.function(node[1], node[2])
            out += ["    push.i %d" % (100000 + index), "    conv.i.v", "    call.i @@script_ref@@, 1"]
        elif form == "typeof":
            self.expr(node[1], out, scope)
            out.append("    call.i @@typeof@@, 1")
        elif form == "unary":
            self.expr(node[2], out, scope)
            if node[1] == "-":
                out.append("    neg.v.v")
            elif node[1] == "!":
                out += ["    conv.v.b", "    not.b.b", "    conv.b.v"]
            # unary + leaves a number as it is: the cases apply it to numbers only.
        elif form == "binary":
            op = node[1]
            if op == "instanceof":
                self.expr(node[2], out, scope)
                self.expr(node[3], out, scope)
                out.append("    call.i @@instanceof@@, 2")
            elif op in ("&&", "||"):
                skip = self.label()
                self.expr(node[2], out, scope)
                out += ["    dup.v 0", "    conv.v.b", "    %s %s" % ("bf" if op == "&&" else "bt", skip),
                        "    popz.v"]
                self.expr(node[3], out, scope)
                out.append("%s:" % skip)
            else:
                self.expr(node[2], out, scope)
                self.expr(node[3], out, scope)
                out.append("    " + BINARY_FORMS[op])
                if BINARY_FORMS[op].startswith("set"):
                    out.append("    conv.b.v")
        elif form == "cond":
            other, done = self.label(), self.label()
            self.expr(node[1], out, scope)
            out += ["    conv.v.b", "    bf %s" % other]
            self.expr(node[2], out, scope)
            out += ["    b %s" % done, "%s:" % other]
            self.expr(node[3], out, scope)
            out.append("%s:" % done)
        else:
            raise CaseError("cannot compile %s" % form)

    def case(self, index, statements):
        names = [s[1] for s in statements if s[0] == "var"]
        scope = {"params": [], "locals": set(names)}
        lines = [".code case%d" % index, "    .local __result %s" % " ".join(names),
                 "    push.i -1", "    conv.i.v", "    push.i @caught", "    conv.i.v",
                 "    call.i @@try_hook@@, 2", "    popz.v"]
        for statement in statements:
            if statement[0] == "var":
                self.expr(statement[2], lines, scope)
                lines.append("    pop.v.v local.%s" % statement[1])
                scope["locals"].add(statement[1])
            else:
                self.expr(statement[1], lines, scope)
                lines.append("    popz.v" if statement is not statements[-1] else "    pop.v.v local.__result")
        lines += ["    call.i @@try_unhook@@, 0", "    popz.v", "    push.v local.__result", "    ret.v",
                  "caught:", "    call.i @@try_unhook@@, 0", "    popz.v", "    call.i @@finish_catch@@, 0",
                  "    popz.v", "    call.i conform_thrown, 1", "    ret.v"]
        self.entries.append("\n".join(lines))


def duk_case(text, statements):
    """The case as JavaScript: its own statements, then its value returned."""
    last = statements[-1]
    head = text[:last[2]].rstrip()
    tail = text[last[2]:last[3]]
    return "__case(function () { %s return (%s); });" % (head, tail)


def read_cases(path):
    cases = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("//"):
                continue
            cases.append((number, line))
    return cases


def generate(path, outdir, prelude):
    stem = os.path.splitext(os.path.basename(path))[0]
    emitter = Emitter()
    duk = []
    texts = []
    for index, (number, text) in enumerate(read_cases(path)):
        try:
            statements = Parser(text).statements()
            emitter.case(index, statements)
        except (CaseError, IndexError) as error:
            raise SystemExit("%s:%d: %s" % (path, number, error))
        duk.append(duk_case(text, statements))
        texts.append("%s:%d: %s" % (os.path.basename(path), number, text))
    asm = [".instance prototype pad1"] + emitter.entries + emitter.scripts
    write(os.path.join(outdir, stem + ".asm"), "\n".join(asm) + "\n")
    write(os.path.join(outdir, stem + ".duk.js"), prelude + "\n".join(duk) + "\n")
    write(os.path.join(outdir, stem + ".cases"), "\n".join(texts) + "\n")


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", required=True, help="output folder")
    parser.add_argument("--prelude", required=True, help="the JavaScript that prints results (print.js)")
    parser.add_argument("cases", nargs="+", help="case files (.js)")
    args = parser.parse_args()
    with open(args.prelude, encoding="utf-8") as f:
        prelude = f.read()
    os.makedirs(args.out, exist_ok=True)
    for path in args.cases:
        generate(path, args.out, prelude)
    return 0


if __name__ == "__main__":
    sys.exit(main())
