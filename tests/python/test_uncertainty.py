"""The true wind's sigmas from Python: against central differences of a wind worked out here
with NumPy, broadcasting, the wind over the water, correlations, NaN and the undetermined
direction."""
import numpy as np
import pytest

import quelvarwind as qw


def ground(heading, angle, speed, course, boat):
    """The FROM direction and speed over the ground, by the plain vector sum."""
    t, c = np.radians(heading + angle), np.radians(course)
    x = -speed * np.sin(t) + boat * np.sin(c)
    y = -speed * np.cos(t) + boat * np.cos(c)
    return np.degrees(np.arctan2(-x, -y)), np.hypot(x, y)


def differences(inputs, sd, correlation=np.eye(5)):
    gd, gs = [], []
    for k in range(5):
        up, down = [np.array(v, dtype=float) for v in inputs], [np.array(v, dtype=float) for v in inputs]
        up[k] = up[k] + 1e-6
        down[k] = down[k] - 1e-6
        (d1, s1), (d0, s0) = ground(*up), ground(*down)
        gd.append(((d1 - d0 + 180) % 360 - 180) / 2e-6)
        gs.append((s1 - s0) / 2e-6)
    gd, gs = np.array(gd), np.array(gs)
    cov = np.outer(sd, sd) * correlation
    return np.sqrt(np.einsum("i...,ij,j...->...", gd, cov, gd)), \
        np.sqrt(np.einsum("i...,ij,j...->...", gs, cov, gs))


def test_sigmas_over_the_ground_against_central_differences_and_broadcast():
    heading = np.array([[10.0], [200.0]])  # 2 x 1 against 3: a 2 x 3 result
    angle, speed, course, boat = np.array([-30.0, 90.0, 170.0]), 9.0, 15.0, 5.0
    direction_sd, speed_sd = qw.wind_sigma(heading, angle, speed, boat, course,
                                           correlations=[("heading", "course", 0.7)])
    assert direction_sd.shape == speed_sd.shape == (2, 3)
    full = np.broadcast_arrays(heading, angle, speed, course, boat)
    correlation = np.eye(5)
    correlation[0, 3] = correlation[3, 0] = 0.7
    want_d, want_s = differences(full, [0.5, 2.0, np.hypot(0.1, 0.02 * 9.0), 1.0, 0.1], correlation)
    np.testing.assert_allclose(direction_sd, want_d, rtol=1e-6)
    np.testing.assert_allclose(speed_sd, want_s, rtol=1e-6)


def test_over_the_water_the_course_is_the_heading():
    direction_sd, speed_sd = qw.wind_sigma(40.0, 45.0, 12.0, 6.0, heading_sd=1.0,
                                           boat_speed_fraction=0.02)
    # The same as over the ground with the course the heading, fully correlated.
    correlated = qw.wind_sigma(40.0, 45.0, 12.0, 6.0, 40.0, heading_sd=1.0, course_sd=1.0,
                               boat_speed_fraction=0.02,
                               correlations=[("heading", "course", 0.999999999)])
    np.testing.assert_allclose(direction_sd, correlated[0], rtol=1e-6)
    np.testing.assert_allclose(speed_sd, correlated[1], rtol=1e-6)


def test_nan_a_calm_and_wrong_correlations():
    d, s = qw.wind_sigma([np.nan, 0.0], 0.0, 5.05, 5.0, 0.0)
    assert np.isnan(d[0]) and np.isnan(s[0])
    assert d[1] == qw.DIRECTION_SD_UNDETERMINED  # 0.05 m/s of wind, its sigma larger
    with pytest.raises(ValueError, match="correlations name two of"):
        qw.wind_sigma(0, 0, 5, 5, 0, correlations=[("heading", "gyro", 0.5)])
    with pytest.raises(ValueError, match="between -1 and 1"):
        qw.wind_sigma(0, 0, 5, 5, 0, correlations=[("heading", "course", 1.0)])
    with pytest.raises(TypeError, match="heading must be numbers"):
        qw.wind_sigma("north", 0, 5, 5)


def test_an_exact_calm_has_the_mean_first_order_sigma_over_directions():
    # Drifting east at 5 m/s under 5 m/s on the beam, and at 5 m/s through the water under
    # 5 m/s from ahead: the wind 0 exactly. The speed's gradient has no direction there;
    # its stated variance is the mean over directions of the first-order one, half the
    # trace of the wind vector's covariance (the components by central differences here).
    for inputs, course in (((0.0, 90.0, 5.0, 90.0, 5.0), 90.0), ((0.0, 0.0, 5.0, 0.0, 5.0), None)):
        d, s = qw.wind_sigma(inputs[0], inputs[1], inputs[2], inputs[4], course)
        assert d == qw.DIRECTION_SD_UNDETERMINED
        sd = np.array([0.5, 2.0, np.hypot(0.1, 0.02 * 5.0), 1.0 if course is not None else 0.0, 0.1])
        gradient = np.zeros((2, 5))
        for k in range(5):
            up, down = list(inputs), list(inputs)
            up[k] += 1e-6
            down[k] -= 1e-6
            if course is None and k == 0:  # over the water the boat moves along its heading
                up[3], down[3] = up[0], down[0]
            for g, (u, v) in enumerate(zip(components(*up), components(*down))):
                gradient[g, k] = (u - v) / 2e-6
        want = np.sqrt(sum(g @ np.diag(sd**2) @ g for g in gradient) / 2)
        assert np.isfinite(s) and s == pytest.approx(want, rel=1e-6)


def components(heading, angle, speed, course, boat):
    """The wind vector over the ground (east, north), by the plain vector sum."""
    t, c = np.radians(heading + angle), np.radians(course)
    return -speed * np.sin(t) + boat * np.sin(c), -speed * np.cos(t) + boat * np.cos(c)
