#!/usr/bin/env python3
"""Keeps one name for each board-memory offset in game/.

Fails, naming the lines, when
  (a) one offset of a block is defined under two names (or one name with two offsets) in the
      block's structs, or a loose constant of the block's type repeats a field's offset under a
      name of its own, or a struct whose name ends in one of the block's struct suffixes is not
      one of the block's structs;
  (b) a line calls one of the block's accessors with a bare offset, e.g. byteAt(0x8F), or reaches
      a record field by one, e.g. read8(record + 0x3C), gCpu.A4 + 0x3C or a field of a work-RAM
      block, wordAt(WorkRamGlobals::kFrameBlock4 + 0x12), unless a comment on that
      line or the line before says "address is the point";
  (c) a list of offsets leaves one bare: clearBytesAt({kEntryLock, 0xBA}), clearLongsAt(kX, 0x18),
      {PlayerField::kWins, 0x131, PlayerField::kStreak}, or a loop over {0x28E, 0x293} that hands
      each to an accessor (see bare_list_offsets), with the same exception.

A field whose comment says "overlay" may share its offset with another field of its block: it is
another state's or type's use of the same bytes.

Blocks are data: to add one (record or object fields, say), append a Block to BLOCKS with the
structs that define its fields, the accessors that take its offsets, and, when loose constants
should be compared with its fields, their C++ type (the work-RAM offsets are s32, so a loose
`constexpr s32 kX = 0x8F;` is a second name for kEntryLock; leave it None for a block whose
type other constants share). A block may list struct suffixes (e.g. "Globals") that only its own
structs may use.
"""

import argparse
import collections
import dataclasses
import pathlib
import re
import sys

MARK = "address is the point"


@dataclasses.dataclass
class Block:
    name: str
    structs: list
    accessors: list
    loose_type: str = None
    reserved_suffixes: list = dataclasses.field(default_factory=list)
    derived_from: str = None  # one block for each struct derived from this one, over these structs


BLOCKS = [
    Block(
        name="work RAM (offsets from A5)",
        structs=["WorkRamGlobals"],
        accessors=[
            "wramAddress", "byteAt", "wordAt", "longAt", "setByteAt", "setWordAt", "setLongAt", "clearLongsAt",
            "wram8", "wram16", "wram32", "setWram8", "setWram16", "setWram32",
            "global8", "setGlobal8", "global16", "setGlobal16", "global32", "setGlobal32",
            "workRamGlobal", "globalByte", "playerGlobal",
        ],
        loose_type="s32",
        reserved_suffixes=["Globals"],
    ),
    Block(
        name="player record",
        structs=["ObjectHeader", "PlayerField"],
        accessors=["self8", "self16", "self32", "setSelf8", "setSelf16", "setSelf32",
                   "obj8", "obj16", "setObj8", "setObj16", "setObj32", "forEachRecord"],
    ),
    Block(name="effect object", structs=["ObjectHeader", "EffectField"], accessors=[]),
    # Each effect type's own bytes lie over the family's: every struct derived from EffectField is a
    # block of its own, over the head and the family's fields.
    Block(name="effect type", structs=["ObjectHeader", "EffectField"], accessors=[], derived_from="EffectField"),
    Block(name="projectile object", structs=["ObjectHeader", "ProjectileField"], accessors=[]),
    Block(name="attached object", structs=["ObjectHeader", "AttachedField"], accessors=[]),
    Block(name="scene object", structs=["ObjectHeader", "SceneField"], accessors=[]),
    Block(name="backdrop controller", structs=["ObjectHeader", "BackdropController"], accessors=[]),
    Block(name="attack record", structs=["AttackRecord"], accessors=[]),
    Block(name="player animation frame", structs=["PlayerFrame"], accessors=[]),
    Block(name="round-flow object", structs=["ObjectHeader", "RoundFlowField"], accessors=[]),
    # Each round-flow type's own bytes lie over the family's: a block for each struct derived from it.
    Block(name="round-flow type", structs=["ObjectHeader", "RoundFlowField"], accessors=[],
          derived_from="RoundFlowField"),
    Block(name="scroll layer block", structs=["ScrollLayerField"], accessors=[]),
    Block(name="fight bar", structs=["ObjectHeader", "FightBarField"], accessors=[]),
    # Each bar's own bytes lie over the shared ones: every struct derived from FightBarField is a block of its own.
    Block(name="fight bar type", structs=["ObjectHeader", "FightBarField"], accessors=[], derived_from="FightBarField"),
    Block(name="ranking row", structs=["ObjectHeader", "RankingRowField"], accessors=[]),
    Block(name="staff roll column", structs=["ObjectHeader", "StaffRollColumnField"], accessors=[]),
    Block(name="coin messages", structs=["ObjectHeader", "CreditMessagesField"], accessors=[]),
    Block(name="palette fade task", structs=["PaletteFadeTask"], accessors=[]),
    Block(name="message sign", structs=["ObjectHeader", "MessageSignField"], accessors=[]),
    Block(name="message window", structs=["ObjectHeader", "MessageWindowField"], accessors=[]),
    Block(name="scene actor record", structs=["SceneActorRecord"], accessors=[]),
    Block(name="row-scroll control", structs=["RowScrollControl"], accessors=[]),
    Block(name="ranking entry", structs=["RankingEntry"], accessors=[]),
    Block(name="presentation layer record", structs=["PresentationLayerRecord"], accessors=[]),
    Block(name="backdrop group", structs=["BackdropGroup"], accessors=[]),
    Block(name="task slot", structs=["TaskSlot"], accessors=[]),
]

