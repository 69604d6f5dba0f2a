#pragma once

#include "net/HttpTransfer.h"

#include <optional>

namespace net
{
    // A server too busy to answer (429 Too Many Requests, 503 Service Unavailable).
    bool isBusy (int status);

    // How long a busy server asks to be left alone, from `now`: its Retry-After in seconds or
    // as an HTTP date (a date already past is no wait). Nothing when the answer is not a busy
    // one or says nothing readable: then it is a failure like any other.
    std::optional<juce::int64> retryAfterMs (const Answer& answer, juce::Time now = juce::Time::getCurrentTime());
} // namespace net
