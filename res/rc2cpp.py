#!/usr/bin/env python3
"""Compiles the program's resource script into C++ resource tables.

    rc2cpp.py [-I DIR]... [--expect-version X.Y.Z.W] -o resources.cpp kavro.rc

Reads a resource script in the familiar .rc syntax, follows its #include
lines (searched beside the including file, then in the -I directories) and
writes one C++ file that defines AfxGetResources() (afx/core/AfxResource.h)
with the dialog templates, the DLGINIT combo entries, the string table, the
icons (the bytes of their .ico files) and the version block.

It reads exactly the statements kavro.rc uses and stops with
"file:line: error: ..." and exit status 1 on anything else: an undefined name,
an unknown statement, style or control class, a construct it does not
support, a value out of range, or a version resource that differs from
--expect-version (the project's version). It never guesses, so a typing
error in the script fails the build instead of producing a wrong window.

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
import collections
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

FIXED_VERSION_WORDS = ("FILEVERSION", "PRODUCTVERSION")
FIXED_VALUE_WORDS = ("FILEFLAGSMASK", "FILEFLAGS", "FILEOS", "FILETYPE", "FILESUBTYPE")


class RcError(Exception):
    def __init__(self, loc, message):
        where = f"{loc[0]}:{loc[1]}: " if loc else ""
        super().__init__(f"{where}error: {message}")


# --------------------------------------------------------------------------
# Lexing

# kind: "name", "num" (int), "str" (str), "punct" or "directive" (the text
# after '#'); loc: (file, line); long: a number with an L suffix.
Token = collections.namedtuple("Token", "kind value loc long", defaults=(False,))


def describe(tok):
    if tok.kind == "str":
        return "a string"
    if tok.kind == "num":
        return f"the number {tok.value}"
    return f"'{tok.value}'"


# Numbers are decimal or hex with an optional U/L suffix; a leading 0 stands
# alone, so an octal-looking "010" fails as a malformed number.
TOKEN_RE = re.compile(r"""
    (?P<space>[ \t\r]+|//[^\n]*)
  | (?P<newline>\n)
  | (?P<directive>\#[^\n]*)
  | (?P<num>(?:0[xX][0-9a-fA-F]+|0|[1-9][0-9]*)[uUlL]*)
  | (?P<name>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<str>"(?:[^"\\\n]|\\.)*")
  | (?P<punct>[,|()+-])
""", re.VERBOSE)

ESCAPES = {"0": "\0", "\\": "\\", '"': '"'}


def lex(path, text, line=1, directives=True):
    """Yields the tokens of a file, or of the arguments of one directive."""
    pos, line_start = 0, True
    while pos < len(text):
        loc = (path, line)
        m = TOKEN_RE.match(text, pos)
        if m is None:
            c = text[pos]
            raise RcError(loc, "unterminated string" if c == '"' else f"unexpected character '{c}'")
        kind, value, pos = m.lastgroup, m.group(), m.end()
        if kind == "newline":
            line, line_start = line + 1, True
            continue
        if kind == "space":
            continue
        if kind == "directive":
            if not (directives and line_start):
                raise RcError(loc, "'#' is only allowed at the start of a directive line")
            value = value[1:]
        elif kind == "num":
            if pos < len(text) and (text[pos].isalnum() or text[pos] == "_"):
                raise RcError(loc, f"malformed number '{value}{text[pos]}'")
            value = int(value.rstrip("uUlL"), 0)
        elif kind == "str":
            value = unescape(value[1:-1], loc)
        elif value == "L" and text.startswith('"', pos):
            raise RcError(loc, 'wide strings (L"...") are not supported; strings are UTF-8')
        line_start = False
        yield Token(kind, value, loc, kind == "num" and "l" in m.group().lower())


def unescape(body, loc):
    """The text of a string literal; \\0 (not followed by a digit), \\\\ and \\"
    are its only escapes."""
    def one(m):
        if m.group(1) not in ESCAPES:
            raise RcError(loc, f"unknown escape '\\{m.group(1)}'")
        return ESCAPES[m.group(1)]
    return re.sub(r"\\([0-9]+|.)", one, body)


# --------------------------------------------------------------------------
# Preprocessing: #include, #define, #pragma

class Preprocessor:
    def __init__(self, include_dirs):
        self.include_dirs = include_dirs
        self.defines = {}   # name -> (value, loc, has an L number)
        self.once = set()   # files with #pragma once
        self.open = []      # files being read, to catch an #include loop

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
        if real in self.open:
            raise RcError(loc, f"'{path}' includes itself")
        self.open.append(real)
        out = []
        for tok in lex(path, self.read_text(path, loc)):
            if tok.kind == "directive":
                out += self.directive(tok, path, real)
            elif path.endswith(".h"):
                raise RcError(tok.loc, "a header the resource script includes may hold only preprocessor lines")
            else:
                out.append(tok)
        self.open.pop()
        return out

    def directive(self, tok, path, real):
        word, rest = re.match(r"\s*(\w*)(.*)", tok.value).groups()
        args = list(lex(path, rest, tok.loc[1], directives=False))
        shape = [(t.kind, t.value) for t in args]
        if word == "include":
            if len(args) != 1 or args[0].kind != "str":
                raise RcError(tok.loc, '#include takes one "file name"')
            return self.run(self.find_file(args[0].value, os.path.dirname(path), tok.loc), tok.loc)
        if word == "define":
            if re.match(r"\s*\w+\(", rest):
                raise RcError(tok.loc, f"function-like macro '{rest.split('(')[0].strip()}' is not supported")
            if not args or args[0].kind != "name":
                raise RcError(tok.loc, "#define needs a name")
            self.define(args[0].value, args[1:], tok.loc)
            return []
        if word == "pragma" and shape == [("name", "once")]:
            self.once.add(real)
            return []
        if word == "pragma" and len(shape) == 4 and shape[0] == ("name", "code_page") \
                and shape[1] == ("punct", "(") and shape[2][0] == "num" and shape[3] == ("punct", ")"):
            if shape[2][1] != 65001:
                raise RcError(tok.loc, f"code page {shape[2][1]} is not supported; the script is UTF-8 (65001)")
            return []
        if word == "pragma":
            raise RcError(tok.loc, f"unsupported #pragma '{rest.strip()}'")
        raise RcError(tok.loc, f"unsupported directive '#{word}'")

    def define(self, name, body, loc):
        """The headers define integer constants and expressions of names
        defined before them, so each value is computed at its #define."""
        what = f"the value of '{name}'"
        parser = Parser(body, self.defines, loc, end="line")
        value = parser.expr(what)
        if parser.peek() is not None:
            raise RcError(loc, f"{what} is not a number expression")
        old = self.defines.get(name)
        if old is not None and old[0] != value:
            raise RcError(loc, f"'{name}' redefined differently (first defined at {old[1][0]}:{old[1][1]})")
        self.defines[name] = (value, loc, parser.saw_long)


# --------------------------------------------------------------------------
# Parsing

class Parser:
    def __init__(self, tokens, defines, eof_loc, end="file"):
        self.toks = tokens
        self.end = end
        self.pos = 0
        self.defines = defines
        self.eof_loc = eof_loc
        self.saw_long = False  # an L number went into a value since reset

    # -- token helpers; keywords and punctuation are matched by their text

    def peek(self, k=0):
        p = self.pos + k
        return self.toks[p] if p < len(self.toks) else None

    def next(self, what):
        tok = self.peek()
        if tok is None:
            raise RcError(self.eof_loc, f"unexpected end of {self.end}, expected {what}")
        self.pos += 1
        return tok

    def loc(self):
        tok = self.peek()
        return tok.loc if tok else self.eof_loc

    def at(self, word):
        tok = self.peek()
        return tok is not None and tok.kind in ("name", "punct") and tok.value == word

    def skip(self, word):
        if self.at(word):
            self.pos += 1
            return True
        return False

    def expect(self, word, of=""):
        shown = word if word.isalpha() else f"'{word}'"
        tok = self.next(shown)
        if not (tok.kind in ("name", "punct") and tok.value == word):
            raise RcError(tok.loc, f"expected {shown}{of}, found {describe(tok)}")
        return tok

    def quoted(self, what):
        tok = self.next(what)
        if tok.kind != "str":
            raise RcError(tok.loc, f"expected {what} (a quoted string), found {describe(tok)}")
        return tok.value

    def string(self, what):
        """A text for the tables, which end it with a NUL: it may hold none."""
        loc = self.loc()
        text = self.quoted(what)
        if "\0" in text:
            raise RcError(loc, "a NUL byte inside the text is not supported here")
        return text

    # -- expressions: terms joined by '|' or '+'; a term is a number, a name
    # the headers define, a negated term or an expression in parentheses.

    def expr(self, what):
        v = self.sum(what)
        while self.skip("|"):
            v |= self.sum(what)
        return v

    def sum(self, what):
        v = self.term(what)
        while self.skip("+"):
            v += self.term(what)
        return v

    def term(self, what):
        tok = self.next(what)
        if tok.kind == "num":
            self.saw_long |= tok.long
            return tok.value
        if tok.kind == "name" and tok.value in self.defines:
            value, _, long = self.defines[tok.value]
            self.saw_long |= long
            return value
        if tok.kind == "name" and tok.value != "NOT":
            raise RcError(tok.loc, f"unknown {what} '{tok.value}'")
        if tok.kind == "punct" and tok.value == "-":
            return -self.term(what)
        if tok.kind == "punct" and tok.value == "(":
            v = self.expr(what)
            self.expect(")")
            return v
        raise RcError(tok.loc, f"expected {what}, found {describe(tok)}")

    def number(self, what, lo, hi):
        loc = self.loc()
        v = self.expr(what)
        if not lo <= v <= hi:
            raise RcError(loc, f"{what} {v} is outside {lo}..{hi}")
        return v

    def style(self, what):
        """Style terms joined by '|', each a value or NOT a value. Returns
        (bits to set, bits to clear)."""
        bits = [0, 0]
        while True:
            negate = self.skip("NOT")
            bits[negate] |= (self.term(what) if negate else self.sum(what)) & 0xFFFFFFFF
            if not self.skip("|"):
                return tuple(bits)

    def named_bits(self, names, loc):
        v = 0
        for name in names:
            if name not in self.defines:
                raise RcError(loc, f"style '{name}' is not defined; the script must include afx/core/AfxStyles.h")
            v |= self.defines[name][0]
        return v & 0xFFFFFFFF

    # -- the script

    def parse(self):
        res = Resources()
        handlers = {"DIALOG": self.dialog, "DIALOGEX": self.dialog, "DLGINIT": self.dlginit,
                    "ICON": self.icon, "VERSIONINFO": self.versioninfo}
        while self.peek() is not None:
            if self.skip("STRINGTABLE"):
                self.stringtable(res)
                continue
            tok, kind = self.peek(), self.peek(1)
            if tok.kind not in ("name", "num"):
                raise RcError(tok.loc, f"expected a resource id or statement, found {describe(tok)}")
            if kind is None or kind.kind != "name":
                raise RcError(tok.loc, f"unknown statement '{tok.value}'")
            if kind.value not in handlers:
                if tok.kind == "name" and tok.value not in self.defines:
                    raise RcError(tok.loc, f"unknown statement '{tok.value}'")
                raise RcError(kind.loc, f"unknown resource type '{kind.value}'")
            rid = self.number("resource id", 1, 0xFFFF)
            self.pos += 1
            handlers[kind.value](res, rid, tok.loc, kind.value)
        res.check()
        return res

    def stringtable(self, res):
        self.expect("BEGIN", " of STRINGTABLE")
        while not self.skip("END"):
            loc = self.loc()
            sid = self.number("string id", 0, 0xFFFF)
            text = self.string("the string's text")
            if sid in res.strings:
                raise RcError(loc, f"string {sid} is defined twice")
            res.strings[sid] = text

    def dialog(self, res, did, loc, kind):
        ex = kind == "DIALOGEX"
        if did in res.dialog_ids:
            raise RcError(loc, f"dialog {did} is defined twice")
        d = Dialog(did, ex)
        d.x = self.number("dialog x", -32768, 32767)
        self.expect(",")
        d.y = self.number("dialog y", -32768, 32767)
        self.expect(",")
        d.cx = self.number("dialog width", 0, 32767)
        self.expect(",")
        d.cy = self.number("dialog height", 0, 32767)
        # STYLE, EXSTYLE, CAPTION and FONT, each optional, in this order.
        if self.skip("STYLE"):
            style, clear = self.style("style")
        else:
            style, clear = self.named_bits(DIALOG_DEFAULT_STYLE, loc), 0
        exstyle, exclear = self.style("extended style") if self.skip("EXSTYLE") else (0, 0)
        if self.skip("CAPTION"):
            d.caption = self.string("the caption")
            style |= self.named_bits(("WS_CAPTION",), loc)
        if self.skip("FONT"):
            size = self.number("font size", 1, 0xFFFF)
            self.expect(",")
            face = self.string("the font name")
            if ex and self.skip(","):
                # weight, italic and character set: the tables keep only the
                # face and size, which the framework lays out by.
                self.number("font weight", 0, 1000)
                self.expect(",")
                self.number("font italic flag", 0, 1)
                self.expect(",")
                self.number("font character set", 0, 255)
            d.font = (face, size)
            style |= self.named_bits(("DS_SETFONT",), loc)
        d.style = style & ~clear & 0xFFFFFFFF
        d.exstyle = exstyle & ~exclear
        tok = self.peek()
        if tok is not None and tok.kind == "name" and tok.value != "BEGIN":
            raise RcError(tok.loc, f"unsupported dialog statement '{tok.value}' (a dialog takes STYLE, "
                                   "EXSTYLE, CAPTION and FONT, in this order)")
        self.expect("BEGIN", " of the dialog")
        while not self.skip("END"):
            d.items.append(self.control(d))
        res.dialog_ids.add(did)
        res.dialogs.append(d)

    def control(self, d):
        tok = self.next("a control statement")
        if tok.kind != "name" or tok.value not in CONTROL_DEFAULTS:
            raise RcError(tok.loc, f"unknown control statement {describe(tok)}")
        word = tok.value
        cls, defaults = CONTROL_DEFAULTS[word]
        item = Item(tok.loc)
        if word == "ICON":
            item.icon_id = self.number("icon id", 1, 0xFFFF)
            self.expect(",")
        elif word != "COMBOBOX":
            item.text = self.string("the control's text")
            self.expect(",")
        item.id = self.number("control id", -1, 0xFFFF)
        self.expect(",")
        given = given_ex = (0, 0)
        if word == "CONTROL":
            cls_loc = self.loc()
            cls = self.string("the control's class")
            if cls not in KNOWN_CLASSES:
                raise RcError(cls_loc, f"unknown control class '{cls}' (known: {', '.join(KNOWN_CLASSES)})")
            self.expect(",")
            given = self.style("style")
            self.expect(",")
        item.cls = cls
        item.x = self.number("x", -32768, 32767)
        self.expect(",")
        item.y = self.number("y", -32768, 32767)
        # An ICON takes its size from the icon when none is written.
        if word != "ICON" or self.at(","):
            self.expect(",")
            item.cx = self.number("width", 0, 32767)
            self.expect(",")
            item.cy = self.number("height", 0, 32767)
            if word != "CONTROL" and self.skip(","):
                given = self.style("style")
            if self.skip(","):
                given_ex = self.style("extended style")
        if self.at(","):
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

    def word(self, what):
        """A DLGINIT value, a 16-bit word: an L number would make it 32 bits."""
        loc, self.saw_long = self.loc(), False
        v = self.number(what, 0, 0xFFFF)
        if self.saw_long:
            raise RcError(loc, f"{what} is a 32-bit value (L); DLGINIT here takes 16-bit words only")
        return v

    def dlginit(self, res, did, loc, kind):
        """Combo box entries as MFC stores them: control id, message, the
        length of the data in bytes as two words (low, high), then the text
        with its closing \\0; a lone 0 ends the list."""
        if did in res.dlginit_ids:
            raise RcError(loc, f"DLGINIT {did} is defined twice")
        res.dlginit_ids.add(did)
        self.expect("BEGIN", " of DLGINIT")
        while True:
            entry_loc = self.loc()
            if self.at("END"):
                raise RcError(entry_loc, "DLGINIT data does not end with a 0 word")
            ctrl = self.word("control id")
            if ctrl == 0:
                break
            self.expect(",")
            msg = self.word("message")
            self.expect(",")
            length = self.word("data length (low word)")
            self.expect(",")
            length |= self.word("data length (high word)") << 16
            self.expect(",")
            text = self.quoted("the entry's text")
            if msg != DLGINIT_CB_ADDSTRING:
                raise RcError(entry_loc, f"DLGINIT message 0x{msg:04x} is not supported (only 0x0403, CB_ADDSTRING)")
            data = text.encode("utf-8")
            if len(data) != length or not data.endswith(b"\0") or b"\0" in data[:-1]:
                raise RcError(entry_loc, f"DLGINIT entry length {length} does not match its text: the data must "
                                         "be one string with its closing \\0")
            res.dlginit.append((did, ctrl, msg, text[:-1], entry_loc))
        self.expect("END", " after the closing 0 of DLGINIT")

    def icon(self, res, iid, loc, kind):
        name = self.string("the icon's file name")
        if iid in res.icons:
            raise RcError(loc, f"icon {iid} is defined twice")
        res.icons[iid] = (name, loc)

    def versioninfo(self, res, vid, loc, kind):
        if res.version is not None:
            raise RcError(loc, "only one VERSIONINFO is supported")
        if vid != 1:
            raise RcError(loc, f"the version resource must have id 1 (VS_VERSION_INFO), not {vid}")
        v = Version(loc)
        while not self.at("BEGIN"):
            tok = self.next("BEGIN")
            if tok.value in v.fixed:
                raise RcError(tok.loc, f"{tok.value} is given twice")
            if tok.value in FIXED_VERSION_WORDS:
                parts = [self.number("version part", 0, 0xFFFF)]
                while self.skip(","):
                    parts.append(self.number("version part", 0, 0xFFFF))
                if len(parts) > 4:
                    raise RcError(tok.loc, f"{tok.value} has more than four parts")
                v.fixed[tok.value] = parts + [0] * (4 - len(parts))
            elif tok.value in FIXED_VALUE_WORDS:
                v.fixed[tok.value] = self.number(tok.value, 0, 0xFFFFFFFF)
            elif tok.kind == "name":
                raise RcError(tok.loc, f"unsupported VERSIONINFO statement '{tok.value}'")
            else:
                raise RcError(tok.loc, f"expected BEGIN of the version resource, found {describe(tok)}")
            v.locs[tok.value] = tok.loc
        # One StringFileInfo block with one language block of texts, then the
        # VarFileInfo translation that the language block's name repeats.
        self.expect("BEGIN", " of the version resource")
        self.block("StringFileInfo")
        self.expect("BLOCK")
        name_loc = self.loc()
        name = self.string("the language block's name")
        if not re.fullmatch(r"[0-9a-fA-F]{8}", name):
            raise RcError(name_loc, f"language block '{name}' is not eight hex digits")
        self.expect("BEGIN", " of the language block")
        while not self.skip("END"):
            value_loc = self.expect("VALUE").loc
            key = self.string("the value's name")
            self.expect(",")
            value = self.string("the value's text")
            if any(k == key for k, _, _ in v.strings):
                raise RcError(value_loc, f"VALUE '{key}' is given twice")
            v.strings.append((key, value, value_loc))
        self.expect("END", " of StringFileInfo (it holds one language block)")
        self.block("VarFileInfo")
        self.expect("VALUE")
        key_loc = self.loc()
        if self.string('"Translation"') != "Translation":
            raise RcError(key_loc, "the VarFileInfo value must be \"Translation\"")
        self.expect(",")
        lang = self.number("language", 0, 0xFFFF)
        self.expect(",")
        cp = self.number("code page", 0, 0xFFFF)
        self.expect("END", " of VarFileInfo (it holds one translation)")
        self.expect("END", " of the version resource")
        if name.lower() != f"{lang:04x}{cp:04x}":
            raise RcError(name_loc, f"language block '{name}' does not match the translation "
                                    f"0x{lang:04x}, {cp} (expected '{lang:04x}{cp:04x}')")
        v.block_name, v.translation = name, (lang, cp)
        res.version = v

    def block(self, name):
        """BLOCK "name" BEGIN"""
        self.expect("BLOCK")
        loc = self.loc()
        if self.string(f'the block name "{name}"') != name:
            raise RcError(loc, f'expected BLOCK "{name}" here')
        self.expect("BEGIN", f" of {name}")


class Item:
    def __init__(self, loc):
        self.loc = loc
        self.id = 0
        self.cls = None
        self.text = ""
        self.icon_id = 0
        self.x = self.y = self.cx = self.cy = 0
        self.style = self.exstyle = 0


class Dialog:
    def __init__(self, did, ex):
        self.id, self.ex = did, ex
        self.x = self.y = self.cx = self.cy = 0
        self.style = self.exstyle = 0
        self.caption = None
        self.font = None
        self.items = []


class Version:
    def __init__(self, loc):
        self.loc = loc
        self.fixed = {}        # FILEVERSION ... FILESUBTYPE -> value
        self.locs = {}         # and the line that gave it
        self.block_name = None
        self.strings = []      # (key, value, loc)
        self.translation = None

    def check_against(self, expected):
        """The version resource must say the project's version: FILEVERSION
        and PRODUCTVERSION as its numbers, and the "FileVersion" and
        "ProductVersion" texts, where given, as they are usually written:
        "1, 0, 0, 1"."""
        want = [int(p) for p in expected.split(".")]
        want += [0] * (4 - len(want))
        for word in FIXED_VERSION_WORDS:
            if word not in self.fixed:
                raise RcError(self.loc, f"the version resource has no {word}; the project's version is {expected}")
            if self.fixed[word] != want:
                raise RcError(self.locs[word], f"{word} {','.join(map(str, self.fixed[word]))} differs from "
                                               f"the project's version {expected}")
        text = ", ".join(map(str, want))
        for key, value, loc in self.strings:
            if key in ("FileVersion", "ProductVersion") and value != text:
                raise RcError(loc, f"\"{key}\" is \"{value}\"; the project's version {expected} "
                                   f"reads \"{text}\"")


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
        if offset + size > len(data) or size < 24:
            raise bad(f"image {i} lies outside the file")
        img = data[offset:offset + size]
        if img[:8] == b"\x89PNG\r\n\x1a\n":
            # A PNG image (the large sizes): its header gives its size.
            if img[12:16] != b"IHDR" or (int.from_bytes(img[16:20], "big"),
                                         int.from_bytes(img[20:24], "big")) != (width, height):
                raise bad(f"image {i}'s PNG header does not match its directory entry")
            continue
        if size < 40:
            raise bad(f"image {i} lies outside the file")
        hsize = int.from_bytes(img[0:4], "little")
        bw = int.from_bytes(img[4:8], "little", signed=True)
        bh = int.from_bytes(img[8:12], "little", signed=True)
        if hsize != 40 or bw != width or bh != 2 * height:
            raise bad(f"image {i}'s bitmap header does not match its directory entry")
    return data


# --------------------------------------------------------------------------
# Output

def c_string(text):
    """A C string literal for the text's UTF-8 bytes: printable ASCII as is,
    all else as three-digit octal escapes, which never run into the next
    character."""
    out = ['"']
    for byte in text.encode("utf-8"):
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
            w.append(f"    {{ {it.id}, {c_string(it.cls)}, {c_string(it.text)}, {it.icon_id}, "
                     f"{it.x}, {it.y}, {it.cx}, {it.cy}, 0x{it.style:08X}u, 0x{it.exstyle:08X}u }},")
        if not d.items:
            w.append("    { 0, \"\", \"\", 0, 0, 0, 0, 0, 0u, 0u },  // placeholder: no controls")
        w.append("};")
        w.append("")

    if res.dialogs:
        w.append("const AfxDlgTemplate kDialogs[] = {")
        for d in res.dialogs:
            face, size = d.font if d.font else ("", 0)
            w.append(f"    {{ {d.id}, {'TRUE' if d.ex else 'FALSE'}, {d.x}, {d.y}, {d.cx}, {d.cy}, "
                     f"0x{d.style:08X}u, 0x{d.exstyle:08X}u, {c_string(d.caption or '')}, "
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
            w.append(f"    {{ {sid}, {c_string(res.strings[sid])} }},")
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
        for key, value, _ in v.strings:
            w.append(f"    {{ {c_string(key)}, {c_string(value)} }},")
        if not v.strings:
            w.append("    { \"\", \"\" },  // placeholder: no strings")
        w.append("};")
        w.append("")
        f = v.fixed
        lang, cp = v.translation
        w.append("const AfxVersionInfo kVersion = {")
        for word in FIXED_VERSION_WORDS:
            w.append(f"    {{ {', '.join(map(str, f.get(word, [0] * 4)))} }},")
        w.append(f"    0x{f.get('FILEFLAGSMASK', 0):X}u, 0x{f.get('FILEFLAGS', 0):X}u, "
                 f"0x{f.get('FILEOS', 0):X}u, 0x{f.get('FILETYPE', 0):X}u, 0x{f.get('FILESUBTYPE', 0):X}u,")
        w.append(f"    {c_string(v.block_name)},")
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


def compile_script(path, include_dirs, expected_version=None):
    pp = Preprocessor(include_dirs)
    tokens = pp.run(path)
    last_line = pp.read_text(path, None).count("\n") + 1
    res = Parser(tokens, pp.defines, (path, last_line)).parse()
    if expected_version is not None:
        if res.version is None:
            raise RcError((path, 1), f"the script has no VERSIONINFO to carry the project's version "
                                     f"{expected_version}")
        res.version.check_against(expected_version)
    for iid, (name, loc) in res.icons.items():
        found = pp.find_file(name, os.path.dirname(path), loc)
        res.icon_data[iid] = load_icon(found, loc)
    return res


def version_argument(text):
    if not re.fullmatch(r"[0-9]+(\.[0-9]+){0,3}", text):
        raise argparse.ArgumentTypeError(f"'{text}' is not a version of one to four numbers")
    return text


def main(argv):
    ap = argparse.ArgumentParser(description="Compiles a resource script into C++ resource tables.")
    ap.add_argument("-I", dest="include_dirs", action="append", default=[],
                    help="a directory to search for #include files and icons")
    ap.add_argument("--expect-version", type=version_argument,
                    help="the project's version, which the version resource must carry")
    ap.add_argument("-o", dest="output", required=True, help="the C++ file to write")
    ap.add_argument("script", help="the resource script (.rc)")
    args = ap.parse_args(argv)
    try:
        res = compile_script(args.script, args.include_dirs, args.expect_version)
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
