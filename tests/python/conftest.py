"""Test setup: the helper tables in native_api.py are importable from every test
module, whichever import mode pytest runs in."""

import pathlib
import sys

_HERE = str(pathlib.Path(__file__).resolve().parent)
if _HERE not in sys.path:
    sys.path.insert(0, _HERE)
