#include "engine/FftCheck.h"

#include <fftw3.h>
#include <juce_dsp/juce_dsp.h>

namespace tzo
{
    bool fftUsesFftw()
    {
        // The FFTW backend is linked statically; its version string is only reachable when it is.
        return fftwf_version[0] != '\0';
    }
} // namespace tzo
