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

    // A download that broke off waits here between jobs, beside its resume record, and the
    // next job for the same file takes it back into its own folder. One waits at a time:
    // parking or taking removes every other. Takes nothing that lacks its record.
    static void park (const juce::File& partial);
    static bool takeParked (const juce::File& target);

    // Job folders of earlier runs, such as one whose installer was still running when the
    // Hub closed. Only for start-up: it would pull the folder from under a running job.
    static void removeLeftovers();

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (JobFolder)
};
