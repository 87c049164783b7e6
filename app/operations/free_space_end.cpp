/*
 * Turns the outcome of a free-space wipe into its closing message. A cancelled wipe that left
 * nothing behind gives an empty text.
 */
#include "free_space_wipe.h"

#include "app/operations/phase_clock.h"

namespace vx {

std::string FreeSpaceEndText(const std::string& volume, const FreeSpaceOutcome& outcome) {
    std::string text;
    switch (outcome.result) {
    case FreeSpaceResult::Done:
        text = "The free space of " + volume + " has been wiped (" + ByteSize(outcome.bytesWritten) + " written).";
        break;
    case FreeSpaceResult::Incomplete:
        text = "The free space of " + volume + " was only partly wiped (" + ByteSize(outcome.bytesWritten) +
               " written).\n\n" + outcome.error;
        break;
    case FreeSpaceResult::Failed:
        text = "The free space of " + volume + " could not be wiped.\n\n" + outcome.error;
        break;
    case FreeSpaceResult::Cancelled:
        if (outcome.leftBehind) text = "The wipe of the free space of " + volume + " was cancelled.";
        break;
    }
    // This note follows every result that left wipe files behind. After a cancel, it comes after
    // the cancel sentence.
    if (outcome.leftBehind)
        text += "\n\nSome of the wipe's files could not be deleted (another program may have held them), so " +
                volume + " stays full until the next start of Vornimax removes them.";
    return text;
}

}  // namespace vx
