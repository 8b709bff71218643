#!/usr/bin/env python3
"""Compiles the program's resource script into C++ resource tables.

    rc2cpp.py [-I DIR]... -o resources.cpp kavro.rc

Reads a resource script in the familiar .rc syntax, follows its #include
lines (searched beside the including file, then in the -I directories) and
writes one C++ file that defines AfxGetResources() (afx/core/AfxResource.h)
with the dialog templates, the DLGINIT combo entries, the string table, the
icons (the bytes of their .ico files) and the version block.

It understands exactly what the program's script uses and stops with
"file:line: error: ..." and exit status 1 on anything else: an undefined name,
an unknown statement, style or control class, a construct it does not
support, a value out of range. It never guesses, so a typing error in the
script fails the build instead of producing a wrong window.

Styles follow the resource compiler's rules: every control gets WS_CHILD and
WS_VISIBLE plus the defaults of its statement (LTEXT: SS_LEFT | WS_GROUP,
PUSHBUTTON: BS_PUSHBUTTON | WS_TABSTOP, DEFPUSHBUTTON: BS_DEFPUSHBUTTON |
WS_TABSTOP, COMBOBOX: CBS_SIMPLE | WS_TABSTOP, ICON: SS_ICON, CONTROL: none);
the styles written in the statement are added to those, and "NOT x" removes
x. A dialog without STYLE gets WS_POPUP | WS_BORDER | WS_SYSMENU; a CAPTION
statement adds WS_CAPTION and a FONT statement adds DS_SETFONT. The numbers
of all style names come from the #define lines of the headers the script
includes (afx/core/AfxStyles.h); this script knows no style value itself.

Text is UTF-8: the script is read as UTF-8 ("#pragma code_page(65001)" is the
only code page accepted) and strings reach the tables as UTF-8 bytes.
"""

import argparse
import bisect
import os
import re
import sys

# Control classes the framework's dialogs can create.
KNOWN_CLASSES = ("BUTTON", "STATIC", "COMBOBOX", "SysListView32")

# Styles a control statement implies besides WS_CHILD | WS_VISIBLE, by name.
CONTROL_DEFAULTS = {
    "LTEXT": ("STATIC", ("SS_LEFT", "WS_GROUP")),
    "PUSHBUTTON": ("BUTTON", ("BS_PUSHBUTTON", "WS_TABSTOP")),
    "DEFPUSHBUTTON": ("BUTTON", ("BS_DEFPUSHBUTTON", "WS_TABSTOP")),
    "COMBOBOX": ("COMBOBOX", ("CBS_SIMPLE", "WS_TABSTOP")),
    "ICON": ("STATIC", ("SS_ICON",)),
    "CONTROL": (None, ()),
}
DIALOG_DEFAULT_STYLE = ("WS_POPUP", "WS_BORDER", "WS_SYSMENU")

# The only DLGINIT message the framework carries out: CB_ADDSTRING under its
# 16-bit number, as MFC stores it.
DLGINIT_CB_ADDSTRING = 0x0403

MAX_INCLUDE_DEPTH = 16


class RcError(Exception):
    def __init__(self, loc, message):
        super().__init__(message)
        self.loc = loc
        self.message = message

    def __str__(self):
        if self.loc is None:
            return f"error: {self.message}"
        return f"{self.loc[0]}:{self.loc[1]}: error: {self.message}"


class Token:
    __slots__ = ("kind", "value", "loc", "is_long")

    def __init__(self, kind, value, loc, is_long=False):
        self.kind = kind        # "name", "num", "str", "punct"
        self.value = value      # str, int, bytes, str
        self.loc = loc          # (file, line)
        self.is_long = is_long  # numbers with an L suffix

    def describe(self):
        if self.kind == "str":
            return "a string"
        if self.kind == "num":
            return f"the number {self.value}"
        return f"'{self.value}'"


# --------------------------------------------------------------------------
# Lexing

NUMBER_RE = re.compile(r"(0[xX][0-9a-fA-F]+|[0-9]+)([uUlL]*)")
NAME_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
PUNCT = ",|(){}+-~*/&"
SIMPLE_ESCAPES = {"n": 10, "t": 9, "r": 13, "a": 7, "b": 8, "f": 12, "v": 11,
                  "\\": 92, '"': 34, "'": 39, "?": 63}


def lex(path, text, first_line=1, allow_directives=True):
    """Yields tokens and ("directive", text, loc) items for one file or line."""
    i, n, line = 0, len(text), first_line
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            if j < 0:
                raise RcError((path, line), "unterminated comment")
            line += text.count("\n", i, j)
            i = j + 2
            continue
        loc = (path, line)
        if c == "#":
            if not (allow_directives and at_line_start):
                raise RcError(loc, "'#' is only allowed at the start of a directive line")
            j = text.find("\n", i)
            j = n if j < 0 else j
            body = text[i + 1:j]
            if body.rstrip().endswith("\\"):
                raise RcError(loc, "continued directive lines are not supported")
            yield Token("directive", body, loc)
            i = j
            continue
        at_line_start = False
        if c.isdigit():
            m = NUMBER_RE.match(text, i)
            end = m.end()
            if end < n and (text[end].isalnum() or text[end] == "_"):
                raise RcError(loc, f"malformed number '{text[i:end + 1]}'")
            digits, suffix = m.group(1), m.group(2)
            if len(digits) > 1 and digits[0] == "0" and digits[1] not in "xX":
                raise RcError(loc, f"octal number '{digits}' is not supported")
            yield Token("num", int(digits, 0), loc, "l" in suffix.lower())
            i = end
            continue
        if c.isalpha() or c == "_":
            m = NAME_RE.match(text, i)
            if m.group(0) == "L" and m.end() < n and text[m.end()] == '"':
                raise RcError(loc, "wide strings (L\"...\") are not supported; strings are UTF-8")
            yield Token("name", m.group(0), loc)
            i = m.end()
            continue
        if c == '"':
            value, i = lex_string(path, line, text, i)
            yield Token("str", value, loc)
            continue
        if c in PUNCT:
            yield Token("punct", c, loc)
            i += 1
            continue
        raise RcError(loc, f"unexpected character '{c}'")


