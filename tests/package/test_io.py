"""zelvix.io: logs as they come (LAS 2.0 wrapped, LAS 1.2, CSV with other separators and a units
row) read into SI, every unit spelling of the table against values worked out by hand (and
against pint's definitions), and the frames written back."""

import re

import numpy as np
import pytest

pa = pytest.importorskip("pyarrow")
pytest.importorskip("pandas")
lasio = pytest.importorskip("lasio")

from zelvix.io import LogError, read_log, write_log  # noqa: E402 (after the skips: needs the files extra)

FOOT = 0.3048  # m

# A wrapped LAS 2.0 file the way a logging company writes one: a full well section, a parameter
# section, sonic and shear slowness in US/F, density in G/CM3, porosity in M3/M3, water
# saturation in %, gamma ray in GAPI, and NULLs.
WRAPPED = """\
~VERSION INFORMATION
 VERS.                  2.0 :   CWLS LOG ASCII STANDARD -VERSION 2.0
 WRAP.                  YES :   MULTIPLE LINES PER DEPTH STEP
~WELL INFORMATION
#MNEM.UNIT    DATA                      DESCRIPTION
#----- -----  ----------                -------------------------
 STRT.M       1500.0000                 : START DEPTH
 STOP.M       1501.5000                 : STOP DEPTH
 STEP.M       0.5000                    : STEP
 NULL.        -999.25                   : NULL VALUE
 COMP.        ANY OIL COMPANY INC.      : COMPANY
 WELL.        ZX-7 12-34-56             : WELL
 FLD .        WILDCAT                   : FIELD
 SRVC.        ANY LOGGING COMPANY LTD.  : SERVICE COMPANY
 DATE.        13-DEC-86                 : LOG DATE
~CURVE INFORMATION
 DEPT.M                                 : 1  DEPTH
 DT  .US/F                              : 2  SONIC TRANSIT TIME
 DTS .US/F                              : 3  SHEAR TRANSIT TIME
 RHOB.G/CM3                             : 4  BULK DENSITY
 PHIT.M3/M3                             : 5  TOTAL POROSITY
 SW  .%                                 : 6  WATER SATURATION
 GR  .GAPI                              : 7  GAMMA RAY
~PARAMETER INFORMATION
 BHT .DEGC    35.5                      : BOTTOM HOLE TEMPERATURE
 RMF .OHMM    0.216                     : MUD FILTRATE RESISTIVITY
~A
 1500.000
   71.2000  130.5000    2.4500    0.2150   45.0000
   60.1000
 1500.500
   72.0000  -999.25     2.4400   -999.25   48.0000
   61.3000
 1501.000
   69.5000  125.0000    2.4700    0.1980   52.5000
   58.0000
 1501.500
   80.0000  150.0000  -999.25     0.2500  100.0000
   95.5000
"""

# A LAS 1.2 file: values of the well section where 1.2 puts them (after the colon), depth in FT.
LAS12 = """\
~VERSION INFORMATION
 VERS.                          1.2:   CWLS LOG ASCII STANDARD - VERSION 1.2
 WRAP.                          NO:   ONE LINE PER DEPTH STEP
~WELL INFORMATION BLOCK
#MNEM.UNIT       DATA TYPE    INFORMATION
#---------    -------------   ------------------------------
 STRT.FT        5000.0000:
 STOP.FT        5001.0000:
 STEP.FT           0.5000:
 NULL.          -999.2500:
 COMP.             COMPANY:   ANY OIL COMPANY LTD.
 WELL.                WELL:   ANY ET AL OIL WELL #12
~CURVE INFORMATION
 DEPT.FT                  :   1  DEPTH
 DT  .USEC/FT             :   2  SONIC TRANSIT TIME
 RHOB.G/C3                :   3  BULK DENSITY
 NPHI.PU                  :   4  NEUTRON POROSITY
~A  DEPTH     DT       RHOB     NPHI
 5000.000  60.000   2.6500   12.000
 5000.500  -999.2500 2.6600  13.000
 5001.000  61.000   2.6700   14.000
"""

