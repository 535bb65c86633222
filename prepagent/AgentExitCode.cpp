/*
 * Folds raw service results and HRESULTs into the agent's exit codes, with a catch-all for values
 * that have no code of their own.
 */
#include "prepagent/AgentExitCode.h"

int AgentExitFromServiceResult(int result)
{
    switch (result)
    {
    case 0:
        return kAgentDone;
    case -1:
        return kAgentException;
    case static_cast<int>(ERROR_SERVICE_DOES_NOT_EXIST):
        return kAgentUnknownService;
    case static_cast<int>(ERROR_ACCESS_DENIED):
        return kAgentAccessDenied;
    case static_cast<int>(ERROR_SERVICE_REQUEST_TIMEOUT):
        return kAgentTimedOut;
    default:
        return kAgentOther;
    }
}

int AgentExitFromHresult(HRESULT hr)
{
    // Success codes other than S_OK, such as S_FALSE, count as done too.
    if (SUCCEEDED(hr))
        return kAgentDone;
    if (hr == E_ACCESSDENIED || hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))
        return kAgentAccessDenied;
    return kAgentStoreError;
}
