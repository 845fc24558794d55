"""The reader of pipeheat's E10.4 records, on every form the format writes."""

import math

import numpy as np
import pytest

from pipeheat_validation import e10

# (field as written, value, exponent)
FIELDS = [
    ("  .2936E+01", 2.936, 1),              # positive, two exponent digits
    (" -.2936E+01", -2.936, 1),             # negative
    ("  .5000E-03", 5.0e-4, -3),
    (" -.5000E-03", -5.0e-4, -3),
    ("  .1600E+03", 160.0, 3),
    ("  .1000E+01", 1.0, 1),                # a carry out of .9999... written one decade up
    ("  .9999E+99", 9.999e98, 99),          # the largest two-digit exponent
    ("  .1000E-98", 1.0e-99, -98),
    ("  .0000E+00", 0.0, 0),                # zero: no sign
    ("  .2936-101", 2.936e-102, -101),      # three digits, no letter E
    (" -.2936-101", -2.936e-102, -101),     # negative: all ten columns
    ("  .1234+100", 1.234e99, 100),         # positive three-digit exponent
    (" -.1797+309", -1.797e308, 309),
    ("  .4941-323", 4.941e-324, -323),      # the smallest denormal's decade
]


@pytest.mark.parametrize("text,value,exponent", FIELDS)
def test_every_form_reads_to_its_value_and_exponent(text, value, exponent):
    read_value, read_exponent = e10.parse_field(text)
    assert read_exponent == exponent
    assert read_value == value
    assert math.copysign(1.0, read_value) == math.copysign(1.0, value)


def test_unit_of_the_last_digit_follows_the_exponent():
    assert e10.last_digit_unit(1) == pytest.approx(1e-3, rel=1e-15)
    assert e10.last_digit_unit(-101) == pytest.approx(1e-105, rel=1e-15)
    assert e10.last_digit_unit(0) == pytest.approx(1e-4, rel=1e-15)


def test_asterisks_read_as_nan():
    value, exponent = e10.parse_field("**********")
    assert math.isnan(value) and exponent is None


@pytest.mark.parametrize("text", [
    "1.2936E+01",   # a digit before the point
    ".2936E+1",     # one exponent digit
    ".2936E+101",   # three digits behind the letter
    ".2936-10",     # two digits without the letter
    ".2936",        # no exponent
    "",             # nothing
    "* *",
    ". E+00",
])
def test_malformed_fields_are_rejected(text):
    with pytest.raises(e10.FieldError):
        e10.parse_field(text)


def test_file_and_console_lines_give_the_same_record():
    file_line = "  .1000E-03  .2844E+02  .2936-101  .8690E-02  .8238E+00\r\n"
    console_line = file_line[1:]
    expected = [1e-4, 28.44, 2.936e-102, 8.69e-3, 0.8238]
    assert e10.parse_record(file_line, 5)[0] == expected
    assert e10.parse_record(console_line, 5)[0] == expected


def test_a_negative_field_filling_its_ten_columns_is_split_at_the_right_place():
    values, exponents = e10.parse_record(" -.2936-101 -.1000E+01", 2)
    assert values == [-2.936e-102, -1.0]
    assert exponents == [-101, 1]


@pytest.mark.parametrize("line,fields", [
    ("  .1000E-03  .2844E+02 ", 2),                           # a stray column
    ("  .1000E-03  .2844E+02  .2936-101", 2),                 # too many fields
])
def test_records_of_the_wrong_shape_are_rejected(line, fields):
    with pytest.raises(e10.FieldError):
        e10.parse_record(line, fields)


def test_the_committed_results_file_reads_whole(golden_records_path):
    values, units = e10.read_records(golden_records_path)
    assert values.shape == (151, 5) and units.shape == (151, 5)
    # z: the inlet, 100 steps of 1e-4, then 50 of 0.01 ending at 0.51.
    expected_z = np.concatenate([np.arange(101) * 1e-4, 0.01 + np.arange(1, 51) * 0.01])
    np.testing.assert_allclose(values[:, 0], expected_z, rtol=5e-4, atol=0)
    assert values[1, 2] == 1.899e-102          # the three-digit form, as in the file
    assert units[1, 2] == pytest.approx(1e-105, rel=1e-15)
    assert list(values[0]) == [0.0, 160.0, 0.0, 3.086e-4, 0.0]
    assert list(values[-1]) == [0.51, 3.68, 0.9646, 0.9803, 0.9995]