# Every spelling of the unit table: the value in the file, the value in SI worked out by hand,
# and the SI unit.  Upper and lower case both occur in logs.
ALIASES = [
    ("M", 1500.0, 1500.0, "m"),
    ("F", 1000.0, 304.8, "m"),
    ("FT", 5000.0, 1524.0, "m"),
    ("US/F", 100.0, 1 / 3048.0, "s/m"),  # 100 us/ft is 3048 m/s
    ("US/FT", 50.0, 1 / 6096.0, "s/m"),
    ("usec/ft", 200.0, 1 / 1524.0, "s/m"),
    ("US/M", 250.0, 1 / 4000.0, "s/m"),
    ("S/M", 2.5e-4, 2.5e-4, "s/m"),
    ("M/S", 3000.0, 3000.0, "m/s"),
    ("FT/S", 10000.0, 3048.0, "m/s"),
    ("KM/S", 3.5, 3500.0, "m/s"),
    ("G/C3", 2.65, 2650.0, "kg/m3"),
    ("g/cc", 1.03, 1030.0, "kg/m3"),
    ("G/CM3", 2.71, 2710.0, "kg/m3"),
    ("K/M3", 2650.0, 2650.0, "kg/m3"),
    ("KG/M3", 1030.0, 1030.0, "kg/m3"),
    ("V/V", 0.25, 0.25, ""),
    ("M3/M3", 0.3, 0.3, ""),
    ("DEC", 0.12, 0.12, ""),
    ("DECP", 0.18, 0.18, ""),
    ("FRAC", 0.4, 0.4, ""),
    ("%", 25.0, 0.25, ""),
    ("pu", 18.0, 0.18, ""),
    ("PPM", 35000.0, 0.035, ""),
    ("GPA", 37.0, 3.7e10, "Pa"),
    ("MPA", 25.0, 2.5e7, "Pa"),
    ("KPA", 101.325, 101325.0, "Pa"),
    ("PA", 5.0, 5.0, "Pa"),
    ("PSI", 1000.0, 6894757.293168361, "Pa"),  # 1 psi = 0.45359237 kg x 9.80665 m/s2 / (0.0254 m)2
    ("BAR", 250.0, 2.5e7, "Pa"),
    ("DEGC", 100.0, 373.15, "K"),
    ("DEGF", 212.0, 373.15, "K"),  # water boils at 212 F
    ("degf", 32.0, 273.15, "K"),  # and freezes at 32 F
    ("K", 300.0, 300.0, "K"),
    ("MD", 500.0, 4.934615e-13, "m2"),  # 1 mD = 9.86923e-16 m2
    ("D", 1.5, 1.4803845e-12, "m2"),
    ("M2", 1e-13, 1e-13, "m2"),
    ("CP", 0.5, 5e-4, "Pa.s"),
    ("Pa.s", 0.001, 0.001, "Pa.s"),
    ("HZ", 50.0, 50.0, "Hz"),
    ("KHZ", 10.0, 1e4, "Hz"),
    ("MHZ", 0.5, 5e5, "Hz"),  # megahertz: a log has no millihertz
    ("F/S", 5000.0, 1524.0, "m/s"),
    ("S", 2.0, 2.0, "s"),
    ("MS", 250.0, 0.25, "s"),
    ("US", 400.0, 4e-4, "s"),
    ("DEG", 30.0, 30.0, "deg"),
    ("RAD", np.pi / 6, 30.0, "deg"),
    ("cm", 21.6, 0.216, "m"),
    # Spellings with blanks: pint would read "DEG C" as a degree times the speed of light.
    ("DEG C", 100.0, 373.15, "K"),
    ("deg F", 212.0, 373.15, "K"),
    ("US / FT", 100.0, 1 / 3048.0, "s/m"),
    ("USEC/F", 100.0, 1 / 3048.0, "s/m"),
    ("GM/CC", 2.65, 2650.0, "kg/m3"),
    # What vendors write.  Porosity units of a limestone, sandstone or dolomite matrix, and the
    # other ways of writing a percentage or a decimal fraction:
    *((unit, 20.0, 0.2, "") for unit in ("LPU", "SPU", "DPU", "PERCNT", "PCT", "P.U.", "PERCENT", "PCNT")),
    *((unit, 0.2, 0.2, "") for unit in ("CFCF", "DECIMAL", "FRACT", "FRACTION", "FT3/FT3", "CF/CF", "VOL/VOL")),
    *((unit, 0.2, 0.2, "") for unit in ("UNITLESS", "DIMENSIONLESS", "NONE", "-")),
    ("KPPM", 35.0, 0.035, ""),  # thousands of ppm, as salinities are given
    # grams (G, GM, GR, GRM) per cubic centimetre: GR/CC is no grain per cc (2.45 -> 158.76 kg/m3)
    *((unit, 2.45, 2450.0, "kg/m3") for unit in ("GM/CM3", "GR/CC", "GRM/CC", "GR/CM3", "GRM/CM3", "GM/C3")),
    *((unit, 2.45, 2450.0, "kg/m3") for unit in ("G/CM\u00b3", "g/cm^3", "G/ML")),
    ("LB/FT3", 1.0, 16.018463373960138, "kg/m3"),  # 0.45359237 kg / (0.3048 m)^3
    ("PPG", 1.0, 119.82642731689663, "kg/m3"),  # a mud weight: 0.45359237 kg / (231 (0.0254 m)^3)
    # slowness; the micro sign and the Greek mu both as "u"
    *((unit, 100.0, 1 / 3048.0, "s/m") for unit in ("USFT", "US/FEET", "US/FOOT", "USEC/FEET")),
    *((unit, 100.0, 1 / 3048.0, "s/m") for unit in ("\u00b5s/ft", "\u03bcs/ft")),
    ("USEC/M", 250.0, 1 / 4000.0, "s/m"),
    ("S/FT", 0.001, 0.001 / 0.3048, "s/m"),
    *((unit, 10.0, 3.048, "m/s") for unit in ("FT/SEC", "F/SEC")),
    ("M/SEC", 3000.0, 3000.0, "m/s"),
    ("KM/SEC", 3.5, 3500.0, "m/s"),
    ("KFT/S", 10.0, 3048.0, "m/s"),
    # moduli of rock in 10^6 psi (MPSI is no milli-psi), 10^3 psi
    ("MPSI", 5.0, 5.0 * 6894757293.168361, "Pa"),
    ("MMPSI", 5.0, 5.0 * 6894757293.168361, "Pa"),
    ("KPSI", 2.0, 2000.0 * 6894.757293168361, "Pa"),
    ("PSIA", 1000.0, 6894757.293168361, "Pa"),
    ("KBAR", 0.5, 5e7, "Pa"),
    ("ATM", 2.0, 202650.0, "Pa"),
    # angles in words (DEGREES is no radian)
    *((unit, 30.0, 30.0, "deg") for unit in ("DEGREES", "DEGS", "DEGREE", "\u00b0")),
    *((unit, np.pi, 180.0, "deg") for unit in ("RADIAN", "RADIANS")),
    *((unit, 100.0, 373.15, "K") for unit in ("\u00b0C", "\u00baC")),
    ("\u00b0F", 212.0, 373.15, "K"),
    *((unit, 300.0, 300.0, "K") for unit in ("DEGK", "KELVIN")),
    *((unit, 3.0, 3.0, "m") for unit in ("METER", "METERS", "METRE", "METRES")),
    *((unit, 10.0, 3.048, "m") for unit in ("FEET", "FOOT")),
    ("KM", 1.5, 1500.0, "m"),
    ("DARCY", 2.0, 2 * 9.86923e-13, "m2"),
    ("UM2", 0.5, 5e-13, "m2"),
    ("m^2", 1e-13, 1e-13, "m2"),
    ("PA S", 0.001, 0.001, "Pa.s"),
    *((unit, 0.5, 5e-4, "Pa.s") for unit in ("MPA.S", "mPa s")),  # the millipascal second, as cP
    *((unit, 2.0, 2.0, "s") for unit in ("SEC",)),
    ("MSEC", 250.0, 0.25, "s"),
    ("USEC", 400.0, 4e-4, "s"),
    ("MIN", 2.0, 120.0, "s"),
    ("HR", 1.5, 5400.0, "s"),
]
# Units left as they are: the value and the unit stay those of the file.
# CPS is a nuclear tool's counts per second, not pint's cycles per second.
KEPT = [
    ("GAPI", 85.0),
    ("API", 120.0),
    ("OHMM", 2.5),
    ("OHM.M", 20.0),
    ("MV", -30.0),
    ("IN", 8.5),
    ("MM", 216.0),
    ("CPS", 1500.0),
    # INCHES like IN; resistivity and conductivity spellings; the photoelectric factor;
    # attenuation in decibels or nepers per length, never a length (DB/FT is no decibarn)
    *((unit, 8.5) for unit in ("INCH", "INCHES", "OHM-M", "OHM/M", "MMHO/M", "MMHOS/M", "B/E")),
    *((unit, 1.5) for unit in ("DB", "DB/FT", "dB/m", "Np/m")),
]
# Spellings the table does not hold: kept as written, reported as no unit known, values as
# they are (pint would have read GR/CC as grains, DB/FT as decibarns per foot, and failed on
# the dimension of dB/ft).
UNKNOWN = ["XYZ", "HHMMSS", "C", "KG", "GRAINS/CC", "1/S", "x" * 32000]


