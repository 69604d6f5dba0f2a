#pragma once

#include "cli/CommandLine.h"
#include "cli/ProgressLine.h"
#include "install/HubFlow.h"

// One command carried out on the flow the window uses, from start to exit code. Output:
// results on stdout, progress as ProgressLine decides, and when the run fails one line
// on stderr that says why.
class CommandRun : private juce::Timer
{
public:
    CommandRun (const cli::Command& command, std::function<void (int exitCode)> onFinished);
    ~CommandRun() override;

    void start();

private:
    void timerCallback() override;

    void finish (int exitCode, const juce::String& failure = {});
    void withCatalogue (std::function<void()> next);
    HubClient::Waiting sayServiceIsBusy() const;

    void signIn();
    void signOut();
    void showStatus();
    void installOne();
    void rollBackOne();
    void rollBackStarted (const HubClient::Product& product, HubFlow::InstallStart start);
    void uninstallOne();
    void updateAll();
    void saveSupportFile();

    void installInTurn (const std::vector<const HubClient::Product*>& products);
    void jobStarted (const juce::String& productId);
    void installed (const HubClient::Product& product, bool ok, const juce::String& message, bool modelFollows);
    void modelDone (bool ok, const juce::String& message);
    void installsEnded();

    cli::Command command;
    std::function<void (int)> onFinished;
    HubFlow flow;
    ProgressLine progress;

    juce::String jobName;
    juce::String rollingBackTo; // the version a roll back installs, while one runs
    juce::StringArray failures;
    bool refusedForNoConnection = false; // offline, with no kept installer to fall back on
    bool finished = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandRun)
};