def lex_string(path, line, text, i):
    """Reads the string literal at text[i] == '"'; returns (bytes, end)."""
    out = bytearray()
    i += 1
    n = len(text)
    while True:
        if i >= n or text[i] == "\n":
            raise RcError((path, line), "unterminated string")
        c = text[i]
        if c == '"':
            if i + 1 < n and text[i + 1] == '"':  # "" stands for one quote
                out.append(34)
                i += 2
                continue
            return bytes(out), i + 1
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = text[i + 1] if i + 1 < n else ""
        if e in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[e])
            i += 2
        elif e in "01234567" and e:
            j = i + 1
            while j < n and j < i + 4 and text[j] in "01234567":
                j += 1
            value = int(text[i + 1:j], 8)
            if value > 255:
                raise RcError((path, line), f"octal escape '\\{text[i + 1:j]}' is out of range")
            out.append(value)
            i = j
        elif e == "x":
            digits = text[i + 2:i + 4]
            if len(digits) != 2 or not all(ch in "0123456789abcdefABCDEF" for ch in digits):
                raise RcError((path, line), "'\\x' needs exactly two hex digits")
            out.append(int(digits, 16))
            i += 4
        else:
            raise RcError((path, line), f"unknown escape '\\{e}'")


# --------------------------------------------------------------------------
# Preprocessing: #include, #define, #undef, #pragma

class Preprocessor:
    def __init__(self, include_dirs):
        self.include_dirs = include_dirs
        self.defines = {}          # name -> (tokens, loc)
        self.once = set()
        self.depth = 0

    def find_file(self, name, including_dir, loc):
        for d in [including_dir] + self.include_dirs:
            p = os.path.join(d, name)
            if os.path.isfile(p):
                return p
        raise RcError(loc, f"cannot find '{name}' (searched {', '.join([including_dir] + self.include_dirs)})")

    def read_text(self, path, loc):
        try:
            data = open(path, "rb").read()
        except OSError as e:
            raise RcError(loc, f"cannot read '{path}': {e.strerror}")
        try:
            return data.decode("utf-8")
        except UnicodeDecodeError as e:
            raise RcError((path, data.count(b"\n", 0, e.start) + 1), "the file is not valid UTF-8")

    def run(self, path, loc=None):
        """Returns the tokens of the file with its includes spliced in."""
        real = os.path.realpath(path)
        if real in self.once:
            return []
        self.depth += 1
        if self.depth > MAX_INCLUDE_DEPTH:
            raise RcError(loc, "#include nested too deeply")
        is_header = path.endswith(".h")
        out = []
        for tok in lex(path, self.read_text(path, loc)):
            if tok.kind != "directive":
                if is_header:
                    raise RcError(tok.loc, "a header the resource script includes may hold only "
                                           "preprocessor lines")
                out.append(tok)
                continue
            out += self.directive(tok, path, real)
        self.depth -= 1
        return out

    def directive(self, tok, path, real):
        m = re.match(r"\s*([A-Za-z_]\w*)?", tok.value)
        word = m.group(1)
        rest = tok.value[m.end():]
        if word is None:
            if tok.value.strip():
                raise RcError(tok.loc, f"malformed directive '#{tok.value.strip()}'")
            return []
        args = list(lex(path, rest, tok.loc[1], allow_directives=False))
        if word == "include":
            if len(args) != 1 or args[0].kind != "str":
                raise RcError(tok.loc, '#include takes one "file name"')
            name = args[0].value.decode("utf-8")
            found = self.find_file(name, os.path.dirname(path), tok.loc)
            return self.run(found, tok.loc)
        if word == "define":
            if not args or args[0].kind != "name":
                raise RcError(tok.loc, "#define needs a name")
            name = args[0].value
            if re.match(r"\s*[A-Za-z_]\w*\(", rest):
                raise RcError(tok.loc, f"function-like macro '{name}' is not supported")
            body = args[1:]
            old = self.defines.get(name)
            if old is not None and [(t.kind, t.value) for t in old[0]] != [(t.kind, t.value) for t in body]:
                raise RcError(tok.loc, f"'{name}' redefined differently (first defined at "
                                       f"{old[1][0]}:{old[1][1]})")
            self.defines[name] = (body, tok.loc)
            return []
        if word == "undef":
            if len(args) != 1 or args[0].kind != "name":
                raise RcError(tok.loc, "#undef takes one name")
            self.defines.pop(args[0].value, None)
            return []
        if word == "pragma":
            values = [(t.kind, t.value) for t in args]
            if values == [("name", "once")]:
                self.once.add(real)
                return []
            if len(values) == 4 and values[0] == ("name", "code_page") and values[1] == ("punct", "(") \
                    and values[2][0] == "num" and values[3] == ("punct", ")"):
                if values[2][1] != 65001:
                    raise RcError(tok.loc, f"code page {values[2][1]} is not supported; the script is UTF-8 (65001)")
                return []
            raise RcError(tok.loc, f"unsupported #pragma '{rest.strip()}'")
        raise RcError(tok.loc, f"unsupported directive '#{word}'")


