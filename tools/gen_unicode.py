#!/usr/bin/env python3
"""Writes core/src/unicode_tables.cpp from the Unicode Character Database.

The tables are committed, so only regenerating them needs the files (Debian's
unicode-data package puts them in /usr/share/unicode):

    python3 tools/gen_unicode.py [--ucd /usr/share/unicode] [--out core/src/unicode_tables.cpp]
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "core", "src", "unicode_tables.cpp")


def data_lines(path):
    """The fields of every data line (comments and blanks left out)."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(text):
    lo, _, hi = text.partition("..")
    return int(lo, 16), int(hi or lo, 16)


def merge(ranges):
    """Sorted, non-overlapping ranges with touching ones joined."""
    out = []
    for lo, hi in sorted(ranges):
        if out and lo <= out[-1][1] + 1:
            out[-1][1] = max(out[-1][1], hi)
        else:
            out.append([lo, hi])
    return out


def property_ranges(path, name):
    return merge(code_range(f[0]) for f in data_lines(path) if f[1] == name)


def unicode_data(path):
    """(code, category, simple upper, simple lower) for every code point,
    with the First>/Last> blocks expanded into one range."""
    rows, first = [], None
    for f in data_lines(path):
        code, name, category = int(f[0], 16), f[1], f[2]
        upper = int(f[12], 16) if f[12] else None
        lower = int(f[13], 16) if f[13] else None
        if name.endswith(", First>"):
            first = code
            continue
        lo = first if name.endswith(", Last>") else code
        first = None
        rows.append((lo, code, category, upper, lower))
    return rows


def category_ranges(rows, categories):
    return merge((lo, hi) for lo, hi, cat, _, _ in rows if cat in categories)


def simple_map(rows, column):
    return {lo: m for lo, _, _, *maps in rows if (m := maps[column]) is not None and m != lo}


def case_runs(mapping):
    """Runs of codes first, first+stride, ... last that all map by the same
    delta; strides of 1 and 2 cover the alternating Latin and Greek blocks."""
    runs = []
    for code in sorted(mapping):
        delta = mapping[code] - code
        if runs:
            first, last, d, stride = runs[-1]
            step = code - last
            if d == delta and (step == stride or (first == last and step in (1, 2))):
                runs[-1] = [first, code, d, step]
                continue
        runs.append([code, code, delta, 1])
    return runs


def special_casing(path, simple_lower, simple_upper):
    """The unconditional full mappings that differ from the simple ones."""
    lower, upper = {}, {}
    for f in data_lines(path):
        if len(f) > 4 and f[4]:
            continue  # conditional (Final_Sigma, language-specific): handled in code or not at all
        code = int(f[0], 16)
        for column, simple, table in ((1, simple_lower, lower), (3, simple_upper, upper)):
            full = [int(x, 16) for x in f[column].split()]
            if full != [simple.get(code, code)]:
                assert len(full) <= 3, f
                table[code] = full
    return lower, upper


def unicode_version(ucd):
    with open(os.path.join(ucd, "DerivedCoreProperties.txt"), encoding="utf-8") as f:
        m = re.search(r"DerivedCoreProperties-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not m:
        sys.exit("gen_unicode.py: cannot read the Unicode version of DerivedCoreProperties.txt")
    return m.group(1)


def hex_cp(c):
    return f"0x{c:04X}"


def range_table(name, ranges):
    body = ",".join(
        ("\n    " if i % 6 == 0 else " ") + f"{{{hex_cp(lo)}, {hex_cp(hi)}}}"
        for i, (lo, hi) in enumerate(ranges))
    return (f"constexpr Range {name}_data[] = {{{body},\n}};\n"
            f"const std::span<const Range> {name}{{{name}_data}};\n")


def run_table(name, runs):
    body = "".join(f"\n    {{{hex_cp(a)}, {hex_cp(b)}, {d}, {s}}}," for a, b, d, s in runs)
    return (f"constexpr CaseRun {name}_data[] = {{{body}\n}};\n"
            f"const std::span<const CaseRun> {name}{{{name}_data}};\n")


def special_table(name, table):
    body = "".join(
        f"\n    {{{hex_cp(c)}, {{{', '.join(hex_cp(x) for x in to)}}}}},"
        for c, to in sorted(table.items()))
    return (f"constexpr SpecialCase {name}_data[] = {{{body}\n}};\n"
            f"const std::span<const SpecialCase> {name}{{{name}_data}};\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", default="/usr/share/unicode")
    parser.add_argument("--out", default=DEFAULT_OUT)
    args = parser.parse_args()
    ucd = lambda name: os.path.join(args.ucd, name)

    version = unicode_version(args.ucd)
    rows = unicode_data(ucd("UnicodeData.txt"))
    upper, lower = simple_map(rows, 0), simple_map(rows, 1)
    special_lower, special_upper = special_casing(ucd("SpecialCasing.txt"), lower, upper)

    parts = [
        f"// Generated by tools/gen_unicode.py from the Unicode {version} character database\n"
        "// (UnicodeData, SpecialCasing, DerivedCoreProperties, PropList). Do not edit;\n"
        "// run the script again instead.\n"
        '#include "base/unicode_tables.h"\n\n'
        "namespace quarv::unicode::tables {\n",
        range_table("alphabetic", property_ranges(ucd("DerivedCoreProperties.txt"), "Alphabetic")),
        range_table("white_space", property_ranges(ucd("PropList.txt"), "White_Space")),
        range_table("numeric", category_ranges(rows, {"Nd", "Nl", "No"})),
        range_table("cased", property_ranges(ucd("DerivedCoreProperties.txt"), "Cased")),
        range_table("case_ignorable",
                    property_ranges(ucd("DerivedCoreProperties.txt"), "Case_Ignorable")),
        run_table("upper_runs", case_runs(upper)),
        run_table("lower_runs", case_runs(lower)),
        special_table("special_upper", special_upper),
        special_table("special_lower", special_lower),
        "}  // namespace quarv::unicode::tables\n",
    ]
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(parts))


if __name__ == "__main__":
    main()