# The memory accessors that take an address: an address built as `record + 0x3C` inside their
# first argument is a record field by a bare offset, as is an address register plus a literal.
MEMORY_ACCESSORS = ["read8", "read16", "read32", "write8", "write16", "write32"]
ADDRESS_REGISTERS = ["A0", "A1", "A2", "A3", "A4", "A5", "A6"]

SOURCE_SUFFIXES = (".h", ".cpp")
NUMBER = r"-?(?:0x[0-9A-Fa-f]+|\d+)"


def source_files(root):
    game = root / "game"
    return sorted(p for p in game.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


def struct_bodies(text, name):
    """Yields (first line number, body text) of each `struct name {...};` in text."""
    if "struct " + name not in text:
        return  # most files hold none of the blocks: skip the line-anchored search
    for m in re.finditer(r"^([ \t]*)struct " + re.escape(name) + r"\s*(?::\s*[\w:, ]+)?\{", text, re.M):
        end = text.find("\n" + m.group(1) + "};", m.end())
        if end < 0:
            continue
        yield text.count("\n", 0, m.end()) + 1, text[m.end():end]


def declaration_lines(body):
    """The lines of body, a declaration that a formatter broke after its `=` joined to its next line."""
    lines = body.split("\n")
    joined = []
    for i, line in enumerate(lines):
        if i > 0 and lines[i - 1].split("//", 1)[0].rstrip().endswith("="):
            joined.append("")
            continue
        if line.split("//", 1)[0].rstrip().endswith("=") and i + 1 < len(lines):
            line = line.split("//", 1)[0].rstrip() + " " + lines[i + 1].strip()
        joined.append(line)
    return joined


def constants(body, first_line, type_pattern):
    """(name, value, line) of each `constexpr TYPE kName = NUMBER;` in body (comma lists too)."""
    found = []
    decl = re.compile(r"constexpr\s+" + type_pattern + r"\s+((?:k\w+\s*=\s*" + NUMBER + r"\s*,?\s*)+);")
    for i, line in enumerate(declaration_lines(body)):
        for m in decl.finditer(line):
            for part in re.finditer(r"(k\w+)\s*=\s*(" + NUMBER + r")", m.group(1)):
                found.append((part.group(1), int(part.group(2), 0), first_line + i))
    return found


def marked(lines, i):
    return MARK in lines[i] or (i > 0 and MARK in lines[i - 1])


def expand_derived(blocks, texts):
    """The blocks, each block with derived_from replaced by one block per struct derived from it."""
    expanded = []
    for block in blocks:
        if not block.derived_from:
            expanded.append(block)
            continue
        base = re.compile(r"^\s*struct (\w+)\s*:\s*(?:public\s+)?" + re.escape(block.derived_from) + r"\s*\{", re.M)
        derived = sorted({m.group(1) for text in texts.values() for m in base.finditer(text)})
        for struct in derived:
            expanded.append(dataclasses.replace(block, name=f"{block.name} {struct}", structs=block.structs + [struct],
                                                derived_from=None))
    return expanded


def first_argument(code, start):
    """The text of the call's first argument, from just after its `(` at start."""
    depth = 0
    for i in range(start, len(code)):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return code[start:i]
            depth -= 1
        elif c == "," and depth == 0:
            return code[start:i]
    return code[start:]


def top_level(text):
    """text with everything inside brackets blanked, so a match is at the argument's own level."""
    out, depth = [], 0
    for c in text:
        if c in "([{":
            depth += 1
            out.append(" ")
        elif c in ")]}":
            depth -= 1
            out.append(" ")
        else:
            out.append(c if depth == 0 else " ")
    return "".join(out)


LITERAL_OFFSET = re.compile(r"\+\s*(0x[0-9A-Fa-f]+)\b(?!\s*[*/])")


def bare_field_offsets(code):
    """(form, offset) of each record field this line of code reaches by a bare hex offset."""
    found = []
    call = re.compile(r"(?<![\w.>:])(" + "|".join(MEMORY_ACCESSORS) + r")\(")
    for m in call.finditer(code):
        for offset in LITERAL_OFFSET.finditer(top_level(first_argument(code, m.end()))):
            found.append((m.group(1) + "(... + " + offset.group(1) + ")", offset.group(1)))
    register = re.compile(r"\b(" + "|".join(ADDRESS_REGISTERS) + r")\s*\+\s*(0x[0-9A-Fa-f]+)\b(?!\s*[*/])")
    for m in register.finditer(code):
        form = m.group(1) + " + " + m.group(2)
        if not any(form.split(" + ")[1] == f[1] for f in found):
            found.append((form, m.group(2)))
    return found


BARE_NUMBER = re.compile(r"^(-?(?:0x[0-9A-Fa-f]+|\d+))[uU]?$")
BARE_HEX = re.compile(r"^(-?0x[0-9A-Fa-f]+)[uU]?$")
# Accessors each of whose arguments is an offset (the first and the end of a range).
RANGE_ACCESSORS = ["clearLongsAt"]
# Accessors that take a brace list of offsets.
LIST_ACCESSORS = ["clearBytesAt", "clearSelfBytes"]


def code_only(text):
    """text with each line's // comment blanked, so positions and line numbers stay."""
    return "\n".join(line.split("//", 1)[0] for line in text.split("\n"))


_pairs = {}


def matching(code, start):
    """The index of the bracket that closes the one at start, or -1."""
    # One pass pairs every bracket of a text (of any kind, as the depth counts them); files are
    # asked about thousands of their brackets.
    key = id(code)
    cached = _pairs.get(key)
    if cached is None or cached[0] is not code:
        pairs, stack = {}, []
        for m in re.finditer(r"[()\[\]{}]", code):
            if m.group() in "([{":
                stack.append(m.start())
            elif stack:
                pairs[stack.pop()] = m.start()
        cached = _pairs[key] = (code, pairs)
    return cached[1].get(start, -1)


def elements(code, start, end):
    """(text, position) of each top-level element between the brackets at start and end."""
    found, depth, first = [], 0, start + 1
    for i in range(start + 1, end + 1):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}" and i < end:
            depth -= 1
        if (c == "," and depth == 0) or i == end:
            piece = code[first:i]
            if piece.strip():
                found.append((piece.strip(), first + len(piece) - len(piece.lstrip())))
            first = i + 1
    return found