# --------------------------------------------------------------------------
# Parsing

class Parser:
    def __init__(self, tokens, defines, eof_loc):
        self.toks = tokens
        self.pos = 0
        self.defines = defines
        self.eof_loc = eof_loc
        self.expanding = []
        self.saw_long = False

    # -- token helpers

    def peek(self, k=0):
        p = self.pos + k
        return self.toks[p] if p < len(self.toks) else None

    def next(self, what):
        tok = self.peek()
        if tok is None:
            raise RcError(self.eof_loc, f"unexpected end of file, expected {what}")
        self.pos += 1
        return tok

    def loc(self):
        tok = self.peek()
        return tok.loc if tok else self.eof_loc

    def at_punct(self, p):
        tok = self.peek()
        return tok is not None and tok.kind == "punct" and tok.value == p

    def at_keyword(self, *kws):
        tok = self.peek()
        return tok is not None and tok.kind == "name" and tok.value.upper() in kws

    def expect_punct(self, p, what=None):
        tok = self.next(f"'{p}'")
        if tok.kind != "punct" or tok.value != p:
            raise RcError(tok.loc, f"expected '{p}'{' ' + what if what else ''}, found {tok.describe()}")
        return tok

    def expect_string(self, what):
        tok = self.next(what)
        if tok.kind != "str":
            raise RcError(tok.loc, f"expected {what} (a quoted string), found {tok.describe()}")
        return tok

    def begin(self, what):
        tok = self.next("BEGIN")
        if not ((tok.kind == "name" and tok.value.upper() == "BEGIN") or (tok.kind == "punct" and tok.value == "{")):
            raise RcError(tok.loc, f"expected BEGIN of {what}, found {tok.describe()}")

    def at_end(self):
        return self.at_keyword("END") or self.at_punct("}")

    def end(self):
        tok = self.next("END")
        if not ((tok.kind == "name" and tok.value.upper() == "END") or (tok.kind == "punct" and tok.value == "}")):
            raise RcError(tok.loc, f"expected END, found {tok.describe()}")

    def comma(self):
        if self.at_punct(","):
            self.pos += 1
            return True
        return False

    # -- expressions

    def expr(self, what):
        return self.or_expr(what)

    def or_expr(self, what):
        v = self.and_expr(what)
        while self.at_punct("|"):
            self.pos += 1
            v |= self.and_expr(what)
        return v

    def and_expr(self, what):
        v = self.add_expr(what)
        while self.at_punct("&"):
            self.pos += 1
            v &= self.add_expr(what)
        return v

    def add_expr(self, what):
        v = self.mul_expr(what)
        while self.at_punct("+") or self.at_punct("-"):
            op = self.next("operator").value
            r = self.mul_expr(what)
            v = v + r if op == "+" else v - r
        return v

    def mul_expr(self, what):
        v = self.unary(what)
        while self.at_punct("*") or self.at_punct("/"):
            tok = self.next("operator")
            r = self.unary(what)
            if tok.value == "*":
                v *= r
            else:
                if r == 0:
                    raise RcError(tok.loc, "division by zero")
                v = int(v / r)
        return v

    def unary(self, what):
        if self.at_punct("-"):
            self.pos += 1
            return -self.unary(what)
        if self.at_punct("+"):
            self.pos += 1
            return self.unary(what)
        if self.at_punct("~"):
            self.pos += 1
            return ~self.unary(what) & 0xFFFFFFFF
        return self.primary(what)

    def primary(self, what):
        tok = self.next(what)
        if tok.kind == "num":
            self.saw_long = self.saw_long or tok.is_long
            return tok.value
        if tok.kind == "punct" and tok.value == "(":
            v = self.expr(what)
            self.expect_punct(")")
            return v
        if tok.kind == "name":
            if tok.value.upper() == "NOT":
                raise RcError(tok.loc, "NOT is only allowed in a style")
            return self.macro_value(tok, what)
        raise RcError(tok.loc, f"expected {what}, found {tok.describe()}")

    def macro_value(self, tok, what):
        name = tok.value
        entry = self.defines.get(name)
        if entry is None:
            raise RcError(tok.loc, f"unknown {what} '{name}'")
        if name in self.expanding:
            raise RcError(tok.loc, f"'{name}' is defined in terms of itself")
        body, def_loc = entry
        if not body:
            raise RcError(tok.loc, f"'{name}' is defined without a value ({def_loc[0]}:{def_loc[1]})")
        sub = Parser(body, self.defines, def_loc)
        sub.expanding = self.expanding + [name]
        v = sub.expr(f"the value of '{name}'")
        if sub.peek() is not None:
            raise RcError(def_loc, f"the value of '{name}' is not a number expression")
        self.saw_long = self.saw_long or sub.saw_long
        return v

    def number(self, what, lo, hi):
        loc = self.loc()
        v = self.expr(what)
        if not lo <= v <= hi:
            raise RcError(loc, f"{what} {v} is outside {lo}..{hi}")
        return v

    def style(self, what):
        """A style expression: terms joined by '|', each a value or NOT a
        value. Returns (bits to set, bits to clear)."""
        set_bits = clear_bits = 0
        while True:
            if self.at_keyword("NOT"):
                self.pos += 1
                clear_bits |= self.unary(what) & 0xFFFFFFFF
            else:
                set_bits |= self.and_expr(what) & 0xFFFFFFFF
            if not self.at_punct("|"):
                return set_bits, clear_bits
            self.pos += 1

    def named_bits(self, names, loc):
        v = 0
        for name in names:
            entry = self.defines.get(name)
            if entry is None:
                raise RcError(loc, f"style '{name}' is not defined; the script must include afx/core/AfxStyles.h")
            v |= self.macro_value(Token("name", name, loc), "style")
        return v & 0xFFFFFFFF

    # -- the script

    def parse(self):
        res = Resources()
        while self.peek() is not None:
            if self.at_keyword("STRINGTABLE"):
                self.pos += 1
                self.stringtable(res)
                continue
            tok = self.peek()
            if tok.kind not in ("name", "num"):
                raise RcError(tok.loc, f"expected a resource id or statement, found {tok.describe()}")
            kind = self.peek(1)
            if kind is None or kind.kind != "name":
                raise RcError(tok.loc, f"unknown statement '{tok.value}'")
            k = kind.value.upper()
            handlers = {"DIALOG": self.dialog, "DIALOGEX": self.dialog, "DLGINIT": self.dlginit,
                        "ICON": self.icon, "VERSIONINFO": self.versioninfo}
            if k not in handlers:
                if tok.kind == "name" and tok.value not in self.defines:
                    raise RcError(tok.loc, f"unknown statement '{tok.value}'")
                raise RcError(kind.loc, f"unknown resource type '{kind.value}'")
            rid = self.number("resource id", 1, 0xFFFF)
            self.pos += 1
            handlers[k](res, rid, tok.loc, k)
        res.check()
        return res

    def stringtable(self, res):
        self.begin("STRINGTABLE")
        while not self.at_end():
            loc = self.loc()
            sid = self.number("string id", 0, 0xFFFF)
            self.comma()
            text = self.expect_string("the string's text")
            if sid in res.strings:
                raise RcError(loc, f"string {sid} is defined twice")
            res.strings[sid] = (check_text(text), loc)
        self.end()

    def dialog(self, res, did, loc, kind):
        ex = kind == "DIALOGEX"
        if did in res.dialog_ids:
            raise RcError(loc, f"dialog {did} is defined twice")
        d = Dialog(did, ex, loc)
        d.x = self.number("dialog x", -32768, 32767)
        self.expect_punct(",")
        d.y = self.number("dialog y", -32768, 32767)
        self.expect_punct(",")
        d.cx = self.number("dialog width", 0, 32767)
        self.expect_punct(",")
        d.cy = self.number("dialog height", 0, 32767)
        if self.at_punct(","):
            raise RcError(self.loc(), "a dialog help id is not supported")
        style = exstyle = None
        while not (self.at_keyword("BEGIN") or self.at_punct("{")):
            tok = self.next("BEGIN")
            word = tok.value.upper() if tok.kind == "name" else None
            seen = {"STYLE": style, "EXSTYLE": exstyle, "CAPTION": d.caption, "FONT": d.font}
            if word in seen and seen[word] is not None:
                raise RcError(tok.loc, f"{word} is given twice")
            if word == "STYLE":
                style = self.style("style")
            elif word == "EXSTYLE":
                exstyle = self.style("extended style")
            elif word == "CAPTION":
                d.caption = check_text(self.expect_string("the caption"))
            elif word == "FONT":
                size = self.number("font size", 1, 0xFFFF)
                self.expect_punct(",")
                face = check_text(self.expect_string("the font name"))
                if ex and self.comma():
                    # weight, italic and character set: the tables keep only
                    # the face and size, which the framework lays out by.
                    self.number("font weight", 0, 1000)
                    self.expect_punct(",")
                    self.number("font italic flag", 0, 1)
                    if self.comma():
                        self.number("font character set", 0, 255)
                if self.at_punct(","):
                    raise RcError(self.loc(), "too many FONT parameters")
                d.font = (face, size)
            elif tok.kind == "name":
                raise RcError(tok.loc, f"unsupported dialog statement '{tok.value}'")
            else:
                raise RcError(tok.loc, f"expected BEGIN of the dialog, found {tok.describe()}")
        base = style[0] if style else self.named_bits(DIALOG_DEFAULT_STYLE, loc)
        if d.caption is not None:
            base |= self.named_bits(("WS_CAPTION",), loc)
        if d.font is not None:
            base |= self.named_bits(("DS_SETFONT",), loc)
        d.style = base & ~(style[1] if style else 0) & 0xFFFFFFFF
        d.exstyle = (exstyle[0] & ~exstyle[1]) if exstyle else 0
        self.begin("the dialog")
        while not self.at_end():
            d.items.append(self.control(d))
        self.end()
        res.dialog_ids.add(did)
        res.dialogs.append(d)

    def control(self, d):
        tok = self.next("a control statement")
        word = tok.value.upper() if tok.kind == "name" else None
        if word not in CONTROL_DEFAULTS:
            raise RcError(tok.loc, f"unknown control statement {tok.describe()}")
        cls, defaults = CONTROL_DEFAULTS[word]
        item = Item(tok.loc)
        if word == "ICON":
            if self.peek() is not None and self.peek().kind == "str":
                raise RcError(self.loc(), "an ICON control names its icon by id, not by a string")
            item.icon_id = self.number("icon id", 1, 0xFFFF)
            self.expect_punct(",")
        elif word != "COMBOBOX":
            item.text = check_text(self.expect_string("the control's text"))
            self.expect_punct(",")
        item.id = self.number("control id", -1, 0xFFFF)
        self.expect_punct(",")
        if word == "CONTROL":
            cls_tok = self.expect_string("the control's class")
            cls = cls_tok.value.decode("utf-8")
            if cls not in KNOWN_CLASSES:
                raise RcError(cls_tok.loc, f"unknown control class '{cls}' (known: {', '.join(KNOWN_CLASSES)})")
            self.expect_punct(",")
            given = self.style("style")
            self.expect_punct(",")
        item.cls = cls
        item.x = self.number("x", -32768, 32767)
        self.expect_punct(",")
        item.y = self.number("y", -32768, 32767)
        given_ex = (0, 0)
        if word == "ICON" and not self.at_punct(","):
            item.cx = item.cy = 0
            given = (0, 0)
        else:
            self.expect_punct(",")
            item.cx = self.number("width", 0, 32767)
            self.expect_punct(",")
            item.cy = self.number("height", 0, 32767)
            if word != "CONTROL":
                given = self.style("style") if self.comma() else (0, 0)
            if self.comma():
                given_ex = self.style("extended style")
        if self.at_punct(","):
            raise RcError(self.loc(), "too many control parameters (help ids are not supported)")
        implied = self.named_bits(("WS_CHILD", "WS_VISIBLE") + defaults, tok.loc)
        item.style = (implied | given[0]) & ~given[1] & 0xFFFFFFFF
        item.exstyle = given_ex[0] & ~given_ex[1] & 0xFFFFFFFF
        if item.id != -1:
            for other in d.items:
                if other.id == item.id:
                    raise RcError(tok.loc, f"control id {item.id} is used twice in this dialog "
                                           f"(first at line {other.loc[1]})")
        return item

    def dlginit(self, res, did, loc, kind):
        data = RawData()
        self.begin("DLGINIT")
        while not self.at_end():
            if self.comma():
                continue
            tok = self.peek()
            if tok.kind == "str":
                self.pos += 1
                data.add(tok.value, tok.loc)
                continue
            self.saw_long = False
            v = self.expr("a data value")
            if self.saw_long:
                if not -0x80000000 <= v <= 0xFFFFFFFF:
                    raise RcError(tok.loc, f"value {v} does not fit 32 bits")
                data.add((v & 0xFFFFFFFF).to_bytes(4, "little"), tok.loc)
            else:
                if not -0x8000 <= v <= 0xFFFF:
                    raise RcError(tok.loc, f"value {v} does not fit 16 bits (add L for 32 bits)")
                data.add((v & 0xFFFF).to_bytes(2, "little"), tok.loc)
        self.end()
        if did in res.dlginit_ids:
            raise RcError(loc, f"DLGINIT {did} is defined twice")
        res.dlginit_ids.add(did)
        for entry in data.decode(did):
            res.dlginit.append(entry)

    def icon(self, res, iid, loc, kind):
        name = self.expect_string("the icon's file name").value.decode("utf-8")
        if iid in res.icons:
            raise RcError(loc, f"icon {iid} is defined twice")
        res.icons[iid] = (name, loc)

    def versioninfo(self, res, vid, loc, kind):
        if res.version is not None:
            raise RcError(loc, "only one VERSIONINFO is supported")
        if vid != 1:
            raise RcError(loc, f"the version resource must have id 1 (VS_VERSION_INFO), not {vid}")
        v = Version(loc)
        seen = set()
        while not (self.at_keyword("BEGIN") or self.at_punct("{")):
            tok = self.next("BEGIN")
            word = tok.value.upper() if tok.kind == "name" else None
            if word in seen:
                raise RcError(tok.loc, f"{word} is given twice")
            if word in ("FILEVERSION", "PRODUCTVERSION"):
                parts = [self.number("version part", 0, 0xFFFF)]
                while self.comma():
                    parts.append(self.number("version part", 0, 0xFFFF))
                if len(parts) > 4:
                    raise RcError(tok.loc, f"{word} has more than four parts")
                parts += [0] * (4 - len(parts))
                if word == "FILEVERSION":
                    v.file_version = parts
                else:
                    v.product_version = parts
            elif word in ("FILEFLAGSMASK", "FILEFLAGS", "FILEOS", "FILETYPE", "FILESUBTYPE"):
                v.fixed[word] = self.number(word, 0, 0xFFFFFFFF)
            elif tok.kind == "name":
                raise RcError(tok.loc, f"unsupported VERSIONINFO statement '{tok.value}'")
            else:
                raise RcError(tok.loc, f"expected BEGIN of the version resource, found {tok.describe()}")
            seen.add(word)
        self.begin("the version resource")
        while not self.at_end():
            tok = self.next("BLOCK")
            if not (tok.kind == "name" and tok.value.upper() == "BLOCK"):
                raise RcError(tok.loc, f"expected BLOCK, found {tok.describe()}")
            name_tok = self.expect_string("the block's name")
            name = name_tok.value.decode("utf-8")
            if name == "StringFileInfo":
                self.string_file_info(v, name_tok.loc)
            elif name == "VarFileInfo":
                self.var_file_info(v, name_tok.loc)
            else:
                raise RcError(name_tok.loc, f"unknown version block '{name}'")
        self.end()
        v.check()
        res.version = v

    def string_file_info(self, v, loc):
        if v.block_name is not None:
            raise RcError(loc, "only one StringFileInfo block is supported")
        self.begin("StringFileInfo")
        tok = self.next("BLOCK")
        if not (tok.kind == "name" and tok.value.upper() == "BLOCK"):
            raise RcError(tok.loc, f"expected BLOCK, found {tok.describe()}")
        name_tok = self.expect_string("the language block's name")
        name = name_tok.value.decode("utf-8")
        if not re.fullmatch(r"[0-9a-fA-F]{8}", name):
            raise RcError(name_tok.loc, f"language block '{name}' is not eight hex digits")
        v.block_name = (name, name_tok.loc)
        self.begin("the language block")
        while not self.at_end():
            tok = self.next("VALUE")
            if not (tok.kind == "name" and tok.value.upper() == "VALUE"):
                raise RcError(tok.loc, f"expected VALUE, found {tok.describe()}")
            key = check_text(self.expect_string("the value's name"))
            self.expect_punct(",")
            value = check_text(self.expect_string("the value's text"))
            if self.at_punct(","):
                raise RcError(self.loc(), "a string VALUE takes one string")
            if any(k == key for k, _ in v.strings):
                raise RcError(tok.loc, f"VALUE '{key.decode()}' is given twice")
            v.strings.append((key, value))
        self.end()
        if self.at_keyword("BLOCK"):
            raise RcError(self.loc(), "only one language block is supported")
        self.end()

    def var_file_info(self, v, loc):
        if v.translation is not None:
            raise RcError(loc, "only one VarFileInfo block is supported")
        self.begin("VarFileInfo")
        tok = self.next("VALUE")
        if not (tok.kind == "name" and tok.value.upper() == "VALUE"):
            raise RcError(tok.loc, f"expected VALUE, found {tok.describe()}")
        key = self.expect_string('"Translation"')
        if key.value != b"Translation":
            raise RcError(key.loc, f"unknown VarFileInfo value '{key.value.decode()}'")
        self.expect_punct(",")
        lang = self.number("language", 0, 0xFFFF)
        self.expect_punct(",")
        cp = self.number("code page", 0, 0xFFFF)
        if self.at_punct(","):
            raise RcError(self.loc(), "only one translation is supported")
        v.translation = (lang, cp, tok.loc)
        self.end()


