#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

/** Memory aligned for FFTW's widest vector code (fftwf_malloc). */
void* allocateFftMemory (std::size_t bytes);
void freeFftMemory (void* memory) noexcept;

template <typename T> struct FftAllocator
{
    using value_type = T;
    FftAllocator() noexcept = default;
    template <typename U> FftAllocator (const FftAllocator<U>&) noexcept {}
    T* allocate (std::size_t n) { return static_cast<T*> (allocateFftMemory (n * sizeof (T))); }
    void deallocate (T* p, std::size_t) noexcept { freeFftMemory (p); }
    template <typename U> bool operator== (const FftAllocator<U>&) const noexcept { return true; }
};

/** A float buffer for RealFft: aligned, so that its plans use the processor's widest vector code. */
using FftBuffer = std::vector<float, FftAllocator<float>>;

/** An in-place real FFT of 2^order points on one buffer, planned for that buffer through FFTW.

    Forward: the first size() floats are real samples; afterwards the buffer holds bins 0 ... size() / 2 as
    interleaved (re, im) pairs, size() + 2 floats. Inverse: takes those bins and leaves size() real samples,
    scaled by 1 / size() as juce::dsp::FFT's real-only inverse does.

    The buffer must hold bufferSize (order) floats and stay in place while the object lives. Unlike
    juce::dsp::FFT it needs no second half of the buffer and uses the vector units of the processor, which
    matters for the large transforms of a sweep measurement. Plans come from FftPlanCache, shared by every
    object of the same length, direction and alignment: objects can be made on any thread but the audio
    thread, and perform() on the object's own buffer takes no lock and allocates nothing.
*/
class RealFft
{
public:
    enum class Direction
    {
        forward,
        inverse
    };

    RealFft (int order, float* buffer, Direction direction);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    /** Transforms the buffer given to the constructor. */
    void perform() const noexcept;

    /** Transforms another buffer of bufferSize (order) floats with the same plan when its memory alignment
        allows it, otherwise through a plan of its own. */
    void perform (float* otherBuffer) const;

    size_t size() const noexcept { return (size_t) 1 << order; }
    static size_t bufferSize (int order) noexcept { return ((size_t) 1 << order) + 2; }

private:
    void scale (float* buffer) const noexcept;

    void execute (const std::atomic<void*>& plan, float* buffer) const noexcept;

    int order;
    float* data;
    Direction direction;
    const std::atomic<void*>* plan = nullptr;
};
