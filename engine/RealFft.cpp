#include "engine/RealFft.h"

#include <fftw3.h>

#include <mutex>

namespace
{
// FFTW's planner is not reentrant. Its own planner lock covers every caller in the process, including the
// plans juce::dsp::FFT makes; installing it at start-up, before any other thread runs, avoids a race on
// the installation itself.
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
}

[[maybe_unused]] const bool plannerMadeThreadSafeAtStartUp = (makePlannerThreadSafe(), true);
} // namespace

void* allocateFftMemory (std::size_t bytes)
{
    if (auto* memory = fftwf_malloc (bytes > 0 ? bytes : 1))
        return memory;
    throw std::bad_alloc();
}

void freeFftMemory (void* memory) noexcept
{
    fftwf_free (memory);
}

RealFft::RealFft (int orderToUse, float* buffer, Direction directionToUse)
    : order (orderToUse), data (buffer), direction (directionToUse)
{
    makePlannerThreadSafe();
    const auto n = (int) size();
    auto* bins = reinterpret_cast<fftwf_complex*> (buffer);
    // FFTW_ESTIMATE plans without touching the buffer's contents.
    plan = direction == Direction::forward ? (void*) fftwf_plan_dft_r2c_1d (n, buffer, bins, FFTW_ESTIMATE)
                                           : (void*) fftwf_plan_dft_c2r_1d (n, bins, buffer, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    if (plan != nullptr)
        fftwf_destroy_plan ((fftwf_plan) plan);
}

void RealFft::perform() const noexcept
{
    if (plan == nullptr)
        return;
    fftwf_execute ((fftwf_plan) plan);
    scale (data);
}

void RealFft::perform (float* otherBuffer) const
{
    if (otherBuffer == data)
        return perform();
    if (plan == nullptr || fftwf_alignment_of (otherBuffer) != fftwf_alignment_of (data))
        return RealFft (order, otherBuffer, direction).perform();

    auto* bins = reinterpret_cast<fftwf_complex*> (otherBuffer);
    if (direction == Direction::forward)
        fftwf_execute_dft_r2c ((fftwf_plan) plan, otherBuffer, bins);
    else
        fftwf_execute_dft_c2r ((fftwf_plan) plan, bins, otherBuffer);
    scale (otherBuffer);
}

void RealFft::scale (float* buffer) const noexcept
{
    if (direction != Direction::inverse)
        return;
    const auto n = size();
    const auto factor = 1.0f / (float) n;
    for (size_t i = 0; i < n; ++i)
        buffer[i] *= factor;
}
