#pragma once

#include "net/ResumableDownload.h"

// The worker's download rules with the waits cut short, so a case that stalls, breaks off
// or fails over and over ends in seconds; the order and number of retries stay as shipped.
inline net::DownloadRules quickDownloadRules()
{
    net::DownloadRules rules;
    rules.limits.connectTimeoutMs = 2000;
    rules.limits.deadlineMs = 20000;
    rules.limits.slowSeconds = 2;
    rules.retryCeilingsMs = { 20, 40, 80 };
    rules.retryFloorMs = 5;
    return rules;
}