def check_text(tok):
    """The bytes of a string token as table text: UTF-8 without NUL."""
    if b"\0" in tok.value:
        raise RcError(tok.loc, "a NUL byte inside the text is not supported here")
    try:
        tok.value.decode("utf-8")
    except UnicodeDecodeError:
        raise RcError(tok.loc, "the string's bytes are not valid UTF-8")
    return tok.value


class RawData:
    """The bytes of a raw data block, remembering which line wrote each."""

    def __init__(self):
        self.data = bytearray()
        self.starts = []
        self.lines = []

    def add(self, b, loc):
        self.starts.append(len(self.data))
        self.lines.append(loc)
        self.data += b

    def loc_at(self, offset):
        i = bisect.bisect_right(self.starts, offset) - 1
        return self.lines[max(i, 0)] if self.lines else None

    def decode(self, did):
        """MFC's DLGINIT layout: entries of control id (WORD), message (WORD),
        length (DWORD) and that many bytes of data, ended by a zero WORD."""
        d, p, out = bytes(self.data), 0, []
        while True:
            loc = self.loc_at(p)
            if p + 2 > len(d):
                raise RcError(loc, "DLGINIT data does not end with a 0 word")
            ctrl = int.from_bytes(d[p:p + 2], "little")
            if ctrl == 0:
                if p + 2 != len(d):
                    raise RcError(self.loc_at(p + 2), "data after the closing 0 of DLGINIT")
                return out
            if p + 8 > len(d):
                raise RcError(loc, "DLGINIT entry is cut short")
            msg = int.from_bytes(d[p + 2:p + 4], "little")
            length = int.from_bytes(d[p + 4:p + 8], "little")
            text = d[p + 8:p + 8 + length]
            if msg != DLGINIT_CB_ADDSTRING:
                raise RcError(loc, f"DLGINIT message 0x{msg:04x} is not supported (only 0x0403, CB_ADDSTRING)")
            if len(text) != length:
                raise RcError(loc, f"DLGINIT entry says {length} bytes but only {len(text)} follow")
            if length == 0 or text[-1] != 0 or b"\0" in text[:-1]:
                raise RcError(loc, f"DLGINIT entry length {length} does not match its text: the data must be "
                                   "one string with its closing \\0")
            try:
                text[:-1].decode("utf-8")
            except UnicodeDecodeError:
                raise RcError(loc, "DLGINIT text is not valid UTF-8")
            ctrl_id = ctrl - 0x10000 if ctrl == 0xFFFF else ctrl
            out.append((did, ctrl_id, msg, text[:-1], loc))
            p += 8 + length