def bare_list_offsets(code, accessors, field_structs):
    """(position, form) of each offset that a list of offsets leaves bare.

    - A brace list given to an accessor, e.g. clearBytesAt({kEntryLock, 0xBA}), and the arguments
      of a range accessor, e.g. clearLongsAt(kMatchState, 0x18), hold offsets only: each bare
      number in them is one.
    - A brace list of nothing but fields of the blocks and numbers (two or more fields, or three
      or more elements) that has a bare hex number among the fields leaves that offset unnamed.
    - A brace list of bare numbers that a loop walks, passing each to an accessor or adding it to
      an address for a memory accessor, is a list of offsets.
    """
    found = []
    call = re.compile(r"(?<![\w.>])(" + "|".join(accessors) + r")\(\s*\{")
    for m in call.finditer(code):
        brace = m.end() - 1
        end = matching(code, brace)
        for text, at in elements(code, brace, end) if end > 0 else []:
            if BARE_NUMBER.match(text):
                found.append((at, f"{m.group(1)}({{... {text} ...}})"))
    ranges = [a for a in RANGE_ACCESSORS if a in accessors]
    if ranges:
        call = re.compile(r"(?<![\w.>])(" + "|".join(ranges) + r")\(")
        for m in call.finditer(code):
            end = matching(code, m.end() - 1)
            for text, at in elements(code, m.end() - 1, end) if end > 0 else []:
                if BARE_NUMBER.match(text):
                    found.append((at, f"{m.group(1)}(... {text} ...)"))
    named = re.compile(r"^(?:board::)?(?:" + "|".join(map(re.escape, field_structs)) + r")::k\w+$")
    any_named = re.compile(r"(?:" + "|".join(map(re.escape, field_structs)) + r")::k")
    for m in re.finditer(r"\{", code):
        end = matching(code, m.start())
        if end < 0 or not any_named.search(code, m.start(), end):
            continue
        items = elements(code, m.start(), end)
        fields = sum(1 for text, _ in items if named.match(text))
        if fields and (fields >= 2 or len(items) >= 3) and all(
                named.match(text) or BARE_NUMBER.match(text) for text, _ in items):
            for text, at in items:
                if BARE_HEX.match(text):
                    found.append((at, f"{{... {text} ...}} beside named fields"))
    memory = r"(?:" + "|".join(MEMORY_ACCESSORS) + r")\([^;]*\+\s*"
    by_accessor = r"(?<![\w.>])(?:" + "|".join(accessors) + r")\(\s*"
    loops = re.compile(r"for\s*\(\s*(?:const\s+)?\w+\s+(\w+)\s*:\s*(\{|\w+)")
    arrays = {m.group(1): m.end() - 1 for m in re.finditer(r"\b(k\w+)\s*\[[^\]]*\]\s*=\s*\{", code)}
    for m in loops.finditer(code):
        variable, source = m.group(1), m.group(2)
        brace = m.end() - 1 if source == "{" else arrays.get(source)
        if brace is None:
            continue
        end = matching(code, brace)
        items = elements(code, brace, end) if end > 0 else []
        if not items or not all(BARE_NUMBER.match(text) for text, _ in items):
            continue
        if not any(BARE_HEX.match(text) for text, _ in items):
            continue  # decimal lists are counts and indexes
        body = code[m.end():m.end() + 400]
        use = re.escape(variable) + r"\b"
        if re.search(memory + use, body) or re.search(by_accessor + use, body):
            for text, at in items:
                found.append((at, f"{{... {text} ...}} walked as offsets"))
    return found


