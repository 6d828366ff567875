#!/usr/bin/python3
"""Times the same sweep deconvolution as BM_DeconvolveSweep with numpy/scipy on one core, for comparison.

The recording is the sweep plus 0.5 s of silence; it is convolved with the inverse filter by FFT at the same
power-of-two size (numpy.fft.rfft/irfft in float32 via scipy.fft) and with scipy.signal.fftconvolve, and the
peak is searched. Run: OMP_NUM_THREADS=1 taskset -c 2 bench/deconvolution_reference.py
"""
import time

import numpy as np
import scipy.fft
from scipy.signal import fftconvolve


def make_sweep(rate, ms, f1=20.0, f2=20000.0):
    T = ms / 1000.0
    n = max(16, int(T * rate))
    L = T / np.log(f2 / f1)
    i = np.arange(n)
    sweep = np.sin(2 * np.pi * f1 * L * (np.exp(i / (rate * L)) - 1)).astype(np.float32)
    r = np.exp((n - 1 - i) / (rate * L))
    inverse = (np.sin(2 * np.pi * f1 * L * (r - 1)) * r / n).astype(np.float32)
    return sweep, inverse


def deconvolve_rfft(recording, inverse):
    m = len(recording) + len(inverse) - 1
    t = 1 << (m - 1).bit_length()
    spectrum = scipy.fft.rfft(recording, t) * scipy.fft.rfft(inverse, t)
    spectrum[-1] = 0
    h = scipy.fft.irfft(spectrum, t)
    return h, int(np.argmax(np.abs(h)))


def deconvolve_fftconvolve(recording, inverse):
    h = fftconvolve(recording, inverse)
    return h, int(np.argmax(np.abs(h)))


def best_of(fn, *args, repeats=7):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn(*args)
        times.append(time.perf_counter() - start)
    return min(times) * 1000.0, sorted(times)[len(times) // 2] * 1000.0


if __name__ == "__main__":
    print("rate   ms   rfft-min  rfft-median  fftconvolve-min  fftconvolve-median  (ms)")
    for rate in (48000, 96000):
        for ms in (1000, 2000, 4000):
            sweep, inverse = make_sweep(rate, ms)
            recording = np.concatenate([sweep, np.zeros(int(rate * 0.5), np.float32)])
            a = best_of(deconvolve_rfft, recording, inverse)
            b = best_of(deconvolve_fftconvolve, recording, inverse)
            print("%5d %5d %9.1f %11.1f %15.1f %18.1f" % (rate, ms, a[0], a[1], b[0], b[1]))
