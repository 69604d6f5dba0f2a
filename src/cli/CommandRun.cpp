/*
 * Carries one parsed command through the flow and reports it as console lines and a single exit
 * code. start picks the handler. Account commands first go through withCatalogue, which refreshes
 * the catalogue and then either goes on or ends with no connection, not signed in, or a plain
 * failure. Install, roll-back and uninstall hand their jobs to the flow, set its job hooks, and
 * poll the installer ten times a second to show progress. Install failures collect in a list until
 * installsEnded turns them into one exit code. Every asynchronous callback checks the shared alive
 * flag, and finish passes the exit code on at most once.
 */
#include "cli/CommandRun.h"

#include "account/ReplyOutcome.h"
#include "account/ServiceTexts.h"
#include "cli/ConsoleWrite.h"
#include "cli/StatusText.h"
#include "install/LocalProducts.h"
#include "install/UpdateRules.h"
#include "support/HubLog.h"
#include "support/SupportFile.h"

#include <cstdio>

namespace
{
    // Ten progress updates a second while a job runs.
    constexpr int pollHz = 10;

    // Normal results go to standard output, one line per call; failure text reaches stderr only
    // through finish.
    void say (const juce::String& line)
    {
        cli::writeTo (stdout, line + "\n");
    }
} // namespace

CommandRun::CommandRun (const cli::Command& c, std::function<void (int)> finishedCallback)
    : command (c), onFinished (std::move (finishedCallback))
{
}

// Cleared first, so flow callbacks that arrive later find the flag false and leave this object
// alone.
CommandRun::~CommandRun()
{
    *alive = false;
    stopTimer();
}

void CommandRun::start()
{
    using Kind = cli::Command::Kind;

    switch (command.kind)
    {
        case Kind::signIn:      signIn(); return;
        case Kind::signOut:     signOut(); return;
        case Kind::status:      showStatus(); return;
        case Kind::install:     installOne(); return;
        case Kind::rollBack:    rollBackOne(); return;
        case Kind::uninstall:   uninstallOne(); return;
        case Kind::updateAll:   updateAll(); return;
        case Kind::supportFile: saveSupportFile(); return;
        // Help is answered by cli::run before a CommandRun exists; here it simply ends with done.
        case Kind::help:        break;
    }

    finish (cli::done);
}

void CommandRun::finish (int exitCode, const juce::String& failure)
{
    // Returns at once after the first call, so the first exit code wins and onFinished, which
    // stops the message loop, runs once.
    if (std::exchange (finished, true))
        return;

    stopTimer();
    progress.end();

    // Success passes no failure text, which leaves stderr and the log untouched.
    if (failure.isNotEmpty())
    {
        cli::writeTo (stderr, failure + "\n");
        hubLog::write ("command line failed: " + failure);
    }

    onFinished (exitCode);
}

// Every command that acts on the account starts from a fresh catalogue, as the window does.
void CommandRun::withCatalogue (std::function<void()> next)
{
    // With --json a script still gets a JSON answer on stdout next to exit code 3.
    if (! flow.getClient().isSignedIn())
    {
        if (command.json)
            say ("{\"signed_in\": false}");
        return finish (cli::notSignedIn, "Not signed in. Sign in first: --sign-in EMAIL -");
    }

    // Captures alive so that a reply arriving after this object is gone is ignored; the busy
    // notice is passed as the waiting callback.
    flow.refresh ([this, share = alive, next = std::move (next)] (bool ok, juce::String message)
                  {
                      if (! *share)
                          return;

                      if (ok)
                          return next();

                      // The catalogue kept from the last visit verified as it loaded: enough
                      // to report on, and to reinstall from what was kept.
                      if (meansNoConnection (message) && flow.getClient().getTrust() == HubClient::Trust::signedByMaker)
                          return next();

                      // Reached only when the kept catalogue is not signedByMaker, since the
                      // branch above took that case.
                      if (meansNoConnection (message))
                          return finish (cli::noConnection, "No connection to the account service. Check your internet.");

                      // A failed refresh that left the client signed out means the session itself
                      // was refused.
                      if (! flow.getClient().isSignedIn())
                          return finish (cli::notSignedIn, "Your session has ended. Sign in again: --sign-in EMAIL -");

                      // Any other refusal ends as a plain failure, with the service's message in
                      // sentence case.
                      finish (cli::failed, "The catalogue did not load: " + toSentenceCase (message));
                  },
                  sayServiceIsBusy());
}

