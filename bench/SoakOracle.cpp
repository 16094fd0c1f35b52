#include "SoakOracle.h"

#include <stdexcept>

namespace {

// A block carries at most 1014 image bytes; random bytes rarely need an escape, so
// an image takes about this many blocks, and never fewer.
constexpr uint64_t maxBlockBytes = 1014;
// A frame is at most 1024 bytes, written in pieces of at most 64: a block takes at
// least this many write calls, so a count below it lands inside the blocks.
constexpr uint32_t writesPerBlockAtLeast = 16;

} // namespace

const std::vector<SoakOracleRow>& soakOracle()
{
    // From the update sequence's failure table, the simulator's switches and the
    // README's account of interrupts and hostile libraries.
    static const std::vector<SoakOracleRow> rows = {
        {SoakFault::None, "none", {"done"}, LastCommand::Restart, true, true},
        {SoakFault::BlockRefused, "block refused", {"upload_failed"}, LastCommand::LeaveOrNothing, false, true},
        {SoakFault::IndexMismatch, "flash index mismatch", {"upload_failed"}, LastCommand::LeaveOrNothing, false, true},
        // The camera keeps update mode when it refuses "ee"; it is told to leave it.
        {SoakFault::EeRefused, "ee refused", {"write_flash_failed"}, LastCommand::LeaveOrNothing, true, true},
        {SoakFault::FlashFailed, "flash failed", {"write_flash_failed"}, LastCommand::Ee, true, true},
        // An empty model name is no served camera: the update refuses it before any job.
        {SoakFault::SilentCamera,
         "silent camera",
         {"no valid camera found"},
         LastCommand::LeaveOrNothing,
         false,
         false},
        {SoakFault::LateFlash, "late flash", {"done"}, LastCommand::Restart, true, true},
        // A port operation that fails outright during the blocks ends the upload as a failed one.
        {SoakFault::PulledLine, "pulled line", {"upload_failed"}, LastCommand::NothingAfterPull, false, true},
        // Absurd counts are not believed: the update goes through.
        {SoakFault::HostileAvailable, "hostile available count", {"done"}, LastCommand::Restart, true, true},
        // A library whose counts cannot be believed is no connection to a camera.
        {SoakFault::HostileWritten,
         "hostile written count",
         {"can not establish connection to camera", "no camera found", "no valid camera found"},
         LastCommand::LeaveOrNothing,
         false,
         false},
        {SoakFault::HostileRead,
         "hostile read count",
         {"can not establish connection to camera", "no camera found", "no valid camera found"},
         LastCommand::LeaveOrNothing,
         false,
         false},
        // What was taken counts, not the result that says otherwise.
        {SoakFault::FailingWrites, "failing writes", {"done"}, LastCommand::Restart, true, true},
    };
    return rows;
}

const SoakOracleRow& oracleRow(SoakFault fault)
{
    for (const SoakOracleRow& row : soakOracle())
        if (row.fault == fault)
            return row;
    throw std::logic_error("a fault without an oracle row");
}

uint32_t blocksAtLeast(uint64_t imageBytes)
{
    return static_cast<uint32_t>((imageBytes + maxBlockBytes - 1) / maxBlockBytes);
}

std::string PortFault::settings(uint32_t writesBeforeBlocks) const
{
    switch (fault) {
    case SoakFault::None:
        return "";
    case SoakFault::BlockRefused:
        return "block_bad_reply_at=" + std::to_string(block) + "\n";
    case SoakFault::IndexMismatch:
        return "block_wrong_index_at=" + std::to_string(block) + "\n";
    case SoakFault::EeRefused:
        return "ee_reply=error: not now\n";
    case SoakFault::FlashFailed:
        return "flash_result=error: flash write\n";
    case SoakFault::SilentCamera:
        return "camera=silent\n";
    case SoakFault::LateFlash:
        return "flash_seconds=" + std::to_string(flashSeconds) + "\n";
    case SoakFault::PulledLine:
        return "write_refuse_at=" + std::to_string(writesBeforeBlocks + (block - 1) * writesPerBlockAtLeast + 1) +
               "-\n";
    case SoakFault::HostileAvailable:
        return "avail_claimed=4294967295\n";
    case SoakFault::HostileWritten:
        return "write_reported=4294967295\n";
    case SoakFault::HostileRead:
        return "read_reported=4294967295\n";
    case SoakFault::FailingWrites:
        return "write_result=-10004\n";
    }
    return "";
}

std::string PortFault::text() const
{
    std::string shown = oracleRow(fault).name;
    if (fault == SoakFault::BlockRefused || fault == SoakFault::IndexMismatch || fault == SoakFault::PulledLine)
        shown += " at block " + std::to_string(block);
    if (fault == SoakFault::LateFlash)
        shown += " after " + std::to_string(flashSeconds) + " s";
    return shown;
}

PortFault drawFault(std::mt19937_64& random, uint32_t blocks)
{
    PortFault drawn;
    // About a third of the ports have no fault, so that whole updates stay common.
    const std::vector<SoakOracleRow>& rows = soakOracle();
    std::uniform_int_distribution<size_t> pick(0, rows.size() + 3);
    const size_t row = pick(random);
    drawn.fault = row < rows.size() ? rows[row].fault : SoakFault::None;
    const bool needsBlock = drawn.fault == SoakFault::BlockRefused || drawn.fault == SoakFault::IndexMismatch ||
                            drawn.fault == SoakFault::PulledLine;
    // An image too short for the model name never reaches the blocks.
    if (needsBlock && blocks == 0)
        drawn.fault = SoakFault::None;
    if (drawn.fault == SoakFault::FailingWrites && blocks > failingWritesMaxBlocks)
        drawn.fault = SoakFault::None;
    if (needsBlock && blocks > 0)
        drawn.block = std::uniform_int_distribution<uint32_t>(1, blocks)(random);
    if (drawn.fault == SoakFault::LateFlash)
        drawn.flashSeconds = std::uniform_int_distribution<uint32_t>(1, 100)(random);
    return drawn;
}
