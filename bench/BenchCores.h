#pragma once
// Where a bench runs. The road (this process, every thread and program it starts) goes to the
// cores in VNSM_BENCH_CPUS, the simulated phones to those in VNSM_BENCH_PHONE_CPUS ("0,1" or
// "2-7"). Without them: on a bench started on every core of a machine of four or more, the road
// on 0-1 and the phones on the rest; on one started under taskset (or a smaller machine),
// everything stays on the cores it was given. The road never leaves the cores it was given.
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <unistd.h>

class BenchCores
{
public:
    // Applies the road's cores to this process; false (with a message) when they cannot be taken.
    // `pinByDefault`: without VNSM_BENCH_CPUS, the road takes cores 0-1 of a whole machine.
    bool Apply(bool pinByDefault)
    {
        cpu_set_t given;
        CPU_ZERO(&given);
        if (::sched_getaffinity(0, sizeof given, &given) != 0)
            return false;
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        const bool wholeMachine = CPU_COUNT(&given) == online;
        m_road = given;
        if (const char* text = std::getenv("VNSM_BENCH_CPUS"); text && *text)
        {
            cpu_set_t asked;
            if (!Parse(text, asked))
                return Fail("VNSM_BENCH_CPUS", text);
            CPU_AND(&m_road, &asked, &given);
            if (CPU_COUNT(&m_road) != CPU_COUNT(&asked))
                return Fail("VNSM_BENCH_CPUS (outside the cores this bench was started on)", text);
        }
        else if (pinByDefault && wholeMachine && online >= 4)
        {
            CPU_ZERO(&m_road);
            CPU_SET(0, &m_road);
            CPU_SET(1, &m_road);
        }
        m_phones = given;
        if (const char* text = std::getenv("VNSM_BENCH_PHONE_CPUS"); text && *text)
        {
            if (!Parse(text, m_phones))
                return Fail("VNSM_BENCH_PHONE_CPUS", text);
            m_phonesNamed = true;
        }
        else if (!CPU_EQUAL(&m_road, &given))
        {
            CPU_XOR(&m_phones, &given, &m_road); // the rest of what it was given
            m_phonesNamed = true;
        }
        if (::sched_setaffinity(0, sizeof m_road, &m_road) != 0)
            return Fail("the road's cores", List(m_road).c_str());
        return true;
    }

    // "0-1", "2,4-7": the road's cores, and the phones' ("" when they share the road's).
    std::string Road() const { return List(m_road); }
    std::string Phones() const { return m_phonesNamed ? List(m_phones) : std::string(); }
    int RoadCount() const { return CPU_COUNT(&m_road); }
    // Moves the calling thread to the phones' cores, where they have cores of their own.
    void MoveThreadToPhones() const
    {
        if (m_phonesNamed)
            ::sched_setaffinity(0, sizeof m_phones, &m_phones);
    }
    std::string Describe() const
    {
        return "road on cores " + Road() + ", phones on " +
               (m_phonesNamed ? Phones() : std::string("the same"));
    }

private:
    static bool Parse(const char* text, cpu_set_t& set)
    {
        CPU_ZERO(&set);
        std::string item;
        const std::string all = std::string(text) + ",";
        for (char c : all)
        {
            if (c != ',')
            {
                item += c;
                continue;
            }
            int first = -1, last = -1;
            const int got = std::sscanf(item.c_str(), "%d-%d", &first, &last);
            item.clear();
            if (got < 1 || first < 0 || (got == 2 && last < first) ||
                (got == 2 ? last : first) >= CPU_SETSIZE)
                return false;
            for (int core = first; core <= (got == 2 ? last : first); ++core)
                CPU_SET(core, &set);
        }
        return CPU_COUNT(&set) > 0;
    }
    static std::string List(const cpu_set_t& set)
    {
        std::string out;
        for (int core = 0; core < CPU_SETSIZE; ++core)
        {
            if (!CPU_ISSET(core, &set))
                continue;
            int last = core;
            while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
                ++last;
            out += (out.empty() ? "" : ",") + std::to_string(core) +
                   (last > core ? "-" + std::to_string(last) : "");
            core = last;
        }
        return out;
    }
    static bool Fail(const char* what, const char* text)
    {
        std::fprintf(stderr, "cannot take %s: %s\n", what, text);
        return false;
    }

    cpu_set_t m_road{};
    cpu_set_t m_phones{};
    bool m_phonesNamed = false;
};