def check(root, blocks=BLOCKS):
    root = pathlib.Path(root)
    errors = []
    files = source_files(root)
    texts = {p: p.read_text(encoding="utf-8", errors="replace") for p in files}
    for block in expand_derived(blocks, texts):
        fields = []  # (name, value, path, line)
        struct_lines = set()
        for path, text in texts.items():
            for struct in block.structs:
                for first, body in struct_bodies(text, struct):
                    body_lines = declaration_lines(body)
                    for name, value, line in constants(body, first, r"(?:s32|u32|s16|u16)"):
                        struct_lines.add((path, line))
                        if "overlay" not in body_lines[line - first].lower():
                            fields.append((name, value, path, line))
        by_value = collections.defaultdict(list)
        by_name = collections.defaultdict(list)
        for field in fields:
            by_value[field[1]].append(field)
            by_name[field[0]].append(field)
        for value, group in sorted(by_value.items()):
            if len({f[0] for f in group}) > 1:
                where = ", ".join(f"{f[0]} at {f[2].relative_to(root)}:{f[3]}" for f in group)
                errors.append(f"{block.name}: offset {value:#x} has two names: {where}")
        for name, group in sorted(by_name.items()):
            if len({f[1] for f in group}) > 1:
                where = ", ".join(f"{f[1]:#x} at {f[2].relative_to(root)}:{f[3]}" for f in group)
                errors.append(f"{block.name}: {name} names two offsets: {where}")
        names = {f[1]: f[0] for f in fields}
        if not block.accessors:
            continue
        accessor = re.compile(r"(?<![\w.>])(" + "|".join(block.accessors) + r")\(\s*(" + NUMBER + r")\b(?!\s*[*/])")
        within = re.compile(r"(?<![\w.>])(" + "|".join(block.accessors) + r")\(")
