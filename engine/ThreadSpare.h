#pragma once

#include <cstddef>

/** The memory the objects of one kind let go of on a thread, handed to the next object of that kind made on
    it. An analysis that makes buffers of the same large size on every update would otherwise have fresh
    memory mapped for each of them, which costs more than the work done in it. `Kind` tells apart the
    objects that keep vectors of one type; one vector is kept per kind and thread, the largest let go of. */
template <typename Vector, typename Kind> class ThreadSpare
{
public:
    /** `size` value-initialised elements, on the memory kept where it is large enough. */
    static Vector take (std::size_t size)
    {
        Vector memory;
        memory.swap (kept());
        memory.assign (size, {});
        return memory;
    }

    /** Keeps this memory for the next take on this thread, where it is larger than what is kept. */
    static void giveBack (Vector& memory)
    {
        if (memory.capacity() > kept().capacity())
            kept().swap (memory);
    }

private:
    static Vector& kept()
    {
        thread_local Vector memory;
        return memory;
    }
};
