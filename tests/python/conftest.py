"""Test setup: the helper tables in native_api.py are importable from every test
module, whichever import mode pytest runs in; the command-line tool's default
store goes to a cache folder of the tests' own."""

import os
import pathlib
import sys

import pytest

_HERE = str(pathlib.Path(__file__).resolve().parent)
if _HERE not in sys.path:
    sys.path.insert(0, _HERE)


@pytest.fixture(autouse=True, scope="session")
def private_cache_folder(tmp_path_factory):
    """The command-line tool files into a store in the user's cache folder by
    default: the tests' runs of it use a folder of their own."""
    previous = os.environ.get("XDG_CACHE_HOME")
    os.environ["XDG_CACHE_HOME"] = str(tmp_path_factory.mktemp("cache"))
    yield
    if previous is None:
        del os.environ["XDG_CACHE_HOME"]
    else:
        os.environ["XDG_CACHE_HOME"] = previous
