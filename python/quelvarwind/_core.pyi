from typing import Dict, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

_Result = Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]

def damp(time: npt.NDArray[np.float64], angle: npt.NDArray[np.float64],
         direction: npt.NDArray[np.float64], speed: npt.NDArray[np.float64],
         time_constant: float, max_gap: float) -> _Result: ...
def mean_wind(direction: npt.NDArray[np.float64],
              speed: npt.NDArray[np.float64]) -> Tuple[float, float, float, float, int]: ...
def wind_sigma(heading: npt.NDArray[np.float64], angle: npt.NDArray[np.float64],
               speed: npt.NDArray[np.float64], course: Optional[npt.NDArray[np.float64]],
               boat: npt.NDArray[np.float64],
               sigmas: List[float]) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
direction_sd_undetermined: float
true_wind_ufunc: np.ufunc
ground_wind_ufunc: np.ufunc
apparent_wind_ufunc: np.ufunc
speed_units: dict
def version() -> str: ...
def kernels() -> list: ...
def kernel() -> str: ...
def use_kernel(name: str) -> None: ...
default_max_age: float
setting_defaults: Dict[str, float]
variation_words: str
def check_calibration(text: str) -> None: ...
def read_variation(text: str) -> Optional[float]: ...
