/*
 * Runs VXErase's command line: RunCommand turns the UTF-16 arguments into UTF-8, parses them and
 * answers /? before asking for any password, then removes leftover fill and hands over to one of
 * three modes. EraseItems resolves every path, expands wildcards into a SelectionList through
 * AddItem, asks once unless /Y, and erases through EraseRows with a Report that tells each row,
 * counts what was erased, stayed or refused, and turns those counts into the exit code. WipeFree
 * wipes one volume's free space with WipeProgress on the progress line. EraseBin erases the
 * Recycle Bin and names each item from the outcome it gets back.
 */
#include "erase_command.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "app/operations/erase_question.h"
#include "app/operations/erase_run.h"
#include "app/operations/free_space_wipe.h"
#include "app/operations/phase_clock.h"
#include "app/operations/recycle_bin.h"
#include "app/operations/selection_list.h"
#include "app/operations/settings_store.h"
#include "common/path_parts.h"
#include "common/text.h"
#include "erase/arguments.h"
#include "erase/item_paths.h"

namespace vx::cli {
namespace {

// A single name in the question is cut to fit this many UTF-16 units, as
// the main window's question is.
const size_t kQuestionUnits = 1000;

// Only a count of exactly 1 takes the singular: 1 gives "1 file", while 0 and 2 give "0 files" and
// "2 files".
std::string Plural(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A question answered y or n; /Y answers it yes. False for no, and when
// the input ends or Ctrl+C came.
bool Confirmed(Console& console, const std::string& question) {
    std::string answer;
    if (!console.Ask(question + " [y/n] ", false, answer)) return false;
    // The answer's DuplicateKey form, with its blanks trimmed from both ends, must be Y or YES;
    // anything else, an empty line included, is a no.
    std::string word = DuplicateKey(answer);
    word.erase(0, word.find_first_not_of(' '));
    // An all-blank word is already empty here; find_last_not_of then gives npos, and npos + 1
    // wraps to 0, which erases nothing.
    word.erase(word.find_last_not_of(' ') + 1);
    return word == "Y" || word == "YES";
}

// The password gate: the same one attempt the main window gives, case and
// blanks counting.
bool PasswordAccepted(Console& console) {
    // Settings are loaded on each call; with the password off, nothing is asked.
    Settings settings = LoadSettingsFrom(SettingsStore());
    if (!settings.passwordEnabled) return true;
    std::string entered;
    // The line is compared byte for byte with the stored password, and a failed read, at the end
    // of input or after Ctrl+C, counts as wrong.
    if (!console.Ask("Password: ", true, entered) || entered != settings.password) {
        console.Err("Error: Incorrect Password!");
        return false;
    }
    return true;
}

// "[2/5] file 120 of 5000 (2%), 35 files a second, time left: 2 min 20 s".
std::string FileProgress(size_t row, size_t rows, uint64_t done, uint64_t total, const PhaseClock& clock) {
    uint64_t now = GetTickCount64();
    // The "[row/rows] " prefix appears only when more than one row is erased.
    std::string text = rows > 1 ? "[" + std::to_string(row) + "/" + std::to_string(rows) + "] " : "";
    text += "file " + std::to_string(done) + " of " + std::to_string(total);
    // The percent is rounded down: 120 of 5000 gives 12000 / 5000 = 2. A total of 0 leaves it out
    // and so never divides by zero.
    if (total) text += " (" + std::to_string(done * 100 / total) + "%)";
    double rate = clock.Rate(done, now);
    // The rate is shown only once the clock gives more than 0, cut to whole files.
    if (rate > 0) text += ", " + std::to_string(static_cast<uint64_t>(rate)) + " files a second";
    return text + ", time left: " + DurationText(clock.SecondsLeft(done, total, now));
}

// An erase told line by line: each file inside a folder that stays is named
// with its reason and skipped, so that the run goes on.
class Report : public EraseRunObserver {
public:
    // `namesRows`: each row gets its line when done. The Recycle Bin's
    // items are named from its outcome instead, which tells an item whose
    // record stayed and one gone before its turn from one that stayed.
    explicit Report(Console& console, bool namesRows = true) : console_(console), namesRows_(namesRows) {}

    // Only the number of rows is kept, for the progress prefix.
    void RunStarted(size_t rows, bool) override { rows_ = rows; }
    // The count of files that stayed starts again for each row, so ItemDone sees only this row's
    // files.
    void ItemStarted(const Row& row, size_t number, size_t) override {
        row_ = number;
        filesStayed_ = 0;
        console_.Progress(row.path);
    }
    // The engine left the row untouched: it says why, better than a look
    // at the path afterwards could.
    void ItemNotTouched(const Row&, ItemOutcome why) override {
        // Any outcome other than NotFound is told as a changed item. The reason waits here until
        // ItemDone for the same row takes it.
        untouched_ = why == ItemOutcome::NotFound ? "not found" : "no longer the item named";
    }
    void ItemDone(const Row& row, bool erased) override {
        // Recorded even when rows are not named, so that EraseItems can find the rows a stop left
        // unstarted.
        done_.insert(row.path);
        std::string untouched;
        // The swap empties the held reason, so it cannot carry over to the next row.
        untouched.swap(untouched_);
        // With names off, nothing is counted or printed here; EraseBin tells each item from its
        // outcome.
        if (!namesRows_) return;
        if (erased) {
            ++erased_;
            console_.Out("Erased: " + row.path);
            return;
        }
        // The first reason that applies wins: the engine's own reason, then a stop, then files
        // inside that stayed (each already told by CannotDelete), and only then a fresh look at
        // the path.
        std::string reason = !untouched.empty()        ? untouched
                             : console_.Stopped()      ? "stopped by Ctrl+C"
                             : filesStayed_ > 0        ? Plural(filesStayed_, "file", "files") + " in it stayed"
                                                       : StayReason(row.path, row.IsFolder());
        Stayed(row.path, reason);
    }

    void FolderListing() override { console_.Progress("listing..."); }
    void FolderFilesFound(int total) override {
        // The clock starts again for each folder's files, so rate and time left belong to this
        // folder.
        clock_.Start(GetTickCount64());
        files_ = static_cast<uint64_t>(total);
    }
    void FileStarted(const std::string& name, const std::string& folder, int number, int) override {
        file_ = folder + name;
        // Numbers count from 1, so when file n starts, n - 1 are done: the first file shows "file
        // 0 of 5000".
        console_.Progress(FileProgress(row_, rows_, static_cast<uint64_t>(number) - 1, files_, clock_));
    }
    void RemovingFolders() override { console_.Progress("removing the emptied folders..."); }
    CannotDeleteAnswer CannotDelete(const std::string&, const std::string&) override {
        // Each file that cannot be deleted is told at once under the path of the file last
        // started, and it is skipped, never retried.
        ++filesStayed_;
        Stayed(file_, StayReason(file_, false));
        return CannotDeleteAnswer::Skip;
    }
    void Idle() override {}
    // The engine stops once Ctrl+C or Ctrl+Break came.
    bool CancelRequested() override { return console_.Stopped(); }
    void LeftInFreeSpace(const std::string& volume) override {
        // Each volume is kept once, compared in its DuplicateKey form, in the order in which it
        // was first reported.
        std::string key = DuplicateKey(volume);
        if (std::none_of(volumes_.begin(), volumes_.end(),
                         [&](const std::string& known) { return DuplicateKey(known) == key; }))
            volumes_.push_back(volume);
    }

    void Stayed(const std::string& path, const std::string& reason) {
        ++stayed_;
        console_.Err("Stayed: " + path + " (" + reason + ")");
    }
    void Refused(const std::string& path, const std::string& reason) {
        ++refused_;
        console_.Err("Refused: " + path + " (" + reason + ")");
    }
    // A row is found by its path alone.
    bool Done(const Row& row) const { return done_.count(row.path) > 0; }
    const std::vector<std::string>& Volumes() const { return volumes_; }

    void Summary() {
        console_.Out(Plural(erased_, "item", "items") + " erased, " + std::to_string(stayed_) + " stayed, " +
                     std::to_string(refused_) + " refused.");
    }
    // A stop outranks a refusal, and a refusal outranks an item that stayed: a run with all three
    // exits kStopped.
    int ExitCode() const {
        if (console_.Stopped()) return kStopped;
        if (refused_) return kRefused;
        if (stayed_) return kSomeStayed;
        return kAllDone;
    }

private:
    Console& console_;
    bool namesRows_;
    size_t rows_ = 0;
    size_t row_ = 0;
    uint64_t files_ = 0;
    std::string file_;
    PhaseClock clock_;
    size_t erased_ = 0;
    size_t stayed_ = 0;
    size_t refused_ = 0;
    uint64_t filesStayed_ = 0;
    std::string untouched_;
    std::set<std::string> done_;
    std::vector<std::string> volumes_;
};

// Adds one path as the main window adds an item, saying why it is not
// added when the rules refuse it or it is not there.
void AddItem(SelectionList& list, const std::string& path, bool folder, Report& report) {
    size_t before = list.Count();
    // The current count, the end of the list, is passed as the new item's place.
    bool added = folder ? list.AddFolder(path, static_cast<int>(list.Count()))
                        : list.AddFile(path, static_cast<int>(list.Count()));
    if (added) return;
    // Refused system folders are told first, each with its folder's reason, and the path itself is
    // then not told again.
    std::vector<SelectionList::Refusal> refusals = list.TakeSystemFolderRefusals();
    for (const SelectionList::Refusal& refusal : refusals)
        report.Refused(refusal.path, std::string(SystemFolderReason(refusal.folder)) +
                                         ", and erasing it would erase Windows");
    if (!refusals.empty()) return;
    // Next comes a path refused for redirection, then one that is not absolute; only after these
    // can the path have stayed.
    if (list.TakeRedirectedCount() > 0) {
        report.Refused(path, "inside the Windows system folders, where on 64-bit Windows this 32-bit VXErase would "
                             "reach other files than the one named; the 64-bit VXErase erases it");
        return;
    }
    if (!IsAbsoluteItemPath(path)) {
        report.Refused(path, "not a path of a file or folder that Vornimax erases");
        return;
    }
    // A duplicate is one item already.
    if (list.Count() == before && !list.IsDuplicate(path, static_cast<int>(list.Count())) &&
        !list.IsDuplicate(path + "\\", static_cast<int>(list.Count())))
        report.Stayed(path, StayReason(path, folder));
}

// Every argument is resolved before anything else, then listed, confirmed and erased. Refusals and
// stays found while listing go into the same Report, so they count in the exit code even when
// nothing is erased.
int EraseItems(const Arguments& arguments, Console& console) {
    // Every path is read before anything is done: one that cannot be is a
    // usage error.
    std::vector<NamedPath> named(arguments.paths.size());
    for (size_t i = 0; i < named.size(); ++i) {
        std::string error;
        if (!ResolvePath(arguments.paths[i], named[i], error)) {
            console.Err(error);
            return kUsageError;
        }
    }
    // One Report covers the listing, the erase and the summary.
    Report report(console);
    SelectionList list;
    for (size_t i = 0; i < named.size(); ++i) {
        const NamedPath& item = named[i];
        if (!item.pattern.empty()) {
            std::vector<Match> matches;
            std::vector<std::string> unnamed;
            // A folder that cannot be listed stays as a whole, told as folder plus pattern with
            // the folder's reason.
            if (!MatchEntries(item.path, item.pattern, matches, unnamed)) {
                report.Stayed(item.path + item.pattern, StayReason(item.path, true));
                continue;
            }
            // Names that are not valid Unicode are refused but do not stop the matches that are
            // valid.
            for (const std::string& name : unnamed) report.Refused(name, "its name is not valid Unicode");
            // A pattern that matches nothing is a stay, not a usage error, so the other arguments
            // still run.
            if (matches.empty() && unnamed.empty()) report.Stayed(item.path + item.pattern, "nothing matches");
            for (const Match& match : matches) AddItem(list, match.path, match.folder, report);
            continue;
        }
        // A root reached only by way of another path, such as one that ".." climbs to, is refused;
        // a root is erased only when it is named as one.
        if (IsRootPath(item.path) && !item.namedAsRoot) {
            report.Refused(arguments.paths[i], "it is the root of a drive or share, named so only by way of another "
                                               "path; name it as " + item.path + " to erase everything on it");
            continue;
        }
        // The disk decides whether the path is a folder; a path that is no folder goes to AddFile.
        AddItem(list, item.path, FolderExists(item.path), report);
    }
    // The sizes are summed only for the question, so /Y skips that walk too.
    if (list.Count() > 0 && !arguments.yes) {
        std::vector<std::string> roots;
        Size size;
        for (size_t i = 0; i < list.Count(); ++i) {
            if (IsRootPath(list.At(i).path)) roots.push_back(list.At(i).path);
            AddSize(list.At(i).path, list.At(i).IsFolder(), size);
        }
        // The question names the first item and any roots. The totals come from AddSize, which
        // leaves out what it cannot read.
        std::string question = EraseQuestion(list.Count(), list.At(0), roots, "", kQuestionUnits) + "\r\n" +
                               "In all " + Plural(size.files, "file", "files") + ", " + ByteSize(size.bytes) +
                               ". Erased files cannot be restored afterwards, not even by Vornimax.\r\nErase?";
        if (!Confirmed(console, question)) {
            // A stop during the question exits as stopped, and a no exits as something that
            // stayed.
            if (console.Stopped()) return kStopped;
            console.Err("Nothing was erased.");
            return kSomeStayed;
        }
    }
    // When every argument was refused or stayed, nothing is erased, but the unstarted check and
    // the summary still run.
    if (list.Count() > 0) EraseRows(list, report);
    // The rows that a stop left unstarted.
    for (size_t i = 0; i < list.Count(); ++i)
        if (!report.Done(list.At(i))) report.Stayed(list.At(i).path, "stopped before its turn");
    // The free-space note comes once for all the volumes that LeftInFreeSpace gathered.
    if (!report.Volumes().empty()) {
        std::string volumes = RootNames(report.Volumes());
        console.Out("What compressed or encrypted files held before still lies in the free space of " + volumes +
                    ", which only a wipe of the free space overwrites: VXErase /FREE wipes it.");
    }
    report.Summary();
    return report.ExitCode();
}

// A wipe told on the progress line: each phase, how far, its rate and the
// time it has left.
class WipeProgress : public FreeSpaceObserver {
public:
    explicit WipeProgress(Console& console) : console_(console) {}
    // A new phase, or done back at 0, starts the clock again, so each phase has its own rate and
    // time left.
    void Progress(FreeSpacePhase phase, uint64_t done, uint64_t total) override {
        uint64_t now = GetTickCount64();
        if (done == 0 || phase != phase_) {
            phase_ = phase;
            clock_.Start(now);
        }
        double rate = clock_.Rate(done, now);
        std::string text;
        if (phase == FreeSpacePhase::Filling) {
            text = "Writing zeros: " + ByteSize(done) + (total ? " of " + ByteSize(total) : "");
            // The percent is held at 100 at most.
            if (total) text += " (" + std::to_string(std::min<uint64_t>(done * 100 / total, 100)) + "%)";
            if (rate > 0) text += ", " + ByteSize(static_cast<uint64_t>(rate)) + "/s";
        } else {
            // Any phase not named here is told as the deletion of the fill files.
            const char* what = phase == FreeSpacePhase::Counting  ? "Counting the files and folders: "
                               : phase == FreeSpacePhase::Tips       ? "Writing the ends of the files: "
                               : phase == FreeSpacePhase::Entries    ? "Writing over the folders' old entries: "
                               : phase == FreeSpacePhase::FileTable  ? "Writing over free file records: "
                                                                     : "Deleting the fill files: ";
            text = what + std::to_string(done) + (total ? " of " + std::to_string(total) : "") +
                   (phase == FreeSpacePhase::Entries ? " folders" : phase == FreeSpacePhase::Counting ? " found" : " files");
            // Counting shows neither a rate nor a time left, only how many it found so far.
            if (phase == FreeSpacePhase::Counting) {
                console_.Progress(text);
                return;
            }
            if (rate > 0) text += ", " + std::to_string(static_cast<uint64_t>(rate)) + " a second";
        }
        // Without a total (the file table's free records), no time left.
        console_.Progress(text + (total ? ", time left: " + DurationText(clock_.SecondsLeft(done, total, now)) : ""));
    }
    void Idle() override {}
    bool CancelRequested() override { return console_.Stopped(); }

private:
    Console& console_;
    FreeSpacePhase phase_ = FreeSpacePhase::Filling;
    PhaseClock clock_;
};

int WipeFree(const Arguments& arguments, Console& console) {
    // Only the first path is used.
    std::string given = arguments.paths[0];
    // "X:" names the drive here, not the current folder on it.
    if (given.size() == 2 && given[1] == ':') given += '\\';
    NamedPath named;
    std::string error;
    // A wildcard leaves error empty, so the /FREE message is shown instead.
    if (!ResolvePath(given, named, error) || !named.pattern.empty()) {
        console.Err(error.empty() ? "/FREE takes a drive or folder, without * or ?." : error);
        return kUsageError;
    }
    std::string folder = named.path;
    uint64_t freeBytes = 0;
    std::string volume = VolumeOf(folder);
    // A folder that is not there, or whose free space cannot be read, stays with StayReason's
    // words and writes nothing.
    if (!FolderExists(folder) || !FreeSpaceOf(folder, freeBytes)) {
        console.Err("The free space of " + given + " cannot be read: " + StayReason(folder, true) + ".");
        return kSomeStayed;
    }
    if (!arguments.yes) {
        // When the free space reads as 0, the amount is left out of the question.
        std::string amount = freeBytes ? ByteSize(freeBytes) + " of zeros" : "zeros";
        if (!Confirmed(console, "Wipe the free space of " + volume + "? Vornimax will write " + amount +
                                    " into it and then delete them. While it is full, other programs may fail to "
                                    "write to it.")) {
            if (console.Stopped()) return kStopped;
            console.Err("Nothing was written.");
            return kSomeStayed;
        }
    }
    WipeProgress progress(console);
    FreeSpaceReach reach;
    // Whether the ends of files are written comes from the saved settings.
    reach.tips = LoadSettingsFrom(SettingsStore()).wipeTips;
    FreeSpaceOutcome outcome = WipeFreeSpace(folder, progress, reach);
    // The byte count is used only when the wipe was stopped.
    std::string written = " (" + ByteSize(outcome.bytesWritten) + " written)";
    if (outcome.result != FreeSpaceResult::Cancelled) {
        // The window's words; a fill that stays keeps the drive full, which
        // a script must hear as something that stayed.
        std::string text = FreeSpaceEndText(volume, outcome);
        // Only a Done with nothing left behind goes to the standard output and exits kAllDone.
        bool whole = outcome.result == FreeSpaceResult::Done && !outcome.leftBehind;
        if (whole)
            console.Out(text);
        else
            console.Err(text);
        return whole ? kAllDone : kSomeStayed;
    }
    console.Err("The wipe of the free space of " + volume + " was stopped" + written + "; " +
                (outcome.leftBehind ? "what stays of its fill goes at the next start of Vornimax or VXErase."
                                    : "its fill has been removed."));
    return kStopped;
}

// "drive C:", "drives C: and Q:".
std::string Drives(const std::vector<std::string>& drives) {
    std::string text = drives.size() == 1 ? "drive " : "drives ";
    // Commas go between the drives and "and" before the last: {C:, D:, Q:} gives "drives C:, D:
    // and Q:".
    for (size_t i = 0; i < drives.size(); ++i) text += (i == 0 ? "" : i + 1 == drives.size() ? " and " : ", ") + drives[i];
    return text;
}

int EraseBin(const Arguments& arguments, Console& console) {
    RecycleBin bin = ReadRecycleBin();
    // The drives whose bin could not be read are told at the end, and they make the exit
    // kSomeStayed even when every item was erased.
    std::string unreadable = bin.unreadable.empty() ? std::string()
                                                    : "The Recycle Bin on " + Drives(bin.unreadable) +
                                                          " cannot be read by Vornimax, or leads elsewhere; it is "
                                                          "left as it is.";
    // An empty bin with unreadable drives is not reported as empty, since those drives were never
    // looked at.
    if (bin.items.empty()) {
        if (!unreadable.empty()) {
            console.Err(unreadable);
            console.Out("Vornimax found nothing to erase in the Recycle Bin.");
            return kSomeStayed;
        }
        console.Out("The Recycle Bin is empty: there is nothing to erase.");
        return kAllDone;
    }
    if (!arguments.yes) {
        // A byte total of UINT64_MAX is shown with "at least".
        std::string question = "Erase the " + Plural(bin.items.size(), "item", "items") + " in the Recycle Bin (" +
                               (bin.Bytes() == UINT64_MAX ? "at least " : "") + ByteSize(bin.Bytes()) + ", on " +
                               Drives(bin.DrivesWithItems()) + ")?";
        for (const BinItem& item : bin.items) question += "\r\n  " + item.Shown();
        question += "\r\nErased items cannot be restored afterwards, not from the Recycle Bin and not by Vornimax.";
        if (!Confirmed(console, question)) {
            if (console.Stopped()) return kStopped;
            console.Err("Nothing was erased.");
            return kSomeStayed;
        }
    }
    // With rows unnamed, Report only tells files that stayed and gathers the volumes; each item's
    // line comes from the outcome below.
    Report report(console, false);
    BinEraseOutcome outcome = EraseRecycleBin(bin, report);
    std::set<std::string> notErased;
    // Items are keyed by data path and record path together; an item in none of these four groups
    // is told as erased.
    for (const auto* group :
         {&outcome.stayed, &outcome.stayedNotWhole, &outcome.recordsStayed, &outcome.leftMeanwhile})
        for (const BinItem& item : *group) notErased.insert(item.dataPath + "|" + item.recordPath);
    size_t erased = 0;
    for (const BinItem& item : bin.items)
        if (!notErased.count(item.dataPath + "|" + item.recordPath)) {
            ++erased;
            console.Out("Erased: " + item.Shown());
        }
    // After a cancel, the items that stayed are told as stopped instead of probed again.
    for (const BinItem& item : outcome.stayed)
        console.Err("Stayed: " + item.Shown() + " (" +
                    (outcome.cancelled ? "stopped by Ctrl+C" : StayReason(item.dataPath, item.folder)) + ")");
    for (const BinItem& item : outcome.stayedNotWhole)
        console.Err("Stayed, emptied or partly erased (restoring it gives back only what is left): " +
                    item.Shown());
    for (const BinItem& item : outcome.recordsStayed)
        console.Err("Stayed: the record of " + item.Shown() + ", whose contents were erased (" +
                    StayReason(item.recordPath, false) + ")");
    for (const BinItem& item : outcome.leftMeanwhile)
        console.Out("Gone before its turn (restored, or deleted by another program): " + item.Shown());
    if (!unreadable.empty()) console.Err(unreadable);
    if (!report.Volumes().empty())
        console.Out("What compressed or encrypted files held before still lies in the free space of " +
                    RootNames(report.Volumes()) +
                    ", which only a wipe of the free space overwrites: VXErase /FREE wipes it.");
    // Items gone before their turn are neither erased nor stayed in the summary.
    size_t stayed = outcome.stayed.size() + outcome.stayedNotWhole.size() + outcome.recordsStayed.size();
    console.Out(Plural(erased, "item", "items") + " of the Recycle Bin erased, " + std::to_string(stayed) +
                " stayed.");
    // A stop seen on the console or reported by the engine exits kStopped, before anything that
    // stayed.
    if (console.Stopped() || outcome.cancelled) return kStopped;
    return stayed > 0 || !unreadable.empty() ? kSomeStayed : kAllDone;
}

}  // namespace

// The help answer needs no password. Only after the password is accepted is the leftover fill
// removed and one of the modes run.
int RunCommand(const std::vector<std::wstring>& wide, Console& console) {
    std::vector<std::string> utf8(wide.size());
    for (size_t i = 0; i < wide.size(); ++i)
        if (!TryUtf8(wide[i], utf8[i])) {
            console.Err("An argument is not whole UTF-16 text: " + Utf8(wide[i]));
            return kUsageError;
        }
    Arguments arguments;
    std::string error;
    if (!ParseArguments(utf8, arguments, error)) {
        console.Err(error);
        console.Err("VXErase /? shows how it is used.");
        return kUsageError;
    }
    if (arguments.mode == Mode::Help) {
        std::string usage = kUsage;
        // The last two characters of kUsage are left out, and Out adds "\r\n" of its own.
        console.Out(usage.substr(0, usage.size() - 2));
        return kAllDone;
    }
    // A stop while the password is asked exits as stopped; a wrong or missing password exits
    // kBadPassword.
    if (!PasswordAccepted(console)) return console.Stopped() ? kStopped : kBadPassword;
    RemoveLeftoverFill();  // a free-space wipe that a crash cut short
    switch (arguments.mode) {
    case Mode::FreeSpace: return WipeFree(arguments, console);
    case Mode::RecycleBin: return EraseBin(arguments, console);
    // Every mode other than FreeSpace and RecycleBin erases the named items.
    default: return EraseItems(arguments, console);
    }
}

}  // namespace vx::cli
