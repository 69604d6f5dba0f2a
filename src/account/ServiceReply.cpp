/*
 * Downloads an account-service reply into memory, stopping once it would pass maxReplyBytes, and
 * parses the body only when it arrived whole. An oversized reply keeps its status with a null
 * body, so it is judged as a failure without words; an incomplete one returns status 0.
 */
#include "account/ServiceReply.h"

#include "account/ReplyOutcome.h"

ServiceReply fetchServiceReply (const net::Request& request, net::Stop stop)
{
    juce::MemoryOutputStream bytes;
    bool tooLarge = false;

    const auto result = net::fetch (request, {}, [&bytes, &tooLarge] (const char* data, size_t size)
                                    {
                                        tooLarge = bytes.getDataSize() + size > (size_t) maxReplyBytes;
                                        return ! tooLarge && bytes.write (data, size);
                                    },
                                    stop);

    if (tooLarge)
        return { result.answer.status, {}, result.answer };

    if (! result.isComplete())
        return {};

    juce::MemoryInputStream body (bytes.getData(), bytes.getDataSize(), false);
    return { result.answer.status, readReplyBody (body), result.answer };
}
