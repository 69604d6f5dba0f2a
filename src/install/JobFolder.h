#pragma once

#include <juce_core/juce_core.h>

// A folder made for one download job alone: an unpredictable name, created where none
// existed, private to the user, removed with everything in it when the job is over. No
// file of another job, another run or another user can sit beside the installer.
class JobFolder
{
public:
    JobFolder();
    ~JobFolder();

    // False when no folder could be made; the job must not go on.
    bool isValid() const { return folder != juce::File(); }
    const juce::File& getFolder() const { return folder; }

    // Where the job folders are made.
    static juce::File root();

    // Job folders of earlier runs, such as one whose installer was still running when the
    // Hub closed. Only for start-up: it would pull the folder from under a running job.
    static void removeLeftovers();

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (JobFolder)
};
