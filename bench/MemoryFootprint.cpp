// Resident memory of one processor instance, read from /proc/self/status: idle after
// prepareToPlay at 44.1, 48 and 96 kHz, and while playing the rich unison patch
// (eight notes, nine unison voices in all three oscillators) at 48 kHz. Each figure
// comes from a fresh process, so that nothing one measurement touched counts in the next.
//
//   vantrel_memory                    all measurements, one line each
//   vantrel_memory idle RATE          one measurement (what the first form runs)
//   vantrel_memory play RATE

#include "Scenarios.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
struct Resident
{
    long rssKiB = 0; // VmRSS: resident now
    long hwmKiB = 0; // VmHWM: the most ever resident
};

Resident readResident()
{
    Resident r;
    if (auto* f = std::fopen ("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets (line, sizeof line, f) != nullptr)
        {
            if (std::strncmp (line, "VmRSS:", 6) == 0)
                r.rssKiB = std::atol (line + 6);
            else if (std::strncmp (line, "VmHWM:", 6) == 0)
                r.hwmKiB = std::atol (line + 6);
        }
        std::fclose (f);
    }
    return r;
}

double mib (long kib) { return (double) kib / 1024.0; }

int measure (const std::string& mode, double rate)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto before = readResident();

    constexpr int blockSize = 512;
    const auto scenario = mode == "play" ? scenarios::richUnison()
                                          : scenarios::Scenario { "idle", {}, scenarios::Playing::silence };
    scenarios::Player player (scenario, rate, blockSize);
    const auto prepared = readResident();

    // A moment of blocks; "idle" plays no notes, "play" two seconds of eight notes.
    const double seconds = mode == "play" ? 2.0 : 0.1;
    for (int64_t done = 0; done < (int64_t) (seconds * rate); done += blockSize)
        player.playBlock (blockSize);
    const auto after = readResident();

    std::printf ("%-5s %6.1f kHz   instance after prepareToPlay %7.1f MiB   after %.1f s %7.1f MiB   "
                 "process: resident %7.1f MiB, peak %7.1f MiB, before the instance %6.1f MiB\n",
                 mode.c_str(), rate / 1000.0, mib (prepared.rssKiB - before.rssKiB), seconds,
                 mib (after.rssKiB - before.rssKiB), mib (after.rssKiB), mib (after.hwmKiB), mib (before.rssKiB));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3)
        return measure (argv[1], std::atof (argv[2]));

    char self[4096] = {};
    if (readlink ("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;

    int failures = 0;
    for (const auto* run : { "idle 44100", "idle 48000", "idle 96000", "play 48000" })
    {
        std::fflush (stdout);
        failures += std::system ((std::string ("'") + self + "' " + run).c_str()) != 0 ? 1 : 0;
    }
    return failures == 0 ? 0 : 1;
}