#Offsets are written in hex; decimal constants of the same type are sizes and counts.
        loose = (re.compile(r"constexpr\s+" + re.escape(block.loose_type) + r"\s+(k\w+)\s*=\s*(-?0x[0-9A-Fa-f]+)\s*[;,]")
                 if block.loose_type else None)
        for path, text in texts.items():
            lines = text.split("\n")
            rel = path.relative_to(root)
            for i, line in enumerate(lines):
                code = line.split("//", 1)[0]
                if loose and (path, i + 1) not in struct_lines:
                    for m in loose.finditer(code):
                        value = int(m.group(2), 0)
                        if value in names and m.group(1) != names[value] and not marked(lines, i):
                            errors.append(f"{rel}:{i + 1}: {m.group(1)} is a second name for {block.name} "
                                          f"{names[value]} ({value:#x})")
                for m in accessor.finditer(code):
                    if not marked(lines, i):
                        errors.append(f"{rel}:{i + 1}: {m.group(1)}({m.group(2)}) reads {block.name} by a bare "
                                      f"offset; use its name, or say that the {MARK}")
                # A field of a block in the block, e.g. wordAt(WorkRamGlobals::kFrameBlock4 + 0x12).
                for m in within.finditer(code):
                    argument = top_level(first_argument(code, m.end()))
                    for offset in LITERAL_OFFSET.finditer(argument):
                        if not marked(lines, i):
                            errors.append(f"{rel}:{i + 1}: {m.group(1)}(... + {offset.group(1)}) reaches a field of "
                                          f"{block.name} by a bare offset; use its name, or say that the {MARK}")
                for suffix in block.reserved_suffixes:
                    for m in re.finditer(r"^\s*struct (\w+" + re.escape(suffix) + r")\b", code):
                        if m.group(1) not in block.structs:
                            errors.append(f"{rel}:{i + 1}: struct {m.group(1)} is not a block of its own; "
                                          f"put its fields in {', '.join(block.structs)}")
    accessors = sorted({a for block in blocks for a in block.accessors} | set(LIST_ACCESSORS))
    field_structs = sorted({s for block in blocks for s in block.structs})
    for path, text in texts.items():
        rel = path.relative_to(root)
        lines = text.split("\n")
        reported = set()  # one report for each bare element, by its first form
        for at, form in sorted(bare_list_offsets(code_only(text), accessors, field_structs)):
            i = text.count("\n", 0, at)
            if not marked(lines, i) and at not in reported:
                reported.add(at)
                errors.append(f"{rel}:{i + 1}: {form} leaves an offset bare; use its name, or say that the {MARK}")
        for i, line in enumerate(lines):
            if marked(lines, i):
                continue
            for form, _ in bare_field_offsets(line.split("//", 1)[0]):
                errors.append(f"{rel}:{i + 1}: {form} reaches a record field by a bare offset; use its name, "
                              f"or say that the {MARK}")
    return errors


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parents[2], type=pathlib.Path,
                        help="the repository (its game/ folder is checked)")
    args = parser.parse_args(argv)
    errors = check(args.root)
    for error in errors:
        print(error)
    if errors:
        print(f"{len(errors)} problems with board-memory names", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
