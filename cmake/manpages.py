#!/usr/bin/env python3
"""manpages.py README CHANGELOG OUTPUT_DIR VERSION PROGRAM=COMMAND... -- the
manual pages of the chain's commands, made from the README.

Each PROGRAM=COMMAND pair (a program of the private folder and the command
a user types for it) whose program the "## Programs" section describes (a
"### NAME ARGS" heading) and the "## Exit codes" table lists gets the page
OUTPUT_DIR/man1/COMMAND.1.gz: NAME from the "## Installed layout" table of
commands, SYNOPSIS from the heading, DESCRIPTION from the section's text,
OPTIONS from its "Arguments:" list, ENVIRONMENT from "## Environment", FILES
from the installed layout's table of folders, EXIT STATUS from the exit
codes, EXAMPLES from its "Example:" block, SEE ALSO the other commands.
OUTPUT_DIR/man7/scenery-chain.7.gz is the installed layout itself, with the
stand-ins.  Every page is dated by the changelog's last entry and
gzip-compressed without a time stamp, so the same sources give the same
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


def programs(readme_lines):
    """name -> (synopsis, description lines, argument lines, example lines)
    of every program the README's "## Programs" section describes."""
    found = {}
    for heading, body in sections(readme_lines, 2):
        if heading != "Programs":
            continue
        for title, lines in sections(body, 3):
            description, arguments, example = [], [], []
            part = description
            for line in lines:
                if line.strip() == "Arguments:":
                    part = arguments
                elif line.strip() == "Example:":
                    part = example
                elif part is arguments and line.strip() and not line.startswith(("- ", "  ")):
                    part = description
                    part.append(line)
                elif part is example and line.strip() and not line.startswith("    "):
                    part = description
                    part.append(line)
                else:
                    part.append(line)
            found[title.split()[0]] = (title, description, arguments, example)
    return found


def section_body(readme_lines, name):
    """The lines of the "## name" section, or []."""
    for heading, body in sections(readme_lines, 2):
        if heading == name:
            return body
    return []


def table_rows(lines):
    """The cells of each row of the first table in lines, header and rule left out."""
    rows = [line for line in lines if line.startswith("|")]
    return [table_cells(line) for line in rows[2:]]


def exit_codes(readme_lines):
    """program -> [(code, meaning)] from the "## Exit codes" table."""
    codes = {}
    for cells in table_rows(section_body(readme_lines, "Exit codes")):
        if len(cells) >= 3:
            codes.setdefault(cells[0], []).append((cells[1], cells[2]))
    return codes


def plain(text):
    """A table cell without its markdown quotes."""
    return text.replace("`", "").strip()