void CommandRun::signIn()
{
    // Checked locally and ended with usage before any request is made.
    if (! HubFlow::canSignIn (command.email, command.code))
        return finish (cli::usage, "Give an e-mail address and an order number or key. See --help.");

    flow.signIn (command.email, command.code, [this, share = alive] (bool ok, juce::String message)
                 {
                     if (! *share)
                         return;

                     const auto& client = flow.getClient();
                     // Signed in counts as done even when the catalogue then failed to load; that
                     // is reported as a second line.
                     if (client.isSignedIn())
                     {
                         say ("Signed in as " + client.getEmail() + ".");
                         if (! ok)
                             say ("The catalogue did not load yet: " + toSentenceCase (message));
                         return finish (cli::done);
                     }

                     if (meansNoConnection (message))
                         return finish (cli::noConnection, "No connection to the account service. Check your internet.");

                     // With no message from the service, the fixed rejection text is used instead.
                     finish (cli::failed, "Not accepted: " + (message.isNotEmpty() ? toSentenceCase (message) : juce::String (rejectedKeyText)));
                 },
                 sayServiceIsBusy());
}

// Where scripts read the progress of a job, so stderr keeps to its one line on failure.
HubClient::Waiting CommandRun::sayServiceIsBusy() const
{
    // Captures only the json flag, by value; with --json these lines are left out so stdout holds
    // only the JSON answer.
    return [json = command.json] (int seconds)
    {
        if (! json)
            say ("The account service is busy. Trying again in " + juce::String (seconds) + " s.");
    };
}

void CommandRun::signOut()
{
    // Already signed out is not an error and ends with done.
    if (! flow.getClient().isSignedIn())
    {
        say ("Not signed in.");
        return finish (cli::done);
    }

    // signOut takes no callback, so the run finishes right after it.
    flow.signOut();
    say ("Signed out.");
    finish (cli::done);
}

void CommandRun::showStatus()
{
    withCatalogue ([this]
                   {
                       const auto status = cli::statusOf (flow);
                       say (command.json ? cli::statusJson (status) : cli::statusText (status));
                       finish (cli::done);
                   });
}

void CommandRun::installOne()
{
    withCatalogue ([this]
                   {
                       // Unknown ids and announced products get the same answer.
                       const auto* product = flow.getClient().findProduct (command.productId);
                       if (product == nullptr || product->isAnnounced())
                           return finish (cli::failed, "Your account has no product with the id \"" + command.productId + "\". See --status.");

                       // A single install goes through the same batch path as update-all.
                       installInTurn ({ product });
                   });
}

// Needs nothing from the service beyond the catalogue it already holds: the installer is
// the one kept, so it also works offline.
void CommandRun::rollBackOne()
{
    withCatalogue ([this]
                   {
                       const auto* product = flow.getClient().findProduct (command.productId);
                       if (product == nullptr || product->isAnnounced())
                           return finish (cli::failed, "Your account has no product with the id \"" + command.productId + "\". See --status.");

                       // Set before the job starts, so jobStarted and installed word their lines
                       // as a roll-back; it stays empty for every other command.
                       rollingBackTo = flow.rollBackVersion (*product, installedVersion (product->name));
                       // Hooks are set before rollBack is called, so a job it starts at once is
                       // still announced and its end still reaches installsEnded.
                       flow.onJobStarted = [this] (const juce::String& id) { jobStarted (id); };
                       flow.onJobsEnded = [this] { installsEnded(); };

                       const auto id = product->id;
                       const auto start = flow.rollBack (*product,
                                                         [this, share = alive, id] (bool ok, juce::String message, bool modelFollows)
                                                         {
                                                             // The callback keeps only the id and looks the
                                                             // product up again, reporting nothing if the
                                                             // catalogue no longer has it.
                                                             if (*share)
                                                                 if (const auto* p = flow.getClient().findProduct (id))
                                                                     installed (*p, ok, message, modelFollows);
                                                         },
                                                         [this, share = alive] (bool ok, juce::String message)
                                                         {
                                                             if (*share)
                                                                 modelDone (ok, message);
                                                         },
                                                         command.withModel);
                       rollBackStarted (*product, start);
                   });
}

void CommandRun::rollBackStarted (const HubClient::Product& product, HubFlow::InstallStart start)
{
    const auto name = displayName (product.id, product.name);

    switch (start)
    {
        // Running or waiting in line: poll for progress until the flow reports that the jobs have
        // ended.
        case HubFlow::InstallStart::started:
        case HubFlow::InstallStart::queued:
            return startTimerHz (pollHz);

        // The flow explains why this product cannot be rolled back.
        case HubFlow::InstallStart::refused:
            return finish (cli::failed, name + ": " + flow.rollBackRefusal (product));

        case HubFlow::InstallStart::webPageOnly:
        case HubFlow::InstallStart::sealed:
        case HubFlow::InstallStart::busy:
            // These outcomes fall through to the shared failure line below.
            break;
    }

    finish (cli::failed, name + ": another install is running");
}

