#pragma once

#include "net/HttpTransfer.h"

// An answer of the account service, taken whole or not at all.
struct ServiceReply
{
    int status = 0; // 0: no answer, or one that broke off
    juce::var body;
    net::Answer answer; // what its headers say: when to come back, the catalogue's tag
};

// A reply that broke off, went quiet or missed its deadline half way is no answer,
// whatever its status line said: judged as it came, a cut-off 401 would sign the user
// out and a cut-off catalogue would read as an error without words.
ServiceReply fetchServiceReply (const net::Request& request, net::Stop stop);
