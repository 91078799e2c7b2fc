"""Long fuzzing campaign: runs the property tests of tests/raw_module/test_fuzz.py with many random
examples and prints, per function, how many examples were tried and how many broke a property.

    PYTHONPATH=<build>/bindings .venv/bin/python fuzz/long_campaign.py [--examples N]

The count includes the examples Hypothesis replays while shrinking a failure; the first
failure of each function is shrunk and printed in full.  Exits with status 1 if any property
broke.
"""

import argparse
import os
import pathlib
import sys
import time
import traceback

HERE = pathlib.Path(__file__).resolve().parent


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--examples", type=int, default=int(os.environ.get("ZELVIX_FUZZ_EXAMPLES", "100000")),
                        help="examples per function (default ZELVIX_FUZZ_EXAMPLES or 100000)")
    args = parser.parse_args()

    # The profile is chosen when the test module is imported.
    os.environ["ZELVIX_FUZZ_PROFILE"] = "long"
    os.environ["ZELVIX_FUZZ_EXAMPLES"] = str(args.examples)
    sys.path.insert(0, str(HERE.parent / "tests" / "raw_module"))
    import test_fuzz  # noqa: E402 - after the profile is set

    tests = {
        "zelvix_porosity": test_fuzz.test_scenario_driver_answers_every_call_within_bounds,
        "zelvix_porosity_noscenario": test_fuzz.test_custom_driver_answers_every_call_within_bounds,
    }
    broken = False
    for name, test in tests.items():
        start = time.monotonic()
        try:
            test()
            outcome = "all properties held"
        except Exception:  # noqa: BLE001 - reported, then the campaign goes on
            broken = True
            outcome = "PROPERTY BROKEN"
            traceback.print_exc()
        tried, failed = test_fuzz.TALLY[name, "tried"], test_fuzz.TALLY[name, "failed"]
        print(f"{name}: {tried} examples tried, {failed} failed, {time.monotonic() - start:.0f} s: {outcome}",
              flush=True)
    total_tried = sum(count for (_, kind), count in test_fuzz.TALLY.items() if kind == "tried")
    total_failed = sum(count for (_, kind), count in test_fuzz.TALLY.items() if kind == "failed")
    print(f"total: {total_tried} examples tried, {total_failed} failed")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