// Runs the uninstaller Windows lists for the product: nothing is asked of the service
// beyond the catalogue that names the product, so it also works offline.
void CommandRun::uninstallOne()
{
    withCatalogue ([this]
                   {
                       const auto* product = flow.getClient().findProduct (command.productId);
                       if (product == nullptr || product->isAnnounced())
                           return finish (cli::failed, "Your account has no product with the id \"" + command.productId + "\". See --status.");

                       const auto name = displayName (product->id, product->name);
                       jobName = name;
                       // Captures the name by value; this hook prints the start line where
                       // installs use jobStarted.
                       flow.onJobStarted = [name] (const juce::String&) { say ("Uninstalling " + name + "..."); };

                       const auto start = flow.uninstall (*product,
                                                          [this, share = alive] (bool ok, juce::String message)
                                                          {
                                                              if (! *share)
                                                                  return;

                                                              // The progress display is ended before the result
                                                              // line is printed.
                                                              progress.end();
                                                              if (! ok)
                                                                  return finish (cli::failed, message);

                                                              say (message);
                                                              finish (cli::done);
                                                          },
                                                          command.removeModel);

                       if (start == HubFlow::InstallStart::refused)
                           return finish (cli::failed, flow.uninstallRefusal (*product));

                       // Every outcome other than started, queued and refused ends as failed with
                       // the busy message.
                       if (start != HubFlow::InstallStart::started && start != HubFlow::InstallStart::queued)
                           return finish (cli::failed, name + ": another install is running");

                       // Polls the installer until the uninstall callback finishes the run.
                       startTimerHz (pollHz);
                   });
}

void CommandRun::updateAll()
{
    withCatalogue ([this]
                   {
                       // Built from the client's catalogue and installedVersion; an empty list
                       // means there is nothing to install.
                       const auto outdated = updates::outdatedListed (flow.getClient(), installedVersion);

                       // The Hub's own update is only announced here; what is said depends on
                       // whether the studio manages its updates.
                       if (const auto* hub = flow.hubUpdate())
                           say (HubFlow::hubUpdatesManaged() ? "A new Glaze Hub is out (v" + hub->version + "); your studio manages its updates."
                                                             : "A new Glaze Hub is ready (v" + hub->version + "); update it from the window.");

                       if (outdated.empty())
                       {
                           say ("Everything is up to date.");
                           return finish (cli::done);
                       }

                       installInTurn (outdated);
                   });
}

// All are handed to the flow at once; it runs them one after another, each product's voice
// model before the next, and says when the last has ended.
void CommandRun::installInTurn (const std::vector<const HubClient::Product*>& products)
{
    // Set once for the whole batch: each job announces itself through jobStarted, and the end of
    // the last one arrives as installsEnded.
    flow.onJobStarted = [this] (const juce::String& id) { jobStarted (id); };
    flow.onJobsEnded = [this] { installsEnded(); };

    // Records whether any job was handed over; if none was, nothing is left to wait for and
    // installsEnded is called directly.
    auto anyInLine = false;

    for (const auto* product : products)
    {
        const auto id = product->id;
        // Holds the id, not the pointer, and looks the product up again when its install ends.
        const auto onInstalled = [this, share = alive, id] (bool ok, juce::String message, bool modelFollows)
        {
            if (*share)
                if (const auto* p = flow.getClient().findProduct (id))
                    installed (*p, ok, message, modelFollows);
        };

        const auto onModelDone = [this, share = alive] (bool ok, juce::String message)
        {
            if (*share)
                modelDone (ok, message);
        };

        switch (flow.install (*product, onInstalled, onModelDone, command.withModel))
        {
            case HubFlow::InstallStart::webPageOnly:
            {
                // No installer that can run here: the download page goes into the failure list and
                // the rest of the batch carries on.
                failures.add (displayName (product->id, product->name) + " has no installer to run here; download it from " + downloadPage (*product));
                break;
            }

            case HubFlow::InstallStart::sealed:
                failures.add (displayName (product->id, product->name) + ": another install is running");
                break;

            case HubFlow::InstallStart::refused:
                failures.add (displayName (product->id, product->name) + ": " + flow.refusalFor (*product));
                // Stays set once true, so a single refusal while the client is offline makes the
                // whole run end with noConnection.
                refusedForNoConnection = refusedForNoConnection || flow.getClient().isOffline();
                break;

            // Busy adds neither a failure nor a job.
            case HubFlow::InstallStart::busy:
                break;

            case HubFlow::InstallStart::started:
            case HubFlow::InstallStart::queued:
                anyInLine = true;
                break;
        }
    }

    // If both products of an update-all are refused, for example, the run ends here at once with
    // both reasons joined.
    if (! anyInLine)
        return installsEnded();

    startTimerHz (pollHz);
}

