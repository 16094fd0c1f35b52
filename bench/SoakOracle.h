// What each injected fault must end in, written from the documented behaviour of the
// update sequence and the simulator's switches, never from the code that runs it.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

enum class SoakFault {
    None,
    BlockRefused,     // a block answered with something that is no flash index
    IndexMismatch,    // a block answered with the wrong flash index
    EeRefused,        // "ee" answered with an error: the camera stays in update mode
    FlashFailed,      // the flash write reports a failure
    SilentCamera,     // nothing ever answers
    LateFlash,        // the flash write takes long, within the polls
    PulledLine,       // from some block on, every write is refused
    HostileAvailable, // the library claims 4294967295 bytes waiting, whatever waits
    HostileWritten,   // every write claims 4294967295 bytes taken
    HostileRead,      // every read claims 4294967295 bytes brought
    FailingWrites     // every write takes everything and still returns a time-out
};

// What the camera saw last of the commands that matter.
enum class LastCommand {
    Restart,        // "vc8f3": the update went through
    LeaveOrNothing, // "x", or update mode never entered ("hp2e2" never sent)
    Ee,             // "ee" and nothing after it
    NothingAfterPull
};

struct SoakOracleRow {
    SoakFault fault;
    const char* name;
    // Final status texts the record may hold; the first is the one on its own.
    std::vector<std::string> statuses;
    LastCommand last;
    bool imageExact; // the camera reassembled the image byte for byte
    bool job;        // the camera is read and a job runs (with an image that fits)
};

const std::vector<SoakOracleRow>& soakOracle();
const SoakOracleRow& oracleRow(SoakFault fault);

// One port's fault with its position, and the simulator's settings that make it.
struct PortFault {
    SoakFault fault = SoakFault::None;
    uint32_t block = 0;        // BlockRefused, IndexMismatch, PulledLine: from 1
    uint32_t flashSeconds = 0; // LateFlash, before the simulator's time scale
    std::string settings(uint32_t writesBeforeBlocks) const;
    std::string text() const;
};

PortFault drawFault(std::mt19937_64& random, uint32_t blocks);
// Failing writes each take the simulator's (scaled) time-out: only images this short get them.
constexpr uint32_t failingWritesMaxBlocks = 64;
// Blocks an image of that many bytes takes at the least (each carries at most 1014).
uint32_t blocksAtLeast(uint64_t imageBytes);
