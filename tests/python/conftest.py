"""What the package's tests share: the windspeed command they compare the package with."""
import os

import pytest


@pytest.fixture(scope="session")
def windspeed():
    """The built windspeed command (WINDSPEED); the tests that need it skip without it."""
    path = os.environ.get("WINDSPEED")
    if not path:
        pytest.skip("WINDSPEED names no built windspeed command")
    return path