// Looks the product up by id; an unknown id prints nothing and leaves jobName as it was.
void CommandRun::jobStarted (const juce::String& productId)
{
    if (const auto* product = flow.getClient().findProduct (productId))
    {
        jobName = displayName (product->id, product->name);
        if (rollingBackTo.isNotEmpty())
            say ("Rolling back " + jobName + " to " + rollingBackTo + " from the kept installer...");
        else
            say ("Installing " + jobName + " " + product->version + "...");
    }
}

void CommandRun::installed (const HubClient::Product& product, bool ok, const juce::String& message, bool modelFollows)
{
    progress.end();
    const auto name = displayName (product.id, product.name);

    // The restart notice is added only when the message equals the installer's restart text
    // exactly.
    if (ok)
        say ((rollingBackTo.isNotEmpty() ? "Rolled back " + name + " to " + rollingBackTo : "Installed " + name + " " + product.version) + "."
             + (message == HubInstaller::restartNeededText ? juce::String (" Windows must restart to finish.") : juce::String()));
    else
        failures.add (name + ": " + message);

    // Relabels the progress line, because the model download follows under the same poll.
    if (modelFollows)
    {
        jobName = "Voice model";
        say ("Fetching the voice model...");
    }
}

// Ends the progress line first; on success the flow's own message is printed.
void CommandRun::modelDone (bool ok, const juce::String& message)
{
    progress.end();

    // A failed model download without a message still gets a reason in the list.
    if (ok)
        say (message);
    else
        failures.add ("Voice model: " + (message.isNotEmpty() ? message : juce::String ("the download could not start")));
}

// Called when the flow's last job ends, or directly when nothing was queued.
void CommandRun::installsEnded()
{
    if (failures.isEmpty())
        return finish (cli::done);

    // Two failures give "A: x; B: y" on stderr with exit code 1, or 4 if any refusal came while
    // offline.
    finish (refusedForNoConnection ? cli::noConnection : cli::failed, failures.joinIntoString ("; "));
}

void CommandRun::timerCallback()
{
    const auto& worker = flow.getInstaller();

    // Shown only while the installer thread runs; the bar is full (1.0) in every phase but
    // downloading, where the worker's fraction is shown.
    if (worker.isThreadRunning())
        progress.show (jobName, worker.getPhase(), worker.getPhase() == HubInstaller::downloading ? worker.getProgress() : 1.0f);
}

// Works signed out too: the report is written with a note in place of the catalogue.
void CommandRun::saveSupportFile()
{
    // A relative path is taken from the working directory.
    auto destination = juce::File::getCurrentWorkingDirectory().getChildFile (command.path);
    // For a folder, a fresh file is made inside it: "Glaze Hub support.zip", or a bracketed number
    // such as "Glaze Hub support (2).zip" when that name is taken.
    if (destination.isDirectory())
        destination = destination.getNonexistentChildFile ("Glaze Hub support", ".zip", true);

    // catalogueNote goes into the report: empty when the catalogue loaded, otherwise the reason it
    // did not.
    const auto write = [this, destination] (const juce::String& catalogueNote)
    {
        const auto written = supportFile::write (destination, flow.getClient(), "none (command line)", catalogueNote);
        if (written.failure.isNotEmpty())
            return finish (cli::failed, written.failure);

        say ("Support file saved: " + written.file.getFullPathName());
        finish (cli::done);
    };

    // Signed out, no refresh is tried and the report is written at once.
    if (! flow.getClient().isSignedIn())
        return write ("not loaded (not signed in)");

    // The report is still worth having when the catalogue cannot be fetched; it says so.
    flow.refresh ([write, share = alive] (bool ok, juce::String message)
                  {
                      // The file is written whether or not the refresh succeeded; only its note
                      // differs.
                      if (*share)
                          write (ok ? juce::String() : "not loaded (" + toSentenceCase (message) + ")");
                  });
}
