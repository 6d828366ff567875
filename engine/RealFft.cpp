/*
 * Runs in-place real transforms through FFTW plans held in FftPlanCache slots. The constructor
 * picks a slot by order, direction and buffer alignment; both perform overloads end in execute,
 * which loads the current plan, runs it and scales inverse results.
 */
#include "engine/RealFft.h"

#include "engine/FftPlanCache.h"

#include <fftw3.h>

void* allocateFftMemory (std::size_t bytes)
{
    // Zero bytes become one, so a null result can only mean failure.
    if (auto* memory = fftwf_malloc (bytes > 0 ? bytes : 1))
        return memory;
    throw std::bad_alloc();
}

void freeFftMemory (void* memory) noexcept
{
    fftwf_free (memory);
}

namespace
{
const std::atomic<void*>& planFor (int order, RealFft::Direction direction, const float* buffer)
{
    const auto alignment = fftwf_alignment_of (const_cast<float*> (buffer));
    return FftPlanCache::getInstance()
        .getSlot (order, direction == RealFft::Direction::inverse, alignment)
        .plan;
}
} // namespace

RealFft::RealFft (int orderToUse, float* buffer, Direction directionToUse)
    : order (orderToUse), data (buffer), direction (directionToUse),
      plan (&planFor (order, direction, buffer))
{
}

RealFft::~RealFft() = default;

void RealFft::perform() const noexcept
{
    execute (*plan, data);
}

void RealFft::perform (float* otherBuffer) const
{
    // FFTW runs a plan on another array only if its alignment matches the planned one; otherwise
    // the slot for that alignment is looked up.
    if (otherBuffer == data || fftwf_alignment_of (otherBuffer) == fftwf_alignment_of (data))
        return execute (*plan, otherBuffer);
    execute (planFor (order, direction, otherBuffer), otherBuffer);
}

void RealFft::execute (const std::atomic<void*>& slot, float* buffer) const noexcept
{
    // The slot may swap in a measured plan at any time; either plan gives the same transform.
    auto* current = (fftwf_plan) slot.load (std::memory_order_acquire);
    // With no plan in the slot the buffer stays untouched and unscaled.
    if (current == nullptr)
        return;
    auto* bins = reinterpret_cast<fftwf_complex*> (buffer);
    if (direction == Direction::forward)
        fftwf_execute_dft_r2c (current, buffer, bins);
    else
        fftwf_execute_dft_c2r (current, bins, buffer);
    scale (buffer);
}

void RealFft::scale (float* buffer) const noexcept
{
    if (direction != Direction::inverse)
        return;
    const auto n = size();
    // FFTW's inverse is unnormalised: at order 3, forward then inverse would return 8 times the
    // input.
    const auto factor = 1.0f / (float) n;
    for (size_t i = 0; i < n; ++i)
        buffer[i] *= factor;
}