class Item:
    def __init__(self, loc):
        self.loc = loc
        self.id = 0
        self.cls = None
        self.text = b""
        self.icon_id = 0
        self.x = self.y = self.cx = self.cy = 0
        self.style = self.exstyle = 0


class Dialog:
    def __init__(self, did, ex, loc):
        self.id, self.ex, self.loc = did, ex, loc
        self.x = self.y = self.cx = self.cy = 0
        self.style = self.exstyle = 0
        self.caption = None
        self.font = None
        self.items = []


class Version:
    def __init__(self, loc):
        self.loc = loc
        self.file_version = [0, 0, 0, 0]
        self.product_version = [0, 0, 0, 0]
        self.fixed = {}
        self.block_name = None
        self.strings = []
        self.translation = None

    def check(self):
        if self.block_name is None:
            raise RcError(self.loc, "the version resource has no StringFileInfo block")
        if self.translation is None:
            raise RcError(self.loc, "the version resource has no VarFileInfo translation")
        lang, cp, loc = self.translation
        name, name_loc = self.block_name
        if name.lower() != f"{lang:04x}{cp:04x}":
            raise RcError(name_loc, f"language block '{name}' does not match the translation "
                                    f"0x{lang:04x}, {cp} (expected '{lang:04x}{cp:04x}')")


