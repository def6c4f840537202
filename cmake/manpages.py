#!/usr/bin/env python3
"""manpages.py README OUTPUT_DIR VERSION -- the manual pages of the chain's
programs, made from the README: one page NAME.1.gz in OUTPUT_DIR for each
program its "## Programs" section describes (a "### NAME ARGS" heading, or a
"- `NAME ARGS`: text" item under "### The stand-ins") and lists in the
"## Exit codes" table, whose rows become its EXIT STATUS.  The pages are
gzip-compressed without a time stamp, so the same README gives the same
bytes."""

import gzip
import os
import re
import sys


def heading_level(line):
    """The level of a markdown heading line ("## x" is 2), else 0."""
    match = re.match(r"(#+) ", line)
    return len(match.group(1)) if match else 0


def sections(lines, level):
    """(heading, body lines) for each heading of the given level; a heading
    of a higher level ends a section."""
    found = []
    current = None
    for line in lines:
        line_level = heading_level(line)
        if line_level == level:
            current = (line[level + 1:].strip(), [])
            found.append(current)
        elif 0 < line_level < level:
            current = None
        elif current is not None:
            current[1].append(line)
    return found


def roff_text(text):
    """Inline markdown as roff: `code` bold, *word* italic, roff's own
    characters escaped."""
    text = text.replace("\\", "\\e")
    text = re.sub(r"`([^`]*)`", lambda m: "\\fB" + m.group(1) + "\\fR", text)
    text = re.sub(r"(?<![\w*])\*([^*\s][^*]*)\*(?![\w*])", lambda m: "\\fI" + m.group(1) + "\\fR", text)
    return text


def roff_line(text):
    """A line of running text: a leading "." or "'" would be a request."""
    text = roff_text(text)
    return "\\&" + text if text[:1] in (".", "'") else text


def table_cells(line):
    """The cells of a table row; "\\|" inside a cell is a bar."""
    cells = line.replace("\\|", "\0").strip().strip("|").split("|")
    return [cell.strip().replace("\0", "|") for cell in cells]


def body_roff(body):
    """Paragraphs, lists, tables and indented blocks of a README section."""
    out = []
    paragraph = []
    table_header = None

    def flush():
        if paragraph:
            out.append(".PP")
            out.extend(roff_line(part) for part in paragraph)
            paragraph.clear()

    for line in body:
        if line.startswith("|"):
            flush()
            cells = table_cells(line)
            if table_header is None:
                table_header = cells
            elif all(re.fullmatch(r":?-+:?", cell) for cell in cells):
                continue
            else:
                text = cells[1] if len(cells) > 1 else ""
                for name, value in zip(table_header[2:], cells[2:]):
                    text += " (" + name + ": " + value + ")"
                out.extend([".TP", roff_line(cells[0]), roff_line(text)])
            continue
        table_header = None
        if heading_level(line):
            flush()
            out.append(".SS " + roff_text(line.lstrip("#").strip()))
        elif line.startswith("    ") and line.strip():
            flush()
            out.extend([".PP", ".RS", ".nf", roff_line(line.strip()), ".fi", ".RE"])
        elif line.startswith("- "):
            flush()
            out.extend([".IP \\(bu 2", roff_line(line[2:].strip())])
        elif line.startswith("  ") and line.strip() and out and not paragraph:
            out.append(roff_line(line.strip()))
        elif not line.strip():
            flush()
        else:
            paragraph.append(line.strip())
    flush()
    return out


def summary(text):
    """The first clause of a description, for the NAME line: up to the first
    ". ", ": " or "; " outside parentheses."""
    depth = 0
    for i, c in enumerate(text):
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif depth == 0 and c in ".:;" and (i + 1 == len(text) or text[i + 1] == " "):
            text = text[:i]
            break
    text = re.sub(r"[`*]", "", text).strip()
    return text[:1].lower() + text[1:]


def programs(readme_lines):
    """(name, synopsis, description lines) of every program the README's
    "## Programs" section describes."""
    found = []
    for heading, body in sections(readme_lines, 2):
        if heading != "Programs":
            continue
        for title, lines in sections(body, 3):
            if title.lower().startswith("the stand-ins"):
                item = None
                for line in lines:
                    match = re.match(r"- `([^`]+)`: (.*)", line)
                    if match:
                        text = match.group(2)
                        item = (match.group(1), [text[:1].upper() + text[1:]])
                        found.append((item[0].split()[0], item[0], item[1]))
                    elif item and line.startswith("  ") and line.strip():
                        item[1].append(line.strip())
                    else:
                        item = None
            else:
                found.append((title.split()[0], title, lines))
    return found


def exit_codes(readme_lines):
    """program -> [(code, meaning)] from the "## Exit codes" table."""
    codes = {}
    for heading, body in sections(readme_lines, 2):
        if heading != "Exit codes":
            continue
        rows = [line for line in body if line.startswith("|")]
        for line in rows[2:]:
            cells = table_cells(line)
            if len(cells) >= 3:
                codes.setdefault(cells[0], []).append((cells[1], cells[2]))
    return codes


def page(name, synopsis, description, codes, others, version):
    words = synopsis.split()
    lines = [
        '.TH %s 1 "" "scenery-chain %s" "Scenery tool chain"' % (name.upper(), version),
        ".SH NAME",
        "%s \\- %s" % (name, roff_text(summary(" ".join(line.strip() for line in description
                                                          if line.strip())))),
        ".SH SYNOPSIS",
        "\\fB%s\\fR %s" % (name, roff_text(" ".join(words[1:]))),
        ".SH DESCRIPTION",
    ]
    lines += body_roff(description)
    if codes:
        lines.append(".SH EXIT STATUS")
        for code, meaning in codes:
            lines += [".TP", roff_line(code), roff_line(meaning)]
    if others:
        lines += [".SH SEE ALSO", ", ".join("\\fB%s\\fR(1)" % other for other in others)]
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: manpages.py README OUTPUT_DIR VERSION\n")
        return 2
    readme, output, version = sys.argv[1:]
    with open(readme, encoding="utf-8") as source:
        lines = source.read().splitlines()
    found = programs(lines)
    if not found:
        sys.stderr.write("manpages.py: no program described in %s\n" % readme)
        return 1
    codes = exit_codes(lines)
    # A program is a section whose name has rows in the exit-code table; a
    # section on something else ("### Threads") makes no page.
    found = [entry for entry in found if entry[0] in codes]
    names = [name for name, _, _ in found]
    os.makedirs(output, exist_ok=True)
    for old in os.listdir(output):
        if old.endswith(".1.gz"):
            os.remove(os.path.join(output, old))
    for name, synopsis, description in found:
        text = page(name, synopsis, description, codes.get(name, []),
                    [other for other in names if other != name], version)
        with open(os.path.join(output, name + ".1.gz"), "wb") as raw:
            with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as packed:
                packed.write(text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
