"""Reader for the fixed-field records of pipeheat.dat.

pipeheat writes each record as (5(1X,E10.4)): five fields of one blank and a
10-column E field.  An E10.4 field takes one of these forms:

    .2936E+01    -.2936E-03     two exponent digits behind the letter E
    .2936-101    -.2936+105     three exponent digits, the letter E dropped
    .0000E+00                   zero, never signed
    **********                  a value that has no E10.4 form

The three-digit form is why numpy.loadtxt cannot read the file.  A field of
asterisks reads as NaN.
"""

import re

import numpy as np

FIELD_WIDTH = 10
DIGITS = 4  # digits after the point

# Optional minus, the point, the digits, then either E and a signed two-digit
# exponent or a signed three-digit exponent without the letter.
_FIELD = re.compile(r"(-?)\.(\d+)(?:[Ee]([+-]\d{2})|([+-]\d{3}))")


class FieldError(ValueError):
    """A field that is not in any form an E field is written in."""


def parse_field(text):
    """Returns (value, exponent) of one E field, blanks around it allowed.

    value is the decimal number the field shows, rounded once to double;
    exponent is the power of ten after the point (.2936-101 has -101), so the
    last printed digit is worth 10**(exponent - digits).  Asterisks give
    (nan, None).
    """
    stripped = text.strip()
    if stripped and set(stripped) == {"*"}:
        return float("nan"), None
    match = _FIELD.fullmatch(stripped)
    if match is None:
        raise FieldError(f"not an E field: {text!r}")
    sign, digits, two_digit, three_digit = match.groups()
    exponent = int(two_digit if two_digit is not None else three_digit)
    # Python's float() rounds the decimal text correctly to the nearest double.
    value = float(f"{sign}0.{digits}e{exponent}")
    return value, exponent


def last_digit_unit(exponent, digits=DIGITS):
    """The worth of one unit in the last printed digit of an E field."""
    return 10.0 ** (exponent - digits)


def split_record(line, fields=None):
    """The field texts of one record: 1X then a 10-column field, repeated.

    Accepts the file's lines (each field preceded by its blank) and the
    console's (the first blank dropped as carriage control).  Line ends are
    ignored.
    """
    line = line.rstrip("\r\n")
    width = FIELD_WIDTH + 1
    if len(line) % width == FIELD_WIDTH:
        line = " " + line  # a console line: put back the carriage control
    if len(line) % width != 0:
        raise FieldError(f"record of {len(line)} characters is not a number of (1X,E10.4) fields")
    texts = [line[i + 1:i + width] for i in range(0, len(line), width)]
    if fields is not None and len(texts) != fields:
        raise FieldError(f"record has {len(texts)} fields, expected {fields}")
    return texts


def parse_record(line, fields=None):
    """Lists of values and exponents of one record."""
    parsed = [parse_field(text) for text in split_record(line, fields)]
    return [value for value, _ in parsed], [exponent for _, exponent in parsed]


def read_records(path, fields=5):
    """The records of a results file as two arrays of shape (records, fields).

    Returns (values, units): the values the fields show and the worth of one
    unit in each field's last printed digit (NaN for asterisks).
    """
    values = []
    units = []
    with open(path, "r", encoding="ascii", newline="") as stream:
        for number, line in enumerate(stream, start=1):
            if not line.strip():
                continue
            try:
                row, exponents = parse_record(line, fields)
            except FieldError as error:
                raise FieldError(f"{path}:{number}: {error}") from None
            values.append(row)
            units.append([float("nan") if e is None else last_digit_unit(e) for e in exponents])
    return np.array(values, dtype=float), np.array(units, dtype=float)


def load(path, fields=5):
    """The values alone, like numpy.loadtxt would give them."""
    return read_records(path, fields)[0]