def test_every_unit_of_the_table_is_read_into_si(tmp_path):
    cases = [
        *ALIASES,
        *((unit, value, value, unit) for unit, value in KEPT),
        *((unit, 7.0, 7.0, None) for unit in UNKNOWN),
    ]
    names = [f"c{i}" for i in range(len(cases))]
    given = tmp_path / "units.csv"
    given.write_text(
        ",".join(names) + "\n" + ",".join(c[0] for c in cases) + "\n" + ",".join(repr(c[1]) for c in cases) + "\n"
    )
    frame = read_log(given)  # the units row is recognised: no number in it, units of the table
    for name, (unit, _, si_value, si_unit) in zip(names, cases):
        np.testing.assert_allclose(frame[name].to_numpy(), [si_value], rtol=1e-12, atol=0, err_msg=unit[:20])
        assert frame.attrs["units"][name] == si_unit, unit[:20]
        assert frame.attrs["file_units"][name] == unit


# Spellings of the table and the same unit as pint defines it, in pint's spelling of the SI
# unit: the factors agree with a library's own definitions (the millidarcy aside: zelvix.units
# rounds it to 9.86923e-16 m2).
PINT = {
    "US/FT": ("microsecond / foot", "s/m"),
    "USEC/M": ("microsecond / meter", "s/m"),
    "KFT/S": ("kilofoot / second", "m/s"),
    "GR/CC": ("gram / centimeter ** 3", "kg/m**3"),
    "LB/FT3": ("pound / foot ** 3", "kg/m**3"),
    "PPG": ("pound / gallon", "kg/m**3"),
    "MPSI": ("megapsi", "Pa"),
    "KPSI": ("kilopsi", "Pa"),
    "KBAR": ("kilobar", "Pa"),
    "ATM": ("atmosphere", "Pa"),
    "CP": ("centipoise", "Pa*s"),
    "MPA.S": ("millipascal * second", "Pa*s"),
    "UM2": ("micrometer ** 2", "m**2"),
    "RADIANS": ("radian", "degree"),
    "HR": ("hour", "s"),
    "MIN": ("minute", "s"),
    "FEET": ("foot", "m"),
    "KPPM": ("permille", "dimensionless"),
}


