#include "app/RunningCopy.h"

RunningCopy::RunningCopy()
    : lock ("Glaze Hub running copy")
{
}

RunningCopy::~RunningCopy()
{
    lock.exit();
}

std::unique_ptr<RunningCopy> RunningCopy::claim()
{
    std::unique_ptr<RunningCopy> copy (new RunningCopy());
    if (! copy->lock.enter (0))
        return nullptr;

    return copy;
}
