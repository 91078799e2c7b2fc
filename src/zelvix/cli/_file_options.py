"""What every command that reads a log has of its options: those that say how INPUT is read
(--units-row, --unit-of, --null, --delimiter) and their checks, and the types of NAME=VALUE
pairs and of a CSV separator."""

from __future__ import annotations

import argparse
from typing import Any

from zelvix.io.stream import FORMATS, lookup


def pair(text: str) -> tuple[str, str]:
    """NAME=VALUE, as --map, --set and --unit-of give it."""
    name, sep, value = text.partition("=")
    if not sep or not name.strip() or not value.strip():
        raise argparse.ArgumentTypeError(f"{text!r} is not NAME=VALUE")
    return name.strip(), value.strip()


def delimiter(text: str) -> str:
    """The separator of a CSV file: one character, or its name ('tab')."""
    named = {"tab": "\t", "\\t": "\t", "comma": ",", "semicolon": ";", "pipe": "|"}
    found = named.get(text.lower(), text)
    if len(found) != 1 or found in '"\r\n':
        raise argparse.ArgumentTypeError(f"{text!r} is not one character (or 'tab')")
    return found


def add_input_options(files: Any, unit_example: str, delimiter_note: str = "") -> None:
    """--units-row, --unit-of, --null and --delimiter in the argument group `files`; the help of
    --unit-of gives `unit_example`, that of --delimiter ends with `delimiter_note`."""
    files.add_argument(
        "--units-row",
        action="store_true",
        help="a CSV INPUT's line after the header holds the unit of each column (an empty cell: none)",
    )
    files.add_argument(
        "--unit-of",
        metavar="COLUMN=UNIT",
        action="append",
        default=[],
        dest="unit_of",
        type=pair,
        help=f"the unit INPUT's column COLUMN is in, in place of the one the file gives, e.g. {unit_example}; "
        "repeatable",
    )
    files.add_argument(
        "--null",
        metavar="VALUE",
        action="append",
        default=[],
        dest="nulls",
        help="a value that stands for no value in INPUT, besides its own (LAS NULL, empty cells, Parquet "
        "nulls): a number (-9999 is also -9999.0) or a spelling such as ERR; repeatable",
    )
    files.add_argument(
        "--delimiter",
        metavar="CHAR",
        type=delimiter,
        help="the separator of a CSV INPUT: ',', ';', '|' or 'tab' (default: the one of these its header "
        f"line has most of){delimiter_note}",
    )


def check_input(args: argparse.Namespace, parser: argparse.ArgumentParser) -> None:
    """INPUT's format, and the options that only a CSV INPUT takes."""
    if args.input.suffix.lower() not in FORMATS:
        parser.error(f"{args.input}: unknown format {args.input.suffix!r}; use {', '.join(FORMATS)}")
    csv_input = args.input.suffix.lower() == ".csv"
    if args.units_row and not csv_input:
        parser.error(f"--units-row: {args.input} is not a CSV file (LAS and Parquet carry their units)")
    if args.delimiter is not None and not csv_input:
        parser.error(f"--delimiter: {args.input} is not a CSV file")


def read_unit_of(pairs: list[tuple[str, str]], parser: argparse.ArgumentParser) -> dict[str, str]:
    """--unit-of COLUMN=UNIT, checked: column -> the unit it is in, in place of the file's."""
    unit_of: dict[str, str] = {}
    for column, text in pairs:
        if column in unit_of:
            parser.error(f"--unit-of {column} is given twice")
        if lookup(text) is None:
            parser.error(f"--unit-of {column}={text}: {text!r} is not a unit zelvix knows")
        unit_of[column] = text
    return unit_of