def test_the_factors_agree_with_pints_definitions():
    pint = pytest.importorskip("pint")
    from zelvix.io.stream import lookup

    registry = pint.UnitRegistry()
    for spelling, (definition, si) in PINT.items():
        expected = registry.Quantity(1.0, definition).to(si).magnitude
        assert lookup(spelling).factor == pytest.approx(expected, rel=1e-12), spelling


@pytest.mark.parametrize(("bom", "newline"), [("", "\n"), ("\ufeff", "\r\n")])  # as Windows tools save it too
def test_a_wrapped_las_2_log_in_log_units(tmp_path, bom, newline):
    given = tmp_path / "well.las"
    given.write_bytes((bom + WRAPPED.replace("\n", newline)).encode("utf-8"))
    frame = read_log(given)
    assert list(frame.columns) == ["DEPT", "DT", "DTS", "RHOB", "PHIT", "SW", "GR"]
    nan = np.nan
    want = {
        "DEPT": [1500.0, 1500.5, 1501.0, 1501.5],
        "DT": [71.2e-6 / FOOT, 72e-6 / FOOT, 69.5e-6 / FOOT, 80e-6 / FOOT],
        "DTS": [130.5e-6 / FOOT, nan, 125e-6 / FOOT, 150e-6 / FOOT],
        "RHOB": [2450.0, 2440.0, 2470.0, nan],
        "PHIT": [0.215, nan, 0.198, 0.25],
        "SW": [0.45, 0.48, 0.525, 1.0],
        "GR": [60.1, 61.3, 58.0, 95.5],
    }
    for name, values in want.items():
        np.testing.assert_allclose(frame[name].to_numpy(), values, rtol=1e-12, err_msg=name)
    # 71.2 us/ft is 4280.9 m/s: the slowness is its reciprocal.
    np.testing.assert_allclose(1 / frame["DT"][0], 304800 / 71.2, rtol=1e-12)
    assert frame.attrs["units"] == {
        "DEPT": "m",
        "DT": "s/m",
        "DTS": "s/m",
        "RHOB": "kg/m3",
        "PHIT": "",
        "SW": "",
        "GR": "GAPI",
    }
    assert frame.attrs["file_units"]["DT"] == "US/F"
    well = {item[0]: item for item in frame.attrs["las"]["well"]}
    assert well["WELL"][2] == "ZX-7 12-34-56" and well["COMP"][2] == "ANY OIL COMPANY INC."
    assert frame.attrs["las"]["parameter"][0][:3] == ["BHT", "DEGC", 35.5]
    assert frame.attrs["las"]["descriptions"]["RHOB"] == "4  BULK DENSITY"


