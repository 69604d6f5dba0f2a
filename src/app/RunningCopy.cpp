/*
 * Hands out a new claim only when its lock is held, otherwise null.
 */
#include "app/RunningCopy.h"

std::unique_ptr<RunningCopy> RunningCopy::claim()
{
    std::unique_ptr<RunningCopy> copy (new RunningCopy());
    if (! copy->lock.isHeld())
        return nullptr;

    return copy;
}