def changelog_date(path):
    """The date of the changelog's last entry (its first trailer line), as YYYY-MM-DD."""
    months = {name: i + 1 for i, name in enumerate(
        ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"])}
    with open(path, encoding="utf-8") as source:
        for line in source:
            match = re.match(r" -- .*>  \w{3}, (\d{1,2}) (\w{3}) (\d{4}) ", line)
            if match:
                return "%s-%02d-%02d" % (match.group(3), months[match.group(2)], int(match.group(1)))
    raise ValueError("no dated entry in " + path)


def header(name, section, date, version):
    return '.TH %s %s "%s" "scenery-chain %s" "Scenery tool chain"' % (
        name.upper().replace("-", "\\-"), section, date, version)


def definitions(rows):
    """.TP items of (term, text) pairs."""
    out = []
    for term, text in rows:
        out += [".TP", roff_line(term), roff_line(text)]
    return out


def page(command, program, entry, context):
    synopsis, description, arguments, example = entry
    words = synopsis.split()
    lines = [
        header(command, 1, context["date"], context["version"]),
        ".SH NAME",
        "%s \\- %s" % (command.replace("-", "\\-"), roff_text(context["phrases"][command])),
        ".SH SYNOPSIS",
        "\\fB%s\\fR %s" % (command.replace("-", "\\-"), roff_text(" ".join(words[1:]))),
        ".SH DESCRIPTION",
    ]
    lines += body_roff(description)
    if command != program:
        lines += [".PP", roff_line("Installed as `%s`, a link to `%s/%s`; the batch job and the chain's "
                                   "other programs run it as `%s` from that folder." %
                                   (command, context["private"], program, program))]
    lines.append(".SH OPTIONS")
    lines += body_roff(arguments) if arguments else [".PP", "None."]
    lines.append(".SH ENVIRONMENT")
    lines += definitions(context["environment"])
    lines.append(".SH FILES")
    lines += definitions(context["files"])
    lines.append(".SH EXIT STATUS")
    lines += definitions(context["codes"].get(program, []))
    lines.append(".SH EXAMPLES")
    lines += body_roff(example)
    others = [other for other in context["commands"] if other != command]
    lines += [".SH SEE ALSO", ", ".join("\\fB%s\\fR(1)" % other.replace("-", "\\-") for other in others) +
              ", \\fBscenery\\-chain\\fR(7)"]
    return "\n".join(lines) + "\n"


def layout_page(readme_lines, context):
    """scenery-chain(7): the installed layout and the stand-ins."""
    lines = [
        header("scenery-chain", 7, context["date"], context["version"]),
        ".SH NAME",
        "scenery\\-chain \\- the installed scenery tool chain: its commands, folders and stand\\-ins",
        ".SH DESCRIPTION",
    ]
    lines += body_roff(section_body(readme_lines, "Installed layout"))
    for title, body in sections(section_body(readme_lines, "Programs"), 3):
        if title.lower().startswith("the stand-ins"):
            lines.append(".SH THE STAND-INS")
            lines += body_roff(body)
    lines.append(".SH ENVIRONMENT")
    lines += definitions(context["environment"])
    lines += [".SH SEE ALSO", ", ".join("\\fB%s\\fR(1)" % c.replace("-", "\\-") for c in context["commands"])]
    return "\n".join(lines) + "\n"


def write_page(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as packed:
            packed.write(text.encode("utf-8"))


def main():
    if len(sys.argv) < 5:
        sys.stderr.write("usage: manpages.py README CHANGELOG OUTPUT_DIR VERSION PROGRAM=COMMAND...\n")
        return 2
    readme, changelog, output, version = sys.argv[1:5]
    pairs = [pair.split("=", 1) for pair in sys.argv[5:]]
    with open(readme, encoding="utf-8") as source:
        lines = source.read().splitlines()
    described = programs(lines)
    codes = exit_codes(lines)
    layout = section_body(lines, "Installed layout")
    tables = [[]]
    for line in layout:
        if line.startswith("|"):
            tables[-1].append(line)
        elif tables[-1]:
            tables.append([])
    tables = [table_rows(table) for table in tables if table]
    if len(tables) < 2:
        sys.stderr.write("manpages.py: the installed layout needs its table of commands and of folders\n")
        return 1
    phrases = {plain(cells[0]): plain(cells[2]) for cells in tables[0] if len(cells) >= 3}
    context = {
        "date": changelog_date(changelog),
        "version": version,
        "phrases": phrases,
        "private": "/usr/lib/scenery-chain/bin",
        "codes": codes,
        "environment": [(plain(cells[0]), cells[1]) for cells in table_rows(section_body(lines, "Environment"))],
        "files": [(plain(cells[0]), cells[1]) for cells in tables[1] if len(cells) >= 2],
    }
    # A program is a section whose name has rows in the exit-code table; a
    # section on something else ("### Threads") makes no page.
    pages = [(program, command) for program, command in pairs if program in described and program in codes]
    missing = [command for _, command in pages if command not in phrases]
    if missing:
        sys.stderr.write("manpages.py: no line in the table of commands for %s\n" % ", ".join(missing))
        return 1
    context["commands"] = [command for _, command in pages]
    for folder in ("man1", "man7"):
        path = os.path.join(output, folder)
        if os.path.isdir(path):
            for old in os.listdir(path):
                os.remove(os.path.join(path, old))
    for program, command in pages:
        write_page(os.path.join(output, "man1", command + ".1.gz"),
                   page(command, program, described[program], context))
    write_page(os.path.join(output, "man7", "scenery-chain.7.gz"), layout_page(lines, context))
    return 0


if __name__ == "__main__":
    sys.exit(main())