def test_a_las_1_2_log(tmp_path):
    given = tmp_path / "old.las"
    given.write_text(LAS12)
    frame = read_log(given)
    np.testing.assert_allclose(frame["DEPT"], [1524.0, 1524.1524, 1524.3048], rtol=1e-12)
    np.testing.assert_allclose(frame["DT"], [1 / 5080.0, np.nan, 1 / (304800 / 61.0)], rtol=1e-12)
    np.testing.assert_allclose(frame["RHOB"], [2650.0, 2660.0, 2670.0], rtol=1e-12)
    np.testing.assert_allclose(frame["NPHI"], [0.12, 0.13, 0.14], rtol=1e-12)
    well = {item[0]: item[2] for item in frame.attrs["las"]["well"]}
    assert well["WELL"] == "ANY ET AL OIL WELL #12"


@pytest.mark.parametrize(
    ("text", "options"),
    [
        # Excel in much of Europe: ';' between the fields, a units row, '#' comments.
        ("# export\ndepth;phit;rhob\nm;%;g/cm3\n1500;20;2.45\n1500.5;;2.40\n", {}),
        # Tab-separated with a byte-order mark and Windows line ends.
        ("\ufeffdepth\tphit\trhob\r\nM\tPU\tG/C3\r\n1500\t20\t2.45\r\n1500.5\t\t2.40\r\n", {}),
        # '|' and the units row said, not guessed.
        ("depth|phit|rhob\nm|%|g/cc\n1500|20|2.45\n1500.5| |2.40\n", {"units_row": True}),
        # A quoted name holding a comma does not make the file comma-separated.
        (
            'depth;"phit, total, v/v";rhob\nm;%;kg/m3\n1500;20;2450\n1500.5;;2400\n',
            {"names": ["depth", "phit, total, v/v", "rhob"]},
        ),
        # Forced separator.
        ("depth;phit;rhob\nm;%;kg/m3\n1500;20;2450\n1500.5;;2400\n", {"delimiter": ";"}),
    ],
)
def test_csv_files_as_spreadsheets_write_them(tmp_path, text, options):
    given = tmp_path / "log.csv"
    given.write_bytes(text.encode("utf-8"))
    names = options.pop("names", ["depth", "phit", "rhob"])
    frame = read_log(given, **options).set_axis(["depth", "phit", "rhob"], axis=1)
    assert list(frame.attrs["units"]) == names
    np.testing.assert_allclose(frame["depth"], [1500.0, 1500.5], rtol=1e-12)
    np.testing.assert_allclose(frame["phit"], [0.2, np.nan], rtol=1e-12)
    np.testing.assert_allclose(frame["rhob"], [2450.0, 2400.0], rtol=1e-12)
    assert list(frame.attrs["units"].values()) == ["m", "", "kg/m3"]


