#pragma once
#include "transfer/RunState.h"
#include "transfer/ServiceAddresses.h"

// What the run and its phases read of the main window: the operator's choices when the run
// starts (RunChoices) and the service address fields (ServiceAddresses; an empty address
// means the service's built-in one). Nothing else of the window reaches them.
struct RunOptions : RunChoices, ServiceAddresses
{
    static RunOptions from(const RunChoices &choices, const ServiceAddresses &addresses)
    {
        return RunOptions{choices, addresses};
    }
};
