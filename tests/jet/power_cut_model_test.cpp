// The power-cut model itself: from a small record, exactly the disk states a
// page cache allows at a point, no fewer (a replay would then miss the state
// that breaks a commit) and no more (it would blame a sound one).
#include <gtest/gtest.h>

#include <set>

#include "power_cut.h"

namespace {

using jet::fault::Event;
using jet::fault::NameChange;
using jet::fault::Op;
using Plain = std::map<std::string, std::string>;  // name, content as text

// Just a prefix for paths: these tests keep everything in memory and never touch the disk.
const std::string folder = "/d";

Event write(const std::string& name, uint64_t offset, const std::string& text) {
    Event e{Op::Write, folder + "/" + name, offset};
    e.bytes.assign(text.begin(), text.end());
    return e;
}
// An empty name stands for the folder itself, whose sync makes names durable rather than content.
Event sync(const std::string& name) { return {Op::Sync, name.empty() ? folder : folder + "/" + name}; }
// The new size travels in the event's offset field, which is where the replay reads it.
Event truncate(const std::string& name, uint64_t size) { return {Op::Truncate, folder + "/" + name, size}; }
Event named(NameChange change, const std::string& from, const std::string& to) {
    Event e{Op::Name, folder};
    e.change = change;
    if (!from.empty()) e.from = folder + "/" + from;
    if (!to.empty()) e.to = folder + "/" + to;
    return e;
}

powercut::Files filesOf(const Plain& plain) {
    powercut::Files files;
    for (const auto& [name, text] : plain) files[name] = powercut::Bytes(text.begin(), text.end());
    return files;
}

Plain plainOf(const powercut::Files& files) {
    Plain plain;
    for (const auto& [name, bytes] : files) plain[name] = std::string(bytes.begin(), bytes.end());
    return plain;
}

// Each case gives a starting folder, a record, and the full set of folders allowed once the record
// has ended. In the case of three writes over "....", all landed gives "x.yz", all lost gives
// "....", and losing the first, second or third alone gives "..yz", "x..z" or "x.y.". Those writes
// stay inside the first sector, so none of them tears.
TEST(PowerCutModel, ACutLeavesExactlyTheStatesAPageCacheAllows) {
    // The fillers are one sector long and differ, so a write of two sectors has a single cut, at
    // 512, and its torn state can be told from both the old and the new content.
    const std::string sector(512, 'o'), newer(512, 'n');
    struct Case {
        const char* what;
        Plain start;
        std::vector<Event> record;
        std::set<Plain> states;  // after the whole record
    };
    const std::vector<Case> cases = {
        {"a synced write stays", {{"a", "old"}}, {write("a", 0, "NEW"), sync("a")}, {{{"a", "NEW"}}}},
        {"an unsynced write may be lost", {{"a", "old"}}, {write("a", 0, "NEW")}, {{{"a", "NEW"}}, {{"a", "old"}}}},
        {"each unsynced write may be lost alone, or all of them",
         {{"a", "...."}},
         {write("a", 0, "x"), write("a", 2, "y"), write("a", 3, "z")},
         {{{"a", "x.yz"}}, {{"a", "...."}}, {{"a", "..yz"}}, {{"a", "x..z"}}, {{"a", "x.y."}}}},
        {"only what follows the last sync is at risk",
         {{"a", "..."}},
         {write("a", 0, "x"), sync("a"), write("a", 1, "y")},
         {{{"a", "xy."}}, {{"a", "x.."}}}},
        {"a synced file is gone while its name is not synced",
         {},
         {named(NameChange::Made, "", "b"), write("b", 0, "B"), sync("b")},
         {{{"b", "B"}}, {}}},
        {"a synced folder keeps the name", {}, {named(NameChange::Made, "", "b"), sync("")}, {{{"b", ""}}}},
        {"a move lands whole or not at all",
         {{"t", "image"}},
         {named(NameChange::Moved, "t", "db")},
         {{{"db", "image"}}, {{"t", "image"}}}},
        {"a removal may come undone", {{"j", "J"}}, {named(NameChange::Removed, "j", "")}, {{}, {{"j", "J"}}}},
        {"a truncate may be lost", {{"a", "abc"}}, {truncate("a", 1)}, {{{"a", "a"}}, {{"a", "abc"}}}},
        {"the last write may tear at a sector boundary",
         {{"a", sector + sector}},
         {write("a", 0, newer + newer)},
         {{{"a", newer + newer}}, {{"a", sector + sector}}, {{"a", newer + sector}}}},
        {"a write that grows the file may land only its first sector",
         {{"a", ""}},
         {write("a", 0, newer + newer)},
         {{{"a", newer + newer}}, {{"a", ""}}, {{"a", newer}}}},
    };
    for (const Case& c : cases) {
        powercut::Replay replay(filesOf(c.start), folder, c.record);
        // Runs to the end first, because variants() describes only the current point. States of
        // earlier points would add folders the case does not list, such as "old" before a write
        // that is later synced.
        while (replay.advance()) {
        }
        // A set drops variants that build the same folder, and comparing whole sets fails on a
        // missing state as well as on an extra one.
        std::set<Plain> found;
        for (const powercut::Variant& v : replay.variants()) found.insert(plainOf(replay.build(v)));
        EXPECT_EQ(found, c.states) << c.what;
    }
}

TEST(PowerCutModel, ARecordThatLeavesItsFolderIsRefused) {
    // The constructor does not look at the record's paths; they are checked as advance() takes
    // each operation in, so the throw is expected there.
    powercut::Replay replay({}, folder, {Event{Op::Write, "/elsewhere/a", 0}});
    EXPECT_THROW(replay.advance(), std::runtime_error);
}

}  // namespace
