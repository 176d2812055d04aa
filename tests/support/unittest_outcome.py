"""How a Python test file ends for ctest: 1 when a case failed, 77 (registered as the skip code)
when every case that ran passed but some were skipped because their environment is missing, and
0 when everything ran and passed. A case that does not belong in a run is left out of it rather
than skipped.
"""
import sys
import unittest

SKIPPED = 77


def exit_code(result):
    if not result.wasSuccessful():
        return 1
    if result.skipped:
        print("skipped for want of their environment:", file=sys.stderr)
        for case, reason in result.skipped:
            print("  %s: %s" % (case.id(), reason), file=sys.stderr)
        return SKIPPED
    return 0


def main(argv=None, **kwargs):
    """unittest.main, ending the process with the code above."""
    program = unittest.main(argv=argv, exit=False, **kwargs)
    sys.exit(exit_code(program.result))
