#pragma once

namespace tzo
{
    /** True when juce::dsp::FFT runs on the FFTW backend rather than the scalar fallback. */
    bool fftUsesFftw();
} // namespace tzo
