#pragma once

#include <functional>

/** Named points in the file work of a save or a load (reading a piece, parsing, handing the outcome over),
    where a test may hold the work to make something else, such as a quit, happen at exactly that point.
    Without a hook, reaching a step costs a test of an empty function.
*/
class FileWorkSteps
{
public:
    /** Called on the thread doing the work, with the step's name. */
    using Hook = std::function<void (const char* step)>;

    /** Any thread: calls the hook, when one is set. */
    static void reached (const char* step);

    /** The process's hook. Set or clear it only while no file work runs. */
    static Hook& hookForTests();
};
