/*
 * Puts a check for server sockets in front of a wrapped JACK device type. scanForDevices() looks
 * for the sockets and keeps the answer in scanned; the device queries and createDevice() go by
 * that answer until the next scan and do not look again. Device list changes of the wrapped type
 * are passed on to this object's own listeners.
 */
#include "engine/GatedJackDeviceType.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool isSocket (const juce::String& path)
{
    struct stat info
    {
    };
    // A missing path and a file of another kind both count as no socket.
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISSOCK (info.st_mode);
}

juce::String environment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

bool jackServerSocketExists()
{
    auto server = environment ("JACK_DEFAULT_SERVER");
    if (server.isEmpty())
        server = "default";
    // For user 1000 and the default server the first path tried is /dev/shm/jack_default_1000_0.
    const auto uid = juce::String ((int) ::getuid());
    // The socket names of JACK 2 (per user, or shared by all users in its promiscuous mode) and of JACK 1.
    return isSocket ("/dev/shm/jack_" + server + "_" + uid + "_0") ||
           isSocket ("/dev/shm/jack_" + server + "_0") ||
           isSocket ("/dev/shm/jack-" + uid + "/" + server + "/jack_0");
}

bool pipeWireSocketExists()
{
    auto remote = environment ("PIPEWIRE_REMOTE");
    if (remote.isEmpty())
        remote = "pipewire-0";
    // An absolute PIPEWIRE_REMOTE is used as it stands; a plain name is looked up in
    // XDG_RUNTIME_DIR, and without that directory there is no match.
    if (remote.startsWithChar ('/'))
        return isSocket (remote);
    const auto runtime = environment ("XDG_RUNTIME_DIR");
    return runtime.isNotEmpty() && isSocket (runtime + "/" + remote);
}
} // namespace

// The base class is initialised before the member, so the type name is read before jackType is
// moved from.
GatedJackDeviceType::GatedJackDeviceType (std::unique_ptr<juce::AudioIODeviceType> jackType)
    : juce::AudioIODeviceType (jackType->getTypeName()), jack (std::move (jackType))
{
    jack->addListener (this);
}

GatedJackDeviceType::~GatedJackDeviceType()
{
    jack->removeListener (this);
}

bool GatedJackDeviceType::serverListens()
{
    return jackServerSocketExists() || pipeWireSocketExists();
}

void GatedJackDeviceType::scanForDevices()
{
    // A scan that finds no server also hides the devices of an earlier successful scan.
    scanned = serverListens();
    if (scanned)
        jack->scanForDevices();
}

juce::StringArray GatedJackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return scanned ? jack->getDeviceNames (wantInputNames) : juce::StringArray();
}

int GatedJackDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return scanned ? jack->getDefaultDeviceIndex (forInput) : -1;
}

int GatedJackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return scanned ? jack->getIndexOfDevice (device, asInput) : -1;
}

bool GatedJackDeviceType::hasSeparateInputsAndOutputs() const
{
    return jack->hasSeparateInputsAndOutputs();
}

juce::AudioIODevice* GatedJackDeviceType::createDevice (const juce::String& outputDeviceName,
                                                        const juce::String& inputDeviceName)
{
    return scanned ? jack->createDevice (outputDeviceName, inputDeviceName) : nullptr;
}