def test_units_in_brackets_are_read_as_the_table_has_them(tmp_path):
    # Spreadsheets often write the units row as "(us/ft)" or "[g/cm3]": the row is still
    # recognised, and the factor is the table's (pint's us/ft differs from it in the last bit).
    given = tmp_path / "log.csv"
    given.write_text("DT,RHOB,PHIT\n(us/ft),[g/cm3], ( % ) \n100,2.65,20\n")
    frame = read_log(given)
    assert frame["DT"][0] == 100 * (1e-6 / FOOT)  # 1 / 3048 m/s, with the factor of US/FT
    assert frame["RHOB"][0] == 2650.0 and frame["PHIT"][0] == 0.2
    assert frame.attrs["units"] == {"DT": "s/m", "RHOB": "kg/m3", "PHIT": ""}
    assert frame.attrs["file_units"] == {"DT": "(us/ft)", "RHOB": "[g/cm3]", "PHIT": "( % )"}


def test_a_csv_without_units_is_left_as_it_is(tmp_path):
    given = tmp_path / "plugs.csv"
    given.write_text("name,porosity,note\nplug 1,0.2,clean\nplug 2,,\n")
    frame = read_log(given)
    assert list(frame["name"]) == ["plug 1", "plug 2"]
    np.testing.assert_array_equal(frame["porosity"], [0.2, np.nan])
    assert frame.attrs["units"] == {"name": None, "porosity": None, "note": None}
    assert frame.attrs["file_units"] == {"name": "", "porosity": "", "note": ""}


def test_las_written_back_keeps_the_header_units_and_nulls(tmp_path):
    given, out = tmp_path / "well.las", tmp_path / "out.las"
    given.write_text(WRAPPED)
    frame = read_log(given)
    write_log(frame, out)
    text = out.read_text()
    assert "NULL." in text and "-999.25" in text and "ZX-7 12-34-56" in text and "BOTTOM HOLE TEMPERATURE" in text
    las = lasio.read(str(out))
    assert {c.mnemonic: c.unit for c in las.curves} == {
        "DEPT": "m",
        "DT": "s/m",
        "DTS": "s/m",
        "RHOB": "kg/m3",
        "PHIT": "V/V",  # a fraction says so, and reads back as one
        "SW": "V/V",
        "GR": "GAPI",
    }
    back = read_log(out)
    for name in frame.columns:
        np.testing.assert_array_equal(back[name], frame[name], err_msg=name)  # every digit written
    assert back.attrs["las"]["parameter"][0][:3] == ["BHT", "DEGC", 35.5]

    # In the log's own units again: the file's numbers.
    write_log(frame, out, units={"DT": "US/F", "RHOB": "g/cm3", "SW": "%"})
    las = lasio.read(str(out))
    assert (las.curves["DT"].unit, las.curves["RHOB"].unit, las.curves["SW"].unit) == ("US/F", "g/cm3", "%")
    np.testing.assert_allclose(las["DT"], [71.2, 72.0, 69.5, 80.0], rtol=1e-12)
    np.testing.assert_allclose(las["RHOB"], [2.45, 2.44, 2.47, np.nan], rtol=1e-12)
    np.testing.assert_allclose(las["SW"], [45.0, 48.0, 52.5, 100.0], rtol=1e-12)


