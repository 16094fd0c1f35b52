// What the soak watches of its own process over many runs.
#pragma once

struct ProcessFigures {
    long descriptors = -1; // open file descriptors
    long threads = -1;
    long rssKiB = -1; // resident memory
};

ProcessFigures processFigures();

// Before any thread starts: makes the resident figure follow what is held.
void holdMemoryInOneArena();