class Resources:
    def __init__(self):
        self.dialogs = []
        self.dialog_ids = set()
        self.dlginit = []
        self.dlginit_ids = set()
        self.strings = {}
        self.icons = {}
        self.icon_data = {}
        self.version = None

    def check(self):
        for d in self.dialogs:
            for item in d.items:
                if item.icon_id and item.icon_id not in self.icons:
                    raise RcError(item.loc, f"icon {item.icon_id} is not defined")
        by_id = {d.id: d for d in self.dialogs}
        for did, ctrl, msg, text, loc in self.dlginit:
            d = by_id.get(did)
            if d is None:
                raise RcError(loc, f"DLGINIT for dialog {did}, which is not defined")
            items = [i for i in d.items if i.id == ctrl]
            if not items:
                raise RcError(loc, f"DLGINIT entry for control {ctrl}, which dialog {did} does not have")
            if items[0].cls != "COMBOBOX":
                raise RcError(loc, f"DLGINIT adds a combo box entry to control {ctrl}, a {items[0].cls}")


# --------------------------------------------------------------------------
# Icons

def load_icon(path, loc):
    try:
        data = open(path, "rb").read()
    except OSError as e:
        raise RcError(loc, f"cannot read icon '{path}': {e.strerror}")

    def bad(why):
        return RcError(loc, f"'{path}' is not a usable .ico file: {why}")

    if len(data) < 6:
        raise bad("too short")
    reserved, kind, count = (int.from_bytes(data[i:i + 2], "little") for i in (0, 2, 4))
    if reserved != 0 or kind != 1 or count == 0:
        raise bad("bad ICONDIR header")
    if 6 + 16 * count > len(data):
        raise bad("directory runs past the end")
    for i in range(count):
        e = data[6 + 16 * i:22 + 16 * i]
        width = e[0] or 256
        height = e[1] or 256
        size = int.from_bytes(e[8:12], "little")
        offset = int.from_bytes(e[12:16], "little")
        if offset + size > len(data) or size < 40:
            raise bad(f"image {i} lies outside the file")
        img = data[offset:offset + size]
        if img[:8] == b"\x89PNG\r\n\x1a\n":
            raise bad(f"image {i} is PNG; only bitmap images are supported")
        hsize = int.from_bytes(img[0:4], "little")
        bw = int.from_bytes(img[4:8], "little", signed=True)
        bh = int.from_bytes(img[8:12], "little", signed=True)
        if hsize != 40 or bw != width or bh != 2 * height:
            raise bad(f"image {i}'s bitmap header does not match its directory entry")
    return data


