"""The six checks on a file, with their findings as values: level, count,
and where, numbered as the validator's breaches (HDU 1 the primary HDU,
rows and channels from 1), with indexes that lead back to the arrays."""
import numpy as np
import pytest

import oiexchange
from oiexchange import Level, Location


def observation(nvis2=1):
    """A valid file: two targets, three stations, four channels, nvis2
    OI_VIS2 tables of two rows and an OI_T3 of one."""
    f = oiexchange.new()
    f.add_table("OI_TARGET", {"TARGET_ID": [1, 2], "TARGET": ["HD 1", "HD 2"]})
    f.add_table("OI_ARRAY", {"TEL_NAME": ["A", "B", "C"], "STA_NAME": ["A", "B", "C"],
                             "STA_INDEX": [1, 2, 3], "STAXYZ": np.zeros((3, 3))},
                header={"ARRNAME": "ARR", "FRAME": "GEOCENTRIC"})
    f.add_table("OI_WAVELENGTH", {"EFF_WAVE": [2.0e-6, 2.1e-6, 2.2e-6, 2.3e-6],
                                  "EFF_BAND": np.full(4, 1e-7)},
                header={"INSNAME": "SPECTRO"})
    for _ in range(nvis2):
        f.add_table("OI_VIS2", {"TARGET_ID": [1, 2], "VIS2DATA": np.full((2, 4), 0.5),
                                "VIS2ERR": np.full((2, 4), 0.1),
                                "STA_INDEX": np.array([[1, 2], [2, 3]])},
                    header={"INSNAME": "SPECTRO", "ARRNAME": "ARR"})
    f.add_table("OI_T3", {"TARGET_ID": [1], "T3AMP": np.full((1, 4), 0.5),
                          "T3AMPERR": np.full((1, 4), 0.1),
                          "STA_INDEX": np.array([[1, 2, 3]])},
                header={"INSNAME": "SPECTRO", "ARRNAME": "ARR"})
    return f


def negative_error(f):
    f.vis2[0].vis2err[1, 2] = -0.1


def second_table_negative_error(f):
    f.vis2[1].vis2err[0, 3] = -0.1


def unnormalised_t3amp(f):
    f.t3[0].t3amp[0, 3] = 1.5


def wavelengths_out_of_order(f):
    f.wavelength[0].eff_wave[:] = [2.0e-6, 2.2e-6, 2.1e-6, 2.3e-6]


def duplicate_target(f):
    f.target.bytes("TARGET")[1] = b"HD 1".ljust(16)


def missing_target(f):
    f.vis2[0].target_id[1] = 9


def missing_station(f):
    f.vis2[0].sta_index[0, 1] = 7


def row(kind, hdu, r, channel=None):
    return (kind, hdu, r, channel, None, None, None)


# The HDUs of observation(): 1 primary, 2 OI_TARGET, 3 OI_ARRAY, 4
# OI_WAVELENGTH, then the OI_VIS2 tables and the OI_T3.
CASES = [
    # fault, the check, its level, count, locations (without their text)
    (negative_error, 1, "flagging", Level.NOT_OIFITS, 1, [row("OI_VIS2", 5, 2, 3)]),
    (second_table_negative_error, 2, "flagging", Level.NOT_OIFITS, 1,
     [row("OI_VIS2", 6, 1, 4)]),
    (unnormalised_t3amp, 1, "t3amp", Level.NOT_OIFITS, 1, [row("OI_T3", 6, 1, 4)]),
    (wavelengths_out_of_order, 1, "waveorder", Level.WARNING, 2,
     [("OI_WAVELENGTH", 4, None, 2, "SPECTRO", None, None),
      ("OI_WAVELENGTH", 4, None, 3, "SPECTRO", None, None)]),
    (duplicate_target, 1, "unique_targets", Level.WARNING, 1,
     [("OI_TARGET", 2, None, None, None, 2, "HD 1")]),
    (missing_target, 1, "targets_present", Level.NOT_OIFITS, 1, [row("OI_VIS2", 5, 2)]),
    (missing_station, 1, "elements_present", Level.NOT_OIFITS, 1, [row("OI_VIS2", 5, 1)]),
]


@pytest.mark.filterwarnings("ignore::oiexchange.Warning")
@pytest.mark.parametrize("fault,nvis2,name,level,count,where", CASES,
                         ids=[c[0].__name__ for c in CASES])
def test_a_fault_is_found_by_its_check_and_located(fault, nvis2, name, level,
                                                   count, where):
    f = observation(nvis2)
    assert f.check().level == Level.NONE
    fault(f)
    results = f.check()
    assert [r.name for r in results] == ["unique_targets", "targets_present",
                                         "elements_present", "flagging", "t3amp",
                                         "waveorder"]
    for r in results:
        if r.name != name:
            assert r.passed and r.count == 0 and r.report is None, r.name
    r = results[name]
    assert (r.level, r.count, r.truncated) == (level, count, False)
    assert isinstance(r.level, Level) and r.level.description
    assert [tuple(loc)[:7] for loc in r.locations] == where
    assert r.description and r.description in r.report
    for loc in r.locations:
        assert loc.text in r.report
    assert results.level == level


@pytest.mark.filterwarnings("ignore::oiexchange.Warning")
def test_a_location_leads_back_to_the_value():
    f = observation()
    f.vis2[0].vis2err[1, 2] = -0.25
    loc = f.check()["flagging"].locations[0]
    assert f.hdus[loc.hdu_index] == f.vis2[0]
    assert f.hdus[loc.hdu_index]["VIS2ERR"][loc.row_index, loc.channel_index] == -0.25


@pytest.mark.filterwarnings("ignore::oiexchange.Warning")
def test_only_the_first_nine_locations_are_kept():
    f = observation()
    f.vis2[0].vis2err[:] = -0.1
    f.t3[0].t3amperr[0, :3] = -0.1
    r = f.check()["flagging"]
    assert r.count == 11 and r.truncated and len(r.locations) == 9
    assert r.locations[8] == Location("OI_T3", 6, 1, 1, None, None, None,
                                      "OI_T3 #1 record 1 channel 1")
