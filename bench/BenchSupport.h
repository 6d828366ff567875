#pragma once

/** Runs a benchmark's work once before its timing starts, so that the transform plans it needs (measured
    ones: the benchmark binary plans with TZO_FFT_PLANNING=measure) and the memory it touches first are paid
    for there and not in its first timed iteration. */
template <typename Work> void planBeforeTiming (Work&& work)
{
    work();
}