def test_a_velocity_written_as_a_slowness_and_back(tmp_path):
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({"depth": [1000.0, 1000.5], "vp": [3048.0, 4000.0]})
    frame.attrs["units"] = {"depth": "m", "vp": "m/s"}
    out = tmp_path / "out.csv"
    write_log(frame, out, units={"vp": "us/ft"})
    assert out.read_text().splitlines()[:2] == ["depth,vp", "m,us/ft"]
    back = read_log(out)
    np.testing.assert_allclose(back["vp"], [1e-6 / FOOT * 100, 1e-6 / FOOT * 76.2], rtol=1e-12)  # 304800 / vp us/ft
    write_log(back, out, units={"vp": "km/s"})  # a slowness in SI written as a velocity
    np.testing.assert_allclose(read_log(out)["vp"], [3048.0, 4000.0], rtol=1e-12)


def test_parquet_keeps_units_and_nulls(tmp_path):
    given, out = tmp_path / "well.las", tmp_path / "well.parquet"
    given.write_text(WRAPPED)
    frame = read_log(given)
    write_log(frame, out)
    schema = pa.parquet.read_schema(out)
    assert schema.field("RHOB").metadata[b"unit"] == b"kg/m3"
    back = read_log(out)
    assert back.attrs["units"] == frame.attrs["units"]
    for name in frame.columns:
        np.testing.assert_array_equal(back[name], frame[name])


def test_write_log_refuses_what_the_format_cannot_hold(tmp_path):
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({"depth": [1.0, 2.0], "note": ["a", "b"], "rhob": [2.4, 2.5]})
    frame.attrs["units"] = {"depth": "m", "note": None, "rhob": "kg/m3"}
    cases = [
        (tmp_path / "out.csv", {"rhob": "us/ft"}, "column rhob is in kg/m3, which us/ft (a slowness) cannot express"),
        (tmp_path / "out.csv", {"rhob": "zorks"}, "column rhob: 'zorks' is not a unit zelvix knows"),
        (tmp_path / "out.txt", {}, "unknown format '.txt'"),
    ]
    for path, units, message in cases:
        with pytest.raises(LogError, match=re.escape(message)):
            write_log(frame, path, units=units)
    assert sorted(p.name for p in tmp_path.iterdir()) == []
    with pytest.raises(LogError, match=r"no\.las: No such file or directory"):
        read_log(tmp_path / "no.las")


def test_the_data_section_streams_across_blocks(tmp_path, monkeypatch):
    from zelvix.io import _las

    monkeypatch.setattr(_las, "LAS_BLOCK_BYTES", 50)  # a couple of lines a block
    depth = 2000.0 + 0.25 * np.arange(40)
    dt = np.linspace(60.0, 110.0, 40)
    dt[17] = np.nan
    lines = [" ".join("-999.25" if np.isnan(v) else repr(float(v)) for v in row) for row in zip(depth, dt)]
    head = LAS12.split("~CURVE", maxsplit=1)[0].replace(".FT ", ".M  ") + "~CURVE\n DEPT.M :\n DT.US/M :\n~A\n"
    head = head.replace("5001.0000", "2009.75")  # STOP: the last depth
    given = tmp_path / "long.las"
    given.write_text(head + "\n".join(lines) + "\n")
    frame = read_log(given)
    np.testing.assert_array_equal(frame["DEPT"], depth)
    np.testing.assert_allclose(frame["DT"], dt * 1e-6, rtol=1e-12)

    lines[29] = lines[29].replace(" ", " abc ")  # one value too many
    given.write_text(head + "\n".join(lines) + "\n")
    line = head.count("\n") + 30  # the file's own line
    with pytest.raises(LogError, match=rf"long\.las line {line}: 3 values where the curve section has 2 curves"):
        read_log(given)
    lines[29] = lines[29].replace(" abc ", " ")
    lines[33] = f"{depth[33]!r} n/a"
    given.write_text(head + "\n".join(lines) + "\n")
    frame = read_log(given)  # a curve that is not numbers stays text
    assert frame["DT"][33] == "n/a" and frame["DT"].isna()[17] and float(frame["DT"][0]) == 60.0