# --------------------------------------------------------------------------
# Output

def c_string(b):
    """A C string literal for the bytes: printable ASCII as is, all else as
    three-digit octal escapes, which never run into the next character."""
    out = ['"']
    for byte in b:
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F and ch != "?":
            out.append(ch)
        else:
            out.append(f"\\{byte:03o}")
    out.append('"')
    return "".join(out)


def emit(res, source_name):
    w = []
    w.append(f"// Generated by res/rc2cpp.py from {source_name}; edit the script, not this file.")
    w.append('#include "afx/core/AfxResource.h"')
    w.append("")
    w.append("namespace {")
    w.append("")

    for d in res.dialogs:
        w.append(f"const AfxDlgItem kDialog{d.id}Items[] = {{")
        w.append("    // id, class, text, icon, x, y, cx, cy, style, exStyle")
        for it in d.items:
            w.append(f"    {{ {it.id}, {c_string(it.cls.encode())}, {c_string(it.text)}, {it.icon_id}, "
                     f"{it.x}, {it.y}, {it.cx}, {it.cy}, 0x{it.style:08X}u, 0x{it.exstyle:08X}u }},")
        if not d.items:
            w.append("    { 0, \"\", \"\", 0, 0, 0, 0, 0, 0u, 0u },  // placeholder: no controls")
        w.append("};")
        w.append("")

    if res.dialogs:
        w.append("const AfxDlgTemplate kDialogs[] = {")
        for d in res.dialogs:
            face, size = d.font if d.font else (b"", 0)
            w.append(f"    {{ {d.id}, {'TRUE' if d.ex else 'FALSE'}, {d.x}, {d.y}, {d.cx}, {d.cy}, "
                     f"0x{d.style:08X}u, 0x{d.exstyle:08X}u, {c_string(d.caption or b'')}, "
                     f"{c_string(face)}, {size}, kDialog{d.id}Items, {len(d.items)} }},")
        w.append("};")
        w.append("")

    if res.dlginit:
        w.append("const AfxDlgInitEntry kDlgInit[] = {")
        for did, ctrl, msg, text, _ in res.dlginit:
            w.append(f"    {{ {did}, {ctrl}, 0x{msg:04X}, {c_string(text)} }},")
        w.append("};")
        w.append("")

    if res.strings:
        w.append("const AfxStringEntry kStrings[] = {")
        for sid in sorted(res.strings):
            w.append(f"    {{ {sid}, {c_string(res.strings[sid][0])} }},")
        w.append("};")
        w.append("")

    for iid, data in res.icon_data.items():
        w.append(f"const BYTE kIcon{iid}[] = {{")
        for i in range(0, len(data), 16):
            w.append("    " + ", ".join(f"0x{b:02X}" for b in data[i:i + 16]) + ",")
        w.append("};")
        w.append("")
    if res.icon_data:
        w.append("const AfxIconResource kIcons[] = {")
        for iid in res.icon_data:
            w.append(f"    {{ {iid}, kIcon{iid}, sizeof kIcon{iid} }},")
        w.append("};")
        w.append("")

    v = res.version
    if v is not None:
        w.append("const AfxVersionString kVersionStrings[] = {")
        for key, value in v.strings:
            w.append(f"    {{ {c_string(key)}, {c_string(value)} }},")
        if not v.strings:
            w.append("    { \"\", \"\" },  // placeholder: no strings")
        w.append("};")
        w.append("")
        f = v.fixed
        lang, cp, _ = v.translation
        w.append("const AfxVersionInfo kVersion = {")
        w.append(f"    {{ {', '.join(map(str, v.file_version))} }},")
        w.append(f"    {{ {', '.join(map(str, v.product_version))} }},")
        w.append(f"    0x{f.get('FILEFLAGSMASK', 0):X}u, 0x{f.get('FILEFLAGS', 0):X}u, "
                 f"0x{f.get('FILEOS', 0):X}u, 0x{f.get('FILETYPE', 0):X}u, 0x{f.get('FILESUBTYPE', 0):X}u,")
        w.append(f"    {c_string(v.block_name[0].encode())},")
        w.append(f"    kVersionStrings, {len(v.strings)},")
        w.append(f"    0x{lang:04X}, {cp},")
        w.append("};")
        w.append("")

    def table(name, count):
        return f"{name}, {count}" if count else "nullptr, 0"

    w.append("const AfxResources kResources = {")
    w.append(f"    {table('kDialogs', len(res.dialogs))},")
    w.append(f"    {table('kDlgInit', len(res.dlginit))},")
    w.append(f"    {table('kStrings', len(res.strings))},")
    w.append(f"    {table('kIcons', len(res.icon_data))},")
    w.append(f"    {'&kVersion' if v is not None else 'nullptr'},")
    w.append("};")
    w.append("")
    w.append("} // namespace")
    w.append("")
    w.append("const AfxResources& AfxGetResources()")
    w.append("{")
    w.append("    return kResources;")
    w.append("}")
    return "\n".join(w) + "\n"


def compile_script(path, include_dirs):
    pp = Preprocessor(include_dirs)
    tokens = pp.run(path)
    last_line = pp.read_text(path, None).count("\n") + 1
    res = Parser(tokens, pp.defines, (path, last_line)).parse()
    for iid, (name, loc) in res.icons.items():
        found = pp.find_file(name, os.path.dirname(path), loc)
        res.icon_data[iid] = load_icon(found, loc)
    return res


def main(argv):
    ap = argparse.ArgumentParser(description="Compiles a resource script into C++ resource tables.")
    ap.add_argument("-I", dest="include_dirs", action="append", default=[],
                    help="a directory to search for #include files and icons")
    ap.add_argument("-o", dest="output", required=True, help="the C++ file to write")
    ap.add_argument("script", help="the resource script (.rc)")
    args = ap.parse_args(argv)
    try:
        res = compile_script(args.script, args.include_dirs)
    except RcError as e:
        print(e, file=sys.stderr)
        return 1
    text = emit(res, os.path.basename(args.script))
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
