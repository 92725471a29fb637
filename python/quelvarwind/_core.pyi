from typing import Tuple

import numpy as np
import numpy.typing as npt

_Result = Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]

def true_wind(heading: npt.NDArray[np.float64], boat_speed: npt.NDArray[np.float64],
              apparent_angle: npt.NDArray[np.float64],
              apparent_speed: npt.NDArray[np.float64]) -> _Result: ...
def ground_wind(heading: npt.NDArray[np.float64], course: npt.NDArray[np.float64],
                speed_over_ground: npt.NDArray[np.float64],
                apparent_angle: npt.NDArray[np.float64],
                apparent_speed: npt.NDArray[np.float64]) -> _Result: ...
def apparent_wind(heading: npt.NDArray[np.float64], boat_speed: npt.NDArray[np.float64],
                  true_direction: npt.NDArray[np.float64],
                  true_speed: npt.NDArray[np.float64]) -> _Result: ...
def damp(time: npt.NDArray[np.float64], angle: npt.NDArray[np.float64],
         direction: npt.NDArray[np.float64], speed: npt.NDArray[np.float64],
         time_constant: float, max_gap: float) -> _Result: ...
def mean_wind(direction: npt.NDArray[np.float64],
              speed: npt.NDArray[np.float64]) -> Tuple[float, float, float, float, int]: ...
true_wind_ufunc: np.ufunc
ground_wind_ufunc: np.ufunc
apparent_wind_ufunc: np.ufunc
speed_units: dict
def version() -> str: ...
