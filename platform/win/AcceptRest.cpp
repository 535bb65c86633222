/*
 * Paces a listener's retries after accept runs out of descriptors: Failed sets a deadline, LeftMs
 * counts down to it and Accepted ends the episode. A non-zero m_rest marks an episode under way,
 * even once its deadline has passed.
 */
#include "platform/win/AcceptRest.h"

#include <algorithm>
#include <cerrno>

namespace
{
constexpr std::chrono::milliseconds kFirstRest{100};
constexpr std::chrono::milliseconds kLongestRest{1000};

const char* ShortageName(int error)
{
    switch (error)
    {
    case EMFILE:
        return "EMFILE";
    case ENFILE:
        return "ENFILE";
    case ENOBUFS:
        return "ENOBUFS";
    default:
        return "ENOMEM";
    }
}
} // namespace

bool AcceptRest::IsShortage(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

bool AcceptRest::Failed(int error)
{
    if (!IsShortage(error))
        return false;
    // Only the first failure speaks; later ones rest 200, 400, 800, then 1000 ms (1600 capped).
    // Freed leaves m_rest alone, so the doubling carries on after it.
    if (m_rest.count() == 0)
    {
        m_rest = kFirstRest;
        m_say(("Err:" + m_who + ": no descriptor to accept a connection (" + ShortageName(error) +
               "); it waits in the backlog\n")
                  .c_str());
    }
    else
        m_rest = std::min(m_rest * 2, kLongestRest);
    m_until = Clock::now() + m_rest;
    return true;
}

void AcceptRest::Accepted()
{
    if (m_rest.count() != 0)
        m_say((m_who + ": a descriptor is free again; accepting\n").c_str());
    m_rest = {};
    m_until = {};
}

int AcceptRest::LeftMs() const
{
    if (m_until == Clock::time_point{})
        return 0;
    // Rounded up: 0.3 ms left gives 1, not a 0 that would end the rest early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
