#pragma once
// What the tests' share holds, known to the file system that serves it and
// to the tests that compare it with the same folder on a local disk.
//
//   dead/   a folder that never answers (only an interrupt, as shares
//           mounted with "intr" do, or the fixture's release)
//   stale/  a folder that lists its files Titel.mp3 and Lied.wav, with their
//           types, but whose files never answer
//   slow/   a folder whose every call answers after a delay; its entries
//           come without a type from the directory read, as on shares that
//           give none, so that each one has to be asked for

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct TShareEntry {
    std::string Name;
    bool Folder = false;
    std::int64_t Size = 0;
};

// The entries of slow/ for a folder of count entries: mostly audio files,
// with a few subfolders, other files and names that differ only in case.
inline std::vector<TShareEntry> SlowEntries(int count) {
    std::vector<TShareEntry> entries;
    static const char* const Kinds[] = {".mp3", ".wav", ".MID", ".txt", ".mp3", ".midi", ".Mp3"};
    for (int i = 0; i < count; ++i) {
        TShareEntry e;
        char number[16];
        std::snprintf(number, sizeof number, "%04d", (i * 7919) % 10000);
        if (i % 50 == 7) {
            e.Name = std::string(i % 100 == 7 ? "Ordner " : "ordner ") + number;
            e.Folder = true;
        } else {
            e.Name = std::string(i % 3 ? "Titel " : "titel ") + number + Kinds[i % 7];
            e.Size = (i * 7331) % 5000;
        }
        entries.push_back(e);
    }
    return entries;
}
